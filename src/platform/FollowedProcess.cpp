#include "platform/FollowedProcess.h"

#include "platform/ProcessList.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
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
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {

namespace {

constexpr qsizetype ShellErrorsLimit = 64 * 1024;

// A test's stand-in for a kernel that refuses pidfds (0: none).
std::atomic<int> pidFdRefusal{0};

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
// Takes in the end of a child of ours, without waiting: through its pidfd,
// or by its id where there is none. waitid's answer; info.si_pid is 0 while
// it runs.
int reapChild(int pidFd, qint64 pid, siginfo_t* info)
{
    return pidFd >= 0 ? ::waitid(idtype_t(P_PIDFD), id_t(pidFd), info, WEXITED | WNOHANG)
                      : ::waitid(P_PID, id_t(pid), info, WEXITED | WNOHANG);
}

constexpr int EndingWait = 50;      // the most a process on its way out takes to end

// A launched process whose follower went first: it runs on, and is reaped
// when it ends while the program still runs (no zombie is left behind).
class Orphan : public QObject
{
public:
    Orphan(qint64 pid, int pidFd)
        : QObject(QCoreApplication::instance())
        , m_pid(pid)
        , m_pidFd(pidFd)
    {
        if (m_pidFd >= 0) {
            auto* notifier = new QSocketNotifier(qintptr(m_pidFd), QSocketNotifier::Read, this);
            connect(notifier, &QSocketNotifier::activated, this, &Orphan::check);
        } else {
            auto* poll = new QTimer(this);
            connect(poll, &QTimer::timeout, this, &Orphan::check);
            poll->start(1000);
        }
    }
    ~Orphan() override
    {
        if (m_pidFd >= 0)
            ::close(m_pidFd);
    }

private:
    void check()
    {
        siginfo_t info{};
        const int done = reapChild(m_pidFd, m_pid, &info);
        if ((done == 0 && info.si_pid != 0) || (done != 0 && errno == ECHILD))
            deleteLater();
    }

    qint64 m_pid;
    int m_pidFd;
};

// A process of the user's: its start time while it is there and no zombie, else -1.
qint64 startTimeOf(qint64 pid)
{
    const std::optional<ProcessInfo> process = userProcess(pid);
    return process && !process->zombie ? process->startTime : -1;
}

// Whether the process with this id is still the one seen (its start time and
// session), and lives.
bool stillThere(const ProcessInfo& seen)
{
    const std::optional<ProcessInfo> now = processStat(seen.pid);
    return now && !now->zombie && now->startTime == seen.startTime && now->session == seen.session;
}

// Sends a signal to a process seen in a session, if it is still that one:
// through a pidfd opened first and checked then (it holds the process that has
// the id now), or, without one, by its id right after the check.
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

} // namespace

void FollowedProcess::refusePidFds(int error)
{
    pidFdRefusal = error;
}

FollowedProcess::FollowedProcess(qint64 pid, bool launch)
    : m_pid(pid)
    , m_launch(launch)
{
}

FollowedProcess::FollowedProcess(qint64 pid, bool launch, int pidFd, int errorsFd, qint64 startTime)
    : m_pid(pid)
    , m_launch(launch)
    , m_pidFd(pidFd)
    , m_errorsFd(errorsFd)
    , m_startTime(startTime)
{
    if (m_pidFd >= 0) {
        m_notifier = new QSocketNotifier(qintptr(m_pidFd), QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &FollowedProcess::check);
    } else if (m_pid > 1) {
        m_poll = new QTimer(this);
        connect(m_poll, &QTimer::timeout, this, &FollowedProcess::check);
        m_poll->start(PollInterval);
    }
}

FollowedProcess::~FollowedProcess()
{
    if (m_errorsFd >= 0)
        ::close(m_errorsFd);
    if (m_launch && !m_ended && (m_pidFd >= 0 || m_poll) && QCoreApplication::instance()) {
        // It runs on without us; its end is still taken in.
        delete m_notifier;
        new Orphan(m_pid, m_pidFd);
        return;
    }
    if (m_pidFd >= 0)
        ::close(m_pidFd);
}

std::unique_ptr<FollowedProcess> FollowedProcess::launch(const QString& command, const QString& workingDir)
{
    int errors[2];
    if (::pipe2(errors, O_CLOEXEC) != 0)
        return nullptr;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attributes);
    const QByteArray folder = QFile::encodeName(workingDir);
    if (!folder.isEmpty())
        ::posix_spawn_file_actions_addchdir_np(&actions, folder.constData());
    ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_adddup2(&actions, errors[1], STDERR_FILENO);
    ::posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    // A session of its own: no terminal, and a Ctrl+C or hang-up of ours
    // never reaches it. What this program handles or blocks, it does not.
    sigset_t none;
    sigset_t defaults;
    ::sigemptyset(&none);
    ::sigemptyset(&defaults);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGPIPE, SIGCHLD, SIGUSR1, SIGUSR2, SIGALRM})
        ::sigaddset(&defaults, signal);
    ::posix_spawnattr_setsigmask(&attributes, &none);
    ::posix_spawnattr_setsigdefault(&attributes, &defaults);
    ::posix_spawnattr_setflags(&attributes, short(POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
    const QByteArray line = command.toLocal8Bit();
    char shell[] = "sh";
    char option[] = "-c";
    char* const argv[] = {shell, option, const_cast<char*>(line.constData()), nullptr};
    pid_t pid = 0;
    const int failed = ::posix_spawn(&pid, "/bin/sh", &actions, &attributes, argv, environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    ::close(errors[1]);
    if (failed != 0 || pid <= 1) {
        ::close(errors[0]);
        return nullptr;
    }
    ::fcntl(errors[0], F_SETFL, ::fcntl(errors[0], F_GETFL) | O_NONBLOCK);
    // Our child, not reaped yet: its id is its own until we take its end,
    // and so is its session's.
    const int pidFd = openPidFd(pid);
    const std::optional<ProcessInfo> itself = processStat(pid);
    return std::unique_ptr<FollowedProcess>(
        new FollowedProcess(pid, true, pidFd, errors[0], itself ? itself->startTime : 0));
}

std::unique_ptr<FollowedProcess> FollowedProcess::follow(qint64 pid, qint64 startTime)
{
    if (pid <= 1 || pid == ::getpid())
        return nullptr;
    // Without a pidfd (whatever the reason) it is followed by its id.
    const int pidFd = openPidFd(pid);
    // Opened first, then checked: the handle holds the process that has the
    // id now, which must be the one that started then.
    if (startTimeOf(pid) != startTime) {
        if (pidFd >= 0)
            ::close(pidFd);
        return nullptr;
    }
    return std::unique_ptr<FollowedProcess>(new FollowedProcess(pid, false, pidFd, -1, startTime));
}

bool FollowedProcess::sendSignal(int signal)
{
    if (m_ended || m_pid <= 1)
        return false;
    if (m_pidFd >= 0)
        return sendThroughPidFd(m_pidFd, signal) == 0;
    // Without a pidfd: a child not reaped yet keeps its id; another process
    // is signalled only while it is still the one that started then.
    if (!m_launch && startTimeOf(m_pid) != m_startTime)
        return false;
    return ::kill(pid_t(m_pid), signal) == 0;
}

QList<ProcessInfo> FollowedProcess::others() const
{
    if (!m_launch || m_pid <= 1)
        return {};
    QList<ProcessInfo> members = sessionMembers(m_pid);
    // Once its first process is reaped and all the session's processes are
    // gone, the id may be given out again: a process that then begins a
    // session of its own under it is another's.
    if (m_ended && std::any_of(members.cbegin(), members.cend(), [this](const ProcessInfo& member) {
            return member.pid == m_pid;
        }))
        return {};
    members.removeIf([this](const ProcessInfo& member) { return member.pid == m_pid; });
    return members;
}

int FollowedProcess::signalAll(int signal)
{
    if (!m_launch)
        return sendSignal(signal) ? 1 : 0;
    const QList<ProcessInfo> members = others();
    int reached = 0;
    if (!m_ended) {
        reached += sendSignal(signal);
        // Not reaped yet: the group's id is still this process's, so its
        // group gets the signal at once, what it started a moment ago too (a
        // script's shell must not outlive the child it waits for and go on).
        ::kill(-pid_t(m_pid), signal);
    }
    // Then each of the rest, wherever it went; one ended by the group's
    // signal meanwhile was reached.
    for (const ProcessInfo& member : members)
        reached += signalSeen(member, signal) || !stillThere(member);
    return reached;
}

bool FollowedProcess::livesOn()
{
    return !m_ended || !others().isEmpty();
}

QList<qint64> FollowedProcess::processes() const
{
    QList<qint64> pids;
    if (!m_ended)
        pids << m_pid;
    for (const ProcessInfo& member : others())
        pids << member.pid;
    return pids;
}

FollowedProcess::Serving FollowedProcess::serves() const
{
    if (m_ended && !m_launch)
        return Serving::No;
    // While it lives, what it started is below it; once it has ended, what
    // is left of it is in its session.
    QList<qint64> pids = m_ended ? QList<qint64>() : processTree(m_pid);
    if (m_launch) {
        for (const ProcessInfo& member : others())
            if (!pids.contains(member.pid))
                pids << member.pid;
    }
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

bool FollowedProcess::waitUntilGone(int milliseconds)
{
    const QPointer<FollowedProcess> self(this);
    const QDeadlineTimer deadline(std::max(0, milliseconds));
    constexpr qint64 Step = 20;
    for (;;) {
        if (!m_ended) {
            waitForEnd(int(std::min(deadline.remainingTime(), Step)));
            if (!self)
                return true;   // let go at its end: its follower saw it through
        }
        if (m_ended && others().isEmpty())
            return true;
        if (deadline.hasExpired())
            return false;
        if (m_ended)
            ::usleep(useconds_t(std::min(deadline.remainingTime(), Step) * 1000));
    }
}

bool FollowedProcess::checkEnd()
{
    if (waitForEnd(0))
        return true;   // (it may be gone with its end)
    // The end is told once the process is all gone; it reads as a zombie
    // (no memory left) a moment before. Read whoever's /proc shows it as:
    // a process that made itself non-dumpable shows as root's.
    const std::optional<ProcessInfo> process = m_launch ? processStat(m_pid) : userProcess(m_pid);
    return (!process || process->zombie) && waitForEnd(EndingWait);
}

void FollowedProcess::check()
{
    if (m_ended)
        return;
    if (m_launch) {
        siginfo_t info{};
        const int done = reapChild(m_pidFd, m_pid, &info);
        if (done == 0 && info.si_pid == 0)
            return;   // not yet
        std::optional<End> end;
        if (done == 0)
            end = End{info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED, info.si_status};
        takeEnd(end);
        return;
    }
    // A process we did not start: its pidfd is readable once it has ended;
    // without one, it is gone or another.
    if (m_pidFd < 0 && startTimeOf(m_pid) == m_startTime)
        return;
    takeEnd(std::nullopt);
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
    if (m_errorsFd >= 0) {
        char buffer[4096];
        ssize_t got;
        while (m_shellErrors.size() < ShellErrorsLimit
               && ((got = ::read(m_errorsFd, buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR)))
            if (got > 0)
                m_shellErrors.append(buffer, std::min<qsizetype>(got, ShellErrorsLimit - m_shellErrors.size()));
        ::close(m_errorsFd);
        m_errorsFd = -1;
    }
    emit ended();
}

QList<qint64> processTree(qint64 pid, int most)
{
    QList<qint64> tree{pid};
    for (qsizetype next = 0; next < tree.size() && tree.size() < most; ++next) {
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%lld/task", static_cast<long long>(tree.at(next)));
        DIR* tasks = ::opendir(path);
        if (!tasks)
            continue;
        while (const dirent* task = ::readdir(tasks)) {
            if (task->d_name[0] < '0' || task->d_name[0] > '9')
                continue;
            QFile file(QString::fromLatin1(path) + QLatin1Char('/') + QString::fromLatin1(task->d_name)
                       + QStringLiteral("/children"));
            if (!file.open(QIODevice::ReadOnly))
                continue;
            for (const QByteArray& word : file.readAll().split(' ')) {
                bool ok = false;
                const qint64 child = word.trimmed().toLongLong(&ok);
                if (ok && child > 1 && !tree.contains(child) && tree.size() < most)
                    tree << child;
            }
        }
        ::closedir(tasks);
    }
    return tree;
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
