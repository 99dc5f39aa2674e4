#pragma once

#include "core/DaemonCommands.h"
#include "core/InstallFailure.h"
#include "core/InstallJournal.h"
#include "core/SetAside.h"
#include "core/WorkingNames.h"

#include <QString>
#include <QStringList>

#include <stop_token>

// Installs the daemon from the archive beside the executable into the working
// folder, or upgrades an older one there. The archive is unpacked, once and
// with every member checked, into a staging folder before anything installed
// is touched; InstallJournal then moves it in so that a kill at any moment
// leaves the whole old or the whole new installation. The report file and
// every other file of the working folder stay. A working folder that is a
// link is installed through.
//
// The installed daemon is asked for its version at every start: its answer
// alone tells what is installed (a package may bring the same program file
// beside another version). The archive's daemon is asked only when the
// archive has changed since the last answer, which is kept in the working
// folder with the archive's size, time and checksum; an unchanged archive
// beside a daemon as recent is not even unpacked. The archive and the
// daemon's file are used only when a regular file stands at their name.
//
// A daemon that plainly cannot run (a link, a pipe or a device at its name,
// a file that is empty or may not be run, one that answers an error or no
// version) is repaired from the archive, and told; one that does not
// answer at all tells nothing and stays, with everything in the folder.
// Nothing the installation replaces is deleted: it is set aside
// (SetAside), but for what need not be kept. Install() works on files and
// its own commands only, so it may run on a thread of its own.
class Installer
{
public:
    enum class Outcome {
        Installed,       // no daemon was there; the archive's is now
        Upgraded,        // an older daemon and its plug-ins were replaced
        Repaired,        // a daemon that could not run and its plug-ins were replaced
        Kept,            // the installed daemon is as recent as the archive's, or more
        ArchiveMissing,  // no archive beside the executable
        ArchiveCorrupt,  // the archive does not unpack, or holds no daemon that answers
        InstallFailed,   // the working folder could not take the daemon
    };

    // Why the installed daemon cannot run.
    enum class Damage {
        None,
        Link,            // a link stands at its name
        NotAFile,        // a folder, a pipe or a device stands there
        Empty,           // its file holds nothing
        NotExecutable,   // its file may not be run
        Failed,          // asked its version, it failed with words
        NoVersion,       // it answered, but no version
    };

    struct Result {
        Outcome outcome = Outcome::Kept;
        QString installedVersion;   // of the daemon found installed; empty when none
        QString archivedVersion;    // of the archive's daemon, asked or remembered
        bool archiveAsked = false;  // the archive's daemon was asked for its version
        QString versionLine;        // the "-V" line of the daemon installed afterwards, when known
        QString detail;             // what the failing command or file operation said
        InstallFailure failure;     // for InstallFailed: its cause
        // What the start found of an earlier run and settled (debug log).
        InstallJournal::Recovery::Action recovered = InstallJournal::Recovery::Nothing;
        QString recovery;
        // For a journal or scratch folders that could not be trusted: the
        // folder (as the user knows the working folder) they were moved to,
        // and whether the daemon found there was put back. For an earlier
        // installation whose replaced files could not be set aside when it
        // ended (completedBefore), and now were: their folder, empty when
        // none needed keeping.
        QString setAside;
        bool daemonPutBack = false;
        bool completedBefore = false;
        // For a journal or scratch folders that could not be trusted nor
        // moved aside (NotSetAside), or an installation settled whose scratch
        // could not be (Unsettled): why not. Nothing was installed then.
        platform::SafeFile::Outcome asideFailure;
        SetAside::Refusal asideRefusal;
        // What of the first start's clearing could not be done, and why
        // (for the debug log): what could not be set aside stays where it
        // is, and a start that could not be marked cleared nothing.
        QString clearing;
        // The first start's clearing moved nothing: the set-aside place
        // could not take a folder (told).
        SetAside::Refusal clearingRefused;
        // A daemon that did not answer "-V" (silent, too slow, or the
        // question could not run or was ended by a quit) tells nothing: what
        // is installed stays as it is, and the next start asks again.
        bool installedUnanswered = false;   // the installed daemon's
        bool archiveUnanswered = false;     // the archive's
        // Why the daemon found installed cannot run, and what it said
        // (its own words, for a box; empty when it said nothing).
        Damage damage = Damage::None;
        QString damageWords;
        // Where what the installation replaced was set aside, as the user
        // knows the working folder; empty when nothing needed keeping.
        QString keptIn;
        // What it replaced that could not be set aside once it was in (the
        // place on another disk, say): why; it stays in leftIn.
        SetAside::Refusal keepRefused;
        // The hidden scratch folders (as the user knows the working folder)
        // that still hold what could not be set aside: this installation's
        // (keepRefused), or an earlier one's (Unsettled).
        QStringList leftIn;
        // For Unsettled: the earlier installation was completed
        // (RolledForward) or undone (RolledBack).
        InstallJournal::Recovery::Action settledAs = InstallJournal::Recovery::Nothing;
        // A repair's set-aside folder holds plug-ins or modules that are no
        // longer used.
        bool pluginsKept = false;
        // Where the first start's clearing set the folder's content aside
        // (the same); empty when it kept nothing or did not clear.
        QString clearedTo;
        bool daemonInstalled = false;   // an executable daemon is in the working folder afterwards
        QString workingDir;
        QString daemonPath;   // the daemon's file, as the user knows the working folder
        QString archivePath;

