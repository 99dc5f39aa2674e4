#pragma once

#include "core/Preferences.h"

class WindowCtrl;

// The main window's side of the preferences file: its position and option
// controls as values, and values put back into them.
namespace Preferences {

Values FromWindow(const WindowCtrl& window, bool disableDonationWindow);

// The values of a file's text for this window: the identity menu's row 0 and
// the report-format menu's row 0 tell which values are no custom choice.
Values ReadForWindow(const QString& text, const WindowCtrl& window);

// Applies what was read to the window's controls, in the order in which the
// boxes' handlers expect it.
void ApplyToWindow(const Values& values, WindowCtrl& window);

// No preferences file: the controls keep their layout state, except the
// update-notification box, which is ticked.
void ApplyDefaultsToWindow(WindowCtrl& window);

} // namespace Preferences
