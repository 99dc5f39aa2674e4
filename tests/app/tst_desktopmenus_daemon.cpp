#include "core/DaemonAnswers.h"
#include "core/DaemonService.h"
#include "DesktopFixture.h"

#include "core/DesktopMenus.h"
#include "platform/Drawer.h"
#include "platform/MaskedPicture.h"
#include "platform/Shell.h"
#include "ui/common/DeactivableControls.h"
#include "ui/common/Pictures.h"
#include "ui/windows/WindowClientSetting.h"

#include "DaemonFixture.h"
#include "Patience.h"
#include "UserPace.h"

#include <QtTest>

#include <csignal>

// The start-and-stop entries with the stand-in daemon running from the
// working folder, where the main window's process probe finds it.
class TestDesktopMenusDaemon : public QObject
{
    Q_OBJECT

    TempHome m_home;
    DesktopFixture m_fx;
    DaemonFixture m_daemon;

private slots:
    void initTestCase()
    {
        m_fx.setUp(m_home);
        QVERIFY(m_daemon.installInto(m_home.workingDir()));
    }
    void cleanupTestCase()
    {
        m_fx.tearDown();
        m_daemon.killAll();
    }

    void startAndStopFromBothMenus()
    {
        WindowCtrl* window = m_fx.window();
        // The title's question ("-V") runs the daemon's file too: it ends first.
        QTRY_VERIFY_WITH_TIMEOUT(!m_fx.app->Daemon().Answers().versionPending(), Patience);
        const quint16 port = DaemonFixture::freePort();
        window->CheckIndirizzo()->setChecked(true);
        window->FieldIndirizzo()->setText(QStringLiteral("127.0.0.1"));
        window->CheckPorta()->setChecked(true);
        window->FieldPorta()->setText(QString::number(port));

        platform::Shell shell;
        shell.Execute(QStringLiteral("cd ") + m_fx.app->WorkingUNIXDir + QStringLiteral(" ;nohup ./radurir -b 127.0.0.1 -p ")
                      + QString::number(port) + QStringLiteral(" >> radurir.log 2>&1 &"));
        QVERIFY(!DaemonFixture::waitForPids(m_home.workingDir()).isEmpty());
        // Found by the watch (the working folder's events, or its scan).
        QTRY_VERIFY_WITH_TIMEOUT(window->GetPID() != -1, Patience);

        // Running: the menus say so, as soon as the window does (the daemon
        // may have come up before the status loop's first run).
        m_fx.showStatusMenu(true);
        QTRY_COMPARE_WITH_TIMEOUT(DesktopFixture::texts(m_fx.app->StatusItem->Menu()).first(),
                                  QStringLiteral("radurir service: running"), Patience);
        QCOMPARE(window->BottoneControllo()->text(), QStringLiteral("Stop gandryd service"));
        QCOMPARE(m_fx.entry(1)->text(), QStringLiteral("Stop gandryd service"));
        const QImage on = platform::withOutline(
            platform::maskedPicture(Pictures::statusitem_image_on(), Pictures::statusitem_image_on_mask(), QSize(22, 22)),
            Qt::white);
        QCOMPARE(m_fx.app->StatusItem->image().pixmap(22, 22).toImage(), QPixmap::fromImage(on).toImage());
        m_fx.app->aevents->Event_ApplicationGetDockTileMenu();
        QCOMPARE(m_fx.app->aevents->dockmenu->actions().first()->text(), QStringLiteral("Stop gandryd service"));

        // The window toggle takes the mail-client settings drawer along while
        // the daemon runs.
        QVERIFY(window->isVisible());
        WindowClientSetting::instance()->ShowWithin(window, platform::Drawer::Bottom);
        const bool recorded = m_fx.app->WinClientConfigVisible;
        QVERIFY(userinput::typeIn(window, Qt::Key_E, Qt::ControlModifier));
        QVERIFY(!window->isVisible());
        QVERIFY(!WindowClientSetting::instance()->isVisible());
        QCOMPARE(m_fx.entry(2)->text(), QStringLiteral("Show Tolvane Window"));
        QVERIFY(m_fx.choose(2));
        QVERIFY(window->isVisible());
        QVERIFY(WindowClientSetting::instance()->isVisible());
        QCOMPARE(WindowClientSetting::instance()->owner(), window);
        QCOMPARE(m_fx.app->WinClientConfigVisible, recorded);   // the status loop's own record is left alone
        WindowClientSetting::instance()->close();
        m_fx.releaseDeleted();

        // Hidden with no drawer made yet: showing the window brings a new one out.
        m_fx.app->aevents->HandleRequest(QStringLiteral("Wind"));
        QVERIFY(!window->isVisible());
        m_fx.app->aevents->HandleRequest(QStringLiteral("Wind"));
        QVERIFY(window->isVisible());
        QVERIFY(WindowClientSetting::exists() && WindowClientSetting::instance()->isVisible());
        WindowClientSetting::instance()->close();
        m_fx.releaseDeleted();

        // Tag 1 stops it, "Serv" starts it again.
        QVERIFY(userpace::seen(window, m_fx.app->Daemon()));
        QVERIFY(m_fx.choose(1));
        QVERIFY(DaemonFixture::waitForNoPids(m_home.workingDir()));
        // The menus follow the daemon's state, which follows the stop at once.
        QTRY_VERIFY_WITH_TIMEOUT(!m_fx.app->Daemon().isRunning(), Patience);
        m_fx.app->aevents->Event_ApplicationGetDockTileMenu();
        QCOMPARE(m_fx.app->aevents->dockmenu->actions().first()->text(), QStringLiteral("Start gandryd service"));
        QVERIFY(userpace::seen(window, m_fx.app->Daemon()));
        QVERIFY(m_fx.app->aevents->Event_ProcessCommand(0, OSTypeFromString(QStringLiteral("Serv")), 0, 0));
        QVERIFY(!DaemonFixture::waitForPids(m_home.workingDir()).isEmpty());

        // Once it is seen running, the menu bar's command, by its keys, stops it.
        QTRY_VERIFY_WITH_TIMEOUT(m_fx.app->Daemon().state() == DaemonService::State::Running, Patience);
        QVERIFY(userpace::seen(window, m_fx.app->Daemon()));
        QVERIFY(userinput::typeIn(window, Qt::Key_S, Qt::ControlModifier));
        QVERIFY(DaemonFixture::waitForNoPids(m_home.workingDir()));
    }

