/*
 * Drives a GD_Updater engine through whole passes against an UpdaterTestBed, which serves the
 * version answer and module catalog and runs the daemon's updater in its working folder, while a
 * SignalRecorder logs each signal in order with its arguments, the engine's stage and its result
 * flag. Each test builds its own bed and engine, so nothing carries over between tests. A pass
 * must begin with StartUpdateCheck and reach application_check_done before the module or engine
 * steps are called, which startPass waits for. The engine's clock is either fired by hand, to
 * count ticks exactly, or run at a short period with a shortened TimeOutPeriod, to exercise the
 * time-out on the real event loop.
 */
#include "Patience.h"
#include "SignalRecorder.h"
#include "UpdaterTestBed.h"

#include "core/AppBase.h"
#include "platform/Timer.h"
#include "update/GD_Updater.h"
#include "update/GD_Updater_Shell.h"

#include <QProcess>
#include <QtTest>

// The engine object: its clock, stop, reset and the shell that feeds it.
class TestUpdaterEngine : public QObject
{
    Q_OBJECT

    // Runs the application check of a new pass to its end, as owners do
    // before they call the other steps.
    static bool startPass(GD_Updater& engine, SignalRecorder& events)
    {
        // The result is false when the recorder gives up waiting for application_check_done;
        // callers wrap it in QVERIFY so a failed pass ends the test before any later step runs.
        engine.StartUpdateCheck();
        return events.waitFor(QStringLiteral("application_check_done"));
    }

private slots:
    void newEngineIsAtRest()
    {
        GD_Updater engine;
        QCOMPARE(engine.UpdateStage, QStringLiteral("idle"));
        // Each tick adds one 1000 ms period to ElapsedTime, so sixty ticks bring it exactly to the
        // 60000 ms time-out, which stepTimesOutAtItsSixtyFirstTick relies on.
        QCOMPARE(engine.Clock()->Period(), 1000);
        QCOMPARE(engine.Clock()->Mode(), int(platform::Timer::ModeOff));
        QCOMPARE(engine.TimeOutPeriod, 60000);
        QCOMPARE(engine.ElapsedTime, 0);
        QVERIFY(!engine.SomeUpdatesAvailables);
        QVERIFY(!engine.FastCheckMode);
        QVERIFY(!engine.isStopping());
        // No shell exists before a pass; stopRaisesOneEventAndLeavesIdle checks that a stop alone
        // does not create one either.
        QVERIFY(!engine.UpdaterShell);
        QVERIFY(engine.progressText().isEmpty());
        // The static lookup takes the text after the key and its colon, without the trailing
        // newline: here 10.4.11.
        QCOMPARE(GD_Updater::GetModuleMetaDataValue(QStringLiteral("ProductVersion:10.4.11\n"),
                                                    QStringLiteral("ProductVersion")),
                 QStringLiteral("10.4.11"));
    }

    void idleEngineRaisesNothing()
    {
        UpdaterTestBed bed;
        QVERIFY(bed.isValid());
        bed.setAppVersionFile(HttpTestServer::Route::text("2.9->http://x"));
        bed.catalog().setMetadata(QList<UpdaterCatalog::Module>{{QStringLiteral("a")}});

        GD_Updater engine;
        SignalRecorder events(&engine);
        // At a 5 ms period, anything ticking would fire about thirty times in the 150 ms wait, and
        // none of those ticks may raise a signal.
        engine.Clock()->setPeriod(5);
        QTest::qWait(150);
        QVERIFY2(events.names().isEmpty(), qPrintable(events.names().join(',')));

        // A timer switched on from outside does not wake an engine at rest.
        engine.Clock()->setMode(platform::Timer::ModeMultiple);
        QTest::qWait(150);
        QVERIFY2(events.names().isEmpty(), qPrintable(events.names().join(',')));

        // Nor does the end of a pass leave anything ticking.
        QVERIFY(startPass(engine, events));
        // With one module in the catalog the modules check ends by itself and returns the stage to
        // idle.
        engine.CheckUpdate_Modules();
        QVERIFY(events.waitFor(QStringLiteral("modules_check_done")));
        QCOMPARE(engine.UpdateStage, QStringLiteral("idle"));
        // Only events raised after the pass ended count, so the pass's own events are dropped
        // first.
        events.clear();
        QTest::qWait(150);
        QVERIFY2(events.names().isEmpty(), qPrintable(events.names().join(',')));

        // A stop on an idle engine still raises UpdateProcessStopped, so the recorder is cleared
        // after it and only later events are checked.
        engine.StopUpdateProcess();
        events.clear();
        QTest::qWait(150);
        QVERIFY2(events.names().isEmpty(), qPrintable(events.names().join(',')));
    }

