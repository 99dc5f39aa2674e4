#include "TempHome.h"

#include "core/CommandLine.h"
#include "core/LocalizationModule.h"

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
    void reading_data()
    {
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<int>("expected");
        QTest::addColumn<QString>("action");   // Run: the action read; Wrong: the wrong word
        const int run = int(CommandLine::Request::Run);
        const int help = int(CommandLine::Request::Help);
        const int all = int(CommandLine::Request::HelpAll);
        const int version = int(CommandLine::Request::Version);
        const int wrong = int(CommandLine::Request::Wrong);
        QTest::newRow("nothing") << QStringList() << run << "";
        QTest::newRow("an action") << QStringList{"--action", "Log"} << run << "Log";
        QTest::newRow("an action joined") << QStringList{"--action=Plug"} << run << "Plug";
        QTest::newRow("--version") << QStringList{"--version"} << version << "";
        QTest::newRow("-v") << QStringList{"-v"} << version << "";
        QTest::newRow("--help") << QStringList{"--help"} << help << "";
        QTest::newRow("-h") << QStringList{"-h"} << help << "";
        QTest::newRow("-?") << QStringList{"-?"} << help << "";
        QTest::newRow("--help-all") << QStringList{"--help-all"} << all << "";
        QTest::newRow("after an action") << QStringList{"--action", "Wind", "--version"} << version << "Wind";
        QTest::newRow("the first of two") << QStringList{"--help", "--version"} << help << "";
        QTest::newRow("after --") << QStringList{"--", "--version", "--bogus"} << run << "";
        QTest::newRow("a word that is no option") << QStringList{"file.txt"} << run << "";
        // Qt's own, which the application object takes.
        QTest::newRow("-platform xcb") << QStringList{"-platform", "xcb"} << run << "";
        QTest::newRow("--platform=offscreen") << QStringList{"--platform=offscreen"} << run << "";
        QTest::newRow("-reverse") << QStringList{"-reverse", "--action", "Serv"} << run << "Serv";
        QTest::newRow("a wrong option") << QStringList{"--bogus"} << wrong << "--bogus";
        QTest::newRow("a wrong option before help") << QStringList{"--bogus", "--help"} << wrong << "--bogus";
        QTest::newRow("an action's command is no option") << QStringList{"--action", "--version"} << wrong
                                                          << "--version";
        QTest::newRow("a wrong action") << QStringList{"--action", "Foo"} << wrong << "Foo";
        QTest::newRow("the inner request") << QStringList{"--action", "raise"} << wrong << "raise";
        QTest::newRow("an action without its command") << QStringList{"--action"} << wrong << "--action";
        QTest::newRow("a Qt option without its value") << QStringList{"-platform"} << wrong << "-platform";
    }

    void reading()
    {
        QFETCH(QStringList, words);
        QFETCH(int, expected);
        QFETCH(QString, action);
        const CommandLine::Reading reading = CommandLine::read(QStringList{QStringLiteral("/usr/bin/tolvane")} + words);
        QCOMPARE(int(reading.request), expected);
        if (reading.request == CommandLine::Request::Wrong)
            QCOMPARE(reading.wrong, action);
        else
            QCOMPARE(reading.action, action);
    }

    // Answered where no display exists, in the user's language; nothing of
    // the program was started (no working folder, no preferences, no socket).
    void answeredWithoutDisplay_data()
    {
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        const QString program = TempHome::binDir() + QStringLiteral("/tolvane");
        QTest::newRow("--version") << QStringList{"--version"} << "EN" << 0 << QStringLiteral("Tolvane 2.9\n") << "";
        QTest::newRow("--help") << QStringList{"--help"} << "EN" << 0 << CommandLine::helpText(program) << "";
        QTest::newRow("--help-all") << QStringList{"--help-all"} << "EN" << 0 << CommandLine::helpAllText(program) << "";
        QTest::newRow("--help in Italian") << QStringList{"--help"} << "IT" << 0 << QString() << "";
        QTest::newRow("a wrong option") << QStringList{"--bogus"} << "EN" << 2 << ""
                                        << "tolvane: unknown option \"--bogus\"\nFor the list of options: tolvane --help\n";
        QTest::newRow("a wrong action") << QStringList{"--action", "Foo"} << "EN" << 2 << ""
                                        << "tolvane: unknown action \"Foo\" (expected Serv, Wind, Log or Plug)\n"
                                           "For the list of options: tolvane --help\n";
        QTest::newRow("a wrong action in Italian")
            << QStringList{"--action", "Foo"} << "IT" << 2 << ""
            << QString::fromUtf8("tolvane: azione sconosciuta \"Foo\" (attese: Serv, Wind, Log o Plug)\n"
                                 "Per l'elenco delle opzioni: tolvane --help\n");
    }

    void answeredWithoutDisplay()
    {
        QFETCH(QStringList, words);
        QFETCH(QString, language);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        QFETCH(QString, err);
        TempHome home;
        qputenv("TOLVANE_LANG", language.toLatin1());
        const Run run = runWithoutDisplay(words);
        qunsetenv("TOLVANE_LANG");
        QCOMPARE(run.exitCode, exitCode);
        if (language == QLatin1String("IT") && exitCode == 0) {
            const QString text = QString::fromLocal8Bit(run.out);
            QVERIFY2(text.startsWith(QStringLiteral("Uso: tolvane [opzioni]\n")) && text.contains(QStringLiteral("Opzioni:"))
                         && text.contains(QStringLiteral("Serv avvia o arresta il servizio gandryd")),
                     qPrintable(text));
        } else {
            QCOMPARE(QString::fromLocal8Bit(run.out), out);
        }
        QCOMPARE(QString::fromLocal8Bit(run.err), err);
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
        // Whole on a terminal, in either language, with Qt's options too.
        for (const char* language : {"EN", "IT"}) {
            LocalizationModule::setLanguage(QLatin1String(language));
            for (const QString& line : CommandLine::helpAllText(QStringLiteral("/opt/bin/tolvane")).split(QLatin1Char('\n')))
                QVERIFY2(line.size() <= 79, qPrintable(line));
        }
        LocalizationModule::setLanguage(QString());
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
