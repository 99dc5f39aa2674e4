/*
 * Qt Test cases drive GD_Updater's plug-in check against an UpdaterTestBed whose catalog supplies
 * the module metadata the updater command prints, while a SignalRecorder logs every signal the
 * engine emits. Each test builds a bed, gives it an application version file, loads metadata, then
 * calls StartUpdateCheck, waits for application_check_done, and only after that calls
 * CheckUpdate_Modules. The recorded signal names and arguments, the engine's public ModulesArray_*
 * maps, UpdateStage, SomeUpdatesAvailables, clock mode and shell state are then compared with
 * expected values. Data-driven rows cover fast versus stepped checking, metadata block parsing,
 * updater failures, stopping mid-check and proxy options in the built command.
 */
#include "Patience.h"
#include "SignalRecorder.h"
#include "UpdaterTestBed.h"

#include "core/AppBase.h"
#include "platform/Timer.h"
#include "update/GD_Updater.h"
#include "update/GD_Updater_Shell.h"

#include <QTimer>
#include <QtTest>

using Module = UpdaterCatalog::Module;

// The plug-in metadata check through the stand-in daemon's updater.
class TestUpdaterModules : public QObject
{
    Q_OBJECT

    static Module module(const QString& name, const QString& shouldUpdate = QStringLiteral("true"))
    {
        // Only shouldUpdate is set, as a string rather than a bool, so rows can also pass values
        // such as "no"; every other field keeps Module's defaults.
        Module m(name);
        m.shouldUpdate = shouldUpdate;
        return m;
    }

    // Starts a pass, waits for its application check, then runs the plug-in check.
    static bool runCheck(GD_Updater& engine, SignalRecorder& events, const QString& until = QStringLiteral("modules_check_done"))
    {
        // The plug-in check needs a finished application check first, so if application_check_done
        // never arrives the plug-in check is not started and false is returned.
        engine.StartUpdateCheck();
        if (!events.waitFor(QStringLiteral("application_check_done")))
            return false;
        // Dropping the application-check events makes every later names() comparison start at
        // modules_check_starting.
        events.clear();
        engine.CheckUpdate_Modules();
        return events.waitFor(until);
    }

    static void prepare(UpdaterTestBed& bed)
    {
        // Without a version file the application check would not reach application_check_done, and
        // runCheck would return false before any plug-in work.
        bed.setAppVersionFile(HttpTestServer::Route::text("2.9->http://x"));
    }

private slots:
    void threeBlocks_data()
    {
        // Each row sets FastCheckMode, so the same expectations are checked with and without the
        // event loop turning between modules.
        QTest::addColumn<bool>("fast");
        QTest::newRow("fast") << true;
        QTest::newRow("stepped") << false;
    }

