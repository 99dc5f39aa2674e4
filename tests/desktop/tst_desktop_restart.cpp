#include "DesktopProgram.h"
#include "HeldAnswers.h"
#include "Patience.h"

#include "app/Startup.h"
#include "core/SingleInstance.h"
#include "platform/Dialogs.h"
#include "platform/ProcessList.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMessageBox>
#include <QScopeGuard>
#include <QTimer>
#include <QtTest>

#include <optional>

#include <csignal>
#include <unistd.h>

// The program started and ended again and again under a window manager: it
// comes back where it was, brings a lost window back on screen, and quits
// through its own closing when the session ends it.
class TestDesktopRestart : public QObject
{
    Q_OBJECT

    static bool near(QPoint a, QPoint b) { return qAbs(a.x() - b.x()) <= 1 && qAbs(a.y() - b.y()) <= 1; }

private slots:
    // A launch that cannot take its single-instance lock (a folder stands
    // at its name) says so in a box on the screen, in the same words as on
    // standard error, naming the item; once answered, the launch ends.
    void aLockThatCannotBeTakenIsToldInABox()
    {
        TempHome home;
        DaemonFixture daemons;
        daemons.watch(home.workingDir());
        const QString lock = home.home() + QStringLiteral("/runtime/tolvane-%1.lock").arg(::getuid());
        QVERIFY(QDir().mkpath(lock));

        {   // The launch's own step, in this process: its box on this desktop.
            QString shown;
            QTimer look;
            look.setInterval(50);
            QObject::connect(&look, &QTimer::timeout, [&] {
                for (QWidget* top : QApplication::topLevelWidgets()) {
                    auto* box = qobject_cast<QMessageBox*>(top);
                    if (!box || !box->isVisible() || !shown.isEmpty() || !QTest::qWaitForWindowExposed(box, Patience))
                        continue;
                    shown = platform::withoutBreaks(box->text());
                    XSession::output("timeout 10 xdotool windowactivate --sync " + QByteArray::number(box->winId()));
                    XSession::output("timeout 10 xdotool key --clearmodifiers Return");
                }
            });
            look.start();
            SingleInstance instance;
            const std::optional<int> ended = Startup::claimLaunch(instance, QString(), true);
            look.stop();
            QCOMPARE(ended, std::optional<int>(1));
            for (const QString& said : {lock, QStringLiteral("is a folder, not a file"),
                                        QStringLiteral("Remove that item and open Tolvane again.")})
                QVERIFY2(shown.contains(said), qPrintable(shown));
        }

        // The program: its box and nothing else, then its end once answered.
        DesktopProgram program(home);
        program.writePreferences(QPoint(200, 150), DaemonFixture::freePort());
        QVERIFY(program.start({}, true));
        const QByteArray box = program.waitForWindow("Tolvane");
        QVERIFY2(!box.isEmpty(), "no box came");
        QVERIFY(program.waitForWindow("Tolvane 2", 0).isEmpty());
        XSession::output("timeout 10 xdotool windowactivate --sync " + box);
        XSession::output("timeout 10 xdotool key --clearmodifiers Return");
        QCOMPARE(program.waitForEnd(), 1);
        QVERIFY2(program.errors().contains("is a folder, not a file. Remove that item and open Tolvane again."),
                 program.errors().constData());
        QVERIFY(QFileInfo(lock).isDir());
        QCOMPARE(daemons.runningPids(), QList<qint64>());
    }

    void tenRestartsKeepThePlace()
    {
        TempHome home;
        DaemonFixture daemons;   // ends any daemon left behind
        daemons.watch(home.workingDir());
        DesktopProgram program(home);
        const QPoint place(200, 150);
        program.writePreferences(place, DaemonFixture::freePort());
        for (int run = 1; run <= 10; ++run) {
            QVERIFY2(program.launch(), qPrintable(QStringLiteral("run %1: no main window").arg(run)));
            if (run == 1) {
                // The title exactly as the program sets it once the daemon
                // has answered (it asks in the background): nothing appended.
                QString title;
                XSession::waitFor(
                    [&] {
                        title = QString::fromUtf8(
                            XSession::output("xdotool getwindowname " + program.window()).trimmed());
                        return title != QLatin1String("Tolvane 2.9");
                    },
                    120000);
                QCOMPARE(title, QStringLiteral("Tolvane 2.9 - radurir ") + DaemonFixture::builtVersion()
                                    + QStringLiteral(" (stand-in build)"));
            }
            const QPoint shown = program.framePlace();
            QVERIFY2(near(shown, place), qPrintable(QStringLiteral("run %1: frame at %2,%3")
                                                         .arg(run)
                                                         .arg(shown.x())
                                                         .arg(shown.y())));
            QCOMPARE(program.signalAndWait(SIGTERM), 0);
            const QPoint saved = program.savedPlace();
            QVERIFY2(near(saved, place), qPrintable(QStringLiteral("run %1: saved %2,%3")
                                                         .arg(run)
                                                         .arg(saved.x())
                                                         .arg(saved.y())));
        }
    }

