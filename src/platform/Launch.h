#pragma once

#include "platform/FollowedProcess.h"
#include "platform/ProcessList.h"
#include "platform/Reaper.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace platform {

// A command the program launched, with all it started: its lineage. Its first
// process is the program's child, followed to its end (FollowedProcess); the
// rest is whatever that process started, wherever it went: what runs below a
// process of it, and what comes back to the program (a subreaper: see
// Reaper) when a process of it ends, in another session, in another folder.
//
// A process is the launch's by its lineage, never by where it stands. Every
// process of a launch inherits its mark, a variable of its environment
// (MarkName) that holds an id drawn for that launch alone, as a service
// manager gives each run of a service an invocation id: a child that came
// back to the program is the launch's when the environment it was started
// with holds the mark, however briefly the process that left it lived and
// whatever file it runs. Where that environment cannot be read (a process
// that made itself non-dumpable), the rules the program knew before the mark
// decide: the launch's session (kept its own while anything of it lives: its
// first process is not reaped before), a session a process of it began, a
// process seen below it, one that came to the program with the end of
// processes of it and of nothing else, one that runs the daemon's file
// (setProgramFile). One whose environment is read and lacks the mark (a
// page the desktop opened for the program, another launch's) is not the
// launch's.
//
// Looking at it reads the program's children and what runs below them,
// never every process of the machine; where the kernel keeps no lists of
// children, one listing of every process at most per look, made on a worker.
class Launch : public QObject, private Lineage
{
    Q_OBJECT
public:
    using End = ProcessEnd;
    using Serving = FollowedProcess::Serving;

    // The variable of a launch's environment that marks its processes.
    static constexpr const char* MarkName = "TOLVANE_INVOCATION_ID";

    ~Launch() override;

    // Runs a command line with /bin/sh -c in workingDir (nothing is run when
    // it cannot be entered), in a session of its own, with no terminal, input
    // or output: what the command does not redirect, it writes nowhere, but
    // for the shell's own complaints before it runs the program
    // (shellErrors()). Its environment is the program's with the launch's
    // mark. A command that ends in "exec PROGRAM" makes the first process the
    // program. Nothing when no process could be made. The program becomes a
    // subreaper (Reaper) first.
    static std::unique_ptr<Launch> start(const QString& command, const QString& workingDir = QString());

    // Its first process.
    qint64 pid() const { return m_pid; }
    bool hasEnded() const { return m_ended; }
    bool hasPidFd() const;
    std::optional<End> end() const { return m_end; }
    // How the last process of it whose end is known ended (its first, or
    // one of its lineage that ended later).
    std::optional<End> lastEnd() const { return m_lastEnd; }
    // What the shell wrote itself (a folder it could not enter, a program it
    // could not run), at most 64 KiB; read once its first process has ended.
    QByteArray shellErrors() const { return m_shellErrors; }
    // Its mark as its environment holds it ("NAME=ID").
    QByteArray mark() const { return m_mark; }
    // The daemon's file (the kernel's spelling of its path): a child of the
    // program's that runs it is the launch's where its mark cannot be read.
    void setProgramFile(const QString& path) { m_programFile = path; }
    // Whether whatever it leaves comes back to the program (it is a
    // subreaper), so that once nothing of its lineage lives, nothing of it
    // runs anywhere.
    virtual bool seesAllItLeaves() const;

    // Looks at its lineage again: takes in what came back to the program
    // (and reaps what of it ended), and reads what runs below each process of
    // it. Once its first process has ended and nothing of its session is
    // left, that process is reaped. The queries below answer what the last
    // look saw, and read nothing of the program's children themselves.
    virtual void look();
    // The processes of it that lived at the last look, its first first while
    // it lives, each read from its stat line.
    virtual QList<ProcessInfo> members() const;
    QList<qint64> processes() const;
    // Whether one of them listens on a TCP port: the first sign that a
    // daemon serves.
    virtual Serving serves() const;
    // The processes of it but its first, each read whole (what it runs, its
    // arguments, where it runs and where it was started) with whether it
    // listens on a TCP port: those that may be the daemon once its first
    // process has ended.
    struct Member {
        ProcessInfo process;
        Serving serving = Serving::No;
    };
    virtual QList<Member> others() const;

    // Whether anything of it lives (its first process until its end is taken
    // in, or a process of its lineage), after a look. Tells nothing itself
    // (ended() is not emitted here), so whoever follows it may ask anywhere.
    virtual bool livesOn();
    // Sends a signal to everything of it that lives, after a look: its first
    // process, its group while that is its own, and every process of its
    // lineage, each checked to be that process right before. The process
    // `except` (by id) is left out: another follower signals it. How many
    // processes it reached.
    virtual int signalAll(int signal, qint64 except = 0);
    // The same for what came since the last signalAll or signalNew (a
    // process that forked on its way out): how many.
    virtual int signalNew(int signal, qint64 except = 0);
    // Waits at most this long for its first process's end, without the event
    // loop; whether it has ended (told before this returns).
    virtual bool waitForEnd(int milliseconds);
    // Takes its first process's end in if it has come (see
    // FollowedProcess::checkEnd).
    virtual bool checkEnd();
    // Waits at most this long until nothing of it lives, without the event
    // loop (each look then lists what it must on this thread: the program's
    // end); whether it is so. It may be deleted once it returns.
    virtual bool waitUntilGone(int milliseconds);

signals:
    // Its first process has ended (emitted once, from the event loop), and
    // what came to the program with that end has been taken in.
    void ended();

protected:
    // A test's stand-in: nothing is run, read or signalled; its first
    // process's end comes by takeEnd().
    explicit Launch(qint64 pid);
    void takeEnd(std::optional<End> end);

private:
    Launch(qint64 pid, std::unique_ptr<FollowedProcess> first, int errorsFd, const QByteArray& mark);
    void firstEnded();
    // The look itself: with a look at the program's children made now
    // (listing on this thread where it must), asked (children), or taken as
    // it was last made.
    void lookAgain(bool now, bool children);
    // Whether the mark is in its environment: yes, no, or not known (it
    // cannot be read).
    enum class Marked { Yes, No, NotKnown };
    Marked marked(qint64 pid) const;
    // Whether a child of the program's, not yet taken as the launch's, is;
    // fromOwn: it came with the end of processes of the launch alone.
    bool belongs(const ProcessInfo& child, bool fromOwn);
    int signalMembers(int signal, qint64 except, bool onlyNew);

    // Lineage
    void adopt(const QList<ProcessInfo>& appeared, const QList<ProcessInfo>& ended) override;
    bool isOwn(const ProcessInfo& child) const override;
    void reaped(const ProcessInfo& child, const std::optional<ProcessEnd>& end) override;

    qint64 m_pid = 0;
    qint64 m_startTime = 0;
    std::unique_ptr<FollowedProcess> m_first;   // none for a test's stand-in
    int m_errorsFd = -1;      // the read end of the shell's standard error
    bool m_ended = false;
    std::optional<End> m_end;
    std::optional<End> m_lastEnd;
    QByteArray m_shellErrors;
    QByteArray m_mark;
    QString m_programFile;
    bool m_leaderReaped = false;        // its first process reaped: its session is given back
    QList<ProcessInfo> m_members;       // what the last look saw live
    QHash<qint64, qint64> m_known;      // processes of it seen, by id: their start times
    QHash<qint64, qint64> m_sessions;   // sessions processes of it began: the beginner's start time
    QHash<qint64, qint64> m_strangers;  // children of the program's read and found not its own
    QHash<qint64, qint64> m_signalled;  // what the last signal reached
};

} // namespace platform
