#include "update/UpdaterHost.h"

#include "core/AppBase.h"
#include "core/DaemonService.h"

ProxySettings DaemonServiceHost::proxy()
{
    const AppBase* app = AppBase::instance();
    return app ? app->Daemon().proxy() : ProxySettings();
}

bool DaemonServiceHost::daemonSilent()
{
    const AppBase* app = AppBase::instance();
    return app && app->Daemon().versionTimedOut();
}

QString DaemonServiceHost::daemonVersionLine()
{
    const AppBase* app = AppBase::instance();
    return app ? app->Daemon().ParseVersion() : QString();
}
