#include "core/AppBase.h"
#include "core/DaemonAnswers.h"
#include "core/DaemonService.h"
#include "core/DaemonWatch.h"
#include "core/LocalizationModule.h"
#include "platform/FollowedProcess.h"
#include "platform/Launch.h"
#include "platform/Modal.h"
#include "platform/ProgressWheel.h"
#include "platform/Shell.h"
#include "platform/ShellQuote.h"
#include "platform/Timer.h"
#include "ui/common/DeactivableControls.h"
#include "ui/common/MenuBar1.h"
#include "ui/control/WindowCtrl.h"
#include "ui/windows/WindowAboutBox.h"
#include "update/GD_Updater.h"

#include "DaemonFixture.h"
#include "Patience.h"
#include "PlatformDoubles.h"
#include "TempHome.h"
#include "UserInput.h"

#include <QAction>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QLabel>
#include <QMetaEnum>
#include <QPointer>
#include <QPushButton>
#include <QTcpServer>
#include <QToolButton>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {
// A daemon file name of the tests' own: nothing here can meet a daemon the
// user runs.
const QString Binary = QStringLiteral("radurir-loop-test");
} // namespace

// The main window over a working folder that holds the stand-in daemon; the
// tests drive its status loop tick by tick.
class TestStatusLoop : public QObject
{
    Q_OBJECT

    TempHome* m_home = nullptr;
    DaemonFixture* m_daemon = nullptr;
    RecordingDialogs* m_dialogs = nullptr;
    RecordingModal* m_modal = nullptr;
    RecordingAppCommands* m_commands = nullptr;
    AppBase* m_app = nullptr;
    quint16 m_port = 0;
    int m_launches = 0;   // daemons the service launched in this test
    qint64 m_launched = 0;   // the last one's process
    qint64 m_ahead = 0;   // how far the service's clock is ahead of the real one
    qint64 m_heldAt = -1;   // the real moment the service's clock stands at, while held

    WindowCtrl* open()
    {
        WindowCtrl* w = WindowCtrl::instance();
        // The opening goes on once the daemon has been looked for.
        if (!QTest::qWaitFor([this] { return m_app->Daemon().watch().isWatching(); }, Patience))
            qWarning("the status loop did not begin");
        // A port of our own, so the stand-in never meets another.
        w->CheckPorta()->setChecked(true);
        w->FieldPorta()->setText(QString::number(m_port));
        w->FieldIndirizzo()->setText(QStringLiteral("127.0.0.1"));
        w->CheckIndirizzo()->setChecked(true);
        // No background update check: its engine stays idle.
        w->CheckDisabilitaSegnalazioneAggiornamenti()->setChecked(false);
        // The title's question ("-V") runs the daemon's file too: it has ended
        // before a test counts the processes running from it.
        if (!QTest::qWaitFor([this] { return !m_app->Daemon().Answers().versionPending(); }, Patience))
            qWarning("the daemon's version question did not end");
        return w;
    }

    // The window opened, its state shown, in front with the keyboard on its
    // button; the menu bar's command bound as the application binds it; the
    // loop's runs the test's own. Null when it did not come to the front.
    WindowCtrl* openForKeys()
    {
        WindowCtrl* w = open();
        ticksByHandOnly();
        MenuBar1::instance()->bind(QStringLiteral("MenuAvviaArrestaServer"), [w] { return w->StartStopServer(), false; },
                                   w);
        tick(w);
        w->activateWindow();
        if (!QTest::qWaitForWindowActive(w, Patience) || QApplication::focusWidget() != w->BottoneControllo())
            return nullptr;
        return w;
    }

