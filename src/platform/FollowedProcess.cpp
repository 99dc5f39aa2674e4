#include "platform/FollowedProcess.h"

#include "platform/ProcessList.h"
#include "platform/Reaper.h"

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

constexpr int EndingWait = 50;      // the most a process on its way out takes to end

// A process of the user's: its start time while it is there and no zombie, else -1.
qint64 startTimeOf(qint64 pid)
{
    const std::optional<ProcessInfo> process = userProcess(pid);
    return process && !process->zombie ? process->startTime : -1;
}

// Whether the process with this id is still the one seen (its start time),
// and lives.
bool stillThere(const ProcessInfo& seen)
{
    const std::optional<ProcessInfo> now = processStat(seen.pid);
    return now && !now->zombie && now->startTime == seen.startTime;
}

// A program file's path as /proc shows a process's executable, without the
// " (deleted)" the kernel adds once the file was removed or replaced.
QString withoutDeleted(const QString& executable)
{
    static const QString deleted = QStringLiteral(" (deleted)");
    return executable.endsWith(deleted) ? executable.chopped(deleted.size()) : executable;
}

// Sends a signal to a process seen, if it is still that one:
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

FollowedProcess::FollowedProcess(qint64 pid, bool launch, bool child, int pidFd, int errorsFd, qint64 startTime)
    : m_pid(pid)
    , m_launch(launch)
    , m_child(child)
    , m_pidFd(pidFd)
    , m_errorsFd(errorsFd)
    , m_startTime(startTime)
{
    Reaper& reaper = Reaper::instance();
    if (m_child)
        reaper.claim(m_pid);   // its end is ours to take, with its status
    if (m_launch)
        reaper.addLineage(this);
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
    if (m_errorsFd >= 0)
        ::close(m_errorsFd);
    if (m_pidFd >= 0)
        ::close(m_pidFd);
    if (!QCoreApplication::instance())
        return;
    Reaper& reaper = Reaper::instance();
    if (m_launch)
        reaper.removeLineage(this);
    // It may run on without us: its end is taken in all the same, once it
    // has come (a launch's first process included, when nothing of its
    // session needs its id any more, or the program ends).
    if (m_child && !m_leaderReaped)
        reaper.release(m_pid);
}

std::unique_ptr<FollowedProcess> FollowedProcess::launch(const QString& command, const QString& workingDir)
{
    // Whatever the launch leaves comes back to the program.
    Reaper::instance().enable();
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
    // Our child, not reaped before nothing of its session lives: its id is
    // its own until then, and so are its group's and its session's.
    const int pidFd = openPidFd(pid);
    const std::optional<ProcessInfo> itself = processStat(pid);
    return std::unique_ptr<FollowedProcess>(
        new FollowedProcess(pid, true, true, pidFd, errors[0], itself ? itself->startTime : 0));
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
    // A child of ours (one a launch left, adopted), not one of Qt's: its end
    // is ours to take, with its status.
    const std::optional<ProcessInfo> process = processStat(pid);
    const bool child = process && process->parent == ::getpid()
        && Reaper::mayReap(*process, Reaper::ownSession(), Reaper::ownGroup());
    return std::unique_ptr<FollowedProcess>(new FollowedProcess(pid, false, child, pidFd, -1, startTime));
}

bool FollowedProcess::seesAllItLeaves() const
{
    return m_launch && m_child && Reaper::instance().isSubreaper();
}

bool FollowedProcess::sendSignal(int signal)
{
    if (m_ended || m_pid <= 1)
        return false;
    if (m_pidFd >= 0)
        return sendThroughPidFd(m_pidFd, signal) == 0;
    // Without a pidfd: a child not reaped yet keeps its id; another process
    // is signalled only while it is still the one that started then.
    if (!m_child && startTimeOf(m_pid) != m_startTime)
        return false;
    return ::kill(pid_t(m_pid), signal) == 0;
}

bool FollowedProcess::belongs(const ProcessInfo& child) const
{
    // Nothing of a launch is in the program's own session: it began one of
    // its own, which no process can join from outside.
    if (child.session == Reaper::ownSession())
        return false;
    if (!m_leaderReaped && child.session == m_pid)
        return true;
    if (const auto known = m_known.constFind(child.pid); known != m_known.cend() && *known == child.startTime)
        return true;
    // A session that a process of it began: the beginner is gone (its id
    // held by the session) or still that process.
    if (const auto session = m_sessions.constFind(child.session); session != m_sessions.cend()) {
        const std::optional<ProcessInfo> beginner = processStat(child.session);
        if (!beginner || beginner->startTime == *session)
            return true;
    }
    // What it is: the daemon's file.
    return !m_programFile.isEmpty() && withoutDeleted(executableOf(child.pid)) == m_programFile;
}

