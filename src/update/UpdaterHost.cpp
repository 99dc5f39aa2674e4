/*
 * Answers the update engine from the application's daemon service; without an application instance
 * it gives no proxy, no version line and no silence, and runs callbacks at once.
 */
#include "update/UpdaterHost.h"

#include "core/AppBase.h"
#include "core/DaemonAnswers.h"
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
    // What the service knows now: whenDaemonVersionKnown asks.
    const AppBase* app = AppBase::instance();
    return app ? app->Daemon().Answers().version() : QString();
}

void DaemonServiceHost::whenDaemonVersionKnown(QObject* context, std::function<void()> then)
{
    const AppBase* app = AppBase::instance();
    if (!app) {
        then();
        return;
    }
    DaemonAnswers& answers = app->Daemon().Answers();
    // Asks first and only then checks pending: an answer already known runs then now, since no
    // versionAnswered signal would come for it.
    answers.askVersion();
    if (!answers.versionPending()) {
        then();
        return;
    }
    QObject::connect(&answers, &DaemonAnswers::versionAnswered, context, [then] { then(); },
                     Qt::SingleShotConnection);
}
