/*
 * Runs GD_Updater's application and daemon version checks end to end against a local HTTP server
 * set up by UpdaterTestBed. It then checks the curl command the updater shell last ran, the order
 * and arguments of the signals SignalRecorder captured, and the updater's final stage and update
 * flag. Every test builds a fresh bed and engine. The daemon check only starts when a handler
 * calls CheckUpdate_Engine on application_check_done, so tests that need it install that handler
 * before StartUpdateCheck. Further tests cover gzip and redirect chains, an answer of a gigabyte,
 * credentials that go only to a proxy, a proxy password kept off every process command line, and
 * proxy fields that hold shell syntax.
 */
#include "SignalRecorder.h"
#include "PeakMemory.h"
#include "UpdaterTestBed.h"

#include "core/AppBase.h"
#include "platform/Timer.h"
#include "update/GD_Updater.h"
#include "update/GD_Updater_Shell.h"

#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QtTest>

// Lets QTest::addColumn and QFETCH carry a Route as a data column, which the data-driven tests
// below need.
Q_DECLARE_METATYPE(HttpTestServer::Route)

// The application and daemon checks: curl against a server on 127.0.0.1.
class TestUpdaterVersions : public QObject
{
    Q_OBJECT

    static HttpTestServer::Route serverDown() { return HttpTestServer::Route::statusOnly(0); }
    // A route with status 0 marks a server-down row. The test then points the URL at a free port
    // where nothing listens, instead of serving the route.
    static bool isServerDown(const HttpTestServer::Route& route) { return route.status == 0; }

private slots:
    // Each row gives the body and status the server answers with, and either the argument
    // application_check_done must carry or, when result is empty, the exact message
    // UpdateProcessError must carry. The installed version compares as 2.9: result "0" means
    // nothing newer, "-1" means the service is off, and any other result is the body passed back
    // unchanged.
    void applicationCheck_data()
    {
        QTest::addColumn<HttpTestServer::Route>("file");
        QTest::addColumn<QString>("result");    // empty: an error is expected
        QTest::addColumn<QString>("error");
        using R = HttpTestServer::Route;
        const QString format = QStringLiteral("Error while downloading application version data (unexpected format)");
        QTest::newRow("same version") << R::text("2.9->u") << QStringLiteral("0") << QString();
        // Read as a number, 2.10 equals 2.1, which is below 2.9, so nothing is offered.
        QTest::newRow("2.10 reads as 2.1") << R::text("2.10->u") << QStringLiteral("0") << QString();
        QTest::newRow("newer") << R::text("3.0->http://x") << QStringLiteral("3.0->http://x") << QString();
        QTest::newRow("newer, line end kept") << R::text("3.0->http://x\n") << QStringLiteral("3.0->http://x\n") << QString();
        // A negative version reports "-1" alone rather than the body.
        QTest::newRow("service off") << R::text("-1->x") << QStringLiteral("-1") << QString();
        // The version is the number the text before "->" begins with.
        QTest::newRow("three fields read as 2.9") << R::text("2.9.1->http://x") << QStringLiteral("0") << QString();
        // Only the leading number counts: 3.0.1 reads as 3.0, which is above 2.9, so the whole
        // body comes back.
        QTest::newRow("three fields, newer") << R::text("3.0.1->http://x") << QStringLiteral("3.0.1->http://x")
                                             << QString();
        // The number stops at the blank, giving 3, and the trailing words stay in the returned
        // body.
        QTest::newRow("words after the number") << R::text("3 beta->http://x") << QStringLiteral("3 beta->http://x")
                                                << QString();
        QTest::newRow("blanks before the number") << R::text(" 3.1 ->http://x") << QStringLiteral(" 3.1 ->http://x")
                                                  << QString();
        // -1.0.0 reads as -1, so it reports the service as off, like the bare form.
        QTest::newRow("negative with fields") << R::text("-1.0.0->x") << QStringLiteral("-1") << QString();
        // These rows fail on format: the body has no "->", the text before it does not begin with
        // a number, the body is empty, or the body is over 70000 bytes even though it begins with
        // a valid line.
        QTest::newRow("no arrow") << R::text("3.0 http://x") << QString() << format;
        QTest::newRow("arrow, no version") << R::text("<html><!-- a -> b --></html>") << QString() << format;
        QTest::newRow("arrow, words first") << R::text("version 3.0->http://x") << QString() << format;
        QTest::newRow("empty") << R::text("") << QString() << format;
        QTest::newRow("longer than a version file") << R::text("3.0->http://x/" + QByteArray(70000, 'a'))
                                                    << QString() << format;
        // An error page is a failed check, whatever it holds.
        const QString httpError = QStringLiteral(
            "Error while downloading application version data: the server answered 404: the file is not there (code 22)");
        // With a 4xx or 5xx status the body is never parsed, even when it holds a newer version.
        // The code in parentheses is curl's exit status: 22 for an HTTP error under --fail, and 7
        // when no connection could be made.
        QTest::newRow("404 page") << R::statusOnly(404) << QString() << httpError;
        QTest::newRow("404 page with an arrow") << R::text("3.0->http://x", 404) << QString() << httpError;
        QTest::newRow("500 page with an arrow")
            << R::text("9.0->http://x", 500) << QString()
            << QStringLiteral("Error while downloading application version data: the server answered 500: internal "
                              "server error (code 22)");
        QTest::newRow("server down") << serverDown() << QString()
                                     << QStringLiteral("Error while downloading application version data: the "
                                                       "connection was refused or could not be made (code 7)");
    }

