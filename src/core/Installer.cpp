#include "core/Installer.h"

#include "core/AppBase.h"
#include "core/ArchiveExtractor.h"
#include "core/DaemonCommands.h"
#include "core/PackageInstaller.h"
#include "core/PluginFolders.h"
#include "platform/Shell.h"
#include "platform/ShellQuote.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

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

bool removeEntry(const QFileInfo& info)
{
    if (info.isDir() && !info.isSymLink())
        return QDir(info.absoluteFilePath()).removeRecursively();
    return QFile::remove(info.absoluteFilePath());
}

} // namespace

Installer::Installer(const QString& workingDir, const QString& daemonName, const QString& archivePath)
    : m_dir(QDir::cleanPath(workingDir))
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

bool Installer::RecreateFolder(const QString& dir, QString* error)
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
        // The user put the folder elsewhere: clear what it holds, keep the link.
        QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        while (it.hasNext()) {
            it.next();
            ok = removeEntry(it.fileInfo()) && ok;
        }
    } else if (info.exists() || info.isSymLink()) {
        ok = removeEntry(info);
    }
    if (!QDir().mkpath(path))
        ok = false;
    if (!ok && error)
        *error = QStringLiteral("could not clear \"%1\"").arg(path);
    return ok;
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

// One line: size, time, checksum and the daemon's "-V" line, tab-separated.
QString Installer::rememberedLine(const Stamp& stamp) const
{
    QFile file(m_dir + QLatin1Char('/') + RememberedVersionFile());
    if (stamp.size < 0 || !file.open(QIODevice::ReadOnly))
        return QString();
    const QList<QByteArray> fields = file.readLine(64 * 1024).trimmed().split('\t');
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

void Installer::remember(const Stamp& stamp, const QString& line) const
{
    if (stamp.size < 0)
        return;
    QSaveFile file(m_dir + QLatin1Char('/') + RememberedVersionFile());
    if (!file.open(QIODevice::WriteOnly))
        return;
    QString oneLine = line;
    oneLine.replace(QLatin1Char('\t'), QLatin1Char(' '));
    file.write(QByteArray::number(stamp.size) + '\t' + QByteArray::number(stamp.mtimeNs) + '\t' + stamp.checksum
               + '\t' + oneLine.toUtf8() + '\n');
    file.commit();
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
    // Also what an earlier version of the program left: a copy of the archive.
    removeEntry(QFileInfo(m_dir + QStringLiteral("/tmp")));
    removeEntry(QFileInfo(m_dir + QLatin1Char('/') + m_archiveName));
}

Installer::Result Installer::Install()
{
    const QString installedDaemon = m_dir + QLatin1Char('/') + m_daemonName;
    const QString unpacked = m_dir + QStringLiteral("/tmp/unpacked");
    const QString previous = m_dir + QStringLiteral("/tmp/previous");

    Result result;
    result.workingDir = m_dir;
    result.archivePath = m_archivePath;
    auto finish = [&](Outcome outcome, const QString& detail = QString()) {
        result.outcome = outcome;
        result.detail = shortened(detail);
        cleanUp();
        result.daemonInstalled = isExecutableFile(installedDaemon);
        return result;
    };

    if (!QFileInfo(m_archivePath).isFile())
        return finish(Outcome::ArchiveMissing);
    if (!QFileInfo(m_dir).isDir())
        return finish(Outcome::InstallFailed, QStringLiteral("The folder does not exist."));
    cleanUp();

    // Unpacked once, into tmp/, and checked there.
    bool isUnpacked = false;
    QString failure;
    auto unpack = [&]() -> std::optional<Outcome> {
        if (!QDir().mkpath(unpacked)) {
            failure = QStringLiteral("Could not make %1.").arg(unpacked);
            return Outcome::InstallFailed;
        }
        const ArchiveExtractor::Result extracted = ArchiveExtractor::Extract(m_archivePath, unpacked);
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
        isUnpacked = true;
        return std::nullopt;
    };
    const Stamp stamp = stampOf(m_archivePath);

    if (!QFileInfo::exists(installedDaemon)) {
        if (const auto failed = unpack())
            return finish(*failed, failure);
        const PackageInstaller::Result moved = PackageInstaller::MoveIn(unpacked, m_dir, previous, false);
        if (!moved.ok)
            return finish(Outcome::InstallFailed, moved.detail);
        if (!isExecutableFile(installedDaemon))
            return finish(Outcome::InstallFailed, QStringLiteral("%1 is missing after unpacking.").arg(m_daemonName));
        // The title shows this line; the next start need not ask the archive.
        result.versionLine = askVersion(installedDaemon, nullptr);
        if (looksLikeVersion(versionOf(result.versionLine)))
            remember(stamp, result.versionLine);
        return finish(Outcome::Installed);
    }

    QString archivedLine = rememberedLine(stamp);
    if (archivedLine.isNull()) {
        if (const auto failed = unpack())
            return finish(*failed, failure);
        QString complaint;
        archivedLine = askVersion(unpacked + QLatin1Char('/') + m_daemonName, &complaint);
        result.archiveAsked = true;
        result.archivedVersion = versionOf(archivedLine);
        if (!looksLikeVersion(result.archivedVersion))
            return finish(Outcome::ArchiveCorrupt, complaint);
        remember(stamp, archivedLine);
    }
    result.archivedVersion = versionOf(archivedLine);

    // An installed daemon that answers no banner (an error text instead)
    // counts as version 0, so the archive's repairs it.
    const QString installedLine = askVersion(installedDaemon, nullptr);
    result.installedVersion = versionOf(installedLine);
    if (!looksLikeVersion(result.installedVersion))
        result.installedVersion.clear();
    if (!AppBase::CheckNewVersion_4Level(result.installedVersion, result.archivedVersion)) {
        result.versionLine = installedLine;
        return finish(Outcome::Kept);
    }

    // Upgrade. The old plug-ins and modules wait in tmp/ until the new ones
    // are in, and go back in place if that fails.
    if (!isUnpacked) {
        if (const auto failed = unpack())
            return finish(*failed, failure);
    }
    const PackageInstaller::Result moved = PackageInstaller::MoveIn(unpacked, m_dir, previous, true);
    if (!moved.ok || !isExecutableFile(installedDaemon))
        return finish(Outcome::InstallFailed, moved.detail);
    result.versionLine = archivedLine;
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
    if (!result.detail.isEmpty())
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
