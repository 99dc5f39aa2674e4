#include "core/Installer.h"

#include "core/AppBase.h"
#include "core/ArchiveExtractor.h"
#include "core/DaemonCommands.h"
#include "core/PluginFolders.h"
#include "platform/SafeFile.h"
#include "platform/SafeFolder.h"
#include "platform/Shell.h"
#include "platform/ShellQuote.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStorageInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <optional>

#include <sys/stat.h>

namespace {

bool isExecutableFile(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

// The daemon's "-V" banner names the version in its second word.
QString versionOf(const QString& banner)
{
    return DaemonCommands::versionWord(DaemonCommands::versionLine(banner));
}

// At least "major.minor"; an error text's second word ("1:") is none.
bool looksLikeVersion(const QString& version)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9]+\\.[0-9]+"));
    return pattern.match(version).hasMatch();
}

// Enough of a command's output to tell what went wrong, not a screenful.
QString shortened(const QString& output)
{
    const QString text = output.trimmed();
    const qsizetype limit = 600;
    return text.size() <= limit ? text : text.left(limit) + QStringLiteral("...");
}

} // namespace

namespace SafeFile = platform::SafeFile;
using platform::SafeFolder;
using Kind = platform::SafeFolder::Kind;

Installer::Installer(const QString& workingDir, const QString& daemonName, const QString& archivePath)
    : m_dir(InstallJournal::RealFolder(workingDir))
    , m_shownDir(QDir::cleanPath(workingDir))
    , m_daemonName(daemonName)
    , m_archivePath(archivePath)
    , m_archiveName(QFileInfo(archivePath).fileName())
{
}

QString Installer::UNIXDirOf(const QString& dir)
{
    QString path = platform::ShellEscapePath(QDir::cleanPath(dir));
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path;
}

bool Installer::RemoveProgramFiles(const QString& dir, const QStringList& programNames)
{
    // Relative to one handle on the folder: a link among its entries is
    // removed itself, never followed.
    const SafeFolder folder = SafeFolder::open(dir);
    if (!folder.isOpen())
        return false;
    bool ok = true;
    for (const QString& name : folder.entries()) {
        bool ours = false;
        for (const QString& pattern : programNames)
            ours = ours
                || (pattern.endsWith(QLatin1Char('*')) ? name.startsWith(pattern.chopped(1)) : name == pattern);
        if (ours)
            ok = folder.remove(name).ok() && ok;
    }
    return ok;
}

bool Installer::RecreateFolder(const QString& dir, const QStringList& programNames, QString* error)
{
    const QString path = QDir::cleanPath(dir);
    if (path.isEmpty() || !QDir::isAbsolutePath(path) || QDir(path).isRoot()) {
        if (error)
            *error = QStringLiteral("refusing to clear \"%1\"").arg(dir);
        return false;
    }
    const QFileInfo info(path);
    bool ok = true;
    if (info.isSymLink() && info.isDir()) {
        // The user put the folder elsewhere, maybe among his own files: only
        // what the program put there goes, the link stays.
        ok = RemoveProgramFiles(path, programNames);
    } else {
        // Exactly that folder, named in its parent: nothing is followed below it.
        ok = SafeFile::makeFolder(info.absolutePath(), 0700).ok();
        const SafeFolder parent = SafeFolder::open(info.absolutePath());
        ok = ok && parent.isOpen() && parent.remove(info.fileName()).ok();
        ok = ok && parent.makeFolder(info.fileName(), 0700).ok();
    }
    if (!QFileInfo(path).isDir())
        ok = false;
    if (!ok && error)
        *error = QStringLiteral("could not clear \"%1\"").arg(path);
    return ok;
}

QStringList Installer::ProgramNames() const
{
    QStringList names;
    for (const QString& daemon : {m_daemonName, QStringLiteral("radurir"), QStringLiteral("radurir-osx10.3")})
        names << daemon << daemon + QStringLiteral(".log") << daemon + QStringLiteral(".version");
    names << QStringLiteral("src") << QStringLiteral("modules") << QStringLiteral("tmp") << m_archiveName
          << RememberedVersionFile() << FirstStartMarker() << QStringLiteral(".install-*")
          << QStringLiteral(".update-*");
    // Their rewrites cut short.
    for (const QString& file : {InstallJournal::JournalName(), RememberedVersionFile(), FirstStartMarker()})
        names << QLatin1Char('.') + file + QStringLiteral(".new-*");
    names << ArchiveExtractor::TopLevelNames(m_archivePath);
    names.removeDuplicates();
    names.removeAll(QString());
    return names;
}