    // Waits for the one signal that ends the check, then compares the whole signal sequence, the
    // stage left behind and the update flag against the row.
    void applicationCheck()
    {
        QFETCH(HttpTestServer::Route, file);
        QFETCH(QString, result);
        QFETCH(QString, error);
        UpdaterTestBed bed;
        QVERIFY(bed.isValid());
        // freePort supplies a port with no listener, so curl's connection is refused.
        if (isServerDown(file))
            bed.app()->AppVersionCheckURL = QStringLiteral("http://127.0.0.1:%1/v.txt").arg(DaemonFixture::freePort());
        else
            bed.setAppVersionFile(file);

        GD_Updater engine;
        SignalRecorder events(&engine);
        engine.StartUpdateCheck();
        // This is checked before waiting, so StartUpdateCheck must already have given the command
        // to the shell when it returns. The URL is single-quoted and the command ends with a
        // newline.
        QCOMPARE(engine.UpdaterShell->LastCommand(),
                 QStringLiteral("curl -s -S --fail --compressed -L --max-redirs 50 --proto-redir =http,https '")
                     + bed.app()->AppVersionCheckURL + QStringLiteral("'\n"));
        // Waits only for the signal the row expects. A wrong outcome shows up as a timeout here or
        // as a mismatch in the sequence below.
        QVERIFY(events.waitFor(result.isEmpty() ? QStringLiteral("UpdateProcessError")
                                                : QStringLiteral("application_check_done")));
        if (result.isEmpty()) {
            // Exactly three signals are allowed, so nothing may follow the error.
            QCOMPARE(events.names(), (QStringList{QStringLiteral("application_check_starting"),
                                                  QStringLiteral("application_check_running"),
                                                  QStringLiteral("UpdateProcessError")}));
            // The error's first argument names the stage that failed.
            QCOMPARE(events.last(QStringLiteral("UpdateProcessError")).arg(0), QStringLiteral("application_check_running"));
            QCOMPARE(events.last(QStringLiteral("UpdateProcessError")).arg(1), error);
            // After a failure the stage stays at running; it does not move to done.
            QCOMPARE(engine.UpdateStage, QStringLiteral("application_check_running"));
        } else {
            QCOMPARE(events.names(), (QStringList{QStringLiteral("application_check_starting"),
                                                  QStringLiteral("application_check_running"),
                                                  QStringLiteral("application_check_done")}));
            QCOMPARE(events.last(QStringLiteral("application_check_done")).arg(0), result);
            QCOMPARE(engine.UpdateStage, QStringLiteral("application_check_done"));
            // The flag is set only when the result is a real offer, meaning neither "0" nor "-1".
            QCOMPARE(engine.SomeUpdatesAvailables, result != QLatin1String("0") && result != QLatin1String("-1"));
        }
        // Once the check has ended, whichever way, the clock's mode must be 0.
        QCOMPARE(engine.Clock()->Mode(), 0);
    }