    void threeBlocks()
    {
        QFETCH(bool, fast);
        UpdaterTestBed bed;
        QVERIFY(bed.isValid());
        prepare(bed);
        // Three modules cover the three outcomes: alpha can update, beta is not to be updated, and
        // gamma should update but cannot.
        Module a = module(QStringLiteral("mail.alpha"));
        a.localVersion = QStringLiteral("1.0.0");
        a.localPathOld = QStringLiteral("./src/lua/mail/alpha.lua");
        a.version = QStringLiteral("1.1.0");
        a.requireVersion = QStringLiteral("0.2.0");
        Module b = module(QStringLiteral("beta"), QStringLiteral("false"));
        Module c = module(QStringLiteral("gamma"));
        c.canUpdate = QStringLiteral("false");
        c.whyCannotUpdate = QStringLiteral("requires radurir 9.0.0 or later: see http://x");
        bed.catalog().setMetadata(QList<Module>{a, b, c});

        GD_Updater engine;
        engine.FastCheckMode = fast;
        SignalRecorder events(&engine);
        // An event-loop turn between the modules shows as the marker "loop".
        bool marked = false;
        // The first modules_check_running queues a zero-delay timer, so the "loop" marker is
        // recorded only when control next returns to the event loop; where it lands in the list
        // shows whether the modules were checked inside one call or across loop turns.
        events.onEvent = [&](const SignalRecorder::Event& e) {
            if (e.name == QLatin1String("modules_check_running") && !marked) {
                marked = true;
                QTimer::singleShot(0, &events, [&events] { events.mark(QStringLiteral("loop")); });
            }
        };
        QVERIFY(runCheck(engine, events));
        // In fast mode the whole check can finish before the loop runs again, so the marker may
        // arrive after runCheck returns and has to be waited for.
        QTRY_VERIFY_WITH_TIMEOUT(events.contains(QStringLiteral("loop")), Patience);

        QStringList expected{QStringLiteral("modules_check_starting"), QStringLiteral("modules_check_fetching_metadata"),
                             QStringLiteral("modules_check_running"), QStringLiteral("module_check_done"),
                             QStringLiteral("modules_check_running"), QStringLiteral("modules_check_running"),
                             QStringLiteral("module_check_done"), QStringLiteral("modules_check_done")};
        QStringList names = events.names();
        const qsizetype loop = names.indexOf(QStringLiteral("loop"));
        // names is a copy, so taking the marker out lets it match expected while events.names()
        // still holds it.
        names.removeAt(loop);
        QCOMPARE(names, expected);
        // Fast: every module within the one completion of the updater; stepped:
        // the event loop turns while the modules are stepped through.
        if (fast)
            QCOMPARE(loop, events.names().size() - 1);
        else
            QVERIFY(loop < events.names().indexOf(QStringLiteral("modules_check_done")));

        const auto running = events.all(QStringLiteral("modules_check_running"));
        for (int i = 0; i < 3; ++i) {
            // Argument 1 is the 1-based position and argument 2 the total, so the three events
            // carry (1, 3), (2, 3) and (3, 3).
            QCOMPARE(running.at(i).args.at(1).toInt(), i + 1);
            QCOMPARE(running.at(i).args.at(2).toInt(), 3);
            // Argument 3 repeats the module name held in argument 0.
            QCOMPARE(running.at(i).arg(3), running.at(i).arg(0));
        }
        QCOMPARE(running.at(0).arg(0), QStringLiteral("mail.alpha"));
        // beta has should_update false and emits no module_check_done, so the second one belongs
        // to gamma.
        QCOMPARE(events.all(QStringLiteral("module_check_done")).at(1).arg(0), QStringLiteral("gamma"));
        QVERIFY(events.last(QStringLiteral("module_check_done")).someUpdates);
        QCOMPARE(events.last(QStringLiteral("modules_check_fetching_metadata")).arg(0),
                 QStringLiteral("Downloading modules metadata..."));
        const auto done = events.last(QStringLiteral("modules_check_done"));
        // Every module whose should_update is "true" is listed, each followed by \r, so gamma
        // counts even with can_update false: "mail.alpha\r" + "gamma\r".
        QCOMPARE(done.arg(0), QStringLiteral("mail.alpha\rgamma\r"));
        QCOMPARE(done.stage, QStringLiteral("modules_check_done"));
        // After a successful check the stage is back to idle and the clock is off.
        QCOMPARE(engine.UpdateStage, QStringLiteral("idle"));
        QVERIFY(engine.SomeUpdatesAvailables);
        QCOMPARE(engine.Clock()->Mode(), int(platform::Timer::ModeOff));

        // Skipped modules are still stored; the names keep metadata order and the other maps are
        // keyed by them.
        QCOMPARE(engine.ModulesArray_module_name, (QStringList{QStringLiteral("mail.alpha"), QStringLiteral("beta"), QStringLiteral("gamma")}));
        QCOMPARE(engine.ModulesArray_local_version.value(QStringLiteral("mail.alpha")), QStringLiteral("1.0.0"));
        QCOMPARE(engine.ModulesArray_local_path_old.value(QStringLiteral("mail.alpha")), QStringLiteral("./src/lua/mail/alpha.lua"));
        QCOMPARE(engine.ModulesArray_available_version.value(QStringLiteral("mail.alpha")), QStringLiteral("1.1.0"));
        QCOMPARE(engine.ModulesArray_require_gandry_version.value(QStringLiteral("mail.alpha")), QStringLiteral("0.2.0"));
        QCOMPARE(engine.ModulesArray_should_update.value(QStringLiteral("beta")), QStringLiteral("false"));
        QCOMPARE(engine.ModulesArray_can_update.value(QStringLiteral("gamma")), QStringLiteral("false"));
        QCOMPARE(engine.ModulesArray_why_cannont_update.value(QStringLiteral("gamma")),
                 QStringLiteral("requires radurir 9.0.0 or later: see http://x"));
        QCOMPARE(engine.ModulesArray_why_cannont_update.value(QStringLiteral("mail.alpha")), QString());
    }

