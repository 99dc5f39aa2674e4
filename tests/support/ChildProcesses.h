#pragma once

#include <QProcess>

#include <csignal>
#include <sys/prctl.h>
#include <sys/types.h>
#include <unistd.h>

// What a test starts (a display, a window manager, a bus, the program) ends
// with the test, however the test ends: killed at its time limit included.
namespace childprocesses {

// Run in the child right after fork(): the child gets `signal` when the
// thread that forked it ends (a test's main thread: the test), and ends at
// once when that happened before it could ask.
inline void endWithParent(pid_t parent, int signal = SIGTERM)
{
    ::prctl(PR_SET_PDEATHSIG, signal);
    if (::getppid() != parent)
        ::_exit(127);
}

// The same for a process the test starts with QProcess (from its main thread).
inline void endWithTest(QProcess& process, int signal = SIGTERM)
{
    const pid_t parent = ::getpid();
    process.setChildProcessModifier([parent, signal] { endWithParent(parent, signal); });
}

// A process the test starts with QProcess as the leader of a group of its
// own (a shell and what it runs), ending with the test; endGroup() ends the
// whole group, not only the shell.
inline void leadGroup(QProcess& process, int signal = SIGTERM)
{
    const pid_t parent = ::getpid();
    process.setChildProcessModifier([parent, signal] {
        ::setpgid(0, 0);
        endWithParent(parent, signal);
    });
}

inline bool endGroup(QProcess& process, int timeoutMs = 60000)
{
    if (process.state() == QProcess::NotRunning)
        return true;
    ::kill(-pid_t(process.processId()), SIGKILL);
    return process.waitForFinished(timeoutMs);
}

} // namespace childprocesses