    // A start under way (a daemon slow to show): the tray's line, tooltip
    // and picture say it is starting, not running, as the window does, and
    // its entry offers the stop; then stopped again.
    void theTrayShowsAStartUnderWay_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("starting");
        QTest::addColumn<QString>("stop");
        QTest::addColumn<QString>("stopped");
        QTest::newRow("EN") << "EN" << "radurir service: starting" << "Stop gandryd service"
                            << "radurir service: not running";
        QTest::newRow("IT") << "IT" << "Servizio gandryd: in avvio" << "Arresta il servizio gandryd"
                            << "Servizio gandryd: disattivo";
    }

    void theTrayShowsAStartUnderWay()
    {
        QFETCH(QString, language);
        QFETCH(QString, starting);
        QFETCH(QString, stop);
        QFETCH(QString, stopped);
        LocalizationModule::setLanguage(language);
        WindowCtrl* window = m_fx.window();
        QTRY_VERIFY_WITH_TIMEOUT(!m_fx.app->Daemon().Answers().versionPending(), Patience);
        QVERIFY(m_daemon.installSlowInto(m_home.workingDir(), 60));
        window->CheckPorta()->setChecked(true);
        window->FieldPorta()->setText(QString::number(DaemonFixture::freePort()));
        m_fx.showStatusMenu(true);
        // The stop of the test before has been seen through: Start is offered.
        QTRY_VERIFY_WITH_TIMEOUT(m_fx.app->Daemon().isStopped(), Patience);
        QVERIFY(userpace::seen(window, m_fx.app->Daemon()));
        window->StartStopServer();
        QTRY_COMPARE_WITH_TIMEOUT(m_fx.app->Daemon().step(), DaemonService::Step::Launched, Patience);
        QTRY_COMPARE_WITH_TIMEOUT(m_fx.app->StatusItem->toolTip(), starting, Patience);
        QCOMPARE(DesktopFixture::texts(m_fx.app->StatusItem->Menu()).first(), starting);
        QCOMPARE(m_fx.entry(1)->text(), stop);
        const QImage off = platform::withOutline(
            platform::maskedPicture(Pictures::statusitem_image_off(), Pictures::statusitem_image_off_mask(),
                                    QSize(22, 22)),
            Qt::white);
        QCOMPARE(m_fx.app->StatusItem->image().pixmap(22, 22).toImage(), QPixmap::fromImage(off).toImage());
        m_fx.app->aevents->Event_ApplicationGetDockTileMenu();
        QCOMPARE(m_fx.app->aevents->dockmenu->actions().first()->text(), stop);

        QVERIFY(userpace::seen(window, m_fx.app->Daemon()));
        QVERIFY(m_fx.choose(1));
        QTRY_COMPARE_WITH_TIMEOUT(m_fx.app->StatusItem->toolTip(), stopped, Patience);
        QVERIFY(DaemonFixture::waitForNoPids(m_home.workingDir(), Patience,
                                             DaemonFixture::slowRealName(QStringLiteral("radurir"))));
        QVERIFY(m_fx.app->Daemon().isStopped());
    }

    // Started from the tray, stopped by the desktop action half a second
    // later: the action's entry offered the stop as soon as the start was
    // asked, and the user's half second is more than a reaction time.
    void aStopFromTheDesktopActionHalfASecondAfterAStart()
    {
        WindowCtrl* window = m_fx.window();
        QTRY_VERIFY_WITH_TIMEOUT(!m_fx.app->Daemon().Answers().versionPending(), Patience);
        QVERIFY(m_daemon.installInto(m_home.workingDir()));
        window->CheckPorta()->setChecked(true);
        window->FieldPorta()->setText(QString::number(DaemonFixture::freePort()));
        m_fx.showStatusMenu(true);
        QTRY_VERIFY_WITH_TIMEOUT(m_fx.app->Daemon().isStopped(), Patience);
        QVERIFY(userpace::seen(window, m_fx.app->Daemon()));
        // The service's clock held: no time passes but the test's.
        const auto clock = m_fx.app->Daemon().Clock;
        const qint64 startedAt = clock();
        m_fx.app->Daemon().Clock = [startedAt] { return startedAt; };
        QVERIFY(m_fx.choose(1));
        QVERIFY(m_fx.app->Daemon().isRunning());
        m_fx.app->Daemon().Clock = [startedAt] { return startedAt + 500; };
        QVERIFY(m_fx.app->HandleLaunchRequest(QStringLiteral("Serv")));
        m_fx.app->Daemon().Clock = [clock] { return clock() + 500; };   // let go, never back
        QVERIFY(m_fx.app->Daemon().state() == DaemonService::State::Stopping || m_fx.app->Daemon().isStopped());
        QTRY_VERIFY_WITH_TIMEOUT(m_fx.app->Daemon().isStopped(), Patience);
        QVERIFY(DaemonFixture::waitForNoPids(m_home.workingDir()));
        QVERIFY(m_fx.dialogs.messages.isEmpty());
    }

    // A stop under way (a daemon that ignores SIGTERM, until it is killed):
    // the window, the tray's line, tooltip and entry, and the dock menu all
    // say so, and a second stop is already so: nothing, nothing told.
    void everySurfaceShowsAStopUnderWay_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("stop");
        QTest::newRow("EN") << "EN" << "Stopping gandryd service..." << "radurir service: stopping"
                            << "Stop gandryd service";
        QTest::newRow("IT") << "IT" << "Arresto del servizio gandryd..." << "Servizio gandryd: in arresto"
                            << "Arresta il servizio gandryd";
    }

    void everySurfaceShowsAStopUnderWay()
    {
        QFETCH(QString, language);
        QFETCH(QString, label);
        QFETCH(QString, line);
        QFETCH(QString, stop);
        LocalizationModule::setLanguage(language);
        WindowCtrl* window = m_fx.window();
        QTRY_VERIFY_WITH_TIMEOUT(!m_fx.app->Daemon().Answers().versionPending(), Patience);
        QVERIFY(m_daemon.installInto(m_home.workingDir()));
        window->CheckIndirizzo()->setChecked(true);
        window->FieldIndirizzo()->setText(QStringLiteral("127.0.0.1"));
        window->CheckPorta()->setChecked(true);
        window->FieldPorta()->setText(QString::number(DaemonFixture::freePort()));
        m_fx.showStatusMenu(true);
        QTRY_VERIFY_WITH_TIMEOUT(m_fx.app->Daemon().isStopped(), Patience);
        // Killed by the test once it has looked, not by the grace's end.
        m_fx.app->Daemon().StopGrace = 10 * Patience;
        qputenv("RADURIR_IGNORE_SIGTERM", "1");
        QVERIFY(userpace::seen(window, m_fx.app->Daemon()));
        window->StartStopServer();
        QTRY_COMPARE_WITH_TIMEOUT(m_fx.app->Daemon().state(), DaemonService::State::Running, Patience);
        qunsetenv("RADURIR_IGNORE_SIGTERM");

        QVERIFY(userpace::seen(window, m_fx.app->Daemon()));
        QVERIFY(m_fx.choose(1));   // the tray's Stop
        QCOMPARE(m_fx.app->Daemon().state(), DaemonService::State::Stopping);
        QCOMPARE(window->LabelStato()->text(), label);
        QCOMPARE(window->BottoneControllo()->text(), stop);
        QCOMPARE(window->ImmagineStato()->accessibleName(), line);
        QCOMPARE(m_fx.app->StatusItem->toolTip(), line);
        QCOMPARE(DesktopFixture::texts(m_fx.app->StatusItem->Menu()).first(), line);
        QCOMPARE(m_fx.entry(1)->text(), stop);
        m_fx.app->aevents->Event_ApplicationGetDockTileMenu();
        QCOMPARE(m_fx.app->aevents->dockmenu->actions().first()->text(), stop);

        // Again, from each surface: already so.
        QVERIFY(userpace::seen(window, m_fx.app->Daemon()));
        QVERIFY(m_fx.choose(1));
        QVERIFY(m_fx.app->aevents->HandleRequest(QStringLiteral("Serv")));
        QVERIFY(userinput::typeIn(window, Qt::Key_S, Qt::ControlModifier));
        QCOMPARE(m_fx.app->Daemon().state(), DaemonService::State::Stopping);
        QCOMPARE(DaemonFixture::servicePidsRunningFrom(m_home.workingDir()).size(), 1);
        QCoreApplication::processEvents();   // a box to come would be told by now
        QVERIFY(m_fx.dialogs.messages.isEmpty());

        for (qint64 pid : DaemonFixture::servicePidsRunningFrom(m_home.workingDir()))
            ::kill(pid_t(pid), SIGKILL);
        QTRY_VERIFY_WITH_TIMEOUT(m_fx.app->Daemon().isStopped(), Patience);
        QCOMPARE(window->BottoneControllo()->text(), LocalizationModule::LabelBottoneControlloOFF());
        QCOMPARE(m_fx.app->StatusItem->toolTip(), DesktopMenus::stateLine(DesktopMenus::Shown::Stopped));
        m_fx.app->Daemon().StopGrace = 5000;
    }
};

QTEST_MAIN(TestDesktopMenusDaemon)
#include "tst_desktopmenus_daemon.moc"
