#include "app/StatusBarItem.h"

#include "app/App.h"
#include "core/DaemonWatch.h"
#include "platform/Desktop.h"
#include "ui/control/WindowCtrl.h"

#include <QCoreApplication>
#include <QCursor>
#include <QMenu>
#include <QSystemTrayIcon>

namespace {
int liveEntries = 0;
}

StatusMenuItem::StatusMenuItem(const QString& text, QObject* parent)
    : QAction(text, parent)
{
    ++liveEntries;
    connect(this, &QAction::triggered, this, [this] { Event_Action(); });
}

StatusMenuItem::~StatusMenuItem()
{
    --liveEntries;
}

int StatusMenuItem::liveCount()
{
    return liveEntries;
}

void StatusMenuItem::Event_Action()
{
    App* app = App::instance();
    if (!app)
        return;
    switch (m_tag) {
    case 1:
        WindowCtrl::instance()->StartStopServer(m_offersStop ? DaemonWatch::Wanted::Stop : DaemonWatch::Wanted::Start);
        break;
    case 2:
        app->_MenuFinestra_Action();
        break;
    case 3:
        app->_MenuResoconto_Action();
        break;
    case 4:
        app->MostraCartellaPlugins();
        break;
    default:
        break;
    }
}

StatusBarItem::StatusBarItem(QObject* parent)
    : QObject(parent)
{
    // The tray icon holds a widget, which must go while the application
    // still runs: the item itself may live until the application is deleted.
    if (QCoreApplication* application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this, &StatusBarItem::release);
}

QSystemTrayIcon* StatusBarItem::tray()
{
    // Made when the item is first placed: making it asks the desktop for its
    // tray, which the program's first picture need not wait for.
    if (!m_tray && !m_released) {
        m_tray = new QSystemTrayIcon(this);
        m_tray->setIcon(m_image);
        m_tray->setToolTip(m_toolTip);
        m_tray->setContextMenu(m_menu);
        // The right button opens the context menu by itself; the left one and
        // a double click open the same menu here.
        connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                Event_Action();
        });
    }
    return m_tray;
}

void StatusBarItem::Event_Action()
{
    if (!m_menu || m_menu->isVisible())
        return;
    m_menu->popup(QCursor::pos());
    m_menu->activateWindow();
}

void StatusBarItem::setToolTip(const QString& text)
{
    m_toolTip = text;
    if (m_tray)
        m_tray->setToolTip(text);
}

StatusBarItem::~StatusBarItem()
{
    release();
}

void StatusBarItem::release()
{
    m_released = true;
    if (m_tray) {
        m_tray->hide();
        m_tray->setContextMenu(nullptr);
    }
    delete m_menu;
    m_placed = false;
    delete m_tray;
    m_tray = nullptr;
}

bool StatusBarItem::Available()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

bool StatusBarItem::CreateMenuRight(int)
{
    if (!tray())
        return false;
    m_placed = true;
    // The tray shows nothing without a picture; setImage shows it then.
    if (!m_image.isNull())
        m_tray->show();
    return Available();
}

void StatusBarItem::setImage(const QIcon& image)
{
    m_image = image;
    if (!m_tray)
        return;   // the picture is given to the tray when it is made
    m_tray->setIcon(image);
    if (m_placed && !image.isNull())
        m_tray->show();
}

void StatusBarItem::setMenu(QMenu* menu)
{
    if (menu == m_menu)
        return;
    releaseMenu();
    m_menu = menu;
    if (menu)
        menu->setParent(nullptr);
    if (m_tray)
        m_tray->setContextMenu(menu);
}

void StatusBarItem::releaseMenu()
{
    if (!m_menu)
        return;
    if (m_tray)
        m_tray->setContextMenu(nullptr);
    // Later: the menu may be the one whose entry is running now.
    m_menu->deleteLater();
    m_menu = nullptr;
}

quintptr StatusBarItem::Handle() const
{
    return m_placed ? reinterpret_cast<quintptr>(m_tray) : 0;
}

bool StatusBarItem::isShown() const
{
    return m_placed && m_tray && m_tray->isVisible() && platform::desktop().TrayAvailable();
}

void StatusBarItem::Close()
{
    if (m_tray)
        m_tray->hide();
    releaseMenu();
    m_placed = false;
}