    void aPlaceOffEveryScreenComesBack()
    {
        TempHome home;
        DaemonFixture daemons;   // ends any daemon left behind
        daemons.watch(home.workingDir());
        DesktopProgram program(home);
        // Saved on a monitor that is no longer there.
        program.writePreferences(QPoint(2600, 1900), DaemonFixture::freePort());
        QVERIFY(program.launch());
        const QRect screen(0, 0, 1024, 768);
        const QRect frame(program.framePlace(), program.frameSize());
        QVERIFY2(screen.contains(frame), qPrintable(QStringLiteral("frame %1,%2 %3x%4")
                                                        .arg(frame.x())
                                                        .arg(frame.y())
                                                        .arg(frame.width())
                                                        .arg(frame.height())));
        QCOMPARE(program.signalAndWait(SIGTERM), 0);
        QVERIFY(screen.contains(program.savedPlace()));
    }

    // A quit while the daemon's version question hangs (the installed
    // daemon asked at the start, its answer held) ends the program at once
    // and the question with it: nothing that was started under the hold
    // runs afterwards.
    void aQuitWhileTheVersionQuestionHangsLeavesNothingRunning()
    {
        TempHome home;
        DaemonFixture daemons;
        daemons.watch(home.workingDir());
        DesktopProgram program(home);
        program.writePreferences(QPoint(180, 140), DaemonFixture::freePort());
        QVERIFY(program.launch());   // installs the daemon
        QCOMPARE(program.signalAndWait(SIGTERM), 0);

        HeldAnswers held;
        QVERIFY(held.isValid());
        // Every live process of this user that carries the hold, but the program itself.
        auto underTheHold = [&held, &program] {
            QList<qint64> found;
            const QDir proc(QStringLiteral("/proc"));
            for (const QString& name : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                bool number = false;
                const qint64 pid = name.toLongLong(&number);
                if (!number || pid == program.pid() || pid == QCoreApplication::applicationPid())
                    continue;
                QFile environment(proc.filePath(name + QStringLiteral("/environ")));
                if (environment.open(QIODevice::ReadOnly) && environment.readAll().split('\0').contains(held.entry()))
                    found << pid;
            }
            return found;
        };
        auto asking = [&] {
            for (const qint64 pid : underTheHold()) {
                QFile arguments(QStringLiteral("/proc/%1/cmdline").arg(pid));
                if (arguments.open(QIODevice::ReadOnly) && arguments.readAll().split('\0').contains("-V"))
                    return true;
            }
            return false;
        };
        QVERIFY(program.start());
        QTRY_VERIFY_WITH_TIMEOUT(asking(), Patience);
        const auto endLeftovers = qScopeGuard([&] {
            for (const qint64 pid : underTheHold())
                ::kill(pid_t(pid), SIGKILL);
        });
        QCOMPARE(program.signalAndWait(SIGTERM), 0);
        // (A killed process is gone a moment later; a held one never is.)
        QTRY_COMPARE_WITH_TIMEOUT(underTheHold(), QList<qint64>(), Patience);
        QCOMPARE(daemons.runningPids(), QList<qint64>());
    }

