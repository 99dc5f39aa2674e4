#pragma once

#include "core/InstallFailure.h"
#include "core/SetAside.h"

#include <QString>
#include <QStringList>

// Installs a downloaded daemon package into the working folder without ever
// leaving it half done. The package must be a gzip tar whose members all stay
// inside the folder and that holds the daemon at its top. It is unpacked, in
// one pass with every member checked, into the staging folder. A package
// that brings no plug-ins (no "src/lua/" holding a file, or a file or link
// where a plug-in folder belongs) is refused as damaged: it would leave the
// daemon without any. Then InstallJournal replaces "modules/", "src/lua"
// and "src/lua_updates/" as whole folders (they hold what the package
// brings) and moves the new content in, so that a failure or a kill at any
// moment leaves the whole old or the whole new installation; what it
// replaced is set aside (SetAside), never deleted. The downloaded package
// file is removed in every case.
//
// Everything here works on files only: it may run on any thread.
class PackageInstaller
{
public:
    struct Result
    {
        bool ok = false;
        QString detail;           // why it failed, for the debug log
        InstallFailure failure;   // its cause (Damaged: the package itself)
        // Installed: the folder that keeps what it replaced of the user's
        // (as the user knows the working folder); empty when nothing needed
        // keeping.
        QString keptIn;
        // Installed, but what it replaced could not be set aside (the
        // place on another disk, say): why, and the hidden scratch folders
        // (as the user knows the working folder) where it still is.
        SetAside::Refusal keepRefused;
        QStringList leftIn;
    };

    // workingDir: absolute path (a link to the folder is installed through);
    // package: file name inside it.
    static Result Install(const QString& workingDir, const QString& package, const QString& daemonName);

    // What the update window's status line tells, in Italian when language
    // is "IT": of a failed installation, the cause, then that the installed
    // version was left as it was; of one that kept replaced files of the
    // user's, where they are (empty when there were none), and of one whose
    // replaced files could not be set aside, where they still are and what
    // to do.
    static QString Message(const Result& result, const QString& language);
};
