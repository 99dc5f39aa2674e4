#include "core/InstallJournal.h"

#include "core/PluginFolders.h"
#include "platform/SafeFile.h"
#include "platform/SafeFolder.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <atomic>
#include <cerrno>

namespace SafeFile = platform::SafeFile;
using platform::SafeFolder;
using Kind = platform::SafeFolder::Kind;

namespace {

// Never destroyed: an installation abandoned at a quit may still be
// stepping when the program's statics go.
std::function<void(const char*)>& hook()
{
    static auto* theHook = new std::function<void(const char*)>;
    return *theHook;
}

std::atomic<bool> syncToDisk{true};

// A place the installation replaces, relative to the working folder, and
// whether something stood there before.
struct Unit {
    QString rel;
    bool oldExisted = false;
};

constexpr char JournalHeader[] = "tolvane install journal 1";
constexpr qint64 JournalLimit = 16 * 1024 * 1024;

QByteArray formatJournal(const char* state, const QList<Unit>& units)
{
    QByteArray text = QByteArray(JournalHeader) + "\nstate " + state + '\n';
    for (const Unit& unit : units)
        text += "unit " + QByteArray(unit.oldExisted ? "1 " : "0 ") + QUrl::toPercentEncoding(unit.rel) + '\n';
    return text + "end\n";
}

// False for anything but a whole journal of ours whose places are plainly
// inside the working folder.
bool parseJournal(const QByteArray& text, QByteArray* state, QList<Unit>* units)
{
    const QList<QByteArray> lines = text.split('\n');
    if (lines.size() < 3 || lines.at(0) != JournalHeader || !lines.at(1).startsWith("state "))
        return false;
    *state = lines.at(1).mid(6);
    if (*state != "moving" && *state != "committed")
        return false;
    bool ended = false;
    for (qsizetype i = 2; i < lines.size() && !ended; ++i) {
        const QByteArray& line = lines.at(i);
        if (line == "end") {
            ended = true;
        } else if (line.startsWith("unit ") && line.size() > 7 && (line.at(5) == '0' || line.at(5) == '1')
                   && line.at(6) == ' ') {
            const QString rel = QUrl::fromPercentEncoding(line.mid(7));
            if (!SafeFolder::isPlainRelative(rel))
                return false;
            units->append({rel, line.at(5) == '1'});
        } else {
            return false;
        }
    }
    // Nothing may follow but the final line end.
    return ended && text.endsWith("end\n");
}

bool isOurName(const QString& name)
{
    return name == InstallJournal::JournalName() || name == InstallJournal::StagingName()
        || name == InstallJournal::BackupName() || name.startsWith(InstallJournal::AsidePrefix());
}

// A scratch folder of the working folder: a real folder, or none. A link or
// anything else standing at its name is not the program's.
bool isScratchShape(Kind kind)
{
    return kind == Kind::Missing || kind == Kind::Folder;
}

// The parts on the way to rel, in root, are real folders (or absent).
bool wayIsPlain(const SafeFolder& root, const QString& rel)
{
    if (!root.isOpen())
        return true;
    const qsizetype slash = rel.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return true;
    const QStringList parts = rel.left(slash).split(QLatin1Char('/'));
    for (qsizetype depth = 1; depth <= parts.size(); ++depth) {
        const Kind kind = root.kindOf(parts.mid(0, depth).join(QLatin1Char('/')));
        if (kind == Kind::Missing)
            return true;
        if (kind != Kind::Folder)
            return false;
    }
    return true;
}

// What to replace, walking the staging folder: a place the working folder
// does not have, or has as a file or link, moves whole; a folder both have
// is walked into, so that the working folder's other files there stay.
class Planner
{
public:
    Planner(const SafeFolder& work, const SafeFolder& staging, bool replacePluginFolders)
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
                const QString parent = parts.mid(0, depth).join(QLatin1Char('/'));
                const Kind kind = m_work.kindOf(parent);
                if (kind != Kind::Missing && kind != Kind::Folder)
                    return refused(parent, true);
            }
            const bool old = m_work.kindOf(folder) != Kind::Missing;
            const bool brought = m_staging.kindOf(folder) != Kind::Missing;
            // The installed plug-ins go only for plug-ins that come: a new
            // version that brings none (a package of the daemon alone)
            // keeps them.
            if (old && !brought && folder == QLatin1String("src/lua"))
                continue;
            if (old || brought)
                units->append({folder, old});
        }
        InstallFailure failure;
        walk(QString(), units, &failure);
        return failure;
    }