    void stepTimesOutAtItsSixtyFirstTick()
    {
        UpdaterTestBed bed;
        QVERIFY(bed.isValid());
        bed.setAppVersionFile(HttpTestServer::Route::text("2.9->http://x"));
        bed.catalog().setMetadata(QList<UpdaterCatalog::Module>{{QStringLiteral("a")}});
        // The updater sleeps 30 seconds before answering, so the metadata fetch is still running
        // while the ticks are fired.
        bed.setEnv("RADURIR_UPDATER_SLEEP", "30");

        GD_Updater engine;
        SignalRecorder events(&engine);
        QVERIFY(startPass(engine, events));
        engine.CheckUpdate_Modules();
        QCOMPARE(engine.UpdateStage, QStringLiteral("modules_check_fetching_metadata"));
        // The updater process must be seen running from the working folder before ticking, so the
        // time-out is measured against a live command.
        QVERIFY(!DaemonFixture::waitForPids(bed.workingDir()).isEmpty());
        events.clear();

        // The ticks are driven by hand; the real one-second timer never gets a
        // turn of the event loop in between.
        for (int tick = 1; tick <= 60; ++tick)
            engine.Clock()->fire();
        QVERIFY2(events.names().isEmpty(), qPrintable(events.names().join(',')));
        // Reaching TimeOutPeriod itself raises nothing; only the 61st tick, taking the total past
        // 60000, ends the step.
        QCOMPARE(engine.ElapsedTime, 60000);

        // The marks bracket the tick, showing that the error and the stop are raised inside fire
        // itself, error first.
        events.mark(QStringLiteral("tick 61"));
        engine.Clock()->fire();
        events.mark(QStringLiteral("after"));
        QCOMPARE(events.names(), (QStringList{QStringLiteral("tick 61"), QStringLiteral("UpdateProcessError"),
                                              QStringLiteral("UpdateProcessStopped"), QStringLiteral("after")}));
        const auto error = events.last(QStringLiteral("UpdateProcessError"));
        QCOMPARE(error.arg(0), QStringLiteral("modules_check_fetching_metadata"));
        // The time-out is shown in seconds: 60000 ms reads as 60 sec.
        QCOMPARE(error.arg(1), QStringLiteral("Operation timeout (60 sec)"));
        // One dot per tick follows the step's words, the 61st tick included: 61 dots.
        QCOMPARE(engine.progressText(), QStringLiteral("Downloading modules metadata...") + QString(61, QLatin1Char('.')));
        QCOMPARE(engine.UpdateStage, QStringLiteral("idle"));
        QCOMPARE(engine.Clock()->Mode(), int(platform::Timer::ModeOff));
        // The time-out also ends the sleeping updater process; Patience bounds the wait for it to
        // vanish.
        QVERIFY(DaemonFixture::waitForNoPids(bed.workingDir(), Patience));
    }

    void realClockTimesOutAndErrorHandlerCannotRestart()
    {
        UpdaterTestBed bed;
        QVERIFY(bed.isValid());
        HttpTestServer::Route slow = HttpTestServer::Route::text("3.0->http://x");
        // Both answers are held back 5 s, far beyond the 100 ms time-out, so the application check
        // is still running when it expires.
        slow.delayMs = 5000;
        bed.setAppVersionFile(slow);
        bed.setEngineVersionFile(slow);

        GD_Updater engine;
        engine.Clock()->setPeriod(20);
        // With 20 ms ticks and a 100 ms limit, the sixth tick (120 ms) is the first past it, which
        // the six dots of the progress text record.
        engine.TimeOutPeriod = 100;
        SignalRecorder events(&engine);
        // Owners go on with the next check from their error handler; the stop
        // that follows the time-out ends it at once.
        events.onEvent = [&engine](const SignalRecorder::Event& e) {
            if (e.name == QLatin1String("UpdateProcessError"))
                engine.CheckUpdate_Engine();
        };
        engine.StartUpdateCheck();
        QVERIFY(events.waitFor(QStringLiteral("UpdateProcessStopped")));
        // A time-out under a second keeps its decimal: 100 ms reads as 0.1 sec.
        QCOMPARE(events.last(QStringLiteral("UpdateProcessError")).arg(1), QStringLiteral("Operation timeout (0.1 sec)"));
        QCOMPARE(events.last(QStringLiteral("UpdateProcessError")).arg(0), QStringLiteral("application_check_running"));
        // Only the six tick dots: the application check adds no words to the progress text.
        QCOMPARE(engine.progressText(), QString(6, QLatin1Char('.')));
        // A second error or stop, or an engine_check_done from the handler's CheckUpdate_Engine,
        // would show within this 300 ms wait.
        QTest::qWait(300);
        QCOMPARE(events.count(QStringLiteral("UpdateProcessError")), 1);
        QCOMPARE(events.count(QStringLiteral("UpdateProcessStopped")), 1);
        QVERIFY(!events.contains(QStringLiteral("engine_check_done")));
        // The shell was created by the pass, and its command has ended.
        QVERIFY(!engine.UpdaterShell->IsRunning());
    }

