#include "platform/Modal.h"

#include "platform/Dialogs.h"

#include <QEvent>
#include <QEventLoop>
#include <QPointer>
#include <QWidget>

namespace platform {

namespace {

// Ends the nested loop when the window is closed, hidden by the program or
// destroyed. A hide that comes from the window system (minimised, moved to
// another desktop, hidden by the window manager) does not end it: the window
// is still open and comes back.
class HideWatcher : public QObject
{
public:
    HideWatcher(QWidget* window, QEventLoop* loop)
        : m_loop(loop)
    {
        window->installEventFilter(this);
        connect(window, &QObject::destroyed, loop, &QEventLoop::quit);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Hide && !event->spontaneous())
            m_loop->quit();
        return false;
    }

private:
    QEventLoop* m_loop;
};

class QtModalRunner : public ModalRunner
{
public:
    void ShowModal(QWidget* window) override
    {
        if (!window)
            return;
        // After a notice that is up, not over it.
        waitForNotices();
        QPointer<QWidget> guard(window);
        if (!guard)
            return;
        const Qt::WindowModality before = window->windowModality();
        if (window->isVisible())
            window->hide();
        window->setWindowModality(Qt::ApplicationModal);
        QEventLoop loop;
        HideWatcher watcher(window, &loop);
        window->show();
        window->raise();
        window->activateWindow();
        if (guard && guard->isVisible())
            loop.exec(QEventLoop::DialogExec);
        if (guard) {
            guard->removeEventFilter(&watcher);
            guard->setWindowModality(before);
        }
    }
};

QtModalRunner& realRunner()
{
    static QtModalRunner runner;
    return runner;
}

ModalRunner* current = nullptr;

} // namespace

ModalRunner& modal()
{
    return current ? *current : realRunner();
}

void setModal(ModalRunner* runner)
{
    current = runner;
}

} // namespace platform