bool Installer::FirstStartDone(const QString& workingDir, const QString& version)
{
    QByteArray text;
    return SafeFile::readAll(workingDir + QLatin1Char('/') + FirstStartMarker(), 1024, &text).ok()
        && text.trimmed() == version.toUtf8();
}

Installer::Stamp Installer::stampOf(const QString& path)
{
    Stamp stamp;
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return stamp;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return stamp;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return stamp;
    stamp.size = info.st_size;
    stamp.mtimeNs = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    stamp.checksum = hash.result().toHex();
    return stamp;
}

// One line a daemon: size, time, checksum and its "-V" line, tab-separated;
// the archive's first, the installed daemon's second.
QString Installer::rememberedLine(Remembered which, const Stamp& stamp) const
{
    QByteArray text;
    if (stamp.size < 0 || !SafeFile::readAll(m_dir + QLatin1Char('/') + RememberedVersionFile(), 64 * 1024, &text).ok())
        return QString();
    const QList<QByteArray> fields = text.split('\n').value(int(which)).trimmed().split('\t');
    if (fields.size() != 4)
        return QString();
    Stamp remembered;
    bool sizeOk = false;
    bool timeOk = false;
    remembered.size = fields.at(0).toLongLong(&sizeOk);
    remembered.mtimeNs = fields.at(1).toLongLong(&timeOk);
    remembered.checksum = fields.at(2);
    if (!sizeOk || !timeOk || !(remembered == stamp))
        return QString();
    const QString line = QString::fromUtf8(fields.at(3));
    return looksLikeVersion(versionOf(line)) ? line : QString();
}

void Installer::remember(Remembered which, const Stamp& stamp, const QString& line) const
{
    if (stamp.size < 0)
        return;
    const QString path = m_dir + QLatin1Char('/') + RememberedVersionFile();
    QByteArray text;
    QList<QByteArray> lines;
    if (SafeFile::readAll(path, 64 * 1024, &text).ok())
        lines = text.split('\n');
    lines.resize(2);
    QString oneLine = line;
    oneLine.replace(QLatin1Char('\t'), QLatin1Char(' '));
    oneLine.replace(QLatin1Char('\n'), QLatin1Char(' '));
    lines[int(which)] = QByteArray::number(stamp.size) + '\t' + QByteArray::number(stamp.mtimeNs) + '\t'
        + stamp.checksum + '\t' + oneLine.toUtf8();
    // A cache: a failure to keep it costs a question at the next start.
    SafeFile::writeAtomically(path, lines.at(0) + '\n' + lines.at(1) + '\n', 0600);
}

QString Installer::installedLine(const QString& daemonPath, bool* asked) const
{
    // The installed daemon answers as it did while its file is the same (one
    // that can no longer be run is asked, and repaired by its failure).
    const Stamp stamp = stampOf(daemonPath);
    QString line = isExecutableFile(daemonPath) ? rememberedLine(Remembered::Installed, stamp) : QString();
    if (!line.isNull())
        return line;
    *asked = true;
    line = askVersion(daemonPath, nullptr);
    if (looksLikeVersion(versionOf(line)))
        remember(Remembered::Installed, stamp, line);
    return line;
}

QString Installer::askVersion(const QString& daemonPath, QString* complaint) const
{
    // Its own synchronous shell: this may run on a thread of its own.
    platform::Shell shell;
    shell.Mode = platform::Shell::Synchronous;
    shell.TimeOut = 10000;
    const QFileInfo daemon(daemonPath);
    shell.Execute(DaemonCommands::versionCommand(platform::ShellEscapePath(daemon.path()) + QLatin1Char('/'),
                                                 daemon.fileName()));
    const QString output = shell.Result();
    if (complaint) {
        const QString error = shell.ErrorResult().trimmed();
        *complaint = output.trimmed().isEmpty() ? (error.isEmpty() ? output : error) : output;
    }
    return DaemonCommands::versionLine(output);
}

void Installer::cleanUp() const
{
    // The staging folder, and what an earlier version of the program left:
    // a copy of the archive.
    InstallJournal::Recover(m_dir);
    const SafeFolder work = SafeFolder::open(m_dir);
    if (work.isOpen() && work.kindOf(m_archiveName) != Kind::Missing)
        work.remove(m_archiveName);
}

