#include "platform/ProcessList.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHashFunctions>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <mutex>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace platform {

namespace {

// The kernel keeps a program's name in 15 characters.
constexpr qsizetype CommLength = 15;

// Reads a short /proc file (a process's name) in one read: the kernel hands
// it out whole. The number of bytes, -1 when it cannot be read.
ssize_t readSmall(int dirFd, const char* path, char* buffer, size_t size)
{
    const int fd = ::openat(dirFd, path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    ssize_t got;
    do
        got = ::read(fd, buffer, size);
    while (got < 0 && errno == EINTR);
    ::close(fd);
    return got;
}

QByteArray readWhole(int dirFd, const char* path)
{
    QByteArray data;
    const int fd = ::openat(dirFd, path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return data;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || data.size() > 1024 * 1024)
            break;
        data.append(buffer, n);
    }
    ::close(fd);
    return data;
}

QString readLink(int dirFd, const char* path)
{
    char target[PATH_MAX];
    const ssize_t length = ::readlinkat(dirFd, path, target, sizeof target - 1);
    if (length <= 0)
        return QString();
    return QFile::decodeName(QByteArray(target, length));
}

// Listings of all of /proc made by this thread; those made to find
// children, by any thread.
thread_local int listings = 0;
std::atomic<int> childListings{0};

// Opens /proc (or a folder laid out as it) to list every process, counted.
DIR* listAll(const char* root)
{
    ++listings;
    return ::opendir(root);
}

} // namespace

int processListings()
{
    return listings;
}

int childrenListings()
{
    return childListings.load();
}

namespace {

// The folder an environment ("NAME=value", NUL after each) says its
// process was started in: its PWD, links resolved (as it is when that
// folder is gone); empty without one.
QString startFolderIn(const QByteArray& environment)
{
    for (const QByteArray& entry : environment.split('\0')) {
        if (!entry.startsWith("PWD=") || entry.size() < 5 || entry.at(4) != '/')
            continue;
        const QString folder = QFile::decodeName(entry.mid(4));
        const QString canonical = QFileInfo(folder).canonicalFilePath();
        return canonical.isEmpty() ? QDir::cleanPath(folder) : canonical;
    }
    return QString();
}

// The whole of a user's process in /proc (its entry name under procFd):
// false when it is not the user's or has no command line (a kernel thread).
bool readProcess(int procFd, const char* name, qint64 pid, uid_t user, ProcessInfo* process)
{
    struct stat info;
    if (::fstatat(procFd, name, &info, 0) != 0 || info.st_uid != user)
        return false;
    char path[NAME_MAX + 16];
    std::snprintf(path, sizeof path, "%s/cmdline", name);
    QByteArray cmdline = readWhole(procFd, path);
    // Arguments are separated (and ended) by NUL; kernel threads have none.
    while (cmdline.endsWith('\0'))
        cmdline.chop(1);
    if (cmdline.isEmpty())
        return false;
    process->pid = pid;
    process->arguments.clear();
    for (const QByteArray& word : cmdline.split('\0'))
        process->arguments << QFile::decodeName(word);
    std::snprintf(path, sizeof path, "%s/cwd", name);
    process->workingDir = readLink(procFd, path);
    std::snprintf(path, sizeof path, "%s/exe", name);
    process->executable = readLink(procFd, path);
    std::snprintf(path, sizeof path, "%s/environ", name);
    process->startFolder = startFolderIn(readWhole(procFd, path));
    std::snprintf(path, sizeof path, "%s/stat", name);
    parseStat(readWhole(procFd, path), process);
    return true;
}

// The process id an entry of /proc names, or 0.
qint64 entryPid(const char* name)
{
    if (name[0] < '1' || name[0] > '9')
        return 0;
    char* end = nullptr;
    const long long pid = std::strtoll(name, &end, 10);
    return end && *end == '\0' ? pid : 0;
}

} // namespace

