#include "core/Installer.h"

#include "core/AppBase.h"
#include "core/ArchiveExtractor.h"
#include "core/DaemonCommands.h"
#include "core/PluginFolders.h"
#include "core/SetAside.h"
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

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A regular file that may be run, at the name in the folder: a link there
// is not followed, and a pipe, a device or a folder is no program.
bool isRunnableFile(const QString& folder, const QString& name)
{
    const platform::SafeFolder dir = platform::SafeFolder::open(folder);
    return dir.isOpen() && dir.kindOf(name) == platform::SafeFolder::Kind::File
        && ::faccessat(dir.descriptor(), QFile::encodeName(name).constData(), X_OK, AT_SYMLINK_NOFOLLOW) == 0;
}

// The daemon's "-V" banner names the version in its second word.
QString versionOf(const QString& banner)
{
    return DaemonCommands::versionWord(DaemonCommands::versionLine(banner));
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

namespace {

// What was wrong with the daemon found installed, with its own words.
QString damageSentence(const Installer::Result& result, bool it)
{
    using Damage = Installer::Damage;
    QString why;
    switch (result.damage) {
    case Damage::None:
        return QString();
    case Damage::Link:
        why = it ? QStringLiteral("al suo posto c'è un collegamento") : QStringLiteral("a link stands in its place");
        break;
    case Damage::NotAFile:
        why = it ? QStringLiteral("al suo posto c'è qualcosa che non è un programma")
                 : QStringLiteral("something that is no program stands in its place");
        break;
    case Damage::Empty:
        why = it ? QStringLiteral("il suo file è vuoto") : QStringLiteral("its file is empty");
        break;
    case Damage::NotExecutable:
        why = it ? QStringLiteral("il suo file non ha il permesso di essere eseguito")
                 : QStringLiteral("its file is not allowed to run");
        break;
    case Damage::Failed:
        why = it ? QStringLiteral("interrogato sulla versione, si è fermato con un errore")
                 : QStringLiteral("asked its version, it stopped with an error");
        break;
    case Damage::NoVersion:
        why = it ? QStringLiteral("interrogato sulla versione, non l'ha indicata")
                 : QStringLiteral("asked its version, it did not give one");
        break;
    }
    // A link is not run at all, wherever it leads: what it is, not that it fails.
    QString text = result.damage == Damage::Link
        ? (it ? QStringLiteral("Al posto del servizio gandryd nella cartella %1 c'è un collegamento: il programma "
                               "avvia soltanto un proprio file, mai attraverso un collegamento.")
              : QStringLiteral("A link stands in the place of the gandryd service in the folder %1: the program runs "
                               "only a file of its own there, never through a link."))
              .arg(result.workingDir)
        : (it ? QStringLiteral("Il servizio gandryd installato nella cartella %1 non può essere avviato: %2.")
              : QStringLiteral("The gandryd service installed in the folder %1 cannot be run: %2."))
              .arg(result.workingDir, why);
    if (!result.damageWords.isEmpty())
        text += (it ? QStringLiteral("\rHa scritto:\r") : QStringLiteral("\rIt wrote:\r")) + result.damageWords;
    return text;
}

} // namespace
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

namespace {

// What stands in the way of the set-aside place, and what to do.
QString refusalSentence(const SetAside::Refusal& refusal, const QString& language)
{
    return InstallFailure::fromRefusal(refusal).obstacleOrCause(language);
}

// What an earlier installation left stays in the way of any other.
bool settledBlocks(InstallJournal::Recovery::Action action)
{
    return action == InstallJournal::Recovery::NotSetAside || action == InstallJournal::Recovery::Unsettled;
}

// What to do when the archive beside the program is missing or damaged
// and no service works: bring the archive back, or, for a service file
// that may not run, allow it to. Empty for any other failure.
QString archiveStep(const Installer::Result& result, bool it)
{
    using Outcome = Installer::Outcome;
    if (result.outcome != Outcome::ArchiveMissing && result.outcome != Outcome::ArchiveCorrupt)
        return QString();
    const bool repair = result.damage != Installer::Damage::None;
    QString text = QStringLiteral("\r\r");
    if (result.outcome == Outcome::ArchiveMissing)
        text += it ? QStringLiteral("Rimetti l'archivio in quella posizione (fa parte di Tolvane: reinstallando Tolvane "
                                    "torna al suo posto), poi avvia di nuovo Tolvane: ")
                   : QStringLiteral("Put the archive back at that place (it comes with Tolvane: installing Tolvane "
                                    "again brings it back), then start Tolvane again: ");
    else
        text += it ? QStringLiteral("Sostituisci l'archivio in quella posizione con uno integro (fa parte di Tolvane: "
                                    "reinstallando Tolvane torna al suo posto), poi avvia di nuovo Tolvane: ")
                   : QStringLiteral("Replace the archive at that place with a sound one (it comes with Tolvane: "
                                    "installing Tolvane again brings it back), then start Tolvane again: ");
    if (repair)
        text += it ? QStringLiteral("il servizio verrà riparato a partire da esso.")
                   : QStringLiteral("the service is repaired from it.");
    else
        text += it ? QStringLiteral("il servizio verrà installato a partire da esso.")
                   : QStringLiteral("the service is installed from it.");
    // The command on a line of its own, to be copied whole.
    if (result.damage == Installer::Damage::NotExecutable)
        text += QLatin1Char(' ')
            + (it ? QStringLiteral("Oppure, per usare il servizio installato così com'è, consenti l'esecuzione del suo "
                                   "file, poi avvia di nuovo Tolvane:")
                  : QStringLiteral("Or, to use the service installed as it is, allow its file to run, then start "
                                   "Tolvane again:"))
            + QLatin1Char('\r') + QStringLiteral("chmod u+x ") + platform::ShellQuote(result.daemonPath);
    return text;
}

// An installation that is in, but what it replaced could not go into its
// set-aside folder (all of it, or some): where it still is, what stands in
// the way and what to do.
QString notSetAside(const Installer::Result& result, bool it, const QString& language)
{
    QString text;
    if (!result.keptIn.isEmpty())
        text = (it ? QStringLiteral("I file che ha sostituito sono stati conservati nella cartella:")
                   : QStringLiteral("The files it replaced were kept in the folder:"))
            + QLatin1Char('\r') + result.keptIn + QStringLiteral("\r\r")
            + (it ? QStringLiteral("Alcuni non hanno potuto esservi spostati.")
                  : QStringLiteral("Some of them could not be moved there."));
    else if (result.pluginsKept)
        text = it ? QStringLiteral("I plug-in che c'erano, e gli altri file che ha sostituito, non sono più in uso, e "
                                   "non hanno potuto essere messi da parte.")
                  : QStringLiteral("The plug-ins that were there, and the other files it replaced, are no longer "
                                   "used, and could not be set aside.");
    else
        text = it ? QStringLiteral("I file che ha sostituito non hanno potuto essere messi da parte.")
                  : QStringLiteral("The files it replaced could not be set aside.");
    return text + QLatin1Char(' ') + InstallFailure::stillIn(result.leftIn, language) + QStringLiteral("\r\r")
        + InstallFailure::untilSetAside(result.keepRefused, language);
}

// The last sentence of a failure's box: whether the daemon already there
// stays in use.
QString whatStays(bool daemonInstalled, bool it)
{
    if (daemonInstalled)
        return it ? QStringLiteral("Il servizio già installato resta in uso.")
                  : QStringLiteral("The service already installed stays in use.");
    return it ? QStringLiteral("Il servizio non è installato e non potrà essere avviato.")
              : QStringLiteral("The service is not installed and cannot be started.");
}

// Removes the program's entries from the folder, relative to one handle on
// it: a link among them is removed itself, never followed. Goes on past a
// failure; the first one is told.
Installer::Removal removeProgramEntries(const QString& dir, const QStringList& programNames)
{
    Installer::Removal removal;
    const SafeFolder folder = SafeFolder::open(dir, &removal.outcome);
    if (!folder.isOpen()) {
        removal.ok = false;
        removal.entry = dir;
        return removal;
    }
    for (const QString& name : folder.entries()) {
        bool ours = false;
        for (const QString& pattern : programNames)
            ours = ours
                || (pattern.endsWith(QLatin1Char('*')) ? name.startsWith(pattern.chopped(1)) : name == pattern);
        if (!ours)
            continue;
        QString failedAt;
        const platform::SafeFile::Outcome removed = folder.remove(name, &failedAt);
        if (!removed.ok() && removal.ok) {
            removal.ok = false;
            removal.entry = folder.pathOf(failedAt);
            removal.outcome = removed;
        }
    }
    return removal;
}

} // namespace

Installer::Removal Installer::RemoveWorkingFolder() const
{
    const QFileInfo info(m_shownDir);
    if (info.isSymLink()) {
        // The user put the folder elsewhere, maybe among his own files: what
        // the program put there goes, the link and his files stay.
        if (!info.isDir())
            return Removal();
        return removeProgramEntries(m_shownDir, ProgramNames());
    }
    Removal removal;
    const SafeFolder parent = SafeFolder::open(info.absolutePath(), &removal.outcome);
    if (!parent.isOpen()) {
        // No parent, no folder.
        removal.ok = removal.outcome.status == platform::SafeFile::Status::Missing;
        removal.entry = info.absolutePath();
        return removal;
    }
    QString failedAt;
    removal.outcome = parent.remove(info.fileName(), &failedAt);
    removal.ok = removal.outcome.ok();
    if (!removal.ok)
        removal.entry = parent.pathOf(failedAt);
    return removal;
}

QString Installer::RemovalMessage(const Removal& removal, const QString& language)
{
    const bool it = language == QLatin1String("IT");
    // A path a box can show: a very long one (folders nested too deeply)
    // keeps its start and its end, cut at folder names.
    QString entry = removal.entry;
    if (entry.size() > 200) {
        const qsizetype head = entry.lastIndexOf(QLatin1Char('/'), 120);
        const qsizetype tail = entry.indexOf(QLatin1Char('/'), entry.size() - 60);
        if (head > 0 && tail > head)
            entry = entry.left(head + 1) + QChar(0x2026) + entry.mid(tail);
    }
    // The system's words, or ours where the program itself stopped.
    const QString why = removal.outcome.status != platform::SafeFile::Status::TooDeep ? removal.outcome.detail()
        : it ? QStringLiteral("cartelle annidate per più di %1 livelli").arg(SafeFolder::MaxDepth)
             : QStringLiteral("folders nested more than %1 levels deep").arg(SafeFolder::MaxDepth);
    QString text = (it ? QStringLiteral("Si è verificato un errore imprevisto.")
                       : QStringLiteral("An unexpected error occurred."))
        + QLatin1Char('\r') + entry + QStringLiteral(": ") + why + QStringLiteral("\r\r");
    if (removal.outcome.status == platform::SafeFile::Status::Permission)
        text += it ? QStringLiteral("Rendi scrivibile la cartella che lo contiene (o eliminalo tu stesso), poi azzera "
                                    "di nuovo Tolvane.")
                   : QStringLiteral("Make the folder that holds it writable (or remove it yourself), then reset "
                                    "Tolvane again.");
    else
        text += it ? QStringLiteral("Eliminalo tu stesso, poi azzera di nuovo Tolvane.")
                   : QStringLiteral("Remove it yourself, then reset Tolvane again.");
    return text;
}

QStringList Installer::ProgramNames() const
{
    QStringList names;
    for (const QString& daemon : {m_daemonName, QStringLiteral("radurir"), QStringLiteral("radurir-osx10.3")})
        names << daemon << daemon + QStringLiteral(".log") << daemon + QStringLiteral(".version");
    names << QStringLiteral("src") << QStringLiteral("modules") << QStringLiteral("tmp") << m_archiveName
          << RememberedVersionFile() << FirstStartMarker() << SetAside::ManifestName() << SetAside::PlaceName()
          << QStringLiteral(".install-*") << QStringLiteral(".update-*");
    // Their rewrites cut short.
    for (const QString& file :
         {InstallJournal::JournalName(), RememberedVersionFile(), FirstStartMarker(), SetAside::ManifestName()})
        names << QLatin1Char('.') + file + QStringLiteral(".new-*");
    names << ArchiveExtractor::TopLevelNames(m_archivePath);
    names.removeDuplicates();
    names.removeAll(QString());
    return names;
}

void Installer::Tidy(const QString& workingDir, std::stop_token stop)
{
    SetAside::dropEmptyBatches(SafeFolder::open(InstallJournal::RealFolder(workingDir)), std::move(stop));
}

bool Installer::FirstStartDone(const QString& workingDir, const QString& version)
{
    QByteArray text;
    const SafeFile::Outcome read = SafeFile::readAll(workingDir + QLatin1Char('/') + FirstStartMarker(), 1024, &text);
    if (read.status == SafeFile::Status::Missing)
        return false;
    return !read.ok() || text.trimmed() == version.toUtf8();
}

Installer::Stamp Installer::stampOf(const QString& path)
{
    // One descriptor for the time and the bytes, opened without waiting.
    Stamp stamp;
    const int fd = SafeFile::openForReading(path, nullptr, SafeFile::Links::Refuse);
    if (fd < 0)
        return stamp;
    QFile file;
    struct stat info;
    if (::fstat(fd, &info) != 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return stamp;
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return stamp;
    stamp.size = info.st_size;
    stamp.mtimeNs = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    stamp.checksum = hash.result().toHex();
    return stamp;
}

// The first line: the archive's size, time, checksum and its daemon's "-V"
// line, tab-separated. (Earlier versions kept a second line, for the
// installed daemon; nothing reads it.)
QString Installer::rememberedLine(const Stamp& stamp) const
{
    QByteArray text;
    if (stamp.size < 0 || !SafeFile::readAll(m_dir + QLatin1Char('/') + RememberedVersionFile(), 64 * 1024, &text).ok())
        return QString();
    const QList<QByteArray> fields = text.split('\n').first().trimmed().split('\t');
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
    return DaemonCommands::isVersionWord(versionOf(line)) ? line : QString();
}

void Installer::remember(const Stamp& stamp, const QString& line) const
{
    if (stamp.size < 0)
        return;
    QString oneLine = line;
    oneLine.replace(QLatin1Char('\t'), QLatin1Char(' '));
    oneLine.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // A cache: a failure to keep it costs a question at the next start.
    SafeFile::writeAtomically(m_dir + QLatin1Char('/') + RememberedVersionFile(),
                              QByteArray::number(stamp.size) + '\t' + QByteArray::number(stamp.mtimeNs) + '\t'
                                  + stamp.checksum + '\t' + oneLine.toUtf8() + '\n',
                              0600);
}

void Installer::setAnswers(int timeOutMs, std::stop_token stop)
{
    m_answerTimeOut = timeOutMs;
    m_stop = std::move(stop);
}

Installer::Asked Installer::askVersion(const QString& daemonPath) const
{
    // Its own synchronous shell: this may run on a thread of its own. The
    // question ends, with everything it started, at its time-out, at the
    // bound of a banner, or when the program quits.
    platform::Shell shell;
    shell.Mode = platform::Shell::Synchronous;
    shell.TimeOut = m_answerTimeOut;
    shell.OutputLimit = DaemonCommands::VersionOutputLimit;
    shell.StopToken = m_stop;
    const QFileInfo daemon(daemonPath);
    shell.Execute(DaemonCommands::versionCommand(platform::ShellEscapePath(daemon.path()) + QLatin1Char('/'),
                                                 daemon.fileName()));
    DaemonCommands::VersionReply reply;
    reply.output = shell.Result();
    reply.errors = shell.ErrorResult();
    reply.exitCode = shell.ErrorCode();
    reply.timedOut = shell.TimedOut();
    reply.stopped = shell.Stopped();
    reply.cut = shell.OutputCut();
    Asked asked;
    asked.answer = DaemonCommands::judgeVersionReply(reply);
    asked.endedByUs = reply.timedOut || reply.stopped;
    asked.exitCode = reply.exitCode;
    if (asked.answer == DaemonCommands::VersionAnswer::NotABanner)
        asked.words = DaemonCommands::versionReplyWords(reply);
    if (asked.isBanner()) {
        asked.line = DaemonCommands::versionLine(reply.output);
    } else if (reply.stopped) {
        asked.complaint = QStringLiteral("The question was ended: the program quits.");
    } else if (reply.timedOut) {
        asked.complaint = QStringLiteral("%1 did not answer within %2 s.").arg(daemonPath).arg(m_answerTimeOut / 1000.0);
    } else {
        const QString output = reply.output.trimmed();
        asked.complaint = output.isEmpty() ? reply.errors.trimmed() : output;
        if (asked.complaint.isEmpty())
            asked.complaint = QStringLiteral("%1 answered nothing (exit code %2).").arg(daemonPath).arg(reply.exitCode);
    }
    return asked;
}

void Installer::cleanUp() const
{
    // The staging folder, and what an earlier version of the program left:
    // a copy of the archive (a file the program wrote: nothing else at that
    // name is touched).
    InstallJournal::Recover(m_dir);
    const SafeFolder work = SafeFolder::open(m_dir);
    if (work.isOpen() && work.kindOf(m_archiveName) == Kind::File)
        work.removeFile(m_archiveName);
}

QStringList Installer::shownLeftIn() const
{
    QStringList left;
    for (const QString& name : InstallJournal::LeftIn(m_dir))
        left << m_shownDir + QLatin1Char('/') + name;
    return left;
}

void Installer::settle(Result* result) const
{
    const InstallJournal::Recovery recovery = InstallJournal::Recover(m_dir);
    if (recovery.action == InstallJournal::Recovery::Nothing)
        return;
    result->recovered = recovery.action;
    result->recovery = recovery.detail;
    result->asideFailure = recovery.asideFailure;
    result->asideRefusal = recovery.asideRefusal;
    if (recovery.action == InstallJournal::Recovery::Unsettled) {
        result->settledAs = recovery.settledAs;
        result->leftIn = shownLeftIn();
    }
    if (recovery.action == InstallJournal::Recovery::RolledForward && recovery.completedBefore) {
        result->completedBefore = true;
        if (!recovery.kept.isEmpty())
            result->setAside = m_shownDir + QLatin1Char('/') + recovery.kept;
    }
    if (recovery.action != InstallJournal::Recovery::SetAside)
        return;
    result->setAside = m_shownDir + QLatin1Char('/') + recovery.aside;
    // A daemon left whole among what was set aside is put back when none is
    // installed, with the rest of the old installation that is missing.
    const SafeFolder work = SafeFolder::open(m_dir);
    const SafeFolder old = work.folder(recovery.aside + QLatin1Char('/') + InstallJournal::BackupName());
    if (!old.isOpen() || work.kindOf(m_daemonName) != Kind::Missing || !isRunnableFile(old.path(), m_daemonName))
        return;
    // Only a daemon that answers as one is put back.
    if (!askVersion(old.pathOf(m_daemonName)).isBanner())
        return;
    for (const QString& name : old.entries()) {
        const Kind kind = old.kindOf(name);
        if ((kind == Kind::File || kind == Kind::Folder) && work.kindOf(name) == Kind::Missing)
            old.rename(name, work, name);
    }
    result->daemonPutBack = work.kindOf(m_daemonName) == Kind::File;
}

Installer::Asked Installer::askArchiveOutside() const
{
    // The archive's own files at its top (the daemon and what it reads
    // beside itself), in a private folder of the temporary place.
    QTemporaryDir scratch;
    if (!scratch.isValid())
        return Asked();
    if (!ArchiveExtractor::Extract(m_archivePath, scratch.path(), ArchiveExtractor::Members::TopLevelFiles).ok
        || !isRunnableFile(scratch.path(), m_daemonName))
        return Asked();
    return askVersion(scratch.filePath(m_daemonName));
}

QString Installer::clearForFirstStart(QString* problem, SetAside::Refusal* refused) const
{
    // A working folder that is a link is the user's place: only what the
    // program put there moves.
    const bool linked = QFileInfo(m_shownDir).isSymLink();
    const SafeFolder work = SafeFolder::open(m_dir);
    const QStringList ours = ProgramNames();
    auto isOurs = [&](const QString& name) {
        for (const QString& pattern : ours)
            if (pattern.endsWith(QLatin1Char('*')) ? name.startsWith(pattern.chopped(1)) : name == pattern)
                return true;
        return false;
    };
    // Stays: the set-aside place, the mark of this start, and what an
    // earlier installation left for the recovery.
    auto stays = [&](const QString& name) {
        return name == SetAside::PlaceName() || name == FirstStartMarker() || name == InstallJournal::JournalName()
            || name == InstallJournal::StagingName() || name == InstallJournal::BackupName()
            || name.startsWith(InstallJournal::AsidePrefix());
    };
    QStringList moving;
    for (const QString& name : work.entries())
        if (!stays(name) && (!linked || isOurs(name)))
            moving << name;
    if (moving.isEmpty())
        return QString();
    const QString batch = SetAside::newBatch(work, SetAside::Why::FirstStart, refused);
    if (batch.isEmpty()) {
        *problem = QStringLiteral("not cleared: no folder could be made in %1 (%2)")
                       .arg(refused->place, refused->outcome.detail());
        return QString();
    }
    bool anyMoved = false;
    SetAside::Refusal firstRefused;
    for (const QString& name : std::as_const(moving)) {
        const SafeFile::Outcome moved = SetAside::move(work, name, batch);
        anyMoved = anyMoved || moved.ok();
        // Goes on: what cannot move stays where it is.
        if (!moved.ok() && problem->isEmpty()) {
            *problem = QStringLiteral("%1 could not be set aside (%2); it stays").arg(work.pathOf(name), moved.detail());
            firstRefused = SetAside::refusalOfMove(work, moved);
        }
    }
    // The place took nothing (on another disk, say): the folder was not
    // cleared, and that is told as a place that could take no folder.
    if (!anyMoved) {
        *refused = firstRefused;
        SetAside::prune(work, batch, SetAside::Why::FirstStart);
        return QString();
    }
    work.sync();
    return batch;
}

Installer::Result Installer::StartUp(bool clearFolder, const QString& version)
{
    // Before anything else: an installation an earlier run left half done.
    Result settled;
    settle(&settled);
    cleanUp();
    QString clearing;
    QString cleared;
    SetAside::Refusal clearingRefused;
    if (clearFolder && settledBlocks(settled.recovered)) {
        clearing = QStringLiteral("The folder was not cleared: files of an earlier installation could not be set "
                                  "aside in it.");
    } else if (clearFolder && QFileInfo(m_shownDir).isDir()) {
        // Marked first: whatever happens next, this version's first start
        // has been, and no later start clears again over what the user adds.
        const SafeFile::Outcome marked =
            SafeFolder::open(m_dir).writeAtomically(FirstStartMarker(), version.toUtf8() + '\n', 0600);
        if (!marked.ok())
            clearing = QStringLiteral("The folder was not cleared: the first start could not be marked in it (%1).")
                           .arg(marked.detail());
        else
            cleared = clearForFirstStart(&clearing, &clearingRefused);
    }
    Result result = Install();
    result.clearing = clearing;
    result.clearingRefused = clearingRefused;
    if (!cleared.isEmpty()) {
        // What the new installation holds the same, or what the earlier one
        // brought unchanged, need not be kept; until it is in, all is.
        if (result.failed() || SetAside::prune(SafeFolder::open(m_dir), cleared, SetAside::Why::FirstStart))
            result.clearedTo = m_shownDir + QLatin1Char('/') + cleared;
    }
    if (settled.recovered != InstallJournal::Recovery::Nothing) {
        result.recovered = settled.recovered;
        result.recovery = settled.recovery;
        result.setAside = settled.setAside;
        result.daemonPutBack = settled.daemonPutBack;
        result.completedBefore = settled.completedBefore;
        result.asideFailure = settled.asideFailure;
        result.asideRefusal = settled.asideRefusal;
        if (settled.recovered == InstallJournal::Recovery::Unsettled) {
            result.settledAs = settled.settledAs;
            result.leftIn = settled.leftIn;
        }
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
    result.daemonPath = m_shownDir + QLatin1Char('/') + m_daemonName;
    result.archivePath = m_archivePath;
    settle(&result);
    auto finish = [&](Outcome outcome, const QString& detail = QString()) {
        result.outcome = outcome;
        result.detail = shortened(detail);
        cleanUp();
        if (result.failure.cause == InstallFailure::Cause::NoSpace)
            result.failure.available = QStorageInfo(m_dir).bytesAvailable();
        result.daemonInstalled = isRunnableFile(m_dir, m_daemonName);
        // What stands at the daemon's name, when it was not asked and may
        // not run, is told as what it is, not as missing.
        if (!result.daemonInstalled && result.damage == Damage::None)
            result.damage = Inspect(m_dir, m_daemonName);
        return result;
    };
    auto failed = [&](const InstallFailure& failure) {
        result.failure = failure;
        return finish(failure.cause == InstallFailure::Cause::Damaged ? Outcome::ArchiveCorrupt : Outcome::InstallFailed,
                      failure.detail);
    };
    // Moves the unpacked installation in; what it replaced is set aside.
    auto apply = [&](bool replacePluginFolders, SetAside::Why why) {
        QString kept;
        const InstallFailure moved =
            InstallJournal::Apply(m_dir, replacePluginFolders, why, &kept, &result.keepRefused);
        // What could not go into the set-aside folder stays where the
        // installation moved it first.
        QStringList holding;
        if (!kept.isEmpty()) {
            result.keptIn = m_shownDir + QLatin1Char('/') + kept;
            holding << kept;
        }
        if (result.keepRefused.refused()) {
            result.leftIn = shownLeftIn();
            holding << InstallJournal::BackupName();
        }
        const SafeFolder work = SafeFolder::open(m_dir);
        for (const QString& folder : PluginFoldersAside::Names())
            for (const QString& where : std::as_const(holding))
                result.pluginsKept =
                    result.pluginsKept || work.kindOf(where + QLatin1Char('/') + folder) != Kind::Missing;
        return moved;
    };

    // The daemon in place stays: the title shows its answer, or that none came.
    auto keepInstalled = [&result](const Asked& installed) {
        result.versionLine = installed.line;
        result.installedVersion = versionOf(installed.line);
        result.installedUnanswered = installed.answer == DaemonCommands::VersionAnswer::NoAnswer;
    };

    if (settledBlocks(result.recovered)) {
        // What an earlier installation left cannot be moved aside: nothing
        // is installed over it. The daemon that is there
        // stays in use, and the title shows it.
        if (isRunnableFile(m_dir, m_daemonName)) {
            keepInstalled(askVersion(installedDaemon));
            return finish(Outcome::Kept);
        }
        result.failure.cause = InstallFailure::Cause::Other;
        return finish(Outcome::InstallFailed, result.recovery);
    }

    // The archive beside the executable, only as a regular file: a pipe
    // there would never answer, a link may lead anywhere.
    switch (SafeFile::kindOf(m_archivePath)) {
    case SafeFile::Status::Ok:
        break;
    case SafeFile::Status::Link:
    case SafeFile::Status::NotRegular:
        result.failure = {InstallFailure::Cause::LinkOrSpecial, m_archivePath, false, -1, -1,
                          QStringLiteral("the archive is a link or no regular file")};
        return finish(Outcome::ArchiveCorrupt, result.failure.detail);
    default:
        return finish(Outcome::ArchiveMissing);
    }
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
        if (!isRunnableFile(unpacked, m_daemonName)) {
            failure = QStringLiteral("The archive holds no program named %1.").arg(m_daemonName);
            return Outcome::ArchiveCorrupt;
        }
        // Its plug-in folders replace the installed ones whole.
        const QString incomplete = PluginFoldersAside::Incomplete(unpacked);
        if (!incomplete.isEmpty()) {
            failure = QStringLiteral("The archive is incomplete: %1.").arg(incomplete);
            return Outcome::ArchiveCorrupt;
        }
        result.failure = InstallFailure();
        isUnpacked = true;
        InstallJournal::step("unpacked");
        return std::nullopt;
    };
    const Stamp stamp = stampOf(m_archivePath);

    const Kind installedKind = SafeFolder::open(m_dir).kindOf(m_daemonName);
    if (installedKind == Kind::Missing) {
        if (const auto failedUnpack = unpack())
            return finish(*failedUnpack, failure);
        const InstallFailure moved = apply(false, SetAside::Why::Install);
        if (moved.failed())
            return failed(moved);
        if (!isRunnableFile(m_dir, m_daemonName))
            return finish(Outcome::InstallFailed, QStringLiteral("%1 is missing after unpacking.").arg(m_daemonName));
        // The title shows this line; the next start need not ask the archive.
        const Asked installed = askVersion(installedDaemon);
        result.versionLine = installed.line;
        if (installed.isBanner())
            remember(stamp, installed.line);
        return finish(Outcome::Installed);
    }

    QString archivedLine = rememberedLine(stamp);
    if (archivedLine.isNull()) {
        // Asked first of a copy made outside the working folder: when nothing
        // needs installing, nothing is written there (a read-only or full
        // working folder gives no error). Where no copy runs there (a
        // temporary place where nothing may run), the archive is unpacked
        // and its daemon asked in the staging folder.
        Asked archived = askArchiveOutside();
        if (!archived.isBanner() && !archived.endedByUs) {
            if (const auto failedUnpack = unpack())
                return finish(*failedUnpack, failure);
            archived = askVersion(unpacked + QLatin1Char('/') + m_daemonName);
        }
        result.archiveAsked = true;
        if (archived.answer == DaemonCommands::VersionAnswer::NoAnswer) {
            // Whether the archive's daemon is later is unknown: what is
            // installed stays, and the next start asks again.
            result.archiveUnanswered = true;
            if (!m_stop.stop_requested())
                keepInstalled(askInstalled());
            return finish(Outcome::Kept, archived.complaint);
        }
        if (!archived.isBanner()) {
            result.failure.cause = InstallFailure::Cause::Damaged;
            return finish(Outcome::ArchiveCorrupt, archived.complaint);
        }
        archivedLine = archived.line;
        remember(stamp, archivedLine);
    }
    result.archivedVersion = versionOf(archivedLine);

    // The installed daemon's own answer, asked at every start. A daemon
    // that plainly cannot run is repaired from the archive, whatever its
    // version; one that does not answer at all tells nothing: it stays,
    // with everything in the folder.
    const Asked installed = askInstalled();
    if (installed.answer == DaemonCommands::VersionAnswer::NoAnswer) {
        result.installedUnanswered = true;
        return finish(Outcome::Kept, installed.complaint);
    }
    result.damage = installed.damage;
    result.damageWords = installed.words;
    const bool repair = installed.damage != Damage::None;
    if (!repair) {
        result.installedVersion = versionOf(installed.line);
        if (!AppBase::CheckNewVersion_4Level(result.installedVersion, result.archivedVersion)) {
            result.versionLine = installed.line;
            return finish(Outcome::Kept);
        }
    }

    // Upgrade or repair: the old plug-ins and modules are replaced as whole
    // folders, and stay whole until the new ones are in.
    if (!isUnpacked) {
        if (const auto failedUnpack = unpack())
            return finish(*failedUnpack, failure);
    }
    const InstallFailure moved = apply(true, repair ? SetAside::Why::Repair : SetAside::Why::Upgrade);
    if (moved.failed())
        return failed(moved);
    if (!isRunnableFile(m_dir, m_daemonName))
        return finish(Outcome::InstallFailed, QStringLiteral("%1 is missing after unpacking.").arg(m_daemonName));
    result.versionLine = askVersion(installedDaemon).line;
    return finish(repair ? Outcome::Repaired : Outcome::Upgraded);
}

Installer::Damage Installer::Inspect(const QString& workingDir, const QString& daemonName, bool* present)
{
    const SafeFolder work = SafeFolder::open(workingDir);
    const Kind kind = work.kindOf(daemonName);
    if (present)
        *present = kind != Kind::Missing;
    struct stat info;
    if (kind == Kind::Missing)
        return Damage::None;
    if (kind == Kind::Link)
        return Damage::Link;
    if (kind != Kind::File
        || ::fstatat(work.descriptor(), QFile::encodeName(daemonName).constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return Damage::NotAFile;
    if (info.st_size == 0)
        return Damage::Empty;
    if (::faccessat(work.descriptor(), QFile::encodeName(daemonName).constData(), X_OK, AT_SYMLINK_NOFOLLOW) != 0)
        return Damage::NotExecutable;
    return Damage::None;
}

Installer::Asked Installer::askInstalled() const
{
    // Only a regular file that holds something and may be run is asked;
    // anything else at the daemon's name answers, plainly, that it is no
    // daemon.
    Asked asked;
    asked.answer = DaemonCommands::VersionAnswer::NotABanner;
    asked.damage = Inspect(m_dir, m_daemonName);
    switch (asked.damage) {
    case Damage::Link:
        asked.complaint = QStringLiteral("a link stands at %1").arg(m_daemonName);
        break;
    case Damage::NotAFile:
        asked.complaint = QStringLiteral("%1 is no program file").arg(m_daemonName);
        break;
    case Damage::Empty:
        asked.complaint = QStringLiteral("%1 is empty").arg(m_daemonName);
        break;
    case Damage::NotExecutable:
        asked.complaint = QStringLiteral("%1 may not be run").arg(m_daemonName);
        break;
    default:
        asked = askVersion(m_dir + QLatin1Char('/') + m_daemonName);
        if (asked.answer == DaemonCommands::VersionAnswer::NotABanner)
            asked.damage = asked.exitCode == 0 ? Damage::NoVersion : Damage::Failed;
        break;
    }
    return asked;
}

QString Installer::Message(const Result& result, const QString& language)
{
    // Files that could not be moved aside stopped the installation: the
    // recovery's message tells it all.
    if (!result.failed() || settledBlocks(result.recovered))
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
    const QString cause = result.outcome == Outcome::InstallFailed
            || result.failure.cause == InstallFailure::Cause::LinkOrSpecial
        ? result.failure.sentence(language)
        : QString();
    if (!cause.isEmpty() && (result.failure.cause != InstallFailure::Cause::Other || result.failure.flush))
        text += QStringLiteral("\r\r") + cause;
    else if (!result.detail.isEmpty())
        text += QStringLiteral("\r\r") + result.detail;
    if (result.clearingRefused.refused()) {
        text += QStringLiteral("\r\r")
            + (it ? QStringLiteral("Né il primo avvio di questa versione ha svuotato la cartella: tutto ciò che contiene "
                                   "resta dov'era.")
                  : QStringLiteral("Nor did this version's first start clear the folder: everything in it stays where "
                                   "it was."));
        if (result.failure.cause != InstallFailure::Cause::AsideBlocked)
            text += QLatin1Char(' ') + refusalSentence(result.clearingRefused, language);
    }
    // A daemon that is there but cannot run (or cannot serve) is no daemon
    // in use, nor one missing.
    if (result.damage != Damage::None)
        text += QStringLiteral("\r\r") + damageSentence(result, it) + QStringLiteral("\r\r")
            + (it ? QStringLiteral("Il servizio installato non funziona e resta com'è.")
                  : QStringLiteral("The service installed does not work and stays as it is."));
    else
        text += QStringLiteral("\r\r") + whatStays(result.daemonInstalled, it);
    // No service that works: what brings one.
    if (!result.daemonInstalled || result.damage != Damage::None)
        text += archiveStep(result, it);
    return text;
}

QString Installer::ClearingMessage(const Result& result, const QString& language)
{
    if (!result.clearingRefused.refused() || !Message(result, language).isEmpty())
        return QString();
    const bool it = language == QLatin1String("IT");
    return (it ? QStringLiteral("Il primo avvio di questa versione non ha svuotato la cartella di lavoro %1: ciò che "
                                "contiene non ha potuto essere prima messo da parte, quindi tutto resta dov'era.")
               : QStringLiteral("This version's first start did not clear the working folder %1: what it holds could "
                                "not be set aside first, so everything in it stays where it was."))
               .arg(result.workingDir)
        + QStringLiteral("\r\r") + refusalSentence(result.clearingRefused, language) + QStringLiteral("\r\r")
        + whatStays(result.daemonInstalled, it);
}

QString Installer::RepairMessage(const Result& result, const QString& language)
{
    if (result.outcome != Outcome::Repaired)
        return QString();
    const bool it = language == QLatin1String("IT");
    // Its plug-ins went with it: those the user had are no longer used.
    QString text = damageSentence(result, it) + QStringLiteral("\r\r")
        + (it ? QStringLiteral("È stato sostituito dalla versione %1 che accompagna Tolvane, e così i suoi plug-in "
                               "(la cartella src/lua): ora sono in uso quelli di questa versione.")
              : QStringLiteral("It has been replaced by version %1, which comes with Tolvane, and so have its "
                               "plug-ins (the folder src/lua): those of this version are now in use."))
              .arg(result.archivedVersion);
    if (!result.keepRefused.refused()) {
        if (result.keptIn.isEmpty())
            return text;
        if (result.pluginsKept)
            text += QStringLiteral("\r\r")
                + (it ? QStringLiteral("I plug-in che c'erano, e gli altri file che ha sostituito, non sono più in uso; "
                                       "sono stati conservati nella cartella:")
                      : QStringLiteral("The plug-ins that were there, and the other files it replaced, are no longer "
                                       "used; they were kept in the folder:"));
        else
            text += QStringLiteral("\r\r")
                + (it ? QStringLiteral("I file che ha sostituito sono stati conservati nella cartella:")
                      : QStringLiteral("The files it replaced were kept in the folder:"));
        return text + QLatin1Char('\r') + result.keptIn;
    }
    return text + QStringLiteral("\r\r") + notSetAside(result, it, language);
}

QString Installer::NotSetAsideMessage(const Result& result, const QString& language)
{
    if (!result.keepRefused.refused() || result.outcome == Outcome::Repaired || result.failed())
        return QString();
    const bool it = language == QLatin1String("IT");
    const QString version =
        result.versionLine.isEmpty() ? result.archivedVersion : versionOf(result.versionLine);
    const QString installed = version.isEmpty()
        ? (it ? QStringLiteral("Nella cartella %1 è ora installato il servizio gandryd che accompagna Tolvane, con i "
                               "suoi plug-in (la cartella src/lua).")
              : QStringLiteral("The gandryd service that comes with Tolvane is now installed in the folder %1, with "
                               "its plug-ins (the folder src/lua)."))
              .arg(result.workingDir)
        : (it ? QStringLiteral("Nella cartella %1 è ora installata la versione %2 del servizio gandryd, che accompagna "
                               "Tolvane, con i suoi plug-in (la cartella src/lua).")
              : QStringLiteral("Version %2 of the gandryd service, which comes with Tolvane, is now installed in the "
                               "folder %1, with its plug-ins (the folder src/lua)."))
              .arg(result.workingDir, version);
    return installed + QStringLiteral("\r\r") + notSetAside(result, it, language);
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
        // Not interrupted: it had told what it could not set aside.
        if (result.completedBefore) {
            const QString text = it ? QStringLiteral("I file sostituiti da un'installazione precedente del servizio "
                                                     "gandryd, che allora non avevano potuto essere messi da parte, ")
                                    : QStringLiteral("The files that an earlier installation of the gandryd service "
                                                     "replaced, which could not be set aside at the time, ");
            if (result.setAside.isEmpty())
                return text
                    + (it ? QStringLiteral("sono ora sistemati: nessuno andava conservato.")
                          : QStringLiteral("are settled now: none of them needed keeping."));
            return text
                + (it ? QStringLiteral("ora sono stati messi da parte nella cartella:\r")
                      : QStringLiteral("have now been set aside in the folder:\r"))
                + result.setAside;
        }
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
    case InstallJournal::Recovery::NotSetAside: {
        const platform::SafeFile::Outcome& why = result.asideFailure;
        QString text = it ? QStringLiteral("Un'installazione del servizio gandryd aveva lasciato file di cui il programma "
                                           "non può fidarsi: il suo registro è illeggibile o danneggiato, oppure un "
                                           "collegamento o un file speciale sta al posto delle sue cartelle di lavoro. "
                                           "Non è stato possibile spostarli da parte (%1): nulla è stato eliminato e "
                                           "nulla verrà installato finché restano lì. ")
                          : QStringLiteral("An installation of the gandryd service had left files that the program cannot "
                                           "trust: its journal is unreadable or damaged, or a link or a special file "
                                           "stands where its scratch folders belong. They could not be moved aside "
                                           "(%1): nothing was deleted, and nothing will be installed while they stay. ");
        text = text.arg(why.detail());
        if (why.status == platform::SafeFile::Status::Permission)
            text += it ? QStringLiteral("Rendi scrivibile la cartella, poi avvia di nuovo Tolvane:")
                       : QStringLiteral("Make the folder writable, then start Tolvane again:");
        else if (why.status == platform::SafeFile::Status::NoSpace)
            text += it ? QStringLiteral("Libera spazio sul disco della cartella, poi avvia di nuovo Tolvane:")
                       : QStringLiteral("Free some space on the folder's disk, then start Tolvane again:");
        else
            text += it ? QStringLiteral("Sposta fuori dalla cartella i file il cui nome inizia con \".install-\", poi "
                                        "avvia di nuovo Tolvane:")
                       : QStringLiteral("Move the files whose names begin with \".install-\" out of the folder, then "
                                        "start Tolvane again:");
        return text + QLatin1Char('\r') + result.workingDir + QStringLiteral("\r\r")
            + whatStays(result.daemonInstalled, it);
    }
    case InstallJournal::Recovery::Unsettled: {
        // What happened to the installation itself, then where what it
        // left is.
        QString text;
        if (result.settledAs == InstallJournal::Recovery::RolledForward)
            text = it ? QStringLiteral("Un'installazione precedente del servizio gandryd è completa, ma i file che ha "
                                       "sostituito non hanno potuto essere messi da parte.")
                      : QStringLiteral("An earlier installation of the gandryd service is complete, but the files it "
                                       "replaced could not be set aside.");
        else
            text = it ? QStringLiteral("Un'installazione precedente del servizio gandryd era stata interrotta ed è stata "
                                       "annullata, ma i file che ha lasciato non hanno potuto essere messi da parte.")
                      : QStringLiteral("An earlier installation of the gandryd service was interrupted and has been "
                                       "undone, but the files it left could not be set aside.");
        return text + QLatin1Char(' ') + InstallFailure::stillIn(result.leftIn, language) + QStringLiteral("\r\r")
            + InstallFailure::untilSetAside(result.asideRefusal, language) + QStringLiteral("\r\r")
            + whatStays(result.daemonInstalled, it);
    }
    default:
        return QString();
    }
}
