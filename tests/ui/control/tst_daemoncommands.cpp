// ctest-lock: daemon
#include "platform/Shell.h"
#include "platform/ShellQuote.h"
#include "ui/control/DaemonCommands.h"

#include "DaemonFixture.h"

#include <QtTest>

using namespace DaemonCommands;

namespace {
// Its text is also put in identityText by allOff, so a ticked identity box with untouched text
// adds no -u (case 4).
const QString Placeholder = QStringLiteral("(a random browser)");

// Options as built by default, with only the placeholder set; each case ticks what it needs.
Options allOff()
{
    Options o;
    o.identityPlaceholder = Placeholder;
    o.identityText = Placeholder;
    return o;
}

// The words /bin/sh makes of a parameter line.
QStringList wordsOf(const QString& parameters)
{
    // Runs the line through a real /bin/sh loop that prints each word followed by a NUL. The test
    // therefore sees the shell's own word splitting, and any command substitution would run. For "
    // -p '2000'" the output is "-p\0" "2000\0" "\0", which splits into "-p", "2000", "" and "",
    // and both trailing entries are removed.
    platform::Shell shell;
    shell.Execute(QStringLiteral("for w in ") + parameters + QStringLiteral(" ''; do printf '%s\\0' \"$w\"; done"));
    QStringList words = shell.Result().split(QChar(0));
    words.removeLast();   // after the last NUL
    words.removeLast();   // the '' that keeps an empty line valid
    return words;
}
} // namespace

class TestDaemonCommands : public QObject
{
    Q_OBJECT
private slots:
    // caseNo selects the Options built in the switch below. A null line means only the words are
    // compared, not the exact text.
    void parameterLine_data()
    {
        QTest::addColumn<int>("caseNo");
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<QString>("line");
        QTest::newRow("nothing ticked") << 0 << QStringList{} << QString();
        // Log format row 1 gives -w, row 0 gives -v (case 6) and row -1 also gives -w (case 7).
        // Flags without values are followed by a blank.
        QTest::newRow("every option") << 1
            << QStringList{"-b", "127.0.0.1", "-p", "2001", "-t", "7", "-u", "My Browser/1.0", "-w", "-P",
                           "proxy.lan:3128", "-A", "me:secret"}
            << " -b '127.0.0.1' -p '2001' -t '7' -u 'My Browser/1.0' -w  -P 'proxy.lan:3128' -A 'me:secret'";
        // Port 2001 is ticked, yet only the custom line's words appear; its extra spaces are not
        // compared.
        QTest::newRow("custom wins over the boxes") << 2 << QStringList{"-p", "2500", "-u", "A B"} << QString();
        // A ticked custom box with an empty line gives no words at all, even with port ticked.
        QTest::newRow("custom empty") << 3 << QStringList{} << QString();
        QTest::newRow("identity left at placeholder") << 4 << QStringList{"-p", "2000"} << " -p '2000'";
        // -A appears only together with -P.
        QTest::newRow("auth without proxy") << 5 << QStringList{} << QString();
        QTest::newRow("standard format row") << 6 << QStringList{"-v"} << " -v ";
        QTest::newRow("format with no row") << 7 << QStringList{"-w"} << " -w ";
        // Every shell metacharacter must come out as literal text inside a single word; proxy
        // address and port are joined as "$(touch x):`id`".
        QTest::newRow("hostile values") << 8
            << QStringList{"-b", "1.2.3.4; touch x", "-u", "a\"b'c", "-P", "$(touch x):`id`", "-A",
                           "u v:a b;$(touch x)\"'"}
            << QString();
    }

    void parameterLine()
    {
        QFETCH(int, caseNo);
        QFETCH(QStringList, words);
        QFETCH(QString, line);
        Options o = allOff();
        switch (caseNo) {
        case 1:
            o.address = true, o.addressText = "127.0.0.1";
            o.port = true, o.portText = "2001";
            o.maxConnections = true, o.maxConnectionsText = "7";
            o.identity = true, o.identityText = "My Browser/1.0";
            o.logFormat = true, o.logFormatRow = 1;
            o.proxy = true, o.proxyAddress = "proxy.lan", o.proxyPort = "3128";
            o.proxyAuth = true, o.proxyUser = "me", o.proxyPassword = "secret";
            break;
        case 2:
            o.port = true, o.portText = "2001";
            o.customParam = true, o.customLine = " -p 2500  -u \"A B\" ";
            break;
        case 3:
            o.port = true, o.portText = "2001";
            o.customParam = true;
            break;
        case 4:
            o.identity = true;
            o.port = true, o.portText = "2000";
            break;
        case 5:
            o.proxyAuth = true, o.proxyUser = "me", o.proxyPassword = "pw";
            break;
        case 6:
            o.logFormat = true, o.logFormatRow = 0;
            break;
        case 7:
            o.logFormat = true, o.logFormatRow = -1;
            break;
        case 8:
            o.address = true, o.addressText = "1.2.3.4; touch x";
            o.identity = true, o.identityText = "a\"b'c";
            o.proxy = true, o.proxyAddress = "$(touch x)", o.proxyPort = "`id`";
            o.proxyAuth = true, o.proxyUser = "u v", o.proxyPassword = "a b;$(touch x)\"'";
            break;
        }
        const QString parameters = DaemonCommands::parameterLine(o);
        if (!line.isNull())
            QCOMPARE(parameters, line);
        QCOMPARE(wordsOf(parameters), words);
    }