private:
    InstallFailure refused(const QString& rel, bool folderExpected) const
    {
        InstallFailure failure;
        failure.cause = InstallFailure::Cause::LinkOrSpecial;
        failure.path = m_work.pathOf(rel);
        failure.folderExpected = folderExpected;
        failure.detail = QStringLiteral("in the way: ") + failure.path;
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
        const QStringList names = rel.isEmpty() ? m_staging.entries() : m_staging.folder(rel).entries();
        for (const QString& name : names) {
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
            const bool newIsFolder = m_staging.kindOf(path) == Kind::Folder;
            if (newIsFolder && holdsWhole(path)) {
                walk(path, units, failure);   // its parents were checked
                continue;
            }
            const Kind target = m_work.kindOf(path);
            if (target == Kind::Missing) {
                units->append({path, false});
            } else if (target == Kind::Folder) {
                if (newIsFolder)
                    walk(path, units, failure);
                else
                    *failure = refused(path, false);
            } else if (target == Kind::Blocked) {
                *failure = refused(path, false);
            } else {
                units->append({path, true});
            }
        }
    }

    const SafeFolder& m_work;
    const SafeFolder& m_staging;
    QStringList m_whole;
};

// The working folder and its two scratch folders, each opened once.
struct Places {
    SafeFolder work;
    SafeFolder staging;   // not open when absent
    SafeFolder backup;

    void reopenScratch()
    {
        staging = work.folder(InstallJournal::StagingName());
        backup = work.folder(InstallJournal::BackupName());
    }
};

// Whether undoing the unit removes what stands at its place in the working
// folder (the new one moved in).
bool wouldRemove(const Places& at, const Unit& unit)
{
    if (unit.oldExisted)
        return at.backup.isOpen() && at.backup.kindOf(unit.rel) != Kind::Missing;
    return !at.staging.isOpen() || at.staging.kindOf(unit.rel) == Kind::Missing;
}

// Undoes the renames of an installation not committed, place by place from
// the last; each step can be repeated after a kill. False when something
// could not be put back (the journal then stays for the next start).
bool rollBack(const Places& at, const QList<Unit>& units)
{
    bool ok = true;
    for (auto it = units.crbegin(); it != units.crend(); ++it) {
        if (it->oldExisted) {
            if (!at.backup.isOpen() || at.backup.kindOf(it->rel) == Kind::Missing)
                continue;   // never moved: what stands there is the old one
            if (!at.work.remove(it->rel).ok() || !at.backup.rename(it->rel, at.work, it->rel, true).ok())
                ok = false;
        } else if ((!at.staging.isOpen() || at.staging.kindOf(it->rel) == Kind::Missing)
                   && at.work.kindOf(it->rel) != Kind::Missing) {
            // Moved in from the staging folder: the new one goes.
            if (!at.work.remove(it->rel).ok())
                ok = false;
        }
    }
    return ok;
}

// Moves back into `to` whatever of an earlier version's scratch folder is
// missing there (the old plug-ins it kept aside).
void putBackMissing(const SafeFolder& from, const SafeFolder& to)
{
    for (const QString& name : from.entries()) {
        const Kind there = to.kindOf(name);
        if (there == Kind::Missing)
            from.rename(name, to, name);
        else if (there == Kind::Folder && from.kindOf(name) == Kind::Folder)
            putBackMissing(from.folder(name), to.folder(name));
    }
}

