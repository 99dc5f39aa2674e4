#include "ui/control/WindowCtrl.h"
#include "ui/plugins/WindowPlugInInfo.h"

#include "core/AppBase.h"
#include "core/DaemonService.h"
#include "core/DaemonWatch.h"
#include "core/DesktopMenus.h"
#include "core/LocalizationModule.h"
#include "platform/Shell.h"
#include "platform/WindowPlace.h"
#include "ui/common/AppCommands.h"
#include "ui/common/DeactivableControls.h"
#include "ui/common/MenuBar1.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QMenuBar>
#include <QToolButton>
#include <QWindowStateChangeEvent>

namespace {
// The open main window. Cleared as soon as the window closes, so the next
// instance() builds a new one even before the old one is deleted.
QPointer<WindowCtrl> current;

} // namespace

WindowCtrl* WindowCtrl::instance()
{
    if (!current) {
        auto* window = new WindowCtrl;
        current = window;
        window->Layout();
        platform::followMinimised(window);
        window->CreateControls();
        window->AddMenuHandlers();
        window->OpenControls();
        // Shown by its opening, once the preferences have placed it: a window
        // placed before it is first shown takes the point as its frame's.
        window->Event_Open();
    }
    return current;
}

bool WindowCtrl::exists()
{
    return !current.isNull();
}

namespace {
DaemonWatch& theWatch()
{
    return AppBase::instance()->Daemon().watch();
}
} // namespace

WindowCtrl::WindowCtrl()
    : ForceStatusUpdate(theWatch().ForceStatusUpdate)
    , ServerRunningBeforeAppOpen(theWatch().ServerRunningBeforeAppOpen)
    , WaitUpdateCheckBeforeQuit(theWatch().WaitUpdateCheckBeforeQuit)
{
    // A new window's flags are all false.
    theWatch().resetFlags();
    setAttribute(Qt::WA_DeleteOnClose);
    // The menu bar's enabling while no window of ours is in front.
    MenuBar1::instance()->setApplicationEnabler(this);
    MenuBar1::setQuitHandler([] {
        // Quitting is never taken for the rebuild after a daemon update: the
        // closing saves, stops and quits as always.
        if (AppBase::instance())
            AppBase::instance()->ReopenWindow = false;
        if (current)
            current->close();
        else
            QCoreApplication::quit();
    });
}

bool WindowCtrl::LastDaemonStatus() const
{
    return watch().LastDaemonStatus();
}

WindowCtrl::~WindowCtrl()
{
    // The status loop goes on without a window: only the quit ends it.
    if (current == this)
        current = nullptr;
}

platform::Shell* WindowCtrl::renewShell(platform::Shell*& slot)
{
    delete slot;
    slot = new platform::Shell(this);
    slot->Mode = platform::Shell::Synchronous;
    return slot;
}

void WindowCtrl::closeEvent(QCloseEvent* event)
{
    event->accept();
    // The closing still reads this window (the preferences are saved from
    // its controls); only then is it no longer the open main window.
    Event_Close();
    if (current == this)
        current = nullptr;
}

void WindowCtrl::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Minimised or brought back (by the user or a command): the mail-client
    // settings drawer goes and comes with the window, and the status menu
    // offers the other of Show and Hide.
    if (event->type() == QEvent::WindowStateChange) {
        const bool wasMinimized = static_cast<QWindowStateChangeEvent*>(event)->oldState() & Qt::WindowMinimized;
        if (wasMinimized == isMinimized())
            return;
        if (isMinimized())
            hideClientDrawer();
        else
            followDrawer(service().state() == DaemonService::State::Running, true);
        if (AppCommands* commands = appCommands())
            commands->CreaMenuStato();
    }
}

void WindowCtrl::Event_Close()
{
    // A rebuild after a daemon update replaces the window and goes on.
    if (AppBase::instance() && AppBase::instance()->ReopenWindow)
        return;
    closeService();
    QCoreApplication::quit();
}