    // Both "false" and "no" count as not to be updated, so no module_check_done is emitted and the
    // final argument is "0" instead of an empty list.
    void nothingToUpdate()
    {
        UpdaterTestBed bed;
        QVERIFY(bed.isValid());
        prepare(bed);
        bed.catalog().setMetadata(QList<Module>{module(QStringLiteral("a"), QStringLiteral("false")),
                                                module(QStringLiteral("b"), QStringLiteral("no"))});
        GD_Updater engine;
        SignalRecorder events(&engine);
        QVERIFY(runCheck(engine, events));
        QVERIFY(!events.contains(QStringLiteral("module_check_done")));
        QCOMPARE(events.last(QStringLiteral("modules_check_done")).arg(0), QStringLiteral("0"));
        QVERIFY(!engine.SomeUpdatesAvailables);
    }

    void blockReading_data()
    {
        QTest::addColumn<QByteArray>("metadata");
        QTest::addColumn<QStringList>("modules");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("canUpdateOfLast");
        QTest::addColumn<QString>("reasonOfLast");

        // A block missing a required key is still listed and reported, but with can_update "false"
        // and this text as its reason.
        const QString parseError = QStringLiteral("Error while parsing module metadada");
        Module a = module(QStringLiteral("a"));
        Module b = module(QStringLiteral("b"));
        QByteArray noCanUpdate = UpdaterCatalog::block(b);
        // Removing can_update from b makes b incomplete while a still parses.
        noCanUpdate.replace("can_update: true\n", "");
        QTest::newRow("block without can_update")
            << (UpdaterCatalog::block(a) + '\n' + noCanUpdate) << QStringList{QStringLiteral("a"), QStringLiteral("b")}
            << QStringLiteral("a\rb\r") << QStringLiteral("false") << parseError;

        QByteArray noReason = UpdaterCatalog::block(b);
        // The block writes an empty reason as "why_cannot_update: \n"; removing that line still
        // leaves a complete block with can_update "true".
        noReason.replace("why_cannot_update: \n", "");
        QTest::newRow("block without why_cannot_update is complete")
            << noReason << QStringList{QStringLiteral("b")} << QStringLiteral("b\r") << QStringLiteral("true") << QString();

        // The key's name inside another value is no key line.
        Module hidden = module(QStringLiteral("b"));
        hidden.whyCannotUpdate = QStringLiteral("local_version: none");
        // local_version now appears only inside the reason value, which does not count as a key
        // line, so the block lacks local_version and gets the parse error.
        QByteArray noLocal = UpdaterCatalog::block(hidden);
        noLocal.replace("local_version: 0.0.0\n", "");
        QTest::newRow("local_version only inside a value")
            << noLocal << QStringList{QStringLiteral("b")} << QStringLiteral("b\r") << QStringLiteral("false") << parseError;

        // Lines before the first block are not read as a module.
        QTest::newRow("text before the first block")
            << ("radurir updater 1.0\nchecking 2 modules...\n\n" + UpdaterCatalog::block(a) + '\n' + UpdaterCatalog::block(b))
            << QStringList{QStringLiteral("a"), QStringLiteral("b")} << QStringLiteral("a\rb\r") << QStringLiteral("true")
            << QString();

        Module quoting = module(QStringLiteral("b"));
        // module_name: inside a value starts no new block, and the value is kept verbatim as the
        // reason.
        quoting.whyCannotUpdate = QStringLiteral("see module_name: other");
        QTest::newRow("module_name: inside a value")
            << (UpdaterCatalog::block(a) + '\n' + UpdaterCatalog::block(quoting))
            << QStringList{QStringLiteral("a"), QStringLiteral("b")} << QStringLiteral("a\rb\r") << QStringLiteral("true")
            << QStringLiteral("see module_name: other");

        // Blocks may be separated by more than one empty line, and text after the last block adds
        // no module.
        QTest::newRow("blocks apart by two empty lines, trailing text")
            << (UpdaterCatalog::block(a) + "\n\n" + UpdaterCatalog::block(b) + "\ndone.\n")
            << QStringList{QStringLiteral("a"), QStringLiteral("b")} << QStringLiteral("a\rb\r") << QStringLiteral("true")
            << QString();
    }

