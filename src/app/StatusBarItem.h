#pragma once

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QPointer>

class QSystemTrayIcon;

// An entry of the status-bar menu; choosing it runs Event_Action, which acts
// on the entry's tag.
class StatusMenuItem : public QAction
{
    Q_OBJECT
public:
    explicit StatusMenuItem(const QString& text, QObject* parent = nullptr);
    ~StatusMenuItem() override;

    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }
    // Tag 1: whether its text offers the stop (else the start), which is
    // what choosing it asks for.
    bool offersStop() const { return m_offersStop; }
    void setOffersStop(bool stops) { m_offersStop = stops; }

    // 1 start or stop the daemon, 2 show or hide the main window, 3 the
    // report viewer, 4 the plug-ins folder; any other tag does nothing.
    void Event_Action();

    // Entries alive now, in every menu (the menus replaced included).
    static int liveCount();

private:
    int m_tag = 0;
    bool m_offersStop = false;
};

// The status-bar item: a system-tray icon with its menu. It exists from the
// application's opening on; its tray icon is made and reaches the tray only
// once placed (CreateMenuRight); without a tray every operation is harmless.
class StatusBarItem : public QObject
{
    Q_OBJECT
public:
    explicit StatusBarItem(QObject* parent = nullptr);
    ~StatusBarItem() override;

    // Whether the desktop offers a system tray.
    static bool Available();

    // Places the item in the tray (length -1: as wide as its picture).
    bool CreateMenuRight(int length);
    bool HighlightMode = false;

    QIcon image() const { return m_image; }
    void setImage(const QIcon& image);

    // The line the tray shows when the pointer rests on the item.
    QString toolTip() const { return m_toolTip; }
    void setToolTip(const QString& text);

    // What a click on the item does: the item's menu opens, with either
    // button, as it does in a status bar.
    void Event_Action();

    // The current menu, nullptr when none (before the first build, after Close).
    QMenu* Menu() const { return m_menu; }
    // Takes the menu over; the one it replaces is released with its entries.
    void setMenu(QMenu* menu);

    // Not 0 while the item is in the tray.
    quintptr Handle() const;
    // Whether its icon shows in a tray now: placed, with a picture, and a
    // tray host there to show it.
    bool isShown() const;
    // Takes the item out of the tray and releases its menu.
    void Close();

    // nullptr before the item is first placed and once the application has
    // begun to quit.
    QSystemTrayIcon* trayIcon() const { return m_tray; }

private:
    QSystemTrayIcon* tray();   // made at the first need, unless quitting
    void releaseMenu();
    void release();

    QSystemTrayIcon* m_tray = nullptr;
    bool m_released = false;
    QPointer<QMenu> m_menu;
    QIcon m_image;
    QString m_toolTip;
    bool m_placed = false;
};
