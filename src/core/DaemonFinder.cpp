#include "core/DaemonFinder.h"

#include "platform/FolderWatch.h"

#include <QPointer>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <sys/resource.h>
#include <unistd.h>

// What the finder and its thread share: the thread's scanner, and the word
// that ends a look at once when the program quits.
struct DaemonFinder::Shared {
    std::atomic<bool> cancel{false};
    platform::ProcessScanner scanner;   // used on the thread only
};

DaemonFinder::DaemonFinder(QObject* parent)
    : QObject(parent)
    , m_watch(new platform::FolderWatch(this))
    , m_safety(new QTimer(this))
    , m_followUp(new QTimer(this))
    , m_shared(std::make_shared<Shared>())
{
    qRegisterMetaType<DaemonFinder::Look>();
    connect(m_safety, &QTimer::timeout, this, [this] {
        if (m_searching && !m_watch->isWatching())
            watchFolder();
        look();
    });
    m_followUp->setSingleShot(true);
    connect(m_followUp, &QTimer::timeout, this, [this] { look(true); });
    connect(m_watch, &platform::FolderWatch::opened, this, [this] {
        look(true);
        m_followUp->start(FollowUp);
    });
    // The folder went (a reset, a first start): it is watched again once it
    // is back; meanwhile the safety looks go on.
    connect(m_watch, &platform::FolderWatch::lost, this, [this] { look(true); });
}

DaemonFinder::~DaemonFinder()
{
    if (m_thread) {
        // A look under way ends at its next process; the wait is bounded all
        // the same, and a thread that outlives it is left to end by itself.
        m_shared->cancel = true;
        m_thread->quit();
        if (m_thread->wait(QDeadlineTimer(2000))) {
            delete m_worker;   // its thread has ended: nothing else uses it
            delete m_thread;
        } else {
            m_thread->setParent(nullptr);
            connect(m_thread, &QThread::finished, m_thread, &QObject::deleteLater);
        }
    }
}

void DaemonFinder::setProgram(const QString& folder, const QString& binary)
{
    if (folder == m_folder && binary == m_binary)
        return;
    m_folder = folder;
    m_binary = binary;
    ++m_generation;
    m_looked = false;
    // An answer under way is of the old program: dropped when it comes.
    m_running = m_again = m_againFull = false;
    m_watch->stop();
    arm();
}

void DaemonFinder::setTable(platform::ProcessTable* table)
{
    m_table = table;
    ++m_generation;
    m_looked = false;
    m_running = m_again = m_againFull = false;
}

void DaemonFinder::setSearching(bool on)
{
    if (on == m_searching)
        return;
    m_searching = on;
    arm();
}

void DaemonFinder::setGroup(qint64 group)
{
    if (group == m_group)
        return;
    m_group = group;
    arm();
}

bool DaemonFinder::watchesFolder() const
{
    return m_watch->isWatching();
}

void DaemonFinder::watchFolder()
{
    if (!m_folder.isEmpty() && !m_binary.isEmpty())
        m_watch->watch(m_folder, m_binary);
}

void DaemonFinder::arm()
{
    if (m_searching && !m_watch->isWatching())
        watchFolder();
    else if (!m_searching)
        m_watch->stop();
    if (m_group > 1) {
        m_safety->setTimerType(Qt::CoarseTimer);
        m_safety->start(StartInterval);
    } else if (m_searching) {
        // Nothing needs it on the dot: the kernel may fold its wake-ups into others.
        m_safety->setTimerType(Qt::VeryCoarseTimer);
        if (!m_safety->isActive() || m_safety->interval() != SafetyInterval)
            m_safety->start(SafetyInterval);
    } else {
        m_safety->stop();
    }
}

void DaemonFinder::look(bool full)
{
    if (m_binary.isEmpty())
        return;
    // A folder that was missing (made again meanwhile) is watched from now on.
    if (m_searching && !m_watch->isWatching())
        watchFolder();
    if (m_running) {
        m_again = true;
        m_againFull = m_againFull || full;
        return;
    }
    ++m_looks;
    const qint64 group = m_group;
    if (m_table) {
        Look seen;
        seen.named = m_table->scan(m_binary);
        seen.group = group;
        seen.groupAlive = group > 1 && m_table->groupAlive(group);
        seen.number = m_looks;
        deliver(seen);
        return;
    }
    if (!m_thread) {
        m_thread = new QThread(this);
        m_thread->setObjectName(QStringLiteral("DaemonFinder"));
        m_worker = new QObject;
        m_worker->moveToThread(m_thread);
        // Its looks give way to the program's own work (and everyone else's)
        // when the processors are busy.
        connect(m_thread, &QThread::started, m_worker, [] { ::setpriority(PRIO_PROCESS, pid_t(::gettid()), 10); },
                Qt::DirectConnection);
        m_thread->start();
    }
    m_running = true;
    const std::shared_ptr<Shared> shared = m_shared;
    const QString binary = m_binary;
    const quint64 generation = m_generation;
    const int number = m_looks;
    DaemonFinder* self = this;
    QMetaObject::invokeMethod(
        m_worker,
        [shared, binary, full, group, generation, number, self] {
            bool groupSeen = false;
            const platform::ProcessScanner::Pass pass =
                shared->scanner.scan(binary, full, group, &groupSeen, &shared->cancel);
            if (pass.cancelled)
                return;
            Look seen;
            seen.named = pass.named;
            seen.group = group;
            seen.groupAlive = groupSeen;
            seen.number = number;
            // The finder waits for this thread before it goes.
            QMetaObject::invokeMethod(
                self, [self, seen, generation] {
                    if (generation != self->m_generation)
                        return;   // of a program or table since replaced
                    self->m_running = false;
                    self->deliver(seen);
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void DaemonFinder::deliver(const Look& seen)
{
    m_looked = true;
    emit looked(seen);
    if (m_again && !m_running) {
        const bool full = m_againFull;
        m_again = m_againFull = false;
        look(full);
    }
}
