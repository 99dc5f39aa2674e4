#include "platform/Launch.h"

#include "platform/ProcessList.h"
#include "platform/Reaper.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QPointer>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace platform {

namespace {

constexpr qsizetype ShellErrorsLimit = 64 * 1024;

// A program file's path as /proc shows a process's executable, without the
// " (deleted)" the kernel adds once the file was removed or replaced.
QString withoutDeleted(const QString& executable)
{
    static const QString deleted = QStringLiteral(" (deleted)");
    return executable.endsWith(deleted) ? executable.chopped(deleted.size()) : executable;
}

// A mark of its own for each launch: an id drawn from the system's source,
// as a service manager's invocation id.
QByteArray drawMark()
{
    QByteArray id;
    for (int i = 0; i < 4; ++i)
        id += QByteArray::number(QRandomGenerator::system()->generate(), 16).rightJustified(8, '0');
    return QByteArray(Launch::MarkName) + '=' + id;
}

} // namespace

Launch::Launch(qint64 pid)
    : m_pid(pid)
{
}

Launch::Launch(qint64 pid, std::unique_ptr<FollowedProcess> first, int errorsFd, const QByteArray& mark)
    : m_pid(pid)
    , m_startTime(first->startTime())
    , m_first(std::move(first))
    , m_errorsFd(errorsFd)
    , m_mark(mark)
{
    Reaper& reaper = Reaper::instance();
    reaper.addLineage(this);
    connect(m_first.get(), &FollowedProcess::ended, this, &Launch::firstEnded);
    // Where the program's children come by a listing made on a worker, what
    // it saw is read as soon as it comes.
    connect(&reaper, &Reaper::listed, this, [this] { lookAgain(false, false); });
}

Launch::~Launch()
{
    if (m_errorsFd >= 0)
        ::close(m_errorsFd);
    if (m_first && QCoreApplication::instance())
        Reaper::instance().removeLineage(this);
    // Its first process may run on without us: its end is taken in all the
    // same once it has come (FollowedProcess), when nothing of its session
    // needs its id any more, or the program ends.
}

std::unique_ptr<Launch> Launch::start(const QString& command, const QString& workingDir)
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
    // The program's environment, marked as this launch's (a mark the program
    // itself inherited is not passed on).
    QByteArray mark = drawMark();
    const QByteArray markPrefix = QByteArray(MarkName) + '=';
    std::vector<char*> environment;
    for (char** entry = environ; entry && *entry; ++entry)
        if (std::strncmp(*entry, markPrefix.constData(), size_t(markPrefix.size())) != 0)
            environment.push_back(*entry);
    environment.push_back(mark.data());
    environment.push_back(nullptr);
    const QByteArray line = command.toLocal8Bit();
    char shell[] = "sh";
    char option[] = "-c";
    char* const argv[] = {shell, option, const_cast<char*>(line.constData()), nullptr};
    pid_t pid = 0;
    const int failed = ::posix_spawn(&pid, "/bin/sh", &actions, &attributes, argv, environment.data());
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
    const int pidFd = followed::openPidFd(pid);
    const std::optional<ProcessInfo> itself = processStat(pid);
    std::unique_ptr<FollowedProcess> first(
        new FollowedProcess(pid, true, pidFd, itself ? itself->startTime : 0, true));
    return std::unique_ptr<Launch>(new Launch(pid, std::move(first), errors[0], mark));
}

bool Launch::hasPidFd() const
{
    return m_first && m_first->hasPidFd();
}

bool Launch::seesAllItLeaves() const
{
    return m_first && Reaper::instance().isSubreaper();
}

void Launch::firstEnded()
{
    if (m_ended)
        return;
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
    m_ended = true;
    m_end = m_first->end();
    if (m_end)
        m_lastEnd = m_end;
    // What came to the program with its end is its own: taken in before
    // anyone asks what it left (and its first process given back when
    // nothing of its session is left).
    look();
    emit ended();
}

void Launch::takeEnd(std::optional<End> end)
{
    if (m_ended)
        return;
    m_ended = true;
    m_end = end;
    if (end)
        m_lastEnd = end;
    emit ended();
}

void Launch::look()
{
    lookAgain(false, true);
}