    // installedLine is what the bed's host reports for the installed daemon: an empty string means
    // no daemon, and "(silent)" means a daemon that gives no answer. A version file must be
    // exactly three numeric fields, optionally followed by a "-tag" and trailing words, and on a
    // single line.
    void daemonCheck_data()
    {
        QTest::addColumn<HttpTestServer::Route>("file");
        QTest::addColumn<QString>("installedLine");
        QTest::addColumn<QString>("result");    // empty: an error is expected
        QTest::addColumn<QString>("error");
        using R = HttpTestServer::Route;
        const QString format = QStringLiteral("Error while downloading engine version data (unexpected format)");
        // The installed version is taken from after the banner's first word, here 1.4.1.
        const QString v141 = QStringLiteral("radurir 1.4.1 (stand-in build)");
        QTest::newRow("newer, line end kept") << R::text("1.4.2\n") << v141 << QStringLiteral("1.4.2\n") << QString();
        QTest::newRow("same") << R::text("1.4.1") << v141 << QStringLiteral("0") << QString();
        QTest::newRow("a tag after the fields") << R::text("0.3.0-rc1") << QStringLiteral("radurir 0.2.9")
                                                << QStringLiteral("0.3.0-rc1") << QString();
        QTest::newRow("words after the fields") << R::text("1.4.2 beta\n") << v141 << QStringLiteral("1.4.2 beta\n")
                                                << QString();
        // 1.4.1-rc2 is not newer than an installed 1.4.1-3, so the result is "0".
        QTest::newRow("tagged, not newer") << R::text("1.4.1-rc2") << QStringLiteral("radurir 1.4.1-3")
                                           << QStringLiteral("0") << QString();
        // Two fields or four fields, and a field with no digit, all fail on format.
        QTest::newRow("two fields") << R::text("1.4") << v141 << QString() << format;
        QTest::newRow("two fields and a tag") << R::text("1.4-rc1") << v141 << QString() << format;
        QTest::newRow("a field without a digit") << R::text("1.x.2") << v141 << QString() << format;
        QTest::newRow("four fields") << R::text("1.4.2.1") << v141 << QString() << format;
        QTest::newRow("service off") << R::text("-1.0.0") << v141 << QStringLiteral("-1") << QString();
        // The service-off form also needs three fields, so a bare -1 is a format error.
        QTest::newRow("bare -1") << R::text("-1") << v141 << QString() << format;
        // Under the tag rules, 1.4.2-1 is above 1.4.2, 1.4.3 is above 1.4.2-3, and 1.4.2-9 is
        // below 1.4.3.
        QTest::newRow("1.4.2 -> 1.4.2-1") << R::text("1.4.2-1") << QStringLiteral("radurir 1.4.2")
                                          << QStringLiteral("1.4.2-1") << QString();
        QTest::newRow("1.4.2-3 -> 1.4.3") << R::text("1.4.3") << QStringLiteral("radurir 1.4.2-3")
                                          << QStringLiteral("1.4.3") << QString();
        QTest::newRow("1.4.3 -> 1.4.2-9") << R::text("1.4.2-9") << QStringLiteral("radurir 1.4.3")
                                          << QStringLiteral("0") << QString();
        // With no daemon, or with a banner that has no version word after its first word, any
        // valid version is offered.
        QTest::newRow("no daemon") << R::text("0.0.1") << QString() << QStringLiteral("0.0.1") << QString();
        // Its silence tells nothing of what is installed: nothing is offered.
        QTest::newRow("a daemon that did not answer") << R::text("9.0.0") << QStringLiteral("(silent)")
                                                      << QStringLiteral("0") << QString();
        QTest::newRow("one-word banner") << R::text("0.0.1") << QStringLiteral("radurir") << QStringLiteral("0.0.1") << QString();
        // A version wrapped in markup, or one valid line followed by another, is rejected as a
        // whole.
        QTest::newRow("words around") << R::text("<p>1.4.2</p>") << v141 << QString() << format;
        QTest::newRow("two lines") << R::text("1.4.2\n1.4.3\n") << v141 << QString() << format;
        QTest::newRow("longer than a version file") << R::text("9.9.9" + QByteArray(70000, ' ')) << v141 << QString()
                                                    << format;
        const QString httpError = QStringLiteral(
            "Error while downloading engine version data: the server answered 404: the file is not there (code 22)");
        // As with the application file, an HTTP error status wins over a body that would parse.
        QTest::newRow("404 page") << R::statusOnly(404) << v141 << QString() << httpError;
        QTest::newRow("404 page with a version") << R::text("9.9.9", 404) << v141 << QString() << httpError;
        QTest::newRow("403 page with a version")
            << R::text("9.9.9", 403) << v141 << QString()
            << QStringLiteral("Error while downloading engine version data: the server answered 403: access is "
                              "forbidden (code 22)");
        QTest::newRow("server down") << serverDown() << v141 << QString()
                                     << QStringLiteral("Error while downloading engine version data: the connection "
                                                       "was refused or could not be made (code 7)");
    }

