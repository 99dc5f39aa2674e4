#include "DrawerKeys.h"

// The drawers and the keyboard under openbox.
TOLVANE_DESKTOP_TEST_MAIN(TestDrawerKeys, false)
#include "moc_DrawerKeys.cpp"