    void blockReading()
    {
        QFETCH(QByteArray, metadata);
        QFETCH(QStringList, modules);
        QFETCH(QString, result);
        QFETCH(QString, canUpdateOfLast);
        QFETCH(QString, reasonOfLast);
        UpdaterTestBed bed;
        QVERIFY(bed.isValid());
        prepare(bed);
        // This overload takes raw bytes, so rows can feed hand-edited blocks.
        bed.catalog().setMetadata(metadata);
        GD_Updater engine;
        engine.FastCheckMode = true;
        SignalRecorder events(&engine);
        QVERIFY(runCheck(engine, events));
        QCOMPARE(engine.ModulesArray_module_name, modules);
        QCOMPARE(events.last(QStringLiteral("modules_check_done")).arg(0), result);
        // The total carried by modules_check_running equals the number of parsed modules.
        QCOMPARE(events.last(QStringLiteral("modules_check_running")).args.at(2).toInt(), int(modules.size()));
        QCOMPARE(engine.ModulesArray_can_update.value(modules.last()), canUpdateOfLast);
        QCOMPARE(engine.ModulesArray_why_cannont_update.value(modules.last()), reasonOfLast);
        // Stray text or a malformed block must not create an entry keyed by an empty name.
        QVERIFY(!engine.ModulesArray_can_update.contains(QString()));
    }

    void updaterFailure_data()
    {
        QTest::addColumn<QByteArray>("metadata");
        // The value goes into RADURIR_UPDATER_FAIL; the "exit code" row sets "3" and expects code
        // 3 in the message, while rows with an empty value fail on the output alone.
        QTest::addColumn<QByteArray>("failCode");
        QTest::addColumn<QString>("message");
        QTest::newRow("exit code") << UpdaterCatalog::block(module(QStringLiteral("a"))) << QByteArray("3")
                                   << QStringLiteral("Error while fetching metadata (code 3)");
        // Output with no module_name key line is an error whose message quotes the whole output,
        // trailing newline included.
        QTest::newRow("no module_name") << QByteArray("updater: service unavailable\n") << QByteArray()
                                        << QStringLiteral("Error while fetching metadata (error: updater: service unavailable\n)");
        QTest::newRow("empty output") << QByteArray() << QByteArray()
                                      << QStringLiteral("Error while fetching metadata (error: )");
        // module_name: in the middle of a line is not a key line, so this output fails the same
        // way.
        QTest::newRow("key only inside a value") << QByteArray("note: no module_name: lines today\n") << QByteArray()
                                                 << QStringLiteral("Error while fetching metadata (error: note: no module_name: lines today\n)");
    }

    void updaterFailure()
    {
        QFETCH(QByteArray, metadata);
        QFETCH(QByteArray, failCode);
        QFETCH(QString, message);
        UpdaterTestBed bed;
        QVERIFY(bed.isValid());
        prepare(bed);
        bed.catalog().setMetadata(metadata);
        bed.setEnv("RADURIR_UPDATER_FAIL", failCode);
        GD_Updater engine;
        SignalRecorder events(&engine);
        // A failed check never emits modules_check_done, so the wait targets UpdateProcessError.
        QVERIFY(runCheck(engine, events, QStringLiteral("UpdateProcessError")));
        QCOMPARE(events.names(), (QStringList{QStringLiteral("modules_check_starting"),
                                              QStringLiteral("modules_check_fetching_metadata"),
                                              QStringLiteral("UpdateProcessError")}));
        QCOMPARE(events.last(QStringLiteral("UpdateProcessError")).arg(0), QStringLiteral("modules_check_fetching_metadata"));
        QCOMPARE(events.last(QStringLiteral("UpdateProcessError")).arg(1), message);
        // Unlike success, a failure leaves the stage at the step that failed, though the clock is
        // still turned off.
        QCOMPARE(engine.UpdateStage, QStringLiteral("modules_check_fetching_metadata"));
        QCOMPARE(engine.Clock()->Mode(), int(platform::Timer::ModeOff));
        // The pause gives late signals time to arrive; the count must still be the three checked
        // above.
        QTest::qWait(100);
        QCOMPARE(events.names().size(), 3);
    }

    void stopFromModuleCheckDone_data()
    {
        QTest::addColumn<bool>("fast");
        // atLast chooses whether the only updatable module comes first or last in the metadata.
        QTest::addColumn<bool>("atLast");
        QTest::newRow("fast, first module") << true << false;
        QTest::newRow("stepped, first module") << false << false;
        QTest::newRow("fast, last module") << true << true;
        QTest::newRow("stepped, last module") << false << true;
    }

