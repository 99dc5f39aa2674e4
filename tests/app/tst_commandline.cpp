#include "TempHome.h"

#include "core/CommandLine.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QtTest>

// The program's command line: help and version answered on a terminal with
// no display at all, everything else left to the program.
class TestCommandLine : public QObject
{
    Q_OBJECT

    // The program, run to its end with no window system of any kind to
    // reach: none named, none in the environment.
    struct Run {
        int exitCode = -1;
        QByteArray out;
        QByteArray err;
    };
    static Run runWithoutDisplay(const QStringList& arguments)
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "WAYLAND_SOCKET"})
            environment.remove(QLatin1String(name));
        process.setProcessEnvironment(environment);
        process.start(TempHome::binDir() + QStringLiteral("/tolvane"), arguments);
        Run run;
        if (!process.waitForFinished(60000)) {
            process.kill();
            process.waitForFinished(5000);
            return run;
        }
        run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.out = process.readAllStandardOutput();
        run.err = process.readAllStandardError();
        return run;
    }

private slots:
    void earlyRequests_data()
    {
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<int>("expected");
        const int run = int(CommandLine::Request::Run);
        const int help = int(CommandLine::Request::Help);
        const int version = int(CommandLine::Request::Version);
        QTest::newRow("nothing") << QStringList() << run;
        QTest::newRow("an action") << QStringList{"--action", "Log"} << run;
        QTest::newRow("--version") << QStringList{"--version"} << version;
        QTest::newRow("-v") << QStringList{"-v"} << version;
        QTest::newRow("--help") << QStringList{"--help"} << help;
        QTest::newRow("-h") << QStringList{"-h"} << help;
        QTest::newRow("-?") << QStringList{"-?"} << help;
        QTest::newRow("after an action") << QStringList{"--action", "Wind", "--version"} << version;
        QTest::newRow("the first of two") << QStringList{"--help", "--version"} << help;
        QTest::newRow("an action's command is no option") << QStringList{"--action", "--version"} << run;
        QTest::newRow("after --") << QStringList{"--", "--version"} << run;
        // Qt's, shown with the Qt options once the application object exists.
        QTest::newRow("--help-all") << QStringList{"--help-all"} << run;
        QTest::newRow("-platform xcb") << QStringList{"-platform", "xcb"} << run;
    }

    void earlyRequests()
    {
        QFETCH(QStringList, words);
        QFETCH(int, expected);
        QCOMPARE(int(CommandLine::early(QStringList{QStringLiteral("/usr/bin/tolvane")} + words)), expected);
    }

    // Printed and ended with success where no display exists; nothing of the
    // program was started (no working folder, no preferences, no socket).
    void answeredWithoutDisplay_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("expected");
        QTest::newRow("--version") << QStringLiteral("--version") << QStringLiteral("Tolvane 2.9\n");
        QTest::newRow("--help") << QStringLiteral("--help")
                                << CommandLine::helpText(TempHome::binDir() + QStringLiteral("/tolvane"));
    }

    void answeredWithoutDisplay()
    {
        QFETCH(QString, word);
        QFETCH(QString, expected);
        TempHome home;
        const Run run = runWithoutDisplay({word});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(QString::fromLocal8Bit(run.out), expected);
        QCOMPARE(run.err, QByteArray());
        const auto everything = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System;
        QVERIFY(!QFileInfo::exists(home.workingDir()));
        QCOMPARE(QDir(home.configHome()).entryList(everything), QStringList());
        QCOMPARE(QDir(home.home() + QStringLiteral("/runtime")).entryList(everything), QStringList());
    }

    // The help speaks of the desktop entry's four actions, in usage lines a
    // terminal shows whole.
    void helpTellsTheDesktopActions()
    {
        const QString text = CommandLine::helpText(QStringLiteral("/opt/bin/tolvane"));
        QVERIFY(text.startsWith(QStringLiteral("Usage: tolvane [options]\n")));
        QVERIFY(text.contains(QStringLiteral("-v, --version")));
        const QString actions = text.mid(text.indexOf(QStringLiteral("--action <command>")));
        QVERIFY(!actions.isEmpty());
        const QString flat = actions.simplified();
        QVERIFY(flat.contains(QStringLiteral("desktop entry's actions")));
        for (const char* said : {"Serv starts or stops the gandryd service", "Wind shows or hides the window",
                                 "Log shows the log", "Plug shows the plug-ins folder"})
            QVERIFY2(flat.contains(QLatin1String(said)), said);
        QVERIFY(!text.contains(QStringLiteral("dock"), Qt::CaseInsensitive));
        for (const QString& line : text.split(QLatin1Char('\n')))
            QVERIFY2(line.size() <= 79, qPrintable(line));
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