    void closeWithoutQuitting()
    {
        m_app->Daemon().watch().end();
        if (!WindowCtrl::exists())
            return;
        m_app->ReopenWindow = true;
        WindowCtrl::instance()->close();
        m_app->ReopenWindow = false;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QList<qint64> pids() const { return DaemonFixture::pidsRunningFrom(m_home->workingDir(), Binary); }

    // One run of the loop, and the second until the next: the user has
    // seen what it shows before he acts again.
    void tick(WindowCtrl* w)
    {
        w->TimerControllo()->fire();
        later(DaemonWatch::Period);
    }

    // Time passes for the service (its clock), not for the test.
    void later(qint64 milliseconds = DaemonWatch::ReactionTime) { m_ahead += milliseconds; }

    // While held, only later() moves the service's clock: what a test does
    // between two quick presses takes no time however loaded the machine.
    // Let go, the clock goes on with real time (it only ever moves ahead).
    void holdClock() { m_heldAt = QDeadlineTimer::current().deadline(); }
    void releaseClock() { m_heldAt = -1; }

    // Only the test's own ticks run the loop from here on: a tick of the
    // loop's timer during one of the test's waits (long on a loaded machine)
    // would carry out the quit the test looks at before it looks.
    void ticksByHandOnly() { m_app->Daemon().watch().pause(); }

    // The daemon a start launched, once the service has found it (it is
    // looked for off the main thread).
    // When it is not, the daemon's report tells why (it could not listen, say).
    bool found()
    {
        if (QTest::qWaitFor([this] { return m_app->Daemon().GetPID() > 1; }, Patience))
            return true;
        qWarning("The daemon was not found; the service is %s; its report ends:\n%s",
                 QMetaEnum::fromType<DaemonService::State>().valueToKey(int(m_app->Daemon().state())),
                 report().right(600).constData());
        return false;
    }

    QByteArray report() const
    {
        QFile log(m_home->workingDir() + QLatin1Char('/') + Binary + QStringLiteral(".log"));
        return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
    }

    static bool allLocked(WindowCtrl* w)
    {
        for (QWidget* c : w->optionControls())
            if (c->isEnabled())
                return false;
        return true;
    }

private slots:
    // The application state goes at the end, and with it whatever it still
    // runs for the daemon.
    void cleanupTestCase()
    {
        delete m_app;
        m_app = nullptr;
    }

    void init()
    {
        LocalizationModule::setLanguage(QStringLiteral("EN"));
        m_home = new TempHome;
        m_daemon = new DaemonFixture;
        m_dialogs = new RecordingDialogs;
        m_modal = new RecordingModal;
        m_commands = new RecordingAppCommands;
        QVERIFY(m_daemon->installInto(m_home->workingDir(), QString(), Binary));
        if (!m_app)
            m_app = new AppBase;
        // A daemon that serves counts as started however long the loaded
        // machine takes to bring it there.
        m_app->Daemon().StartTimeOut = Patience;
        // Real time, with the moments the tests let pass (only ever ahead).
        m_heldAt = -1;
        m_app->Daemon().Clock = [this] {
            return (m_heldAt >= 0 ? m_heldAt : QDeadlineTimer::current().deadline()) + m_ahead;
        };
        m_app->AppName = QStringLiteral("Tolvane");
        m_app->AppVersion = QStringLiteral("2.9");
        m_app->DaemonBinaryName = Binary;
        m_app->WorkingMacDir = m_home->workingDir();
        m_app->WorkingUNIXDir = platform::ShellEscapePath(m_home->workingDir()) + QLatin1Char('/');
        m_app->ModulesVersionCheckCommand = QStringLiteral("-e updater.lua php");
        m_app->AppPreferencesFileName = QStringLiteral("Preferenze Tolvane 2.9");
        m_app->DisableDonationWindow = true;
        m_app->ReopenWindow = false;
        m_app->WinClientConfigVisible = false;
        m_app->placeDaemon();
        // The stand-in answers when it answers; a test that looks at its
        // silence sets the time-out it wants.
        m_app->Daemon().Answers().TimeOut = DaemonFixture::AnswerPatience;
        m_launches = 0;
        m_launched = 0;
        m_app->Daemon().Launcher = [this](const QString& command, const QString& folder) {
            ++m_launches;
            std::unique_ptr<platform::Launch> process = platform::Launch::start(command, folder);
            m_launched = process ? process->pid() : 0;
            return process;
        };
        m_port = DaemonFixture::freePort();
    }

    void cleanup()
    {
        closeWithoutQuitting();
        delete m_daemon;   // ends exactly the daemons the test started
        // A start still under way ends here, and what it tells is told to
        // this test's window, not the next one's.
        if (!QTest::qWaitFor([this] { return m_app->Daemon().GetPID(), !m_app->Daemon().isStarting(); },
                             Patience))
            qWarning("a start was still under way");
        QCoreApplication::processEvents();
        delete m_commands;
        delete m_modal;
        delete m_dialogs;
        delete m_home;
        qunsetenv("RADURIR_FAIL_AT_START");
        qunsetenv("RADURIR_IGNORE_SIGTERM");
    }

    void startThenOutsideKill()
    {
        WindowCtrl* w = open();
        tick(w);   // the first run: stopped, nothing locked yet
        QCOMPARE(w->LabelStato()->text(), LocalizationModule::LabelStatoOFF());
        QVERIFY(w->CheckPorta()->isEnabled() && w->FieldPorta()->isEnabled());
        QVERIFY(!w->FieldProxyAddress()->isEnabled());   // as the rules left it

        QVERIFY(userinput::clickOn(w->BottoneControllo()));
        // Shown at the press: a start under way, which the button stops.
        QCOMPARE(w->LabelStato()->text(), QStringLiteral("Starting gandryd service..."));
        QCOMPARE(w->BottoneControllo()->text(), LocalizationModule::LabelBottoneControlloON());
        QVERIFY(w->SimboloAttesa()->isVisibleTo(w));
        QCOMPARE(w->TimerControllo()->Mode(), int(platform::Timer::ModeSingle));
        QCOMPARE(DaemonFixture::waitForPids(m_home->workingDir(), Patience, Binary).size(), 1);
        QVERIFY(found());
        QVERIFY(DaemonFixture::waitForPort(m_port));
        tick(w);
        QCOMPARE(w->LabelStato()->text(), platform::displayText(LocalizationModule::LabelStatoON()));
        QCOMPARE(w->BottoneControllo()->text(), LocalizationModule::LabelBottoneControlloON());
        QVERIFY(w->BottoneControllo()->isEnabled());
        QVERIFY(!w->SimboloAttesa()->isVisibleTo(w));
        QVERIFY(allLocked(w));
        QVERIFY(m_app->WinClientConfigVisible);
        QCOMPARE(w->TimerControllo()->Period(), 1000);

        // A forced refresh while it keeps running locks again; the controls
        // must still come back as they were.
        w->ForceStatusUpdate = true;
        tick(w);
        QVERIFY(allLocked(w));

        QFile log(m_home->workingDir() + QLatin1Char('/') + Binary + QStringLiteral(".log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(log.readAll().contains("listening on 127.0.0.1:" + QByteArray::number(m_port)));

        for (qint64 pid : pids())
            ::kill(pid_t(pid), SIGKILL);
        QVERIFY(DaemonFixture::waitForNoPids(m_home->workingDir(), Patience, Binary));
        tick(w);
        QCOMPARE(w->LabelStato()->text(), LocalizationModule::LabelStatoOFF());
        QVERIFY(w->CheckPorta()->isEnabled() && w->FieldPorta()->isEnabled());
        QVERIFY(w->CheckIndirizzo()->isEnabled() && w->FieldIndirizzo()->isEnabled());
        QVERIFY(!w->FieldProxyAddress()->isEnabled());
        QVERIFY(!m_app->WinClientConfigVisible);
    }

    void crashSafeRestartsAndRefusesToStop()
    {
        WindowCtrl* w = open();
        w->CheckRiavvioAuto()->setChecked(true);
        const QString running = platform::displayText(LocalizationModule::LabelStatoON());
        tick(w);   // finds it stopped: restarts at once
        QCOMPARE(DaemonFixture::waitForPids(m_home->workingDir(), Patience, Binary).size(), 1);
        // The next runs show it once the probe sees it as the kernel lists it.
        QTRY_VERIFY_WITH_TIMEOUT((tick(w), w->LabelStato()->text() == running), Patience);

        // Killed once its start is past (before, it would have failed to start).
        QTRY_VERIFY_WITH_TIMEOUT(!m_app->Daemon().isStarting(), Patience);
        for (qint64 pid : pids())
            ::kill(pid_t(pid), SIGKILL);
        QVERIFY(DaemonFixture::waitForNoPids(m_home->workingDir(), Patience, Binary));
        tick(w);
        QCOMPARE(DaemonFixture::waitForPids(m_home->workingDir(), Patience, Binary).size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT((tick(w), w->LabelStato()->text() == running), Patience);

        // Stopping is refused while crash-safe is on; asked again while the
        // warning is up (the tray's entry), it stacks no second warning.
        int askedAgain = 0;
        m_dialogs->whileShown = [&] {
            if (askedAgain++ < 2)
                w->StartStopServer();
        };
        w->StartStopServer();
        m_dialogs->whileShown = nullptr;
        QCOMPARE(askedAgain, 1);
        QCOMPARE(m_dialogs->messages.size(), 1);
        QCOMPARE(m_dialogs->messages.first(),
                 QStringLiteral("Warning: unable to stop the service while crash-safe option is enabled"));
        QCOMPARE(pids().size(), 1);
        QVERIFY(w->BottoneControllo()->isEnabled());
        QVERIFY(!w->SimboloAttesa()->isVisibleTo(w));
        QVERIFY(w->TriangoloOpzioni()->isChecked());
    }

    // A start under way (a daemon slow to show) shows so, and the toggle,
    // from the button or a menu, stops it: nothing of it is left to come up
    // later. With crash-safe on, stopping it is refused as for a daemon that
    // runs.
    void theToggleStopsAStartUnderWay_data()
    {
        QTest::addColumn<QString>("from");
        QTest::newRow("button") << QStringLiteral("button");
        QTest::newRow("menu") << QStringLiteral("menu");
        QTest::newRow("crash-safe") << QStringLiteral("crash-safe");
    }

    void theToggleStopsAStartUnderWay()
    {
        QFETCH(QString, from);
        QVERIFY(m_daemon->installSlowInto(m_home->workingDir(), 30, Binary));
        WindowCtrl* w = open();
        ticksByHandOnly();
        tick(w);
        QVERIFY(userinput::clickOn(w->BottoneControllo()));
        QTRY_VERIFY_WITH_TIMEOUT(m_launched > 1, Patience);
        QVERIFY(m_app->Daemon().isStarting());
        tick(w);
        QCOMPARE(w->LabelStato()->text(), QStringLiteral("Starting gandryd service..."));
        QCOMPARE(w->BottoneControllo()->text(), LocalizationModule::LabelBottoneControlloON());
        QVERIFY(w->BottoneControllo()->isEnabled());
        QVERIFY(w->SimboloAttesa()->isVisibleTo(w));
        QVERIFY(allLocked(w));
        QVERIFY(!m_app->WinClientConfigVisible);

        if (from == QLatin1String("crash-safe")) {
            w->CheckRiavvioAuto()->setChecked(true);
            w->StartStopServer();
            QCOMPARE(m_dialogs->messages,
                     QStringList{QStringLiteral("Warning: unable to stop the service while crash-safe option is enabled")});
            QVERIFY(m_app->Daemon().isStarting());
            QVERIFY(w->BottoneControllo()->isEnabled());
            QVERIFY(w->TriangoloOpzioni()->isChecked());
            w->CheckRiavvioAuto()->setChecked(false);
            later();   // the box read and crash-safe unticked, the user stops it
        }
        if (from == QLatin1String("menu"))
            w->StartStopServer();
        else
            QVERIFY(userinput::clickOn(w->BottoneControllo()));
        QTRY_COMPARE_WITH_TIMEOUT(m_app->Daemon().state(), DaemonService::State::Stopped, Patience);
        tick(w);
        QCOMPARE(w->LabelStato()->text(), platform::displayText(LocalizationModule::LabelStatoOFF()));
        QCOMPARE(w->BottoneControllo()->text(), LocalizationModule::LabelBottoneControlloOFF());
        QCOMPARE(m_launches, 1);
        QCOMPARE(DaemonFixture::sessionMembers(m_launched), QList<qint64>());
        QVERIFY(!DaemonFixture::isListening(m_port));
        QCOMPARE(m_dialogs->messages.size(), from == QLatin1String("crash-safe") ? 1 : 0);
    }

    // A custom line with a quote left open starts nothing: the button says
    // why every time; the crash-safe loop says it once per line, not every
    // second; a mended line starts the daemon.
    void unclosedQuoteStartsNothing()
    {
        WindowCtrl* w = open();
        w->CheckCustomParam()->setChecked(true);
        w->FieldCustomParam()->setText(QStringLiteral("-b 127.0.0.1 -p ") + QString::number(m_port)
                                       + QStringLiteral(" -u 'half quoted"));
        const QString told = QStringLiteral("The service was not started: the custom parameter line has a quote that "
                                            "is never closed.\r\r");
        tick(w);
        QVERIFY(userinput::clickOn(w->BottoneControllo()));
        QTRY_COMPARE_WITH_TIMEOUT(m_dialogs->messages.size(), 1, Patience);
        QCOMPARE(m_dialogs->messages.first(), told + w->FieldCustomParam()->text());
        QCOMPARE(m_dialogs->icons.first(), platform::Dialogs::Icon::Warning);
        tick(w);
        QVERIFY(w->BottoneControllo()->isEnabled());
        QCOMPARE(w->BottoneControllo()->text(), LocalizationModule::LabelBottoneControlloOFF());
        QVERIFY(userinput::clickOn(w->BottoneControllo()));
        QTRY_COMPARE_WITH_TIMEOUT(m_dialogs->messages.size(), 2, Patience);
        tick(w);

        w->CheckRiavvioAuto()->setChecked(true);
        for (int i = 0; i < 5; ++i)
            tick(w);
        QCoreApplication::processEvents();   // a box to come would be shown by now
        QCOMPARE(m_dialogs->messages.size(), 2);
        w->FieldCustomParam()->setText(w->FieldCustomParam()->text() + QStringLiteral(" \"and more"));
        for (int i = 0; i < 5; ++i)
            tick(w);
        QTRY_COMPARE_WITH_TIMEOUT(m_dialogs->messages.size(), 3, Patience);
        QVERIFY(pids().isEmpty());
        QVERIFY(!m_app->Daemon().isRunning());

        w->FieldCustomParam()->setText(QStringLiteral("-b 127.0.0.1 -p ") + QString::number(m_port)
                                       + QStringLiteral(" -u 'now closed'"));
        tick(w);
        QCOMPARE(DaemonFixture::waitForPids(m_home->workingDir(), Patience, Binary).size(), 1);
        QCoreApplication::processEvents();   // a box to come would be shown by now
        QCOMPARE(m_dialogs->messages.size(), 3);
        QTRY_VERIFY_WITH_TIMEOUT(report().contains("browser identity: now closed"), Patience);
    }

    // A proxy ticked without its address or port starts nothing: Start says
    // what is missing, in the user's language; once both are there it starts.
    void proxyWithoutAddressOrPortStartsNothing_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("told");
        QTest::newRow("EN no address") << "EN" << "" << "3128"
                                       << "The service was not started: \"Use the proxy\" is ticked but the proxy's "
                                          "address is missing.";
        QTest::newRow("EN no port") << "EN" << "127.0.0.1" << " "
                                    << "The service was not started: \"Use the proxy\" is ticked but the proxy's port "
                                       "is missing.";
        QTest::newRow("IT neither") << "IT" << "" << ""
                                    << QString::fromUtf8("Il servizio non è stato avviato: \"Usa il proxy\" è "
                                                         "selezionato ma mancano l'indirizzo e la porta del proxy.");
    }

    void proxyWithoutAddressOrPortStartsNothing()
    {
        QFETCH(QString, lang);
        QFETCH(QString, address);
        QFETCH(QString, port);
        QFETCH(QString, told);
        LocalizationModule::setLanguage(lang);
        WindowCtrl* w = open();
        w->CheckProxy()->setChecked(true);
        w->FieldProxyAddress()->setText(address);
        w->FieldProxyPort()->setText(port);
        tick(w);
        QVERIFY(userinput::clickOn(w->BottoneControllo()));
        QTRY_COMPARE_WITH_TIMEOUT(m_dialogs->messages.size(), 1, Patience);
        QCOMPARE(m_dialogs->messages, QStringList{told});
        tick(w);
        QVERIFY(w->BottoneControllo()->isEnabled());
        QVERIFY(w->CheckProxy()->isChecked());
        // The crash-safe restarts do not say it again every second.
        w->CheckRiavvioAuto()->setChecked(true);
        for (int i = 0; i < 3; ++i)
            tick(w);
        QCoreApplication::processEvents();   // a box to come would be shown by now
        QCOMPARE(m_dialogs->messages.size(), 1);
        QVERIFY(pids().isEmpty());

        w->FieldProxyAddress()->setText(QStringLiteral("127.0.0.1"));
        w->FieldProxyPort()->setText(QStringLiteral("3128"));
        tick(w);
        QCOMPARE(DaemonFixture::waitForPids(m_home->workingDir(), Patience, Binary).size(), 1);
        QCoreApplication::processEvents();   // a box to come would be shown by now
        QCOMPARE(m_dialogs->messages.size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(report().contains("127.0.0.1:3128"), Patience);
    }

    // Crash-safe ticked and Start pressed within the same second: the loop's
    // restart and the button's start make one daemon between them. The
    // restart shows at once (its stop offered): a press as it turns the
    // caption was meant for the start, and does nothing; one made once the
    // restart was seen is the stop it shows, which crash-safe refuses.
    void crashSafeAndStartWithinOneSecond_data()
    {
        QTest::addColumn<QString>("order");
        QTest::addColumn<bool>("refused");
        QTest::newRow("press as the restart shows") << "as" << false;
        QTest::newRow("press once the restart was seen") << "seen" << true;
        QTest::newRow("loop runs before the pressed start shows") << "loop" << false;
    }

    void crashSafeAndStartWithinOneSecond()
    {
        QFETCH(QString, order);
        QFETCH(bool, refused);
        WindowCtrl* w = open();
        ticksByHandOnly();
        tick(w);
        QCOMPARE(w->BottoneControllo()->text(), LocalizationModule::LabelBottoneControlloOFF());
        auto blind = [this](bool on) {
            // The moment before a launched daemon appears in the process list.
            if (on)
                m_app->Daemon().setProcessSource([](const QString&) { return QList<platform::ProcessInfo>(); });
            else
                m_app->Daemon().setProcessSource({});
        };

        w->CheckRiavvioAuto()->setChecked(true);
        if (order == QLatin1String("loop")) {
            // Unseen from the press on, so the loop surely runs before the
            // pressed start shows (a look that had seen it would take the
            // blind tick for its end).
            blind(true);
            QVERIFY(userinput::clickOn(w->BottoneControllo()));
            tick(w);   // the loop finds a start under way: no restart
            blind(false);
        } else {
            holdClock();
            w->TimerControllo()->fire();   // the loop restarts the daemon, shown at once
            QCOMPARE(w->LabelStato()->text(), QStringLiteral("Restarting gandryd service..."));
            QCOMPARE(w->BottoneControllo()->text(), LocalizationModule::LabelBottoneControlloON());
            later(order == QLatin1String("as") ? 100 : DaemonWatch::ReactionTime);
            QVERIFY(userinput::clickOn(w->BottoneControllo()));
            releaseClock();
        }
        const QStringList told = refused ? QStringList{QStringLiteral(
                                               "Warning: unable to stop the service while crash-safe option is enabled")}
                                         : QStringList();
        QCOMPARE(m_dialogs->messages, told);
        QCOMPARE(DaemonFixture::waitForPids(m_home->workingDir(), Patience, Binary).size(), 1);
        QVERIFY(DaemonFixture::waitForPort(m_port));
        // A press looks afresh before it launches anything: its look answers
        // off the main thread.
        QTRY_VERIFY_WITH_TIMEOUT(!m_app->Daemon().isStarting() && found(), Patience);
        tick(w);
        QCOMPARE(w->LabelStato()->text(), platform::displayText(LocalizationModule::LabelStatoON()));
        QCOMPARE(w->BottoneControllo()->text(), LocalizationModule::LabelBottoneControlloON());
        QVERIFY(w->BottoneControllo()->isEnabled());
        QCOMPARE(m_launches, 1);
        QCOMPARE(pids().size(), 1);
        QFile log(m_home->workingDir() + QLatin1Char('/') + Binary + QStringLiteral(".log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QByteArray report = log.readAll();
        QCOMPARE(report.count(" listening on "), 1);
        QVERIFY2(!report.contains("cannot"), report.constData());
        QCOMPARE(m_dialogs->messages, told);
    }

    // Crash-safe keeps the daemon running behind every box the main window
    // shows: a daemon killed while one is up runs again within the next
    // ticks, the box still up (each box here waits in a nested event loop,
    // as the real ones do).
    void aDaemonKilledBehindABoxComesBack_data()
    {
        QTest::addColumn<QString>("box");
        QTest::newRow("crash-safe refusal") << "refusal";
        QTest::newRow("a failed start") << "failed";
        QTest::newRow("another program's lock") << "lock";
        QTest::newRow("about box") << "about";
        QTest::newRow("parameters list") << "parameters";
        QTest::newRow("quit after start ignored") << "quit";
    }

    void aDaemonKilledBehindABoxComesBack()
    {
        QFETCH(QString, box);
        const QString dir = m_home->workingDir();
        // Another program watches the folder (it holds its lock) until the box is up.
        int otherLock = -1;
        if (box == QLatin1String("lock")) {
            otherLock = ::open(QFile::encodeName(dir + QStringLiteral("/.watch.lock")).constData(),
                               O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            QVERIFY(otherLock >= 0 && ::flock(otherLock, LOCK_EX | LOCK_NB) == 0);
        }
        if (box == QLatin1String("failed"))
            qputenv("RADURIR_FAIL_AT_START", "1");
        WindowCtrl* w = open();
        w->CheckChiudiAppDopoAvvio()->setChecked(box == QLatin1String("quit"));
        w->UpdaterEngine()->SomeUpdatesAvailables = box == QLatin1String("quit");
        const bool crashSafeFirst = box != QLatin1String("failed") && box != QLatin1String("lock");
        w->CheckRiavvioAuto()->setChecked(crashSafeFirst);

        // Running, and shown so (the loop's next run shows what the service
        // found).
        auto runningAndPast = [&] {
            return !DaemonFixture::servicePidsRunningFrom(dir, Binary).isEmpty()
                && m_app->Daemon().state() == DaemonService::State::Running
                && w->BottoneControllo()->text() == LocalizationModule::LabelBottoneControlloON();
        };
        int boxes = 0;
        bool back = false;
        auto killBehind = [&] {
            if (boxes++ > 0)
                return;   // a box shown meanwhile: not this row's
            if (box == QLatin1String("failed")) {
                qunsetenv("RADURIR_FAIL_AT_START");
                w->CheckRiavvioAuto()->setChecked(true);
            }
            if (otherLock >= 0) {
                ::close(otherLock);   // the other program quits
                otherLock = -1;
                w->CheckRiavvioAuto()->setChecked(true);
            }
            QTRY_VERIFY_WITH_TIMEOUT(runningAndPast(), Patience);
            for (qint64 pid : DaemonFixture::servicePidsRunningFrom(dir, Binary))
                ::kill(pid_t(pid), SIGKILL);
            QVERIFY(DaemonFixture::waitForNoPids(dir, Patience, Binary));
            QTRY_VERIFY_WITH_TIMEOUT(!DaemonFixture::servicePidsRunningFrom(dir, Binary).isEmpty(), Patience);
            back = true;
        };
        m_dialogs->whileShown = killBehind;
        m_modal->script = [&](QWidget* window) {
            killBehind();
            window->close();
        };

        if (crashSafeFirst)
            QTRY_VERIFY_WITH_TIMEOUT(runningAndPast(), Patience);
        if (box == QLatin1String("refusal") || box == QLatin1String("failed") || box == QLatin1String("lock")) {
            QTRY_VERIFY_WITH_TIMEOUT(w->BottoneControllo()->isEnabled(), Patience);   // the first tick has shown the state
            later();   // the user has seen it
            QTest::mouseClick(w->BottoneControllo(), Qt::LeftButton);
        } else if (box == QLatin1String("about")) {
            platform::modal().ShowModal(WindowAboutBox::instance());
        } else if (box == QLatin1String("parameters")) {
            w->TriangoloOpzioni()->setChecked(true);
            w->TabPanel1()->setCurrentIndex(1);
            QTest::mouseClick(w->BottoneParametri(), Qt::LeftButton);
        }
        QTRY_VERIFY_WITH_TIMEOUT(boxes > 0, Patience);
        m_dialogs->whileShown = nullptr;
        m_modal->script = nullptr;
        QVERIFY(back);
        QCOMPARE(boxes, 1);
        if (otherLock >= 0)
            ::close(otherLock);
        qunsetenv("RADURIR_FAIL_AT_START");
        QVERIFY(WindowCtrl::exists());
    }

    // Return typed in a text field presses the start button, as in a
    // dialog; typed on a check box it is the box's, and starts nothing.
    void returnInAFieldPressesTheStartButton()
    {
        WindowCtrl* w = open();
        tick(w);
        w->TriangoloOpzioni()->setChecked(true);
        w->TabPanel1()->setCurrentIndex(1);
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w, Patience));
        w->CheckProxy()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY(w->BottoneControllo()->isEnabled());
        QVERIFY(!w->CheckProxy()->isChecked());

        // Back with Shift+Tab to the address field, then Return.
        for (int i = 0; i < 10 && QApplication::focusWidget() != w->FieldIndirizzo(); ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), w->FieldIndirizzo());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(w->BottoneControllo()->text(), LocalizationModule::LabelBottoneControlloON());
        QCOMPARE(DaemonFixture::waitForPids(m_home->workingDir(), Patience, Binary).size(), 1);
    }

    // Space on the main button: the keyboard stays on it while its start is
    // under way (nothing else is announced), and a Space pressed at once
    // neither ticks the control after it nor stops what it started.
    void theKeyboardStaysOnTheMainButton()
    {
        WindowCtrl* w = open();
        tick(w);
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w, Patience));
        w->BottoneControllo()->setFocus(Qt::TabFocusReason);
        const bool optionsShown = w->TriangoloOpzioni()->isChecked();
        holdClock();
        QTest::keyClick(w->BottoneControllo(), Qt::Key_Space);
        QCOMPARE(w->BottoneControllo()->text(), LocalizationModule::LabelBottoneControlloON());
        QCOMPARE(QApplication::focusWidget(), w->BottoneControllo());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QCOMPARE(w->TriangoloOpzioni()->isChecked(), optionsShown);
        QCOMPARE(QApplication::focusWidget(), w->BottoneControllo());
        QVERIFY(m_app->Daemon().isRunning());
        releaseClock();
        QVERIFY(found());
        QCOMPARE(m_launches, 1);
        tick(w);
        QCOMPARE(w->BottoneControllo()->text(), LocalizationModule::LabelBottoneControlloON());
        QCOMPARE(QApplication::focusWidget(), w->BottoneControllo());
        QTest::keyClick(w->BottoneControllo(), Qt::Key_Space);
        QVERIFY(DaemonFixture::waitForNoPids(m_home->workingDir(), Patience, Binary));
    }

    // At the opening the keyboard waits for the main button, which is
    // disabled until the daemon's state is first shown: no other control
    // takes it meanwhile (a Space there would act on it), and it comes onto
    // the button once it is enabled, unless the user has moved it.
    void theKeyboardIsOnTheMainButtonFromTheOpening_data()
    {
        QTest::addColumn<bool>("userMovesIt");
        QTest::newRow("left as it is") << false;
        QTest::newRow("moved by the user") << true;
    }

    void theKeyboardIsOnTheMainButtonFromTheOpening()
    {
        QFETCH(bool, userMovesIt);
        // No run before the test's own: the button stays disabled.
        m_app->Daemon().watch().pause();
        WindowCtrl* w = open();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w, Patience));
        QVERIFY(!w->BottoneControllo()->isEnabled());
        QVERIFY(userinput::typeIn(w, Qt::Key_Space));
        QVERIFY(!w->TriangoloOpzioni()->isChecked());
        QWidget* chosen = w->BottoneControllo();
        if (userMovesIt) {
            QVERIFY(userinput::typeIn(w, Qt::Key_Tab));
            chosen = QApplication::focusWidget();
            QVERIFY(chosen && chosen->window() == w && chosen != w);
        }
        tick(w);
        QVERIFY(w->BottoneControllo()->isEnabled());
        QCOMPARE(QApplication::focusWidget(), chosen);
        if (userMovesIt)
            return;
        QVERIFY(userinput::typeIn(w, Qt::Key_Space));
        QCOMPARE(w->BottoneControllo()->text(), LocalizationModule::LabelBottoneControlloON());
        QCOMPARE(DaemonFixture::waitForPids(m_home->workingDir(), Patience, Binary).size(), 1);
    }