bool FollowedProcess::isOwn(const ProcessInfo& child) const
{
    if (child.pid == m_pid)
        return child.startTime == m_startTime;
    const auto known = m_known.constFind(child.pid);
    return known != m_known.cend() && *known == child.startTime;
}

void FollowedProcess::adopt(const QList<ProcessInfo>& appeared, const QList<ProcessInfo>& ended)
{
    if (!m_launch)
        return;
    // What came to the program with the end of processes of its own, and
    // nothing else's, is its own too (unless it comes from a session known
    // to be another's).
    const bool fromOwn = !ended.isEmpty()
        && std::all_of(ended.cbegin(), ended.cend(), [this](const ProcessInfo& end) { return isOwn(end); });
    const qint64 ownSession = Reaper::ownSession();
    for (const ProcessInfo& child : appeared) {
        if (child.pid == m_pid || child.session == ownSession)
            continue;
        if (belongs(child) || (fromOwn && !Reaper::instance().isForeignSession(child.session))) {
            m_known.insert(child.pid, child.startTime);
            if (child.session == child.pid)
                m_sessions.insert(child.pid, child.startTime);
        }
    }
}

void FollowedProcess::reaped(const ProcessInfo& child, const std::optional<ProcessEnd>& end)
{
    if (end)
        m_lastEnd = end;
    m_known.remove(child.pid);
}

QList<ProcessInfo> FollowedProcess::members() const
{
    QList<ProcessInfo> found;
    if (!m_launch || m_pid <= 1)
        return found;
    QList<ProcessInfo> roots;
    if (!m_ended) {
        if (const std::optional<ProcessInfo> itself = processStat(m_pid); itself && !itself->zombie)
            roots << *itself;
    }
    // What came back to the program: the program's children that are its.
    for (const ProcessInfo& child : Reaper::instance().look()) {
        if (child.pid == m_pid || child.zombie || !(isOwn(child) || belongs(child)))
            continue;
        roots << child;
    }
    QHash<qint64, qint64> seen;
    for (const ProcessInfo& root : std::as_const(roots)) {
        for (const ProcessInfo& process : processTree(root)) {
            if (seen.contains(process.pid) || process.zombie)
                continue;
            seen.insert(process.pid, process.startTime);
            found << process;
            if (process.session == process.pid && process.pid != m_pid)
                m_sessions.insert(process.pid, process.startTime);
        }
    }
    // What is known is what lives now (what ended is told by the program's
    // children, before this look forgets it).
    m_known = seen;
    m_known.remove(m_pid);
    // Once nothing of its session is left, its first process is reaped:
    // its ids are given back.
    if (m_ended && !m_leaderReaped
        && std::none_of(found.cbegin(), found.cend(), [this](const ProcessInfo& p) { return p.session == m_pid; }))
        reapLeader();
    std::sort(found.begin(), found.end(), [this](const ProcessInfo& a, const ProcessInfo& b) {
        return a.pid == m_pid || (b.pid != m_pid && a.pid < b.pid);
    });
    return found;
}

void FollowedProcess::reapLeader() const
{
    siginfo_t info{};
    if (m_pidFd >= 0)
        ::waitid(idtype_t(P_PIDFD), id_t(m_pidFd), &info, WEXITED | WNOHANG);
    else
        ::waitid(P_PID, id_t(m_pid), &info, WEXITED | WNOHANG);
    m_leaderReaped = true;
    m_sessions.remove(m_pid);
    Reaper::instance().release(m_pid);
}

int FollowedProcess::signalMembers(int signal, qint64 except, bool onlyNew)
{
    if (!m_launch)
        return !onlyNew && m_pid != except && sendSignal(signal) ? 1 : 0;
    const QList<ProcessInfo> all = members();
    if (!onlyNew)
        m_signalled.clear();
    int reached = 0;
    if (!m_ended && m_pid != except && !(onlyNew && m_signalled.contains(m_pid))) {
        if (sendSignal(signal)) {
            ++reached;
            m_signalled.insert(m_pid, m_startTime);
        }
        // Its group's id is still its own: the group gets the signal at
        // once, what it started a moment ago too (a script's shell must not
        // outlive the child it waits for and go on).
        if (!onlyNew)
            ::kill(-pid_t(m_pid), signal);
    }
    // Then each of the rest, wherever it went; one ended by the group's
    // signal meanwhile was reached.
    for (const ProcessInfo& member : all) {
        if (member.pid == m_pid || member.pid == except)
            continue;
        if (onlyNew && m_signalled.value(member.pid, -1) == member.startTime)
            continue;
        if (signalSeen(member, signal) || !stillThere(member)) {
            ++reached;
            m_signalled.insert(member.pid, member.startTime);
        }
    }
    return reached;
}

