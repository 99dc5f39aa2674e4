#pragma once

// An X display of the test's own with a window manager (and, when asked, a
// system tray): Xvfb, openbox and trayer, started before the application
// object exists and ended, each by its own process id, when the test ends.
// Tests here run on xcb against it, so windows get frames, positions are
// the window manager's and the tray is a real one. Each of them also ends
// when the test dies without stopping them. The window manager and the tray
// host have a home of their own for what they keep (a log, a cache), removed
// with the session, and read no settings of the user's.

#include "ChildProcesses.h"
#include "Patience.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <utility>
#include <unistd.h>
#include <vector>

class XSession
{
public:
    XSession() = default;
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;
    ~XSession() { stop(); }

    // Starts the server (a screen of that size), the window manager (openbox,
    // or the one named) and, with a tray, the tray host; sets DISPLAY (and
    // unsets WAYLAND_DISPLAY) for this process and its children. Answers why
    // it could not.
    bool start(bool withTray, QString* why, int width = 1024, int height = 768,
               const QString& windowManager = QStringLiteral("openbox"))
    {
        const QByteArray screen = QByteArray::number(width) + 'x' + QByteArray::number(height) + "x24";
        int fds[2];
        if (::pipe(fds) != 0)
            return fail(why, QStringLiteral("no pipe"));
        const pid_t self = ::getpid();
        const pid_t server = ::fork();
        if (server == 0) {
            childprocesses::endWithParent(self);
            ::close(fds[0]);
            const QByteArray fd = QByteArray::number(fds[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.constData(), "-screen", "0", screen.constData(), "-nolisten",
                     "tcp", "-noreset", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        if (server < 0) {
            ::close(fds[0]);
            return fail(why, QStringLiteral("cannot fork"));
        }
        m_pids.push_back(server);
        QByteArray number;
        pollfd wait{fds[0], POLLIN, 0};
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!number.contains('\n') && std::chrono::steady_clock::now() < deadline) {
            if (::poll(&wait, 1, 200) > 0) {
                char buffer[32];
                const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
                if (got <= 0)
                    break;
                number.append(buffer, int(got));
            }
        }
        ::close(fds[0]);
        if (!number.contains('\n'))
            return fail(why, QStringLiteral("Xvfb did not start (is it installed?)"));
        m_display = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
        ::setenv("DISPLAY", m_display.toLatin1().constData(), 1);
        ::unsetenv("WAYLAND_DISPLAY");
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        // No theme of the desktop the tests were started from.
        ::unsetenv("QT_QPA_PLATFORMTHEME");
        ::unsetenv("QT_STYLE_OVERRIDE");

        QByteArray home = QFile::encodeName(QDir::tempPath()) + "/tolvane-x-XXXXXX";
        if (!::mkdtemp(home.data()))
            return fail(why, QStringLiteral("no home for the window manager"));
        m_home = QFile::decodeName(home);
        const QStringList manager = windowManager == QLatin1String("openbox")
                                        ? QStringList{windowManager, QStringLiteral("--sm-disable")}
                                        : QStringList{windowManager};
        if (!spawn(manager))
            return fail(why, windowManager + QStringLiteral(" did not start (is it installed?)"));
        if (!waitFor([] { return output("xprop -root _NET_SUPPORTING_WM_CHECK").contains("window id"); }))
            return fail(why, windowManager + QStringLiteral(" did not take the display"));
        if (withTray) {
            if (!spawn({QStringLiteral("trayer"), QStringLiteral("--edge"), QStringLiteral("top"),
                        QStringLiteral("--align"), QStringLiteral("right"), QStringLiteral("--widthtype"),
                        QStringLiteral("pixel"), QStringLiteral("--width"), QStringLiteral("120"),
                        QStringLiteral("--height"), QStringLiteral("28"), QStringLiteral("--tint"),
                        QStringLiteral("0x202020"), QStringLiteral("--transparent"), QStringLiteral("true"),
                        QStringLiteral("--alpha"), QStringLiteral("0"), QStringLiteral("--SetDockType"),
                        QStringLiteral("true")}))
                return fail(why, QStringLiteral("trayer did not start"));
            if (!waitFor([] { return !output("xdotool search --classname trayer").trimmed().isEmpty(); }))
                return fail(why, QStringLiteral("trayer shows no window"));
        }
        return true;
    }

    QString display() const { return m_display; }
    // The processes it started, the server first.
    std::vector<pid_t> pids() const { return m_pids; }

    // Ends exactly the processes this session started, the last first.
    void stop()
    {
        for (auto it = m_pids.rbegin(); it != m_pids.rend(); ++it) {
            ::kill(*it, SIGTERM);
            for (int i = 0; i < 50; ++i) {
                if (::waitpid(*it, nullptr, WNOHANG) == *it)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                if (i == 49) {
                    ::kill(*it, SIGKILL);
                    ::waitpid(*it, nullptr, 0);
                }
            }
        }
        m_pids.clear();
        if (!m_home.isEmpty())
            QDir(m_home).removeRecursively();
        m_home.clear();
    }

    // What a shell command printed (the X tools: xprop, xwininfo, xdotool).
    static QByteArray output(const char* command)
    {
        QByteArray text;
        if (FILE* pipe = ::popen(command, "r")) {
            char buffer[512];
            size_t got = 0;
            while ((got = ::fread(buffer, 1, sizeof buffer, pipe)) > 0)
                text.append(buffer, int(got));
            ::pclose(pipe);
        }
        return text;
    }
    static QByteArray output(const QByteArray& command) { return output(command.constData()); }

    // A top-level window's frame corner as the window manager has it: the
    // client's corner less the frame's left and top extents.
    static std::pair<int, int> framePlace(const QByteArray& window)
    {
        const QByteArray info = output("xwininfo -id " + window);
        auto number = [&](const char* label) {
            const int at = info.indexOf(label);
            return at < 0 ? 0 : info.mid(at + int(std::strlen(label))).trimmed().split('\n').value(0).toInt();
        };
        const int x = number("Absolute upper-left X:");
        const int y = number("Absolute upper-left Y:");
        // "_NET_FRAME_EXTENTS(CARDINAL) = left, right, top, bottom"
        const QByteArray extents = output("xprop -id " + window + " _NET_FRAME_EXTENTS");
        const QList<QByteArray> four = extents.mid(extents.indexOf('=') + 1).split(',');
        const int left = four.value(0).trimmed().toInt();
        const int top = four.value(2).trimmed().toInt();
        return {x - left, y - top};
    }

    template <typename Condition>
    static bool waitFor(Condition done, int milliseconds = Patience)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (std::chrono::steady_clock::now() < deadline) {
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return done();
    }

private:
    bool spawn(const QStringList& command)
    {
        std::vector<QByteArray> words;
        for (const QString& word : command)
            words.push_back(word.toLocal8Bit());
        std::vector<char*> argv;
        for (QByteArray& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        // This environment with the session's home in place of the user's.
        std::vector<QByteArray> variables{"HOME=" + QFile::encodeName(m_home)};
        for (char** entry = environ; *entry; ++entry) {
            const QByteArray variable(*entry);
            if (!variable.startsWith("HOME=")
                && !(variable.startsWith("XDG_") && variable.left(variable.indexOf('=')).endsWith("_HOME")))
                variables.push_back(variable);
        }
        std::vector<char*> envp;
        for (QByteArray& variable : variables)
            envp.push_back(variable.data());
        envp.push_back(nullptr);
        const pid_t self = ::getpid();
        const pid_t pid = ::fork();
        if (pid == 0) {
            childprocesses::endWithParent(self);
            const int null = ::open("/dev/null", O_RDWR);
            if (null >= 0) {
                ::dup2(null, 1);
                ::dup2(null, 2);
            }
            ::execvpe(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        if (pid < 0)
            return false;
        m_pids.push_back(pid);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return ::waitpid(pid, nullptr, WNOHANG) == 0;   // still running
    }

    static bool fail(QString* why, const QString& text)
    {
        if (why)
            *why = text;
        return false;
    }

    QString m_display;
    QString m_home;
    std::vector<pid_t> m_pids;
};

// main() for a desktop test: the session first, then the application on it.
#define TOLVANE_DESKTOP_TEST_MAIN(TestObject, withTray) TOLVANE_DESKTOP_TEST_MAIN_ON(TestObject, withTray, 1024, 768, 1)

// The same on a screen of the test's choice, the program's windows at a scale
// (QT_SCALE_FACTOR, for this process and the programs it starts).
#define TOLVANE_DESKTOP_TEST_MAIN_ON(TestObject, withTray, width, height, scale)               \
    TOLVANE_DESKTOP_TEST_MAIN_WM(TestObject, withTray, width, height, scale, "openbox")

// What a desktop test's main() answers when it cannot run here (CTest counts
// it as skipped, not failed).
inline constexpr int DesktopTestSkipped = 77;

// The same under another window manager; where that one is not installed,
// the test is skipped (scripts/packages.sh installs it).
#define TOLVANE_DESKTOP_TEST_MAIN_WM(TestObject, withTray, width, height, scale, windowManager) \
    int main(int argc, char* argv[])                                                              \
    {                                                                                             \
        if (QStandardPaths::findExecutable(QStringLiteral(windowManager)).isEmpty()) {           \
            std::fprintf(stderr, "desktop session: %s is not installed; skipped\n", windowManager); \
            return DesktopTestSkipped;                                                            \
        }                                                                                         \
        XSession session;                                                                         \
        QString why;                                                                              \
        if ((scale) != 1)                                                                         \
            ::setenv("QT_SCALE_FACTOR", QByteArray::number(scale).constData(), 1);               \
        if (!session.start(withTray, &why, width, height, QStringLiteral(windowManager))) {      \
            std::fprintf(stderr, "desktop session: %s\n", qPrintable(why));                      \
            return 1;                                                                             \
        }                                                                                         \
        int result = 0;                                                                           \
        {                                                                                         \
            QApplication application(argc, argv);                                                 \
            QApplication::setApplicationName(QStringLiteral("Tolvane"));                         \
            QApplication::setQuitOnLastWindowClosed(false);                                       \
            TestObject test;                                                                      \
            result = QTest::qExec(&test, argc, argv);                                             \
        }                                                                                         \
        session.stop();                                                                           \
        return result;                                                                            \
    }
