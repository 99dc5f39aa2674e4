// radurir: the stand-in for the mail-gateway daemon that Tolvane installs and
// drives. It does just what the control program relies on, so the program and
// its tests can run without the real daemon. Plain C++ and POSIX.
//
// Modes (the first of -V, -h, -x, -e on the command line decides; options
// given before it are read and checked):
//   -V              print the version banner "radurir X.Y.Z (stand-in build)"
//   -h              print the usage text; its first line holds the path the
//                   program was run as
//   -x FILE         print the banner, then the XML description FILE.xml kept
//                   beside the plug-in; FILE is looked up as given, then under
//                   src/lua/, both relative to the current folder
//   -e updater.lua php fetch_modules_metadata
//   -e updater.lua php fetch_module NAME
//                   print module metadata blocks, or a module's source, from
//                   the updater catalog (see below)
//   anything else   run as the service: -b ADDRESS (0.0.0.0) -p PORT (2000)
//                   -t MAX (5) -u IDENTITY -v|-w -P HOST:PORT -A USER:PASS,
//                   -d to detach as daemon(3) does (see RADURIR_BACKGROUND).
//                   Binds, writes a start line and one line per connection to
//                   standard output (line by line), greets POP3 clients,
//                   answers QUIT, and runs until SIGTERM or SIGINT.
//
// Version: RADURIR_VERSION if set, else the first line of radurir.version
// beside the executable, else the built-in one.
//
// Environment switches:
//   RADURIR_VERSION=X.Y.Z       the version to report
//   RADURIR_FAIL_AT_START=1     the service fails at once (exit code 1)
//   RADURIR_IGNORE_SIGTERM=1    the service ignores SIGTERM (SIGKILL ends it)
//   RADURIR_NOT_DUMPABLE=1      the service makes itself non-dumpable (its
//                               /proc files, its sockets among them, become
//                               root's)
//   RADURIR_FAIL_AFTER=SEC      the service fails after SEC seconds (exit code
//                               1), without listening
//   RADURIR_BACKGROUND=1        the service goes into the background: the
//                               process started ends with status 0, its child
//                               serves in a session of its own; "session":
//                               its child stays in the session; "daemon": its
//                               child serves in a session of its own from the
//                               folder "/", as daemon(3) makes it (also -d)
//   RADURIR_BACKGROUND_DELAY=SEC the child in the background waits SEC
//                               seconds before it does anything else
//   RADURIR_PAUSE_LISTENER=E:F  every E seconds the service closes its
//                               listener for F seconds (a reload), F < E
//   RADURIR_CATALOG=DIR         the updater catalog (default: updater_catalog/
//                               beside the executable)
//   RADURIR_UPDATER_SLEEP=SEC   the updater waits this long before answering
//   RADURIR_ANSWER_SLEEP=SEC    -V, -h and -x wait this long before answering
//   RADURIR_ANSWER_HOLD=FILE    -V, -h and -x wait until FILE exists or its
//                               folder is gone (at most ten minutes)
//   RADURIR_UPDATER_FAIL=N      the updater fails with exit code N (1 when N is
//                               not a number from 1 to 255)
//   RADURIR_UPDATER_STDERR=1    the updater writes warnings to standard error
//                               before, in the middle of and after its answer
//
// Updater catalog:
//   DIR/metadata.txt            printed as it is by fetch_modules_metadata
//   DIR/modules/NAME.lua        printed by fetch_module NAME; without
//                               metadata.txt, fetch_modules_metadata describes
//                               these modules against the plug-ins installed in
//                               the current folder (src/lua/, modules/include/)
//
// Exit codes: 0 done, 1 failure (bind, missing file, switch), 2 bad usage.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#ifndef RADURIR_DEFAULT_VERSION
#define RADURIR_DEFAULT_VERSION "0.2.9"
#endif

namespace fs = std::filesystem;