void WindowCtrl::Event_Open()
{
    renewShell(MyShell);
    renewShell(ExeShell);
    openService();

    // Row 0 of the identity chooser is the field's text as laid out, the
    // random-browser text, whatever identity the preferences bring.
    {
        const QSignalBlocker blocker(m_MenuIdentificazione);
        m_MenuIdentificazione->insertItem(0, m_FieldIdentificazione->text());
        m_MenuIdentificazione->setCurrentIndex(0);
    }
    m_LabelStato->setText(DesktopMenus::stateLine(DesktopMenus::Shown::Nothing));

    if (AppCommands* commands = appCommands())
        commands->LeggiPreferenze();
    // What the controls now hold is the daemon's and the watch's.
    publishSettings();
    // The keyboard belongs on the main button, which stays disabled until
    // the daemon's state is first shown: meanwhile the window holds it, so
    // that no other control takes it (a Space would act there), and hands
    // it on when the button is enabled.
    m_keyboardForButton = true;
    setFocus(Qt::OtherFocusReason);
    show();
    startService();
}

void WindowCtrl::AddMenuHandlers()
{
    MenuBar1* bar = MenuBar1::instance();
    bar->bind(QStringLiteral("MenuOpzioni"), [this] { return _MenuOpzioni_Action(); }, this);
    bar->bind(QStringLiteral("MenuAggiornaServer"), [this] { return _MenuAggiornaServer_Action(); }, this);
    bar->bind(QStringLiteral("MenuResettaTolvane"), [this] { return _MenuResettaTolvane_Action(); }, this);
    bar->bind(QStringLiteral("MenuClientPosta"), [this] { return _MenuClientPosta_Action(); }, this);
}

void WindowCtrl::Event_EnableMenuItems()
{
    MenuBar1* bar = MenuBar1::instance();
    for (const char* name : {"AppleAboutBox", "MenuAvviaArrestaServer", "MenuFinestra", "MenuResoconto",
                             "MenuCartellaPlugins", "MenuMakeDonation", "MenuOpzioni"})
        bar->item(QLatin1String(name))->setEnabled(true);
    // Updating and resetting only while the daemon is stopped (and installed).
    if (!service().isRunning() && !AppBase::instance()->Daemon().isInstalling()) {
        bar->item(QStringLiteral("MenuAggiornaServer"))->setEnabled(true);
        bar->item(QStringLiteral("MenuResettaTolvane"))->setEnabled(true);
    }
    if (clientDrawerShown())
        bar->item(QStringLiteral("MenuClientPosta"))->setEnabled(true);
}

bool WindowCtrl::_MenuOpzioni_Action()
{
    m_TriangoloOpzioni->setChecked(!m_TriangoloOpzioni->isChecked());
    return false;
}

bool WindowCtrl::_MenuAggiornaServer_Action()
{
    if (AppBase::instance()->Daemon().isInstalling())
        return false;
    if (AppCommands* commands = appCommands())
        commands->CheckUpdate();
    return false;
}

bool WindowCtrl::_MenuResettaTolvane_Action()
{
    if (AppBase::instance()->Daemon().isInstalling())
        return false;
    if (AppCommands* commands = appCommands())
        commands->ResetTolvane();
    return false;
}

void WindowCtrl::TriangoloOpzioni_Action()
{
    CommutaVistaOpzioni();
}

void WindowCtrl::CommutaVistaOpzioni()
{
    const bool open = m_TriangoloOpzioni->isChecked();
    m_TriangoloOpzioni->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    if (!open)
        WindowPlugInInfo::closeIfOpen();
    const int height = open ? ExpandedHeight : CollapsedHeight;
    m_content->setFixedSize(ContentWidth, height);
    setFixedSize(ContentWidth, height + menuBarHeight());
    m_TabPanel1->setVisible(open);
}

int WindowCtrl::menuBarHeight() const
{
    const int forWidth = m_menuBar->heightForWidth(ContentWidth);
    return forWidth > 0 ? forWidth : m_menuBar->sizeHint().height();
}

int WindowCtrl::contentHeight() const
{
    return m_content->height();
}