// Moves the journal and the scratch folders, as they are, into a new dated
// folder of the working folder; answers its name. On a failure *problem
// and *failure tell what could not be done; what could not be moved stays.
QString setAside(const SafeFolder& work, QString* problem, SafeFile::Outcome* failure)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString name = InstallJournal::AsidePrefix() + stamp;
    for (int n = 2; work.kindOf(name) != Kind::Missing && n < 100; ++n)
        name = InstallJournal::AsidePrefix() + stamp + QLatin1Char('-') + QString::number(n);
    SafeFile::Outcome outcome = work.makeFolder(name);
    const SafeFolder aside = work.folder(name);
    if (!outcome.ok() || !aside.isOpen()) {
        *problem = QStringLiteral("cannot make %1: %2").arg(work.pathOf(name), outcome.detail());
        *failure = outcome.ok() ? SafeFile::failure(EIO) : outcome;
        return QString();
    }
    for (const QString& scratch :
         {InstallJournal::JournalName(), InstallJournal::StagingName(), InstallJournal::BackupName()}) {
        if (work.kindOf(scratch) == Kind::Missing)
            continue;
        outcome = work.rename(scratch, aside, scratch);
        if (!outcome.ok() && failure->ok()) {
            *problem = QStringLiteral("cannot move %1 aside: %2").arg(scratch, outcome.detail());
            *failure = outcome;
        }
    }
    aside.sync();
    work.sync();
    return name;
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

bool InstallJournal::IsWellFormed(const QByteArray& text)
{
    QByteArray state;
    QList<Unit> units;
    return parseJournal(text, &state, &units);
}

namespace {

// Ends an installation that Apply() cannot finish: its renames are undone
// with the units it knows, whatever the journal on the disk says by now,
// then its scratch and the journal go.
void undoApplied(Places& at, const QList<Unit>& units)
{
    at.reopenScratch();
    if (!rollBack(at, units))
        return;   // the journal ("moving") stays: the next start undoes the rest
    at.work.remove(InstallJournal::BackupName());
    at.work.remove(InstallJournal::StagingName());
    at.work.sync();
    at.work.remove(InstallJournal::JournalName());
}

InstallFailure flushFailed(const SafeFile::Outcome& outcome, const SafeFolder& work)
{
    return InstallFailure::fromOutcome(outcome, work.path(), QStringLiteral("the disk did not confirm the writes"));
}

} // namespace

