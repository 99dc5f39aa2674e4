// Daemon commands, the status loop and the background update status: the
// service-control work fills these in.

#include "ui/control/WindowCtrl.h"

QString WindowCtrl::ParseVersion()
{
    return QString();
}

void WindowCtrl::StartDaemon() {}

int WindowCtrl::GetPID()
{
    return -1;
}

void WindowCtrl::StopDaemon() {}
void WindowCtrl::StartStopServer() {}
void WindowCtrl::TimerControllo_Action() {}
void WindowCtrl::BottoneControllo_Action() {}
void WindowCtrl::BottoneStatoAggiornamento_Action() {}
void WindowCtrl::CheckDisabilitaSegnalazioneAggiornamenti_Action() {}

void WindowCtrl::UpdaterEngine_UpdateProcessError(const QString&, const QString&) {}
void WindowCtrl::UpdaterEngine_UpdateProcessStopped() {}
void WindowCtrl::UpdaterEngine_module_check_done(const QString&) {}
void WindowCtrl::UpdaterEngine_modules_check_done(const QString&, const QString&) {}
void WindowCtrl::UpdaterEngine_modules_check_running(const QString&, int, int, const QString&) {}
void WindowCtrl::UpdaterEngine_engine_check_done(const QString&, const QString&) {}
void WindowCtrl::UpdaterEngine_application_check_done(const QString&, const QString&) {}
void WindowCtrl::UpdaterEngine_application_check_starting(const QString&) {}