void Launch::lookAgain(bool now, bool children)
{
    if (!m_first)
        return;
    Reaper& reaper = Reaper::instance();
    if (now)
        reaper.lookNow();
    else if (children)
        reaper.look();
    QList<ProcessInfo> roots;
    if (!m_ended) {
        if (const std::optional<ProcessInfo> itself = processStat(m_pid); itself && !itself->zombie)
            roots << *itself;
    }
    // What came back to the program: the program's children that are its.
    const QList<ProcessInfo> adopted = reaper.children();
    for (const ProcessInfo& child : adopted) {
        if (child.pid == m_pid || child.zombie || !(isOwn(child) || belongs(child, false)))
            continue;
        roots << child;
    }
    // Those found not its own are remembered while they are the program's.
    m_strangers.removeIf([&adopted](const QHash<qint64, qint64>::iterator stranger) {
        return std::none_of(adopted.cbegin(), adopted.cend(), [&stranger](const ProcessInfo& child) {
            return child.pid == stranger.key() && child.startTime == stranger.value();
        });
    });
    QList<ProcessInfo> found;
    QHash<qint64, qint64> seen;
    for (const ProcessInfo& root : std::as_const(roots)) {
        for (const ProcessInfo& process : reaper.tree(root)) {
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
    // Once nothing of its session is left, its first process is reaped: its
    // ids are given back.
    if (m_ended && !m_leaderReaped
        && std::none_of(found.cbegin(), found.cend(), [this](const ProcessInfo& p) { return p.session == m_pid; })) {
        m_leaderReaped = true;
        m_sessions.remove(m_pid);
        m_first->reapKept();
    }
    std::sort(found.begin(), found.end(), [this](const ProcessInfo& a, const ProcessInfo& b) {
        return a.pid == m_pid || (b.pid != m_pid && a.pid < b.pid);
    });
    m_members = found;
}

Launch::Marked Launch::marked(qint64 pid) const
{
    const std::optional<QList<QByteArray>> environment = environmentOf(pid);
    if (!environment)
        return Marked::NotKnown;
    return environment->contains(m_mark) ? Marked::Yes : Marked::No;
}

bool Launch::belongs(const ProcessInfo& child, bool fromOwn)
{
    // Nothing of a launch is in the program's own session: it began one of
    // its own, which no process can join from outside.
    if (child.session == qint64(::getsid(0)))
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
    if (const auto stranger = m_strangers.constFind(child.pid);
        stranger != m_strangers.cend() && *stranger == child.startTime)
        return false;
    // Its mark, where its environment can be read (a process that has ended
    // has none left to read).
    if (!child.zombie) {
        switch (marked(child.pid)) {
        case Marked::Yes:
            return true;
        case Marked::No:
            m_strangers.insert(child.pid, child.startTime);
            return false;
        case Marked::NotKnown:
            break;
        }
    }
    // Hidden: what came to the program with the end of processes of its own,
    // and nothing else's, is its own too (unless it comes from a session
    // known to be another's); so is what runs the daemon's file.
    if (fromOwn && !Reaper::instance().isForeignSession(child.session))
        return true;
    return !m_programFile.isEmpty() && withoutDeleted(executableOf(child.pid)) == m_programFile;
}

bool Launch::isOwn(const ProcessInfo& child) const
{
    if (child.pid == m_pid)
        return child.startTime == m_startTime;
    const auto known = m_known.constFind(child.pid);
    return known != m_known.cend() && *known == child.startTime;
}

void Launch::adopt(const QList<ProcessInfo>& appeared, const QList<ProcessInfo>& ended)
{
    const bool fromOwn = !ended.isEmpty()
        && std::all_of(ended.cbegin(), ended.cend(), [this](const ProcessInfo& end) { return isOwn(end); });
    for (const ProcessInfo& child : appeared) {
        if (child.pid == m_pid || isOwn(child) || !belongs(child, fromOwn))
            continue;
        m_known.insert(child.pid, child.startTime);
        if (child.session == child.pid)
            m_sessions.insert(child.pid, child.startTime);
    }
}

void Launch::reaped(const ProcessInfo& child, const std::optional<ProcessEnd>& end)
{
    if (end)
        m_lastEnd = end;
    m_known.remove(child.pid);
}

QList<ProcessInfo> Launch::members() const
{
    return m_members;
}

QList<qint64> Launch::processes() const
{
    QList<qint64> pids;
    for (const ProcessInfo& member : members())
        pids << member.pid;
    return pids;
}

Launch::Serving Launch::serves() const
{
    return listensOnTcp(processes());
}

QList<Launch::Member> Launch::others() const
{
    QList<Member> others;
    for (const ProcessInfo& member : members()) {
        if (member.pid == m_pid)
            continue;
        const std::optional<ProcessInfo> whole = userProcess(member.pid, true);
        others << Member{whole && whole->startTime == member.startTime ? *whole : member, listensOnTcp({member.pid})};
    }
    return others;
}

bool Launch::livesOn()
{
    look();
    return !m_ended || !m_members.isEmpty();
}

int Launch::signalMembers(int signal, qint64 except, bool onlyNew)
{
    look();
    if (!onlyNew)
        m_signalled.clear();
    int reached = 0;
    if (!m_ended && m_first && m_pid != except && !(onlyNew && m_signalled.contains(m_pid))) {
        if (m_first->sendSignal(signal)) {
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
    for (const ProcessInfo& member : std::as_const(m_members)) {
        if (member.pid == m_pid || member.pid == except)
            continue;
        if (onlyNew && m_signalled.value(member.pid, -1) == member.startTime)
            continue;
        if (followed::signalSeen(member, signal) || !followed::stillThere(member)) {
            ++reached;
            m_signalled.insert(member.pid, member.startTime);
        }
    }
    return reached;
}

int Launch::signalAll(int signal, qint64 except)
{
    return signalMembers(signal, except, false);
}

int Launch::signalNew(int signal, qint64 except)
{
    return signalMembers(signal, except, true);
}

bool Launch::waitForEnd(int milliseconds)
{
    if (m_ended)
        return true;
    if (!m_first)
        return false;
    // Whoever follows it may let it go at its end.
    const QPointer<Launch> self(this);
    m_first->waitForEnd(milliseconds);
    return !self || m_ended;
}

bool Launch::checkEnd()
{
    if (m_ended)
        return true;
    if (!m_first)
        return false;
    const QPointer<Launch> self(this);
    m_first->checkEnd();
    return !self || m_ended;
}

bool Launch::waitUntilGone(int milliseconds)
{
    const QPointer<Launch> self(this);
    const QDeadlineTimer deadline(std::max(0, milliseconds));
    constexpr qint64 Step = 20;
    for (;;) {
        if (!m_ended) {
            waitForEnd(int(std::min(deadline.remainingTime(), Step)));
            if (!self)
                return true;   // let go at its end: its follower saw it through
        }
        if (m_ended) {
            lookAgain(true, true);
            if (m_members.isEmpty())
                return true;
        }
        if (deadline.hasExpired())
            return false;
        if (m_ended)
            ::usleep(useconds_t(std::min(deadline.remainingTime(), Step) * 1000));
    }
}

} // namespace platform