namespace {

std::string g_argv0 = "radurir";

std::string trim(const std::string& text)
{
    const char* blanks = " \t\r\n";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

bool switchOn(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value && std::strcmp(value, "0") != 0;
}

// Waits the seconds (fractions allowed) that the variable holds, if any.
void pauseFor(const char* variable)
{
    const char* pause = std::getenv(variable);
    if (!pause)
        return;
    const double seconds = std::strtod(pause, nullptr);
    if (seconds > 0 && std::isfinite(seconds)) {
        timespec wait {};
        wait.tv_sec = static_cast<time_t>(seconds);
        wait.tv_nsec = static_cast<long>((seconds - static_cast<double>(wait.tv_sec)) * 1e9);
        while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
        }
    }
}

// Waits until the file named by the variable exists, or its folder is gone,
// so that a test decides when an answer comes, however loaded the machine.
// Bounded, so that a question nobody lets go still ends.
void holdUntilFileFor(const char* variable)
{
    const char* file = std::getenv(variable);
    if (!file || !*file)
        return;
    const fs::path gate(file);
    for (int i = 0; i < 30000; ++i) {
        std::error_code error;
        if (fs::exists(gate, error) || !fs::exists(gate.parent_path(), error))
            return;
        timespec wait {0, 20 * 1000 * 1000};
        while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
        }
    }
}

std::optional<std::string> readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad())
        return std::nullopt;
    return text.str();
}

fs::path executableDir()
{
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec)
        return self.parent_path();
    return fs::absolute(fs::path(g_argv0), ec).parent_path();
}

std::string version()
{
    const std::string fromEnv = trim(std::getenv("RADURIR_VERSION") ? std::getenv("RADURIR_VERSION") : "");
    if (!fromEnv.empty())
        return fromEnv;
    if (const auto file = readFile(executableDir() / "radurir.version")) {
        const std::string line = trim(file->substr(0, file->find('\n')));
        if (!line.empty())
            return line;
    }
    return RADURIR_DEFAULT_VERSION;
}

std::string banner()
{
    return "radurir " + version() + " (stand-in build)";
}

// Errors go to standard error only; whoever starts the service decides where
// that goes (the control program sends it to the report with the output).
void complain(const std::string& message)
{
    std::fprintf(stderr, "radurir: %s\n", message.c_str());
    std::fflush(stderr);
}

void report(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void printUsage(FILE* out)
{
    std::fprintf(out,
                 "Usage: %s [options]\n"
                 "%s\n"
                 "Service options:\n"
                 "  -b ADDRESS    bind to this IP address (default 0.0.0.0, every address)\n"
                 "  -p PORT       listen on this port (default 2000)\n"
                 "  -t NUMBER     serve at most this many connections at once (default 5)\n"
                 "  -u STRING     browser identity sent to the web-mail servers\n"
                 "  -v            standard report\n"
                 "  -w            detailed report\n"
                 "  -P HOST:PORT  reach the web through this HTTP proxy\n"
                 "  -A USER:PASS  credentials for the HTTP proxy\n"
                 "  -d            detach: run in the background, in a session of its own\n"
                 "Other commands:\n"
                 "  -e SCRIPT ARGS  run a bundled script: updater.lua php fetch_modules_metadata,\n"
                 "                  updater.lua php fetch_module NAME\n"
                 "  -x FILE       print the XML description of a plug-in\n"
                 "  -V            print the version\n"
                 "  -h            print this help\n",
                 g_argv0.c_str(), banner().c_str());
}

[[noreturn]] void usageError(const std::string& message)
{
    std::fprintf(stderr, "radurir: %s\n", message.c_str());
    printUsage(stderr);
    std::exit(2);
}

// Lenient numeric version compare on the first three dot-separated fields,
// each counting as the number it begins with.
std::vector<long> versionFields(const std::string& text)
{
    std::vector<long> fields(3, 0);
    std::size_t start = 0;
    for (int i = 0; i < 3 && start <= text.size(); ++i) {
        const std::size_t dot = text.find('.', start);
        const std::string field = text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        fields[i] = std::strtol(trim(field).c_str(), nullptr, 10);
        if (dot == std::string::npos)
            break;
        start = dot + 1;
    }
    return fields;
}

bool isLater(const std::string& candidate, const std::string& current)
{
    return versionFields(candidate) > versionFields(current);
}

// Value of a plug-in key: the first quoted text after the key's first occurrence.
std::string pluginValue(const std::string& text, const std::string& key)
{
    const auto at = text.find(key);
    if (at == std::string::npos)
        return {};
    const auto open = text.find('"', at + key.size());
    if (open == std::string::npos)
        return {};
    const auto close = text.find('"', open + 1);
    if (close == std::string::npos)
        return {};
    return text.substr(open + 1, close - open - 1);
}

// ---- -x ---------------------------------------------------------------

int describePlugin(const std::string& file)
{
    report(banner());
    std::error_code ec;
    fs::path plugin = file;
    if (file.empty() || !fs::is_regular_file(plugin, ec)) {
        plugin = fs::path("src/lua") / file;
        if (file.empty() || !fs::is_regular_file(plugin, ec)) {
            std::fprintf(stderr, "radurir: cannot find the plug-in '%s'\n", file.c_str());
            return 1;
        }
    }
    const auto description = readFile(plugin.string() + ".xml");
    if (!description) {
        std::fprintf(stderr, "radurir: the plug-in '%s' has no description\n", file.c_str());
        return 1;
    }
    std::fwrite(description->data(), 1, description->size(), stdout);
    std::fflush(stdout);
    return 0;
}

// ---- -e updater.lua php ... -------------------------------------------

fs::path catalogDir()
{
    const char* dir = std::getenv("RADURIR_CATALOG");
    if (dir && *dir)
        return dir;
    return executableDir() / "updater_catalog";
}

// Module names are dot-separated words; they become file names, so nothing
// that could climb out of the catalog gets through.
bool validModuleName(const std::string& name)
{
    if (name.empty() || name.front() == '.' || name.back() == '.' || name.find("..") != std::string::npos)
        return false;
    return std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '_' || c == '-' || c == '.';
    });
}

