#pragma once

// How the program's start went, for the benchmark: with TOLVANE_STARTUP_TRACE
// set in its environment, the program prints on its standard output
// "window MS" once its main window has been painted and "status MS" once the
// status line shows the daemon's state (milliseconds from the start of
// main()), then, a second later, "preloop MS" (from main() to the event
// loop's first turn) and "stall MS" (the longest time the event loop was held
// from main() on). Without it nothing is measured or printed.
namespace StartupTrace {

// First thing in main().
void begin();
// Once the application object exists (before the event loop runs).
void watchEventLoop();
// Once the start-up has made the main window.
void watchMainWindow();

} // namespace StartupTrace