void Installer::settle(Result* result) const
{
    const InstallJournal::Recovery recovery = InstallJournal::Recover(m_dir);
    if (recovery.action == InstallJournal::Recovery::Nothing)
        return;
    result->recovered = recovery.action;
    result->recovery = recovery.detail;
    if (recovery.action != InstallJournal::Recovery::SetAside)
        return;
    result->setAside = m_shownDir + QLatin1Char('/') + recovery.aside;
    // A daemon left whole among what was set aside is put back when none is
    // installed, with the rest of the old installation that is missing.
    const SafeFolder work = SafeFolder::open(m_dir);
    const SafeFolder old = work.folder(recovery.aside + QLatin1Char('/') + InstallJournal::BackupName());
    if (!old.isOpen() || work.kindOf(m_daemonName) != Kind::Missing || old.kindOf(m_daemonName) != Kind::File)
        return;
    if (!looksLikeVersion(versionOf(askVersion(old.pathOf(m_daemonName), nullptr))))
        return;
    for (const QString& name : old.entries()) {
        const Kind kind = old.kindOf(name);
        if ((kind == Kind::File || kind == Kind::Folder) && work.kindOf(name) == Kind::Missing)
            old.rename(name, work, name);
    }
    result->daemonPutBack = work.kindOf(m_daemonName) == Kind::File;
}

QString Installer::askArchiveOutside(QString* complaint) const
{
    // The archive's own files at its top (the daemon and what it reads
    // beside itself), in a private folder of the temporary place.
    QTemporaryDir scratch;
    if (!scratch.isValid())
        return QString();
    if (!ArchiveExtractor::Extract(m_archivePath, scratch.path(), ArchiveExtractor::Members::TopLevelFiles).ok
        || !isExecutableFile(scratch.filePath(m_daemonName)))
        return QString();
    const QString line = askVersion(scratch.filePath(m_daemonName), complaint);
    // A temporary place where nothing may run answers nothing.
    return looksLikeVersion(versionOf(line)) ? line : QString();
}

Installer::Result Installer::StartUp(bool clearFolder, const QString& version)
{
    // Before anything else: an installation an earlier run left half done.
    Result settled;
    settle(&settled);
    if (clearFolder && QFileInfo(m_shownDir).isDir()) {
        RecreateFolder(m_shownDir, ProgramNames());
        SafeFile::writeAtomically(m_dir + QLatin1Char('/') + FirstStartMarker(), version.toUtf8() + '\n', 0600);
    }
    Result result = Install();
    if (settled.recovered != InstallJournal::Recovery::Nothing) {
        result.recovered = settled.recovered;
        result.recovery = settled.recovery;
        result.setAside = settled.setAside;
        result.daemonPutBack = settled.daemonPutBack;
    }
    // The report names the user's accounts: his alone.
    SafeFile::restrictMode(m_dir + QLatin1Char('/') + m_daemonName + QStringLiteral(".log"), 0600);
    return result;
}

