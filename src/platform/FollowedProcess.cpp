#include "platform/FollowedProcess.h"

#include "platform/ProcessList.h"
#include "platform/Reaper.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QSet>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform {

namespace {

// A test's stand-in for a kernel that refuses pidfds (0: none).
std::atomic<int> pidFdRefusal{0};

constexpr int EndingWait = 50;      // the most a process on its way out takes to end

// A process of the user's: its start time while it is there and no zombie, else -1.
qint64 startTimeOf(qint64 pid)
{
    const std::optional<ProcessInfo> process = userProcess(pid);
    return process && !process->zombie ? process->startTime : -1;
}

} // namespace

namespace followed {

// The kernel's calls, made directly (the C library's header for them is not
// fit for C++ everywhere).
int openPidFd(qint64 pid)
{
    if (const int refused = pidFdRefusal.load()) {
        errno = refused;
        return -1;
    }
    return int(::syscall(SYS_pidfd_open, pid_t(pid), 0u));
}

int sendThroughPidFd(int pidFd, int signal)
{
    return int(::syscall(SYS_pidfd_send_signal, pidFd, signal, nullptr, 0u));
}

bool stillThere(const ProcessInfo& seen)
{
    const std::optional<ProcessInfo> now = processStat(seen.pid);
    return now && !now->zombie && now->startTime == seen.startTime;
}

// Through a pidfd opened first and checked then (it holds the process that
// has the id now), or, without one, by its id right after the check.
bool signalSeen(const ProcessInfo& seen, int signal)
{
    if (seen.pid <= 1 || seen.pid == ::getpid())
        return false;
    const int pidFd = openPidFd(seen.pid);
    if (!stillThere(seen)) {
        if (pidFd >= 0)
            ::close(pidFd);
        return false;
    }
    const bool sent = pidFd >= 0 ? sendThroughPidFd(pidFd, signal) == 0 : ::kill(pid_t(seen.pid), signal) == 0;
    if (pidFd >= 0)
        ::close(pidFd);
    return sent;
}

} // namespace followed

void FollowedProcess::refusePidFds(int error)
{
    pidFdRefusal = error;
}

FollowedProcess::FollowedProcess(qint64 pid)
    : m_pid(pid)
    , m_reaped(true)
{
}

FollowedProcess::FollowedProcess(qint64 pid, bool child, int pidFd, qint64 startTime, bool kept)
    : m_pid(pid)
    , m_child(child)
    , m_kept(kept)
    , m_reaped(!child)
    , m_pidFd(pidFd)
    , m_startTime(startTime)
{
    Reaper& reaper = Reaper::instance();
    if (m_child)
        reaper.claim(m_pid);   // its end is ours to take, with its status
    if (m_pidFd >= 0) {
        m_notifier = new QSocketNotifier(qintptr(m_pidFd), QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &FollowedProcess::check);
    } else if (m_child) {
        // A child's end comes with SIGCHLD.
        connect(&reaper, &Reaper::childEnded, this, &FollowedProcess::check);
    } else if (m_pid > 1) {
        m_poll = new QTimer(this);
        m_poll->setTimerType(Qt::CoarseTimer);
        connect(m_poll, &QTimer::timeout, this, &FollowedProcess::check);
        m_poll->start(PollInterval);
    }
}

FollowedProcess::~FollowedProcess()
{
    if (m_pidFd >= 0)
        ::close(m_pidFd);
    // It may run on without us: its end is taken in all the same, once it
    // has come.
    if (!m_reaped && QCoreApplication::instance())
        Reaper::instance().release(m_pid);
}

