// test-guard PROGRAM [ARGUMENTS...]
//
// Runs one test program so that nothing it starts outlives it. CTest runs
// every test through it.
//
// The guard adopts every process the test leaves without a parent (a daemon
// launched with "&", a bus that forked into the background): they stay in
// the guard's tree. When the test ends, the guard ends what is left (SIGTERM,
// then SIGKILL), says so, and answers the test's outcome. When the runner
// kills the test at its limit, it kills the guard's whole tree, adopted
// processes included; the test itself dies with the guard in any case.
//
// Plain POSIX and Linux: no Qt, so it runs the same in the sanitized build.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <string>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

volatile sig_atomic_t g_test = 0;

// What the guard is sent is meant for the test.
void forward(int signal)
{
    if (g_test > 0)
        ::kill(pid_t(g_test), signal);
}

// The parent of a process, its name and whether it is already ending (a
// zombie, or on its way out: the kernel's "exiting" flag, set from the first
// step of its end, while its program is already gone from /proc), from
// /proc/PID/stat ("pid (comm) S ppid pgrp session tty tpgid flags ...").
bool readStat(pid_t pid, pid_t* parent, std::string* name, bool* ending)
{
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    FILE* file = std::fopen(path.c_str(), "re");
    if (!file)
        return false;
    char buffer[1024];
    const size_t got = std::fread(buffer, 1, sizeof buffer - 1, file);
    std::fclose(file);
    buffer[got] = '\0';
    char* open = std::strchr(buffer, '(');
    char* close = std::strrchr(buffer, ')');
    if (!open || !close || close < open || close[1] == '\0')
        return false;
    *name = std::string(open + 1, close);
    char state = 0;
    int ppid = 0;
    unsigned flags = 0;
    if (std::sscanf(close + 2, "%c %d %*d %*d %*d %*d %u", &state, &ppid, &flags) != 3)
        return false;
    constexpr unsigned Exiting = 0x4;   // PF_EXITING
    *parent = pid_t(ppid);
    *ending = state == 'Z' || state == 'X' || (flags & Exiting) != 0;
    return true;
}

// The guard's children now that still run: those it started and those it
// adopted. Children already ending (killed by the test a moment before it
// ended, or ended since the last reaping) are no leftovers: *ending tells
// whether there are any.
std::vector<std::pair<pid_t, std::string>> children(bool* ending = nullptr)
{
    std::vector<std::pair<pid_t, std::string>> found;
    if (ending)
        *ending = false;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return found;
    const pid_t self = ::getpid();
    while (dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 1 || *end != '\0')
            continue;
        pid_t parent = 0;
        std::string name;
        bool goes = false;
        if (!readStat(pid_t(pid), &parent, &name, &goes) || parent != self)
            continue;
        if (!goes)
            found.emplace_back(pid_t(pid), name);
        else if (ending)
            *ending = true;
    }
    ::closedir(proc);
    return found;
}

void reapAll()
{
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
}

void sleepMs(long ms)
{
    timespec pause{ms / 1000, (ms % 1000) * 1000000L};
    ::nanosleep(&pause, nullptr);
}

// Ends whatever the test left running: SIGTERM first (a display removes its
// lock file), SIGKILL for what is still there after a grace; what those
// leave behind is adopted and ended in turn. Answers how many were left.
int endLeftovers(const char* test)
{
    int left = 0;
    for (int round = 0; round < 50; ++round) {
        reapAll();
        bool ending = false;
        auto running = children(&ending);
        // A grace before anything counts as left: what the test killed a
        // moment before it ended may not have begun its end yet, and what is
        // on its way out is reaped here, not left to the runner.
        for (int i = 0; i < 100 && (ending || (round == 0 && !running.empty())); ++i) {
            sleepMs(20);
            reapAll();
            running = children(&ending);
        }
        if (running.empty())
            break;
        for (const auto& [pid, name] : running) {
            std::fprintf(stderr, "test-guard: %s left process %d (%s) running; ended\n", test, int(pid),
                         name.c_str());
            ::kill(pid, SIGTERM);
            ++left;
        }
        for (int i = 0; i < 60 && !children().empty(); ++i) {
            sleepMs(50);
            reapAll();
        }
        for (const auto& [pid, name] : children())
            ::kill(pid, SIGKILL);
        for (int i = 0; i < 100 && !children().empty(); ++i) {
            sleepMs(20);
            reapAll();
        }
    }
    return left;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: test-guard PROGRAM [ARGUMENTS...]\n");
        return 2;
    }
    // Orphans of the test's tree come to the guard instead of init.
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
        std::perror("test-guard: PR_SET_CHILD_SUBREAPER");
        return 2;
    }
    const pid_t guard = ::getpid();
    const pid_t test = ::fork();
    if (test < 0) {
        std::perror("test-guard: fork");
        return 2;
    }
    if (test == 0) {
        // The test dies with the guard, whoever kills the guard.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != guard)
            ::_exit(127);
        ::execvp(argv[1], argv + 1);
        std::fprintf(stderr, "test-guard: cannot run %s: %s\n", argv[1], std::strerror(errno));
        ::_exit(127);
    }
    g_test = test;
    struct sigaction passOn {};
    passOn.sa_handler = forward;
    ::sigemptyset(&passOn.sa_mask);
    passOn.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT})
        ::sigaction(signal, &passOn, nullptr);

    int status = 0;
    for (;;) {
        const pid_t ended = ::waitpid(-1, &status, 0);
        if (ended == test)
            break;
        if (ended < 0 && errno != EINTR) {
            std::perror("test-guard: waitpid");
            return 2;
        }
        // An adopted process ended: nothing to keep of it.
    }
    g_test = 0;

    const int left = endLeftovers(argv[1]);
    if (WIFSIGNALED(status)) {
        // The test's own death, as the runner would have seen it.
        ::signal(WTERMSIG(status), SIG_DFL);
        ::raise(WTERMSIG(status));
        return 128 + WTERMSIG(status);
    }
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 2;
    if (code == 0 && left > 0) {
        std::fprintf(stderr, "test-guard: a test ends what it starts; %d process(es) were left\n", left);
        return 3;
    }
    return code;
}
