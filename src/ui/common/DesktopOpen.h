#pragma once

#include <QString>

// The desktop's browser and file manager, as the windows use them: when the
// desktop cannot do it (no browser, no file manager), the user is told what
// could not be opened instead of nothing happening.
namespace DesktopOpen {

// Opens an address in the default browser.
bool OpenAddress(const QString& url);
// Shows a file or folder in the file manager.
bool RevealPath(const QString& path);
// Opens a folder in the file manager.
bool OpenFolderPath(const QString& path);

// The messages, in the user's language.
QString CannotOpenAddress(const QString& url);
QString CannotShowPath(const QString& path);

} // namespace DesktopOpen
