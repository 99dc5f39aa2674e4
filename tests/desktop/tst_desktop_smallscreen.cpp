#include "ScreenFit.h"

// A netbook's screen: 1024x600.
TOLVANE_DESKTOP_TEST_MAIN_ON(TestScreenFit, false, 1024, 600, 1)
#include "moc_ScreenFit.cpp"
