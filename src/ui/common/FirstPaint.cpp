#include "ui/common/FirstPaint.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>

#include <vector>

namespace {

struct Pending {
    QPointer<QObject> context;
    std::function<void()> work;
};

// Watches the application's events until the first paint, then runs what
// waits for it.
class Watch : public QObject
{
public:
    static Watch& instance()
    {
        static Watch watch;
        return watch;
    }

    bool painted = false;

    void add(QObject* context, std::function<void()> work, int latestMs)
    {
        QCoreApplication* application = QCoreApplication::instance();
        if (painted || !application) {
            QTimer::singleShot(0, context, std::move(work));
            return;
        }
        if (m_pending.empty())
            application->installEventFilter(this);
        const quint64 id = ++m_lastId;
        m_pending.push_back({id, {context, std::move(work)}});
        // No paint in time (nothing shown): the work runs all the same.
        QTimer::singleShot(latestMs, context, [this, id] { run(id); });
    }

    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !painted) {
            painted = true;
            QCoreApplication::instance()->removeEventFilter(this);
            // After this paint has been drawn and shown, and after what it
            // queued itself (a second turn): the work comes last.
            QTimer::singleShot(0, this, [this] { QTimer::singleShot(0, this, [this] { runAll(); }); });
        }
        return false;
    }

private:
    struct Entry {
        quint64 id;
        Pending pending;
    };

    void run(quint64 id)
    {
        for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
            if (it->id != id)
                continue;
            const Pending pending = std::move(it->pending);
            m_pending.erase(it);
            if (pending.context)
                pending.work();
            break;
        }
        if (m_pending.empty() && !painted && QCoreApplication::instance())
            QCoreApplication::instance()->removeEventFilter(this);
    }

    // One piece of work a turn, in the order they came: the events that
    // arrive meanwhile (input, paints, the daemon's answers) are handled
    // between them.
    void runAll()
    {
        if (m_pending.empty())
            return;
        const Pending pending = std::move(m_pending.front().pending);
        m_pending.erase(m_pending.begin());
        if (!m_pending.empty())
            FirstPaint::nextTurn(this, [this] { runAll(); });
        if (pending.context)
            pending.work();
    }

    std::vector<Entry> m_pending;
    quint64 m_lastId = 0;
};

} // namespace

namespace FirstPaint {

void nextTurn(QObject* context, std::function<void()> work)
{
    // A timer of its own: the timers that are due are handled in one pass,
    // in the order they fall due, after the window system's events.
    auto* timer = new QTimer(context);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, work = std::move(work)] {
        timer->deleteLater();
        work();
    });
    timer->start(0);
}

void after(QObject* context, std::function<void()> work, int latestMs)
{
    Watch::instance().add(context, std::move(work), latestMs);
}

} // namespace FirstPaint