    // Runs the application check first, with a file that yields "0", and lets the handler chain
    // into the daemon check. It then checks the daemon part of the signal sequence and the
    // outcome.
    void daemonCheck()
    {
        QFETCH(HttpTestServer::Route, file);
        QFETCH(QString, installedLine);
        QFETCH(QString, result);
        QFETCH(QString, error);
        UpdaterTestBed bed;
        QVERIFY(bed.isValid());
        // The "(silent)" sentinel turns into the host's silent flag, with no version line at all.
        bed.host().silent = installedLine == QLatin1String("(silent)");
        bed.host().versionLine = bed.host().silent ? QString() : installedLine;
        // 2.9 equals the installed application version, so the first check ends in
        // application_check_done and the handler starts the daemon check.
        bed.setAppVersionFile(HttpTestServer::Route::text("2.9->http://x"));
        if (isServerDown(file))
            bed.app()->EngineVersionCheckURL = QStringLiteral("http://127.0.0.1:%1/").arg(DaemonFixture::freePort());
        else
            bed.setEngineVersionFile(file);

        GD_Updater engine;
        SignalRecorder events(&engine);
        // The owner goes on with the daemon check from its handler, as the windows do.
        events.onEvent = [&engine](const SignalRecorder::Event& e) {
            // Only application_check_done starts the daemon check, so a failed application check
            // ends the whole run.
            if (e.name == QLatin1String("application_check_done"))
                engine.CheckUpdate_Engine();
        };
        engine.StartUpdateCheck();
        QVERIFY(events.waitFor(result.isEmpty() ? QStringLiteral("UpdateProcessError")
                                                : QStringLiteral("engine_check_done")));
        // The daemon URL is a base to which the fixed file name is appended. Unlike the
        // application command, no newline follows the closing quote.
        QCOMPARE(engine.UpdaterShell->LastCommand(),
                 QStringLiteral("curl -s -S --fail --compressed -L --max-redirs 50 --proto-redir =http,https '")
                     + bed.app()->EngineVersionCheckURL
                     + QStringLiteral("gandry_engine_osx_version.txt'"));
        // Signals 0 to 2 belong to the application check, so the daemon check's starting and
        // running signals must come at positions 3 and 4.
        QCOMPARE(events.names().mid(3, 2), (QStringList{QStringLiteral("engine_check_starting"),
                                                        QStringLiteral("engine_check_running")}));
        if (result.isEmpty()) {
            QCOMPARE(events.last(QStringLiteral("UpdateProcessError")).arg(0), QStringLiteral("engine_check_running"));
            QCOMPARE(events.last(QStringLiteral("UpdateProcessError")).arg(1), error);
            QCOMPARE(engine.UpdateStage, QStringLiteral("engine_check_running"));
            // After an error, no later done signal may arrive.
            QVERIFY(!events.contains(QStringLiteral("engine_check_done")));
        } else {
            QCOMPARE(events.last(QStringLiteral("engine_check_done")).arg(0), result);
            QCOMPARE(engine.UpdateStage, QStringLiteral("engine_check_done"));
            QCOMPARE(engine.SomeUpdatesAvailables, result != QLatin1String("0") && result != QLatin1String("-1"));
        }
    }

