/*
 * Runs the built daemon as a child process and checks its command-line behaviour: version and help
 * output, plug-in descriptions, the updater commands reached through "-e updater.lua php", usage
 * errors, the background POP3 service with its connection limit, log and signal handling, and the
 * release archives. initTestCase installs the daemon into a working folder whose path holds a
 * blank, copies the sample plug-ins and writes a small catalog. cleanup kills every daemon the
 * fixture knows and removes any version file, so each test starts from the same state. The helpers
 * start processes with every RADURIR_ variable removed, so only what a test sets reaches the
 * daemon.
 */
#include "DaemonFixture.h"
#include "Patience.h"
#include "TestFiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <pugixml.hpp>

#include <csignal>

namespace {
using testfiles::readFile;

using testfiles::writeFile;

// Result of one run; finished is true only when the process ended normally before the timeout.
struct Run {
    bool finished = false;
    // Stays -1 unless the process was started and reported an exit code.
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Inherited RADURIR_ variables are removed before the extras are inserted, so an extra with that
// prefix survives and overrides any value from the calling shell.
QProcessEnvironment cleanEnvironment(const QMap<QString, QString>& extra)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& key : env.keys())
        if (key.startsWith(QStringLiteral("RADURIR_")))
            env.remove(key);
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        env.insert(it.key(), it.value());
    return env;
}

// Starts program in cwd with the cleaned environment, waits up to timeoutMs (ten seconds by
// default) and then collects both output streams in full.
Run run(const QString& program, const QStringList& args, const QString& cwd,
        const QMap<QString, QString>& env = {}, int timeoutMs = 10000)
{
    QProcess process;
    process.setProcessEnvironment(cleanEnvironment(env));
    process.setWorkingDirectory(cwd);
    process.start(program, args);
    Run result;
    // An exit by signal also counts as not finished, so tests that check finished reject a daemon
    // that crashed or was killed.
    result.finished = process.waitForFinished(timeoutMs) && process.exitStatus() == QProcess::NormalExit;
    result.exitCode = process.exitCode();
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

// One CRLF-terminated answer of the POP3 side.
QByteArray readReply(QTcpSocket& socket)
{
    // Reads one byte at a time, so the loop stops right after CRLF and leaves any following reply
    // in the socket for the next call. It gives up after five seconds, or once the peer has closed
    // and no data is left, and then returns whatever it has read, which may be partial or empty.
    QByteArray line;
    QElapsedTimer clock;
    clock.start();
    while (!line.endsWith("\r\n") && clock.elapsed() < 5000) {
        // Buffered bytes are used first, because waitForReadyRead waits only for new data and
        // would stall while bytes are still waiting.
        if (socket.bytesAvailable() || socket.waitForReadyRead(200))
            line += socket.read(1);
        else if (socket.state() != QAbstractSocket::ConnectedState)
            break;
    }
    return line;
}

// Re-reads the whole file every 20 ms, with events processed between reads, until it contains
// text. It returns false once timeoutMs has passed.
bool waitForText(const QString& file, const QByteArray& text, int timeoutMs = Patience)
{
    QElapsedTimer clock;
    clock.start();
    while (!readFile(file).contains(text)) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QTest::qWait(20);
    }
    return true;
}

// Returns the trimmed text after "key:" on the first matching line. Trimming also drops a trailing
// CR. The "<missing>" marker differs from an empty value, so an absent key cannot pass for an
// empty why_cannot_update.
QString valueOf(const QByteArray& block, const QByteArray& key)
{
    for (const QByteArray& line : block.split('\n'))
        if (line.startsWith(key + ':'))
            return QString::fromUtf8(line.mid(key.size() + 1)).trimmed();
    return QStringLiteral("<missing>");
}

} // namespace