std::string describeModule(const std::string& name, const std::string& source)
{
    const bool isModule = source.find("MODULE_VERSION") != std::string::npos;
    const std::string available = pluginValue(source, isModule ? "MODULE_VERSION" : "PLUGIN_VERSION");
    std::string required = pluginValue(source, "PLUGIN_REQUIRE_VERSION");
    if (required.empty())
        required = pluginValue(source, "MODULE_REQUIRE_VERSION");

    std::string relative = name;
    std::replace(relative.begin(), relative.end(), '.', '/');
    relative += ".lua";
    std::string localVersion = "0.0.0";
    std::string localPath;
    for (const char* folder : {"src/lua/", "modules/include/"}) {
        const std::string candidate = folder + relative;
        if (const auto installed = readFile(candidate)) {
            const bool installedIsModule = installed->find("MODULE_VERSION") != std::string::npos;
            localVersion = pluginValue(*installed, installedIsModule ? "MODULE_VERSION" : "PLUGIN_VERSION");
            if (localVersion.empty())
                localVersion = "0.0.0";
            localPath = "./" + candidate;
            break;
        }
    }

    const bool canUpdate = !isLater(required, version());
    const bool shouldUpdate = isLater(available, localVersion);
    std::string block;
    auto line = [&block](const char* key, const std::string& value) {
        block += std::string(key) + ":" + (value.empty() ? "" : " " + value) + "\n";
    };
    line("module_name", name);
    line("local_version", localVersion);
    line("local_path_old", localPath);
    line("version", available);
    line("require_version", required);
    line("can_update", canUpdate ? "true" : "false");
    line("should_update", shouldUpdate ? "true" : "false");
    line("why_cannot_update", canUpdate ? std::string() : "requires radurir " + required + " or later");
    return block;
}

// The updater's answer on standard output. With RADURIR_UPDATER_STDERR, as
// an updater that complains while it works: warnings on standard error
// before the answer, between its two halves and after it, each flushed in
// turn, so the two streams interleave; the exit code stays 0.
void writeAnswer(const std::string& answer)
{
    const bool noisy = switchOn("RADURIR_UPDATER_STDERR");
    auto warn = [noisy](const char* when) {
        if (!noisy)
            return;
        std::fflush(stdout);
        std::fprintf(stderr, "radurir: warning: %s the answer (as asked by RADURIR_UPDATER_STDERR)\n", when);
        std::fflush(stderr);
    };
    warn("before");
    const std::size_t half = noisy ? answer.size() / 2 : answer.size();
    std::fwrite(answer.data(), 1, half, stdout);
    warn("in the middle of");
    std::fwrite(answer.data() + half, 1, answer.size() - half, stdout);
    warn("after");
}

