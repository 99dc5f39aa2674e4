#pragma once

// Start-up: makes the application object with its menu bar, binds the
// application's menu handlers, runs the application's opening and makes the
// main window. The caller then runs the event loop.
#include <QString>

#include <optional>

class SingleInstance;

namespace Startup {

void _InitFileTypes();
void _NewAppInstance();
void _ApplicationAddMenuHandlers();
void _MakeDefaultView();

// All of the above, in order, with the application's opening between the
// menu handlers and the main window. The main window is made at the event
// loop's next turn (WindowCtrl::instance() makes it at once for a caller that
// needs it now), so neither turn holds the loop long.
void run();

// Loads the font configuration on one of the program's workers while the
// application connects to the display; called first thing in main().
void warmFonts();

// Loads the image format plug-ins on a thread of its own while the main
// window is built; called once this launch is known to be the program that
// stays.
void warmImageFormats();

// This launch claims the program for itself, or hands its request (action,
// or bringing the window forward) to the program that runs. Answers the
// exit code when the launch ends here: handed over, or refused (a lock
// that cannot be taken, a running program that does not answer), which is
// told in a box on the screen and on standard error, in the same words.
// Empty when this launch is the program that stays.
std::optional<int> claimLaunch(SingleInstance& instance, const QString& action);

} // namespace Startup
