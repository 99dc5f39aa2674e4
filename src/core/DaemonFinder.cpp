#include "core/DaemonFinder.h"

#include "platform/FolderWatch.h"

#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <sys/resource.h>
#include <unistd.h>

// What the finder and its thread share: the thread's scanner, the word that
// ends a look at once when the program quits, and the finder itself while it
// lives. A look that outlives the finder keeps this alive and tells nobody.
struct DaemonFinder::Shared {
    Shared(const QString& root, DaemonFinder* owner) : finder(owner), scanner(root) {}
    std::mutex mutex;
    DaemonFinder* finder;               // cleared when the finder goes
    std::atomic<bool> cancel{false};
    platform::ProcessScanner scanner;   // used on the thread only
};

DaemonFinder::DaemonFinder(QObject* parent)
    : QObject(parent)
    , m_watch(new platform::FolderWatch(this))
    , m_safety(new QTimer(this))
    , m_followUp(new QTimer(this))
    , m_shared(std::make_shared<Shared>(QStringLiteral("/proc"), this))
{
    qRegisterMetaType<DaemonFinder::Look>();
    // A look also watches the folder again where it could not be.
    connect(m_safety, &QTimer::timeout, this, [this] { look(); });
    m_followUp->setSingleShot(true);
    connect(m_followUp, &QTimer::timeout, this, [this] { look(true); });
    connect(m_watch, &platform::FolderWatch::opened, this, [this] {
        look(true);
        m_followUp->start(FollowUp);
    });
    // The folder went (a reset, a first start): it is watched again once it
    // is back; meanwhile the safety looks go on.
    connect(m_watch, &platform::FolderWatch::lost, this, [this] {
        armTimer();
        look(true);
    });
}

DaemonFinder::~DaemonFinder()
{
    // Nothing of a look still under way reaches us from now on.
    {
        const std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->finder = nullptr;
    }
    if (m_thread) {
        // A look under way ends at its next process; the wait is bounded all
        // the same, and a thread that outlives it ends by itself, its worker
        // with it.
        m_shared->cancel = true;
        m_thread->quit();
        if (m_thread->wait(QDeadlineTimer(2000))) {
            delete m_worker;   // its thread has ended: nothing else uses it
            delete m_thread;
        } else {
            m_thread->setParent(nullptr);
            connect(m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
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

void DaemonFinder::setProcessRoot(const QString& root)
{
    {
        const std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->finder = nullptr;
    }
    m_shared->cancel = true;
    m_shared = std::make_shared<Shared>(root, this);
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

bool DaemonFinder::watchesFolder() const
{
    return m_watch->isWatching();
}

int DaemonFinder::lookInterval() const
{
    return m_watch->isWatching() ? SafetyInterval : UnwatchedInterval;
}

void DaemonFinder::watchFolder()
{
    if (m_folder.isEmpty() || m_binary.isEmpty())
        return;
    const bool watching = m_watch->watch(m_folder, m_binary);
    // Told once when it fails, and once when it works again.
    if (watching == m_watchFailed) {
        m_watchFailed = !watching;
        emit note(watching ? QStringLiteral("Daemon finder: the working folder %1 is watched again.").arg(m_folder)
                           : QStringLiteral("Daemon finder: the working folder %1 cannot be watched (%2); the daemon "
                                            "is looked for every %3 ms instead.")
                                 .arg(m_folder, m_watch->errorString())
                                 .arg(UnwatchedInterval));
    }
    armTimer();
}

void DaemonFinder::arm()
{
    if (m_searching && !m_watch->isWatching())
        watchFolder();
    else if (!m_searching)
        m_watch->stop();
    armTimer();
}

void DaemonFinder::armTimer()
{
    if (!m_searching) {
        m_safety->stop();
        return;
    }
    const int interval = lookInterval();
    // The slow looks need not come on the dot: the kernel may fold their
    // wake-ups into others.
    m_safety->setTimerType(interval >= SafetyInterval ? Qt::VeryCoarseTimer : Qt::CoarseTimer);
    if (!m_safety->isActive() || m_safety->interval() != interval)
        m_safety->start(interval);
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
    if (m_table) {
        Look seen;
        seen.named = m_table->scan(m_binary);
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
    // Every process is looked at for an exec at least every ExecInterval,
    // however often the looks come.
    const int listEvery = std::max(1, ExecInterval / std::max(1, m_searching ? lookInterval() : SafetyInterval));
    QMetaObject::invokeMethod(
        m_worker,
        [shared, binary, full, generation, number, listEvery] {
            shared->scanner.ListEvery = listEvery;
            const platform::ProcessScanner::Pass pass = shared->scanner.scan(binary, full, &shared->cancel);
            if (pass.cancelled)
                return;
            Look seen;
            seen.named = pass.named;
            seen.number = number;
            // Posted under the lock: the finder cannot go meanwhile, and a
            // call posted to a finder that goes later is dropped with it.
            const std::lock_guard<std::mutex> lock(shared->mutex);
            if (DaemonFinder* self = shared->finder)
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