QList<ProcessInfo> userProcesses(const QString& programName)
{
    QList<ProcessInfo> found;
    DIR* proc = listAll("/proc");
    if (!proc)
        return found;
    const uid_t user = ::geteuid();
    const QByteArray comm = QFile::encodeName(programName).left(CommLength);
    const int procFd = ::dirfd(proc);

    while (const dirent* entry = ::readdir(proc)) {
        const char* name = entry->d_name;
        const qint64 pid = entryPid(name);
        if (pid == 0)
            continue;
        if (!comm.isEmpty()) {
            // "NAME\n"
            char path[NAME_MAX + 16];
            char text[CommLength + 2];
            std::snprintf(path, sizeof path, "%s/comm", name);
            const ssize_t got = readSmall(procFd, path, text, sizeof text);
            if (got != comm.size() + 1 || std::memcmp(text, comm.constData(), size_t(comm.size())) != 0)
                continue;
        }
        ProcessInfo process;
        if (readProcess(procFd, name, pid, user, &process))
            found << process;
    }
    ::closedir(proc);
    std::sort(found.begin(), found.end(),
              [](const ProcessInfo& a, const ProcessInfo& b) { return a.pid < b.pid; });
    return found;
}

namespace {

// The last process id the kernel gave out (threads count too), or -1.
qint64 lastPidGiven(const QByteArray& root)
{
    char text[32];
    const ssize_t got = readSmall(AT_FDCWD, (root + "/sys/kernel/ns_last_pid").constData(), text, sizeof text - 1);
    if (got <= 0)
        return -1;
    text[got] = '\0';
    char* end = nullptr;
    const long long pid = std::strtoll(text, &end, 10);
    return end != text && pid >= 0 ? pid : -1;
}

// The program file a process runs, as a digest of its path (0 when it cannot
// be told: a kernel thread, a process that has ended or forbids it). One
// read of its "exe" link, which an exec points elsewhere.
quint64 programFile(int procFd, const char* name)
{
    char path[NAME_MAX + 16];
    std::snprintf(path, sizeof path, "%s/exe", name);
    char target[PATH_MAX];
    const ssize_t length = ::readlinkat(procFd, path, target, sizeof target);
    if (length <= 0)
        return 0;
    return quint64(qHashBits(target, size_t(length), 1)) | 1;
}

// The CPU time a process has used, in nanoseconds, from the kernel's clock
// of that process (no file to open: one call); -1 when it cannot be read
// (it is gone). The clock's id is made as clock_getcpuclockid makes it,
// without the call that checks it first: a read of a process that is gone
// fails anyway.
qint64 processCpuTime(qint64 pid)
{
    const clockid_t clock = clockid_t((~quint32(pid) << 3) | 2u);
    timespec used{};
    if (pid <= 0 || ::clock_gettime(clock, &used) != 0)
        return -1;
    return qint64(used.tv_sec) * 1000000000 + used.tv_nsec;
}

} // namespace

ProcessScanner::ProcessScanner(const QString& root)
    : m_root(QFile::encodeName(root))
{
    // The kernel's clocks tell about the processes of the system's table
    // only; another table's processes have no clock to read.
    if (root == QLatin1String("/proc"))
        CpuTime = processCpuTime;
}

bool ProcessScanner::listsAll(bool full, bool placesKnown, qint64 lastPid, qint64 lastPidBefore, quint64 pass,
                              int listEvery)
{
    // What is new cannot be told from the ids at first, without the last id
    // given out, or after the ids wrapped. Ids that wrapped and climbed back
    // past the last one between two passes look as if they had not: what
    // was given out below it then is found by the listing that comes once
    // in every listEvery passes.
    return full || !placesKnown || lastPid < 0 || lastPidBefore < 0 || lastPid < lastPidBefore
        || pass % quint64(std::max(1, listEvery)) == 0;
}

bool ProcessScanner::isExecDue(qint64 pid, quint64 mark) const
{
    // Its turn comes once in any ListEvery passes in a row, whatever
    // ListEvery was before; the turns are spread over them by the ids.
    return (mark + quint64(pid)) % quint64(std::max(1, ListEvery)) == 0;
}

