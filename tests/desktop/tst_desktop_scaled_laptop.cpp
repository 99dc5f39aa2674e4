#include "ScreenFit.h"

// A laptop's 1366x768 screen at a scale of 2: 683x384 of the program's
// pixels, less than the unfolded main window's height.
TOLVANE_DESKTOP_TEST_MAIN_ON(TestScreenFit, false, 1366, 768, 2)
#include "moc_ScreenFit.cpp"
