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
};

Desktop& desktop();
// Installs another implementation (not owned); nullptr restores the real one.
void setDesktop(Desktop* desktop);

} // namespace platform