int FollowedProcess::signalAll(int signal, qint64 except)
{
    return signalMembers(signal, except, false);
}

int FollowedProcess::signalNew(int signal, qint64 except)
{
    return signalMembers(signal, except, true);
}

bool FollowedProcess::livesOn()
{
    return !m_ended || !members().isEmpty();
}

QList<qint64> FollowedProcess::processes() const
{
    QList<qint64> pids;
    if (!m_launch) {
        if (!m_ended)
            pids << m_pid;
        return pids;
    }
    for (const ProcessInfo& member : members())
        pids << member.pid;
    return pids;
}

FollowedProcess::Serving FollowedProcess::serves() const
{
    if (!m_launch) {
        if (m_ended)
            return Serving::No;
        // It, or what it started below it.
        ProcessInfo itself;
        itself.pid = m_pid;
        QList<qint64> pids;
        for (const ProcessInfo& process : processTree(itself))
            if (!process.zombie || process.pid == m_pid)
                pids << process.pid;
        return listensOnTcp(pids);
    }
    return listensOnTcp(processes());
}

std::optional<ProcessInfo> FollowedProcess::listeningMember() const
{
    std::optional<ProcessInfo> listening;
    for (const ProcessInfo& member : members()) {
        if (member.pid == m_pid || listensOnTcp({member.pid}) != Serving::Yes)
            continue;
        // The daemon's file itself before a helper that shares its socket.
        if (!m_programFile.isEmpty() && withoutDeleted(executableOf(member.pid)) == m_programFile)
            return member;
        if (!listening)
            listening = member;
    }
    return listening;
}

std::optional<ProcessInfo> FollowedProcess::programMember() const
{
    if (m_programFile.isEmpty())
        return std::nullopt;
    for (const ProcessInfo& member : members())
        if (member.pid != m_pid && withoutDeleted(executableOf(member.pid)) == m_programFile)
            return member;
    return std::nullopt;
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
        if (m_ended && (!m_launch || members().isEmpty()))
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
    const std::optional<ProcessInfo> process = m_child ? processStat(m_pid) : userProcess(m_pid);
    return (!process || process->zombie) && waitForEnd(EndingWait);
}

void FollowedProcess::check()
{
    if (m_ended)
        return;
    if (m_child) {
        // A launch's first process is not reaped yet: its ids stay its own
        // while anything of its session lives.
        siginfo_t info{};
        const int flags = WEXITED | WNOHANG | (m_launch ? WNOWAIT : 0);
        const int done = m_pidFd >= 0 ? ::waitid(idtype_t(P_PIDFD), id_t(m_pidFd), &info, flags)
                                      : ::waitid(P_PID, id_t(m_pid), &info, flags);
        if (done == 0 && info.si_pid == 0)
            return;   // not yet
        std::optional<End> end;
        if (done == 0)
            end = End{info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED, info.si_status};
        if (!m_launch || done != 0) {
            // Reaped now (or by someone else): nothing to keep.
            m_leaderReaped = true;
            Reaper::instance().release(m_pid);
        } else {
            // What came to the program with its end is its own: taken in
            // before anyone asks what it left.
            Reaper::instance().look();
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

void FollowedProcess::takeEnd(std::optional<End> end)
{
    if (m_ended)
        return;
    m_ended = true;
    m_end = end;
    if (end)
        m_lastEnd = end;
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
    // A launch whose session holds nothing else gives its ids back now.
    if (m_launch && m_child && !m_leaderReaped)
        members();
    emit ended();
}

QList<ProcessInfo> processTree(const ProcessInfo& root, int most)
{
    QList<ProcessInfo> tree{root};
    QSet<qint64> seen{root.pid};
    for (qsizetype next = 0; next < tree.size() && tree.size() < most; ++next) {
        for (const ProcessInfo& child : childrenOf(tree.at(next).pid)) {
            if (child.pid > 1 && !seen.contains(child.pid) && tree.size() < most) {
                seen.insert(child.pid);
                tree << child;
            }
        }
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