bool ProcessScanner::readEntry(int procFd, const char* name, qint64 pid, quint64 inode, qint64 youngSince,
                               quint64 mark, Pass* pass)
{
    const auto before = m_seen.find(pid);
    const bool same = before != m_seen.end() && before->second.inode == inode;
    // Its CPU time, then its program file, then its name: an exec after
    // one of them shows when its turn to be looked at for an exec comes.
    quint64 program = 0;
    qint64 cpuTime = -1;
    // Read again: what is young, or was young when the pass before first
    // read it (a fork about to exec), and in a full pass everything.
    if (same && !pass->full && before->second.startTime < youngSince && before->second.recheckPass != mark) {
        Seen& known = before->second;
        const bool execDue = isExecDue(pid, mark);
        bool changed = false;
        if (execDue) {
            ++pass->execs;
            // No cache stands for good: each turn reads the link again,
            // unless the process has not run at all since it was read (an
            // exec takes CPU time); what has exec'd since (the same process,
            // another program) is read again.
            cpuTime = CpuTime ? CpuTime(pid) : -1;
            if (cpuTime < 0 || cpuTime != known.cpuTime) {
                program = programFile(procFd, name);
                ++pass->links;
                changed = program != known.program;
                if (!changed)
                    known.cpuTime = cpuTime;
            }
        }
        if (!changed) {
            known.pass = mark;
            return true;
        }
    } else {
        cpuTime = CpuTime ? CpuTime(pid) : -1;
        program = programFile(procFd, name);
        ++pass->links;
    }
    char path[NAME_MAX + 16];
    char text[512];
    std::snprintf(path, sizeof path, "%s/stat", name);
    const ssize_t got = readSmall(procFd, path, text, sizeof text - 1);
    ++pass->read;
    ProcessInfo info;
    if (got <= 0 || !parseStat(QByteArray(text, got), &info)) {
        if (before != m_seen.end())
            m_seen.erase(before);   // gone meanwhile
        return false;
    }
    Seen process;
    process.inode = inode;
    process.startTime = info.startTime;
    process.named = QFile::encodeName(info.name) == m_comm;
    process.live = !info.zombie;
    process.program = program;
    process.cpuTime = cpuTime;
    process.pass = mark;
    process.recheckPass = !same && info.startTime >= youngSince ? mark + 1 : 0;
    m_seen.insert_or_assign(pid, process);
    return true;
}

ProcessScanner::Pass ProcessScanner::scan(const QString& programName, bool full, const std::atomic<bool>* cancel)
{
    Pass pass;
    pass.full = full;
    const QByteArray comm = QFile::encodeName(programName).left(CommLength);
    if (comm != m_comm) {
        m_seen.clear();
        m_comm = comm;
        m_step = 0;
    }
    // Ids are given out rising until they wrap: what is new since the last
    // pass has an id above the last one given out when that pass began.
    const qint64 lastPid = lastPidGiven(m_root);
    const quint64 mark = ++m_pass;
    const bool listing = listsAll(full, m_step > 0, lastPid, m_lastPid, mark, ListEvery);
    const qint64 from = m_lastPid;
    m_lastPid = lastPid;

    DIR* proc = listing ? listAll(m_root.constData()) : ::opendir(m_root.constData());
    if (!proc)
        return pass;
    const int procFd = ::dirfd(proc);
    const uid_t user = ::geteuid();
    // Start times are clock ticks since boot.
    static const long ticksPerSecond = std::max(1L, ::sysconf(_SC_CLK_TCK));
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    const qint64 youngSince = qint64(now.tv_sec) * ticksPerSecond
        + qint64(now.tv_nsec) / (1000000000L / ticksPerSecond) - qint64(YoungMs) * ticksPerSecond / 1000;
    pass.listing = listing;

    if (!listing) {
        // What was young, new at the pass before or ran the program, read
        // again by its id: it may have become the program, or ended. So is
        // every process whose turn it is to be looked at for an exec (what
        // has ended is forgotten then).
        for (auto it = m_seen.begin(); it != m_seen.end();) {
            if (cancel && cancel->load(std::memory_order_relaxed)) {
                pass.cancelled = true;
                break;
            }
            const qint64 pid = it->first;
            const Seen& process = it->second;
            ++it;   // the entry may go
            if (process.named || process.startTime >= youngSince || process.recheckPass == mark
                || isExecDue(pid, mark)) {
                char name[32];
                std::snprintf(name, sizeof name, "%lld", static_cast<long long>(pid));
                readEntry(procFd, name, pid, process.inode, youngSince, mark, &pass);
            }
        }
        // Then only the entries of /proc after the one of that id, up to
        // the last id given out when this pass began (what comes later is
        // the next pass's; what lies above, when the ids wrapped since it
        // began, is known): the directory's place of an id is the id plus a
        // step learned when all of it was listed.
        ::seekdir(proc, long(from + 1 + m_step));
    }
    qint64 previousPid = 0;
    long previousOffset = 0;
    bool stepKnown = listing;
    long step = 0;
    while (const dirent* entry = ::readdir(proc)) {
        if (cancel && cancel->load(std::memory_order_relaxed)) {
            pass.cancelled = true;
            break;
        }
        const char* name = entry->d_name;
        const qint64 pid = entryPid(name);
        if (pid == 0) {
            previousPid = 0;
            continue;
        }
        if (!listing && pid > lastPid)
            break;
        ++pass.listed;
        if (listing && previousPid > 0) {
            // The place given with an entry is that of the next one.
            const long found = previousOffset - long(pid);
            if (step == 0)
                step = found;
            stepKnown = stepKnown && found == step && found > 0;
        }
        previousPid = pid;
        previousOffset = long(entry->d_off);
        if (const auto known = m_seen.find(pid); !listing && known != m_seen.end() && known->second.pass == mark)
            continue;   // read above
        readEntry(procFd, name, pid, quint64(entry->d_ino), youngSince, mark, &pass);
    }
    // What runs the program, read whole.
    for (const auto& [pid, process] : m_seen) {
        if (process.pass != mark || !process.named)
            continue;
        char name[32];
        std::snprintf(name, sizeof name, "%lld", static_cast<long long>(pid));
        ProcessInfo info;
        if (readProcess(procFd, name, pid, user, &info))
            pass.named << info;
    }
    ::closedir(proc);
    if (!pass.cancelled) {
        // Each entry kept was read right (or, by its id, found ended and
        // dropped); a cancelled pass sweeps nothing.
        if (listing) {
            std::erase_if(m_seen, [mark](const auto& entry) { return entry.second.pass != mark; });
            m_step = stepKnown && step > 0 ? step : 0;
        }
    } else {
        // The next pass lists all again.
        m_step = 0;
    }
    std::sort(pass.named.begin(), pass.named.end(),
              [](const ProcessInfo& a, const ProcessInfo& b) { return a.pid < b.pid; });
    return pass;
}

