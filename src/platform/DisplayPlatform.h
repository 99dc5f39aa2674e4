#pragma once

#include <QString>
#include <QStringList>

namespace platform {

// What decides the window system the program runs on: the session's
// variables and whether the user named a platform himself.
struct DisplayEnvironment {
    QString qpaPlatform;        // QT_QPA_PLATFORM
    QString waylandDisplay;     // WAYLAND_DISPLAY
    QString display;            // DISPLAY
    QString sessionType;        // XDG_SESSION_TYPE
    QString platformArgument;   // -platform's value on the command line (the last one), empty when none

    // The variables of this process, and its command line.
    static DisplayEnvironment current(const QStringList& arguments);
};

// The Qt platform plug-ins to run on, the first that starts ("a;b"); empty
// to leave Qt's own choice (the user's, or the only one there is). A Wayland
// session that also offers X runs on X, where windows and drawers stand where
// the program puts them (natively should X not answer); Wayland alone runs
// natively.
QString chooseDisplayPlatform(const DisplayEnvironment& environment);

// The platform Qt falls back to when no display can be reached: it shows
// nothing, and lets the launch say so and hand its request on. Qt's own
// font configuration comes with it, and goes with it, as on a display (the
// fonts are read in advance, whatever the display).
inline constexpr char NoDisplayPlatform[] = "offscreen";

// What the application object is asked to start on.
struct DisplayRequest {
    // For -platform: the user's choice, else the program's (X where there is
    // no Wayland), then NoDisplayPlatform unless the user named it himself.
    QString platforms;
    // The user's own choice (-platform, else QT_QPA_PLATFORM); empty when
    // the program chose.
    QString named;
    // The displays the environment names for the platforms tried (DISPLAY,
    // WAYLAND_DISPLAY), as they are set.
    QStringList displays;
    bool standIn = false;   // NoDisplayPlatform was added

    // Whether the platform Qt started on (QGuiApplication::platformName())
    // shows windows: not the stand-in it fell back to.
    bool reached(const QString& platformName) const;
};

DisplayRequest displayRequest(const DisplayEnvironment& environment);

} // namespace platform
