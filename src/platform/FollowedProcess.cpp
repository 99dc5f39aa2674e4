#include "platform/FollowedProcess.h"

#include "platform/ProcessList.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QSet>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <array>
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

// The kernel's calls, made directly (the C library's header for them is not
// fit for C++ everywhere).
int openPidFd(qint64 pid)
{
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

constexpr int PollInterval = 100;   // where the kernel has no pidfds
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

qint64 startTimeOf(qint64 pid)
{
    const std::optional<ProcessInfo> process = userProcess(pid);
    return process && !process->zombie ? process->startTime : -1;
}

} // namespace

FollowedProcess::FollowedProcess(qint64 pid, bool launch)
    : m_pid(pid)
    , m_launch(launch)
{
}

FollowedProcess::FollowedProcess(qint64 pid, bool launch, int pidFd, int errorsFd)
    : m_pid(pid)
    , m_launch(launch)
    , m_pidFd(pidFd)
    , m_errorsFd(errorsFd)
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
    // Our child, not reaped yet: its id is its own until we take its end.
    const int pidFd = openPidFd(pid);
    return std::unique_ptr<FollowedProcess>(new FollowedProcess(pid, true, pidFd, errors[0]));
}

std::unique_ptr<FollowedProcess> FollowedProcess::follow(qint64 pid, qint64 startTime)
{
    if (pid <= 1 || pid == ::getpid())
        return nullptr;
    const int pidFd = openPidFd(pid);
    if (pidFd < 0 && errno != ENOSYS)
        return nullptr;
    // Opened first, then checked: the handle holds the process that has the
    // id now, which must be the one that started then.
    if (startTimeOf(pid) != startTime) {
        if (pidFd >= 0)
            ::close(pidFd);
        return nullptr;
    }
    std::unique_ptr<FollowedProcess> process(new FollowedProcess(pid, false, pidFd, -1));
    process->m_startTime = startTime;
    return process;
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

void FollowedProcess::endSession(int signal)
{
    if (!m_launch || m_ended || m_pid <= 1)
        return;
    // Not reaped yet: the session's id is still this process's.
    m_endingSession = true;
    ::kill(-pid_t(m_pid), signal);
}

bool FollowedProcess::serves() const
{
    if (m_ended)
        return false;
    return listensOnTcp(processTree(m_pid));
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
    if (m_pidFd < 0)
        return false;
    // The kernel tells the end once the process is all gone; it reads as a
    // zombie (no memory left) a moment before.
    const std::optional<ProcessInfo> process = userProcess(m_pid);
    return (!process || process->zombie) && waitForEnd(EndingWait);
}

void FollowedProcess::check()
{
    if (m_ended)
        return;
    if (m_launch) {
        // What its shell left behind goes with it, if it was ended on purpose.
        if (m_endingSession && (m_pidFd < 0 || ::poll(std::array{pollfd{m_pidFd, POLLIN, 0}}.data(), 1, 0) > 0))
            ::kill(-pid_t(m_pid), SIGKILL);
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

bool listensOnTcp(const QList<qint64>& pids)
{
    if (pids.isEmpty())
        return false;
    // The sockets the processes hold, by inode.
    QSet<QByteArray> sockets;
    bool readable = false;
    for (const qint64 pid : pids) {
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%lld/fd", static_cast<long long>(pid));
        DIR* fds = ::opendir(path);
        if (!fds)
            continue;
        readable = true;
        const int dirFd = ::dirfd(fds);
        while (const dirent* entry = ::readdir(fds)) {
            char target[64];
            const ssize_t length = ::readlinkat(dirFd, entry->d_name, target, sizeof target - 1);
            if (length > 9 && std::strncmp(target, "socket:[", 8) == 0 && target[length - 1] == ']')
                sockets.insert(QByteArray(target + 8, length - 9));
        }
        ::closedir(fds);
    }
    if (!readable)
        return true;   // nothing to tell by: a live process counts
    if (sockets.isEmpty())
        return false;
    bool tablesRead = false;
    for (const char* table : {"tcp", "tcp6"}) {
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%lld/net/%s", static_cast<long long>(pids.first()), table);
        QFile file(QString::fromLatin1(path));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        tablesRead = true;
        file.readLine();   // the heading
        while (!file.atEnd()) {
            // "sl local remote st tx:rx tr:when retrnsmt uid timeout inode ..."
            const QList<QByteArray> fields = file.readLine().simplified().split(' ');
            constexpr qsizetype State = 3, Inode = 9;
            if (fields.size() > Inode && fields.at(State) == "0A" && sockets.contains(fields.at(Inode)))
                return true;
        }
    }
    return !tablesRead;
}

} // namespace platform
