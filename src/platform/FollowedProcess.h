#pragma once

#include "platform/ProcessList.h"
#include "platform/Reaper.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSet>

#include <memory>
#include <optional>

class QSocketNotifier;
class QTimer;

namespace platform {

class Launch;

// One process the program follows to its end: its end is an event on the
// event loop, and a signal sent to it never reaches another process that got
// its id later. Followed through a handle on the process itself (a pidfd)
// where the kernel gives one; where it does not (an old kernel, a sandbox
// that refuses the call), by its id: a child of the program's is told by
// SIGCHLD (its id stays its own until its end is taken in), any other is
// checked to be the process followed (its start time) right before each
// signal, and asked every PollInterval whether it has ended.
//
// A process found running (follow()), which may be a child of the program's
// (one a launch left, adopted: see Reaper), whose end is then known with its
// status; or the first process of a launch (see Launch), which is the
// program's child.
class FollowedProcess : public QObject
{
    Q_OBJECT
public:
    // How it ended; known for a child of the program's.
    using End = ProcessEnd;
    // Whether it serves. NotKnown: a process lives whose sockets cannot be
    // read (one that made itself non-dumpable): it says neither.
    enum class Serving { No, Yes, NotKnown };

    ~FollowedProcess() override;

    // Follows a process of the user that the program did not start, when it
    // is still the one that started at startTime (clock ticks after boot, as
    // /proc/PID/stat gives it). Nothing when it is gone or another; never
    // process 0 or 1.
    static std::unique_ptr<FollowedProcess> follow(qint64 pid, qint64 startTime);
    // Where pidfds are refused with this error from now on (0: as the kernel
    // answers): how a test plays a system without them.
    static void refusePidFds(int error);

    qint64 pid() const { return m_pid; }
    qint64 startTime() const { return m_startTime; }
    bool hasEnded() const { return m_ended; }
    // Whether it is followed through a pidfd (else by its id).
    bool hasPidFd() const { return m_pidFd >= 0; }
    // How it ended, for a child of the program's that has ended.
    std::optional<End> end() const { return m_end; }

    // Sends a signal to the process alone; false once it has ended, when it
    // is another process now, or when the signal could not be sent.
    virtual bool sendSignal(int signal);
    // Whether it, or a process it started below it, listens on a TCP port.
    virtual Serving serves() const;
    // Waits at most this long for the process's end, without the event loop
    // (a quit's last step); whether it has ended. Its end is told (ended())
    // before this returns, and whoever follows it may delete it then.
    virtual bool waitForEnd(int milliseconds);
    // Takes the end in if it has come, without the event loop, also when the
    // process is on its way out (its memory already given back), whose end
    // comes a moment later; whether it has ended.
    virtual bool checkEnd();

    // How often a process followed without a pidfd, and not a child of the
    // program's, is asked whether it has ended: whoever follows it asks on
    // its own rhythm too (the status loop, each second; a stop, more often).
    static constexpr int PollInterval = 1000;

signals:
    // The process has ended (emitted once, from the event loop).
    void ended();

protected:
    // A test's stand-in for a process: nothing is read or signalled, its end
    // comes by takeEnd().
    explicit FollowedProcess(qint64 pid);
    // Takes the end in: the status of a child; emits ended().
    void takeEnd(std::optional<End> end);

private:
    friend class Launch;
    // A child of the program's (its end taken in here, with its status) or
    // another process. kept: a launch's first process, whose end is taken in
    // but which is reaped only by reapKept() (its ids stay its own).
    FollowedProcess(qint64 pid, bool child, int pidFd, qint64 startTime, bool kept);
    void check();
    // A kept first process: reaped now.
    void reapKept();

    qint64 m_pid = 0;
    bool m_child = false;   // the program's child: its end comes with its status
    bool m_kept = false;    // not reaped at its end (a launch's first process)
    bool m_reaped = false;  // its end taken and it reaped (or never ours to reap)
    int m_pidFd = -1;       // -1 without a pidfd
    bool m_ended = false;
    std::optional<End> m_end;
    QSocketNotifier* m_notifier = nullptr;
    QTimer* m_poll = nullptr;
    qint64 m_startTime = 0;   // when the process started: who it is
};

// Whether one of the processes holds a TCP socket that listens. NotKnown when
// none is seen to, and one that lives does not let its sockets be read; a
// process on its way out tells nothing either way.
FollowedProcess::Serving listensOnTcp(const QList<qint64>& pids);
// The TCP sockets of the user that listen on a port (their inodes), in the
// program's network namespace.
QSet<QByteArray> listeningSockets(quint16 port);

// Internal helpers shared with Launch.
namespace followed {
int openPidFd(qint64 pid);
int sendThroughPidFd(int pidFd, int signal);
// Sends a signal to a process seen, if it is still that one (its start time).
bool signalSeen(const ProcessInfo& seen, int signal);
// Whether the process with this id is still the one seen, and lives.
bool stillThere(const ProcessInfo& seen);
} // namespace followed

} // namespace platform