class TestStandIn : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_tmp;
    DaemonFixture m_daemon;
    // The daemon runs from here, so helpers that find processes by folder look in m_work.
    QString m_work;      // a working folder with a blank in its path, the stand-in and the sample plug-ins
    QString m_catalog;   // a catalog the updater tests fill

    QString daemon() const { return m_work + QStringLiteral("/radurir"); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        // The blank in the path makes every command that reaches the daemon through a shell quote
        // the path correctly.
        m_work = m_tmp.path() + QStringLiteral("/work dir");
        QVERIFY(m_daemon.installInto(m_work));
        QVERIFY(QDir().mkpath(m_work + QStringLiteral("/src/lua")));
        for (const QString& name : QDir(DaemonFixture::samplePluginsDir()).entryList(QDir::Files))
            QVERIFY(QFile::copy(DaemonFixture::samplePluginsDir() + QLatin1Char('/') + name,
                                m_work + QStringLiteral("/src/lua/") + name));

        m_catalog = m_tmp.path() + QStringLiteral("/catalog");
        // Catalog sources: alpha is an ordinary plug-in, and beta.gamma has CR LF line ends and a
        // required version of 9.0.0, above the daemon's built-in 0.2.9. delta uses MODULE_ keys
        // instead of PLUGIN_ keys.
        QVERIFY(writeFile(m_catalog + QStringLiteral("/modules/alpha.lua"),
                          "PLUGIN_NAME = \"Alpha\"\nPLUGIN_VERSION = \"1.2.0\"\nPLUGIN_REQUIRE_VERSION = \"0.2.0\"\n"));
        QVERIFY(writeFile(m_catalog + QStringLiteral("/modules/beta.gamma.lua"),
                          "PLUGIN_VERSION = \"0.5.0\"\r\nPLUGIN_REQUIRE_VERSION = \"9.0.0\"\r\n"));
        QVERIFY(writeFile(m_catalog + QStringLiteral("/modules/delta.lua"),
                          "MODULE_VERSION = \"2.0.0\"\nMODULE_REQUIRE_VERSION = \"0.1.0\"\n"));
        // This file sits outside the catalog, as a target that a "../" module name must not reach.
        QVERIFY(writeFile(m_tmp.path() + QStringLiteral("/secret.lua"), "not to be served"));
    }

    void cleanup()
    {
        // Runs after every test, so a daemon left by a failed test cannot hold a port or show up
        // in the next test's process lookups.
        QVERIFY(m_daemon.killAll());
        QFile::remove(m_work + QStringLiteral("/radurir.version"));
    }

    void version_data()
    {
        QTest::addColumn<QByteArray>("file");   // radurir.version beside the daemon; null: none
        QTest::addColumn<QString>("env");       // RADURIR_VERSION; empty: unset
        QTest::addColumn<QByteArray>("expected");
        // The precedence these rows pin down: the environment beats the file, the file beats the
        // built-in version, only the file's first line counts and it is trimmed, and an empty
        // first line falls back to the built-in 0.2.9.
        QTest::newRow("built-in") << QByteArray() << QString() << QByteArray("0.2.9");
        QTest::newRow("file") << QByteArray("0.2.8\n") << QString() << QByteArray("0.2.8");
        QTest::newRow("file, first line only") << QByteArray(" 0.3.0 \r\nnot this\n") << QString()
                                               << QByteArray("0.3.0");
        QTest::newRow("empty file") << QByteArray("\n") << QString() << QByteArray("0.2.9");
        QTest::newRow("environment above file") << QByteArray("0.2.8\n") << QStringLiteral("1.0.0")
                                                << QByteArray("1.0.0");
    }

    void version()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, env);
        QFETCH(QByteArray, expected);
        // A null array means no file at all, which is different from an empty file; cleanup
        // removes the file again.
        if (!file.isNull())
            QVERIFY(writeFile(m_work + QStringLiteral("/radurir.version"), file));
        QMap<QString, QString> vars;
        if (!env.isEmpty())
            vars.insert(QStringLiteral("RADURIR_VERSION"), env);
        // The working folder differs from the daemon's folder, so a passing file row shows the
        // version file is found beside the executable.
        const Run r = run(daemon(), {QStringLiteral("-V")}, m_tmp.path(), vars);
        QVERIFY(r.finished);
        QCOMPARE(r.exitCode, 0);
        // One line whose second blank-separated word is the version.
        QCOMPARE(r.out, "radurir " + expected + " (stand-in build)\n");
    }

    void help()
    {
        // Run by its full path, as the program does; the first line carries that path.
        const Run r = run(daemon(), {QStringLiteral("-h")}, m_tmp.path());
        QVERIFY(r.finished);
        QCOMPARE(r.exitCode, 0);
        const QString text = QString::fromUtf8(r.out);
        // Both the help and the first-line check are printed to standard output with exit code 0.
        QVERIFY2(text.section(QLatin1Char('\n'), 0, 0).contains(daemon()), qPrintable(text));
        // Each option must appear with two blanks before it and one after, as in a usage list.
        for (const char* option : {"-b", "-p", "-t", "-u", "-v", "-w", "-P", "-A", "-e", "-x", "-V", "-h"})
            QVERIFY2(text.contains(QStringLiteral("  %1 ").arg(QLatin1String(option))), option);
    }

    void describe_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("xmlFile");   // the description expected; empty: none
        // A bare name is looked up under src/lua, and a relative path is taken as given from the
        // working folder. When no description exists, or the plug-in itself is missing, the daemon
        // exits non-zero, prints no XML and names the argument on standard error.
        QTest::newRow("bare file name") << QStringLiteral("mailbox_example.lua")
                                        << QStringLiteral("src/lua/mailbox_example.lua.xml");
        QTest::newRow("relative path") << QStringLiteral("src/lua/webmail_demo.lua")
                                       << QStringLiteral("src/lua/webmail_demo.lua.xml");
        QTest::newRow("blanks in the name") << QStringLiteral("my plug in.lua")
                                            << QStringLiteral("src/lua/my plug in.lua.xml");
        QTest::newRow("no description") << QStringLiteral("bare.lua") << QString();
        QTest::newRow("missing plug-in") << QStringLiteral("nowhere.lua") << QString();
    }

    void describe()
    {
        QFETCH(QString, argument);
        QFETCH(QString, xmlFile);
        // Written on every row; rewriting the same content leaves the earlier rows unaffected.
        QVERIFY(writeFile(m_work + QStringLiteral("/src/lua/my plug in.lua"), "PLUGIN_VERSION = \"1.0\"\n"));
        QVERIFY(writeFile(m_work + QStringLiteral("/src/lua/my plug in.lua.xml"),
                          "<?xml version=\"1.0\"?>\n<plugin><name>Blanks</name></plugin>\n"));
        QVERIFY(writeFile(m_work + QStringLiteral("/src/lua/bare.lua"), "PLUGIN_VERSION = \"1.0\"\n"));

        // The command line the program runs, the name in double quotes.
        const QString command = QStringLiteral("cd '%1';./radurir -x \"%2\"").arg(m_work, argument);
        const Run r = run(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command}, m_tmp.path());
        QVERIFY(r.finished);
        // The version line comes first even when the call fails.
        QVERIFY2(r.out.startsWith("radurir 0.2.9 (stand-in build)\n"), r.out.constData());
        if (xmlFile.isEmpty()) {
            QVERIFY(r.exitCode != 0);
            QVERIFY(!r.out.contains("<?xml"));
            QVERIFY(r.err.contains(argument.toUtf8()));
        } else {
            QCOMPARE(r.exitCode, 0);
            // Everything after the version line must equal the description file byte for byte.
            QCOMPARE(r.out.mid(r.out.indexOf('\n') + 1), readFile(m_work + QLatin1Char('/') + xmlFile));
        }
    }

    // The sample descriptions must stay in step with their plug-ins and hold
    // what the plug-in drawer reads.
    void sampleDescriptions()
    {
        // Checks the shipped sample plug-ins against their .xml descriptions, without running the
        // daemon.
        const QDir samples(DaemonFixture::samplePluginsDir());
        const QStringList plugins = samples.entryList({QStringLiteral("*.lua")}, QDir::Files);
        // Exactly three samples; a sample added or removed changes this count.
        QCOMPARE(plugins.size(), 3);
        bool someIncompatible = false;
        for (const QString& name : plugins) {
            const QByteArray lua = readFile(samples.filePath(name));
            const QByteArray xml = readFile(samples.filePath(name + QStringLiteral(".xml")));
            QVERIFY2(!xml.contains("PLUGIN_VERSION"), qPrintable(name));   // or the list would show it
            pugi::xml_document doc;
            QVERIFY2(doc.load_buffer(xml.constData(), static_cast<size_t>(xml.size())), qPrintable(name));
            // Text of the first node matching the XPath, or an empty array when none matches.
            auto text = [&doc](const char* path) { return QByteArray(doc.select_node(path).node().child_value()); };
            auto luaValue = [&lua](const QByteArray& key) {
                // Takes the text between the first two double quotes after the key. Given
                // PLUGIN_VERSION = "1.2.0" it yields 1.2.0.
                const qsizetype open = lua.indexOf('"', lua.indexOf(key));
                return lua.mid(open + 1, lua.indexOf('"', open + 1) - open - 1);
            };
            QCOMPARE(text("/plugin/name"), luaValue("PLUGIN_NAME"));
            QCOMPARE(text("/plugin/version"), luaValue("PLUGIN_VERSION"));
            QCOMPARE(text("/plugin/require_version"), luaValue("PLUGIN_REQUIRE_VERSION"));
            for (const char* path : {"/plugin/license", "/plugin/url", "/plugin/homepage"})
                QVERIFY2(!text(path).isEmpty(), path);
            for (const char* path : {"/plugin/authors", "/plugin/domains", "/plugin/descriptions", "/plugin/parameters"})
                QVERIFY2(doc.select_node(path), path);
            QVERIFY(!text("/plugin/descriptions/description[@lang=\"en\"]").isEmpty());
            // At least one sample must need 9.0.0, above the built-in version, so the drawer's
            // incompatible case has data to show.
            someIncompatible = someIncompatible || luaValue("PLUGIN_REQUIRE_VERSION") == "9.0.0";
        }
        QVERIFY(someIncompatible);
    }

    void metadataVerbatim()
    {
        QTemporaryDir catalog;
        // Odd on purpose: CR LF, runs of empty lines, a key with no blank after its colon and an
        // unusual value. The metadata file is passed through exactly as written.
        const QByteArray odd = "module_name: a\nversion: 1.0\r\n\n\nmodule_name:b\ncan_update: maybe\n";
        QVERIFY(writeFile(catalog.path() + QStringLiteral("/metadata.txt"), odd));
        const QMap<QString, QString> env{{QStringLiteral("RADURIR_CATALOG"), catalog.path()}};
        // Proxy options may come before -e, as the program passes them.
        const Run r = run(daemon(),
                          {QStringLiteral("-P"), QStringLiteral("proxy.test:3128"), QStringLiteral("-A"),
                           QStringLiteral("u:p"), QStringLiteral("-e"), QStringLiteral("updater.lua"),
                           QStringLiteral("php"), QStringLiteral("fetch_modules_metadata")},
                          m_work, env);
        QVERIFY(r.finished);
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, odd);

        const Run missing = run(daemon(), {QStringLiteral("-e"), QStringLiteral("updater.lua"), QStringLiteral("php"),
                                           QStringLiteral("fetch_modules_metadata")},
                                m_work, {{QStringLiteral("RADURIR_CATALOG"), catalog.path() + QStringLiteral("/none")}});
        // A catalog folder that does not exist gives exit code 1 and nothing on standard output.
        QCOMPARE(missing.exitCode, 1);
        QVERIFY(missing.out.isEmpty());
    }

    void metadataFromCatalog()
    {
        // A working folder where alpha is installed older and delta as a module at the same version.
        QTemporaryDir work;
        QVERIFY(m_daemon.installInto(work.path()));
        QVERIFY(writeFile(work.path() + QStringLiteral("/src/lua/alpha.lua"), "PLUGIN_VERSION = \"1.0.0\"\n"));
        QVERIFY(writeFile(work.path() + QStringLiteral("/modules/include/delta.lua"), "MODULE_VERSION = \"2.0.0\"\n"));
        const Run r = run(work.path() + QStringLiteral("/radurir"),
                          {QStringLiteral("-e"), QStringLiteral("updater.lua"), QStringLiteral("php"),
                           QStringLiteral("fetch_modules_metadata")},
                          work.path(), {{QStringLiteral("RADURIR_CATALOG"), m_catalog}});
        QVERIFY(r.finished);
        QCOMPARE(r.exitCode, 0);
        // Blocks separated by one empty line, nothing before the first.
        const QList<QByteArray> blocks = QByteArray(r.out).replace("\n\n", "\f").split('\f');
        QCOMPARE(blocks.size(), 3);
        const QStringList keys{"module_name", "local_version", "local_path_old", "version", "require_version",
                               "can_update", "should_update", "why_cannot_update"};
        // Traced values: alpha is installed at 1.0.0, below the catalog's 1.2.0, so it can and
        // should update. beta.gamma is not installed, so it reports 0.0.0 and an empty path, and
        // it cannot update because it requires 9.0.0. delta is installed at the catalog's 2.0.0,
        // so it can update but need not.
        const QList<QStringList> expected{
            {"alpha", "1.0.0", "./src/lua/alpha.lua", "1.2.0", "0.2.0", "true", "true", ""},
            {"beta.gamma", "0.0.0", "", "0.5.0", "9.0.0", "false", "true", "requires radurir 9.0.0 or later"},
            {"delta", "2.0.0", "./modules/include/delta.lua", "2.0.0", "0.1.0", "true", "false", ""},
        };
        for (int b = 0; b < blocks.size(); ++b)
            for (int k = 0; k < keys.size(); ++k)
                QCOMPARE(valueOf(blocks[b], keys[k].toUtf8()), expected[b][k]);

        // Without RADURIR_CATALOG the catalog beside the executable serves.
        const Run beside = run(DaemonFixture::builtDaemon(),
                               {QStringLiteral("-e"), QStringLiteral("updater.lua"), QStringLiteral("php"),
                                QStringLiteral("fetch_modules_metadata")},
                               work.path());
        QCOMPARE(beside.exitCode, 0);
        QVERIFY(beside.out.contains("module_name: mailbox_example\n"));
    }

    void fetchModule_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("source");   // the file expected on standard output
        // A dotted name is served byte for byte with its CR LF intact. An unknown name, a path
        // that climbs out, a slash or an empty name all give exit code 1, an empty standard output
        // and a message on standard error.
        QTest::newRow("plug-in") << QStringLiteral("alpha") << 0 << QStringLiteral("/modules/alpha.lua");
        QTest::newRow("dotted name, CR LF kept") << QStringLiteral("beta.gamma") << 0
                                                 << QStringLiteral("/modules/beta.gamma.lua");
        QTest::newRow("missing") << QStringLiteral("omega") << 1 << QString();
        QTest::newRow("climbing out") << QStringLiteral("../../secret") << 1 << QString();
        QTest::newRow("slash") << QStringLiteral("x/alpha") << 1 << QString();
        QTest::newRow("empty") << QString() << 1 << QString();
    }

    void fetchModule()
    {
        QFETCH(QString, name);
        QFETCH(int, exitCode);
        QFETCH(QString, source);
        const Run r = run(daemon(),
                          {QStringLiteral("-e"), QStringLiteral("updater.lua"), QStringLiteral("php"),
                           QStringLiteral("fetch_module"), name},
                          m_work, {{QStringLiteral("RADURIR_CATALOG"), m_catalog}});
        QVERIFY(r.finished);
        QCOMPARE(r.exitCode, exitCode);
        QCOMPARE(r.out, source.isEmpty() ? QByteArray() : readFile(m_catalog + source));
        if (exitCode != 0)
            QVERIFY(!r.err.isEmpty());
    }

    void updaterSleepAndFailure()
    {
        const QStringList args{QStringLiteral("-e"), QStringLiteral("updater.lua"), QStringLiteral("php"),
                               QStringLiteral("fetch_modules_metadata")};
        QProcess slow;
        // A thirty-second sleep keeps the process alive while its process-list entry is checked.
        slow.setProcessEnvironment(cleanEnvironment({{QStringLiteral("RADURIR_CATALOG"), m_catalog},
                                                     {QStringLiteral("RADURIR_UPDATER_SLEEP"), QStringLiteral("30")}}));
        slow.setWorkingDirectory(m_work);
        slow.start(daemon(), args);
        QVERIFY(slow.waitForStarted());
        // It waits, visible in the process list with its updater arguments,
        // until a plain kill ends it.
        const QList<qint64> pids = DaemonFixture::waitForPids(m_work);
        // Exactly one process runs from the working folder, and it is this child.
        QCOMPARE(pids, QList<qint64>{slow.processId()});
        QCOMPARE(DaemonFixture::cmdlineOf(pids.first()), QStringList{daemon()} + args);
        // It is still running after 300 ms, so the sleep is really in effect.
        QVERIFY(!slow.waitForFinished(300));
        ::kill(static_cast<pid_t>(pids.first()), SIGTERM);
        QVERIFY(slow.waitForFinished(Patience));
        // Here SIGTERM ends the process by signal, and no partial metadata is written first.
        QCOMPARE(slow.exitStatus(), QProcess::CrashExit);
        QVERIFY(slow.readAllStandardOutput().isEmpty());

        QElapsedTimer clock;
        clock.start();
        // A fractional sleep is accepted. The 450 ms lower bound leaves 50 ms of slack below the
        // asked half second.
        const Run late = run(daemon(), args, m_work,
                             {{QStringLiteral("RADURIR_CATALOG"), m_catalog},
                              {QStringLiteral("RADURIR_UPDATER_SLEEP"), QStringLiteral("0.5")}});
        QVERIFY(clock.elapsed() >= 450);
        QCOMPARE(late.exitCode, 0);
        QVERIFY(late.out.contains("module_name: alpha"));

        const Run failed = run(daemon(), args, m_work,
                               {{QStringLiteral("RADURIR_CATALOG"), m_catalog},
                                {QStringLiteral("RADURIR_UPDATER_FAIL"), QStringLiteral("3")}});
        // The exit code asked for is passed through, with nothing on standard output.
        QCOMPARE(failed.exitCode, 3);
        QVERIFY(failed.out.isEmpty());
    }

    void updaterWarningsGoToStandardError()
    {
        const QStringList args{QStringLiteral("-e"), QStringLiteral("updater.lua"), QStringLiteral("php"),
                               QStringLiteral("fetch_modules_metadata")};
        const Run quiet = run(daemon(), args, m_work, {{QStringLiteral("RADURIR_CATALOG"), m_catalog}});
        const Run noisy = run(daemon(), args, m_work,
                              {{QStringLiteral("RADURIR_CATALOG"), m_catalog},
                               {QStringLiteral("RADURIR_UPDATER_STDERR"), QStringLiteral("1")}});
        QCOMPARE(noisy.exitCode, 0);
        QCOMPARE(noisy.out, quiet.out);
        QVERIFY(quiet.err.isEmpty());
        // Warnings change standard error only: standard output matches the quiet run, and
        // "warning" appears three times on standard error.
        QCOMPARE(noisy.err.count("warning"), 3);
    }

    void badUsage_data()
    {
        QTest::addColumn<QStringList>("args");
        // Every row must give exit code 2, a "Usage: " text on standard error and nothing on
        // standard output. 70000 is above the largest TCP port, 65535.
        QTest::newRow("unknown option") << QStringList{"-z"};
        QTest::newRow("stray word") << QStringList{"-p", "2000", "now"};
        QTest::newRow("port not a number") << QStringList{"-p", "abc"};
        QTest::newRow("port too high") << QStringList{"-p", "70000"};
        QTest::newRow("port missing") << QStringList{"-p"};
        QTest::newRow("no connections") << QStringList{"-t", "0"};
        QTest::newRow("proxy without port") << QStringList{"-P", "proxy.test"};
        QTest::newRow("credentials without colon") << QStringList{"-A", "user"};
        QTest::newRow("other script") << QStringList{"-e", "other.lua", "php", "fetch_modules_metadata"};
        QTest::newRow("module name missing") << QStringList{"-e", "updater.lua", "php", "fetch_module"};
    }

    void badUsage()
    {
        QFETCH(QStringList, args);
        const Run r = run(daemon(), args, m_work);
        QVERIFY(r.finished);
        QCOMPARE(r.exitCode, 2);
        QVERIFY(r.err.contains("Usage: "));
        QVERIFY(r.out.isEmpty());
    }

    // Started with the program's own command line: in the background, no
    // terminal, the report appended to radurir.log.
    void serviceAsLaunched()
    {
        const quint16 port = DaemonFixture::freePort();
        QVERIFY(port);
        const QString log = m_work + QStringLiteral("/radurir.log");
        // The log is filled in advance, so the check at 686 proves the daemon appends to it rather
        // than truncating it.
        QVERIFY(writeFile(log, "Logfile deleted.\n"));
        // nohup, appended output and the trailing ampersand mean the shell returns at once while
        // the daemon keeps running alone.
        const QString command = QStringLiteral("cd '%1' ;nohup ./radurir  -b 127.0.0.1 -p %2 >> radurir.log 2>&1 &")
                                    .arg(m_work)
                                    .arg(port);
        QProcess shell;
        shell.setProcessEnvironment(cleanEnvironment({}));
        shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
        QVERIFY(shell.waitForFinished(Patience));

        const QList<qint64> pids = DaemonFixture::waitForPids(m_work);
        QCOMPARE(pids.size(), 1);
        QVERIFY(waitForText(log, "listening on 127.0.0.1:" + QByteArray::number(port)));
        // The command line is recorded as the shell passed it, with the relative ./radurir.
        QCOMPARE(DaemonFixture::cmdlineOf(pids.first()),
                 (QStringList{"./radurir", "-b", "127.0.0.1", "-p", QString::number(port)}));
        QVERIFY(DaemonFixture::waitForPort(port));
        QVERIFY(readFile(log).startsWith("Logfile deleted.\nradurir 0.2.9 (stand-in build) listening"));

        QTcpSocket client;
        client.connectToHost(QStringLiteral("127.0.0.1"), port);
        QVERIFY(client.waitForConnected(Patience));
        // Greeting first, then -ERR for a command it does not serve. A lowercase quit is accepted
        // and answered with +OK.
        QCOMPARE(readReply(client), QByteArray("+OK radurir stand-in ready\r\n"));
        QVERIFY(waitForText(log, "connection from 127.0.0.1:"));
        client.write("STAT\r\n");
        QCOMPARE(readReply(client), QByteArray("-ERR not supported\r\n"));
        client.write("quit\r\n");
        QCOMPARE(readReply(client), QByteArray("+OK bye\r\n"));
        // The server may already have closed the connection before this check.
        QVERIFY(client.state() == QAbstractSocket::UnconnectedState || client.waitForDisconnected(Patience));

        ::kill(static_cast<pid_t>(pids.first()), SIGTERM);
        QVERIFY(DaemonFixture::waitForNoPids(m_work));
        // On SIGTERM it logs its stop line, exits and frees the port.
        QVERIFY(readFile(log).endsWith("radurir stopped (SIGTERM)\n"));
        QVERIFY(!DaemonFixture::isListening(port));
    }

    void serviceOptions()
    {
        const quint16 port = DaemonFixture::freePort();
        const QString out = m_tmp.path() + QStringLiteral("/options.log");
        QProcess service;
        service.setProcessEnvironment(cleanEnvironment({}));
        // Standard output goes to a file so that the report can be read once the daemon has
        // exited.
        service.setStandardOutputFile(out);
        service.setWorkingDirectory(m_work);
        service.start(daemon(), {"-b", "127.0.0.1", "-p", QString::number(port), "-t", "2", "-w", "-u",
                                 "Agent \"X\" 1.0", "-P", "proxy.test:3128", "-A", "someone:s3cret"});
        QVERIFY(DaemonFixture::waitForPort(port));

        // A daemon whose file was replaced while it runs is still found.
        QVERIFY(m_daemon.installInto(m_work));
        QCOMPARE(DaemonFixture::pidsRunningFrom(m_work), QList<qint64>{service.processId()});

        // Two clients at once; a third is over the limit.
        QTcpSocket first, second, third;
        // These two take the whole "-t 2" limit before the third client connects.
        for (QTcpSocket* socket : {&first, &second}) {
            socket->connectToHost(QStringLiteral("127.0.0.1"), port);
            QVERIFY(socket->waitForConnected(Patience));
            QCOMPARE(readReply(*socket), QByteArray("+OK radurir stand-in ready\r\n"));
        }
        third.connectToHost(QStringLiteral("127.0.0.1"), port);
        QVERIFY(third.waitForConnected(Patience));
        // A client over the limit is still accepted, then told and turned away.
        QCOMPARE(readReply(third), QByteArray("-ERR too many connections\r\n"));
        second.write("PASS s3cret\r\n");
        QCOMPARE(readReply(second), QByteArray("-ERR not supported\r\n"));
        first.write("QUIT\r\n");
        QCOMPARE(readReply(first), QByteArray("+OK bye\r\n"));

        ::kill(static_cast<pid_t>(service.processId()), SIGTERM);
        QVERIFY(service.waitForFinished(Patience));
        // Unlike the updater run, the service handles SIGTERM and exits normally with code 0.
        QCOMPARE(service.exitStatus(), QProcess::NormalExit);
        QCOMPARE(service.exitCode(), 0);
        const QByteArray report = readFile(out);
        QVERIFY(report.contains("at most 2 connections, detailed report"));
        QVERIFY(report.contains("browser identity: Agent \"X\" 1.0\n"));
        QVERIFY(report.contains("HTTP proxy: proxy.test:3128 (with credentials)\n"));
        QVERIFY(report.contains("refused (too many connections)"));
        QVERIFY(report.contains("command PASS from 127.0.0.1:"));
        // PASS is logged as a command, but the password itself never appears in the report, nor
        // does the -A password.
        QVERIFY2(!report.contains("s3cret"), report.constData());
    }

    void ignoredSigterm()
    {
        const quint16 port = DaemonFixture::freePort();
        QProcess service;
        // With this switch SIGTERM is only logged; the process keeps running until killAll ends it
        // by signal.
        service.setProcessEnvironment(cleanEnvironment({{QStringLiteral("RADURIR_IGNORE_SIGTERM"), "1"}}));
        service.start(daemon(), {"-b", "127.0.0.1", "-p", QString::number(port)});
        QVERIFY(DaemonFixture::waitForPort(port));
        ::kill(static_cast<pid_t>(service.processId()), SIGTERM);
        QVERIFY(!service.waitForFinished(500));
        QCOMPARE(DaemonFixture::pidsRunningFrom(m_work), QList<qint64>{service.processId()});
        QVERIFY(m_daemon.killAll());
        QVERIFY(service.waitForFinished(Patience));
        QCOMPARE(service.exitStatus(), QProcess::CrashExit);
        QVERIFY(service.readAllStandardOutput().contains("ignoring SIGTERM"));
    }

    void refusesToStart_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("occupy");
        QTest::addColumn<QString>("failSwitch");
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("asked to fail") << QStringLiteral("127.0.0.1") << false << QStringLiteral("1")
                                       << QByteArray("RADURIR_FAIL_AT_START");
        QTest::newRow("port in use") << QStringLiteral("127.0.0.1") << true << QString()
                                     << QByteArray("cannot listen on 127.0.0.1:");
        QTest::newRow("bad address") << QStringLiteral("300.1.2.3") << false << QString()
                                     << QByteArray("invalid address 300.1.2.3");
    }

    void refusesToStart()
    {
        QFETCH(QString, address);
        QFETCH(bool, occupy);
        QFETCH(QString, failSwitch);
        QFETCH(QByteArray, message);
        QTcpServer holder;
        quint16 port = DaemonFixture::freePort();
        // Listening on port 0 lets the system choose a free port, which the daemon is then told to
        // use. holder stays in scope and keeps the port taken until the test returns.
        if (occupy) {
            QVERIFY(holder.listen(QHostAddress::LocalHost, 0));
            port = holder.serverPort();
        }
        QMap<QString, QString> env;
        if (!failSwitch.isEmpty())
            env.insert(QStringLiteral("RADURIR_FAIL_AT_START"), failSwitch);
        // It ends by itself (a daemon that served instead would run on).
        const Run r = run(daemon(), {"-b", address, "-p", QString::number(port)}, m_work, env, 30000);
        QVERIFY(r.finished);
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(message), r.err.constData());
        QVERIFY(!r.out.contains(message));   // errors go to standard error only
        // A failed start leaves no process running from the working folder.
        QVERIFY(DaemonFixture::pidsRunningFrom(m_work).isEmpty());
    }

    void archives()
    {
        // The build's archive: the daemon and its version at the top, the plug-ins under src/lua/.
        QTemporaryDir unpacked;
        // The build archive must unpack to an executable daemon, a version file holding 0.2.9, the
        // same plug-ins as the samples, a description and an updater catalog entry.
        QCOMPARE(QProcess::execute(QStringLiteral("tar"), {"xzf", DaemonFixture::builtArchive(), "-C", unpacked.path()}), 0);
        QDir root(unpacked.path());
        QVERIFY(QFileInfo(root.filePath("radurir")).isExecutable());
        QCOMPARE(readFile(root.filePath("radurir.version")), QByteArray("0.2.9\n"));
        QCOMPARE(QDir(root.filePath("src/lua")).entryList({"*.lua"}, QDir::Files),
                 QDir(DaemonFixture::samplePluginsDir()).entryList({"*.lua"}, QDir::Files));
        QVERIFY(QFileInfo(root.filePath("src/lua/mailbox_example.lua.xml")).isFile());
        QVERIFY(QFileInfo(root.filePath("updater_catalog/modules/mailbox_example.lua")).isFile());
        m_daemon.watch(unpacked.path());
        QCOMPARE(run(root.filePath("radurir"), {"-V"}, unpacked.path()).out, QByteArray("radurir 0.2.9 (stand-in build)\n"));

        // A test archive with an older daemon and a plug-in of its own.
        QTemporaryDir made;
        // An archive with an older version, no sample plug-ins and one extra file; the unpacked
        // folder must hold that file only.
        DaemonFixture::ArchiveSpec spec;
        spec.version = QStringLiteral("0.2.8");
        spec.samplePlugins = false;
        spec.files.insert(QStringLiteral("src/lua/own.lua"), "PLUGIN_VERSION = \"1.0\"\n");
        const QString archive = made.path() + QStringLiteral("/gandry_engine_osx.tar.gz");
        QString error;
        QVERIFY2(DaemonFixture::makeArchive(archive, spec, &error), qPrintable(error));
        const QString into = made.path() + QStringLiteral("/w");
        QDir().mkpath(into);
        QCOMPARE(QProcess::execute(QStringLiteral("tar"), {"xzf", archive, "-C", into}), 0);
        m_daemon.watch(into);
        QCOMPARE(run(into + QStringLiteral("/radurir"), {"-V"}, into).out, QByteArray("radurir 0.2.8 (stand-in build)\n"));
        QCOMPARE(QDir(into + QStringLiteral("/src/lua")).entryList(QDir::Files), QStringList{"own.lua"});

        // An entry path that climbs out of the archive root makes makeArchive fail and name the
        // path in the error.
        spec.files.insert(QStringLiteral("../escape.lua"), "x");
        QVERIFY(!DaemonFixture::makeArchive(archive, spec, &error));
        QVERIFY(error.contains(QStringLiteral("../escape.lua")));
    }
};

QTEST_MAIN(TestStandIn)
#include "tst_standin.moc"