std::optional<ProcessInfo> userProcess(qint64 pid, bool whole)
{
    if (pid <= 0)
        return std::nullopt;
    if (whole) {
        char name[32];
        std::snprintf(name, sizeof name, "%lld", static_cast<long long>(pid));
        ProcessInfo process;
        if (!readProcess(AT_FDCWD, (QByteArray("/proc/") + name).constData(), pid, ::geteuid(), &process))
            return std::nullopt;
        return process;
    }
    char dir[32];
    std::snprintf(dir, sizeof dir, "/proc/%lld", static_cast<long long>(pid));
    const int dirFd = ::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return std::nullopt;
    std::optional<ProcessInfo> found;
    struct stat info;
    char text[1024];
    ssize_t got = 0;
    if (::fstat(dirFd, &info) == 0 && info.st_uid == ::geteuid()
        && (got = readSmall(dirFd, "stat", text, sizeof text)) > 0) {
        ProcessInfo process;
        process.pid = pid;
        if (parseStat(QByteArray(text, got), &process)) {
            process.workingDir = readLink(dirFd, "cwd");
            process.executable = readLink(dirFd, "exe");
            found = process;
        }
    }
    ::close(dirFd);
    return found;
}

std::optional<ProcessInfo> processStat(qint64 pid)
{
    if (pid <= 0)
        return std::nullopt;
    char path[48];
    std::snprintf(path, sizeof path, "/proc/%lld/stat", static_cast<long long>(pid));
    char text[1024];
    const ssize_t got = readSmall(AT_FDCWD, path, text, sizeof text);
    ProcessInfo process;
    process.pid = pid;
    if (got <= 0 || !parseStat(QByteArray(text, got), &process))
        return std::nullopt;
    return process;
}

std::optional<QList<QByteArray>> environmentOf(qint64 pid)
{
    if (pid <= 0)
        return std::nullopt;
    char path[48];
    std::snprintf(path, sizeof path, "/proc/%lld/environ", static_cast<long long>(pid));
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    QByteArray data;
    char buffer[4096];
    bool failed = false;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        // Refused to its user for a process that made itself non-dumpable.
        failed = n < 0;
        if (n <= 0 || data.size() > 1024 * 1024)
            break;
        data.append(buffer, n);
    }
    ::close(fd);
    // Empty: it cannot be told from a process in the middle of an exec (its
    // new environment not laid out yet) or on its way out.
    if (failed || data.isEmpty())
        return std::nullopt;
    QList<QByteArray> entries = data.split('\0');
    entries.removeAll(QByteArray());
    return entries;
}

