#include "app/App.h"

#include "platform/Modal.h"
#include "platform/Timer.h"
#include "platform/WindowPlace.h"
#include "ui/control/WindowCtrl.h"
#include "ui/update/WindowUpdate.h"
#include "update/GD_Updater.h"

#include <QCheckBox>
#include <QPointer>
#include <QToolButton>

void App::CheckUpdate()
{
    QPointer<WindowCtrl> window = WindowCtrl::instance();
    window->UpdaterEngine()->ResetUpdateProcess();
    window->TimerControllo()->setMode(platform::Timer::ModeOff);

    platform::modal().ShowModal(WindowUpdate::instance());

    if (ReopenWindow && window) {
        // A new daemon: the window is rebuilt where it stood, as it was.
        const QPoint place = platform::framePosition(window);
        const bool expanded = window->TriangoloOpzioni()->isChecked();
        RegistraPreferenze();
        window->close();
        window = WindowCtrl::instance();
        platform::placeWindow(window, place);
        window->show();
        window->TriangoloOpzioni()->setChecked(expanded);
        ReopenWindow = false;
    }
    if (!window)
        return;

    // Assigning the box its own value runs its rule again: a fresh background
    // check when it is ticked, the status button hidden when it is not.
    window->CheckDisabilitaSegnalazioneAggiornamenti_Action();
    window->TimerControllo()->setMode(platform::Timer::ModeSingle);
}
