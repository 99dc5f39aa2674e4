/*
 * Builds the dock-tile menu from what the daemon watch shows and whether the main window is on
 * screen, and carries out its four command codes. Each build makes a new menu, deletes the
 * previous one and records whether its "Serv" entry offered the stop; Event_ProcessCommand reads
 * that record and acts only once a menu exists. HandleRequest works only after Listen(), and
 * rebuilds the menu before dispatching a code, so a request from another launch acts on the state
 * of that moment.
 */
#include "app/DockMenu.h"

#include "app/App.h"
#include "core/DaemonService.h"
#include "core/DaemonWatch.h"
#include "core/DesktopMenus.h"
#include "platform/WindowPlace.h"
#include "ui/control/WindowCtrl.h"

#include <QAction>
#include <QMenu>

quint32 OSTypeFromString(const QString& text)
{
    // left(4) cuts a longer text and leftJustified pads a shorter one: "Log" becomes "Log ", so
    // its last byte is the blank, 0x20.
    const QByteArray latin = text.left(4).toLatin1().leftJustified(4, ' ');
    return (quint32(quint8(latin[0])) << 24) | (quint32(quint8(latin[1])) << 16) | (quint32(quint8(latin[2])) << 8)
        | quint32(quint8(latin[3]));
}

DockMenuListener::DockMenuListener(QObject* parent)
    : QObject(parent)
{
}

DockMenuListener::~DockMenuListener()
{
    delete dockmenu;
}

void DockMenuListener::Listen()
{
    m_listening = true;
}

quintptr DockMenuListener::Event_ApplicationGetDockTileMenu()
{
    App* app = App::instance();
    if (!app)
        return 0;
    auto* menu = new QMenu(QStringLiteral("Dockmenu"));
    menu->setProperty("menuID", MenuID);

    WindowCtrl* window = WindowCtrl::instance();
    const bool visible = platform::isShown(window);
    // What the main window shows, as it shows it.
    const DesktopMenus::Shown state = app->Daemon().watch().shown();
    // Kept so the command asks for what the entry said, even if the daemon's state changes between
    // opening the menu and choosing from it.
    m_servStops = DesktopMenus::offersStop(state);
    for (const DesktopMenus::Entry& entry : DesktopMenus::dockMenu(state, visible, app->AppName)) {
        QAction* item = menu->addAction(entry.text);
        item->setData(OSTypeFromString(entry.code));
    }

    // The old menu goes before the new one is kept; on the first build dockmenu is null and the
    // delete does nothing.
    delete dockmenu;
    dockmenu = menu;
    // The handle is the menu's address as an integer, never 0 here since new does not return null.
    return reinterpret_cast<quintptr>(menu);
}

bool DockMenuListener::Event_ProcessCommand(quint32, quint32 commandID, quint32, quint32)
{
    App* app = App::instance();
    if (!dockmenu || !app)
        return false;
    // The item data was made by the same function, so an entry's code and this comparison always
    // agree.
    if (commandID == OSTypeFromString(QStringLiteral("Serv"))) {
        WindowCtrl::instance()->StartStopServer(m_servStops ? DaemonWatch::Wanted::Stop : DaemonWatch::Wanted::Start);
        return true;
    }
    if (commandID == OSTypeFromString(QStringLiteral("Wind"))) {
        app->_MenuFinestra_Action();
        return true;
    }
    if (commandID == OSTypeFromString(QStringLiteral("Log"))) {
        app->_MenuResoconto_Action();
        return true;
    }
    if (commandID == OSTypeFromString(QStringLiteral("Plug"))) {
        app->MostraCartellaPlugins();
        return true;
    }
    return false;
}

bool DockMenuListener::HandleRequest(const QString& request)
{
    App* app = App::instance();
    if (!m_listening || !app)
        return false;
    if (request == QLatin1String("raise")) {
        WindowCtrl* window = WindowCtrl::instance();
        // Showing a hidden window is the toggle, with its drawer and menu.
        if (!platform::isShown(window))
            app->_MenuFinestra_Action();
        // Raised and activated whether or not it was just shown.
        window->raise();
        platform::activate(window);
        return true;
    }
    static const QStringList codes{QStringLiteral("Serv"), QStringLiteral("Wind"), QStringLiteral("Log"),
                                   QStringLiteral("Plug")};
    if (!codes.contains(request))
        return false;
    // The user chose from the menu the desktop showed: build it as opening it would.
    if (!Event_ApplicationGetDockTileMenu())
        return false;
    return Event_ProcessCommand(0, OSTypeFromString(request), 0, 0);
}
