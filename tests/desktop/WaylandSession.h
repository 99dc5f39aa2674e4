#pragma once

// A Wayland compositor of the test's own: weston with its headless back end
// (drawing in memory, so its screenshooter takes real pictures), its desktop
// shell, and a log of every protocol request its clients make, which is what
// the compositor was asked to show. Started before the application object
// exists, in a private runtime folder (also its home: it reads no settings of
// the user's), and ended by its own process id (or when the test dies
// without ending it).
//
// Under the address sanitizer the Wayland clients (the test and the program
// it starts) run without Qt's EGL buffer integration, and so without a
// graphics driver: Qt 6.4 sets it up at the first window shown only to ask
// whether it may draw a title bar, and Mesa's driver then makes a
// per-processor set-up that it never frees, and is unloaded before the leak
// checker reads the process (a leak on some processors, none on others).
// The plain suite runs with it, as users do.

#include "ChildProcesses.h"
#include "Patience.h"

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QtTest>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define TOLVANE_TEST_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TOLVANE_TEST_ADDRESS_SANITIZER 1
#endif
#endif

class WaylandSession
{
public:
    // Whether the clients of this session run without a graphics driver
    // (built with the address sanitizer).
    static constexpr bool withoutGraphicsDriver()
    {
#ifdef TOLVANE_TEST_ADDRESS_SANITIZER
        return true;
#else
        return false;
#endif
    }

    // A file that only a graphics driver loads: Mesa's drivers, the EGL
    // and GLX vendor libraries, a Vulkan driver.
    static bool isGraphicsDriver(const QString& path)
    {
        static const QRegularExpression driver(
            QStringLiteral("(/dri/|/gbm/|libgallium|libEGL_|libGLX_|libvulkan_|_dri\\.so|libLLVM)"));
        return driver.match(path).hasMatch();
    }

    WaylandSession() = default;
    WaylandSession(const WaylandSession&) = delete;
    WaylandSession& operator=(const WaylandSession&) = delete;
    ~WaylandSession() { stop(); }

