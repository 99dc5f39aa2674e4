#pragma once

#include "platform/ProcessList.h"
#include "platform/Reaper.h"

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
// that refuses the call), by its id: a child of the program's is told by
// SIGCHLD (its id stays its own until its end is taken in), any other is
// checked to be the process followed (its start time) right before each
// signal, and asked every PollInterval whether it has ended.
//
// Either a process the program launched (launch(): its child, in a session of
// its own), or one it found running (follow()), which may be a child of the
// program's too (one a launch left, adopted: see Reaper), whose end is then
// known with its status.
//
// A launch is followed with all it started, its lineage: its own process
// while it lives, what runs below it, and what comes back to the program
// (a subreaper) when a process of it ends, wherever it went: another
// session, another folder. A process is the launch's by its lineage, never
// by where it stands: the launch's session (kept its own while anything of
// it lives: its first process is not reaped before), a session a process
// of it began, a process seen below it, or one that came to the program
// with the end of a process of it; and, by what it is, a child of the
// program's that runs the daemon's file (setProgramFile). Looking at it
// reads the program's children and what runs below them, never every
// process of the machine.
class FollowedProcess : public QObject, private Lineage
{
    Q_OBJECT
public:
    // How it ended; known for a child of the program's.
    using End = ProcessEnd;
    // Whether it serves. NotKnown: a process of it lives whose sockets cannot
    // be read (one that made itself non-dumpable): it says neither.
    enum class Serving { No, Yes, NotKnown };

    ~FollowedProcess() override;

    // Runs a command line with /bin/sh -c in workingDir (nothing is run when
    // it cannot be entered), in a session of its own, with no terminal, input
    // or output: what the command does not redirect, it writes nowhere, but
    // for the shell's own complaints before it runs the program
    // (shellErrors()). A command that ends in "exec PROGRAM" makes the
    // process the program. Nothing when no process could be made. The
    // program becomes a subreaper (Reaper) first.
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
    qint64 startTime() const { return m_startTime; }
    bool isLaunch() const { return m_launch; }
    bool hasEnded() const { return m_ended; }
    // Whether it is followed through a pidfd (else by its id).
    bool hasPidFd() const { return m_pidFd >= 0; }
    // Whether its end comes with its status: a child of the program's.
    bool isChild() const { return m_child; }
    // How it ended, for a child of the program's that has ended.
    std::optional<End> end() const { return m_end; }
    // A launch: how the last process of it whose end is known ended (its
    // own, or one of its lineage that ended later); else end().
    std::optional<End> lastEnd() const { return m_lastEnd; }
    // What the shell of a launch wrote itself (a folder it could not enter,
    // a program it could not run), at most 64 KiB; read once it has ended.
    QByteArray shellErrors() const { return m_shellErrors; }
    // A launch: the daemon's file, which a child of the program's that runs
    // it shows to be the launch's (the kernel's spelling of its path).
    virtual void setProgramFile(const QString& path) { m_programFile = path; }
    // A launch: whether whatever it leaves comes back to the program (it is
    // a subreaper), so that once nothing of its lineage lives, nothing of it
    // runs anywhere.
    virtual bool seesAllItLeaves() const;

    // Sends a signal to the process alone; false once it has ended, when it
    // is another process now, or when the signal could not be sent.
    virtual bool sendSignal(int signal);
    // Sends a signal to everything of it that lives: a launch's process, its
    // group while that is its own, and every process of its lineage, each
    // checked to be that process right before; a process followed, as
    // sendSignal. The process `except` (by id) is left out: another follower
    // signals it. How many processes it reached.
    virtual int signalAll(int signal, qint64 except = 0);
    // The same for what of a launch's lineage came since the last signalAll
    // or signalNew (a process that forked on its way out): how many.
    virtual int signalNew(int signal, qint64 except = 0);
    // Whether anything of it lives: the process (until its end is taken in:
    // checkEnd()), or a process of a launch's lineage. Tells nothing itself
    // (ended() is not emitted here), so whoever follows it may ask anywhere.
    virtual bool livesOn();
    // The processes of it that live: the process while it does, then (a
    // launch) the rest of its lineage.
    virtual QList<qint64> processes() const;
    // Whether it, or a process of its lineage, listens on a TCP port: the
    // first sign that a daemon serves.
    virtual Serving serves() const;
    // A launch: the process of its lineage (not its first) that listens on a
    // TCP port, the one to follow as the daemon once its first process has
    // ended; else the one that runs the daemon's file. Nothing when none.
    virtual std::optional<ProcessInfo> listeningMember() const;
    virtual std::optional<ProcessInfo> programMember() const;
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
    FollowedProcess(qint64 pid, bool launch);
    FollowedProcess(qint64 pid, bool launch, bool child, int pidFd, int errorsFd, qint64 startTime);
    // Takes the end in: the status of a child, what its shell wrote; emits ended().
    void takeEnd(std::optional<End> end);

private:
    void check();
    // The live processes of a launch's lineage, its own first while it
    // lives, each read from its stat line (its first process's session, once
    // nothing of it is left there, is given back: its first process is
    // reaped then).
    QList<ProcessInfo> members() const;
    // Whether a child of the program's, not yet taken as the launch's, is.
    bool belongs(const ProcessInfo& child) const;
    void reapLeader() const;
    int signalMembers(int signal, qint64 except, bool onlyNew);

    // Lineage
    void adopt(const QList<ProcessInfo>& appeared, const QList<ProcessInfo>& ended) override;
    bool isOwn(const ProcessInfo& child) const override;
    void reaped(const ProcessInfo& child, const std::optional<ProcessEnd>& end) override;

    qint64 m_pid = 0;
    bool m_launch = false;
    bool m_child = false;   // the program's child: its end comes with its status
    int m_pidFd = -1;       // -1 without a pidfd
    int m_errorsFd = -1;    // the read end of the launch's shell's standard error
    bool m_ended = false;
    std::optional<End> m_end;
    std::optional<End> m_lastEnd;
    QByteArray m_shellErrors;
    QSocketNotifier* m_notifier = nullptr;
    QTimer* m_poll = nullptr;
    qint64 m_startTime = 0;   // when the process started: who it is

    // A launch's lineage.
    QString m_programFile;
    mutable bool m_leaderReaped = false;          // its first process reaped: its session is given back
    mutable QHash<qint64, qint64> m_known;        // processes of it seen, by id: their start times
    mutable QHash<qint64, qint64> m_sessions;     // sessions processes of it began: the beginner's start time
    QHash<qint64, qint64> m_signalled;            // what the last signal reached
};

// Whether one of the processes holds a TCP socket that listens. NotKnown when
// none is seen to, and one that lives does not let its sockets be read; a
// process on its way out tells nothing either way.
FollowedProcess::Serving listensOnTcp(const QList<qint64>& pids);
// The TCP sockets of the user that listen on a port (their inodes), in the
// program's network namespace.
QSet<QByteArray> listeningSockets(quint16 port);
// A process and every process below it (their children, theirs...), each
// read from its stat line, at most `most` of them; zombies are left in.
QList<ProcessInfo> processTree(const ProcessInfo& root, int most = 256);

} // namespace platform
