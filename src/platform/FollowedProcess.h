#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class QSocketNotifier;
class QTimer;

namespace platform {

// One process the program follows to its end, through a handle on the
// process itself (a pidfd): its end is an event on the event loop, and a
// signal sent through it can never reach another process that got its id
// later.
//
// Either a process the program launched (launch(): its child, so its exit
// status is known too), or one it found running (follow()). A launched
// process outlives its follower and the program: when the follower goes
// first, the process runs on and, if it ends while the program still runs,
// is reaped then.
class FollowedProcess : public QObject
{
    Q_OBJECT
public:
    // How it ended; known for a launched process only.
    struct End {
        bool signalled = false;   // ended by a signal (else it exited)
        int code = 0;             // its exit code, or the signal's number
    };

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

    qint64 pid() const { return m_pid; }
    bool isLaunch() const { return m_launch; }
    bool hasEnded() const { return m_ended; }
    // For a launched process that has ended: how.
    std::optional<End> end() const { return m_end; }
    // What the shell of a launch wrote itself (a folder it could not enter,
    // a program it could not run), at most 64 KiB; read once it has ended.
    QByteArray shellErrors() const { return m_shellErrors; }

    // Sends a signal to the process; false once it has ended (it is never
    // sent to another process).
    virtual bool sendSignal(int signal);
    // Sends a signal to a launch's whole session (its shell and what that
    // started), and kills what is left of it when the launch ends: only
    // while its end is not yet taken in, when its id cannot have been given
    // to another. Nothing for a process we did not start.
    virtual void endSession(int signal);
    // Whether the process, or one it started, listens on a TCP port: the
    // first sign that a daemon serves. Where the system does not tell, a
    // live process counts.
    virtual bool serves() const;
    // Waits at most this long for the end, without the event loop (a quit's
    // last step); whether it has ended. Its end is told (ended()) before
    // this returns, and whoever follows it may delete it then.
    virtual bool waitForEnd(int milliseconds);
    // Takes the end in if it has come, without the event loop, also when the
    // process is on its way out (its memory already given back), whose end
    // comes a moment later; whether it has ended.
    virtual bool checkEnd();

signals:
    // The process has ended (emitted once, from the event loop).
    void ended();

protected:
    // A test's stand-in for a process: nothing is read or signalled, its end
    // comes by takeEnd().
    FollowedProcess(qint64 pid, bool launch);
    FollowedProcess(qint64 pid, bool launch, int pidFd, int errorsFd);
    // Takes the end in: the status of a launch, what its shell wrote; emits ended().
    void takeEnd(std::optional<End> end);

private:
    void check();

    qint64 m_pid = 0;
    bool m_launch = false;
    int m_pidFd = -1;       // -1 where the kernel has no pidfds: then a timer asks
    int m_errorsFd = -1;    // the read end of the launch's shell's standard error
    bool m_ended = false;
    bool m_endingSession = false;
    std::optional<End> m_end;
    QByteArray m_shellErrors;
    QSocketNotifier* m_notifier = nullptr;
    QTimer* m_poll = nullptr;
    qint64 m_startTime = 0;   // a followed process's (the timer's check)
};

// Whether one of the processes holds a TCP socket that listens.
bool listensOnTcp(const QList<qint64>& pids);
// A process and every process below it (their children, theirs...), at most
// `most` of them.
QList<qint64> processTree(qint64 pid, int most = 64);

} // namespace platform
