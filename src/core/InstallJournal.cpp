#include "core/InstallJournal.h"

#include "core/PluginFolders.h"
#include "core/SetAside.h"
#include "platform/SafeFile.h"
#include "platform/SafeFolder.h"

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

QByteArray formatJournal(const char* state, SetAside::Why why, const QList<Unit>& units)
{
    QByteArray text = QByteArray(JournalHeader) + "\nstate " + state + "\nwhy " + SetAside::word(why).toLatin1() + '\n';
    for (const Unit& unit : units)
        text += "unit " + QByteArray(unit.oldExisted ? "1 " : "0 ") + QUrl::toPercentEncoding(unit.rel) + '\n';
    return text + "end\n";
}

// False for anything but a whole journal of ours whose places are plainly
// inside the working folder. Why the installation was made (what the
// replaced entries are set aside as) is on the line after the state;
// earlier versions wrote none.
bool parseJournal(const QByteArray& text, QByteArray* state, SetAside::Why* why, QList<Unit>* units)
{
    const QList<QByteArray> lines = text.split('\n');
    if (lines.size() < 3 || lines.at(0) != JournalHeader || !lines.at(1).startsWith("state "))
        return false;
    // "unkept": committed, and told that what it replaced could not be set
    // aside; only that is left to do.
    *state = lines.at(1).mid(6);
    if (*state != "moving" && *state != "committed" && *state != "unkept")
        return false;
    qsizetype first = 2;
    *why = SetAside::Why::Recovery;
    if (lines.at(2).startsWith("why ")) {
        if (!SetAside::fromWord(QString::fromLatin1(lines.at(2).mid(4)), why))
            return false;
        first = 3;
    }
    bool ended = false;
    for (qsizetype i = first; i < lines.size() && !ended; ++i) {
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
        || name == InstallJournal::BackupName() || name.startsWith(InstallJournal::AsidePrefix())
        || name == SetAside::PlaceName() || name == SetAside::ManifestName();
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
            // Replaced whole, also when the new installation brings none:
            // the folders then hold what it brings.
            const bool old = m_work.kindOf(folder) != Kind::Missing;
            const bool brought = m_staging.kindOf(folder) != Kind::Missing;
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

// Takes what an installation moved in at rel back out of the working folder:
// back into the staging folder it came from (which finish() sets aside but
// for what the installation brought itself); should something stand there
// already, into the set-aside place.
bool takeBack(Places& at, const QString& rel)
{
    if (at.work.kindOf(rel) == Kind::Missing)
        return true;
    if (!at.staging.isOpen() && at.work.makeFolder(InstallJournal::StagingName()).ok())
        at.reopenScratch();
    if (at.staging.isOpen() && at.staging.kindOf(rel) == Kind::Missing)
        return at.work.rename(rel, at.staging, rel, true).ok();
    const QString batch = SetAside::newBatch(at.work, SetAside::Why::Recovery);
    return !batch.isEmpty() && SetAside::move(at.work, rel, batch).ok();
}

// Undoes the renames of an installation not committed, place by place from
// the last; each step can be repeated after a kill. False when something
// could not be put back (the journal then stays for the next start).
bool rollBack(Places& at, const QList<Unit>& units)
{
    bool ok = true;
    for (auto it = units.crbegin(); it != units.crend(); ++it) {
        if (it->oldExisted) {
            if (!at.backup.isOpen() || at.backup.kindOf(it->rel) == Kind::Missing)
                continue;   // never moved: what stands there is the old one
            if (!takeBack(at, it->rel) || !at.backup.rename(it->rel, at.work, it->rel, true).ok())
                ok = false;
        } else if (!at.staging.isOpen() || at.staging.kindOf(it->rel) == Kind::Missing) {
            // Moved in from the staging folder: it goes back there.
            if (!takeBack(at, it->rel))
                ok = false;
        }
    }
    return ok;
}

// Ends a settled installation: what it replaced (the backup folder) is set
// aside but for what need not be kept; so is the staging folder, which
// holds only what this installation brought and did not install (its list
// of files tells) unless the journal led astray; the journal goes last.
// False when either could not be set aside: it then stays, with the
// journal, for the next start.
// `batch`, when given, is the folder made for what it replaced beforehand;
// *kept is what went in, whether or not all could.
bool finish(const Places& at, SetAside::Why why, QString* kept, const QString& batch = QString(),
            SetAside::Refusal* refused = nullptr)
{
    SetAside::Refusal refusal;
    const QString keptIn = SetAside::keep(at.work, InstallJournal::BackupName(), why, &refusal, batch);
    if (kept && !keptIn.isEmpty())
        *kept = keptIn;
    // Tried all the same: what need not be kept goes, so only what could
    // not be set aside stays.
    SetAside::Refusal stagingRefusal;
    SetAside::keep(at.work, InstallJournal::StagingName(), SetAside::Why::Interrupted, &stagingRefusal);
    if (!refusal.refused())
        refusal = stagingRefusal;
    if (refusal.refused()) {
        if (refused)
            *refused = refusal;
        return false;
    }
    at.work.sync();
    InstallJournal::step("scratch removed");
    at.work.removeFile(InstallJournal::JournalName());
    return true;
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

// Moves the journal and the scratch folders, as they are, into a new
// folder of the set-aside place; answers its path relative to the working
// folder. On a failure *problem and *failure tell what could not be done;
// what could not be moved stays.
QString setAside(const SafeFolder& work, QString* problem, SafeFile::Outcome* failure, SetAside::Refusal* refused)
{
    const QString batch = SetAside::newBatch(work, SetAside::Why::Recovery, refused);
    if (batch.isEmpty()) {
        *problem = QStringLiteral("cannot make a folder in %1: %2").arg(refused->place, refused->outcome.detail());
        *failure = refused->outcome.ok() ? SafeFile::failure(EIO) : refused->outcome;
        return QString();
    }
    for (const QString& scratch :
         {InstallJournal::JournalName(), InstallJournal::StagingName(), InstallJournal::BackupName()}) {
        if (work.kindOf(scratch) == Kind::Missing)
            continue;
        const SafeFile::Outcome outcome = SetAside::move(work, scratch, batch);
        if (!outcome.ok() && failure->ok()) {
            *problem = QStringLiteral("cannot move %1 aside: %2").arg(scratch, outcome.detail());
            *failure = outcome;
        }
    }
    work.sync(batch);
    work.sync();
    return batch;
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
    SetAside::Why why;
    QList<Unit> units;
    return parseJournal(text, &state, &why, &units);
}

namespace {

// Ends an installation that Apply() cannot finish: its renames are undone
// with the units it knows, whatever the journal on the disk says by now,
// then its scratch and the journal go.
void undoApplied(Places& at, SetAside::Why why, const QList<Unit>& units, const QString& batch)
{
    at.reopenScratch();
    if (!rollBack(at, units))
        return;   // the journal ("moving") stays: the next start undoes the rest
    finish(at, why, nullptr, batch);
}

InstallFailure flushFailed(const SafeFile::Outcome& outcome, const SafeFolder& work)
{
    return InstallFailure::fromOutcome(outcome, work.path(), QStringLiteral("the disk did not confirm the writes"));
}

} // namespace

InstallFailure InstallJournal::Apply(const QString& workingDir, bool replacePluginFolders, SetAside::Why why,
                                     QString* kept, SetAside::Refusal* notKept)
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
    // What an earlier installation left (Recover() settles it first) is
    // never guessed at nor cleared here.
    if (at.work.kindOf(JournalName()) != Kind::Missing || at.work.kindOf(BackupName()) != Kind::Missing) {
        failure.cause = InstallFailure::Cause::Other;
        failure.detail = QStringLiteral("an earlier installation is not settled");
        return failure;
    }
    QList<Unit> units;
    failure = Planner(at.work, at.staging, replacePluginFolders).plan(&units);
    if (failure.failed())
        return failure;
    // The list of the files it brings goes in with them, in place of the
    // list of the installation it replaces: it tells a later set-aside what
    // came unchanged from this installation.
    {
        QStringList places;
        for (const Unit& unit : std::as_const(units))
            places << unit.rel;
        QByteArray previous;
        at.work.readFile(SetAside::ManifestName(), SetAside::ManifestLimit, &previous);
        const SafeFile::Outcome listed = at.staging.writeAtomically(
            SetAside::ManifestName(), SetAside::manifestOf(at.staging, places, previous), 0600);
        if (!listed.ok())
            return InstallFailure::fromOutcome(listed, at.work.path(), QStringLiteral("list of files"));
        units.append({SetAside::ManifestName(), at.work.kindOf(SetAside::ManifestName()) != Kind::Missing});
    }
    step("planned");

    // What it replaces has its folder in the set-aside place before anything
    // moves: when the place cannot take one, nothing is replaced.
    bool replaces = false;
    for (const Unit& unit : std::as_const(units))
        replaces = replaces || unit.oldExisted;
    QString batch;
    if (replaces) {
        SetAside::Refusal refusal;
        batch = SetAside::newBatch(at.work, why, &refusal);
        if (batch.isEmpty())
            return InstallFailure::fromRefusal(refusal);
        step("set-aside folder made");
    }

    // The new files' data reach the disk before any rename publishes them,
    // when an installation they replace would be set aside after them (and
    // what of it is the same dropped). A first installation has none to
    // lose: it does not wait for the whole disk (a daemon that a power cut
    // left unreadable is replaced at the next start).
    const bool durable = syncToDisk && replacePluginFolders;
    // Ends an installation before its journal: nothing moved, and its
    // set-aside folder holds nothing.
    auto before = [&](const InstallFailure& cause) {
        if (!batch.isEmpty())
            SetAside::prune(at.work, batch, why);
        return cause;
    };
    if (durable) {
        const SafeFile::Outcome flushed = at.work.syncFileSystem();
        if (!flushed.ok())
            return before(flushFailed(flushed, at.work));
    }
    const SafeFile::Outcome written = at.work.writeAtomically(JournalName(), formatJournal("moving", why, units), 0600);
    if (!written.ok()) {
        // A journal that was written but not flushed is taken back.
        at.work.removeFile(JournalName());
        return before(InstallFailure::fromOutcome(written, at.work.path(), QStringLiteral("journal")));
    }
    step("journal written");

    if (at.work.makeFolder(BackupName()).ok())
        at.reopenScratch();
    auto undo = [&](const SafeFile::Outcome& outcome, const QString& rel, const QString& what) {
        const InstallFailure cause = InstallFailure::fromOutcome(outcome, QFileInfo(at.work.pathOf(rel)).absolutePath(), what);
        undoApplied(at, why, units, batch);
        return cause;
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
                    const InstallFailure cause = flushFailed(flushed, at.work);
                    undoApplied(at, why, units, batch);
                    return cause;
                }
            }
        }
    }
    const SafeFile::Outcome committed =
        at.work.writeAtomically(JournalName(), formatJournal("committed", why, units), 0600);
    if (!committed.ok()) {
        // Not committed, whatever the journal now reads.
        const InstallFailure cause = InstallFailure::fromOutcome(committed, at.work.path(), QStringLiteral("journal"));
        undoApplied(at, why, units, batch);
        return cause;
    }
    step("committed");
    // What it replaced goes into the folder made for it. Should that fail,
    // the installation stands and the journal stays: the next start settles
    // it, or tells why it cannot.
    at.reopenScratch();
    QString keptIn;
    if (!finish(at, why, &keptIn, batch, notKept)) {
        // Told now: the start that settles it later does not take it for
        // one that was interrupted.
        at.work.writeAtomically(JournalName(), formatJournal("unkept", why, units), 0600);
    }
    if (kept)
        *kept = keptIn;
    return InstallFailure();
}