    void stopFromModuleCheckDone()
    {
        QFETCH(bool, fast);
        QFETCH(bool, atLast);
        UpdaterTestBed bed;
        QVERIFY(bed.isValid());
        prepare(bed);
        // With atLast only "last" has should_update "true"; otherwise only "first" does, and the
        // other two are skipped.
        bed.catalog().setMetadata(QList<Module>{module(atLast ? QStringLiteral("a") : QStringLiteral("first"),
                                                       atLast ? QStringLiteral("false") : QStringLiteral("true")),
                                                module(QStringLiteral("b"), QStringLiteral("false")),
                                                module(QStringLiteral("last"), atLast ? QStringLiteral("true") : QStringLiteral("false"))});
        GD_Updater engine;
        engine.FastCheckMode = fast;
        SignalRecorder events(&engine);
        // As the main window does: stop at the first module found, and again
        // when the check reports its end.
        events.onEvent = [&engine](const SignalRecorder::Event& e) {
            // StopUpdateProcess is called from inside the signal handler, while the engine is
            // still emitting.
            if (e.name == QLatin1String("module_check_done") || e.name == QLatin1String("modules_check_done"))
                engine.StopUpdateProcess();
        };
        // A stop at the last module still lets modules_check_done arrive, while a stop at the
        // first module ends the check with UpdateProcessStopped and no modules_check_done.
        QVERIFY(runCheck(engine, events, atLast ? QStringLiteral("modules_check_done")
                                                : QStringLiteral("UpdateProcessStopped")));
        // The pause lets any signal that would still follow the stop arrive before the names are
        // compared.
        QTest::qWait(200);
        // The first two names are modules_check_starting and modules_check_fetching_metadata, the
        // same in every row.
        QStringList tail = events.names().mid(2);
        if (atLast) {
            // All three modules run; the stop from module_check_done follows it,
            // modules_check_done is still emitted, and the handler's second stop adds a second
            // UpdateProcessStopped.
            QCOMPARE(tail, (QStringList{QStringLiteral("modules_check_running"), QStringLiteral("modules_check_running"),
                                        QStringLiteral("modules_check_running"), QStringLiteral("module_check_done"),
                                        QStringLiteral("UpdateProcessStopped"), QStringLiteral("modules_check_done"),
                                        QStringLiteral("UpdateProcessStopped")}));
            QCOMPARE(events.last(QStringLiteral("modules_check_done")).arg(0), QStringLiteral("last\r"));
        } else {
            // Only the first module runs; two UpdateProcessStopped follow its module_check_done
            // and no modules_check_done appears.
            QCOMPARE(tail, (QStringList{QStringLiteral("modules_check_running"), QStringLiteral("module_check_done"),
                                        QStringLiteral("UpdateProcessStopped"), QStringLiteral("UpdateProcessStopped")}));
        }
        // In both cases the engine ends idle, keeps the found update flagged and leaves the
        // updater shell not running.
        QCOMPARE(engine.UpdateStage, QStringLiteral("idle"));
        QVERIFY(engine.SomeUpdatesAvailables);
        QVERIFY(!engine.UpdaterShell->IsRunning());
    }

    void proxyOptionsReachTheUpdater()
    {
        UpdaterTestBed bed;
        QVERIFY(bed.isValid());
        prepare(bed);
        bed.catalog().setMetadata(QList<Module>{module(QStringLiteral("a"))});
        GD_Updater engine;
        engine.FastCheckMode = true;
        SignalRecorder events(&engine);
        // The steps are run one by one instead of through runCheck so the proxy can be changed
        // between the application check and the plug-in check.
        engine.StartUpdateCheck();
        QVERIFY(events.waitFor(QStringLiteral("application_check_done")));

        // Read at every command: the fields as they are now.
        ProxySettings& proxy = bed.host().proxySettings;
        // The settings are changed only after the application check, so the expected command shows
        // they are read again when the plug-in command is built.
        proxy.enabled = true;
        proxy.address = QStringLiteral("127.0.0.1");
        proxy.port = QStringLiteral("3128");
        proxy.authenticate = true;
        proxy.username = QStringLiteral("me");
        // The space, semicolon and single quotes make the password test the command's quoting.
        proxy.password = QStringLiteral("pa ss;'x'");
        engine.CheckUpdate_Modules();
        QVERIFY(events.waitFor(QStringLiteral("modules_check_done")));
        // The updater's own proxy options, each value one word.
        QCOMPARE(engine.UpdaterShell->LastCommand(),
                 QStringLiteral("cd ") + bed.app()->WorkingUNIXDir
                     + QStringLiteral(";./'radurir'  -P '127.0.0.1:3128' -A 'me:pa ss;'\\''x'\\''' -e updater.lua php fetch_modules_metadata"));
    }
};

// Supplies main(), which creates the application object the engine's timers and signals need
// before the test slots run; the moc include is needed because the Q_OBJECT class is declared in
// this .cpp file.
QTEST_MAIN(TestUpdaterModules)
#include "tst_updater_modules.moc"
