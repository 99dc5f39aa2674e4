#pragma once

#include <QString>

namespace platform {

// The user's desktop: the browser and the file manager.
class Desktop
{
public:
    virtual ~Desktop() = default;
    // Opens an address in the default browser.
    virtual bool OpenURL(const QString& url) = 0;
    // Shows a file or folder selected in the file manager
    // (org.freedesktop.FileManager1 over D-Bus, else its folder is opened).
    virtual bool Reveal(const QString& path) = 0;
    // Opens a folder in the file manager (org.freedesktop.FileManager1
    // ShowFolders over D-Bus, else the folder's address). The default opens
    // the folder's file address.
    virtual bool OpenFolder(const QString& path);
    // Whether a system tray (a status-bar host) is there to bring hidden
    // windows back.
    virtual bool TrayAvailable();
};

Desktop& desktop();
// Installs another implementation (not owned); nullptr restores the real one.
void setDesktop(Desktop* desktop);

} // namespace platform