QStringList InstallJournal::LeftIn(const QString& workingDir)
{
    const SafeFolder work = SafeFolder::open(RealFolder(workingDir));
    QStringList left;
    for (const QString& name : {BackupName(), StagingName()})
        if (work.kindOf(name) == Kind::Folder)
            left << name;
    return left;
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
    SetAside::Why why = SetAside::Why::Recovery;
    QList<Unit> units;
    if (journalKind != Kind::Missing) {
        QByteArray text;
        const SafeFile::Outcome read = at.work.readFile(JournalName(), JournalLimit, &text);
        if (!read.ok())
            distrust = QStringLiteral("the installation journal cannot be read (%1)").arg(read.detail());
        else if (!parseJournal(text, &state, &why, &units))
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
        // Nothing is guessed and nothing removed: all of it is set aside,
        // so the next installation goes on.
        QString problem;
        SafeFile::Outcome failure;
        recovery.aside = setAside(at.work, &problem, &failure, &recovery.asideRefusal);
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
        if (state == "committed" || state == "unkept") {
            recovery.action = Recovery::RolledForward;
            recovery.completedBefore = state == "unkept";
            done << QStringLiteral("an installation was completed");
        } else if (rollBack(at, units)) {
            recovery.action = Recovery::RolledBack;
            done << QStringLiteral("an interrupted installation was undone");
        } else {
            recovery.detail = QStringLiteral("an interrupted installation could not be undone yet");
            return recovery;
        }
        step("settled");
        if (!finish(at, why, &recovery.kept, QString(), &recovery.asideRefusal)) {
            // Settled, but what it replaced or brought stays in the way,
            // with the journal, until the place can take it: told.
            recovery.settledAs = recovery.action;
            recovery.action = Recovery::Unsettled;
            recovery.asideFailure = recovery.asideRefusal.outcome;
            recovery.detail = done.join(QStringLiteral("; ")) + QStringLiteral("; its scratch folders stay: ")
                + recovery.asideRefusal.outcome.detail();
            return recovery;
        }
        if (!recovery.kept.isEmpty())
            done << QStringLiteral("what it replaced was kept in ") + at.work.pathOf(recovery.kept);
    } else if (at.staging.isOpen() || at.backup.isOpen()) {
        // Before the journal, nothing had moved: the staging folder holds
        // only what was being unpacked. A backup folder without a journal
        // is not the program's doing: kept.
        at.work.remove(StagingName());
        recovery.kept = SetAside::keep(at.work, BackupName(), SetAside::Why::Recovery);
        recovery.action = Recovery::Tidied;
        done << QStringLiteral("an unfinished unpacking was removed");
    }

    // What earlier versions of the program left, when it is a real folder:
    // their old plug-ins go back where they are missing; the rest, and what
    // they set aside, joins the set-aside place.
    QStringList legacy;
    QStringList asideBefore;
    const QString unfinished = QLatin1Char('.') + JournalName() + QStringLiteral(".new-");
    for (const QString& name : at.work.entries()) {
        const Kind kind = at.work.kindOf(name);
        if (name.startsWith(unfinished) && kind == Kind::File)
            at.work.removeFile(name);   // the program's own rewrite, cut short
        if ((name.startsWith(QLatin1String(".update-staging-")) || name.startsWith(QLatin1String(".update-backup-"))
             || name == QLatin1String("tmp"))
            && kind == Kind::Folder)
            legacy << name;
        if (name.startsWith(AsidePrefix()) && kind == Kind::Folder)
            asideBefore << name;
    }
    for (const QString& name : std::as_const(legacy)) {
        const QString kept = name == QLatin1String("tmp") ? name + QStringLiteral("/previous") : name;
        if (!name.startsWith(QLatin1String(".update-staging-")) && at.work.kindOf(kept) == Kind::Folder) {
            for (const QString& part : {QStringLiteral("/folders"), QStringLiteral("/files")})
                if (at.work.kindOf(kept + part) == Kind::Folder)
                    putBackMissing(at.work.folder(kept + part), at.work);
        }
    }
    if (!legacy.isEmpty()) {
        const QString batch = SetAside::newBatch(at.work, SetAside::Why::EarlierVersion);
        for (const QString& name : std::as_const(legacy))
            if (!batch.isEmpty())
                SetAside::move(at.work, name, batch);
        if (!batch.isEmpty() && SetAside::prune(at.work, batch, SetAside::Why::EarlierVersion))
            recovery.kept = batch;
        if (recovery.action == Recovery::Nothing)
            recovery.action = Recovery::Tidied;
        done << QStringLiteral("scratch folders of an earlier run were tidied: ") + legacy.join(QStringLiteral(", "));
    }
    // Earlier versions set untrusted files aside at the top of the folder,
    // named by the time they did.
    for (const QString& name : std::as_const(asideBefore)) {
        SetAside::Refusal refusal;
        SetAside::adopt(at.work, name, name.mid(AsidePrefix().size()), SetAside::Why::Recovery, &refusal);
        if (refusal.refused() && refusal.obstacle != SetAside::Obstacle::Other)
            break;
    }
    recovery.detail = done.join(QStringLiteral("; "));
    return recovery;
}
