#include "app/App.h"

#include "core/DaemonService.h"
#include "core/DaemonWatch.h"
#include "platform/Modal.h"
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
    // Only the update window's own engine and the daemon's updater run while
    // it is open: the status loop pauses for it, and for it alone.
    DaemonWatch& watch = Daemon().watch();
    watch.pause();

    platform::modal().ShowModal(WindowUpdate::instance());

    // The loop goes on before anything else: the rebuild below may wait on a
    // box (the donation reminder), and crash-safe does not wait with it.
    watch.resume();
    if (ReopenWindow && window) {
        // A new daemon: the window is rebuilt where it stood, as it was. The
        // new window's opening finds the loop running.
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
}