        bool failed() const
        {
            return outcome == Outcome::ArchiveMissing || outcome == Outcome::ArchiveCorrupt
                || outcome == Outcome::InstallFailed;
        }
    };

    // workingDir: absolute path of the working folder; archivePath: the
    // archive beside the executable.
    Installer(const QString& workingDir, const QString& daemonName, const QString& archivePath);

    // How long a daemon may take to answer "-V" before it counts as not
    // answering (which replaces nothing).
    static constexpr int AnswerTimeOut = 10000;
    // The time-out, and the token that ends a question at once (the program
    // quits): what it would have decided stays undecided, nothing replaced.
    void setAnswers(int timeOutMs, std::stop_token stop);

    // The file of the working folder that remembers the archive's daemon
    // version, on its first line.
    static QString RememberedVersionFile() { return WorkingNames::RememberedVersion(); }

    Result Install();

    // The start-up's part, in this order: settles what an earlier run left
    // half done (InstallJournal::Recover), clears the folder when
    // clearFolder is set (a first start of this version), installs, and
    // makes the report private. The first start is marked done for
    // `version` before the clearing, so that one which fails half-way, or
    // whose settings cannot be saved, is never made again over what the
    // user adds later; a start that cannot mark it does not clear. The
    // clearing sets the folder's content aside (the set-aside place itself
    // stays, as does what an earlier installation left and could not be set
    // aside: the folder is then not cleared).
    Result StartUp(bool clearFolder, const QString& version);

    // What the start-up leaves for after it has told its outcome: the
    // set-aside place's empty folders that the program made and an earlier
    // run left (SetAside::dropEmptyBatches). Ends early when `stop` is asked.
    static void Tidy(const QString& workingDir, std::stop_token stop);

    // The file of the working folder that tells which version's first start
    // has cleared it (when the preferences cannot tell, being unsavable).
    static QString FirstStartMarker() { return WorkingNames::FirstStartMarker(); }
    // Done unless the marker is plainly missing or names another version:
    // a marker that cannot be read keeps the folder as it is.
    static bool FirstStartDone(const QString& workingDir, const QString& version);

    // What the program itself puts into the working folder, by name at its
    // top: the daemon and its files, the archive's top-level entries, the
    // plug-in folders, the report, the program's hidden files ("*" ends a
    // prefix).
    QStringList ProgramNames() const;

    // A folder's path as a command line takes it unquoted: the shell's special
    // characters escaped, exactly one final "/".
    static QString UNIXDirOf(const QString& dir);

    // What removing the working folder (the reset) left undone.
    struct Removal {
        bool ok = true;
        QString entry;                        // the entry that could not be removed, as the user knows it
        platform::SafeFile::Outcome outcome;  // why
    };
    // Removes the working folder with everything in it, named in its parent
    // through one handle, nothing below it followed. A working folder that
    // is a link (the user's place) keeps the link and all but the program's
    // entries. One that is not there is no failure.
    Removal RemoveWorkingFolder() const;
    // The reset's failure box: the entry that stayed, why, and what to do,
    // in Italian when language is "IT".
    static QString RemovalMessage(const Removal& removal, const QString& language);

