#include "platform/Reaper.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform {

namespace {

// The write end of the pipe that SIGCHLD wakes the event loop through, and
// the handler that was there before (called after ours).
int wakeFd = -1;
struct sigaction previousHandler {};

void onChildSignal(int signal, siginfo_t* info, void* context)
{
    const int saved = errno;
    if (wakeFd >= 0) {
        const char byte = 1;
        (void)::write(wakeFd, &byte, 1);
    }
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

// Takes the end of a child that has ended, by its id alone; nothing when
// there was none to take.
std::optional<ProcessEnd> reap(qint64 pid)
{
    siginfo_t info{};
    if (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG) != 0 || info.si_pid != pid_t(pid))
        return std::nullopt;
    return ProcessEnd{info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED, info.si_status};
}

} // namespace

Reaper::Reaper(QObject* parent)
    : QObject(parent)
{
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

qint64 Reaper::ownSession()
{
    return qint64(::getsid(0));
}

qint64 Reaper::ownGroup()
{
    return qint64(::getpgrp());
}

bool Reaper::mayReap(const ProcessInfo& child, qint64 ownSession, qint64 ownGroup)
{
    // Qt starts its processes in the program's session, in the program's
    // group or (ours) leading a group of their own; their ends are Qt's.
    return !(child.session == ownSession && (child.group == child.pid || child.group == ownGroup));
}

QList<ProcessInfo> Reaper::look()
{
    const QList<ProcessInfo> children = childrenOf(::getpid());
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
    const qint64 session = ownSession();
    const qint64 group = ownGroup();
    if (!appeared.isEmpty()) {
        for (Lineage* lineage : std::as_const(m_lineages))
            lineage->adopt(appeared, ended);
        // What came to no launch came from elsewhere, with its session.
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
    // The orphans that ended, reaped by their ids.
    for (const ProcessInfo& child : children) {
        if (!child.zombie || m_claims.contains(child.pid) || !mayReap(child, session, group))
            continue;
        const std::optional<ProcessEnd> end = reap(child.pid);
        if (!end)
            continue;
        ++m_reapedCount;
        now.remove(child.pid);
        for (Lineage* lineage : std::as_const(m_lineages))
            if (lineage->isOwn(child))
                lineage->reaped(child, *end);
    }
    m_last = now;
    QList<ProcessInfo> left = now.values();
    std::sort(left.begin(), left.end(), [](const ProcessInfo& a, const ProcessInfo& b) { return a.pid < b.pid; });
    return left;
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
        child && child->zombie && child->parent == ::getpid() && mayReap(*child, ownSession(), ownGroup())
        && reap(pid))
        ++m_reapedCount;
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

} // namespace platform
