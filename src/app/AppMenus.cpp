#include "app/App.h"

#include "core/DaemonService.h"

#include "app/StatusBarItem.h"
#include "platform/Drawer.h"
#include "platform/Modal.h"
#include "platform/WindowPlace.h"
#include "ui/control/WindowCtrl.h"
#include "ui/windows/WindowAboutBox.h"
#include "ui/windows/WindowClientSetting.h"
#include "ui/windows/WindowDonate.h"
#include "ui/windows/WindowLog.h"

bool App::_AppleAboutBox_Action()
{
    platform::modal().ShowModal(WindowAboutBox::instance());
    return false;
}

bool App::_MenuResoconto_Action()
{
    WindowLog::instance()->Show();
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
    // A minimised window counts as hidden: the command brings it back.
    const bool shown = platform::isShown(window);
    // The mail-client settings drawer goes with the window, and comes back
    // with it only while the daemon runs.
    if (shown) {
        if (WindowClientSetting::exists())
            WindowClientSetting::instance()->hide();
    } else if (Daemon().isRunning()) {
        WindowClientSetting* drawer = WindowClientSetting::instance();
        if (drawer->owner() == window)
            drawer->show();
        else
            drawer->ShowWithin(window, platform::Drawer::Bottom);
    }
    if (shown) {
        // Minimised unless our own tray icon can bring a hidden window back.
        platform::hideOrMinimize(window, StatusItemShown());
    } else {
        platform::bringBack(window);
    }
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
    // The reminder reads the flag as it opens: no countdown this time.
    UseDonationTimer = false;
    platform::modal().ShowModal(WindowDonate::instance());
    return false;
}

void App::Event_Close()
{
    if (StatusItem && StatusItem->Handle() != 0)
        StatusItem->Close();
}
