#include "core/InstallJournal.h"

#include "core/PluginFolders.h"
#include "platform/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <atomic>
#include <cerrno>

#include <sys/stat.h>

namespace SafeFile = platform::SafeFile;

namespace {

std::function<void(const char*)>& hook()
{
    static std::function<void(const char*)> theHook;
    return theHook;
}

std::atomic<bool> syncToDisk{true};

// A place the installation replaces, relative to the working folder, and
// whether something stood there before.
struct Unit {
    QString rel;
    bool oldExisted = false;
};

const QByteArray JournalHeader = "tolvane install journal 1";
const qint64 JournalLimit = 16 * 1024 * 1024;

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

bool present(const QString& path)
{
    struct stat info;
    return ::lstat(native(path).constData(), &info) == 0;
}

bool isRealFolder(const QString& path)
{
    struct stat info;
    return ::lstat(native(path).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A folder with what it holds, never through a link; a link or file alone.
bool removeTree(const QString& path)
{
    if (isRealFolder(path))
        return QDir(path).removeRecursively();
    return !present(path) || ::unlink(native(path).constData()) == 0;
}

bool makeParent(const QString& path)
{
    return QDir().mkpath(QFileInfo(path).absolutePath());
}

int renameEntry(const QString& from, const QString& to)
{
    return ::rename(native(from).constData(), native(to).constData()) == 0 ? 0 : errno;
}

QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

QByteArray formatJournal(const char* state, const QList<Unit>& units)
{
    QByteArray text = JournalHeader + "\nstate " + state + '\n';
    for (const Unit& unit : units)
        text += "unit " + QByteArray(unit.oldExisted ? "1 " : "0 ") + QUrl::toPercentEncoding(unit.rel) + '\n';
    return text + "end\n";
}

bool parseJournal(const QByteArray& text, QByteArray* state, QList<Unit>* units)
{
    const QList<QByteArray> lines = text.split('\n');
    if (lines.size() < 3 || lines.at(0) != JournalHeader || !lines.at(1).startsWith("state "))
        return false;
    *state = lines.at(1).mid(6);
    bool ended = false;
    for (qsizetype i = 2; i < lines.size() && !ended; ++i) {
        const QByteArray& line = lines.at(i);
        if (line == "end") {
            ended = true;
        } else if (line.startsWith("unit ") && line.size() > 7 && (line.at(5) == '0' || line.at(5) == '1')
                   && line.at(6) == ' ') {
            const QString rel = QUrl::fromPercentEncoding(line.mid(7));
            // Only places inside the working folder.
            if (rel.isEmpty() || rel.startsWith(QLatin1Char('/')) || rel.split(QLatin1Char('/')).contains(QStringLiteral("..")))
                return false;
            units->append({rel, line.at(5) == '1'});
        } else {
            return false;
        }
    }
    return ended;
}

bool isOurName(const QString& name)
{
    return name == InstallJournal::JournalName() || name == InstallJournal::StagingName()
        || name == InstallJournal::BackupName();
}

// What to replace, walking the staging folder: a place the working folder
// does not have, or has as a file or link, moves whole; a folder both have
// is walked into, so that the working folder's other files there stay.
class Planner
{
public:
    Planner(const QString& work, const QString& staging, bool replacePluginFolders)
        : m_work(work)
        , m_staging(staging)
    {
        if (replacePluginFolders)
            m_whole = PluginFoldersAside::Names();
    }

    InstallFailure plan(QList<Unit>* units)
    {
        for (const QString& folder : m_whole) {
            // Its parents must be folders of the working folder itself.
            const QStringList parts = folder.split(QLatin1Char('/'));
            for (qsizetype depth = 1; depth < parts.size(); ++depth) {
                const QString parent = m_work + QLatin1Char('/') + parts.mid(0, depth).join(QLatin1Char('/'));
                if (present(parent) && !isRealFolder(parent))
                    return refused(parent, true);
            }
            const bool old = present(m_work + QLatin1Char('/') + folder);
            if (old || present(m_staging + QLatin1Char('/') + folder))
                units->append({folder, old});
        }
        InstallFailure failure;
        walk(QString(), units, &failure);
        return failure;
    }

private:
    static InstallFailure refused(const QString& path, bool folderExpected)
    {
        InstallFailure failure;
        failure.cause = InstallFailure::Cause::LinkOrSpecial;
        failure.path = path;
        failure.folderExpected = folderExpected;
        failure.detail = QStringLiteral("in the way: ") + path;
        return failure;
    }

    bool holdsWhole(const QString& rel) const
    {
        for (const QString& folder : m_whole)
            if (folder.startsWith(rel + QLatin1Char('/')))
                return true;
        return false;
    }

    void walk(const QString& rel, QList<Unit>* units, InstallFailure* failure)
    {
        const QString folder = rel.isEmpty() ? m_staging : m_staging + QLatin1Char('/') + rel;
        for (const QString& name : entriesOf(folder)) {
            if (failure->failed())
                return;
            if (rel.isEmpty() && isOurName(name)) {
                failure->cause = InstallFailure::Cause::Damaged;
                failure->detail = QStringLiteral("the archive holds %1").arg(name);
                return;
            }
            const QString path = rel.isEmpty() ? name : rel + QLatin1Char('/') + name;
            if (m_whole.contains(path))
                continue;
            const QString target = m_work + QLatin1Char('/') + path;
            const bool newIsFolder = isRealFolder(m_staging + QLatin1Char('/') + path);
            if (newIsFolder && holdsWhole(path)) {
                walk(path, units, failure);   // its parents were checked
                continue;
            }
            if (!present(target)) {
                units->append({path, false});
            } else if (isRealFolder(target)) {
                if (newIsFolder)
                    walk(path, units, failure);
                else
                    *failure = refused(target, false);
            } else {
                units->append({path, true});
            }
        }
    }

    QString m_work;
    QString m_staging;
    QStringList m_whole;
};

// Undoes the renames of an installation not committed, place by place from
// the last; each step can be repeated after a kill. False when something
// could not be put back (the journal then stays for the next start).
bool rollBack(const QString& work, const QString& staging, const QString& backup, const QList<Unit>& units)
{
    bool ok = true;
    for (auto it = units.crbegin(); it != units.crend(); ++it) {
        const QString now = work + QLatin1Char('/') + it->rel;
        const QString aside = backup + QLatin1Char('/') + it->rel;
        if (it->oldExisted) {
            if (!present(aside))
                continue;   // never moved: what stands there is the old one
            if (present(now) && !removeTree(now)) {
                ok = false;
                continue;
            }
            if (!makeParent(now) || renameEntry(aside, now) != 0)
                ok = false;
        } else if (!present(staging + QLatin1Char('/') + it->rel) && present(now)) {
            // Moved in from the staging folder: the new one goes.
            if (!removeTree(now))
                ok = false;
        }
    }
    return ok;
}

// Moves back into the working folder whatever of an earlier version's
// scratch folder is missing there (the old plug-ins it kept aside).
void putBackMissing(const QString& from, const QString& to)
{
    for (const QString& name : entriesOf(from)) {
        const QString source = from + QLatin1Char('/') + name;
        const QString target = to + QLatin1Char('/') + name;
        if (!present(target)) {
            makeParent(target);
            renameEntry(source, target);
        } else if (isRealFolder(source) && isRealFolder(target)) {
            putBackMissing(source, target);
        }
    }
}

} // namespace

QString InstallJournal::RealFolder(const QString& workingDir)
{
    const QString real = QFileInfo(workingDir).canonicalFilePath();
    return real.isEmpty() ? QDir::cleanPath(workingDir) : real;
}

void InstallJournal::setStepHook(std::function<void(const char*)> stepHook)
{
    hook() = std::move(stepHook);
}

void InstallJournal::setSyncToDisk(bool on)
{
    syncToDisk = on;
}

void InstallJournal::step(const char* name)
{
    if (hook())
        hook()(name);
}

InstallFailure InstallJournal::Apply(const QString& workingDir, bool replacePluginFolders)
{
    const QString work = RealFolder(workingDir);
    const QString staging = work + QLatin1Char('/') + StagingName();
    const QString backup = work + QLatin1Char('/') + BackupName();
    const QString journal = work + QLatin1Char('/') + JournalName();

    InstallFailure failure;
    if (!isRealFolder(staging)) {
        failure.cause = InstallFailure::Cause::Other;
        failure.detail = QStringLiteral("nothing to install");
        return failure;
    }
    if (present(journal)) {
        failure.cause = InstallFailure::Cause::Other;
        failure.detail = QStringLiteral("an earlier installation is not settled");
        return failure;
    }
    if (!removeTree(backup)) {
        failure.cause = InstallFailure::Cause::Other;
        failure.detail = QStringLiteral("cannot empty ") + backup;
        return failure;
    }
    QList<Unit> units;
    failure = Planner(work, staging, replacePluginFolders).plan(&units);
    if (failure.failed())
        return failure;
    step("planned");

    // The new files' data reach the disk before any rename publishes them,
    // when an installation they replace would be removed after them. A first
    // installation has none to lose: it does not wait for the whole disk (a
    // daemon that a power cut left unreadable is replaced at the next start).
    const bool durable = syncToDisk && replacePluginFolders;
    if (durable)
        SafeFile::syncFileSystem(work);
    const SafeFile::Outcome written = SafeFile::writeAtomically(journal, formatJournal("moving", units), 0600);
    if (!written.ok())
        return InstallFailure::fromOutcome(written, work, QStringLiteral("journal"));
    step("journal written");

    auto undo = [&](int error, const QString& path, const QString& what) {
        const InstallFailure why = InstallFailure::fromError(error, QFileInfo(path).absolutePath(), what);
        Recover(work);
        return why;
    };
    for (const Unit& unit : units) {
        const QString now = work + QLatin1Char('/') + unit.rel;
        if (unit.oldExisted) {
            const QString aside = backup + QLatin1Char('/') + unit.rel;
            if (!makeParent(aside))
                return undo(errno, aside, QStringLiteral("cannot make a folder for ") + aside);
            if (const int error = renameEntry(now, aside))
                return undo(error, now, QStringLiteral("cannot move aside ") + unit.rel);
            step("old moved aside");
        }
        const QString fresh = staging + QLatin1Char('/') + unit.rel;
        if (!present(fresh))
            continue;   // a plug-in folder the new installation does not bring
        if (!makeParent(now))
            return undo(errno, now, QStringLiteral("cannot make a folder for ") + unit.rel);
        if (const int error = renameEntry(fresh, now))
            return undo(error, now, QStringLiteral("cannot move in ") + unit.rel);
        step("new moved in");
    }

    // The renames reach the disk before the journal says they are done.
    if (durable) {
        QStringList folders{work, staging, backup};
        for (const Unit& unit : units)
            for (const QString& root : {work, staging, backup})
                folders << QFileInfo(root + QLatin1Char('/') + unit.rel).absolutePath();
        folders.removeDuplicates();
        for (const QString& folder : folders)
            SafeFile::syncFolder(folder);
    }
    const SafeFile::Outcome committed = SafeFile::writeAtomically(journal, formatJournal("committed", units), 0600);
    if (!committed.ok()) {
        const InstallFailure why = InstallFailure::fromOutcome(committed, work, QStringLiteral("journal"));
        Recover(work);
        return why;
    }
    step("committed");
    Recover(work);
    return InstallFailure();
}

InstallJournal::Recovery InstallJournal::Recover(const QString& workingDir)
{
    const QString work = RealFolder(workingDir);
    const QString staging = work + QLatin1Char('/') + StagingName();
    const QString backup = work + QLatin1Char('/') + BackupName();
    const QString journal = work + QLatin1Char('/') + JournalName();
    Recovery recovery;
    QStringList done;

    if (SafeFile::kindOf(journal) != SafeFile::Status::Missing) {
        QByteArray text;
        QByteArray state;
        QList<Unit> units;
        if (!SafeFile::readAll(journal, JournalLimit, &text).ok() || !parseJournal(text, &state, &units)) {
            // Not ours, or not whole: nothing is guessed, nothing removed.
            recovery.detail = QStringLiteral("the installation journal %1 cannot be read; left as it is").arg(journal);
            return recovery;
        }
        if (state == "committed") {
            recovery.action = Recovery::RolledForward;
            done << QStringLiteral("an installation was completed");
        } else if (rollBack(work, staging, backup, units)) {
            recovery.action = Recovery::RolledBack;
            done << QStringLiteral("an interrupted installation was undone");
        } else {
            recovery.detail = QStringLiteral("an interrupted installation could not be undone yet");
            return recovery;
        }
        step("settled");
        if (!removeTree(backup) || !removeTree(staging)) {
            recovery.detail = done.join(QStringLiteral("; ")) + QStringLiteral("; its scratch folders stay for now");
            return recovery;
        }
        step("scratch removed");
        ::unlink(native(journal).constData());
    } else if (present(staging) || present(backup)) {
        // Before the journal, nothing had moved.
        removeTree(staging);
        removeTree(backup);
        recovery.action = Recovery::Tidied;
        done << QStringLiteral("an unfinished unpacking was removed");
    }

    // What earlier versions of the program left: their old plug-ins go back
    // where they are missing, the rest goes.
    QStringList legacy;
    const QString unfinishedJournal = QLatin1Char('.') + JournalName() + QStringLiteral(".new-");
    for (const QString& name : entriesOf(work)) {
        if (name.startsWith(unfinishedJournal))
            ::unlink(native(work + QLatin1Char('/') + name).constData());   // a rewrite cut short
        if (name.startsWith(QLatin1String(".update-staging-")) || name.startsWith(QLatin1String(".update-backup-")))
            legacy << name;
    }
    if (present(work + QStringLiteral("/tmp")))
        legacy << QStringLiteral("tmp");
    for (const QString& name : legacy) {
        const QString path = work + QLatin1Char('/') + name;
        const QString kept = name == QLatin1String("tmp") ? path + QStringLiteral("/previous") : path;
        if (!name.startsWith(QLatin1String(".update-staging-")) && isRealFolder(kept)) {
            putBackMissing(kept + QStringLiteral("/folders"), work);
            putBackMissing(kept + QStringLiteral("/files"), work);
        }
        removeTree(path);
    }
    if (!legacy.isEmpty()) {
        if (recovery.action == Recovery::Nothing)
            recovery.action = Recovery::Tidied;
        done << QStringLiteral("scratch folders of an earlier run were removed: ") + legacy.join(QStringLiteral(", "));
    }
    recovery.detail = done.join(QStringLiteral("; "));
    return recovery;
}
