#include "platform/Reaper.h"

#include "platform/Workers.h"

#include <QCoreApplication>
#include <QPointer>
#include <QProcess>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <unordered_set>

namespace platform {

namespace {

// The write end of the pipe that SIGCHLD wakes the event loop through, and
// the handler that was there before (called after ours).
int wakeFd = -1;
struct sigaction previousHandler {};

void wake()
{
    if (wakeFd >= 0) {
        const char byte = 1;
        (void)::write(wakeFd, &byte, 1);
    }
}

void onChildSignal(int signal, siginfo_t* info, void* context)
{
    const int saved = errno;
    wake();
    if (previousHandler.sa_flags & SA_SIGINFO) {
        if (previousHandler.sa_sigaction)
            previousHandler.sa_sigaction(signal, info, context);
    } else if (previousHandler.sa_handler != SIG_DFL && previousHandler.sa_handler != SIG_IGN
               && previousHandler.sa_handler) {
        previousHandler.sa_handler(signal);
    }
    errno = saved;
}

// The sessions of orphans of no launch that are remembered.
constexpr qsizetype ForeignSessionsKept = 64;

// The children started here whose ends others take in, and the starts under
// way (their ids not known yet); whether a look left something unreaped
// because of one.
std::mutex startsMutex;
std::unordered_set<qint64> startedHere;
int startsUnderWay = 0;
bool reapDeferred = false;

// The reaper while it lives, for a listing made on a worker to reach it.
std::mutex aliveMutex;
Reaper* alive = nullptr;

// Takes the end of a child that has ended, by its id alone; nothing when
// there was none to take.
std::optional<ProcessEnd> reap(qint64 pid)
{
    siginfo_t info{};
    if (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG) != 0 || info.si_pid != pid_t(pid))
        return std::nullopt;
    return ProcessEnd{info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED, info.si_status};
}

// The children of a process as a listing showed them, each read again: still
// there and still that process's child.
QList<ProcessInfo> listedChildren(const ChildrenIndex& index, qint64 pid)
{
    QList<ProcessInfo> children;
    for (const ProcessInfo& listed : index.value(pid))
        if (const std::optional<ProcessInfo> now = processStat(listed.pid);
            now && now->parent == pid && now->startTime == listed.startTime)
            children << *now;
    return children;
}

} // namespace

Reaper::Reaper(QObject* parent)
    : QObject(parent)
{
    const std::lock_guard lock(aliveMutex);
    alive = this;
}

Reaper::~Reaper()
{
    const std::lock_guard lock(aliveMutex);
    if (alive == this)
        alive = nullptr;
}

Reaper& Reaper::instance()
{
    static QPointer<Reaper> reaper;
    if (!reaper)
        reaper = new Reaper(QCoreApplication::instance());
    return *reaper;
}

bool Reaper::enable()
{
    if (m_enabled)
        return m_subreaper;
    m_enabled = true;
    static int readFd = -1;
    if (wakeFd < 0) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
            readFd = fds[0];
            wakeFd = fds[1];
            struct sigaction action {};
            action.sa_sigaction = onChildSignal;
            ::sigemptyset(&action.sa_mask);
            action.sa_flags = SA_SIGINFO | SA_RESTART | SA_NOCLDSTOP;
            ::sigaction(SIGCHLD, &action, &previousHandler);
        }
    }
    if (readFd >= 0) {
        m_notifier = new QSocketNotifier(qintptr(readFd), QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &Reaper::onSignal);
    }
    static const bool subreaper = ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0;
    m_subreaper = subreaper;
    look();
    return m_subreaper;
}

void Reaper::onSignal()
{
    char buffer[64];
    while (::read(int(m_notifier->socket()), buffer, sizeof buffer) > 0) {
    }
    look();
    emit childEnded();
}

void Reaper::look()
{
    if (childListsKept())
        lookAt(childrenOf(::getpid()));
    else
        askListing();
}

void Reaper::askListing()
{
    if (m_listing) {
        m_listAgain = true;
        return;
    }
    m_listing = true;
    Workers::start([] {
        const ChildrenIndex index = childrenIndex();
        // Posted under the lock: the reaper cannot go meanwhile, and a call
        // posted to one that goes later is dropped with it.
        const std::lock_guard lock(aliveMutex);
        if (Reaper* self = alive)
            QMetaObject::invokeMethod(self, [self, index] { self->takeListing(index); }, Qt::QueuedConnection);
    });
}

void Reaper::takeListing(const ChildrenIndex& index)
{
    m_index = index;
    m_listing = false;
    lookAt(listedChildren(m_index, ::getpid()));
    emit listed();
    if (std::exchange(m_listAgain, false))
        askListing();
}

void Reaper::lookNow()
{
    if (childListsKept()) {
        lookAt(childrenOf(::getpid()));
        return;
    }
    m_index = childrenIndex();
    lookAt(listedChildren(m_index, ::getpid()));
}

