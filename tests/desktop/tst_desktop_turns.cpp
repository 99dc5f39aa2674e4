#include "DesktopProgram.h"
#include "DesktopWindows.h"
#include "EnvironmentValue.h"
#include "FakeFileManager.h"
#include "Patience.h"

#include "app/DockMenu.h"
#include "core/DaemonService.h"
#include "core/DaemonWatch.h"
#include "core/SingleInstance.h"
#include "platform/Dialogs.h"
#include "platform/Reaper.h"

#include <QCheckBox>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QUrl>

#include <memory>

using namespace desktopwindows;

namespace {

// The program's windows in this process, listening for the desktop's
// actions; the daemon it started is stopped when it goes.
struct InProcess {
    Program program;

    InProcess()
    {
        program.app->aevents = new DockMenuListener(program.app);
        program.app->aevents->Listen();
    }
    ~InProcess()
    {
        // A notice a failed test left goes first.
        for (QWidget* top : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox*>(top) && top->isVisible())
                top->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (WindowCtrl::exists() && WindowCtrl::instance()->GetPID() != -1)
            WindowCtrl::instance()->StopDaemon();
        DaemonFixture::waitForNoPids(workingDir());
    }

    QString workingDir() const { return program.bed->workingDir(); }

    // The main window, once its status loop runs; the window hidden after
    // the start when asked.
    WindowCtrl* openMainWindow(bool hideAfterStart = false)
    {
        program.writePreferences(QPoint(150, 150));
        if (hideAfterStart) {
            QString text = program.preferences();
            text.replace(QStringLiteral("<HideWin=0>"), QStringLiteral("<HideWin=1>"));
            QFile file(program.app->PreferencesFilePath());
            if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                file.write(text.toUtf8());
        }
        WindowCtrl* w = WindowCtrl::instance();
        if (!QTest::qWaitFor([this] { return program.app->Daemon().watch().isWatching(); }, Patience))
            qWarning("the status loop did not begin");
        settledFrame(w);
        return w;
    }
};

// The start's notice on this desktop, up and drawn on the screen.
QMessageBox* startNotice()
{
    QMessageBox* found = nullptr;
    const bool up = QTest::qWaitFor(
        [&] {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<QMessageBox*>(top); box && box->isVisible())
                    found = box;
            return found != nullptr;
        }, Patience);
    if (!up || !QTest::qWaitForWindowExposed(found, Patience)
        || platform::withoutBreaks(found->text()) != LocalizationModule::MessaggioMenuStatoNonDisponibile())
        return nullptr;
    return found;
}

bool viewable(const QWidget* w)
{
    return XSession::output("xwininfo -id " + idOf(w)).contains("Map State: IsViewable");
}

// Return typed at the notice, as the user answers it.
bool answerWithTheKeyboard(QMessageBox* notice)
{
    const QPointer<QMessageBox> box(notice);
    if (!activate(box))
        return false;
    type("Return");
    return QTest::qWaitFor([&] { return !box || !box->isVisible(); }, Patience);
}

// A launch with an action, as the desktop entry runs it; its exit code.
int runAction(const QString& code)
{
    QProcess action;
    action.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Its end is this test's to take in, not the program's reaper's.
    platform::Reaper::start(action, TempHome::binDir() + QStringLiteral("/tolvane"), {QStringLiteral("--action"), code});
    if (!QTest::qWaitFor([&] { return action.state() == QProcess::NotRunning; }, Patience)) {
        action.kill();   // this process, by its id
        action.waitForFinished(5000);
        return -1;
    }
    return action.exitStatus() == QProcess::NormalExit ? action.exitCode() : -2;
}

} // namespace

