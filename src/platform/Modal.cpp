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
        // Guarded from the start: the window may be closed or deleted while
        // it waits its turn (a quit), and then nothing more is done with it.
        const QPointer<QWidget> guard(window);
        if (!guard)
            return;
        const UserWait waiting;
        // After a notice that is up, not over it.
        waitForNotices();
        if (!guard)
            return;
        const Qt::WindowModality before = guard->windowModality();
        if (guard->isVisible())
            guard->hide();
        guard->setWindowModality(Qt::ApplicationModal);
        QEventLoop loop;
        HideWatcher watcher(guard, &loop);
        guard->show();
        if (guard) {
            guard->raise();
            guard->activateWindow();
        }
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