    // Starts weston; sets WAYLAND_DISPLAY (its socket's full path) for this
    // process and its children, unsets DISPLAY and runs Qt on Wayland. Given
    // an X display, weston runs in a window there instead of headless: its
    // seat then has the keyboard that display's tools (xdotool) type on.
    bool start(QString* why, int width = 1024, int height = 768, const QByteArray& xDisplay = QByteArray())
    {
        char folder[] = "/tmp/tolvane-weston-XXXXXX";
        if (!::mkdtemp(folder))
            return fail(why, QStringLiteral("no runtime folder"));
        m_folder = QString::fromLocal8Bit(folder);
        ::chmod(folder, 0700);
        const QByteArray log = QFile::encodeName(logPath());
        const QByteArray size = "--width=" + QByteArray::number(width);
        const QByteArray high = "--height=" + QByteArray::number(height);
        const QByteArray logOption = "--log=" + log;
        const pid_t self = ::getpid();
        const pid_t pid = ::fork();
        if (pid == 0) {
            childprocesses::endWithParent(self);
            ::setenv("XDG_RUNTIME_DIR", folder, 1);
            // No weston.ini of the user's.
            ::setenv("HOME", folder, 1);
            ::unsetenv("XDG_CONFIG_HOME");
            if (xDisplay.isEmpty())
                ::unsetenv("DISPLAY");
            else
                ::setenv("DISPLAY", xDisplay.constData(), 1);
            ::unsetenv("WAYLAND_DISPLAY");
            const int null = ::open("/dev/null", O_RDWR);
            if (null >= 0) {
                ::dup2(null, 1);
                ::dup2(null, 2);
            }
            // The debug protocol lets the screenshooter in; "proto" logs
            // every request.
            const char* backend = xDisplay.isEmpty() ? "--backend=headless-backend.so" : "--backend=x11-backend.so";
            ::execlp("weston", "weston", backend, "--use-pixman", size.constData(),
                     high.constData(), "--socket=wayland-tolvane", "--idle-time=0", "--debug",
                     "--logger-scopes=log,proto", logOption.constData(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        if (pid < 0)
            return fail(why, QStringLiteral("cannot fork"));
        m_pid = pid;
        // Ready once its desktop shell has drawn the desktop.
        if (!waitFor([&] { return log_().contains("weston_desktop_shell@") && log_().contains(".desktop_ready()"); },
                     20000))
            return fail(why, QStringLiteral("weston did not start (is it installed?)"));
        ::setenv("WAYLAND_DISPLAY", QFile::encodeName(socketPath()).constData(), 1);
        ::unsetenv("DISPLAY");
        ::setenv("QT_QPA_PLATFORM", "wayland", 1);
        ::unsetenv("QT_QPA_PLATFORMTHEME");
        ::unsetenv("QT_STYLE_OVERRIDE");
        ::unsetenv("XDG_ACTIVATION_TOKEN");
        // No integration of that name: Qt says so once per process and
        // draws in shared memory, as it does for the program's windows anyway.
        if (withoutGraphicsDriver())
            ::setenv("QT_WAYLAND_CLIENT_BUFFER_INTEGRATION", "none", 1);
        else
            ::unsetenv("QT_WAYLAND_CLIENT_BUFFER_INTEGRATION");
        return true;
    }

    // The compositor's private folder, removed when it ends.
    QString folder() const { return m_folder; }
    QString socketPath() const { return m_folder + QStringLiteral("/wayland-tolvane"); }
    QString logPath() const { return m_folder + QStringLiteral("/weston.log"); }

    // The compositor's log so far.
    QByteArray log() const { return log_(); }

    // A picture of the whole screen as the compositor shows it, saved at
    // that path.
    bool screenshot(const QString& path) const
    {
        const QString shots = m_folder + QStringLiteral("/shots");
        QDir(shots).removeRecursively();
        QDir().mkpath(shots);
        const QByteArray command = "cd '" + QFile::encodeName(shots) + "' && WAYLAND_DISPLAY='"
                                   + QFile::encodeName(socketPath()) + "' timeout 20 weston-screenshooter >/dev/null 2>&1";
        if (std::system(command.constData()) != 0)
            return false;
        const QStringList taken = QDir(shots).entryList({QStringLiteral("*.png")}, QDir::Files);
        if (taken.isEmpty())
            return false;
        QFile::remove(path);
        return QFile::copy(shots + QLatin1Char('/') + taken.first(), path);
    }

    // Ends weston (it ends its own shell clients) and removes its folder.
    void stop()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            for (int i = 0; i < 100; ++i) {
                if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                if (i == 99) {
                    ::kill(m_pid, SIGKILL);
                    ::waitpid(m_pid, nullptr, 0);
                }
            }
            m_pid = -1;
        }
        if (!m_folder.isEmpty() && !qEnvironmentVariableIsSet("TOLVANE_KEEP_WESTON_LOG"))
            QDir(m_folder).removeRecursively();
        m_folder.clear();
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
    QByteArray log_() const
    {
        QFile file(logPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static bool fail(QString* why, const QString& text)
    {
        if (why)
            *why = text;
        return false;
    }

    QString m_folder;
    pid_t m_pid = -1;
};

// What the compositor's clients asked of it, read from its protocol log:
// one client's requests, and the surfaces it made.
class WaylandRequests
{
public:
    // The requests of the client that last gave a toplevel a title beginning
    // with `titleStart`, from the log's text.
    WaylandRequests(const QByteArray& log, const QString& titleStart)
    {
        const QList<QByteArray> lines = log.split('\n');
        QByteArray client;
        const QByteArray wanted = "set_title(\"" + titleStart.toUtf8();
        for (const QByteArray& line : lines)
            if (line.contains("[proto] client ") && line.contains(" rq ") && line.contains(wanted))
                client = clientOf(line);
        if (client.isEmpty())
            return;
        m_client = client;
        for (const QByteArray& line : lines)
            if (line.contains("[proto] client " + client + " rq "))
                m_requests << QString::fromUtf8(line.mid(line.indexOf(" rq ") + 4));
    }

    bool found() const { return !m_client.isEmpty(); }
    const QStringList& requests() const { return m_requests; }

    // The requests that match the pattern, in order.
    QList<QRegularExpressionMatch> matching(const QString& pattern) const
    {
        const QRegularExpression expression(pattern);
        QList<QRegularExpressionMatch> found;
        for (const QString& request : m_requests)
            if (const QRegularExpressionMatch match = expression.match(request); match.hasMatch())
                found << match;
        return found;
    }

    // The xdg_surface of the toplevel that was last titled so ("" when none):
    // the toplevel's object, then the surface that made it.
    QString toplevelSurface(const QString& titleStart) const
    {
        QString toplevel;
        for (const QString& request : m_requests)
            if (request.contains(QStringLiteral(".set_title(\"") + titleStart))
                toplevel = request.section(QLatin1Char('.'), 0, 0);
        QString surface;
        for (const QString& request : m_requests)
            if (request.contains(QStringLiteral(".get_toplevel(new id ") + toplevel + QLatin1Char(')')))
                surface = request.section(QLatin1Char('.'), 0, 0);
        return surface;
    }

    qsizetype count(const QString& text) const
    {
        qsizetype n = 0;
        for (const QString& request : m_requests)
            n += request.contains(text) ? 1 : 0;
        return n;
    }

private:
    static QByteArray clientOf(const QByteArray& line)
    {
        const int at = line.indexOf("[proto] client ") + 15;
        return line.mid(at, line.indexOf(' ', at) - at);
    }

    QByteArray m_client;
    QStringList m_requests;
};

// main() for a Wayland test: the compositor (in a window of the X display
// given, else headless), then the application on it; `running` points at
// the compositor while the test runs.
template <typename TestObject>
int runOnWayland(int argc, char* argv[], WaylandSession*& running, const QByteArray& xDisplay = QByteArray())
{
    WaylandSession wayland;
    QString why;
    if (!wayland.start(&why, 1024, 768, xDisplay)) {
        std::fprintf(stderr, "wayland session: %s\n", qPrintable(why));
        return 1;
    }
    running = &wayland;
    int result = 0;
    {
        QApplication application(argc, argv);
        QApplication::setApplicationName(QStringLiteral("Tolvane"));
        QApplication::setQuitOnLastWindowClosed(false);
        TestObject test;
        result = QTest::qExec(&test, argc, argv);
    }
    running = nullptr;
    wayland.stop();
    return result;
}
