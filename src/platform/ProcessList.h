#pragma once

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
    qint64 group = 0;        // its process group
    // Its program's name as the kernel keeps it (at most 15 characters).
    QString name;
};

// The current user's processes by rising process id, as
// "ps -x -o pid -o command" lists them, read from /proc without starting a
// process. With a program name, only the processes running a program file
// of that name (the kernel keeps its first 15 characters) are read in full;
// the others cost one small read each.
QList<ProcessInfo> userProcesses(const QString& programName = QString());

// Whether a process of the process group still runs (a zombie does not
// count). Group 0 and 1 never do.
bool processGroupAlive(qint64 group);

// One process of the user by its id, without reading any other: its name,
// state, start time and working folder (not its arguments). Nothing when it
// is gone or not the user's.
std::optional<ProcessInfo> userProcess(qint64 pid);

// Reads a /proc/PID/stat line into the process's name, state and start time;
// false when it is no such line.
bool parseStat(const QByteArray& stat, ProcessInfo* process);

// Reads the processes that run a program of one name, again and again, at
// little cost. A listing pass lists all of /proc, but a process read before is
// read again only while it is young (it may still become another program) or
// when its /proc entry is a new one. Between listings (every ListEvery-th
// pass, or when asked for) a pass reads only what is new since the last pass
// (ids are given out rising: /proc is listed from the id after the last one
// given out then) and, by their ids, the young processes and those running
// the program. The processes named like the program are read in full every
// pass. Not for two threads at once.
class ProcessScanner
{
public:
    struct Pass {
        QList<ProcessInfo> named;   // the user's processes running the program, by rising id
        int listed = 0;             // entries of /proc seen
        int read = 0;               // of them read (their stat)
        bool listing = false;       // all of /proc was listed
        bool full = false;          // every process was read again
        bool cancelled = false;
    };
    // A full pass reads every process again. With group > 1: whether a live
    // process of that group was seen (a group is no older than its
    // processes: they are read while young). Both list all of /proc.
    Pass scan(const QString& programName, bool full = false, qint64 group = 0, bool* groupSeen = nullptr,
              const std::atomic<bool>* cancel = nullptr);
    // How long a process counts as young, in milliseconds.
    static constexpr int YoungMs = 5000;
    // Every how many passes all of /proc is listed again (what ended is
    // forgotten then).
    int ListEvery = 12;

private:
    struct Seen {
        quint64 inode = 0;
        qint64 startTime = 0;
        qint64 group = 0;
        bool named = false;   // runs the program (as its name was when read)
        bool live = false;    // no zombie when read
        quint64 pass = 0;     // the last pass that saw it
    };
    // Reads the process of an entry of /proc into m_seen unless it is known
    // and old (or the pass is full); false when it is gone.
    bool readEntry(int procFd, const char* name, qint64 pid, quint64 inode, qint64 youngSince, quint64 mark,
                   Pass* pass);
    std::unordered_map<qint64, Seen> m_seen;
    quint64 m_pass = 0;
    QByteArray m_comm;
    qint64 m_lastPid = -1;      // the last id given out when the last pass began
    long m_step = 0;            // an id's place in /proc's listing, less the id (0: not known)
    int m_sinceListing = 0;     // passes since the last listing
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
    virtual std::optional<ProcessInfo> read(qint64 pid) = 0;
    // Whether a process of the group still runs (processGroupAlive).
    virtual bool groupAlive(qint64 group) { return processGroupAlive(group); }

    // The table of the system (/proc).
    static ProcessTable& system();
};

} // namespace platform