    // A version file is taken as the daemon package is: sent compressed
    // (gzip content encoding), or behind redirects, or both.
    void compressedAndRedirectedVersionFiles_data()
    {
        // The loop gives six rows: gzip only, one redirect, and three redirects with gzip, each
        // for both files.
        QTest::addColumn<bool>("daemonFile");
        QTest::addColumn<bool>("gzip");
        QTest::addColumn<int>("redirects");
        for (const bool daemonFile : {false, true}) {
            const char* which = daemonFile ? "daemon" : "application";
            QTest::addRow("%s, gzip", which) << daemonFile << true << 0;
            QTest::addRow("%s, redirected", which) << daemonFile << false << 1;
            QTest::addRow("%s, three redirects, then gzip", which) << daemonFile << true << 3;
        }
    }

    // Serves the chosen file compressed, behind a redirect chain, or both, and expects the check
    // to return the original text. Every request goes to the bed's single server.
    void compressedAndRedirectedVersionFiles()
    {
        QFETCH(bool, daemonFile);
        QFETCH(bool, gzip);
        QFETCH(int, redirects);
        UpdaterTestBed bed;
        QVERIFY(bed.isValid());
        bed.host().versionLine = QStringLiteral("radurir 1.4.1 (stand-in build)");
        // Both texts are newer than what is installed (3.0 against 2.9, and 1.4.2 against 1.4.1),
        // so each must end in an offer.
        const QByteArray text = daemonFile ? QByteArray("1.4.2\n") : QByteArray("3.0->http://x\n");
        HttpTestServer::Route file = HttpTestServer::Route::text(text);
        if (gzip) {
            QProcess packer;
            // gzip -c writes to standard output, and -n leaves out the name and timestamp, so the
            // same text always gives the same bytes.
            packer.start(QStringLiteral("gzip"), {QStringLiteral("-c"), QStringLiteral("-n")});
            QVERIFY(packer.waitForStarted());
            packer.write(text);
            packer.closeWriteChannel();
            QVERIFY(packer.waitForFinished());
            file.body = packer.readAllStandardOutput();
            // The body must begin with the gzip stream header, which proves the packer ran.
            QVERIFY(file.body.startsWith("\x1f\x8b"));
            // The header tells curl, which runs with --compressed, to decode the body, so the
            // check sees the plain text.
            file.headers.append(qMakePair(QByteArray("Content-Encoding"), QByteArray("gzip")));
        }
        // The chain: the published address, then hop 1..n, the last serving the file.
        for (int hop = redirects; hop >= 1; --hop) {
            // The chain is built from its far end. With redirects = 3, /hop3 serves the file,
            // /hop2 redirects to /hop3, /hop1 redirects to /hop2, and the published address gets a
            // 302 to /hop1. That is four requests in all.
            bed.server().setRoute(QStringLiteral("/hop%1").arg(hop), file);
            HttpTestServer::Route moved = HttpTestServer::Route::statusOnly(302);
            moved.headers.append(qMakePair(QByteArray("Location"), bed.server().url(QStringLiteral("/hop%1").arg(hop)).toUtf8()));
            file = moved;
        }
        if (daemonFile) {
            bed.setAppVersionFile(HttpTestServer::Route::text("2.9->http://x"));
            bed.setEngineVersionFile(file);
        } else {
            bed.setAppVersionFile(file);
        }

        GD_Updater engine;
        SignalRecorder events(&engine);
        events.onEvent = [&engine, daemonFile](const SignalRecorder::Event& e) {
            if (daemonFile && e.name == QLatin1String("application_check_done"))
                engine.CheckUpdate_Engine();
        };
        engine.StartUpdateCheck();
        const QString done = daemonFile ? QStringLiteral("engine_check_done") : QStringLiteral("application_check_done");
        QVERIFY(events.waitFor(done));
        // The message shows the updater's error text if any error was raised.
        QVERIFY2(!events.contains(QStringLiteral("UpdateProcessError")),
                 qPrintable(events.last(QStringLiteral("UpdateProcessError")).arg(1)));
        // The text must come back byte for byte, trailing newline included, which proves it was
        // decompressed and not altered.
        QCOMPARE(events.last(done).arg(0), QString::fromUtf8(text));
        QVERIFY(engine.SomeUpdatesAvailables);
        // With three redirects the application file takes four requests. The daemon case adds the
        // one request for the application file, giving five.
        QCOMPARE(bed.server().requestCount(), redirects + (daemonFile ? 2 : 1));
    }

