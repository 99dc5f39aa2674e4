/*
 * Exercises Shell, which runs a shell command line either synchronously, returning once the
 * command has ended, or asynchronously, reporting output through DataAvailable and the end through
 * Completed; the Timer's modes are checked here as well. Each test builds its own Shell and sets
 * public fields such as Mode, TimeOut, OutputLimit and EndCommandOnClose before Execute. It then
 * reads Result, ErrorResult, ErrorCode, OutputCut and TimedOut. Asynchronous tests wait on the
 * event loop, bounded by Patience, because the signals arrive only while it turns. Commands that
 * start background programs write their pid to a file in a temporary folder, so a test can check
 * whether they outlive the shell.
 */
#include "platform/Shell.h"
#include "platform/ShellQuote.h"
#include "platform/Timer.h"
#include "Patience.h"

#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <unistd.h>

using namespace platform;

class TestShell : public QObject
{
    Q_OBJECT

    static bool processAlive(qint64 pid)
    {
        // Signal 0 delivers nothing; kill only reports whether the pid exists and may be
        // signalled, so a false result means the process is gone.
        return ::kill(pid_t(pid), 0) == 0;
    }

private slots:
    void synchronousResultAndCode_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("code");
        QTest::newRow("output") << QStringLiteral("echo hello") << QStringLiteral("hello\n") << QString() << 0;
        QTest::newRow("error output apart") << QStringLiteral("echo out; echo err >&2; exit 3")
                                            << QStringLiteral("out\n") << QStringLiteral("err\n") << 3;
        // An empty command still yields empty outputs and code 0 rather than a failure.
        QTest::newRow("empty command") << QString() << QString() << QString() << 0;
        // 127 is the shell's code for a command it cannot find; the redirection keeps the shell's
        // own complaint out of ErrorResult, which is then expected to be empty.
        QTest::newRow("missing program") << QStringLiteral("no-such-program-xyz 2>/dev/null") << QString()
                                         << QString() << 127;
    }

    void synchronousResultAndCode()
    {
        QFETCH(QString, command);
        QFETCH(QString, result);
        QFETCH(QString, error);
        QFETCH(int, code);
        Shell shell;
        shell.Execute(command);
        QCOMPARE(shell.Result(), result);
        QCOMPARE(shell.ErrorResult(), error);
        QCOMPARE(shell.ErrorCode(), code);
        QVERIFY(!shell.IsRunning());
    }

    void synchronousTimeOutEndsTheWholeGroup()
    {
        QTemporaryDir dir;
        const QString pidFile = dir.filePath(QStringLiteral("pid"));
        Shell shell;
        shell.TimeOut = 300;
        // The shell blocks in wait on the background sleep, so only the 300 ms time-out can end
        // it; the sleep's pid is saved to learn afterwards whether it was ended too.
        shell.Execute(QStringLiteral("sleep 30 & echo $! > '%1'; wait").arg(pidFile));
        QVERIFY(shell.TimedOut());
        // A command ended by the time-out reports -1 instead of an exit code.
        QCOMPARE(shell.ErrorCode(), -1);
        QFile file(pidFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const qint64 child = file.readAll().trimmed().toLongLong();
        QVERIFY(child > 1);
        // The sleep is a separate process that the shell started, so its death shows that the
        // time-out ended the whole process group and not only the shell.
        QTRY_VERIFY_WITH_TIMEOUT(!processAlive(child), Patience);
    }

    // A command that writes without end is ended at the bound, in both
    // modes; standard error keeps its first piece and ends nothing.
    void outputIsBounded_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("resultSize");
        QTest::addColumn<int>("errorSize");
        QTest::addColumn<bool>("cut");
        QTest::addColumn<int>("code");
        // endless never stops writing, within writes exactly 1000 bytes of 'x', and errorFlood
        // writes 2,000,000 bytes to standard error before the 5 bytes "done\n" on standard output.
        const QString endless = QStringLiteral("yes 0123456789abcdef");
        const QString within = QStringLiteral("head -c 1000 /dev/zero | tr '\\0' x");
        const QString errorFlood = QStringLiteral("head -c 2000000 /dev/zero | tr '\\0' e >&2; echo done");
        for (int mode : {int(Shell::Synchronous), int(Shell::Asynchronous)}) {
            const QByteArray name = mode == Shell::Synchronous ? "synchronous" : "asynchronous";
            // With OutputLimit 100000 the endless row expects exactly 100000 bytes kept, OutputCut
            // set and code -1, while TimedOut stays false because the bound, not the 20 s
            // time-out, ended it.
            QTest::newRow(name + ", endless output") << mode << endless << 100000 << 0 << true << -1;
            QTest::newRow(name + ", within the bound") << mode << within << 1000 << 0 << false << 0;
            // The flood of complaints is kept to ErrorLimit bytes, but the command still runs to
            // its end, so "done\n" gives 5 result bytes and code 0.
            QTest::newRow(name + ", endless complaints")
                << mode << errorFlood << 5 << int(Shell::ErrorLimit) << false << 0;
        }
    }

    void outputIsBounded()
    {
        QFETCH(int, mode);
        QFETCH(QString, command);
        QFETCH(int, resultSize);
        QFETCH(int, errorSize);
        QFETCH(bool, cut);
        QFETCH(int, code);
        Shell shell;
        shell.Mode = Shell::ShellMode(mode);
        shell.OutputLimit = 100000;
        shell.TimeOut = 20000;
        bool done = false;
        qsizetype read = 0;
        // In asynchronous mode the bytes drained through ReadAll must add up to the same size that
        // Result reports afterwards.
        connect(&shell, &Shell::DataAvailable, this, [&] { read += shell.ReadAll().size(); });
        connect(&shell, &Shell::Completed, this, [&] { done = true; });
        shell.Execute(command);
        // In synchronous mode Execute returns only once the command is over, so no waiting is
        // needed.
        if (mode == Shell::Asynchronous) {
            QTRY_VERIFY_WITH_TIMEOUT(done, Patience);
            QCOMPARE(read, qsizetype(resultSize));
        }
        QVERIFY2(!shell.TimedOut(), "the command was not ended at the bound");
        QCOMPARE(shell.Result().size(), resultSize);
        QCOMPARE(shell.ErrorResult().size(), errorSize);
        QCOMPARE(shell.OutputCut(), cut);
        QCOMPARE(shell.ErrorCode(), code);
        QVERIFY(!shell.IsRunning());
    }

    void asynchronousReadKeepsACharacterCutBetweenPiecesWhole()
    {
        Shell shell;
        shell.Mode = Shell::Asynchronous;
        QString seen;
        int pieces = 0;
        bool done = false;
        connect(&shell, &Shell::DataAvailable, this, [&] {
            seen += shell.ReadAll();
            ++pieces;
        });
        connect(&shell, &Shell::Completed, this, [&] { done = true; });
        // The two bytes of one character arrive apart; a lone lead byte at the end too.
        shell.Execute(QStringLiteral("printf 'caf\\303'; sleep 0.2; printf '\\251 ok'; sleep 0.2; printf '\\342'"));
        QTRY_VERIFY_WITH_TIMEOUT(done, Patience);
        QVERIFY(pieces >= 2);
        QCOMPARE(seen, QString::fromUtf8("caf\xc3\xa9 ok") + QChar(QChar::ReplacementCharacter));
        // The pieces read along the way and the final Result hold the same decoded text.
        QCOMPARE(seen, shell.Result());
    }

    void asynchronousReportsDataThenCompletion()
    {
        Shell shell;
        shell.Mode = Shell::Asynchronous;
        QString seen;
        QStringList order;
        connect(&shell, &Shell::DataAvailable, this, [&] {
            seen += shell.ReadAll();
            order << QStringLiteral("data");
        });
        connect(&shell, &Shell::Completed, this, [&] { order << QStringLiteral("done"); });
        // The pause pushes "two" into a later piece, and the exit code 4 must survive asynchronous
        // completion.
        shell.Execute(QStringLiteral("echo one; echo warning >&2; sleep 0.1; echo two; exit 4"));
        QTRY_VERIFY_WITH_TIMEOUT(order.contains(QStringLiteral("done")), Patience);
        // Standard error stays out of the data, and is kept apart.
        QCOMPARE(seen, QStringLiteral("one\ntwo\n"));
        QCOMPARE(shell.ErrorResult(), QStringLiteral("warning\n"));
        // Completed comes after every DataAvailable, never before the last one.
        QCOMPARE(order.last(), QStringLiteral("done"));
        QCOMPARE(shell.ErrorCode(), 4);
    }

    void standardInputReachesTheCommandOnly_data()
    {
        QTest::addColumn<bool>("asynchronous");
        QTest::newRow("synchronous") << false;
        QTest::newRow("asynchronous") << true;
    }

    void standardInputReachesTheCommandOnly()
    {
        QFETCH(bool, asynchronous);
        Shell shell;
        shell.Mode = asynchronous ? Shell::Asynchronous : Shell::Synchronous;
        QSignalSpy done(&shell, &Shell::Completed);
        // The second argument is fed to the command's standard input, so tr upper-cases it.
        shell.Execute(QStringLiteral("tr a-z A-Z"), "secret line\n");
        if (asynchronous)
            QVERIFY(done.wait(Patience));
        QCOMPARE(shell.Result(), QStringLiteral("SECRET LINE\n"));
        // The input text is not recorded in LastCommand.
        QVERIFY(!shell.LastCommand().contains(QStringLiteral("secret")));
        // The next command reads nothing again.
        shell.Execute(QStringLiteral("cat"));
        if (asynchronous)
            QVERIFY(done.wait(Patience));
        QCOMPARE(shell.Result(), QString());
        QCOMPARE(shell.ErrorCode(), 0);
    }

    void asynchronousEmptyCommandCompletes()
    {
        Shell shell;
        shell.Mode = Shell::Asynchronous;
        QSignalSpy done(&shell, &Shell::Completed);
        shell.Execute(QString());
        // An empty command in asynchronous mode still emits Completed.
        QVERIFY(done.wait(Patience));
        QCOMPARE(shell.ErrorCode(), 0);
    }

    void closeEndsCommandAndSilencesIt()
    {
        QTemporaryDir dir;
        const QString pidFile = dir.filePath(QStringLiteral("pid"));
        Shell shell;
        shell.Mode = Shell::Asynchronous;
        QSignalSpy data(&shell, &Shell::DataAvailable);
        QSignalSpy done(&shell, &Shell::Completed);
        // "echo late" would only run after the background sleep ends, so any later DataAvailable
        // would show that Close failed to silence the shell.
        shell.Execute(QStringLiteral("sleep 30 & echo $! > '%1'; wait; echo late").arg(pidFile));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(pidFile).size() > 0, Patience);
        QFile file(pidFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const qint64 child = file.readAll().trimmed().toLongLong();
        QVERIFY(shell.IsRunning());
        shell.Close();
        QVERIFY(!shell.IsRunning());
        QTRY_VERIFY_WITH_TIMEOUT(!processAlive(child), Patience);
        // This pause gives any late signal time to arrive before the counts are checked.
        QTest::qWait(200);
        QCOMPARE(data.count(), 0);
        QCOMPARE(done.count(), 0);
    }

    void closeCanLeaveABackgroundProgramRunning()
    {
        QTemporaryDir dir;
        const QString pidFile = dir.filePath(QStringLiteral("pid"));
        qint64 child = 0;
        {
            Shell shell;
            shell.Mode = Shell::Asynchronous;
            // With EndCommandOnClose off, destroying the Shell while its command runs leaves the
            // background sleep alive, so the test ends that sleep itself afterwards.
            shell.EndCommandOnClose = false;
            shell.Execute(QStringLiteral("sleep 30 & echo $! > '%1'; sleep 0.3").arg(pidFile));
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(pidFile).size() > 0, Patience);
            QFile file(pidFile);
            QVERIFY(file.open(QIODevice::ReadOnly));
            child = file.readAll().trimmed().toLongLong();
            QVERIFY(shell.IsRunning());
        }   // destroyed while its command still runs
        QTest::qWait(100);
        QVERIFY(child > 1 && processAlive(child));
        ::kill(pid_t(child), SIGKILL);
    }

    void nextCommandStartsWithEmptyOutput()
    {
        Shell shell;
        shell.Mode = Shell::Asynchronous;
        QSignalSpy data(&shell, &Shell::DataAvailable);
        shell.Execute(QStringLiteral("echo first; sleep 30"));
        QVERIFY(data.wait(Patience));
        // Close ends the sleeping command; the spy below is made after Close, so it counts only
        // the second command's completion.
        shell.Close();
        QSignalSpy done(&shell, &Shell::Completed);
        shell.Execute(QStringLiteral("echo second"));
        QVERIFY(done.wait(Patience));
        // Result holds only the second command's output, with nothing carried over from the closed
        // one.
        QCOMPARE(shell.Result(), QStringLiteral("second\n"));
    }

    void timerModes()
    {
        Timer timer;
        int actions = 0;
        connect(&timer, &Timer::Action, this, [&] { ++actions; });
        timer.setPeriod(20);
        // ModeSingle fires once and then switches the timer back to ModeOff, which the checks
        // below confirm.
        timer.setMode(Timer::ModeSingle);
        QTRY_COMPARE_WITH_TIMEOUT(actions, 1, Patience);
        QTest::qWait(100);
        QCOMPARE(actions, 1);
        QCOMPARE(timer.Mode(), int(Timer::ModeOff));
        timer.setMode(Timer::ModeMultiple);
        // ModeMultiple keeps firing until the mode is set back to ModeOff, after which the count
        // must stay still.
        QTRY_VERIFY_WITH_TIMEOUT(actions >= 4, Patience);
        timer.setMode(Timer::ModeOff);
        const int stopped = actions;
        QTest::qWait(100);
        QCOMPARE(actions, stopped);
    }
};

QTEST_GUILESS_MAIN(TestShell)
#include "tst_shell.moc"
