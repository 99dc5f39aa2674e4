#pragma once

#include <QList>
#include <QString>

class DaemonService;

// What the status-bar menu and the dock-tile menu show, for a daemon state,
// a main-window visibility and the current language
// (LocalizationModule::AppLanguage()). The menus are built from these lists.
namespace DesktopMenus {

struct Entry {
    QString text;
    int tag = 0;             // status menu: 1 to 4, 0 for none
    bool enabled = true;
    bool separator = false;
    QString code;            // dock menu: "Serv", "Wind", "Log", "Plug"
};

// What the menus show of the daemon: the service's state as the main window
// shows it (a stop under way still shows running; a failed start, stopped).
enum class Shown { Stopped, Starting, Running };
Shown shown(const DaemonService& service);

// "Hide <name> Window" / "Show <name> Window"; in Italian
// "Nascondi Finestra <name>" / "Mostra Finestra <name>".
QString showHideText(bool windowVisible, const QString& appName);

// The daemon's state in a few words ("radurir service: running"): the status
// menu's first line and the status item's tooltip, also what the main
// window's status picture is called.
QString stateLine(Shown state);

// State line, separator, start/stop (1), show/hide (2), report (3), plug-ins
// folder (4). A start under way offers its stop, as the main window does.
QList<Entry> statusMenu(Shown state, bool windowVisible, const QString& appName);

// Start/stop ("Serv"), show/hide ("Wind"), report ("Log"), plug-ins folder ("Plug").
QList<Entry> dockMenu(Shown state, bool windowVisible, const QString& appName);

} // namespace DesktopMenus
