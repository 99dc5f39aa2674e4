#include "KeyboardStays.h"

// The same under icewm, which gives the keyboard on its own terms.
TOLVANE_DESKTOP_TEST_MAIN_WM(TestDesktopKeyboard, true, 1024, 768, 1, "icewm")
#include "moc_KeyboardStays.cpp"