std::unique_ptr<FollowedProcess> FollowedProcess::follow(qint64 pid, qint64 startTime)
{
    if (pid <= 1 || pid == ::getpid())
        return nullptr;
    // Without a pidfd (whatever the reason) it is followed by its id.
    const int pidFd = followed::openPidFd(pid);
    // Opened first, then checked: the handle holds the process that has the
    // id now, which must be the one that started then.
    if (startTimeOf(pid) != startTime) {
        if (pidFd >= 0)
            ::close(pidFd);
        return nullptr;
    }
    // A child of ours (one a launch left, adopted), not one whose end
    // another takes in (Qt's): its end is ours to take, with its status.
    const std::optional<ProcessInfo> process = processStat(pid);
    const bool child = process && process->parent == ::getpid() && !Reaper::isStartedHere(pid);
    return std::unique_ptr<FollowedProcess>(new FollowedProcess(pid, child, pidFd, startTime, false));
}

bool FollowedProcess::sendSignal(int signal)
{
    if (m_ended || m_pid <= 1)
        return false;
    if (m_pidFd >= 0)
        return followed::sendThroughPidFd(m_pidFd, signal) == 0;
    // Without a pidfd: a child not reaped yet keeps its id; another process
    // is signalled only while it is still the one that started then.
    if (!m_child && startTimeOf(m_pid) != m_startTime)
        return false;
    return ::kill(pid_t(m_pid), signal) == 0;
}

FollowedProcess::Serving FollowedProcess::serves() const
{
    if (m_ended)
        return Serving::No;
    // It, or what it started below it.
    ProcessInfo itself;
    itself.pid = m_pid;
    QList<qint64> pids;
    for (const ProcessInfo& process : Reaper::instance().tree(itself))
        if (!process.zombie || process.pid == m_pid)
            pids << process.pid;
    return listensOnTcp(pids);
}

bool FollowedProcess::waitForEnd(int milliseconds)
{
    if (m_ended)
        return true;
    if (m_pidFd >= 0) {
        pollfd ready{m_pidFd, POLLIN, 0};
        int got;
        do
            got = ::poll(&ready, 1, std::max(0, milliseconds));
        while (got < 0 && errno == EINTR);
        if (got <= 0)
            return false;
        // Whoever follows it may let it go when it has ended.
        const QPointer<FollowedProcess> self(this);
        check();
        return !self || m_ended;
    }
    const QPointer<FollowedProcess> self(this);
    for (int waited = 0;; waited += 10) {
        check();
        if (!self || m_ended)
            return true;
        if (waited >= milliseconds)
            return false;
        ::usleep(10000);
    }
}

bool FollowedProcess::checkEnd()
{
    if (waitForEnd(0))
        return true;   // (it may be gone with its end)
    // The end is told once the process is all gone; it reads as a zombie
    // (no memory left) a moment before. Read whoever's /proc shows it as:
    // a process that made itself non-dumpable shows as root's.
    const std::optional<ProcessInfo> process = m_child ? processStat(m_pid) : userProcess(m_pid);
    return (!process || process->zombie) && waitForEnd(EndingWait);
}

void FollowedProcess::check()
{
    if (m_ended)
        return;
    if (m_child) {
        // A kept one is not reaped yet: its ids stay its own.
        siginfo_t info{};
        const int flags = WEXITED | WNOHANG | (m_kept ? WNOWAIT : 0);
        const int done = m_pidFd >= 0 ? ::waitid(idtype_t(P_PIDFD), id_t(m_pidFd), &info, flags)
                                      : ::waitid(P_PID, id_t(m_pid), &info, flags);
        if (done == 0 && info.si_pid == 0)
            return;   // not yet
        std::optional<End> end;
        if (done == 0)
            end = End{info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED, info.si_status};
        if (!m_kept || done != 0) {
            // Reaped now (or by someone else): nothing to keep.
            m_reaped = true;
            Reaper::instance().release(m_pid);
        }
        takeEnd(end);
        return;
    }
    // A process we did not start: its pidfd is readable once it has ended;
    // without one, it is gone or another.
    if (m_pidFd < 0 && startTimeOf(m_pid) == m_startTime)
        return;
    takeEnd(std::nullopt);
}

