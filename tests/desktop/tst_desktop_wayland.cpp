// The program on a Wayland compositor of its own (weston, headless): what
// the compositor is asked to show is read from its protocol log, and its
// screen from its screenshooter. TOLVANE_WAYLAND_SHOTS names a folder that
// keeps the pictures; without it they go with the compositor's folder.

#include "DesktopProgram.h"
#include "DesktopWindows.h"
#include "FakeFileManager.h"
#include "Patience.h"
#include "WaylandSession.h"

#include "platform/Drawer.h"
#include "ui/plugins/PluginsTab.h"
#include "ui/plugins/WindowPlugInInfo.h"
#include "ui/windows/WindowClientSetting.h"

#include <QAbstractButton>
#include <QApplication>
#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QPushButton>
#include <QScopeGuard>
#include <QStringList>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeView>
#include <QWindow>

using namespace desktopwindows;

namespace {
WaylandSession* session = nullptr;

const QString MainTitle = QStringLiteral("Tolvane 2.9 - radurir 0.2.9");
} // namespace

class TestDesktopWayland : public QObject
{
    Q_OBJECT

    bool m_titleBars = true;

    // The program's environment: the compositor, and X beside it when given.
    static QProcessEnvironment environment(const QString& display = QString(), const QString& qpa = QString())
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), session->socketPath());
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.remove(QStringLiteral("XDG_ACTIVATION_TOKEN"));
        env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
        if (!display.isEmpty())
            env.insert(QStringLiteral("DISPLAY"), display);
        if (!qpa.isEmpty())
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), qpa);
        return env;
    }

    // The program as the desktop starts it; ended as a logout ends it (by
    // its own id) when the test is done with it, whatever the test found.
    struct Running {
        explicit Running(const QProcessEnvironment& env)
        {
            process.setProgram(TempHome::binDir() + QStringLiteral("/tolvane"));
            process.setProcessEnvironment(env);
            process.setProcessChannelMode(QProcess::ForwardedChannels);
            process.start();
            process.waitForStarted(Patience);
        }
        ~Running() { quit(); }
        Running(const Running&) = delete;
        Running& operator=(const Running&) = delete;

        void quit()
        {
            if (process.state() == QProcess::NotRunning)
                return;
            ::kill(pid_t(process.processId()), SIGTERM);
            if (!process.waitForFinished(20000)) {
                process.kill();
                process.waitForFinished(5000);
            }
        }

        QProcess process;
    };

    // A desktop action, as the desktop entry runs it (none: a plain second
    // launch), which hands its request to the running program.
    static int action(const QString& code, const QProcessEnvironment& env)
    {
        QProcess second;
        second.setProgram(TempHome::binDir() + QStringLiteral("/tolvane"));
        if (!code.isEmpty())
            second.setArguments({QStringLiteral("--action"), code});
        second.setProcessEnvironment(env);
        second.setProcessChannelMode(QProcess::ForwardedChannels);
        second.start();
        if (!second.waitForFinished(Patience)) {
            second.kill();
            second.waitForFinished(5000);
            return -1;
        }
        return second.exitCode();
    }

    // The compositor's record of the program's requests from `from` on in
    // its log.
    static WaylandRequests requestsSince(qsizetype from, const QString& title = MainTitle)
    {
        return WaylandRequests(session->log().mid(from), title);
    }

    // A picture of the screen, kept in TOLVANE_WAYLAND_SHOTS when it is set,
    // else in the compositor's own folder, which goes with it.
    static void keepShot(const QString& name)
    {
        QString folder = qEnvironmentVariable("TOLVANE_WAYLAND_SHOTS");
        if (folder.isEmpty())
            folder = session->folder();
        const QString path = folder + QLatin1Char('/') + name;
        QVERIFY2(session->screenshot(path), qPrintable(path));
    }

    // The pop-ups the program made for the surface of its main window.
    static QStringList popupsOf(const WaylandRequests& requests)
    {
        const QString main = requests.toplevelSurface(MainTitle);
        QStringList popups;
        for (const QRegularExpressionMatch& m :
             requests.matching(QStringLiteral("^(xdg_surface@\\d+)\\.get_popup\\(new id xdg_popup@\\d+, (xdg_surface@\\d+),")))
            if (m.captured(2) == main)
                popups << m.captured(1);
        return popups;
    }

    static qsizetype popupsDestroyed(const WaylandRequests& requests)
    {
        return requests.matching(QStringLiteral("^xdg_popup@\\d+\\.destroy\\(\\)")).size();
    }

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("wayland"));
        // Whether Qt draws title bars here, as it does for the program (the
        // same Qt in the same environment): not without its buffer
        // integration in Qt 6.4 (the sanitized suite).
        QWidget probe;
        probe.setWindowTitle(QStringLiteral("title bar probe"));
        probe.resize(200, 100);
        probe.show();
        QVERIFY(QTest::qWaitForWindowExposed(&probe));
        m_titleBars = probe.windowHandle()->frameMargins().top() > 0;
        QVERIFY(m_titleBars || WaylandSession::withoutGraphicsDriver());
    }

    // Started with Wayland alone, the program runs natively: its title whole
    // or cut at its end with the daemon's version kept, the mail-client
    // drawer a pop-up of the main window, minimised and brought back by the
    // desktop action; its place is the compositor's, the saved one kept.
    void runsNativelyAndComesBackByTheDesktopAction()
    {
        TempHome home;
        DesktopProgram files(home);
        files.writePreferences(QPoint(321, 123), DaemonFixture::freePort());
        // A desktop with a tray host: no notice at the start waits for the
        // user, and the desktop's actions are carried out at once.
        PrivateSessionBus bus;
        if (!bus.isRunning())
            QSKIP(qPrintable(bus.error()));
        FakeTrayHost tray(bus.address());
        QVERIFY(tray.isRegistered());
        const qsizetype from = session->log().size();
        QProcessEnvironment env = environment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        Running program(env);
        QVERIFY(WaylandSession::waitFor([&] { return requestsSince(from).found(); }));

        // The title as Qt's own decoration shows it (whole where Qt draws
        // no title bar).
        const QList<QRegularExpressionMatch> titles =
            requestsSince(from).matching(QStringLiteral("set_title\\(\"(Tolvane 2\\.9 - [^\"]*)\"\\)"));
        QVERIFY(!titles.isEmpty());
        const QString title = titles.last().captured(1);
        const QString whole = QStringLiteral("Tolvane 2.9 - radurir 0.2.9 (stand-in build)");
        QVERIFY2(title == whole || (title.startsWith(MainTitle) && title.endsWith(QChar(0x2026))),
                 qPrintable(title));
        QFont font = QGuiApplication::font();
        font.setPixelSize(14);
        if (m_titleBars)
            QVERIFY(QFontMetrics(font).horizontalAdvance(title) <= 404 + 6 - 2 * (3 * 23 + 11));
        else
            QCOMPARE(title, whole);

        // The daemon started from the desktop: its drawer hangs from the window.
        QCOMPARE(action(QStringLiteral("Serv"), env), 0);
        QVERIFY(WaylandSession::waitFor([&] { return popupsOf(requestsSince(from)).size() == 1; }));
        // At the window's bottom edge, a little in from its left.
        const QList<QRegularExpressionMatch> anchors =
            requestsSince(from).matching(QStringLiteral("set_anchor_rect\\((-?\\d+), (-?\\d+), 1, 1\\)"));
        QVERIFY(!anchors.isEmpty());
        QVERIFY2(anchors.last().captured(1).toInt() >= 12 && anchors.last().captured(2).toInt() > 120,
                 qPrintable(anchors.last().captured(0)));
        keepShot(QStringLiteral("wayland-client-drawer.png"));

        // Minimised by the desktop action (no tray icon of ours), drawer too.
        QCOMPARE(action(QStringLiteral("Wind"), env), 0);
        QVERIFY(WaylandSession::waitFor([&] { return requestsSince(from).count(QStringLiteral(".set_minimized()")) == 1; }));
        QVERIFY(WaylandSession::waitFor([&] { return popupsDestroyed(requestsSince(from)) == 1; }));
        keepShot(QStringLiteral("wayland-minimised.png"));

        // Brought back by a second launch, then (minimised again) by the
        // same action, each with the token the desktop gave it: mapped anew,
        // its drawer with it.
        QProcessEnvironment withToken = env;
        withToken.insert(QStringLiteral("XDG_ACTIVATION_TOKEN"), QStringLiteral("tolvane-test-token"));
        for (const QString& code : {QString(), QStringLiteral("Wind")}) {
            const qsizetype back = session->log().size();
            QCOMPARE(action(code, withToken), 0);
            QVERIFY(WaylandSession::waitFor([&] { return requestsSince(back).count(QStringLiteral(".get_toplevel(")) == 1; }));
            QVERIFY(WaylandSession::waitFor([&] { return popupsOf(requestsSince(back)).size() == 1; }));
            QCOMPARE(requestsSince(back).count(QStringLiteral(".set_minimized()")), 0);
            if (code.isEmpty()) {
                keepShot(QStringLiteral("wayland-brought-back.png"));
                // A second launch leaves a shown window shown.
                const qsizetype shown = session->log().size();
                QCOMPARE(action(QString(), env), 0);
                QTest::qWait(500);
                QVERIFY(!session->log().mid(shown).contains(".set_minimized()"));
                QVERIFY(!session->log().mid(shown).contains(".get_toplevel("));
                QCOMPARE(action(QStringLiteral("Wind"), env), 0);
                QVERIFY(WaylandSession::waitFor([&] { return requestsSince(from).count(QStringLiteral(".set_minimized()")) == 2; }));
            }
        }

        QCOMPARE(action(QStringLiteral("Serv"), env), 0);
        QVERIFY(WaylandSession::waitFor([&] { return popupsDestroyed(requestsSince(from)) == 3; }));
        program.quit();
        // The place saved on X stays for X.
        QCOMPARE(files.savedPlace(), QPoint(321, 123));
        QVERIFY(DaemonFixture::waitForNoPids(home.workingDir(), Patience));
    }

    // In this process, on the compositor: both drawers, opened as the user
    // opens them, are pop-ups of the main window; the window's place from
    // the preferences is not applied, and saved as it was read.
    void drawersArePopupsOfTheMainWindow()
    {
        Program program;
        QVERIFY(program.isValid());
        // The daemon the test starts ends with it, whatever the test found.
        const auto stopDaemon = qScopeGuard([&program] {
            if (WindowCtrl::exists() && WindowCtrl::instance()->GetPID() != -1)
                WindowCtrl::instance()->StopDaemon();
            DaemonFixture::waitForNoPids(program.bed->workingDir(), Patience);
        });
        QVERIFY(DaemonFixture::copySamplePlugins(program.bed->workingDir()));
        program.writePreferences(QPoint(150, -5));
        const qsizetype from = session->log().size();
        WindowCtrl* w = WindowCtrl::instance();
        QTRY_VERIFY_WITH_TIMEOUT(w->BottoneControllo()->isEnabled(), Patience);
        QTRY_VERIFY_WITH_TIMEOUT(w->windowHandle() && w->windowHandle()->isExposed(), Patience);

        // The daemon started with the main button: the mail-client drawer.
        QTest::mouseClick(w->BottoneControllo(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(WindowClientSetting::exists() && WindowClientSetting::instance()->isVisible(), Patience);
        // The options unfolded, the Plug-ins tab, a plug-in chosen with the mouse.
        QTest::mouseClick(w->TriangoloOpzioni(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(w->TabPanel1()->isVisible(), Patience);
        QTabBar* tabs = w->TabPanel1()->tabBar();
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(2).center());
        QTreeView* list = w->ListBoxPlugIns();
        QTRY_VERIFY_WITH_TIMEOUT(list->isVisible() && list->model()->rowCount() >= 1, Patience);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
        QTRY_VERIFY_WITH_TIMEOUT(WindowPlugInInfo::existing() && WindowPlugInInfo::existing()->isVisible(), Patience);

        const QList<QWidget*> drawers{WindowClientSetting::instance(), WindowPlugInInfo::existing()};
        for (QWidget* drawer : drawers) {
            QCOMPARE(drawer->windowType(), Qt::ToolTip);
            QVERIFY(drawer->windowHandle());
            QCOMPARE(drawer->windowHandle()->transientParent(), w->windowHandle());
        }
        // The compositor was asked for pop-ups of the main window's surface
        // (the mail-client drawer again when the window unfolded), and for
        // no window but the main one.
        QVERIFY(WaylandSession::waitFor(
            [&] {
                QCoreApplication::processEvents();
                return popupsOf(requestsSince(from)).size() >= 2;
            },
            10000));
        QCOMPARE(requestsSince(from).count(QStringLiteral(".get_popup(")), popupsOf(requestsSince(from)).size());
        QCOMPARE(requestsSince(from).count(QStringLiteral(".get_toplevel(")), 1);
        // The plug-in drawer at the right edge, the other at the bottom.
        const QList<QRegularExpressionMatch> anchors =
            requestsSince(from).matching(QStringLiteral("set_anchor_rect\\((-?\\d+), (-?\\d+), 1, 1\\)"));
        QVERIFY(anchors.size() >= 2);
        QVERIFY2(anchors.last().captured(1).toInt() > 380, qPrintable(anchors.last().captured(0)));
        QTest::qWait(300);
        keepShot(QStringLiteral("wayland-drawers.png"));

        // Folded away, the options take the plug-in drawer with them; the
        // mail-client drawer stays while the daemon runs.
        QTest::mouseClick(w->TriangoloOpzioni(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!WindowPlugInInfo::existing() || !WindowPlugInInfo::existing()->isVisible(), Patience);
        QVERIFY(WindowClientSetting::instance()->isVisible());

        w->StopDaemon();
        QVERIFY(DaemonFixture::waitForNoPids(program.bed->workingDir(), Patience));
        program.app->RegistraPreferenze();
        QVERIFY2(program.preferences().contains(QStringLiteral("<Win_X=150>"))
                     && program.preferences().contains(QStringLiteral("<Win_Y=-5>")),
                 qPrintable(program.preferences()));
    }

    // The platform chosen at the start: X when the session offers both, as
    // set when the user sets it.
    void platformChoice_data()
    {
        QTest::addColumn<QString>("qpa");
        QTest::addColumn<bool>("xAnswers");
        QTest::addColumn<bool>("onX");
        QTest::newRow("Wayland and X: X") << QString() << true << true;
        QTest::newRow("X named but silent: Wayland") << QString() << false << false;
        QTest::newRow("the user asks Wayland") << QStringLiteral("wayland") << true << false;
        QTest::newRow("the user asks X") << QStringLiteral("xcb") << true << true;
    }

    void platformChoice()
    {
        QFETCH(QString, qpa);
        QFETCH(bool, xAnswers);
        QFETCH(bool, onX);
        // An X display beside the compositor; this process stays on Wayland.
        const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
        const QByteArray platformVariable = qgetenv("QT_QPA_PLATFORM");
        XSession x;
        QString why;
        const bool started = x.start(false, &why);
        qputenv("WAYLAND_DISPLAY", wayland);
        qputenv("QT_QPA_PLATFORM", platformVariable);
        QVERIFY2(started, qPrintable(why));

        TempHome home;
        DesktopProgram files(home);
        files.writePreferences(QPoint(200, 100), DaemonFixture::freePort());
        const qsizetype from = session->log().size();
        // A display nothing serves (no socket, no lock).
        int free = 600;
        while (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(free))
               || QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(free)))
            ++free;
        const QString silent = QStringLiteral(":%1").arg(free);
        Running program(environment(xAnswers ? x.display() : silent, qpa));
        const QByteArray search = "DISPLAY=" + x.display().toLatin1() + " xdotool search --all --onlyvisible --pid "
                                  + QByteArray::number(program.process.processId()) + " --name '^Tolvane 2'";
        auto onXNow = [&] { return !XSession::output(search).trimmed().isEmpty(); };
        auto onWaylandNow = [&] { return requestsSince(from).found(); };
        QVERIFY(WaylandSession::waitFor([&] { return onX ? onXNow() : onWaylandNow(); }));
        // And only there.
        QTest::qWait(1000);
        QCOMPARE(onXNow(), onX);
        QCOMPARE(onWaylandNow(), !onX);
        program.quit();
        QVERIFY(DaemonFixture::waitForNoPids(home.workingDir(), Patience));
    }

    // Built with the sanitizer, the program shows its window on Wayland
    // without loading a graphics driver: what the dynamic loader says it
    // loaded, which no processor changes. Nor did this process, which
    // showed windows of its own before.
    void noGraphicsDriverUnderTheSanitizer()
    {
        if (!WaylandSession::withoutGraphicsDriver())
            QSKIP("the plain suite runs with the graphics driver, as users do");
        TempHome home;
        DesktopProgram files(home);
        files.writePreferences(QPoint(200, 100), DaemonFixture::freePort());
        const QString trace = home.home() + QStringLiteral("/loaded");
        QProcessEnvironment env = environment();
        env.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("files"));
        env.insert(QStringLiteral("LD_DEBUG_OUTPUT"), trace);
        const qsizetype from = session->log().size();
        qint64 pid = 0;
        {
            Running program(env);
            pid = program.process.processId();
            QVERIFY(WaylandSession::waitFor([&] { return requestsSince(from).found(); }));
            program.quit();
        }
        QFile file(trace + QLatin1Char('.') + QString::number(pid));
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
        const QString loaded = QString::fromLocal8Bit(file.readAll());
        // The record is the program's, and whole: Qt's Wayland plug-in is in it.
        QVERIFY(loaded.contains(QStringLiteral("libqwayland-")));
        QStringList drivers;
        static const QRegularExpression fileLine(QStringLiteral("file=(\\S+)"));
        for (const QRegularExpressionMatch& m : fileLine.globalMatch(loaded))
            if (WaylandSession::isGraphicsDriver(m.captured(1)))
                drivers << m.captured(1);
        QVERIFY2(drivers.isEmpty(), qPrintable(drivers.join(QLatin1Char(' '))));

        QFile maps(QStringLiteral("/proc/self/maps"));
        QVERIFY(maps.open(QIODevice::ReadOnly));
        for (const QByteArray& line : maps.readAll().split('\n'))
            QVERIFY2(!WaylandSession::isGraphicsDriver(QString::fromLocal8Bit(line)), line.constData());
    }
};

int main(int argc, char* argv[])
{
    return runOnWayland<TestDesktopWayland>(argc, argv, session);
}

#include "tst_desktop_wayland.moc"