Installer::Result Installer::Install()
{
    const QString installedDaemon = m_dir + QLatin1Char('/') + m_daemonName;
    const QString unpacked = m_dir + QLatin1Char('/') + InstallJournal::StagingName();

    Result result;
    result.workingDir = m_shownDir;
    result.archivePath = m_archivePath;
    settle(&result);
    auto finish = [&](Outcome outcome, const QString& detail = QString()) {
        result.outcome = outcome;
        result.detail = shortened(detail);
        cleanUp();
        if (result.failure.cause == InstallFailure::Cause::NoSpace)
            result.failure.available = QStorageInfo(m_dir).bytesAvailable();
        result.daemonInstalled = isExecutableFile(installedDaemon);
        return result;
    };
    auto failed = [&](const InstallFailure& failure) {
        result.failure = failure;
        return finish(failure.cause == InstallFailure::Cause::Damaged ? Outcome::ArchiveCorrupt : Outcome::InstallFailed,
                      failure.detail);
    };

    if (!QFileInfo(m_archivePath).isFile())
        return finish(Outcome::ArchiveMissing);
    if (!QFileInfo(m_dir).isDir())
        return finish(Outcome::InstallFailed, QStringLiteral("The folder does not exist."));
    cleanUp();

    // Unpacked once, into the staging folder, and checked there.
    bool isUnpacked = false;
    QString failure;
    auto unpack = [&]() -> std::optional<Outcome> {
        const SafeFolder work = SafeFolder::open(m_dir);
        if (::mkdirat(work.descriptor(), QFile::encodeName(InstallJournal::StagingName()).constData(), 0700) != 0) {
            result.failure = InstallFailure::fromError(errno, m_shownDir, QStringLiteral("Could not make %1").arg(unpacked));
            failure = result.failure.detail;
            return Outcome::InstallFailed;
        }
        const ArchiveExtractor::Result extracted = ArchiveExtractor::Extract(m_archivePath, unpacked);
        if (!extracted.ok && extracted.writeFailed) {
            // The folder failed, not the archive.
            result.failure = InstallFailure::fromError(extracted.errorNumber, m_shownDir, extracted.detail);
            if (result.failure.cause == InstallFailure::Cause::NoSpace)
                result.failure.needed = extracted.totalBytes;
            failure = extracted.detail;
            return Outcome::InstallFailed;
        }
        result.failure.cause = InstallFailure::Cause::Damaged;
        if (!extracted.ok) {
            failure = extracted.detail;
            return Outcome::ArchiveCorrupt;
        }
        if (!isExecutableFile(unpacked + QLatin1Char('/') + m_daemonName)) {
            failure = QStringLiteral("The archive holds no program named %1.").arg(m_daemonName);
            return Outcome::ArchiveCorrupt;
        }
        const QString notAFolder = PluginFoldersAside::NotAFolder(unpacked);
        if (!notAFolder.isEmpty()) {
            failure = QStringLiteral("In the archive, %1 is no folder.").arg(notAFolder);
            return Outcome::ArchiveCorrupt;
        }
        result.failure = InstallFailure();
        isUnpacked = true;
        InstallJournal::step("unpacked");
        return std::nullopt;
    };
    const Stamp stamp = stampOf(m_archivePath);

    if (SafeFolder::open(m_dir).kindOf(m_daemonName) == Kind::Missing) {
        if (const auto failedUnpack = unpack())
            return finish(*failedUnpack, failure);
        const InstallFailure moved = InstallJournal::Apply(m_dir, false);
        if (moved.failed())
            return failed(moved);
        if (!isExecutableFile(installedDaemon))
            return finish(Outcome::InstallFailed, QStringLiteral("%1 is missing after unpacking.").arg(m_daemonName));
        // The title shows this line; the next start need not ask the archive.
        result.versionLine = askVersion(installedDaemon, nullptr);
        result.installedAsked = true;
        if (looksLikeVersion(versionOf(result.versionLine))) {
            remember(Remembered::Archive, stamp, result.versionLine);
            remember(Remembered::Installed, stampOf(installedDaemon), result.versionLine);
        }
        return finish(Outcome::Installed);
    }

    QString archivedLine = rememberedLine(Remembered::Archive, stamp);
    if (archivedLine.isNull()) {
        // Asked first of a copy made outside the working folder: when nothing
        // needs installing, nothing is written there (a read-only or full
        // working folder gives no error).
        QString complaint;
        archivedLine = askArchiveOutside(&complaint);
        if (archivedLine.isNull()) {
            if (const auto failedUnpack = unpack())
                return finish(*failedUnpack, failure);
            archivedLine = askVersion(unpacked + QLatin1Char('/') + m_daemonName, &complaint);
        }
        result.archiveAsked = true;
        result.archivedVersion = versionOf(archivedLine);
        if (!looksLikeVersion(result.archivedVersion)) {
            result.failure.cause = InstallFailure::Cause::Damaged;
            return finish(Outcome::ArchiveCorrupt, complaint);
        }
        remember(Remembered::Archive, stamp, archivedLine);
    }
    result.archivedVersion = versionOf(archivedLine);

    // An installed daemon that answers no banner (an error text instead)
    // counts as version 0, so the archive's repairs it.
    const QString installedLine = Installer::installedLine(installedDaemon, &result.installedAsked);
    result.installedVersion = versionOf(installedLine);
    if (!looksLikeVersion(result.installedVersion))
        result.installedVersion.clear();
    if (!AppBase::CheckNewVersion_4Level(result.installedVersion, result.archivedVersion)) {
        result.versionLine = installedLine;
        return finish(Outcome::Kept);
    }

    // Upgrade: the old plug-ins and modules are replaced as whole folders,
    // and stay whole until the new ones are in.
    if (!isUnpacked) {
        if (const auto failedUnpack = unpack())
            return finish(*failedUnpack, failure);
    }
    const InstallFailure moved = InstallJournal::Apply(m_dir, true);
    if (moved.failed())
        return failed(moved);
    if (!isExecutableFile(installedDaemon))
        return finish(Outcome::InstallFailed, QStringLiteral("%1 is missing after unpacking.").arg(m_daemonName));
    result.versionLine = archivedLine;
    remember(Remembered::Installed, stampOf(installedDaemon), archivedLine);
    return finish(Outcome::Upgraded);
}