    // A request to start or stop that comes before the user could see what
    // it would do reverses nothing: Ctrl+S typed twice within 100 ms, and a
    // burst of Spaces on the button (60-80 ms apart). The caption turns at
    // the first press; the presses swallowed start no wait of their own, so
    // a press a reaction time after the first does what the caption shows:
    // it stops what the first started.
    void aToggleTooSoonReversesNothing_data()
    {
        QTest::addColumn<bool>("menu");
        QTest::newRow("Ctrl+S twice within 100 ms") << true;
        QTest::newRow("a burst of Spaces") << false;
    }

    void aToggleTooSoonReversesNothing()
    {
        QFETCH(bool, menu);
        WindowCtrl* w = openForKeys();
        QVERIFY(w);
        auto press = [w, menu] {
            return menu ? userinput::typeIn(w, Qt::Key_S, Qt::ControlModifier) : userinput::typeIn(w, Qt::Key_Space);
        };
        const QString stop = LocalizationModule::LabelBottoneControlloON();

        holdClock();
        QVERIFY(press());
        QCOMPARE(w->BottoneControllo()->text(), stop);   // turned at the press
        const QList<int> gaps = menu ? QList<int>{100} : QList<int>{70, 60, 80, 60};
        for (const int gap : gaps) {
            later(gap);
            QVERIFY(press());
            QVERIFY(m_app->Daemon().isStarting() || m_app->Daemon().state() == DaemonService::State::Running);
        }
        QCOMPARE(w->BottoneControllo()->text(), stop);
        QCOMPARE(QApplication::focusWidget(), w->BottoneControllo());
        QCOMPARE(m_launches <= 1, true);

        // A reaction time after the press carried out: the stop it shows.
        int since = 0;
        for (const int gap : gaps)
            since += gap;
        later(DaemonWatch::ReactionTime - since);
        QVERIFY(press());
        QVERIFY(m_app->Daemon().state() == DaemonService::State::Stopping || m_app->Daemon().isStopped());
        releaseClock();
        QVERIFY(DaemonFixture::waitForNoPids(m_home->workingDir(), Patience, Binary));
        QTRY_VERIFY_WITH_TIMEOUT(m_app->Daemon().isStopped(), Patience);
        QCOMPARE(w->BottoneControllo()->text(), LocalizationModule::LabelBottoneControlloOFF());
    }