InstallFailure InstallJournal::Apply(const QString& workingDir, bool replacePluginFolders)
{
    InstallFailure failure;
    SafeFile::Outcome opened;
    Places at;
    at.work = SafeFolder::open(RealFolder(workingDir), &opened);
    if (!at.work.isOpen())
        return InstallFailure::fromOutcome(opened, RealFolder(workingDir), QStringLiteral("working folder"));
    at.reopenScratch();
    if (!at.staging.isOpen()) {
        failure.cause = InstallFailure::Cause::Other;
        failure.detail = QStringLiteral("nothing to install");
        return failure;
    }
    if (at.work.kindOf(JournalName()) != Kind::Missing) {
        failure.cause = InstallFailure::Cause::Other;
        failure.detail = QStringLiteral("an earlier installation is not settled");
        return failure;
    }
    if (const Kind backup = at.work.kindOf(BackupName()); backup != Kind::Missing) {
        if (backup != Kind::Folder || !at.work.remove(BackupName()).ok()) {
            failure.cause = InstallFailure::Cause::Other;
            failure.detail = QStringLiteral("cannot empty ") + at.work.pathOf(BackupName());
            return failure;
        }
    }
    QList<Unit> units;
    failure = Planner(at.work, at.staging, replacePluginFolders).plan(&units);
    if (failure.failed())
        return failure;
    // The old folders replaced are removed from BackupName() once the new
    // ones are in: one nested deeper than a removal goes would stay there
    // with its journal, so it is refused before anything moves.
    for (const Unit& unit : std::as_const(units)) {
        if (!unit.oldExisted || at.work.kindOf(unit.rel) != Kind::Folder)
            continue;
        const int below = SafeFolder::MaxDepth - int(unit.rel.count(QLatin1Char('/'))) - 1;
        const QString deep = at.work.nestedDeeperThan(unit.rel, below);
        if (!deep.isEmpty()) {
            failure.cause = InstallFailure::Cause::TooDeep;
            failure.path = at.work.pathOf(unit.rel);
            failure.detail = QStringLiteral("nested too deeply: ") + at.work.pathOf(deep);
            return failure;
        }
    }
    step("planned");

    // The new files' data reach the disk before any rename publishes them,
    // when an installation they replace would be removed after them. A first
    // installation has none to lose: it does not wait for the whole disk (a
    // daemon that a power cut left unreadable is replaced at the next start).
    const bool durable = syncToDisk && replacePluginFolders;
    if (durable) {
        const SafeFile::Outcome flushed = at.work.syncFileSystem();
        if (!flushed.ok())
            return flushFailed(flushed, at.work);
    }
    const SafeFile::Outcome written = at.work.writeAtomically(JournalName(), formatJournal("moving", units), 0600);
    if (!written.ok()) {
        // A journal that was written but not flushed is taken back.
        at.work.remove(JournalName());
        return InstallFailure::fromOutcome(written, at.work.path(), QStringLiteral("journal"));
    }
    step("journal written");

    if (at.work.makeFolder(BackupName()).ok())
        at.reopenScratch();
    auto undo = [&](const SafeFile::Outcome& outcome, const QString& rel, const QString& what) {
        const InstallFailure why = InstallFailure::fromOutcome(outcome, QFileInfo(at.work.pathOf(rel)).absolutePath(), what);
        undoApplied(at, units);
        return why;
    };
    if (!at.backup.isOpen())
        return undo(SafeFile::failure(EIO), BackupName(), QStringLiteral("cannot make ") + BackupName());
    for (const Unit& unit : units) {
        if (unit.oldExisted) {
            const SafeFile::Outcome moved = at.work.rename(unit.rel, at.backup, unit.rel, true);
            if (!moved.ok())
                return undo(moved, unit.rel, QStringLiteral("cannot move aside ") + unit.rel);
            step("old moved aside");
        }
        if (at.staging.kindOf(unit.rel) == Kind::Missing)
            continue;   // a plug-in folder the new installation does not bring
        const SafeFile::Outcome moved = at.staging.rename(unit.rel, at.work, unit.rel, true);
        if (!moved.ok())
            return undo(moved, unit.rel, QStringLiteral("cannot move in ") + unit.rel);
        step("new moved in");
    }

    // The renames reach the disk before the journal says they are done; a
    // flush that fails stops the installation, which is then undone.
    if (durable) {
        QStringList folders{QString()};
        for (const Unit& unit : units) {
            const qsizetype slash = unit.rel.lastIndexOf(QLatin1Char('/'));
            if (slash > 0)
                folders << unit.rel.left(slash);
        }
        folders.removeDuplicates();
        for (const SafeFolder* root : {&at.work, &at.staging, &at.backup}) {
            for (const QString& folder : std::as_const(folders)) {
                if (!folder.isEmpty() && root->kindOf(folder) != Kind::Folder)
                    continue;
                const SafeFile::Outcome flushed = root->sync(folder);
                if (!flushed.ok()) {
                    const InstallFailure why = flushFailed(flushed, at.work);
                    undoApplied(at, units);
                    return why;
                }
            }
        }
    }
    const SafeFile::Outcome committed = at.work.writeAtomically(JournalName(), formatJournal("committed", units), 0600);
    if (!committed.ok()) {
        // Not committed, whatever the journal now reads.
        const InstallFailure why = InstallFailure::fromOutcome(committed, at.work.path(), QStringLiteral("journal"));
        undoApplied(at, units);
        return why;
    }
    step("committed");
    Recover(at.work.path());
    return InstallFailure();
}

