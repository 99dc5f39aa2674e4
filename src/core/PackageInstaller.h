#pragma once

#include <QString>
#include <QStringList>

// Installs a downloaded daemon package into the working folder without ever
// leaving it half done. The package must be a gzip tar whose members all stay
// inside the folder and that holds the daemon at its top. It is unpacked into
// a staging folder first; then "modules/", "src/lua" and "src/lua_updates/"
// are moved aside, the new content is moved in, and on any failure the old
// state is put back. The package file is removed in every case.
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

    // The member names of a gzip tar; ok false when tar cannot read it.
    static QStringList Members(const QString& archivePath, bool* ok);
    // Whether a member name stays inside the folder it is unpacked into.
    static bool SafeMember(const QString& name);
};