    // Ctrl+S, then Ctrl+S 0.6 s later: the first turned the caption to Stop
    // as it started the daemon, and the second does what it showed, once the
    // start has come to run or while it is still under way.
    void aSecondPressDoesWhatTheCaptionShowed_data()
    {
        QTest::addColumn<bool>("running");
        QTest::newRow("the start still under way") << false;
        QTest::newRow("the daemon running") << true;
    }

    void aSecondPressDoesWhatTheCaptionShowed()
    {
        QFETCH(bool, running);
        WindowCtrl* w = openForKeys();
        QVERIFY(w);
        // Slow to serve, once the title's question has been answered.
        if (!running)
            QVERIFY(m_daemon->installSlowInto(m_home->workingDir(), 30, Binary));
        holdClock();
        QVERIFY(userinput::typeIn(w, Qt::Key_S, Qt::ControlModifier));
        QCOMPARE(w->BottoneControllo()->text(), LocalizationModule::LabelBottoneControlloON());
        QCOMPARE(w->LabelStato()->text(), QStringLiteral("Starting gandryd service..."));
        if (running) {
            QVERIFY(found());
            QCOMPARE(w->LabelStato()->text(), platform::displayText(LocalizationModule::LabelStatoON()));
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(m_launched > 1, Patience);
            QVERIFY(m_app->Daemon().isStarting());
        }
        later(600);
        QVERIFY(userinput::typeIn(w, Qt::Key_S, Qt::ControlModifier));
        releaseClock();
        QTRY_VERIFY_WITH_TIMEOUT(m_app->Daemon().isStopped(), Patience);
        QCOMPARE(w->BottoneControllo()->text(), LocalizationModule::LabelBottoneControlloOFF());
        QCOMPARE(m_launches, 1);
        QCOMPARE(DaemonFixture::sessionMembers(m_launched), QList<qint64>());
        QVERIFY(m_dialogs->messages.isEmpty());
    }