QString executableOf(qint64 pid)
{
    if (pid <= 0)
        return QString();
    char path[48];
    std::snprintf(path, sizeof path, "/proc/%lld/exe", static_cast<long long>(pid));
    return readLink(AT_FDCWD, path);
}

namespace {

std::atomic<bool> childListsRefused{false};

} // namespace

bool childListsKept()
{
    static const bool kept = [] {
        char path[64];
        std::snprintf(path, sizeof path, "/proc/self/task/%lld/children", static_cast<long long>(::getpid()));
        return ::access(path, F_OK) == 0;
    }();
    return kept && !childListsRefused.load();
}

void refuseChildLists(bool refuse)
{
    childListsRefused = refuse;
}

ChildrenIndex childrenIndex()
{
    ChildrenIndex index;
    ++childListings;
    DIR* proc = listAll("/proc");
    if (!proc)
        return index;
    const int procFd = ::dirfd(proc);
    while (const dirent* entry = ::readdir(proc)) {
        const qint64 pid = entryPid(entry->d_name);
        if (pid == 0)
            continue;
        char path[NAME_MAX + 16];
        char text[1024];
        std::snprintf(path, sizeof path, "%s/stat", entry->d_name);
        const ssize_t got = readSmall(procFd, path, text, sizeof text);
        ProcessInfo process;
        process.pid = pid;
        if (got > 0 && parseStat(QByteArray(text, got), &process) && process.parent > 0)
            index[process.parent] << process;
    }
    ::closedir(proc);
    for (QList<ProcessInfo>& children : index)
        std::sort(children.begin(), children.end(),
                  [](const ProcessInfo& a, const ProcessInfo& b) { return a.pid < b.pid; });
    return index;
}

QList<ProcessInfo> childrenOf(qint64 pid)
{
    QList<ProcessInfo> children;
    if (pid <= 0)
        return children;
    QList<qint64> pids;
    if (childListsKept()) {
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%lld/task", static_cast<long long>(pid));
        DIR* tasks = ::opendir(path);
        if (!tasks)
            return children;
        const int tasksFd = ::dirfd(tasks);
        while (const dirent* task = ::readdir(tasks)) {
            if (task->d_name[0] < '1' || task->d_name[0] > '9')
                continue;
            char name[NAME_MAX + 16];
            std::snprintf(name, sizeof name, "%s/children", task->d_name);
            for (const QByteArray& word : readWhole(tasksFd, name).split(' ')) {
                bool ok = false;
                const qint64 child = word.trimmed().toLongLong(&ok);
                if (ok && child > 1 && !pids.contains(child))
                    pids << child;
            }
        }
        ::closedir(tasks);
        for (const qint64 child : std::as_const(pids))
            if (std::optional<ProcessInfo> process = processStat(child); process && process->parent == pid)
                children << *process;
    } else {
        // Every process's parent, read in one pass.
        children = childrenIndex().value(pid);
    }
    std::sort(children.begin(), children.end(),
              [](const ProcessInfo& a, const ProcessInfo& b) { return a.pid < b.pid; });
    return children;
}

namespace {

// A process looked at again and again (the known daemon, each second): its
// /proc folder and stat file stay open, so a look is two reads. The handles
// belong to that process, not to its number: once it is gone they fail,
// whichever process gets the number next. Whose it is was checked when it
// was opened; its number and start time then tell it apart.
class HeldProcess
{
public:
    ~HeldProcess() { close(); }

    qint64 pid() const { return m_pid; }

    bool open(qint64 pid)
    {
        close();
        char dir[32];
        std::snprintf(dir, sizeof dir, "/proc/%lld", static_cast<long long>(pid));
        m_dirFd = ::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        struct stat info;
        if (m_dirFd < 0 || ::fstat(m_dirFd, &info) != 0 || info.st_uid != ::geteuid()
            || (m_statFd = ::openat(m_dirFd, "stat", O_RDONLY | O_CLOEXEC)) < 0) {
            close();
            return false;
        }
        m_pid = pid;
        return true;
    }

