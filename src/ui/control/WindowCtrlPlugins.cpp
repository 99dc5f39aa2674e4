// The plug-ins tab's handlers: the plug-in browser fills these in.

#include "ui/control/WindowCtrl.h"

void WindowCtrl::TabPanel1_Change() {}

bool WindowCtrl::ListBoxPlugIns_HeaderPressed(int)
{
    return false;
}

void WindowCtrl::ListBoxPlugIns_Change() {}

void WindowCtrl::BevelButton2_Action()
{
    // App::instance()->MostraCartellaPlugins(), once the plug-ins folder reveal is in.
}