    // A daemon started from a shell turns the caption to Stop on its own: a
    // press 250 ms after the turn does nothing (the user could not yet have
    // seen it), and starts no wait of its own: a press 600 ms after the turn
    // stops the daemon.
    void aSwallowedPressStartsNoWait()
    {
        WindowCtrl* w = open();
        ticksByHandOnly();
        tick(w);
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w, Patience));
        QCOMPARE(QApplication::focusWidget(), w->BottoneControllo());
        holdClock();
        QCOMPARE(m_daemon->runIn(m_home->workingDir(), Binary).size(), 1);
        QVERIFY(found());   // found, and shown at once: the caption turns now
        QCOMPARE(w->BottoneControllo()->text(), LocalizationModule::LabelBottoneControlloON());
        later(250);
        QVERIFY(userinput::typeIn(w, Qt::Key_Space));
        QCOMPARE(m_app->Daemon().state(), DaemonService::State::Running);
        later(350);
        QVERIFY(userinput::typeIn(w, Qt::Key_Space));
        releaseClock();
        QVERIFY(DaemonFixture::waitForNoPids(m_home->workingDir(), Patience, Binary));
    }

    // The daemon becomes known between the opening's look and the loop's
    // first run (started from a shell as the window opened): the first run
    // shows it running, and the button, by the user's click, stops it.
    void aDaemonKnownBeforeTheFirstRunIsShownRunning()
    {
        m_app->Daemon().watch().pause();   // the first run when the test says
        WindowCtrl* w = open();
        QCOMPARE(w->GetPID(), -1);
        QVERIFY(!w->BottoneControllo()->isEnabled());
        QCOMPARE(m_daemon->runIn(m_home->workingDir(), Binary).size(), 1);
        QVERIFY(found());
        QCOMPARE(w->LabelStato()->text(), QStringLiteral("Checking for gandryd status..."));
        tick(w);
        QCOMPARE(w->LabelStato()->text(), platform::displayText(LocalizationModule::LabelStatoON()));
        QCOMPARE(w->BottoneControllo()->text(), LocalizationModule::LabelBottoneControlloON());
        QVERIFY(w->BottoneControllo()->isEnabled());
        QVERIFY(userinput::clickOn(w->BottoneControllo()));
        QVERIFY(DaemonFixture::waitForNoPids(m_home->workingDir(), Patience, Binary));
    }

    void stopFromTheButton()
    {
        WindowCtrl* w = open();
        tick(w);
        QVERIFY(userinput::clickOn(w->BottoneControllo()));
        QCOMPARE(DaemonFixture::waitForPids(m_home->workingDir(), Patience, Binary).size(), 1);
        QVERIFY(found());
        tick(w);
        QVERIFY(userinput::clickOn(w->BottoneControllo()));
        QVERIFY(DaemonFixture::waitForNoPids(m_home->workingDir(), Patience, Binary));
        tick(w);
        QCOMPARE(w->BottoneControllo()->text(), LocalizationModule::LabelBottoneControlloOFF());
        QVERIFY(w->CheckPorta()->isEnabled());
    }

    void daemonThatFailsOrIgnoresTheStop()
    {
        WindowCtrl* w = open();
        tick(w);
        qputenv("RADURIR_FAIL_AT_START", "1");
        w->StartStopServer();
        // Its complaint reaches the report, and it is gone.
        QTRY_VERIFY_WITH_TIMEOUT(report().contains("as asked by RADURIR_FAIL_AT_START"), Patience);
        QVERIFY(DaemonFixture::waitForNoPids(m_home->workingDir(), Patience, Binary));
        tick(w);   // the forced refresh gives the button back
        QCOMPARE(w->LabelStato()->text(), LocalizationModule::LabelStatoOFF());
        QVERIFY(w->BottoneControllo()->isEnabled());
        QVERIFY(pids().isEmpty());
        // The user who pressed Start is told, with the daemon's own words.
        QTRY_COMPARE_WITH_TIMEOUT(m_dialogs->messages.size(), 1, Patience);
        QCOMPARE(m_dialogs->messages.first(), QStringLiteral("The service did not start.\r\rradurir: cannot start (as asked by "
                                                             "RADURIR_FAIL_AT_START)"));
        qunsetenv("RADURIR_FAIL_AT_START");

        qputenv("RADURIR_IGNORE_SIGTERM", "1");
        w->StartStopServer();
        QCOMPARE(DaemonFixture::waitForPids(m_home->workingDir(), Patience, Binary).size(), 1);
        QVERIFY(found());
        QVERIFY(DaemonFixture::waitForPort(m_port));
        tick(w);
        QCOMPARE(w->LabelStato()->text(), platform::displayText(LocalizationModule::LabelStatoON()));
        // The stop signal is ignored: the window says the stop is under way
        // until it has been seen through, never showing running again
        // meanwhile (a second stop is already so); once the grace is over the
        // daemon is killed and the report says so.
        w->StartStopServer();
        QCOMPARE(w->LabelStato()->text(), QStringLiteral("Stopping gandryd service..."));
        tick(w);
        w->StartStopServer();
        QCOMPARE(pids().size(), 1);
        QCOMPARE(w->LabelStato()->text(), QStringLiteral("Stopping gandryd service..."));
        QCOMPARE(w->BottoneControllo()->text(), LocalizationModule::LabelBottoneControlloON());
        QVERIFY(w->SimboloAttesa()->isVisibleTo(w));
        QTRY_VERIFY_WITH_TIMEOUT(pids().isEmpty(), Patience);
        QTRY_VERIFY_WITH_TIMEOUT((tick(w), w->LabelStato()->text() == LocalizationModule::LabelStatoOFF()), Patience);
        QVERIFY(w->BottoneControllo()->isEnabled());
        QVERIFY(report().contains("did not end within 5 s of SIGTERM and was killed (SIGKILL)."));
        QCOMPARE(m_dialogs->messages.size(), 1);
    }

    // The working folder removed and made again under a running daemon: it
    // is still ours (its folder reads " (deleted)"), shown running, and Stop
    // ends it.
    void daemonWhoseFolderWasRemadeIsStillOurs()
    {
        WindowCtrl* w = open();
        tick(w);
        w->StartStopServer();
        const QList<qint64> started = DaemonFixture::waitForPids(m_home->workingDir(), Patience, Binary);
        QCOMPARE(started.size(), 1);
        QVERIFY(DaemonFixture::waitForPort(m_port));
        QVERIFY(found());
        tick(w);
        QCOMPARE(w->LabelStato()->text(), platform::displayText(LocalizationModule::LabelStatoON()));

        QVERIFY(QDir(m_home->workingDir()).removeRecursively());
        QVERIFY(QDir().mkpath(m_home->workingDir()));
        QVERIFY(QFile::symLinkTarget(QStringLiteral("/proc/%1/cwd").arg(started.first())).endsWith(QStringLiteral(" (deleted)")));
        // A new window probes afresh, through a scan of the process list.
        closeWithoutQuitting();
        w = open();
        tick(w);
        QCOMPARE(w->GetPID(), int(started.first()));
        QCOMPARE(w->LabelStato()->text(), platform::displayText(LocalizationModule::LabelStatoON()));
        QCOMPARE(w->BottoneControllo()->text(), LocalizationModule::LabelBottoneControlloON());

        QVERIFY(userinput::clickOn(w->BottoneControllo()));
        QVERIFY(DaemonFixture::waitForNoPids(m_home->workingDir(), Patience, Binary));
        QTRY_VERIFY_WITH_TIMEOUT((tick(w), w->LabelStato()->text() == LocalizationModule::LabelStatoOFF()), Patience);
        QVERIFY(!DaemonFixture::isListening(m_port));
    }

    // A run and a stop restore the options; the user then changes some; a
    // start that fails (its port is taken) must leave those changes as they
    // are, not put back the states of the earlier run.
    void failedStartKeepsTheUsersOptionStates()
    {
        WindowCtrl* w = open();
        tick(w);
        w->StartStopServer();
        QCOMPARE(DaemonFixture::waitForPids(m_home->workingDir(), Patience, Binary).size(), 1);
        QVERIFY(found());
        QVERIFY(DaemonFixture::waitForPort(m_port));
        tick(w);
        QVERIFY(allLocked(w));
        w->StartStopServer();
        QVERIFY(DaemonFixture::waitForNoPids(m_home->workingDir(), Patience, Binary));
        tick(w);
        QVERIFY(w->CheckPorta()->isEnabled() && w->FieldPorta()->isEnabled());
        QVERIFY(!w->FieldIdentificazione()->isEnabled());

        // The user's changes after the stop.
        w->CheckIdentificazione()->setChecked(true);
        w->CheckProxy()->setChecked(true);
        w->FieldProxyAddress()->setText(QStringLiteral("127.0.0.1"));
        w->FieldProxyPort()->setText(QStringLiteral("3128"));
        QList<bool> before;
        for (QWidget* c : w->optionControls())
            before << c->isEnabled();
        QVERIFY(w->FieldIdentificazione()->isEnabled() && w->MenuIdentificazione()->isEnabled());

        QTcpServer taken;
        QVERIFY(taken.listen(QHostAddress(QStringLiteral("127.0.0.1")), m_port));
        w->StartStopServer();
        QTRY_VERIFY_WITH_TIMEOUT(report().contains("cannot listen on"), Patience);
        QVERIFY(DaemonFixture::waitForNoPids(m_home->workingDir(), Patience, Binary));
        tick(w);   // the forced refresh shows it stopped
        QCOMPARE(w->LabelStato()->text(), LocalizationModule::LabelStatoOFF());
        QVERIFY(w->BottoneControllo()->isEnabled());
        QList<bool> after;
        for (QWidget* c : w->optionControls())
            after << c->isEnabled();
        QCOMPARE(after, before);
        QVERIFY(w->CheckIdentificazione()->isChecked());
    }

    // A start that fails because another program holds the daemon's port
    // says so, quotes the daemon, and says what to do in the window's own
    // words.
    void aStartOnATakenPortSaysWhatToDo_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("headline");
        QTest::addColumn<QString>("advice");
        QTest::newRow("EN") << "EN" << "The service did not start: another program already listens on port %1."
                            << "Stop that program, or choose another port: \"Extra options\", tab \"Servizio gandryd\", "
                               "\"Answer on the port\".";
        QTest::newRow("IT") << "IT"
                            << QString::fromUtf8("Il servizio non si è avviato: un altro programma è già in ascolto "
                                                 "sulla porta %1.")
                            << "Arresta quel programma, oppure scegli un'altra porta: \"Opzioni aggiuntive\", scheda "
                               "\"Servizio gandryd\", \"Rispondi sulla porta\".";
    }

    void aStartOnATakenPortSaysWhatToDo()
    {
        QFETCH(QString, lang);
        QFETCH(QString, headline);
        QFETCH(QString, advice);
        LocalizationModule::setLanguage(lang);
        WindowCtrl* w = open();
        tick(w);
        QTcpServer taken;
        QVERIFY(taken.listen(QHostAddress(QStringLiteral("127.0.0.1")), m_port));
        QVERIFY(userinput::clickOn(w->BottoneControllo()));
        QTRY_COMPARE_WITH_TIMEOUT(m_dialogs->messages.size(), 1, Patience);
        const QString port = QString::number(m_port);
        QCOMPARE(m_dialogs->messages.first(),
                 headline.arg(port) + QStringLiteral("\r\rradurir: cannot listen on 127.0.0.1:") + port
                     + QStringLiteral(": Address already in use\r\r") + advice);
        QVERIFY(m_app->Daemon().isStopped());
    }

    void aDaemonOfTheSameNameElsewhereIsLeftAlone()
    {
        // The user runs the same daemon under the same name from another folder.
        QTemporaryDir elsewhere;
        const QList<qint64> foreign = m_daemon->startIn(elsewhere.path(), Binary);
        QCOMPARE(foreign.size(), 1);

        WindowCtrl* w = open();
        tick(w);
        QCOMPARE(w->LabelStato()->text(), platform::displayText(LocalizationModule::LabelStatoOFF()));
        QCOMPARE(w->GetPID(), -1);
        w->StopDaemon();
        QVERIFY(m_app->Daemon().state() != DaemonService::State::Stopping);   // nothing of ours to stop
        QCOMPARE(DaemonFixture::pidsRunningFrom(elsewhere.path(), Binary), foreign);
        // The toggle starts our own instead of stopping theirs.
        w->StartStopServer();
        QCOMPARE(DaemonFixture::waitForPids(m_home->workingDir(), Patience, Binary).size(), 1);
        QCOMPARE(DaemonFixture::pidsRunningFrom(elsewhere.path(), Binary), foreign);
    }

    void updateCommandFollowsTheDaemonWithoutAMenuOpened()
    {
        WindowCtrl* w = open();
        tick(w);
        QAction* update = MenuBar1::instance()->item(QStringLiteral("MenuAggiornaServer"));
        QAction* reset = MenuBar1::instance()->item(QStringLiteral("MenuResettaTolvane"));
        MenuBar1::instance()->Refresh();
        QVERIFY(update->isEnabled() && reset->isEnabled());

        // Started: disabled at once, whatever menu is open or not.
        w->StartStopServer();
        QVERIFY(!update->isEnabled() && !reset->isEnabled());
        QCOMPARE(DaemonFixture::waitForPids(m_home->workingDir(), Patience, Binary).size(), 1);
        QVERIFY(found());
        QVERIFY(!update->isEnabled());

        // Stopped: enabled as soon as the daemon is gone.
        later();
        w->StartStopServer();
        QVERIFY(DaemonFixture::waitForNoPids(m_home->workingDir(), Patience, Binary));
        QTRY_VERIFY_WITH_TIMEOUT(update->isEnabled() && reset->isEnabled(), Patience);
    }

    void twoDaemonsStopOneAtATime()
    {
        WindowCtrl* w = open();
        w->StartDaemon();
        QCOMPARE(DaemonFixture::waitForPids(m_home->workingDir(), Patience, Binary).size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(w->GetPID() > 1, Patience);
        // The service starts no second daemon while one runs; another
        // program (or the user's shell) may.
        w->StartDaemon();
        QCOMPARE(m_launches, 1);
        QCOMPARE(pids().size(), 1);
        QVERIFY(!m_daemon->runIn(m_home->workingDir(), Binary).isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(pids().size(), 2, Patience);
        w->StopDaemon();
        QTRY_COMPARE_WITH_TIMEOUT(pids().size(), 1, Patience);
        QTRY_VERIFY_WITH_TIMEOUT(w->GetPID() > 1, Patience);
        w->StopDaemon();
        QVERIFY(DaemonFixture::waitForNoPids(m_home->workingDir(), Patience, Binary));
        // A process on its way out may still be listed for a moment.
        QTRY_COMPARE_WITH_TIMEOUT(w->GetPID(), -1, Patience);
    }

    void hideAfterStart_data()
    {
        QTest::addColumn<bool>("trayHost");
        QTest::addColumn<bool>("trayIconShown");
        QTest::newRow("our icon in the tray") << true << true;
        QTest::newRow("tray host, status menu off") << true << false;
        QTest::newRow("no tray host") << false << false;
    }

    void hideAfterStart()
    {
        QFETCH(bool, trayHost);
        QFETCH(bool, trayIconShown);
        RecordingDesktop desktop;
        desktop.tray = trayHost;
        m_commands->trayIconShown = trayIconShown;
        WindowCtrl* w = open();
        w->CheckNascondiFinestra()->setChecked(true);
        tick(w);
        w->StartStopServer();
        QCOMPARE(DaemonFixture::waitForPids(m_home->workingDir(), Patience, Binary).size(), 1);
        QVERIFY(found());
        tick(w);
        // Only our own tray icon could bring a hidden window back: else the
        // task bar keeps it, minimised.
        QCOMPARE(w->isVisible(), !trayIconShown);
        QCOMPARE(w->isMinimized(), !trayIconShown);
        w->StopDaemon();
        QVERIFY(DaemonFixture::waitForNoPids(m_home->workingDir(), Patience, Binary));
    }

    void quitAfterStart()
    {
        WindowCtrl* w = open();
        ticksByHandOnly();
        w->CheckChiudiAppDopoAvvio()->setChecked(true);
        tick(w);
        QVERIFY(userinput::clickOn(w->BottoneControllo()));
        QCOMPARE(DaemonFixture::waitForPids(m_home->workingDir(), Patience, Binary).size(), 1);
        QVERIFY(found());
        QVERIFY(w->quitPending());   // armed as the running display came
        // The update engine is idle and found nothing: the next tick closes
        // the window, which quits the program.
        QPointer<WindowCtrl> alive(w);
        m_app->ReopenWindow = true;   // keep the test's event loop
        tick(w);
        QTRY_VERIFY_WITH_TIMEOUT(!WindowCtrl::exists(), Patience);
        m_app->ReopenWindow = false;
    }

    void quitAfterStartWaitsAndYieldsToUpdates()
    {
        const QPointer<WindowCtrl> w = open();
        ticksByHandOnly();
        w->CheckChiudiAppDopoAvvio()->setChecked(true);
        tick(w);
        QVERIFY(userinput::clickOn(w->BottoneControllo()));
        QCOMPARE(DaemonFixture::waitForPids(m_home->workingDir(), Patience, Binary).size(), 1);
        QVERIFY(found());
        QVERIFY(w->quitPending());   // armed as the running display came
        w->UpdaterEngine()->SomeUpdatesAvailables = true;
        tick(w);
        QVERIFY2(w, "the window closed although updates were found");
        QTRY_COMPARE_WITH_TIMEOUT(m_dialogs->messages.size(), 1, Patience);
        QVERIFY(w);
        QVERIFY(m_dialogs->messages.first().startsWith(QStringLiteral("The auto quit option of Tolvane")));
        QVERIFY(!w->quitPending());
        tick(w);   // redraws running without arming the quit again
        QVERIFY(!w->quitPending());
    }

    void openingStartsOnlyWhenNothingRuns()
    {
        WindowCtrl* w = open();
        // The preferences would tick the box; the opening is run again here.
        w->CheckAvvioAuto()->setChecked(true);
        w->Event_Open();
        QVERIFY(m_app->Daemon().isStarting());   // nothing ran when it looked
        QCOMPARE(m_app->Daemon().watch().shown(), DaemonWatch::Shown::Nothing);   // until the first run
        QCOMPARE(DaemonFixture::waitForPids(m_home->workingDir(), Patience, Binary).size(), 1);

        QVERIFY(found());
        w->Event_Open();   // a daemon runs now: no second start
        QCOMPARE(m_launches, 1);
        QCOMPARE(pids().size(), 1);
        tick(w);
        QVERIFY(w->LastDaemonStatus());
    }

    void closingStopsSavesOrDoesNothing()
    {
        WindowCtrl* w = open();
        w->CheckArrestoAuto()->setChecked(true);
        w->StartDaemon();
        QCOMPARE(DaemonFixture::waitForPids(m_home->workingDir(), Patience, Binary).size(), 1);

        // While the window is only being rebuilt, closing does nothing.
        closeWithoutQuitting();
        QCOMPARE(pids().size(), 1);
        QVERIFY(!m_commands->calls.contains(QStringLiteral("RegistraPreferenze")));

        w = open();
        w->CheckArrestoAuto()->setChecked(true);
        m_commands->calls.clear();
        w->Event_Close();
        QVERIFY(DaemonFixture::waitForNoPids(m_home->workingDir(), Patience, Binary));
        QVERIFY(m_commands->calls.contains(QStringLiteral("RegistraPreferenze")));
    }
};

QTEST_MAIN(TestStatusLoop)
#include "tst_statusloop.moc"
