#pragma once

#include <QString>

// Installs a downloaded daemon package into the working folder without ever
// leaving it half done. The package must be a gzip tar whose members all stay
// inside the folder and that holds the daemon at its top. It is unpacked, in
// one pass with every member checked, into a staging folder; then "modules/",
// "src/lua" and "src/lua_updates/" are moved aside, the new content is moved
// in, and on any failure the old state is put back. The package file is
// removed in every case.
//
// Everything here works on files only: it may run on any thread.
class PackageInstaller
{
public:
    struct Result
    {
        bool ok = false;
        QString detail;   // why it failed, for the debug log
    };

    // workingDir: absolute path; package: file name inside it.
    static Result Install(const QString& workingDir, const QString& package, const QString& daemonName);

    // Moves the content of staging into workingDir, replacing what stands
    // there; with replacePluginFolders the old plug-in and module folders go
    // as a whole first. What is replaced waits in backupDir and comes back on
    // any failure. staging and backupDir should lie in workingDir's file
    // system, so every move is a rename.
    static Result MoveIn(const QString& staging, const QString& workingDir, const QString& backupDir,
                         bool replacePluginFolders);
};
