#include "ui/control/WindowCtrl.h"

#include "core/MenuBar1.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QPointer>

namespace {
QPointer<WindowCtrl> current;
}

WindowCtrl* WindowCtrl::instance()
{
    if (!current) {
        current = new WindowCtrl;
        current->show();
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
    setWindowTitle(QStringLiteral("Tolvane"));
    resize(404, 120);
    MenuBar1::instance()->attachTo(this);
    MenuBar1::setQuitHandler([] {
        if (current)
            current->close();
        else
            QCoreApplication::quit();
    });
}

void WindowCtrl::closeEvent(QCloseEvent* event)
{
    event->accept();
    QCoreApplication::quit();
}