// A desktop without a tray: the start tells that the status menu cannot be
// used, in a notice that waits for the user. Nothing from outside acts
// behind it, and nothing the main window does puts it away.
class TestDesktopTurns : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
    }

    // The desktop's start action, run while the notice waits, is taken by the
    // program and waits its turn: it starts the service once the notice has
    // been answered, and once only.
    void desktopActionWaitsForTheStartNotice()
    {
        InProcess here;
        QVERIFY(here.program.isValid());
        App* app = here.program.app;
        here.openMainWindow();
        SingleInstance listener;
        QCOMPARE(listener.Claim(QStringLiteral("raise")), SingleInstance::Listening);
        int offered = 0;
        int carriedOut = 0;
        listener.setHandler([&](const QString& request) {
            ++offered;
            const bool done = app->HandleLaunchRequest(request, listener.activationToken());
            carriedOut += done ? 1 : 0;
            return done;
        });

        app->PrepareStatusItem();
        QMessageBox* notice = startNotice();
        QVERIFY(notice);
        QSignalSpy states(&app->Daemon(), &DaemonService::stateChanged);

        QCOMPARE(runAction(QStringLiteral("Serv")), 0);
        // Offered and offered again while the notice is up: nothing done.
        QTRY_VERIFY_WITH_TIMEOUT(offered >= 2 || carriedOut > 0, Patience);
        QCOMPARE(carriedOut, 0);
        QCOMPARE(states.size(), 0);
        QCOMPARE(app->Daemon().state(), DaemonService::State::Stopped);
        QVERIFY(notice->isVisible());

        QVERIFY(answerWithTheKeyboard(notice));
        QTRY_COMPARE_WITH_TIMEOUT(carriedOut, 1, Patience);
        QTRY_COMPARE_WITH_TIMEOUT(app->Daemon().state(), DaemonService::State::Running, Patience);
        QCOMPARE(DaemonFixture::servicePidsRunningFrom(here.workingDir()).size(), 1);
        // One start: stopped, starting, running.
        QList<DaemonService::State> reached;
        for (const QList<QVariant>& change : std::as_const(states))
            reached << change.at(1).value<DaemonService::State>();
        QCOMPARE(reached, (QList<DaemonService::State>{DaemonService::State::Starting, DaemonService::State::Running}));
        QCOMPARE(carriedOut, 1);
    }

    // Hidden after the start (no icon of ours in a tray: minimised), the main
    // window leaves the notice up until the user answers it.
    void noticeStaysWhenTheMainWindowIsMinimisedAfterTheStart()
    {
        InProcess here;
        QVERIFY(here.program.isValid());
        WindowCtrl* w = here.openMainWindow(true);
        QVERIFY(w->CheckNascondiFinestra()->isChecked());
        QVERIFY(activate(w));
        here.program.app->PrepareStatusItem();
        QMessageBox* notice = startNotice();
        QVERIFY(notice);
        QVERIFY(viewable(notice));

        // Started by someone else: the status loop finds it and hides the window.
        DaemonFixture daemons;
        QVERIFY(!daemons.startIn(here.workingDir()).isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(w->isMinimized() && minimisedForTheWindowManager(w), Patience);

        QVERIFY(notice->isVisible());
        QVERIFY(!notice->isMinimized());
        QVERIFY(!minimisedForTheWindowManager(notice));
        QVERIFY(viewable(notice));
        QVERIFY(answerWithTheKeyboard(notice));
        QVERIFY(w->isMinimized());
    }

    // The program as the desktop runs it, its action ("Plug": the plug-ins
    // folder in the file manager) handed over by a second launch or given to
    // the first: carried out once the start's boxes have gone, once.
    void launchActionsWaitForTheStartBoxes_data()
    {
        QTest::addColumn<bool>("firstLaunch");
        QTest::newRow("a second launch's") << false;
        // A first start: the reminder counts down, then the notice comes.
        QTest::newRow("the first launch's own") << true;
    }

    void launchActionsWaitForTheStartBoxes()
    {
        QFETCH(bool, firstLaunch);
        PrivateSessionBus bus;
        if (!bus.isRunning())
            QSKIP(qPrintable(bus.error()));
        FakeFileManager fileManager(bus.address());
        QVERIFY(fileManager.isRegistered());
        const EnvironmentValue busAddress("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
        TempHome home;
        DaemonFixture daemons;
        daemons.watch(home.workingDir());
        DesktopProgram program(home);
        const QString shown = QStringLiteral("ShowFolders ")
            + QUrl::fromLocalFile(home.workingDir() + QStringLiteral("/src/lua/")).toString(QUrl::FullyEncoded);

        QByteArray notice;
        if (firstLaunch) {
            QVERIFY(program.launch({QStringLiteral("--action"), QStringLiteral("Plug")}));
            QVERIFY(!program.waitForWindow("Donation window").isEmpty());
            // The notice comes once the reminder has counted down.
            notice = program.waitForWindow("Tolvane$");
        } else {
            program.writePreferences(QPoint(150, 150), DaemonFixture::freePort());
            QVERIFY(program.launch());
            notice = program.waitForWindow("Tolvane$");
            QVERIFY(!notice.isEmpty());
            QCOMPARE(runAction(QStringLiteral("Plug")), 0);
        }
        QVERIFY(!notice.isEmpty());
        QCOMPARE(fileManager.calls().count(shown), 0);

        XSession::output("timeout 10 xdotool windowactivate --sync " + notice);
        XSession::output("timeout 10 xdotool key --clearmodifiers Return");
        QTRY_COMPARE_WITH_TIMEOUT(fileManager.calls().count(shown), 1, Patience);
        QCOMPARE(program.signalAndWait(SIGTERM), 0);
        QCOMPARE(fileManager.calls().count(shown), 1);
    }
};

TOLVANE_DESKTOP_TEST_MAIN(TestDesktopTurns, false)
#include "tst_desktop_turns.moc"
