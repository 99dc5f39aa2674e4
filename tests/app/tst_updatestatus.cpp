/*
 * Tests the main window's background update check and the update request that follows it. Each
 * test gets a new App, an UpdaterTestBed serving the application and engine version files and a
 * module catalog, and recording dialog and modal doubles. open() builds the main window and waits
 * for the status loop. It then leaves the update box unticked and the control timer off, so a pass
 * begins only when a test ticks the box. runPass ticks it and records the button's captions until
 * UpdateProcessStopped. cleanup closes the window without quitting and deletes the doubles in
 * reverse order of creation, the App last.
 */
#include "app/App.h"
#include "core/DaemonService.h"
#include "core/DaemonWatch.h"
#include "core/LocalizationModule.h"
#include "platform/Dialogs.h"
#include "platform/ProgressWheel.h"
#include "platform/Timer.h"
#include "ui/common/DeactivableControls.h"
#include "ui/control/WindowCtrl.h"
#include "update/GD_Updater.h"

#include "Patience.h"
#include "PlatformDoubles.h"
#include "DaemonFixture.h"
#include "UpdaterTestBed.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

#include <csignal>

// The main window's background update check, against the local update
// server and the stand-in's updater, and the update request that follows.
class TestUpdateStatus : public QObject
{
    Q_OBJECT

    App* m_app = nullptr;
    UpdaterTestBed* m_bed = nullptr;
    RecordingDialogs* m_dialogs = nullptr;
    RecordingModal* m_modal = nullptr;

    // Needs m_app from init. The preferences file name is set before WindowCtrl::instance() builds
    // the window, and the donation window is disabled so the opening shows no reminder. If the
    // watch does not begin within Patience, it only warns and still returns the window.
    WindowCtrl* open()
    {
        App* app = m_app;
        app->DisableDonationWindow = true;
        app->AppPreferencesFileName = QStringLiteral("Preferenze Tolvane 2.9");
        WindowCtrl* w = WindowCtrl::instance();
        if (!QTest::qWaitFor([app] { return app->Daemon().watch().isWatching(); }, Patience))
            qWarning("the status loop did not begin");
        // The opening ticked the box (no preferences yet): start from rest.
        w->CheckDisabilitaSegnalazioneAggiornamenti()->setChecked(false);
        // Switched off so the control timer does not fire on its own while a test drives the
        // window.
        w->TimerControllo()->setMode(platform::Timer::ModeOff);
        return w;
    }

