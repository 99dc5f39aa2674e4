/*
 * Tests the program's command-line handling in two ways. CommandLine::read is checked in this
 * process against a table of words. The built program is launched as a child with every display
 * variable removed, and its exit code, standard output and standard error are compared. Each test
 * also checks that the child created no working folder or preferences. One test starts a first
 * instance on the offscreen platform and checks that a second, display-less launch with an action
 * ends with code 0 while the first keeps running.
 */
#include "TempHome.h"

#include "core/CommandLine.h"
#include "core/LocalizationModule.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QtTest>

#include <csignal>
#include <unistd.h>

// The program's command line: help and version answered on a terminal with
// no display at all, everything else left to the program.
class TestCommandLine : public QObject
{
    Q_OBJECT

    // The program, run to its end with no window system of any kind to
    // reach: none named, none in the environment.
    struct Run {
        // -1 marks a run that hung and was killed, or one that crashed, so no expected exit code
        // can match it.
        int exitCode = -1;
        QByteArray out;
        QByteArray err;
    };
    // `set` adds variables ("NAME=value").
    static Run runWithoutDisplay(const QStringList& arguments, const QStringList& set = {})
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Removes every variable through which Qt or the program could find a window system, so
        // the child sees no display unless set adds one back.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "WAYLAND_SOCKET", "XDG_SESSION_TYPE"})
            environment.remove(QLatin1String(name));
        // Splits at the first '=' only: section 0 is the name and section 1 onward is the value,
        // so "A=b=c" sets A to "b=c".
        for (const QString& variable : set)
            environment.insert(variable.section(QLatin1Char('='), 0, 0), variable.section(QLatin1Char('='), 1));
        process.setProcessEnvironment(environment);
        process.start(TempHome::binDir() + QStringLiteral("/tolvane"), arguments);
        Run run;
        // A minute bounds the run; a child still running then is killed and the run returned with
        // exitCode -1 and empty output.
        if (!process.waitForFinished(60000)) {
            process.kill();
            process.waitForFinished(5000);
            return run;
        }
        // A crash counts as -1 rather than whatever exit code an abnormal end reports.
        run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.out = process.readAllStandardOutput();
        run.err = process.readAllStandardError();
        return run;
    }