    // A version file of a gigabyte: the check ends with the format error
    // as soon as the answer is longer than a version file can be, and the
    // program's memory hardly grows.
    void hugeVersionFileIsCutShort_data()
    {
        // One row makes the application file huge, the other the daemon file.
        QTest::addColumn<bool>("daemonFile");
        QTest::newRow("application") << false;
        QTest::newRow("daemon") << true;
    }

    // The huge body begins with a valid-looking version, so only its length can make the check
    // fail.
    void hugeVersionFileIsCutShort()
    {
        QFETCH(bool, daemonFile);
        UpdaterTestBed bed;
        QVERIFY(bed.isValid());
        constexpr qint64 gigabyte = 1024LL * 1024 * 1024;
        // Route::huge streams the body from the server, so the test itself never holds a gigabyte
        // in memory.
        const HttpTestServer::Route huge = HttpTestServer::Route::huge(gigabyte, daemonFile ? "9.9.9 " : "9.9->http://x ");
        if (daemonFile) {
            bed.setAppVersionFile(HttpTestServer::Route::text("2.9->http://x"));
            bed.setEngineVersionFile(huge);
        } else {
            bed.setAppVersionFile(huge);
        }
        GD_Updater engine;
        SignalRecorder events(&engine);
        // In the application row the first check fails, so this handler never fires.
        events.onEvent = [&engine](const SignalRecorder::Event& e) {
            if (e.name == QLatin1String("application_check_done"))
                engine.CheckUpdate_Engine();
        };
        // Takes the memory baseline right before the check starts, so growthMb covers only the
        // download.
        const PeakMemory memory;
        engine.StartUpdateCheck();
        QVERIFY(events.waitFor(QStringLiteral("UpdateProcessError")));
        // A tenth of a gigabyte is 107374182 bytes. The server must have stopped streaming well
        // before that, which shows the reader gave up early.
        QVERIFY2(bed.server().streamedBytes() < gigabyte / 10,
                 qPrintable(QStringLiteral("the answer was read to its end: %1 bytes").arg(bed.server().streamedBytes())));
        QCOMPARE(events.last(QStringLiteral("UpdateProcessError")).arg(1),
                 daemonFile ? QStringLiteral("Error while downloading engine version data (unexpected format)")
                            : QStringLiteral("Error while downloading application version data (unexpected format)"));
        // Growth is checked only where PeakMemory can measure it.
        if (PeakMemory::meaningful()) {
            QVERIFY(memory.growthMb() >= 0);
            QVERIFY2(memory.growthMb() < 100, qPrintable(QString::number(memory.growthMb())));
        }
    }