    void stopRaisesOneEventAndLeavesIdle()
    {
        // An engine never started still raises the stop event and sets its stopping flag, but
        // builds no shell.
        GD_Updater never;
        SignalRecorder neverEvents(&never);
        never.StopUpdateProcess();
        QCOMPARE(neverEvents.names(), QStringList{QStringLiteral("UpdateProcessStopped")});
        QCOMPARE(never.UpdateStage, QStringLiteral("idle"));
        QVERIFY(never.isStopping());
        QVERIFY(!never.UpdaterShell);

        UpdaterTestBed bed;
        QVERIFY(bed.isValid());
        bed.setAppVersionFile(HttpTestServer::Route::text("3.0->http://x"));
        GD_Updater engine;
        SignalRecorder events(&engine);
        QVERIFY(startPass(engine, events));
        events.clear();
        // Two stops in a row raise one event each; the second is not merged into the first.
        engine.StopUpdateProcess();
        engine.StopUpdateProcess();
        QCOMPARE(events.names(), (QStringList{QStringLiteral("UpdateProcessStopped"), QStringLiteral("UpdateProcessStopped")}));
        // The handler sees the stage the stop came in and the pass's result.
        QCOMPARE(events.events().first().stage, QStringLiteral("application_check_done"));
        QVERIFY(events.events().first().someUpdates);
        QCOMPARE(engine.UpdateStage, QStringLiteral("idle"));
        // The stop leaves SomeUpdatesAvailables set, unlike ResetUpdateProcess in the next test.
        QVERIFY(engine.SomeUpdatesAvailables);

        // Every step begun after a stop stops again, running nothing.
        events.clear();
        // While the stopping flag holds, a step still announces its start and then stops at once,
        // running no command.
        engine.CheckUpdate_Engine();
        QCOMPARE(events.names(), (QStringList{QStringLiteral("engine_check_starting"), QStringLiteral("UpdateProcessStopped")}));
        events.clear();
        // One name ended by a carriage return, the list form DownloadUpdate_Modules takes.
        engine.DownloadUpdate_Modules(QStringLiteral("a\r"));
        QCOMPARE(events.names(), (QStringList{QStringLiteral("modules_download_starting"), QStringLiteral("UpdateProcessStopped")}));
        QVERIFY(!engine.UpdaterShell->IsRunning());
        QCOMPARE(engine.Clock()->Mode(), int(platform::Timer::ModeOff));
    }

    void resetKeepsTheResultReadableInsideTheStopEvent()
    {
        UpdaterTestBed bed;
        QVERIFY(bed.isValid());
        bed.setAppVersionFile(HttpTestServer::Route::text("2.9->http://x"));
        bed.catalog().setMetadata(QList<UpdaterCatalog::Module>{{QStringLiteral("a")}, {QStringLiteral("b")}});

        GD_Updater engine;
        engine.FastCheckMode = true;
        SignalRecorder events(&engine);
        QVERIFY(startPass(engine, events));
        engine.CheckUpdate_Modules();
        QVERIFY(events.waitFor(QStringLiteral("modules_check_done")));
        QVERIFY(engine.SomeUpdatesAvailables);
        events.clear();

        // The stop event is raised before the result is cleared, so the handler still reads
        // someUpdates as true.
        engine.ResetUpdateProcess();
        QCOMPARE(events.names(), QStringList{QStringLiteral("UpdateProcessStopped")});
        QVERIFY(events.events().first().someUpdates);
        QVERIFY(!engine.SomeUpdatesAvailables);
        // The reset empties the name list and the progress text, yet per-module maps such as
        // ModulesArray_should_update keep their values, as checked below.
        QVERIFY(engine.ModulesArray_module_name.isEmpty());
        QVERIFY(engine.progressText().isEmpty());
        QCOMPARE(engine.UpdateStage, QStringLiteral("idle"));
        QVERIFY(engine.isStopping());
        QCOMPARE(engine.ModulesArray_should_update.value(QStringLiteral("b")), QStringLiteral("true"));

        // A new pass clears the stop.
        events.clear();
        // StartUpdateCheck clears the stopping flag that the reset set.
        QVERIFY(startPass(engine, events));
        QVERIFY(!engine.isStopping());
    }

