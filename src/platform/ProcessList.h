#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <optional>
#include <unordered_map>

namespace platform {

// A process of the user, as the process list shows it.
struct ProcessInfo {
    qint64 pid = 0;
    QStringList arguments;   // its command line, word by word
    QString workingDir;      // where it runs; empty when that cannot be read
    bool zombie = false;     // ended, not yet reaped (or its memory already given back)
    // When it started, in clock ticks after boot (/proc/PID/stat): with the
    // pid, it tells this process from a later one that got the same number.
    qint64 startTime = 0;
    // Its program's name as the kernel keeps it (at most 15 characters).
    QString name;
    // The session it belongs to (the id of the session's first process).
    qint64 session = 0;
    qint64 parent = 0;       // its parent's id
    qint64 group = 0;        // its process group
    // The program file it runs (/proc/PID/exe: " (deleted)" after it once
    // the file was removed or replaced); empty when that cannot be read (a
    // process that made itself non-dumpable, one that has ended).
    QString executable;
    // The folder it was started in, as the PWD of the environment it was
    // started with says (the shell that started it sets it), links resolved;
    // empty when there is none or it cannot be read. Read only with its
    // arguments.
    QString startFolder;
};

// The current user's processes by rising process id, as
// "ps -x -o pid -o command" lists them, read from /proc without starting a
// process. With a program name, only the processes running a program file
// of that name (the kernel keeps its first 15 characters) are read in full;
// the others cost one small read each.
QList<ProcessInfo> userProcesses(const QString& programName = QString());

// One process of the user by its id, without reading any other: its name,
// state, start time, working folder and program file; whole, its arguments
// and the folder it was started in too. Nothing when it is gone or not the
// user's (whole: also when it has no arguments, a process that has ended).
std::optional<ProcessInfo> userProcess(qint64 pid, bool whole = false);

// The environment a process was started with ("NAME=value" each), at most
// 1 MiB of it; nothing when it cannot be read (gone, another user's, a
// process that made itself non-dumpable, whose environment its own user
// cannot read) or reads empty (a process in the middle of an exec, or on its
// way out, or one started with none).
std::optional<QList<QByteArray>> environmentOf(qint64 pid);

// One process by its id, whoever's it is, from its stat line alone: its name,
// state, start time, parent, group and session. A process that made itself non-dumpable
// shows /proc/PID as root's, though it is the user's: what it is and whether
// it runs can still be read. Nothing when it is gone.
std::optional<ProcessInfo> processStat(qint64 pid);

// The program file a process runs, as /proc/PID/exe names it; empty when
// that cannot be read.
QString executableOf(qint64 pid);

// The children of a process (live and ended, not reaped yet), from the
// kernel's lists of its threads' children, each read from its stat line;
// empty when it has none or is gone. Where the kernel keeps no such lists,
// from the parent of every process (a pass over all of /proc: see
// childrenIndex() for reading many).
QList<ProcessInfo> childrenOf(qint64 pid);

// Whether the kernel keeps the lists of a thread's children (it may be built
// without them). refuseChildLists(true): as if it did not, from now on (how
// a test or the bench plays such a kernel).
bool childListsKept();
void refuseChildLists(bool refuse);

// The children of every process, by their parent's id, from one pass over
// all of /proc (each process read from its stat line; zombies left in):
// where the kernel keeps no lists of children, what a look at many
// processes' children reads once. Costs a read per process of the machine:
// for a thread beside the event loop.
using ChildrenIndex = QHash<qint64, QList<ProcessInfo>>;
ChildrenIndex childrenIndex();

// How many times this thread listed every process of /proc: what a probe
// costs, which tests count.
int processListings();
// How many passes over all of /proc were made to find children, on any
// thread (childrenOf() and childrenIndex() without the kernel's lists).
int childrenListings();

// Reads a /proc/PID/stat line into the process's name, state, parent, group,
// session and start time; false when it is no such line.
bool parseStat(const QByteArray& stat, ProcessInfo* process);

// Reads the processes that run a program of one name, again and again, at
// little cost. A listing pass lists all of /proc and reads what it has not
// read before or what is young (it may still become another program); it
// is made at first, when the ids given out have wrapped, in a full pass, and
// once in every ListEvery passes (ids that wrapped and climbed back past the
// last one between two passes look unwrapped). Every other pass reads only what
// is new since the last pass (ids are given out rising: /proc is listed from
// the id after the last one given out then to the last one given out now)
// and, by their ids, the young processes, those that were young when the
// pass before first read them, and those running the program. Each pass also looks at some of the
// processes known for an exec (the program file it runs: one read of its
// "exe" link), each in turn, so that every one is looked at at least every
// ListEvery passes (and in a full pass) and the cost is spread evenly over
// them: one that has exec'd since it was read is read again, so a process
// that became the program long after it began is found then, and one that
// has ended is forgotten. A process that has used no CPU time since its
// link was read cannot have exec'd: its link is not read again then. The
// processes named like the program are read in full every pass. Not for
// two threads at once.
class ProcessScanner
{
public:
    // root: where the process table is mounted (tests give a folder laid
    // out as /proc).
    explicit ProcessScanner(const QString& root = QStringLiteral("/proc"));