    // Runs the proxy test once with proxy authentication and once without.
    void proxyGetsTheCredentialsAndTheServerNone_data()
    {
        QTest::addColumn<bool>("authenticate");
        QTest::newRow("with credentials") << true;
        QTest::newRow("without credentials") << false;
    }

    // Routes both checks through a second HttpTestServer in proxy mode. Credentials must reach
    // only the proxy, and the real server must see no authorization header of either kind.
    void proxyGetsTheCredentialsAndTheServerNone()
    {
        QFETCH(bool, authenticate);
        UpdaterTestBed bed;
        QVERIFY(bed.isValid());
        bed.setAppVersionFile(HttpTestServer::Route::text("2.9->http://x"));
        bed.setEngineVersionFile(HttpTestServer::Route::text("9.0.0"));
        const QByteArray user = "tolvane user";
        // The password holds a colon, quotes, a backslash, a tab and $( ), so any fault in quoting
        // or in the user:password split would change what the proxy receives.
        const QByteArray password = "se:cr'et $(x) \"q\" back\\slash\ttab";
        HttpTestServer proxy;
        QVERIFY(proxy.listen());
        // Empty credentials mean the proxy accepts requests without authentication.
        proxy.setProxyMode(true, authenticate ? user : QByteArray(), authenticate ? password : QByteArray());
        ProxySettings& settings = bed.host().proxySettings;
        settings.enabled = true;
        settings.address = QStringLiteral("127.0.0.1");
        settings.port = QString::number(proxy.port());
        settings.authenticate = authenticate;
        settings.username = QString::fromUtf8(user);
        settings.password = QString::fromUtf8(password);

        GD_Updater engine;
        SignalRecorder events(&engine);
        events.onEvent = [&engine](const SignalRecorder::Event& e) {
            if (e.name == QLatin1String("application_check_done"))
                engine.CheckUpdate_Engine();
        };
        engine.StartUpdateCheck();
        QVERIFY2(events.waitFor(QStringLiteral("engine_check_done")), qPrintable(events.names().join(',')));
        // The application file equals the installed 2.9 and yields "0"; the engine file's 9.0.0 is
        // newer and is returned.
        QCOMPARE(events.last(QStringLiteral("application_check_done")).arg(0), QStringLiteral("0"));
        QCOMPARE(events.last(QStringLiteral("engine_check_done")).arg(0), QStringLiteral("9.0.0"));

        // Both requests must pass through the proxy. Each target is an absolute URL on the real
        // server, as requests to a proxy are.
        QCOMPARE(proxy.requestCount(), 2);
        for (const auto& request : proxy.requests()) {
            QVERIFY(request.target.startsWith(bed.server().baseUrl().toUtf8()));
            QCOMPARE(request.hasHeader("Proxy-Authorization"), authenticate);
            if (authenticate)
                QCOMPARE(request.header("Proxy-Authorization"), HttpTestServer::basicCredentials(user, password));
            QVERIFY(!request.hasHeader("Authorization"));
        }
        // The real server still gets both requests, forwarded by the proxy, and neither carries
        // either header.
        QCOMPARE(bed.server().requestCount(), 2);
        for (const auto& request : bed.server().requests()) {
            QVERIFY(!request.hasHeader("Authorization"));
            QVERIFY(!request.hasHeader("Proxy-Authorization"));
        }
        // The secret reaches curl as the proxy's credentials, never as -u,
        // and never on its command line.
        QVERIFY(!engine.UpdaterShell->LastCommand().contains(QStringLiteral(" -u ")));
        // The raw password must not appear anywhere in the command the shell ran.
        QVERIFY(!engine.UpdaterShell->LastCommand().contains(QString::fromUtf8(password)));
    }

