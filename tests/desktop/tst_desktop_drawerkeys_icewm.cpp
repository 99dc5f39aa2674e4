#include "DrawerKeys.h"

// The drawers and the keyboard under icewm, which gives a window just
// mapped the keyboard when the window it hangs from is active.
TOLVANE_DESKTOP_TEST_MAIN_WM(TestDrawerKeys, false, 1024, 768, 1, "icewm")
#include "moc_DrawerKeys.cpp"