int fetchMetadata()
{
    const fs::path catalog = catalogDir();
    std::error_code ec;
    if (!fs::is_directory(catalog, ec)) {
        std::fprintf(stderr, "radurir: updater catalog '%s' not found\n", catalog.c_str());
        return 1;
    }
    if (const auto verbatim = readFile(catalog / "metadata.txt")) {
        writeAnswer(*verbatim);
        return 0;
    }
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(catalog / "modules", ec)) {
        const std::string file = entry.path().filename().string();
        if (entry.is_regular_file() && file.size() > 4 && file.ends_with(".lua")) {
            const std::string name = file.substr(0, file.size() - 4);
            if (validModuleName(name))
                names.push_back(name);
        }
    }
    std::sort(names.begin(), names.end());
    std::string output;
    for (const auto& name : names) {
        const auto source = readFile(catalog / "modules" / (name + ".lua"));
        if (!source)
            continue;
        if (!output.empty())
            output += "\n";
        output += describeModule(name, *source);
    }
    writeAnswer(output);
    return 0;
}

int fetchModule(const std::string& name)
{
    if (!validModuleName(name)) {
        std::fprintf(stderr, "radurir: invalid module name '%s'\n", name.c_str());
        return 1;
    }
    const auto source = readFile(catalogDir() / "modules" / (name + ".lua"));
    if (!source) {
        std::fprintf(stderr, "radurir: module '%s' not found in the updater catalog\n", name.c_str());
        return 1;
    }
    writeAnswer(*source);
    return 0;
}

int runUpdater(const std::vector<std::string>& args)
{
    if (args.size() < 3 || args[0] != "updater.lua" || args[1] != "php")
        usageError("-e runs only: updater.lua php COMMAND");
    const std::string& command = args[2];
    const bool metadata = command == "fetch_modules_metadata" && args.size() == 3;
    const bool module = command == "fetch_module" && args.size() == 4;
    if (!metadata && !module)
        usageError("unknown updater command");

    pauseFor("RADURIR_UPDATER_SLEEP");
    if (const char* fail = std::getenv("RADURIR_UPDATER_FAIL"); fail && *fail && std::strcmp(fail, "0") != 0) {
        const long code = std::strtol(fail, nullptr, 10);
        std::fprintf(stderr, "radurir: updater failed (as asked by RADURIR_UPDATER_FAIL)\n");
        return code >= 1 && code <= 255 ? static_cast<int>(code) : 1;
    }
    return metadata ? fetchMetadata() : fetchModule(args[3]);
}

// ---- service ----------------------------------------------------------

struct ServiceOptions {
    std::string address = "0.0.0.0";
    std::string port = "2000";
    long maxConnections = 5;
    std::string identity;
    bool detailed = false;
    std::string proxy;
    bool proxyAuth = false;
    bool detach = false;   // -d: as daemon(3) does
};

struct Client {
    int fd = -1;
    std::string peer;
    std::string pending;
};

volatile sig_atomic_t g_stopSignal = 0;

void onStopSignal(int signal)
{
    g_stopSignal = signal;
}

std::string peerName(const sockaddr_storage& address)
{
    char host[NI_MAXHOST] = "?";
    char serv[NI_MAXSERV] = "?";
    getnameinfo(reinterpret_cast<const sockaddr*>(&address), sizeof address, host, sizeof host, serv, sizeof serv,
                NI_NUMERICHOST | NI_NUMERICSERV);
    return std::string(host) + ":" + serv;
}

// A client that does not read its answers is dropped instead of stalling the others.
bool sendText(int fd, const std::string& text)
{
    return send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT) == static_cast<ssize_t>(text.size());
}

