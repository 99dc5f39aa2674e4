#pragma once

#include "platform/ProcessList.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

class QSocketNotifier;
class QTimer;

namespace platform {

// One process the program follows to its end: its end is an event on the
// event loop, and a signal sent to it never reaches another process that got
// its id later. Followed through a handle on the process itself (a pidfd)
// where the kernel gives one; where it does not (an old kernel, a sandbox
// that refuses the call), by its id, checking that it is still the process
// followed (its start time) right before each signal, and asking every
// PollInterval whether it has ended.
//
// Either a process the program launched (launch(): its child, so its exit
// status is known too, in a session of its own that holds whatever it
// starts), or one it found running (follow()). A launched process outlives
// its follower and the program: when the follower goes first, the process
// runs on and, if it ends while the program still runs, is reaped then.
class FollowedProcess : public QObject
{
    Q_OBJECT
public:
    // How it ended; known for a launched process only.
    struct End {
        bool signalled = false;   // ended by a signal (else it exited)
        int code = 0;             // its exit code, or the signal's number
    };
    // Whether it serves. NotKnown: a process of it lives whose sockets cannot
    // be read (one that made itself non-dumpable): it says neither.
    enum class Serving { No, Yes, NotKnown };

    ~FollowedProcess() override;

    // Runs a command line with /bin/sh -c in workingDir (nothing is run when
    // it cannot be entered), in a session of its own, with no terminal, input
    // or output: what the command does not redirect, it writes nowhere, but
    // for the shell's own complaints before it runs the program
    // (shellErrors()). A command that ends in "exec PROGRAM" makes the
    // process the program. Nothing when no process could be made.
    static std::unique_ptr<FollowedProcess> launch(const QString& command, const QString& workingDir = QString());
    // Follows a process of the user that the program did not start, when it
    // is still the one that started at startTime (clock ticks after boot, as
    // /proc/PID/stat gives it). Nothing when it is gone or another; never
    // process 0 or 1.
    static std::unique_ptr<FollowedProcess> follow(qint64 pid, qint64 startTime);
    // Where pidfds are refused with this error from now on (0: as the kernel
    // answers): how a test plays a system without them.
    static void refusePidFds(int error);

    qint64 pid() const { return m_pid; }
    bool isLaunch() const { return m_launch; }
    bool hasEnded() const { return m_ended; }
    // Whether it is followed through a pidfd (else by its id).
    bool hasPidFd() const { return m_pidFd >= 0; }
    // For a launched process that has ended: how.
    std::optional<End> end() const { return m_end; }
    // What the shell of a launch wrote itself (a folder it could not enter,
    // a program it could not run), at most 64 KiB; read once it has ended.
    QByteArray shellErrors() const { return m_shellErrors; }

    // Sends a signal to the process alone; false once it has ended, when it
    // is another process now, or when the signal could not be sent.
    virtual bool sendSignal(int signal);
    // Sends a signal to everything of it that lives: a launch's process and
    // every process of its session (what it started, and what those
    // started, wherever they went but out of the session), each checked to
    // be that process right before; a process found, as sendSignal. How many
    // processes it reached.
    virtual int signalAll(int signal);
    // Whether anything of it lives: the process (until its end is taken in:
    // checkEnd()), or a process of a launch's session. Tells nothing itself
    // (ended() is not emitted here), so whoever follows it may ask anywhere.
    virtual bool livesOn();
    // The processes of it that live: the process while it does, then (a
    // launch) the other processes of its session.
    virtual QList<qint64> processes() const;
    // Whether it, or a process it started, listens on a TCP port: the first
    // sign that a daemon serves.
    virtual Serving serves() const;
    // Waits at most this long for the process's end, without the event loop
    // (a quit's last step); whether it has ended. Its end is told (ended())
    // before this returns, and whoever follows it may delete it then.
    virtual bool waitForEnd(int milliseconds);
    // Waits at most this long until nothing of it lives (livesOn()), without
    // the event loop; whether it is so. As waitForEnd, it may be deleted
    // once it returns.
    virtual bool waitUntilGone(int milliseconds);
    // Takes the end in if it has come, without the event loop, also when the
    // process is on its way out (its memory already given back), whose end
    // comes a moment later; whether it has ended.
    virtual bool checkEnd();

    // How often a process followed without a pidfd is asked whether it has
    // ended.
    static constexpr int PollInterval = 100;

signals:
    // The process has ended (emitted once, from the event loop).
    void ended();

protected:
    // A test's stand-in for a process: nothing is read or signalled, its end
    // comes by takeEnd().
    FollowedProcess(qint64 pid, bool launch);
    FollowedProcess(qint64 pid, bool launch, int pidFd, int errorsFd, qint64 startTime);
    // Takes the end in: the status of a launch, what its shell wrote; emits ended().
    void takeEnd(std::optional<End> end);

private:
    void check();
    // The other processes of a launch's session that live (not its own).
    QList<ProcessInfo> others() const;

    qint64 m_pid = 0;
    bool m_launch = false;
    int m_pidFd = -1;       // -1 without a pidfd: then a timer asks
    int m_errorsFd = -1;    // the read end of the launch's shell's standard error
    bool m_ended = false;
    std::optional<End> m_end;
    QByteArray m_shellErrors;
    QSocketNotifier* m_notifier = nullptr;
    QTimer* m_poll = nullptr;
    qint64 m_startTime = 0;   // when the process started: who it is
};

// Whether one of the processes holds a TCP socket that listens. NotKnown when
// none is seen to, and one that lives does not let its sockets be read; a
// process on its way out (its memory given back) tells nothing either way.
FollowedProcess::Serving listensOnTcp(const QList<qint64>& pids);
// The TCP sockets of the user that listen on a port (their inodes), in the
// program's network namespace.
QSet<QByteArray> listeningSockets(quint16 port);
// A process and every process below it (their children, theirs...), at most
// `most` of them.
QList<qint64> processTree(qint64 pid, int most = 64);

} // namespace platform