    // What to tell the user about a failed installation, in Italian when
    // language is "IT", else in English; empty when there is nothing to tell.
    static QString Message(const Result& result, const QString& language);
    // What to tell the user about an installation that an earlier run left
    // half done and this start settled; empty when there was none.
    static QString RecoveryMessage(const Result& result, const QString& language);
    // What to tell the user about a daemon that could not run and was
    // repaired: what was wrong (its own words where it gave any), that its
    // plug-ins were replaced too, and where what it replaced was kept; empty
    // when nothing was repaired.
    static QString RepairMessage(const Result& result, const QString& language);
    // What to tell the user about a first start that could not clear the
    // folder, the set-aside place being in the way; empty when it cleared,
    // or when Message() tells of that place already.
    static QString ClearingMessage(const Result& result, const QString& language);
    // What to tell the user about an installation or upgrade that is in,
    // but whose replaced files could not be set aside: where they still
    // are, and what to do; empty otherwise (a repair tells it in
    // RepairMessage()).
    static QString NotSetAsideMessage(const Result& result, const QString& language);

    // Why what stands at the daemon's name cannot run, looked at without
    // running it (a link, no regular file, empty, not allowed to run);
    // None for a file that may be run, and for nothing (*present false).
    static Damage Inspect(const QString& workingDir, const QString& daemonName, bool* present = nullptr);

private:
    struct Stamp {
        qint64 size = -1;
        qint64 mtimeNs = 0;
        QByteArray checksum;
        bool operator==(const Stamp&) const = default;
    };
    // The archive's stamp; none when no regular file stands at its name.
    static Stamp stampOf(const QString& path);
    // The archive's version line remembered for an archive with this
    // stamp, or a null string.
    QString rememberedLine(const Stamp& stamp) const;
    void remember(const Stamp& stamp, const QString& line) const;
    // What a daemon answered to "-V": its line when it is a banner, what it
    // said instead when not.
    struct Asked {
        DaemonCommands::VersionAnswer answer = DaemonCommands::VersionAnswer::NoAnswer;
        QString line;        // the banner's line (Banner)
        QString complaint;   // what it said instead, or why nothing came
        QString words;       // what it said instead, as a box quotes it
        int exitCode = 0;    // its exit code (-1: it could not run, or was ended)
        Damage damage = Damage::None;   // the installed daemon's, when it plainly cannot run
        bool endedByUs = false;   // it was ended: too slow, or the program quits
        bool isBanner() const { return answer == DaemonCommands::VersionAnswer::Banner; }
    };
    Asked askVersion(const QString& daemonPath) const;
    // The archive's daemon's answer, asked of a copy made outside the
    // working folder; NoAnswer without endedByUs when no such copy could
    // be made or run there.
    Asked askArchiveOutside() const;
    // The installed daemon's answer; NotABanner, with why, when it plainly
    // cannot run (nothing that may be run stands at its name, or it gave
    // words and no version).
    Asked askInstalled() const;
    // The first start's clearing: the folder's content (what the program
    // put there, in a linked folder) moved into a new set-aside folder,
    // relative to the working folder; *problem tells what could not be.
    // *refused tells when the set-aside place could take no folder.
    QString clearForFirstStart(QString* problem, SetAside::Refusal* refused) const;
    // Settles what an earlier run left (InstallJournal::Recover) into result;
    // puts back a whole daemon that an untrusted installation left aside.
    void settle(Result* result) const;
    // The scratch folders that still hold what could not be set aside, as
    // the user knows the working folder.
    QStringList shownLeftIn() const;
    void cleanUp() const;

    QString m_dir;          // absolute, links resolved, no trailing "/"
    QString m_shownDir;     // as the user knows it
    QString m_daemonName;
    QString m_archivePath;
    QString m_archiveName;
    int m_answerTimeOut = AnswerTimeOut;
    std::stop_token m_stop;
};