int openListener(const ServiceOptions& options)
{
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (const int rc = getaddrinfo(options.address.c_str(), options.port.c_str(), &hints, &found); rc != 0) {
        complain("invalid address " + options.address + ": " + gai_strerror(rc));
        return -1;
    }
    int fd = socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, found->ai_protocol);
    if (fd < 0) {
        complain(std::string("cannot create a socket: ") + std::strerror(errno));
        freeaddrinfo(found);
        return -1;
    }
    const int yes = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (bind(fd, found->ai_addr, found->ai_addrlen) != 0 || listen(fd, 16) != 0) {
        complain("cannot listen on " + options.address + ":" + options.port + ": " + std::strerror(errno));
        close(fd);
        fd = -1;
    }
    freeaddrinfo(found);
    return fd;
}

void closeClient(std::vector<Client>& clients, std::size_t index, const char* why)
{
    report("connection from " + clients[index].peer + " closed" + (why ? std::string(" (") + why + ")" : ""));
    close(clients[index].fd);
    clients.erase(clients.begin() + static_cast<long>(index));
}

// Answers every complete line; false when the client is done.
bool serveLines(Client& client, bool detailed)
{
    std::size_t end;
    while ((end = client.pending.find('\n')) != std::string::npos) {
        std::string line = client.pending.substr(0, end);
        client.pending.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::string verb = line.substr(0, line.find(' '));
        std::transform(verb.begin(), verb.end(), verb.begin(), [](unsigned char c) { return std::toupper(c); });
        if (detailed)   // the verb only: arguments may carry passwords
            report("command " + verb + " from " + client.peer);
        if (verb == "QUIT") {
            sendText(client.fd, "+OK bye\r\n");
            return false;
        }
        if (!sendText(client.fd, "-ERR not supported\r\n"))
            return false;
    }
    if (client.pending.size() > 4096) {
        sendText(client.fd, "-ERR line too long\r\n");
        return false;
    }
    return true;
}

