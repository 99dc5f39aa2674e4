#pragma once

#include <functional>

// The program's worker threads: every piece of work that runs beside the
// event loop (unpacking, writing a download, warming the fonts) runs here,
// never on a thread of its own left to end alone. The pool is ours, not Qt's
// global one, whose end the application object waits for without a bound.
//
// At the end of main() the workers get a grace to end; one still busy then (a
// disk that hangs) ends with the process, which exits at once without
// running a destructor under it: no worker ever runs while the application
// object or the program's static objects are taken down.
namespace platform::Workers {

// Runs the work on one of the workers; returns at once.
void start(std::function<void()> work);

// Waits at most that long for every work started to end; true when none
// runs. Any thread but a worker's.
bool waitForDone(int milliseconds);

// The end of main(): waits at most graceMs for the workers, then answers
// exitCode for main() to return. When a worker is still busy, the standard
// streams are flushed and the process ends here with exitCode (_exit).
int finish(int exitCode, int graceMs);

} // namespace platform::Workers