    void probeOutput_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<int>("pid");
        // -1 when no line names the daemon as its program.
        QTest::newRow("empty") << QString() << -1;
        QTest::newRow("daemon") << "  4242 ./radurir -p 2001\n" << 4242;
        QTest::newRow("full path") << "4242 /home/me/.local/share/Tolvane/radurir\n" << 4242;
        QTest::newRow("first of two") << "4242 ./radurir\n 4300 ./radurir -p 2002\n" << 4242;
        QTest::newRow("error text") << "ps: unknown option\n" << -1;
        // These rows show that only lines whose program is the daemon itself count. A name seen
        // only in an argument (less, tail) does not count. Nor does an updater run carrying the
        // module check, even after other options, a defunct entry, pids 0 and 1, or a program
        // whose name merely starts with the daemon's. A full path to the daemon does match.
        QTest::newRow("viewer of the report") << "777 less radurir.log\n" << -1;
        QTest::newRow("viewer then daemon") << "777 tail -f radurir.log\n4242 ./radurir\n" << 4242;
        QTest::newRow("updater") << "888 ./radurir -e updater.lua php fetch_module x\n" << -1;
        QTest::newRow("updater with proxy") << "888 ./radurir -P h:1 -A u:p -e updater.lua php fetch_modules_metadata\n"
                                            << -1;
        QTest::newRow("defunct") << "999 [radurir] <defunct>\n" << -1;
        QTest::newRow("process 0 and 1") << "0 radurir\n1 radurir\n" << -1;
        QTest::newRow("other program with the name inside") << "555 ./radurir-helper\n" << -1;
    }

    void probeOutput()
    {
        QFETCH(QString, output);
        QFETCH(int, pid);
        QCOMPARE(pidFromProbe(output, QStringLiteral("radurir"), QStringLiteral("-e updater.lua php")), pid);
    }

    // No command for pid 0 or below, or for 1: in the shell, kill 0 signals the caller's own
    // process group and kill -1 every process it may signal.
    void stopNeverSignalsZeroOrOne()
    {
        QCOMPARE(stopCommand(0), QString());
        QCOMPARE(stopCommand(1), QString());
        QCOMPARE(stopCommand(-1), QString());
        QCOMPARE(stopCommand(4242), QStringLiteral("kill 4242"));
    }

    void launchProbeAndStopTheStandIn()
    {
        QTemporaryDir home;
        // Spaces, double quotes and an apostrophe in the folder name test ShellEscapePath inside
        // the launch command.
        const QString dir = home.filePath(QStringLiteral("my \"odd\" it's dir"));
        DaemonFixture daemon;
        QVERIFY(daemon.installInto(dir));
        // Built the same way as the application's WorkingUNIXDir: escaped path plus a slash.
        const QString w = platform::ShellEscapePath(dir) + QLatin1Char('/');

        Options o = allOff();
        o.address = true, o.addressText = "127.0.0.1";
        o.port = true, o.portText = QString::number(DaemonFixture::freePort());
        o.proxy = true, o.proxyAddress = "proxy.lan", o.proxyPort = "3128";
        o.proxyAuth = true, o.proxyUser = "me", o.proxyPassword = "a b;$(touch x)\"'";
        platform::Shell launch;
        launch.Execute(launchCommand(w, QStringLiteral("radurir"), DaemonCommands::parameterLine(o)));
        const QList<qint64> pids = DaemonFixture::waitForPids(dir);
        QCOMPARE(pids.size(), 1);
        // The daemon receives each value as one argument, and the file x not existing shows no
        // substitution ran.
        QCOMPARE(DaemonFixture::cmdlineOf(pids.first()),
                 (QStringList{"./radurir", "-b", "127.0.0.1", "-p", o.portText, "-P", "proxy.lan:3128", "-A",
                              "me:a b;$(touch x)\"'"}));
        QVERIFY(!QFile::exists(QDir(dir).filePath(QStringLiteral("x"))));
        QVERIFY(DaemonFixture::waitForPort(o.portText.toUShort()));

        platform::Shell probe;
        probe.Execute(probeCommand(QStringLiteral("radurir"), QStringLiteral("-e updater.lua php")));
        const int pid = pidFromProbe(probe.Result(), QStringLiteral("radurir"), QStringLiteral("-e updater.lua php"));
        // Other stand-ins may run on this machine; ours must be among the matches.
        QVERIFY(pid > 1);
        QVERIFY(probe.Result().contains(QString::number(pids.first())));

        platform::Shell stop;
        stop.Execute(stopCommand(int(pids.first())));
        QVERIFY(DaemonFixture::waitForNoPids(dir));
        QFile log(QDir(dir).filePath(QStringLiteral("radurir.log")));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(log.readAll().contains("listening on 127.0.0.1:" + o.portText.toUtf8()));
        QVERIFY(!log.readAll().contains("secret"));

        platform::Shell version;
        version.Execute(versionCommand(w, QStringLiteral("radurir")));
        QCOMPARE(versionLine(version.Result()).section(QLatin1Char(' '), 1, 1), DaemonFixture::builtVersion());
    }
};

// No widgets are used, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestDaemonCommands)
#include "tst_daemoncommands.moc"