int runService(const ServiceOptions& options)
{
    if (switchOn("RADURIR_FAIL_AT_START")) {
        complain("cannot start (as asked by RADURIR_FAIL_AT_START)");
        return 1;
    }
    // Into the background, as a daemon asked to detach does: the process
    // started ends at once with status 0, its child serves (in a session of
    // its own, and from "/" as daemon(3) makes it, unless asked to stay).
    const char* background = std::getenv("RADURIR_BACKGROUND");
    const std::string mode = options.detach ? "daemon" : switchOn("RADURIR_BACKGROUND") ? background : "";
    if (!mode.empty()) {
        const pid_t child = fork();
        if (child < 0) {
            complain(std::string("cannot go into the background: ") + std::strerror(errno));
            return 1;
        }
        if (child > 0)
            return 0;
        pauseFor("RADURIR_BACKGROUND_DELAY");
        if (mode != "session")
            setsid();
        if (mode == "daemon" && chdir("/") != 0) {
            complain(std::string("cannot go to /: ") + std::strerror(errno));
            return 1;
        }
    }
    // Its /proc files become root's: nobody else reads its sockets.
    if (switchOn("RADURIR_NOT_DUMPABLE"))
        prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    if (const char* after = std::getenv("RADURIR_FAIL_AFTER"); after && *after) {
        const double seconds = std::atof(after);
        timespec wait {};
        wait.tv_sec = time_t(seconds);
        wait.tv_nsec = long((seconds - double(wait.tv_sec)) * 1e9);
        while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
        }
        complain("cannot start (as asked by RADURIR_FAIL_AFTER)");
        return 1;
    }

    // SIGPIPE keeps its default, as a real daemon's does: writing to a closed
    // standard output or error ends the process. Sockets use MSG_NOSIGNAL.
    // Stop signals stay blocked except while waiting in ppoll, so none slips
    // in between a check and the wait.
    sigset_t stopSignals, waitMask;
    sigemptyset(&stopSignals);
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    const bool ignoreTerm = switchOn("RADURIR_IGNORE_SIGTERM");
    if (ignoreTerm) {
        signal(SIGTERM, SIG_IGN);
    } else {
        sigaction(SIGTERM, &action, nullptr);
        sigaddset(&stopSignals, SIGTERM);
    }
    // A background job started by a script ignores SIGINT; keep it that way.
    struct sigaction previousInt {};
    sigaction(SIGINT, nullptr, &previousInt);
    if (previousInt.sa_handler != SIG_IGN) {
        sigaction(SIGINT, &action, nullptr);
        sigaddset(&stopSignals, SIGINT);
    }
    sigprocmask(SIG_BLOCK, &stopSignals, &waitMask);
    sigdelset(&waitMask, SIGTERM);
    sigdelset(&waitMask, SIGINT);

    const int listener = openListener(options);
    if (listener < 0)
        return 1;

    report(banner() + " listening on " + options.address + ":" + options.port + " (pid " + std::to_string(getpid())
           + ", at most " + std::to_string(options.maxConnections) + " connections, "
           + (options.detailed ? "detailed" : "standard") + " report)");
    if (!options.identity.empty())
        report("browser identity: " + options.identity);
    if (!options.proxy.empty())
        report("HTTP proxy: " + options.proxy + (options.proxyAuth ? " (with credentials)" : ""));
    if (ignoreTerm)
        report("ignoring SIGTERM (as asked by RADURIR_IGNORE_SIGTERM)");

    // RADURIR_STDERR_AFTER=SEC: one complaint on standard error after SEC seconds.
    double complainAfter = -1;
    if (const char* after = std::getenv("RADURIR_STDERR_AFTER"); after && *after)
        complainAfter = std::atof(after);
    // RADURIR_PAUSE_LISTENER=EVERY:FOR: the listener closed FOR seconds every
    // EVERY seconds, as a daemon that reloads does.
    double pauseEvery = -1;
    double pauseLength = 0;
    if (const char* pause = std::getenv("RADURIR_PAUSE_LISTENER"); pause && *pause) {
        char* rest = nullptr;
        pauseEvery = std::strtod(pause, &rest);
        pauseLength = rest && *rest == ':' ? std::strtod(rest + 1, nullptr) : 0;
        if (!(pauseEvery > 0) || !(pauseLength > 0))
            pauseEvery = -1;
    }
    timespec started {};
    clock_gettime(CLOCK_MONOTONIC, &started);
    const auto since = [&started] {
        timespec now {};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return double(now.tv_sec - started.tv_sec) + double(now.tv_nsec - started.tv_nsec) / 1e9;
    };
    double nextPause = pauseEvery;
    double resumeAt = -1;
    int listening = listener;

    std::vector<Client> clients;
    while (!g_stopSignal) {
        double left = -1;
        if (complainAfter >= 0) {
            const double until = complainAfter - since();
            if (until <= 0) {
                complain("warning: a complaint on standard error (as asked by RADURIR_STDERR_AFTER)");
                complainAfter = -1;
                continue;
            }
            left = until;
        }
        if (pauseEvery > 0) {
            if (listening >= 0 && since() >= nextPause) {
                close(listening);
                listening = -1;
                resumeAt = since() + pauseLength;
                nextPause += pauseEvery;
                report("listener closed for " + std::to_string(pauseLength) + " s (as asked by RADURIR_PAUSE_LISTENER)");
            } else if (listening < 0 && since() >= resumeAt) {
                listening = openListener(options);
                if (listening < 0)
                    return 1;
                nextPause = std::max(nextPause, since());
            }
            const double until = (listening >= 0 ? nextPause : resumeAt) - since();
            left = left < 0 ? std::max(until, 0.0) : std::min(left, std::max(until, 0.0));
        }
        timespec wait {};
        timespec* timeout = nullptr;
        if (left >= 0) {
            wait.tv_sec = static_cast<time_t>(left);
            wait.tv_nsec = static_cast<long>((left - double(wait.tv_sec)) * 1e9);
            timeout = &wait;
        }
        std::vector<pollfd> fds;
        fds.push_back({listening, POLLIN, 0});   // a negative fd is left out
        for (const auto& client : clients)
            fds.push_back({client.fd, POLLIN, 0});
        if (ppoll(fds.data(), fds.size(), timeout, &waitMask) < 0) {
            if (errno == EINTR)
                continue;
            complain(std::string("poll failed: ") + std::strerror(errno));
            break;
        }
        // Clients first, from the back, so erasing keeps the indexes of fds valid.
        for (std::size_t i = clients.size(); i-- > 0;) {
            const short events = fds[i + 1].revents;
            if (!events)
                continue;
            char buffer[1024];
            const ssize_t got = recv(clients[i].fd, buffer, sizeof buffer, 0);
            if (got <= 0) {
                closeClient(clients, i, nullptr);
                continue;
            }
            clients[i].pending.append(buffer, static_cast<std::size_t>(got));
            if (!serveLines(clients[i], options.detailed))
                closeClient(clients, i, nullptr);
        }
        if (listening >= 0 && (fds[0].revents & POLLIN)) {
            sockaddr_storage address {};
            socklen_t length = sizeof address;
            const int fd = accept4(listening, reinterpret_cast<sockaddr*>(&address), &length, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            const std::string peer = peerName(address);
            if (static_cast<long>(clients.size()) >= options.maxConnections) {
                sendText(fd, "-ERR too many connections\r\n");
                close(fd);
                report("connection from " + peer + " refused (too many connections)");
                continue;
            }
            report("connection from " + peer);
            if (sendText(fd, "+OK radurir stand-in ready\r\n"))
                clients.push_back({fd, peer, {}});
            else
                close(fd);
        }
    }

    for (std::size_t i = clients.size(); i-- > 0;)
        closeClient(clients, i, "stopping");
    if (listening >= 0)
        close(listening);
    report(std::string("radurir stopped (") + (g_stopSignal == SIGINT ? "SIGINT" : "SIGTERM") + ")");
    return 0;
}

