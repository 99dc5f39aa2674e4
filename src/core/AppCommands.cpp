#include "core/App.h"

#include "core/StatusBarItem.h"
#include "ui/control/WindowCtrl.h"

// The about box, the report viewer, the mail-client settings drawer and the
// donation reminder come with the auxiliary windows.

bool App::_AppleAboutBox_Action()
{
    return false;
}

bool App::_MenuResoconto_Action()
{
    return false;
}

bool App::_MenuAvviaArrestaServer_Action()
{
    WindowCtrl::instance()->StartStopServer();
    return false;
}

bool App::_MenuFinestra_Action()
{
    WindowCtrl* window = WindowCtrl::instance();
    // The drawer follows the window: hidden with it, shown with it while the
    // daemon runs.
    if (!window->isVisible())
        window->GetPID();
    window->setVisible(!window->isVisible());
    CreaMenuStato();
    return true;
}

bool App::_MenuCartellaPlugins_Action()
{
    MostraCartellaPlugins();
    return false;
}

bool App::_MenuMakeDonation_Action()
{
    UseDonationTimer = false;
    return false;
}

void App::Event_Close()
{
    if (StatusItem && StatusItem->Handle() != 0)
        StatusItem->Close();
}