private slots:
    // Each row gives the words after the program's path, the request expected, and either the
    // action read or, for Wrong, the word blamed.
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
        // Options are still read after an action: --version wins while the action stays recorded.
        QTest::newRow("after an action") << QStringList{"--action", "Wind", "--version"} << version << "Wind";
        // The first request word decides, so help before version gives Help.
        QTest::newRow("the first of two") << QStringList{"--help", "--version"} << help << "";
        // Nothing after "--" is taken as an option, and none of those words counts as wrong.
        QTest::newRow("after --") << QStringList{"--", "--version", "--bogus"} << run << "";
        // The desktop entry passes no words: one is a slip (an action
        // without --action), and one action per launch.
        QTest::newRow("a word that is no option") << QStringList{"file.txt"} << wrong << "file.txt";
        QTest::newRow("an action without --action") << QStringList{"Serv"} << wrong << "Serv";
        QTest::newRow("a word after an action") << QStringList{"--action", "Log", "Plug"} << wrong << "Plug";
        // With two actions the word blamed is the second "--action" itself, not its command.
        QTest::newRow("a second action") << QStringList{"--action", "Serv", "--action", "Wind"} << wrong << "--action";
        QTest::newRow("the same action twice") << QStringList{"--action=Serv", "--action=Serv"} << wrong
                                               << "--action=Serv";
        // A Qt option takes its value with it, so "Fusion" is no stray word.
        QTest::newRow("a Qt option's value is no stray word") << QStringList{"-style", "Fusion"} << run << "";
        // Qt's own, which the application object takes.
        QTest::newRow("-platform xcb") << QStringList{"-platform", "xcb"} << run << "";
        QTest::newRow("--platform=offscreen") << QStringList{"--platform=offscreen"} << run << "";
        QTest::newRow("-reverse") << QStringList{"-reverse", "--action", "Serv"} << run << "Serv";
        QTest::newRow("a wrong option") << QStringList{"--bogus"} << wrong << "--bogus";
        // A wrong word anywhere makes the line Wrong, even ahead of --help.
        QTest::newRow("a wrong option before help") << QStringList{"--bogus", "--help"} << wrong << "--bogus";
        // The word after --action is always its command, so "--version" there is an unknown
        // action.
        QTest::newRow("an action's command is no option") << QStringList{"--action", "--version"} << wrong
                                                          << "--version";
        QTest::newRow("a wrong action") << QStringList{"--action", "Foo"} << wrong << "Foo";
        QTest::newRow("the inner request") << QStringList{"--action", "raise"} << wrong << "raise";
        QTest::newRow("an action without its command") << QStringList{"--action"} << wrong << "--action";
        // A Qt option missing its value is blamed by the option itself.
        QTest::newRow("a Qt option without its value") << QStringList{"-platform"} << wrong << "-platform";
    }

    void reading()
    {
        QFETCH(QStringList, words);
        QFETCH(int, expected);
        QFETCH(QString, action);
        // The path in front stands for the program name, which read must not take as a stray word.
        const CommandLine::Reading reading = CommandLine::read(QStringList{QStringLiteral("/usr/bin/tolvane")} + words);
        QCOMPARE(int(reading.request), expected);
        // The action is compared only when the request is not Wrong, and the wrong word only when
        // it is.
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
        // The expected help is built from the same path the child is launched from, so its usage
        // line matches what the child prints.
        const QString program = TempHome::binDir() + QStringLiteral("/tolvane");
        QTest::newRow("--version") << QStringList{"--version"} << "EN" << 0 << QStringLiteral("Tolvane 2.9\n") << "";
        QTest::newRow("--help") << QStringList{"--help"} << "EN" << 0 << CommandLine::helpText(program) << "";
        QTest::newRow("--help-all") << QStringList{"--help-all"} << "EN" << 0 << CommandLine::helpAllText(program) << "";
        // The Italian help is checked by its parts in the test itself, so no whole text is given
        // here.
        QTest::newRow("--help in Italian") << QStringList{"--help"} << "IT" << 0 << QString() << "";
        // Usage errors exit with 2, write only to standard error and end with the line pointing to
        // --help.
        QTest::newRow("a wrong option") << QStringList{"--bogus"} << "EN" << 2 << ""
                                        << "tolvane: unknown option \"--bogus\"\nFor the list of options: tolvane --help\n";
        QTest::newRow("a wrong action") << QStringList{"--action", "Foo"} << "EN" << 2 << ""
                                        << "tolvane: unknown action \"Foo\" (expected Serv, Wind, Log or Plug)\n"
                                           "For the list of options: tolvane --help\n";
        QTest::newRow("a wrong action in Italian")
            << QStringList{"--action", "Foo"} << "IT" << 2 << ""
            << QString::fromUtf8("tolvane: azione sconosciuta \"Foo\" (attese: Serv, Wind, Log o Plug)\n"
                                 "Per l'elenco delle opzioni: tolvane --help\n");
        QTest::newRow("an action without --action")
            << QStringList{"Serv"} << "EN" << 2 << ""
            << "tolvane: unexpected word \"Serv\" (to carry out the action: --action Serv)\n"
               "For the list of options: tolvane --help\n";
        QTest::newRow("a stray word in Italian") << QStringList{"file.txt"} << "IT" << 2 << ""
                                                 << QString::fromUtf8("tolvane: parola inattesa \"file.txt\"\n"
                                                                      "Per l'elenco delle opzioni: tolvane --help\n");
        QTest::newRow("a second action") << QStringList{"--action", "Serv", "--action", "Serv"} << "EN" << 2 << ""
                                         << "tolvane: --action given twice: one action per launch\n"
                                            "For the list of options: tolvane --help\n";
    }

    void answeredWithoutDisplay()
    {
        QFETCH(QStringList, words);
        QFETCH(QString, language);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        QFETCH(QString, err);
        TempHome home;
        // The language reaches the child through this process's environment, which
        // runWithoutDisplay copies; it is removed right after so later rows are not affected.
        qputenv("TOLVANE_LANG", language.toLatin1());
        const Run run = runWithoutDisplay(words);
        qunsetenv("TOLVANE_LANG");
        QCOMPARE(run.exitCode, exitCode);
        // Italian help is checked only for its opening, its options heading and one action line.
        if (language == QLatin1String("IT") && exitCode == 0) {
            const QString text = QString::fromLocal8Bit(run.out);
            QVERIFY2(text.startsWith(QStringLiteral("Uso: tolvane [opzioni]\n")) && text.contains(QStringLiteral("Opzioni:"))
                         && text.contains(QStringLiteral("Serv avvia o arresta il servizio gandryd")),
                     qPrintable(text));
        } else {
            QCOMPARE(QString::fromLocal8Bit(run.out), out);
        }
        QCOMPARE(QString::fromLocal8Bit(run.err), err);
        // Every kind of entry counts, hidden ones included, so anything the child left in the
        // config or runtime folder fails the row.
        const auto everything = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System;
        QVERIFY(!QFileInfo::exists(home.workingDir()));
        QCOMPARE(QDir(home.configHome()).entryList(everything), QStringList());
        QCOMPARE(QDir(home.home() + QStringLiteral("/runtime")).entryList(everything), QStringList());
    }

    // A launch that would start the program where no window can be shown
    // ends in one line of the user's language and an exit code, whatever
    // the way the display is missing; a launch refused by its lock says the
    // lock's own words. Qt's abort ("Reinstalling the application may fix
    // this problem") is never reached.
    void launchWithoutDisplay_data()
    {
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<QStringList>("set");
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("lockRefused");
        QTest::addColumn<QString>("said");   // the last line; with the lock refused, %1: its path
        // Finds an X display number from 600 up with neither a socket nor a lock file; if
        // /tmp/.X11-unix/X600 exists, for example, the loop tries 601.
        int free = 600;
        while (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(free))
               || QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(free)))
            ++free;
        const QString deadX = QStringLiteral(":%1").arg(free);
        // A Wayland socket path carrying this process's id, in the temporary folder.
        const QString deadWayland = QDir::tempPath() + QStringLiteral("/tolvane-no-such-wayland-%1").arg(::getpid());
        const QString nothingSet = QStringLiteral(
            "tolvane: no window can be shown: no display is set (DISPLAY and WAYLAND_DISPLAY are empty). "
            "Open Tolvane in a desktop session.");
        QTest::newRow("nothing set") << QStringList() << QStringList() << "EN" << false << nothingSet;
        QTest::newRow("nothing set, an action") << QStringList{"--action", "Serv"} << QStringList() << "EN" << false
                                                << nothingSet;
        QTest::newRow("a dead X display")
            << QStringList() << QStringList{"DISPLAY=" + deadX} << "EN" << false
            << "tolvane: no window can be shown: the display \"" + deadX
                   + "\" does not answer. Open Tolvane in a desktop session.";
        QTest::newRow("a dead Wayland socket, an action")
            << QStringList{"--action", "Log"} << QStringList{"WAYLAND_DISPLAY=" + deadWayland, "XDG_SESSION_TYPE=wayland"}
            << "EN" << false
            << "tolvane: no window can be shown: the display \"" + deadWayland
                   + "\" does not answer. Open Tolvane in a desktop session.";
        // With both displays dead the message names both, X first.
        QTest::newRow("both dead")
            << QStringList() << QStringList{"DISPLAY=" + deadX, "WAYLAND_DISPLAY=" + deadWayland} << "EN" << false
            << "tolvane: no window can be shown: the displays \"" + deadX + "\" and \"" + deadWayland
                   + "\" do not answer. Open Tolvane in a desktop session.";
        // A platform plug-in that does not exist, named by -platform or by QT_QPA_PLATFORM, gets
        // its own message naming it.
        QTest::newRow("a missing platform plug-in")
            << QStringList{"-platform", "nosuchplugin"} << QStringList{"DISPLAY=" + deadX} << "EN" << false
            << "tolvane: no window can be shown: the window system \"nosuchplugin\" does not start. "
               "Open Tolvane in a desktop session.";
        QTest::newRow("a missing platform plug-in in the environment")
            << QStringList() << QStringList{"QT_QPA_PLATFORM=nosuchplugin"} << "EN" << false
            << "tolvane: no window can be shown: the window system \"nosuchplugin\" does not start. "
               "Open Tolvane in a desktop session.";
        QTest::newRow("in Italian")
            << QStringList() << QStringList{"DISPLAY=" + deadX} << "IT" << false
            << QString::fromUtf8("tolvane: nessuna finestra può essere mostrata: lo schermo \"") + deadX
                   + QString::fromUtf8("\" non risponde. Apri Tolvane in una sessione grafica.");
        // The lock rows hold %1 in their text, filled in by the test with the lock path under that
        // row's TempHome.
        QTest::newRow("the lock refused")
            << QStringList() << QStringList() << "EN" << true
            << "tolvane: Tolvane does not open: it cannot tell whether it is running already, because its lock file "
               "%1 is a folder, not a file. Remove that item and open Tolvane again.";
        QTest::newRow("the lock refused, an action, in Italian")
            << QStringList{"--action", "Wind"} << QStringList{"DISPLAY=" + deadX} << "IT" << true
            << QString::fromUtf8("tolvane: Tolvane non si apre: non può sapere se è già in esecuzione, perché il suo "
                                 "file di blocco %1 è una cartella, non un file. Rimuovi quell'elemento e apri di "
                                 "nuovo Tolvane.");
    }

    void launchWithoutDisplay()
    {
        QFETCH(QStringList, words);
        QFETCH(QStringList, set);
        QFETCH(QString, language);
        QFETCH(bool, lockRefused);
        QFETCH(QString, said);
        TempHome home;
        // The lock sits in the runtime folder and is named by the user's id; making a folder at
        // that path is what makes the launch refuse it.
        const QString lock = home.home() + QStringLiteral("/runtime/tolvane-%1.lock").arg(::getuid());
        if (lockRefused)
            QVERIFY(QDir().mkpath(lock));
        // TOLVANE_LANG goes in through the added variables here rather than through this process's
        // environment.
        const Run run = runWithoutDisplay(words, set + QStringList{QStringLiteral("TOLVANE_LANG=") + language});
        const QString err = QString::fromLocal8Bit(run.err);
        // Every launch without a display exits 1, apart from the usage errors above, which exit 2.
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(!err.contains(QStringLiteral("Reinstalling")), qPrintable(err));
        // Only the end of standard error is compared, so lines printed before it are tolerated.
        QVERIFY2(err.endsWith((lockRefused ? said.arg(lock) : said) + QLatin1Char('\n')), qPrintable(err));
        QCOMPARE(run.out, QByteArray());
        // Nothing of the program was started: no working folder, no preferences.
        const auto everything = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System;
        QVERIFY(!QFileInfo::exists(home.workingDir()));
        QCOMPARE(QDir(home.configHome()).entryList(everything), QStringList());
    }

    // An action from where no window can be shown (a terminal, ssh) is
    // handed to the program that runs, which carries it out: nothing to say.
    void anActionWithoutDisplayReachesTheRunningProgram()
    {
        TempHome home;
        QDir().mkpath(home.configHome());
        QFile preferences(home.configHome() + QStringLiteral("/Preferenze Tolvane 2.9"));
        QVERIFY(preferences.open(QIODevice::WriteOnly));
        // Writes the preferences file the first instance reads from the config folder, under the
        // name the program looks for, with these switches set before it starts.
        preferences.write("<Tolvane section>\n<AutoStart=0>\n<CrashSafe=0>\n<MenuBar=0>\n<DisableAutoUpdateCheck=1>\n"
                          "<DisableDonationWindow=1>\n</Tolvane section>\n");
        preferences.close();
        QProcess first;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The first instance runs on the offscreen platform so it needs no display, and without a
        // session bus address in its environment.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        first.setProcessEnvironment(environment);
        first.setProcessChannelMode(QProcess::ForwardedChannels);
        first.start(TempHome::binDir() + QStringLiteral("/tolvane"), QStringList());
        // Stops the first instance however the test ends: SIGTERM first, then a kill if it has not
        // finished within twenty seconds.
        const auto end = qScopeGuard([&first] {
            ::kill(pid_t(first.processId()), SIGTERM);
            if (!first.waitForFinished(20000)) {
                first.kill();
                first.waitForFinished(5000);
            }
        });
        const QString socket = home.home() + QStringLiteral("/runtime/tolvane-%1").arg(::getuid());
        // The first instance counts as ready once its socket file exists under runtime, named by
        // the user's id; waits up to a minute.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(socket), 60000);

        // The second launch has no display yet exits 0 with nothing on standard error, and the
        // first instance is still running afterwards.
        const Run run = runWithoutDisplay({QStringLiteral("--action"), QStringLiteral("Wind")});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.err, QByteArray());
        QCOMPARE(first.state(), QProcess::Running);
    }

    // The help speaks of the desktop entry's four actions, in usage lines a
    // terminal shows whole.
    void helpTellsTheDesktopActions()
    {
        const QString text = CommandLine::helpText(QStringLiteral("/opt/bin/tolvane"));
        QVERIFY(text.startsWith(QStringLiteral("Usage: tolvane [options]\n")));
        QVERIFY(text.contains(QStringLiteral("-v, --version")));
        // Looks only at the text from the --action usage on; simplified() folds the line breaks,
        // so phrases wrapped across lines still match.
        const QString actions = text.mid(text.indexOf(QStringLiteral("--action <command>")));
        QVERIFY(!actions.isEmpty());
        const QString flat = actions.simplified();
        QVERIFY(flat.contains(QStringLiteral("desktop entry's actions")));
        for (const char* said : {"Serv starts or stops the gandryd service", "Wind shows or hides the window",
                                 "Log shows the log", "Plug shows the plug-ins folder",
                                 "One action per launch: a second --action is an error."})
            QVERIFY2(flat.contains(QLatin1String(said)), said);
        // The help must not mention the dock, in any letter case.
        QVERIFY(!text.contains(QStringLiteral("dock"), Qt::CaseInsensitive));
        // Whole on a terminal, in either language, with Qt's options too.
        for (const char* language : {"EN", "IT"}) {
            LocalizationModule::setLanguage(QLatin1String(language));
            for (const QString& line : CommandLine::helpAllText(QStringLiteral("/opt/bin/tolvane")).split(QLatin1Char('\n')))
                QVERIFY2(line.size() <= 79, qPrintable(line));
        }
        // Clears the language the loop set, so it does not carry into later tests.
        LocalizationModule::setLanguage(QString());
    }
};

// Uses a core application object: these tests make no widgets, and the launched programs are
// separate processes.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