InstallJournal::Recovery InstallJournal::Recover(const QString& workingDir)
{
    Recovery recovery;
    Places at;
    at.work = SafeFolder::open(RealFolder(workingDir));
    if (!at.work.isOpen())
        return recovery;
    QStringList done;

    // What stands at the scratch names must be the program's: real folders.
    const Kind journalKind = at.work.kindOf(JournalName());
    const bool scratchOurs = isScratchShape(at.work.kindOf(StagingName())) && isScratchShape(at.work.kindOf(BackupName()));
    at.reopenScratch();

    QString distrust;
    QByteArray state;
    QList<Unit> units;
    if (journalKind != Kind::Missing) {
        QByteArray text;
        const SafeFile::Outcome read = at.work.readFile(JournalName(), JournalLimit, &text);
        if (!read.ok())
            distrust = QStringLiteral("the installation journal cannot be read (%1)").arg(read.detail());
        else if (!parseJournal(text, &state, &units))
            distrust = QStringLiteral("the installation journal is damaged or not the program's");
        for (qsizetype i = 0; distrust.isEmpty() && i < units.size(); ++i) {
            const Unit& unit = units.at(i);
            if (!wayIsPlain(at.work, unit.rel) || !wayIsPlain(at.staging, unit.rel) || !wayIsPlain(at.backup, unit.rel))
                distrust = QStringLiteral("the installation journal names %1, which lies behind a link").arg(unit.rel);
            else if (state == "moving" && wouldRemove(at, unit) && at.work.kindOf(unit.rel) == Kind::Link)
                distrust = QStringLiteral("the installation journal would remove the link %1").arg(unit.rel);
        }
    }
    if (distrust.isEmpty() && !scratchOurs)
        distrust = QStringLiteral("a link or something else than a folder stands at %1 or %2")
                       .arg(StagingName(), BackupName());
    if (!distrust.isEmpty()) {
        // Nothing is guessed and nothing removed: all of it is moved aside,
        // so the next installation goes on.
        QString problem;
        SafeFile::Outcome failure;
        recovery.aside = setAside(at.work, &problem, &failure);
        if (!failure.ok()) {
            // Left as it is, and told: nothing may be installed over it.
            recovery.action = Recovery::NotSetAside;
            recovery.asideFailure = failure;
            recovery.detail = distrust + QStringLiteral("; left as it is: ") + problem;
            return recovery;
        }
        recovery.action = Recovery::SetAside;
        done << distrust + QStringLiteral("; moved to ") + at.work.pathOf(recovery.aside);
    } else if (journalKind != Kind::Missing) {
        if (state == "committed") {
            recovery.action = Recovery::RolledForward;
            done << QStringLiteral("an installation was completed");
        } else if (rollBack(at, units)) {
            recovery.action = Recovery::RolledBack;
            done << QStringLiteral("an interrupted installation was undone");
        } else {
            recovery.detail = QStringLiteral("an interrupted installation could not be undone yet");
            return recovery;
        }
        step("settled");
        if (!at.work.remove(BackupName()).ok() || !at.work.remove(StagingName()).ok()) {
            recovery.detail = done.join(QStringLiteral("; ")) + QStringLiteral("; its scratch folders stay for now");
            return recovery;
        }
        at.work.sync();
        step("scratch removed");
        at.work.remove(JournalName());
    } else if (at.staging.isOpen() || at.backup.isOpen()) {
        // Before the journal, nothing had moved.
        at.work.remove(StagingName());
        at.work.remove(BackupName());
        recovery.action = Recovery::Tidied;
        done << QStringLiteral("an unfinished unpacking was removed");
    }

    // What earlier versions of the program left, when it is a real folder:
    // their old plug-ins go back where they are missing, the rest goes.
    QStringList legacy;
    const QString unfinished = QLatin1Char('.') + JournalName() + QStringLiteral(".new-");
    for (const QString& name : at.work.entries()) {
        const Kind kind = at.work.kindOf(name);
        if (name.startsWith(unfinished) && kind == Kind::File)
            at.work.remove(name);   // a rewrite cut short
        if ((name.startsWith(QLatin1String(".update-staging-")) || name.startsWith(QLatin1String(".update-backup-"))
             || name == QLatin1String("tmp"))
            && kind == Kind::Folder)
            legacy << name;
    }
    for (const QString& name : std::as_const(legacy)) {
        const QString kept = name == QLatin1String("tmp") ? name + QStringLiteral("/previous") : name;
        if (!name.startsWith(QLatin1String(".update-staging-")) && at.work.kindOf(kept) == Kind::Folder) {
            for (const QString& part : {QStringLiteral("/folders"), QStringLiteral("/files")})
                if (at.work.kindOf(kept + part) == Kind::Folder)
                    putBackMissing(at.work.folder(kept + part), at.work);
        }
        at.work.remove(name);
    }
    if (!legacy.isEmpty()) {
        if (recovery.action == Recovery::Nothing)
            recovery.action = Recovery::Tidied;
        done << QStringLiteral("scratch folders of an earlier run were removed: ") + legacy.join(QStringLiteral(", "));
    }
    recovery.detail = done.join(QStringLiteral("; "));
    return recovery;
}