    // Nothing once the process is gone. Whole: its arguments and folders too.
    std::optional<ProcessInfo> read(bool whole = false) const
    {
        char text[1024];
        ssize_t got;
        do
            got = ::pread(m_statFd, text, sizeof text, 0);
        while (got < 0 && errno == EINTR);
        ProcessInfo process;
        process.pid = m_pid;
        if (got <= 0 || !parseStat(QByteArray(text, got), &process))
            return std::nullopt;
        // What it runs tells the daemon; where it runs, only where that
        // cannot be read, or where it is asked for whole (a script's
        // interpreter runs).
        process.executable = readLink(m_dirFd, "exe");
        if (process.executable.isEmpty() || whole)
            process.workingDir = readLink(m_dirFd, "cwd");
        if (whole) {
            QByteArray cmdline = readWhole(m_dirFd, "cmdline");
            while (cmdline.endsWith('\0'))
                cmdline.chop(1);
            if (!cmdline.isEmpty())
                for (const QByteArray& word : cmdline.split('\0'))
                    process.arguments << QFile::decodeName(word);
            process.startFolder = startFolderIn(readWhole(m_dirFd, "environ"));
        }
        return process;
    }

    void close()
    {
        if (m_statFd >= 0)
            ::close(m_statFd);
        if (m_dirFd >= 0)
            ::close(m_dirFd);
        m_statFd = m_dirFd = -1;
        m_pid = 0;
    }

private:
    qint64 m_pid = 0;
    int m_dirFd = -1;
    int m_statFd = -1;
};

class SystemProcessTable : public ProcessTable
{
public:
    QList<ProcessInfo> scan(const QString& programName) override { return userProcesses(programName); }

    std::optional<ProcessInfo> read(qint64 pid) override { return readHeld(pid, false); }
    std::optional<ProcessInfo> readWhole(qint64 pid) override { return readHeld(pid, true); }

private:
    std::optional<ProcessInfo> readHeld(qint64 pid, bool whole)
    {
        if (pid <= 0)
            return std::nullopt;
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_held.pid() == pid) {
            if (std::optional<ProcessInfo> process = m_held.read(whole))
                return process;
        }
        // Another process, or the held one is gone (its number may be
        // another's by now): opened afresh.
        if (!m_held.open(pid))
            return std::nullopt;
        std::optional<ProcessInfo> process = m_held.read(whole);
        if (!process)
            m_held.close();
        return process;
    }

    std::mutex m_mutex;
    HeldProcess m_held;
};

} // namespace

ProcessTable& ProcessTable::system()
{
    static SystemProcessTable table;
    return table;
}

QList<ProcessInfo> ListedProcessTable::scan(const QString& programName)
{
    m_program = programName;
    return m_source(programName);
}

std::optional<ProcessInfo> ListedProcessTable::read(qint64 pid)
{
    for (const ProcessInfo& process : m_source(m_program))
        if (process.pid == pid)
            return process;
    return std::nullopt;
}

// "pid (comm) S ppid pgrp session ... starttime vsize ...": the name between
// the first "(" and the last ")", the state after it, its parent, group and
// session, the start time (field 22) and the virtual size (field 23).
bool parseStat(const QByteArray& stat, ProcessInfo* process)
{
    const qsizetype open = stat.indexOf('(');
    const qsizetype close = stat.lastIndexOf(')');
    if (open < 0 || close < open || close + 2 >= stat.size())
        return false;
    process->name = QFile::decodeName(stat.mid(open + 1, close - open - 1));
    // The fields after the name, by number from the state (0), read where
    // they stand: this runs each second, and a list of fifty would not.
    const QByteArrayView rest = QByteArrayView(stat).sliced(close + 2).trimmed();
    QByteArrayView fields[21];
    qsizetype count = 0;
    for (qsizetype from = 0; from <= rest.size() && count < 21; ++count) {
        qsizetype end = rest.indexOf(' ', from);
        if (end < 0)
            end = rest.size();
        fields[count] = rest.sliced(from, end - from);
        from = end + 1;
    }
    const QByteArrayView state = fields[0];
    // A process on its way out gives its memory back before it becomes a
    // zombie (which takes a while for a large one): it has ended already.
    const bool memoryGone = count > 20 && fields[20] == "0";
    process->zombie = state == "Z" || state == "X" || memoryGone;
    process->parent = count > 1 ? fields[1].toLongLong() : 0;
    process->group = count > 2 ? fields[2].toLongLong() : 0;
    process->session = count > 3 ? fields[3].toLongLong() : 0;
    process->startTime = count > 19 ? fields[19].toLongLong() : 0;
    return true;
}

} // namespace platform
