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

// "Hide <name> Window" / "Show <name> Window"; in Italian
// "Nascondi Finestra <name>" / "Mostra Finestra <name>".
QString showHideText(bool windowVisible, const QString& appName);

// The daemon's state in a few words ("radurir service: running"): the status
// menu's first line, also what the main window's status picture is called.
QString stateLine(bool running);

// State line, separator, start/stop (1), show/hide (2), report (3), plug-ins folder (4).
QList<Entry> statusMenu(bool running, bool windowVisible, const QString& appName);

// Start/stop ("Serv"), show/hide ("Wind"), report ("Log"), plug-ins folder ("Plug").
QList<Entry> dockMenu(bool running, bool windowVisible, const QString& appName);

} // namespace DesktopMenus
