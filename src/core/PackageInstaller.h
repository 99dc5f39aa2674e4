#pragma once

#include "core/InstallFailure.h"

#include <QString>

// Installs a downloaded daemon package into the working folder without ever
// leaving it half done. The package must be a gzip tar whose members all stay
// inside the folder and that holds the daemon at its top. It is unpacked, in
// one pass with every member checked, into the staging folder; then
// InstallJournal replaces "modules/", "src/lua" and "src/lua_updates/" as
// whole folders and moves the new content in, so that a failure or a kill at
// any moment leaves the whole old or the whole new installation. The package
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
    };

    // workingDir: absolute path (a link to the folder is installed through);
    // package: file name inside it.
    static Result Install(const QString& workingDir, const QString& package, const QString& daemonName);

    // What the update window's status line tells about a failed
    // installation, in Italian when language is "IT": the cause, then that
    // the installed version was left as it was.
    static QString Message(const Result& result, const QString& language);
};
