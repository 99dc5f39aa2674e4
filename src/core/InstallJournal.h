#pragma once

#include "core/InstallFailure.h"
#include "core/SetAside.h"
#include "core/WorkingNames.h"

#include <QString>
#include <QStringList>

#include <functional>

// Puts a new installation of the daemon into the working folder so that a
// kill at any moment (a crash, a power cut, kill -9) ends, at the next
// start, with the whole old installation or the whole new one.
//
// The new content is unpacked beforehand into the staging folder
// StagingName() inside the working folder. Apply() then writes the journal
// JournalName() listing the places it will replace (whole folders where it
// can: the plug-in folders always move as a whole), makes the folder of the
// set-aside place that will keep what they held (when the place cannot take
// one, nothing is replaced and no journal stays), and for each place
// renames the old one into BackupName() and the new one in; once every
// rename is done it marks the journal committed, and only then sets the old
// installation aside into that folder (SetAside: nothing is deleted, what
// need not be kept is dropped), removes the staging folder and, last, the
// journal.
// Recover(), run by every start before anything else touches the folder,
// reads the journal: an installation not yet committed is undone place by
// place (what it had moved in goes back to the staging folder), a committed
// one is finished; then nothing of it is left but what was set aside.
//
// Everything is done relative to one open handle on the working folder
// (platform::SafeFolder), never through a link below it: whatever the
// journal and the scratch folders hold, nothing outside the working folder
// is renamed or removed. The journal is read back as hostile input: one
// that cannot be read, or that names a place which is not plainly inside
// the working folder or lies behind a link, is not acted on. It and the
// scratch folders are then moved, as they are, into a folder of the
// set-aside place (SetAside), and nothing is deleted. So
// is a scratch folder that is a link or no folder at all: not the
// program's, never followed. When they cannot be moved (a read-only folder,
// a full disk) they stay as they are, and no installation is made.
//
// Works on files only: it may run on any thread.
class InstallJournal
{
public:
    static QString JournalName() { return WorkingNames::Journal(); }
    static QString StagingName() { return WorkingNames::Staging(); }
    static QString BackupName() { return WorkingNames::Backup(); }
    // Where earlier versions of the program moved a journal and scratch
    // folders that could not be trusted; they join the set-aside place.
    static QString AsidePrefix() { return WorkingNames::AsidePrefix(); }

    // The folder the working folder's path leads to, links resolved: every
    // file operation works there, so that a working folder that is a link
    // (the user's choice of place) is installed through, not refused.
    static QString RealFolder(const QString& workingDir);

    // Moves the staging folder's content into workingDir. With
    // replacePluginFolders (an upgrade) the plug-in and module folders are
    // replaced whole, also those the new installation does not bring. What
    // the new installation does not replace stays (the report, the user's
    // other files); what it replaces is set aside as `why` says, and *kept
    // (when given) is the set-aside folder, relative to workingDir, empty
    // when nothing needed keeping. The installation's list of files
    // (SetAside::ManifestName()) goes in with it. On failure the old
    // installation is whole again and the failure names its cause.
    // Once it is in, what it replaced may yet not go into its set-aside
    // folder (the place on another disk): the installation stands, what
    // could not be moved stays in the scratch folders (LeftIn()) with the
    // journal, which the next start settles, and *notKept says why.
    static InstallFailure Apply(const QString& workingDir, bool replacePluginFolders, SetAside::Why why,
                                QString* kept = nullptr, SetAside::Refusal* notKept = nullptr);

    // The scratch folders of an installation that are in the working
    // folder, by name: where what could not be set aside still is.
    static QStringList LeftIn(const QString& workingDir);

    struct Recovery {
        enum Action {
            Nothing,
            RolledBack,
            RolledForward,
            Tidied,
            SetAside,      // not trusted, moved into `aside`
            NotSetAside,   // not trusted, and could not be moved: left as it is
            Unsettled,     // settled, but its scratch could not be set aside: left as it is
        };
        Action action = Nothing;
        QString detail;   // what was done, for the debug log; empty when nothing was
        // For SetAside: the folder, relative to the working folder, that
        // now holds the journal and the scratch folders as they were.
        QString aside;
        // The set-aside folder, relative to the working folder, that holds
        // what a settled installation (or an earlier version's scratch)
        // replaced; empty when nothing needed keeping.
        QString kept;
        // For Unsettled: whether the installation was completed
        // (RolledForward) or undone (RolledBack).
        Action settledAs = Nothing;
        // For RolledForward (and Unsettled): the installation had ended
        // and told that what it replaced could not be set aside; only that
        // was left to do.
        bool completedBefore = false;
        // For NotSetAside and Unsettled: why they could not be moved.
        platform::SafeFile::Outcome asideFailure;
        SetAside::Refusal asideRefusal;
        // Whether what it left stays in the way of any installation.
        bool blocks() const { return action == NotSetAside || action == Unsettled; }
    };
    // Ends what an earlier run left half done, and tidies every scratch
    // folder of an installation (also those of earlier versions of the
    // program: tmp/, .update-staging-*, .update-backup-*, whose content is
    // set aside).
    static Recovery Recover(const QString& workingDir);

    // Whether the text is a journal this program wrote whose places are all
    // plainly inside the working folder (no empty, ".", ".." part, not
    // absolute).
    static bool IsWellFormed(const QByteArray& text);

    // Tests end the process at a step to see that the next start recovers:
    // the hook is called with each step's name. Not used by the program.
    static void setStepHook(std::function<void(const char*)> hook);
    static void step(const char* name);
    // Tests that end a process (not the machine) need not wait for the disk.
    static void setSyncToDisk(bool on);
};