    void stopEndsTheEnginesOwnUpdaterOnly()
    {
        UpdaterTestBed bed;
        QVERIFY(bed.isValid());
        bed.setAppVersionFile(HttpTestServer::Route::text("2.9->http://x"));
        bed.catalog().setMetadata(QList<UpdaterCatalog::Module>{{QStringLiteral("a")}});
        bed.setEnv("RADURIR_UPDATER_SLEEP", "30");

        // Another updater with the very same command line, not the engine's.
        const QString otherDir = bed.home().home() + QStringLiteral("/other");
        // A second copy of the daemon in another folder, started with the same arguments as the
        // engine's metadata fetch, so only the working folder tells the two apart.
        QVERIFY(bed.daemon().installInto(otherDir));
        QProcess other;
        other.setWorkingDirectory(otherDir);
        other.start(otherDir + QStringLiteral("/radurir"),
                    {QStringLiteral("-e"), QStringLiteral("updater.lua"), QStringLiteral("php"),
                     QStringLiteral("fetch_modules_metadata")});
        QVERIFY(other.waitForStarted());

        GD_Updater engine;
        SignalRecorder events(&engine);
        QVERIFY(startPass(engine, events));
        engine.CheckUpdate_Modules();
        QVERIFY(!DaemonFixture::waitForPids(bed.workingDir()).isEmpty());
        events.clear();

        // Ended by the stop, long before its 30 s sleep would end it.
        engine.StopUpdateProcess();
        QVERIFY(DaemonFixture::waitForNoPids(bed.workingDir(), Patience));
        // The other process is still running after the stop.
        QCOMPARE(other.state(), QProcess::Running);

        // Nothing of the stopped command reaches the engine afterwards.
        QTest::qWait(300);
        // The 300 ms wait gave the killed command time to report; neither its output nor its end
        // may raise an event or change the stage.
        QCOMPARE(events.names(), QStringList{QStringLiteral("UpdateProcessStopped")});
        QCOMPARE(engine.UpdateStage, QStringLiteral("idle"));
        // The stop left this process running, so the test ends it itself.
        other.kill();
        other.waitForFinished();
    }

    void everyCommandStartsWithAnEmptyBuffer()
    {
        UpdaterTestBed bed;
        QVERIFY(bed.isValid());
        bed.setAppVersionFile(HttpTestServer::Route::text("3.0->http://x"));
        GD_Updater engine;
        SignalRecorder events(&engine);
        engine.StartUpdateCheck();
        // Output of the command that the stop cuts short.
        engine.ShellDataAvailable(QStringLiteral("left over "));
        engine.StopUpdateProcess();

        // The new pass's answer must not carry the leftover text, which shows the buffer is
        // emptied when each command starts.
        QVERIFY(startPass(engine, events));
        // Exactly the served text, with nothing of "left over " in front.
        QCOMPARE(events.last(QStringLiteral("application_check_done")).arg(0), QStringLiteral("3.0->http://x"));
    }

    void completionOutsideACommandStageIsIgnored()
    {
        UpdaterTestBed bed;
        QVERIFY(bed.isValid());
        bed.setAppVersionFile(HttpTestServer::Route::text("2.9->http://x"));
        GD_Updater engine;
        SignalRecorder events(&engine);
        QVERIFY(startPass(engine, events));
        QCOMPARE(engine.UpdateStage, QStringLiteral("application_check_done"));
        events.clear();
        // A completion in application_check_done, where no command runs, only moves the engine to
        // idle and raises nothing.
        engine.ShellCommandCompleted();
        QCOMPARE(engine.UpdateStage, QStringLiteral("idle"));
        // A second completion, now in idle, is just as silent.
        engine.ShellCommandCompleted();
        QVERIFY(events.names().isEmpty());
    }

    void shellReportsToItsBoundEngine()
    {
        GD_Updater first;
        GD_Updater second;
        SignalRecorder firstEvents(&first);
        SignalRecorder secondEvents(&second);
        GD_Updater_Shell shell;
        // A new shell runs its commands asynchronously.
        QCOMPARE(shell.Mode, platform::Shell::Asynchronous);
        shell.bindTo(&first);
        // Binding again replaces the first engine: the shell reports to one engine at a time.
        shell.bindTo(&second);
        QCOMPARE(shell.linkedUpdater(), &second);
        // The stage is set by hand so the completion is read as the application check's answer
        // without running a pass.
        second.UpdateStage = QStringLiteral("application_check_running");
        // Two pieces of output, joined in the engine's buffer before the completion.
        shell.Execute(QStringLiteral("printf '3.0-'; sleep 0.1; printf '>http://x'"));
        // Only the second engine gets the done event, with both printf pieces joined into one
        // answer.
        QVERIFY(secondEvents.waitFor(QStringLiteral("application_check_done")));
        QCOMPARE(secondEvents.last(QStringLiteral("application_check_done")).arg(0), QStringLiteral("3.0->http://x"));
        QVERIFY(firstEvents.names().isEmpty());
    }
};

// QTEST_MAIN creates the application object and runs each private slot as a test; the moc include
// supplies the meta-object code for the Q_OBJECT class defined in this source file.
QTEST_MAIN(TestUpdaterEngine)
#include "tst_updater_engine.moc"