bool isNumber(const std::string& text)
{
    return !text.empty() && text.size() <= 9
        && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

} // namespace

int main(int argc, char** argv)
{
    setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc > 0 && argv[0] && *argv[0])
        g_argv0 = argv[0];

    ServiceOptions options;
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= args.size())
                usageError("option " + arg + " needs a value");
            return args[++i];
        };
        if (arg == "-V" || arg == "-h" || arg == "-x") {
            pauseFor("RADURIR_ANSWER_SLEEP");
            holdUntilFileFor("RADURIR_ANSWER_HOLD");
        }
        if (arg == "-V") {
            report(banner());
            return 0;
        } else if (arg == "-h") {
            printUsage(stdout);
            return 0;
        } else if (arg == "-x") {
            return describePlugin(value());
        } else if (arg == "-e") {
            return runUpdater(std::vector<std::string>(args.begin() + static_cast<long>(i) + 1, args.end()));
        } else if (arg == "-b") {
            options.address = value();
        } else if (arg == "-p") {
            options.port = value();
            if (!isNumber(options.port) || std::stol(options.port) < 1 || std::stol(options.port) > 65535)
                usageError("invalid port '" + options.port + "'");
        } else if (arg == "-t") {
            const std::string max = value();
            if (!isNumber(max) || std::stol(max) < 1)
                usageError("invalid number of connections '" + max + "'");
            options.maxConnections = std::stol(max);
        } else if (arg == "-u") {
            options.identity = value();
        } else if (arg == "-v") {
            options.detailed = false;
        } else if (arg == "-w") {
            options.detailed = true;
        } else if (arg == "-d") {
            options.detach = true;
        } else if (arg == "-P") {
            options.proxy = value();
            const auto colon = options.proxy.rfind(':');
            if (colon == std::string::npos || colon == 0 || !isNumber(options.proxy.substr(colon + 1)))
                usageError("invalid proxy '" + options.proxy + "', expected HOST:PORT");
        } else if (arg == "-A") {
            // Checked but never echoed: it holds the proxy password.
            if (value().find(':') == std::string::npos)
                usageError("invalid proxy credentials, expected USER:PASS");
            options.proxyAuth = true;
        } else {
            usageError("unknown option '" + arg + "'");
        }
    }
    return runService(options);
}