    // Polls every process's command line while curl is running and fails if the proxy password
    // appears in any of them.
    void proxyPasswordNeverInTheProcessList()
    {
        UpdaterTestBed bed;
        QVERIFY(bed.isValid());
        // The server holds curl for a while, long enough to look at it.
        HttpTestServer::Route slow = HttpTestServer::Route::text("2.9->http://x");
        // The 1500 ms delay keeps curl alive across many polls of the loop below.
        slow.delayMs = 1500;
        bed.setAppVersionFile(slow);
        // A random password cannot turn up by chance in some other process's command line.
        const QByteArray password = "pw-" + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
        HttpTestServer proxy;
        QVERIFY(proxy.listen());
        proxy.setProxyMode(true, "user", password);
        ProxySettings& settings = bed.host().proxySettings;
        settings.enabled = true;
        settings.address = QStringLiteral("127.0.0.1");
        settings.port = QString::number(proxy.port());
        settings.authenticate = true;
        settings.username = QStringLiteral("user");
        settings.password = QString::fromUtf8(password);

        GD_Updater engine;
        SignalRecorder events(&engine);
        engine.StartUpdateCheck();
        // Every command line of the machine, read again and again while curl runs.
        int curlSeen = 0;
        QStringList leaks;
        while (!events.contains(QStringLiteral("application_check_done"))
               && !events.contains(QStringLiteral("UpdateProcessError"))) {
            // Reading /proc ties this test to Linux.
            const QDir proc(QStringLiteral("/proc"));
            for (const QString& entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                QFile file(proc.filePath(entry) + QStringLiteral("/cmdline"));
                if (!file.open(QIODevice::ReadOnly))
                    continue;
                // cmdline separates arguments with NUL bytes, so they are joined with blanks
                // before matching.
                const QByteArray line = file.readAll().replace('\0', ' ');
                if (line.startsWith("curl "))
                    ++curlSeen;
                if (line.contains(password))
                    leaks << QString::fromUtf8(line);
            }
            // qWait keeps the event loop running, so the updater's signals can arrive and end the
            // loop.
            QTest::qWait(20);
        }
        QVERIFY2(leaks.isEmpty(), qPrintable(leaks.join('\n')));
        // Without at least one curl sighting, an empty leak list would prove nothing.
        QVERIFY(curlSeen > 0);
        // And the proxy still received them.
        QCOMPARE(events.last(QStringLiteral("application_check_done")).arg(0), QStringLiteral("0"));
        // The credentials still reached the proxy, so they were passed by some channel other than
        // the command line.
        QCOMPARE(proxy.lastRequest().header("Proxy-Authorization"), HttpTestServer::basicCredentials("user", password));
    }

    // Puts shell syntax in the proxy address, port and username. Each would create a marker file
    // if any part of it ran as a command.
    void proxyFieldsStayOneWord()
    {
        UpdaterTestBed bed;
        QVERIFY(bed.isValid());
        // The marker sits in the bed's home directory, so it cannot exist before the test.
        const QString marker = bed.home().home() + QStringLiteral("/pwned");
        ProxySettings& settings = bed.host().proxySettings;
        settings.enabled = true;
        // The fields try a command separator, $( ) substitution, backticks and a break out of
        // single quotes, and all of them name the same marker.
        settings.address = QStringLiteral("127.0.0.1;touch ") + marker + QStringLiteral(";$(touch ") + marker + QLatin1Char(')');
        settings.port = QStringLiteral("1`touch ") + marker + QLatin1Char('`');
        settings.authenticate = true;
        settings.username = QStringLiteral("u';touch ") + marker + QStringLiteral(";'");
        settings.password = QStringLiteral("p");

        GD_Updater engine;
        SignalRecorder events(&engine);
        engine.StartUpdateCheck();
        // No valid proxy address is given, so the check must end in an error, and that error must
        // have been reached without running the embedded commands.
        QVERIFY(events.waitFor(QStringLiteral("UpdateProcessError")));
        QVERIFY(!QFile::exists(marker));
    }
};

// Generates main(), which creates the application object and runs each private slot. The class is
// declared in this .cpp, so its moc output is included right after.
QTEST_MAIN(TestUpdaterVersions)
#include "tst_updater_versions.moc"
