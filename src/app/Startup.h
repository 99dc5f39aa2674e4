#pragma once

// Start-up: makes the application object with its menu bar, binds the
// application's menu handlers, runs the application's opening and makes the
// main window. The caller then runs the event loop.
namespace Startup {

void _InitFileTypes();
void _NewAppInstance();
void _ApplicationAddMenuHandlers();
void _MakeDefaultView();

// All of the above, in order, with the application's opening between the
// menu handlers and the main window.
void run();

} // namespace Startup
