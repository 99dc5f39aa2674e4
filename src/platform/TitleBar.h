#pragma once

#include <QString>

class QWidget;

namespace platform {

// Gives the window the title head + line, as its decoration can show it:
// whole, or the line cut at its end with the daemon's version kept, where
// the program draws the decoration itself (Qt's own on Wayland, which
// centres the title and clips both of its ends). Window managers and
// compositors that draw the title bar cut a long title at its end
// themselves: they get it whole. Fitted again once the window is shown
// (then it is known who draws the decoration) and when its width changes.
void setFittedTitle(QWidget* window, const QString& head, const QString& line);

// The pixels of a title Qt's own Wayland decoration shows on a window of
// that frame width.
int qtDecorationTitleRoom(int frameWidth);

} // namespace platform
