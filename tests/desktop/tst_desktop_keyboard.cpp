/*
 * Runs the KeyboardStays.h tests on a 1024x768 openbox session that has a tray host.
 */
#include "KeyboardStays.h"

TOLVANE_DESKTOP_TEST_MAIN(TestDesktopKeyboard, true)
#include "moc_KeyboardStays.cpp"
