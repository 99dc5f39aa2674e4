#include "ScreenFit.h"

// A 1920x1080 screen at a scale of 2: 960x540 of the program's pixels.
TOLVANE_DESKTOP_TEST_MAIN_ON(TestScreenFit, false, 1920, 1080, 2)
#include "moc_ScreenFit.cpp"
