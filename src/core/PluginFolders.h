#pragma once

#include <QString>
#include <QStringList>

// The daemon's plug-in and module folders ("modules", "src/lua",
// "src/lua_updates"), which a new daemon replaces as a whole (see
// InstallJournal), so an update never leaves old and new plug-ins mixed.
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

    // Why an unpacked daemon archive or package in root is no whole daemon
    // installation, for the debug log; empty when it is one. It brings its
    // plug-ins under "src/lua/" (a real folder holding at least one file),
    // and each of the plug-in folders it has is a real folder: what it
    // brings replaces the installed folders whole, so one that brings none
    // would leave the daemon without plug-ins.
    static QString Incomplete(const QString& root);
};