    // Ends the watch whenever an App exists, even if no window is left. ReopenWindow is true only
    // around close(), so the close puts the window away without saving or quitting. It is reset
    // afterwards so a later close behaves normally. The deferred delete destroys the window before
    // the next test starts.
    void closeWithoutQuitting()
    {
        if (App::instance())
            App::instance()->Daemon().watch().end();
        if (!WindowCtrl::exists())
            return;
        App* app = App::instance();
        app->ReopenWindow = true;
        WindowCtrl::instance()->close();
        app->ReopenWindow = false;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Runs a pass and waits for its end; answers the captions the button showed.
    QStringList runPass(WindowCtrl* w)
    {
        // Ticking the box starts the pass. The caption read just after ticking is prepended, so it
        // is always first, even if module captions were already collected during setChecked.
        QStringList captions;
        QPushButton* button = w->BottoneStatoAggiornamento();
        auto keep = connect(w->UpdaterEngine(), &GD_Updater::modules_check_running, this,
                            [&] { captions << button->text(); });
        QSignalSpy stopped(w->UpdaterEngine(), &GD_Updater::UpdateProcessStopped);
        w->CheckDisabilitaSegnalazioneAggiornamenti()->setChecked(true);
        captions.prepend(button->text());
        // A pass that never stops leaves a visible marker, so any comparison of the list then
        // fails.
        if (!stopped.wait(Patience))
            captions << QStringLiteral("(no stop)");
        // Needed because the lambda holds references to this function's locals, which are gone
        // once it returns.
        disconnect(keep);
        return captions;
    }

private slots:
    void init()
    {
        // English, so the captions and labels compared below match the text written in the tests.
        LocalizationModule::setLanguage(QStringLiteral("EN"));
        // The application object first: the bed sets its properties.
        m_app = new App;
        m_bed = new UpdaterTestBed;
        QVERIFY(m_bed->isValid());
        m_dialogs = new RecordingDialogs;
        m_modal = new RecordingModal;
        // The engine version file below gives the same number, 0.2.9, as this version line, so the
        // engine check finds nothing newer unless a test replaces a file.
        m_bed->host().versionLine = QStringLiteral("radurir 0.2.9 (stand-in build)");
        m_bed->setAppVersionFile(HttpTestServer::Route::text("2.9->https://tolvane.example/download\n"));
        m_bed->setEngineVersionFile(HttpTestServer::Route::text("0.2.9\n"));
    }

    void cleanup()
    {
        // The window goes first, while the App it uses still exists; the App is deleted last.
        closeWithoutQuitting();
        delete m_modal;
        delete m_dialogs;
        delete m_bed;
        delete m_app;
    }

    void nothingNewEndsOnNoUpdate()
    {
        // A single module, equal versions, shouldUpdate false: the counter shows 1/1, and the pass
        // ends with the button hidden, disabled, iconless and reading "no update".
        UpdaterCatalog::Module same(QStringLiteral("mailbox_example"));
        same.localVersion = same.version = QStringLiteral("1.0.0");
        same.shouldUpdate = QStringLiteral("false");
        QVERIFY(m_bed->catalog().setMetadata({same}));
        WindowCtrl* w = open();
        const QStringList captions = runPass(w);
        QCOMPARE(captions.first(), QStringLiteral("Checking for updates..."));
        QVERIFY(captions.contains(QStringLiteral("Checking for updates... (1/1)")));
        QPushButton* button = w->BottoneStatoAggiornamento();
        QVERIFY(!button->isVisibleTo(w));
        QVERIFY(!button->isEnabled());
        QCOMPARE(button->text(), QStringLiteral("no update"));
        QVERIFY(button->icon().isNull());
        QVERIFY(!w->SimboloVerificaAggiornamentoInCorso()->isVisibleTo(w));
    }

    void newerApplicationStopsThePass()
    {
        // 3.0 against the 2.9 served in init: the pass stops at the application check, so the
        // engine version file is never requested.
        m_bed->setAppVersionFile(HttpTestServer::Route::text("3.0->https://tolvane.example/download\n"));
        WindowCtrl* w = open();
        runPass(w);
        QPushButton* button = w->BottoneStatoAggiornamento();
        QCOMPARE(button->text(), QStringLiteral("Updates availables..."));
        QVERIFY(button->isVisibleTo(w));
        QVERIFY(button->isEnabled());   // no daemon runs
        QVERIFY(!button->icon().isNull());
        for (const HttpTestServer::Request& request : m_bed->server().requests())
            QVERIFY(!request.path.endsWith(QLatin1String("gandry_engine_osx_version.txt")));
    }

    void counterStopsAtTheFirstPluginToUpdate()
    {
        // Five plug-ins, and only plugin_3 is marked to update (1.0.0 to 1.1.0). The counter
        // reaches 3/5 and stops there, so 4/5 never appears.
        QList<UpdaterCatalog::Module> modules;
        for (int i = 1; i <= 5; ++i) {
            UpdaterCatalog::Module m(QStringLiteral("plugin_%1").arg(i));
            m.localVersion = m.version = QStringLiteral("1.0.0");
            m.shouldUpdate = i == 3 ? QStringLiteral("true") : QStringLiteral("false");
            if (i == 3)
                m.version = QStringLiteral("1.1.0");
            modules << m;
        }
        QVERIFY(m_bed->catalog().setMetadata(modules));
        WindowCtrl* w = open();
        const QStringList captions = runPass(w);
        QVERIFY(captions.contains(QStringLiteral("Checking for updates... (3/5)")));
        QVERIFY(!captions.contains(QStringLiteral("Checking for updates... (4/5)")));
        QCOMPARE(w->BottoneStatoAggiornamento()->text(), QStringLiteral("Updates availables..."));
    }

    void errorRouting_data()
    {
        QTest::addColumn<QString>("stage");
        QTest::addColumn<QString>("next");
        QTest::newRow("application") << "application_check_running" << "engine_check";
        QTest::newRow("engine") << "engine_check_running" << "modules_check";
        QTest::newRow("fetching the list") << "modules_check_fetching_metadata" << "idle";
        QTest::newRow("one plug-in") << "modules_check_running" << "unchanged";
        QTest::newRow("outside a check") << "idle" << "unchanged";
    }

    void errorRouting()
    {
        QFETCH(QString, stage);
        QFETCH(QString, next);
        // The update server answers slowly, so each check stays in its stage.
        m_bed->setAppVersionFile([] {
            HttpTestServer::Route slow = HttpTestServer::Route::text("2.9->u\n");
            slow.delayMs = 5000;
            return slow;
        }());
        m_bed->setEngineVersionFile([] {
            HttpTestServer::Route slow = HttpTestServer::Route::text("0.2.9\n");
            slow.delayMs = 5000;
            return slow;
        }());
        m_bed->setEnv("RADURIR_UPDATER_SLEEP", "5");
        WindowCtrl* w = open();
        GD_Updater* engine = w->UpdaterEngine();
        w->CheckDisabilitaSegnalazioneAggiornamenti()->setChecked(true);   // a pass is under way
        const QString before = engine->UpdateStage;
        QCOMPARE(before, QStringLiteral("application_check_running"));
        // Calls the window's error handler directly. The stage it is given may differ from the
        // engine's real stage, which is what the routing cases test.
        w->UpdaterEngine_UpdateProcessError(stage, QStringLiteral("(error)"));
        if (next == QLatin1String("unchanged"))
            QCOMPARE(engine->UpdateStage, before);
        else if (next == QLatin1String("idle"))
            QCOMPARE(engine->UpdateStage, QStringLiteral("idle"));
        else
            QVERIFY2(engine->UpdateStage.startsWith(next), qPrintable(engine->UpdateStage));
        // Stops the slow pass so it does not run on into cleanup.
        engine->ResetUpdateProcess();
    }

    void updateRequestWithoutANewDaemonKeepsTheWindow()
    {
        WindowCtrl* w = open();
        QPointer<WindowCtrl> before(w);
        int shown = 0;
        // Closes the dialog without setting ReopenWindow: the same window stays, its control timer
        // is left in single mode, and no preferences file is written.
        m_modal->script = [&shown](QWidget* window) {
            ++shown;
            window->close();
        };
        App::instance()->CheckUpdate();
        QCOMPARE(shown, 1);
        QCOMPARE(WindowCtrl::instance(), before.data());
        QCOMPARE(w->TimerControllo()->Mode(), int(platform::Timer::ModeSingle));
        QVERIFY(!QFile::exists(App::instance()->PreferencesFilePath()));
    }

    void updateRequestAfterANewDaemonRebuildsTheWindow()
    {
        WindowCtrl* w = open();
        w->move(300, 80);
        w->TriangoloOpzioni()->setChecked(true);
        const QPoint place = w->pos();
        QPointer<WindowCtrl> before(w);
        // With ReopenWindow set, closing the dialog replaces the window. The deferred delete
        // destroys the old one. The rebuilt window keeps the position, the options triangle and
        // the expanded height, and resets ReopenWindow. It also saves the preferences with
        // DisableDonationWindow=0.
        m_modal->script = [](QWidget* window) {
            // What the dialog leaves after installing a daemon package.
            App::instance()->ReopenWindow = true;
            App::instance()->DisableDonationWindow = false;
            window->close();
        };
        App::instance()->CheckUpdate();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(before.isNull());
        WindowCtrl* rebuilt = WindowCtrl::instance();
        QCOMPARE(rebuilt->pos(), place);
        QVERIFY(rebuilt->TriangoloOpzioni()->isChecked());
        QCOMPARE(rebuilt->contentHeight(), WindowCtrl::ExpandedHeight);
        QVERIFY(!App::instance()->ReopenWindow);
        QFile prefs(App::instance()->PreferencesFilePath());
        QVERIFY(prefs.open(QIODevice::ReadOnly));
        QVERIFY(prefs.readAll().contains("<DisableDonationWindow=0>"));
        // The new window's opening showed the reminder again.
        QVERIFY(m_modal->shown.contains(QStringLiteral("WindowDonate")));
    }

    // After a daemon update has rebuilt the main window, the status loop
    // still runs: with crash-safe on, a daemon killed comes back, and the new
    // window shows each state.
    void theWatchRunsOnAfterTheRebuild()
    {
        WindowCtrl* w = open();
        // A free port, so the daemon started with these settings can listen. CheckRiavvioAuto is
        // the crash-safe setting the rebuilt window must keep.
        w->CheckPorta()->setChecked(true);
        w->FieldPorta()->setText(QString::number(DaemonFixture::freePort()));
        w->CheckRiavvioAuto()->setChecked(true);
        m_modal->script = [](QWidget* window) {
            App::instance()->ReopenWindow = true;
            window->close();
        };
        App::instance()->CheckUpdate();
        m_modal->script = nullptr;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);   // the old window goes
        WindowCtrl* rebuilt = WindowCtrl::instance();
        QVERIFY(rebuilt->CheckRiavvioAuto()->isChecked());
        QVERIFY(m_app->Daemon().watch().isWatching());

        const QString dir = m_bed->workingDir();
        const QString running = platform::displayText(LocalizationModule::LabelStatoON());
        const QString stopped = platform::displayText(LocalizationModule::LabelStatoOFF());
        QTRY_VERIFY_WITH_TIMEOUT(rebuilt->LabelStato()->text() == running, Patience);
        QVERIFY(!DaemonFixture::servicePidsRunningFrom(dir).isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!m_app->Daemon().isStarting(), Patience);
        QStringList shown;
        // Records the label at each refresh after the kill. The first refresh must show stopped
        // and the last one running, so the watch restarted the daemon.
        connect(&m_app->Daemon().watch(), &DaemonWatch::refresh, this,
                [&](bool, bool) { shown << rebuilt->LabelStato()->text(); });
        for (qint64 pid : DaemonFixture::servicePidsRunningFrom(dir))
            ::kill(pid_t(pid), SIGKILL);
        QTRY_VERIFY_WITH_TIMEOUT(shown.size() >= 2 && shown.last() == running, Patience);
        QCOMPARE(shown.first(), stopped);
        QVERIFY(!DaemonFixture::servicePidsRunningFrom(dir).isEmpty());
        // The watch is ended before killAll, so it does not start the daemon again after the test.
        m_app->Daemon().watch().end();
        m_bed->daemon().killAll();
    }
};

QTEST_MAIN(TestUpdateStatus)
#include "tst_updatestatus.moc"
