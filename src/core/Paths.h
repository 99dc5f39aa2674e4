#pragma once

#include <QString>

// Where the program finds its own files and where it keeps the user's.
// Every function reads the environment again, so a test can point HOME and
// the XDG folders somewhere else before it calls them.
namespace Paths {

// Folder of the running executable, unless a test has set another one.
QString executableDir();
void setExecutableDir(const QString& dir);   // empty restores the default

// resources/ beside the executable.
QString resourcesDir();
// The program's own icon in it.
QString applicationIconFile();

// $XDG_DATA_HOME, else ~/.local/share (no trailing slash).
QString dataHome();
// $XDG_CONFIG_HOME, else ~/.config (no trailing slash).
QString configHome();

} // namespace Paths
