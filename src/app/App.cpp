/*
 * Registers the application object as the command target while it lives, and closes or reports on
 * its status-bar item.
 */
#include "app/App.h"

#include "app/StatusBarItem.h"

App::App()
{
    // The empty first entry is never removed: CreaMenuStato's pruning loop stops before index 0.
    StatusItemMenuitems.append(QPointer<QAction>());
    setAppCommands(this);
}

App::~App()
{
    // Clears the command target only if it is still this object.
    if (appCommands() == this)
        setAppCommands(nullptr);
}

App* App::instance()
{
    return qobject_cast<App*>(AppBase::instance());
}

void App::CloseStatusItem()
{
    if (StatusItem)
        StatusItem->Close();
}

bool App::StatusItemShown() const
{
    return StatusItem && StatusItem->isShown();
}
