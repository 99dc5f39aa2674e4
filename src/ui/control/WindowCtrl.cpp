#include "ui/control/WindowCtrl.h"

#include "core/MenuBar1.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QPointer>

// Placeholder until the window's controls are built: an empty window that
// quits the program when it closes.

namespace {
QPointer<WindowCtrl> current;
}

WindowCtrl* WindowCtrl::instance()
{
    if (!current) {
        current = new WindowCtrl;
        current->show();
        current->Event_Open();
    }
    return current;
}

bool WindowCtrl::exists()
{
    return !current.isNull();
}

WindowCtrl::WindowCtrl()
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Untitled"));
    resize(404, 120);
    MenuBar1::instance()->attachTo(this);
    MenuBar1::setQuitHandler([] {
        if (current)
            current->close();
        else
            QCoreApplication::quit();
    });
}

WindowCtrl::~WindowCtrl() = default;

void WindowCtrl::closeEvent(QCloseEvent* event)
{
    event->accept();
    Event_Close();
}

void WindowCtrl::Event_Close()
{
    QCoreApplication::quit();
}

void WindowCtrl::Event_EnableMenuItems() {}
void WindowCtrl::Event_Open()
{
    setWindowTitle(QStringLiteral("Tolvane"));
}
bool WindowCtrl::_MenuOpzioni_Action() { return true; }
bool WindowCtrl::_MenuAggiornaServer_Action() { return true; }
bool WindowCtrl::_MenuResettaTolvane_Action() { return true; }
QString WindowCtrl::ParseVersion() { return QString(); }
void WindowCtrl::StartDaemon() {}
int WindowCtrl::GetPID() { return -1; }
void WindowCtrl::StopDaemon() {}
void WindowCtrl::CommutaVistaOpzioni() {}
void WindowCtrl::StartStopServer() {}