    struct Pass {
        QList<ProcessInfo> named;   // the user's processes running the program, by rising id
        int listed = 0;             // entries of /proc seen
        int read = 0;               // of them read (their stat)
        bool listing = false;       // all of /proc was listed
        int execs = 0;              // processes known from before looked at for an exec
        int links = 0;              // program links read
        bool full = false;          // every process was read again
        bool cancelled = false;
    };
    // A full pass reads every process again (and lists all of /proc).
    Pass scan(const QString& programName, bool full = false, const std::atomic<bool>* cancel = nullptr);
    // Whether a pass lists all of /proc: a full one; one that cannot tell
    // what is new from the ids (the places of ids in the listing unknown, the
    // last id given out unknown now or then, ids wrapped since); and every
    // listEvery-th pass.
    static bool listsAll(bool full, bool placesKnown, qint64 lastPid, qint64 lastPidBefore, quint64 pass,
                         int listEvery);
    // How long a process counts as young, in milliseconds.
    static constexpr int YoungMs = 5000;
    // Every how many passes, at most, each process is looked at for an
    // exec (and forgotten once ended), and all of /proc is listed.
    int ListEvery = 12;
    // The CPU time a process has used (nanoseconds; -1: unknown), read
    // before its link. With the system's table, the kernel's clock of the
    // process; with another table, none (every link is read in its turn).
    std::function<qint64(qint64 pid)> CpuTime;

private:
    struct Seen {
        quint64 inode = 0;
        qint64 startTime = 0;
        // The program file it ran when read (a digest of its path; 0 when
        // that cannot be told): another one after an exec.
        quint64 program = 0;
        qint64 cpuTime = -1;   // the CPU time it had used when its program file was read (-1: unknown)
        bool named = false;   // runs the program (as its name was when read)
        bool live = false;    // no zombie when read
        quint64 pass = 0;     // the last pass that saw it
        quint64 recheckPass = 0;   // the pass that reads it again, young when first read
    };
    // Whether a known process is looked at for an exec in this pass.
    bool isExecDue(qint64 pid, quint64 mark) const;
    // Reads the process of an entry of /proc into m_seen unless it is known
    // and old and, when its turn to be looked at for an exec has come, runs
    // the same program file as when read (or the pass is full); false when
    // it is gone.
    bool readEntry(int procFd, const char* name, qint64 pid, quint64 inode, qint64 youngSince, quint64 mark,
                   Pass* pass);
    QByteArray m_root;
    std::unordered_map<qint64, Seen> m_seen;
    quint64 m_pass = 0;
    QByteArray m_comm;
    qint64 m_lastPid = -1;      // the last id given out when the last pass began
    long m_step = 0;            // an id's place in /proc's listing, less the id (0: not known)
};

// Where a probe reads the process list; tests give a list of their own.
using ProcessSource = std::function<QList<ProcessInfo>(const QString& programName)>;

// The process table as a probe sees it: every process of a program, or one
// process by its id. The system's reads /proc; tests give one of their own.
class ProcessTable
{
public:
    virtual ~ProcessTable() = default;
    virtual QList<ProcessInfo> scan(const QString& programName) = 0;
    // Its state, start time and program file (its working folder where
    // that cannot be read)...
    virtual std::optional<ProcessInfo> read(qint64 pid) = 0;
    // ... and whole: its arguments, working folder and start folder too.
    virtual std::optional<ProcessInfo> readWhole(qint64 pid) { return read(pid); }

    // The table of the system (/proc).
    static ProcessTable& system();
};

// A table over a function that lists processes (a test's list): one process
// is read by listing them all.
class ListedProcessTable : public ProcessTable
{
public:
    explicit ListedProcessTable(ProcessSource source) : m_source(std::move(source)) {}
    QList<ProcessInfo> scan(const QString& programName) override;
    std::optional<ProcessInfo> read(qint64 pid) override;

private:
    ProcessSource m_source;
    QString m_program;   // the program the last scan asked for
};

} // namespace platform