QList<ProcessInfo> Reaper::children() const
{
    QList<ProcessInfo> children = m_last.values();
    std::sort(children.begin(), children.end(), [](const ProcessInfo& a, const ProcessInfo& b) { return a.pid < b.pid; });
    return children;
}

QList<ProcessInfo> Reaper::tree(const ProcessInfo& root, int most) const
{
    const bool kept = childListsKept();
    QList<ProcessInfo> tree{root};
    QSet<qint64> seen{root.pid};
    for (qsizetype next = 0; next < tree.size() && tree.size() < most; ++next) {
        const qint64 parent = tree.at(next).pid;
        for (const ProcessInfo& child : kept ? childrenOf(parent) : listedChildren(m_index, parent)) {
            if (child.pid > 1 && !seen.contains(child.pid) && tree.size() < most) {
                seen.insert(child.pid);
                tree << child;
            }
        }
    }
    return tree;
}

void Reaper::lookAt(const QList<ProcessInfo>& children)
{
    QHash<qint64, ProcessInfo> now;
    QList<ProcessInfo> appeared;
    QList<ProcessInfo> ended;
    for (const ProcessInfo& child : children) {
        now.insert(child.pid, child);
        const auto before = m_last.constFind(child.pid);
        if (before == m_last.cend() || before->startTime != child.startTime)
            appeared << child;
        else if (!before->zombie && child.zombie)
            ended << child;
    }
    for (const ProcessInfo& before : std::as_const(m_last)) {
        const auto still = now.constFind(before.pid);
        if (!before.zombie && (still == now.cend() || still->startTime != before.startTime))
            ended << before;
    }
    if (!appeared.isEmpty()) {
        for (Lineage* lineage : std::as_const(m_lineages))
            lineage->adopt(appeared, ended);
        // What came to no launch came from elsewhere, with its session.
        const qint64 session = qint64(::getsid(0));
        for (const ProcessInfo& child : std::as_const(appeared)) {
            if (child.session == session || m_foreignSessions.contains(child.session)
                || std::any_of(m_lineages.cbegin(), m_lineages.cend(),
                               [&child](const Lineage* lineage) { return lineage->isOwn(child); }))
                continue;
            m_foreignSessions << child.session;
            if (m_foreignSessions.size() > ForeignSessionsKept)
                m_foreignSessions.removeFirst();
        }
    }
    // The orphans that ended, reaped by their ids: not one a follower takes
    // in, nor one started here (Qt's), nor anything while a start is under
    // way whose id is not known yet (the start says when it is).
    {
        const std::lock_guard lock(startsMutex);
        if (startsUnderWay > 0)
            reapDeferred = true;
    }
    for (const ProcessInfo& child : children) {
        if (!child.zombie || m_claims.contains(child.pid))
            continue;
        {
            const std::lock_guard lock(startsMutex);
            if (startsUnderWay > 0 || startedHere.count(child.pid))
                continue;
        }
        const std::optional<ProcessEnd> end = reap(child.pid);
        if (!end)
            continue;
        now.remove(child.pid);
        for (Lineage* lineage : std::as_const(m_lineages))
            if (lineage->isOwn(child))
                lineage->reaped(child, *end);
    }
    m_last = now;
}

void Reaper::claim(qint64 pid)
{
    if (pid > 1)
        m_claims.insert(pid);
}

void Reaper::release(qint64 pid)
{
    if (!m_claims.remove(pid))
        return;
    // Ended meanwhile: nobody else will take its end.
    if (const std::optional<ProcessInfo> child = processStat(pid);
        child && child->zombie && child->parent == ::getpid() && !isStartedHere(pid))
        reap(pid);
}

void Reaper::addLineage(Lineage* lineage)
{
    if (!m_lineages.contains(lineage))
        m_lineages << lineage;
}

void Reaper::removeLineage(Lineage* lineage)
{
    m_lineages.removeAll(lineage);
}

void Reaper::beginStart()
{
    const std::lock_guard lock(startsMutex);
    ++startsUnderWay;
}

void Reaper::endStart(qint64 pid)
{
    bool again = false;
    {
        const std::lock_guard lock(startsMutex);
        if (pid > 1)
            startedHere.insert(pid);
        startsUnderWay = std::max(0, startsUnderWay - 1);
        again = startsUnderWay == 0 && std::exchange(reapDeferred, false);
    }
    // What a look left while the start was under way is looked at again.
    if (again)
        wake();
}

void Reaper::forgetStart(qint64 pid)
{
    const std::lock_guard lock(startsMutex);
    startedHere.erase(pid);
}

void Reaper::start(QProcess& process, const QString& program, const QStringList& arguments)
{
    beginStart();
    process.start(program, arguments);
    const qint64 pid = process.processId();
    endStart(pid);
    if (pid > 1)
        QObject::connect(&process, &QObject::destroyed, [pid] { forgetStart(pid); });
}

bool Reaper::isStartedHere(qint64 pid)
{
    const std::lock_guard lock(startsMutex);
    return startedHere.count(pid) > 0;
}

} // namespace platform