void FollowedProcess::reapKept()
{
    if (m_reaped)
        return;
    siginfo_t info{};
    if (m_pidFd >= 0)
        ::waitid(idtype_t(P_PIDFD), id_t(m_pidFd), &info, WEXITED | WNOHANG);
    else
        ::waitid(P_PID, id_t(m_pid), &info, WEXITED | WNOHANG);
    m_reaped = true;
    Reaper::instance().release(m_pid);
}

void FollowedProcess::takeEnd(std::optional<End> end)
{
    if (m_ended)
        return;
    m_ended = true;
    m_end = end;
    if (m_notifier)
        m_notifier->setEnabled(false);
    if (m_poll)
        m_poll->stop();
    emit ended();
}

namespace {

// The TCP sockets that listen, from the kernel's tables as one process sees
// them: inode, local port and owner of each. False when no table could be read.
struct Listening {
    QByteArray inode;
    quint16 port = 0;
    uint owner = 0;
};
bool listeningTcp(const char* process, QList<Listening>* found)
{
    bool tablesRead = false;
    for (const char* table : {"tcp", "tcp6"}) {
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%s/net/%s", process, table);
        QFile file(QString::fromLatin1(path));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        tablesRead = true;
        file.readLine();   // the heading
        while (!file.atEnd()) {
            // "sl local remote st tx:rx tr:when retrnsmt uid timeout inode ..."
            const QList<QByteArray> fields = file.readLine().simplified().split(' ');
            constexpr qsizetype Local = 1, State = 3, Owner = 7, Inode = 9;
            if (fields.size() <= Inode || fields.at(State) != "0A")
                continue;
            const QByteArray& local = fields.at(Local);
            bool ok = false;
            const uint port = local.mid(local.lastIndexOf(':') + 1).toUInt(&ok, 16);
            *found << Listening{fields.at(Inode), quint16(ok ? port : 0), fields.at(Owner).toUInt()};
        }
    }
    return tablesRead;
}

} // namespace

FollowedProcess::Serving listensOnTcp(const QList<qint64>& pids)
{
    // The sockets the processes hold, by inode.
    QSet<QByteArray> sockets;
    bool unreadable = false;
    qint64 reader = 0;
    for (const qint64 pid : pids) {
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%lld/fd", static_cast<long long>(pid));
        DIR* fds = ::opendir(path);
        if (!fds) {
            // Refused to a process that made itself non-dumpable, and to one
            // on its way out, which tells nothing any more.
            const std::optional<ProcessInfo> process = processStat(pid);
            unreadable = unreadable || (process && !process->zombie);
            continue;
        }
        if (!reader)
            reader = pid;
        const int dirFd = ::dirfd(fds);
        while (const dirent* entry = ::readdir(fds)) {
            char target[64];
            const ssize_t length = ::readlinkat(dirFd, entry->d_name, target, sizeof target - 1);
            if (length > 9 && std::strncmp(target, "socket:[", 8) == 0 && target[length - 1] == ']')
                sockets.insert(QByteArray(target + 8, length - 9));
        }
        ::closedir(fds);
    }
    const auto notSeen = unreadable ? FollowedProcess::Serving::NotKnown : FollowedProcess::Serving::No;
    if (sockets.isEmpty())
        return notSeen;
    QList<Listening> listening;
    if (!listeningTcp(QByteArray::number(reader).constData(), &listening))
        return FollowedProcess::Serving::NotKnown;
    for (const Listening& socket : std::as_const(listening))
        if (sockets.contains(socket.inode))
            return FollowedProcess::Serving::Yes;
    return notSeen;
}

QSet<QByteArray> listeningSockets(quint16 port)
{
    QSet<QByteArray> found;
    QList<Listening> listening;
    listeningTcp("self", &listening);
    const uint user = ::geteuid();
    for (const Listening& socket : std::as_const(listening))
        if (socket.port == port && socket.owner == user)
            found.insert(socket.inode);
    return found;
}

} // namespace platform
