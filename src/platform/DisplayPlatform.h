#pragma once

#include <QString>
#include <QStringList>

namespace platform {

// What decides the window system the program runs on: the session's
// variables and whether the user named a platform himself.
struct DisplayEnvironment {
    QString qpaPlatform;      // QT_QPA_PLATFORM
    QString waylandDisplay;   // WAYLAND_DISPLAY
    QString display;          // DISPLAY
    QString sessionType;      // XDG_SESSION_TYPE
    bool platformArgument = false;   // -platform on the command line

    // The variables of this process, and its command line.
    static DisplayEnvironment current(const QStringList& arguments);
};

// The Qt platform plug-ins to run on, the first that starts ("a;b"); empty
// to leave Qt's own choice (the user's, or the only one there is). A Wayland
// session that also offers X runs on X, where windows and drawers stand where
// the program puts them (natively should X not answer); Wayland alone runs
// natively.
QString chooseDisplayPlatform(const DisplayEnvironment& environment);

} // namespace platform
