#pragma once

#include <QString>
#include <QStringList>

// The daemon's plug-in and module folders ("modules", "src/lua",
// "src/lua_updates"), which a new daemon replaces as a whole. While the new
// ones go in, the old ones wait aside and go back in place if that fails, so
// an update never loses the installed plug-ins.
class PluginFoldersAside
{
public:
    // The folders, relative to the working folder.
    static const QStringList& Names();

    // The first of the plug-in folders, their parents and the modules'
    // "modules/include" that stands in root as something else than a folder
    // (a file, a link); empty when each is a folder or absent. A daemon
    // package that brings such a thing would leave no room for plug-ins.
    static QString NotAFolder(const QString& root);

    // workingDir: absolute path; asideDir: where the old folders wait (made
    // when needed; best inside the working folder, so every move is a rename).
    PluginFoldersAside(const QString& workingDir, const QString& asideDir);

    // Moves aside every folder there is (a link in a folder's place moves as
    // the link). False when one could not be moved: those already moved are
    // back in place then, and *failed names the folder.
    bool moveAside(QString* failed = nullptr);

    // Puts back what was moved aside, removing whatever stands in its place.
    void putBack();

private:
    QString m_workingDir;
    QString m_asideDir;
    QStringList m_moved;
};