QString Installer::Message(const Result& result, const QString& language)
{
    if (!result.failed())
        return QString();
    const bool it = language.compare(QLatin1String("IT"), Qt::CaseInsensitive) == 0;
    QString text;
    switch (result.outcome) {
    case Outcome::ArchiveMissing:
        text = (it ? QStringLiteral("Impossibile trovare l'archivio del servizio gandryd:")
                   : QStringLiteral("The archive of the gandryd service could not be found:"))
            + QLatin1Char('\r') + result.archivePath;
        break;
    case Outcome::ArchiveCorrupt:
        text = (it ? QStringLiteral("L'archivio del servizio gandryd è danneggiato o non contiene il servizio:")
                   : QStringLiteral("The archive of the gandryd service is damaged or does not hold the service:"))
            + QLatin1Char('\r') + result.archivePath;
        break;
    default:
        text = (it ? QStringLiteral("Impossibile installare il servizio gandryd nella cartella:")
                   : QStringLiteral("The gandryd service could not be installed in the folder:"))
            + QLatin1Char('\r') + result.workingDir;
        break;
    }
    // Named by its cause; the system's own words only when there is no other.
    const QString cause = result.outcome == Outcome::InstallFailed ? result.failure.sentence(language) : QString();
    if (!cause.isEmpty() && (result.failure.cause != InstallFailure::Cause::Other || result.failure.flush))
        text += QStringLiteral("\r\r") + cause;
    else if (!result.detail.isEmpty())
        text += QStringLiteral("\r\r") + result.detail;
    text += QStringLiteral("\r\r");
    if (result.daemonInstalled)
        text += it ? QStringLiteral("Il servizio già installato resta in uso.")
                   : QStringLiteral("The service already installed stays in use.");
    else
        text += it ? QStringLiteral("Il servizio non è installato e non potrà essere avviato.")
                   : QStringLiteral("The service is not installed and cannot be started.");
    return text;
}

QString Installer::RecoveryMessage(const Result& result, const QString& language)
{
    const bool it = language == QLatin1String("IT");
    switch (result.recovered) {
    case InstallJournal::Recovery::RolledBack:
        return it ? QStringLiteral("Un'installazione del servizio gandryd era stata interrotta (il programma o il computer "
                                   "si sono fermati) ed è stata annullata: la versione installata prima è di nuovo in uso.")
                  : QStringLiteral("An installation of the gandryd service was interrupted (the program or the computer "
                                   "stopped) and has been undone: the version installed before is in use again.");
    case InstallJournal::Recovery::RolledForward:
        return it ? QStringLiteral("Un'installazione del servizio gandryd era stata interrotta (il programma o il computer "
                                   "si sono fermati) ed è stata completata.")
                  : QStringLiteral("An installation of the gandryd service was interrupted (the program or the computer "
                                   "stopped) and has been completed.");
    case InstallJournal::Recovery::SetAside: {
        QString text = it ? QStringLiteral("Un'installazione del servizio gandryd aveva lasciato file di cui il programma "
                                           "non può fidarsi: il suo registro è illeggibile o danneggiato, oppure un "
                                           "collegamento o un file speciale sta al posto delle sue cartelle di lavoro. "
                                           "Nulla è stato eliminato: quei file sono stati spostati, così come erano, "
                                           "nella cartella:")
                          : QStringLiteral("An installation of the gandryd service had left files that the program cannot "
                                           "trust: its journal is unreadable or damaged, or a link or a special file "
                                           "stands where its scratch folders belong. Nothing was deleted: those files "
                                           "were moved, as they were, to the folder:");
        text += QLatin1Char('\r') + result.setAside;
        if (result.daemonPutBack)
            text += it ? QStringLiteral("\r\rIl servizio installato prima era fra questi ed è stato rimesso al suo posto.")
                       : QStringLiteral("\r\rThe service installed before was among them and has been put back in place.");
        return text;
    }
    default:
        return QString();
    }
}