    void endingSignalsStopAndSave_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }

    void endingSignalsStopAndSave()
    {
        QFETCH(int, signalNumber);
        TempHome home;
        DaemonFixture daemons;   // ends any daemon left behind
        daemons.watch(home.workingDir());
        DesktopProgram program(home);
        // Automatic start and stop; the test's own line goes when the program saves.
        program.writePreferences(QPoint(120, 100), DaemonFixture::freePort(), true);
        QVERIFY(program.launch());
        QCOMPARE(DaemonFixture::waitForPids(home.workingDir(), Patience).size(), 1);

        QCOMPARE(program.signalAndWait(signalNumber), 0);
        // The automatic stop ran, and the closing wrote every setting.
        QVERIFY(DaemonFixture::waitForNoPids(home.workingDir(), Patience));
        const QString saved = program.preferences();
        QVERIFY(!saved.contains(QLatin1String("written by the test")));
        QVERIFY(saved.contains(QLatin1String("<AutoStop=1>")));
        QCOMPARE(saved.count(QLatin1Char('=')), 24);
    }

    // A logout (SIGTERM) while the daemon is slow to show, with the
    // automatic stop: the program ends, and the launch with everything it
    // started: no daemon comes up afterwards, the port stays free.
    void aLogoutWhileTheDaemonIsSlowToShowLeavesNothing()
    {
        TempHome home;
        DaemonFixture daemons;   // ends any daemon left behind
        daemons.watch(home.workingDir());
        DesktopProgram program(home);
        const quint16 port = DaemonFixture::freePort();
        program.writePreferences(QPoint(120, 100), port);
        QVERIFY(program.launch());   // installs the daemon
        QCOMPARE(program.signalAndWait(SIGTERM), 0);
        QVERIFY(daemons.installSlowInto(home.workingDir(), 20));
        program.writePreferences(QPoint(120, 100), port, true);
        // Every live process of the user that is the slow daemon's launch
        // (its shell, serving nothing yet).
        auto launches = [&] {
            QList<qint64> found;
            for (const platform::ProcessInfo& process : platform::userProcesses(QStringLiteral("radurir")))
                if (process.arguments.contains(QStringLiteral("-p")) && process.arguments.contains(QString::number(port)))
                    found << process.pid;
            return found;
        };
        QVERIFY(program.launch());
        QList<qint64> launched;
        QTRY_VERIFY_WITH_TIMEOUT(!(launched = launches()).isEmpty(), Patience);
        QCOMPARE(program.signalAndWait(SIGTERM), 0);
        QCOMPARE(DaemonFixture::sessionMembers(launched.first()), QList<qint64>());
        QVERIFY(!DaemonFixture::isListening(port));
        QCOMPARE(daemons.runningPids(), QList<qint64>());
    }

    // A quit while the start-up reminder counts down ends the program as the
    // Quit command does: the preferences are saved, the automatic start that
    // would follow the reminder never runs, no process stays behind, and the
    // next launch is a program of its own with its window.
    void quitDuringTheStartUpReminder_data()
    {
        QTest::addColumn<bool>("byKeys");
        QTest::newRow("SIGTERM") << false;
        QTest::newRow("Ctrl+Q") << true;
    }

    void quitDuringTheStartUpReminder()
    {
        QFETCH(bool, byKeys);
        TempHome home;
        DaemonFixture daemons;   // ends any daemon left behind
        daemons.watch(home.workingDir());
        DesktopProgram program(home);
        program.writePreferences(QPoint(160, 120), DaemonFixture::freePort(), true, true);
        QVERIFY(program.launch());
        const QByteArray reminder = program.waitForWindow("Donation window");
        QVERIFY2(!reminder.isEmpty(), "no donation reminder");

        QElapsedTimer clock;
        int code = -1;
        if (byKeys) {
            XSession::output("timeout 10 xdotool windowactivate --sync " + reminder);
            clock.start();
            XSession::output("timeout 10 xdotool key --clearmodifiers ctrl+q");
            code = program.waitForEnd();
        } else {
            clock.start();
            code = program.signalAndWait(SIGTERM);
        }
        QCOMPARE(code, 0);
        qInfo("%s during the reminder: the program ended after %lld ms", QTest::currentDataTag(),
              qint64(clock.elapsed()));
        QVERIFY(!program.preferences().contains(QLatin1String("written by the test")));
        QVERIFY(DaemonFixture::waitForPids(home.workingDir(), Patience).isEmpty());

        // Nothing holds the single-instance lock: the next launch shows its own window.
        QVERIFY(program.launch());
        QCOMPARE(program.signalAndWait(SIGTERM), 0);
    }
};

TOLVANE_DESKTOP_TEST_MAIN(TestDesktopRestart, false)
#include "tst_desktop_restart.moc"
