#pragma once

#include <QList>
#include <QString>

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

// What the display shows of the daemon (the main window, the tray, the dock
// menu alike): one value, which the status loop keeps (DaemonWatch::shown).
// Nothing until the loop's first run: every surface says the state is being
// checked, and the start/stop toggle (offering a start) waits for it.
enum class Shown { Nothing, Stopped, Starting, Running, Stopping };
// What the start/stop toggle offers there: a stop while a start or a stop is
// under way or the daemon runs (a second stop is then already so), else a
// start.
bool offersStop(Shown state);
// Whether the daemon's process is there to be seen: the running pictures.
bool showsRunning(Shown state);

// "Hide <name> Window" / "Show <name> Window"; in Italian
// "Nascondi Finestra <name>" / "Mostra Finestra <name>".
QString showHideText(bool windowVisible, const QString& appName);

// The daemon's state in a few words ("radurir service: running"): the status
// menu's first line and the status item's tooltip, also what the main
// window's status picture is called. Nothing: the main window's "Checking
// for gandryd status...".
QString stateLine(Shown state);

// State line, separator, start/stop (1), show/hide (2), report (3), plug-ins
// folder (4). A start or a stop under way offers the stop, as the main
// window does.
QList<Entry> statusMenu(Shown state, bool windowVisible, const QString& appName);

// Start/stop ("Serv"), show/hide ("Wind"), report ("Log"), plug-ins folder ("Plug").
QList<Entry> dockMenu(Shown state, bool windowVisible, const QString& appName);

} // namespace DesktopMenus
