#include "ScreenFit.h"

// The same laptop screen under a window manager with a task bar of its own
// (icewm), which takes a strip of the screen and lists transient windows.
TOLVANE_DESKTOP_TEST_MAIN_WM(TestScreenFit, false, 1366, 768, 2, "icewm")
#include "moc_ScreenFit.cpp"
