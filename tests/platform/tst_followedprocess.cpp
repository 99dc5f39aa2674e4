#include "platform/FollowedProcess.h"
#include "platform/Launch.h"
#include "platform/ProcessList.h"
#include "platform/Reaper.h"
#include "platform/Workers.h"

#include "DaemonFixture.h"
#include "Patience.h"
#include "ProcessState.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <functional>
#include <memory>
#include <unistd.h>

using platform::FollowedProcess;
using platform::Launch;
using processstate::idIn;
using processstate::stateOf;

namespace {

// Whether the process ignores SIGTERM yet.
bool ignoresTerm(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("SigIgn:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (SIGTERM - 1)) & 1;
    return false;
}

// Ends all a launch started when the test ends, however it ends (a check
// that fails included): by the ids and handles it follows them by.
auto ending(Launch* launch)
{
    return qScopeGuard([launch] {
        if (launch && launch->signalAll(SIGKILL) > 0)
            launch->waitUntilGone(Patience);
    });
}

// What a launch's last look saw of it.
QList<qint64> seen(Launch& launch)
{
    launch.look();
    return launch.processes();
}

// Waits without the event loop (so nothing of the program looks meanwhile).
bool waitWithoutLooking(const std::function<bool()>& done)
{
    const QDeadlineTimer deadline(Patience);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        ::usleep(5000);
    }
    return true;
}

// With pidfds, refused by a sandbox (EPERM) and missing (ENOSYS).
void pidFdRows()
{
    QTest::addColumn<int>("refusal");
    QTest::newRow("pidfds") << 0;
    QTest::newRow("pidfds refused (EPERM)") << int(EPERM);
    QTest::newRow("no pidfds (ENOSYS)") << int(ENOSYS);
}

} // namespace

// One process followed to its end through a handle on it: its status, what
// its shell said, a signal that reaches it alone, its whole session, and its
// first sign of serving.
class TestFollowedProcess : public QObject
{
    Q_OBJECT

private slots:
    void theEndComesAsAnEventWithItsStatus_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("signalled");
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("said");
        QTest::newRow("exit code") << "exit 3" << false << 3 << QByteArray();
        QTest::newRow("killed") << "kill -9 $$" << true << int(SIGKILL) << QByteArray();
        QTest::newRow("the shell's complaint") << "echo 'no such thing' >&2; exit 127" << false << 127
                                                 << QByteArray("no such thing\n");
        QTest::newRow("a program that cannot run") << "exec /nonexistent/radurir" << false << 127
                                                     << QByteArray("/nonexistent/radurir");
    }

    void theEndComesAsAnEventWithItsStatus()
    {
        QFETCH(QString, command);
        QFETCH(bool, signalled);
        QFETCH(int, code);
        QFETCH(QByteArray, said);
        const std::unique_ptr<Launch> process = Launch::start(command);
        QVERIFY(process);
        const auto end = ending(process.get());
        QSignalSpy ended(process.get(), &Launch::ended);
        QVERIFY(ended.wait(Patience));
        QCOMPARE(ended.size(), 1);
        QVERIFY(process->hasEnded());
        QVERIFY(process->end());
        QCOMPARE(process->end()->signalled, signalled);
        QCOMPARE(process->end()->code, code);
        QVERIFY2(process->shellErrors().contains(said), process->shellErrors().constData());
        QVERIFY(stateOf(process->pid()).isEmpty());   // reaped: no zombie left
        QCOMPARE(process->signalAll(SIGTERM), 0);     // never to whoever gets its id next
    }

    // The shell becomes the program: the process followed is the program
    // itself, in its own session, in the folder asked for (nothing runs
    // where that folder cannot be entered).
    void theShellBecomesTheProgram()
    {
        QTemporaryDir folder;
        const std::unique_ptr<Launch> process = Launch::start(QStringLiteral("exec sleep 30"), folder.path());
        QVERIFY(process);
        const auto end = ending(process.get());
        QTRY_VERIFY_WITH_TIMEOUT(platform::userProcess(process->pid())->name == QLatin1String("sleep"), Patience);
        QCOMPARE(platform::userProcess(process->pid())->workingDir, QFileInfo(folder.path()).canonicalFilePath());
        QCOMPARE(::getsid(pid_t(process->pid())), pid_t(process->pid()));
        // Marked as this launch's, and no other.
        QVERIFY(process->mark().startsWith(QByteArray(Launch::MarkName) + '='));
        QVERIFY(platform::environmentOf(process->pid())->contains(process->mark()));
        QVERIFY(!qEnvironmentVariableIsSet(Launch::MarkName));
        QCOMPARE(process->signalAll(SIGTERM), 1);
        QVERIFY(process->waitForEnd(Patience));
        QCOMPARE(process->end()->signalled, true);
        QCOMPARE(process->end()->code, int(SIGTERM));

        QVERIFY(!Launch::start(QStringLiteral("exit 0"), folder.filePath(QStringLiteral("missing"))));
    }

    // Everything of a launch is reached: its process and all of its
    // session, a process that left its parent included, with or without
    // pidfds; what outlives SIGTERM lives on (livesOn) until SIGKILL.
    void everythingOfALaunchIsReached_data()
    {
        pidFdRows();
    }

    void everythingOfALaunchIsReached()
    {
        QFETCH(int, refusal);
        FollowedProcess::refusePidFds(refusal);
        const auto restore = qScopeGuard([] { FollowedProcess::refusePidFds(0); });
        QTemporaryDir folder;
        const QString childFile = folder.filePath(QStringLiteral("child"));
        // A stubborn child in a process group of its own (it left the
        // launch's group, not its session), and the launch waiting for another.
        const std::unique_ptr<Launch> process = Launch::start(
            QStringLiteral("perl -e 'setpgrp(0, 0); $SIG{TERM} = \"IGNORE\"; sleep 30' & echo $! > '%1'; "
                           "sleep 30 & wait")
                .arg(childFile));
        QVERIFY(process);
        const auto end = ending(process.get());
        QCOMPARE(process->hasPidFd(), refusal == 0);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(childFile).size() > 0, Patience);
        QFile file(childFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const qint64 stubborn = file.readAll().trimmed().toLongLong();
        QVERIFY(stubborn > 1);
        QTRY_VERIFY_WITH_TIMEOUT(seen(*process).contains(stubborn) && ignoresTerm(stubborn), Patience);
        QCOMPARE(process->processes().first(), process->pid());

        QVERIFY(process->signalAll(SIGTERM) >= 2);
        QVERIFY(process->waitForEnd(Patience));
        // Its process has ended, and is kept (its ids are its own) while its
        // session holds anything; once the rest of its group is gone too (a
        // moment on a loaded machine), the stubborn one lives on, and is
        // reached.
        QCOMPARE(stateOf(process->pid()), QByteArray("Z"));
        QVERIFY(process->livesOn());
        QTRY_COMPARE_WITH_TIMEOUT(seen(*process), QList<qint64>{stubborn}, Patience);
        QVERIFY(!process->waitUntilGone(200));
        QCOMPARE(process->signalAll(SIGKILL), 1);
        QVERIFY(process->waitUntilGone(Patience));
        QVERIFY(!process->livesOn());
        QVERIFY(stateOf(process->pid()).isEmpty());   // nothing of its session left: reaped
        QCOMPARE(process->signalAll(SIGTERM), 0);
    }

    // What a launch leaves when it ends is its own wherever it went (a
    // session of its own, the folder "/", a second fork): it comes back to
    // the program, is reached by a stop, and its end is taken in (no zombie
    // is left). A process the desktop started for the program (detached,
    // adopted the same way) is never the launch's.
    void whatALaunchLeavesIsItsOwnWhereverItGoes_data()
    {
        QTest::addColumn<QString>("detach");
        QTest::addColumn<int>("refusal");
        // LEFT: the file where what it leaves writes its id.
        const QString ownSession = QStringLiteral("setsid sh -c 'cd /; echo $$ > LEFT; exec sleep 30' &");
        QTest::newRow("a session of its own") << ownSession << 0;
        QTest::newRow("a session of its own, no pidfds (ENOSYS)") << ownSession << int(ENOSYS);
        QTest::newRow("a second fork") << "setsid sh -c \"sh -c 'cd /; echo \\$\\$ > LEFT; exec sleep 30' & exit 0\" &"
                                       << 0;
        QTest::newRow("its session") << "sh -c 'echo $$ > LEFT; exec sleep 30' &" << 0;
    }

    void whatALaunchLeavesIsItsOwnWhereverItGoes()
    {
        QFETCH(QString, detach);
        QFETCH(int, refusal);
        FollowedProcess::refusePidFds(refusal);
        const auto restore = qScopeGuard([] { FollowedProcess::refusePidFds(0); });
        QTemporaryDir folder;
        const QString leftFile = folder.filePath(QStringLiteral("left"));
        const std::unique_ptr<Launch> process = Launch::start(
            QStringLiteral("while [ ! -e go ]; do sleep 0.05; done; ")
                + detach.replace(QStringLiteral("LEFT"), leftFile) + QStringLiteral(" exit 0"),
            folder.path());
        QVERIFY(process);
        const auto end = ending(process.get());
        // The desktop's: detached by Qt, adopted by the program as well.
        qint64 other = 0;
        QVERIFY(QProcess::startDetached(QStringLiteral("/bin/sh"),
                                        {QStringLiteral("-c"), QStringLiteral("exec sleep 30")}, QString(), &other));
        const auto endOther = qScopeGuard([other] { ::kill(pid_t(other), SIGKILL); });
        QTRY_VERIFY_WITH_TIMEOUT(platform::processStat(other) && platform::processStat(other)->parent == ::getpid(),
                                 Patience);
        QFile(folder.filePath(QStringLiteral("go"))).open(QIODevice::WriteOnly);

        QSignalSpy ended(process.get(), &Launch::ended);
        QVERIFY(ended.wait(Patience));
        QCOMPARE(process->end()->code, 0);
        QTRY_VERIFY_WITH_TIMEOUT(idIn(leftFile) > 1, Patience);
        const qint64 left = idIn(leftFile);
        QTRY_COMPARE_WITH_TIMEOUT(seen(*process), QList<qint64>{left}, Patience);
        QVERIFY(process->livesOn());

        QCOMPARE(process->signalAll(SIGTERM), 1);
        QVERIFY(process->waitUntilGone(Patience));
        QTRY_VERIFY_WITH_TIMEOUT(stateOf(left).isEmpty(), Patience);   // reaped
        QVERIFY(stateOf(process->pid()).isEmpty());
        QCOMPARE(stateOf(other), QByteArray("S"));
    }

    // What a launch leaves is its own from the first instant, whatever it
    // runs: here its first process has ended (and what it left come back to
    // the program) before the program first looks, so its first process was
    // never seen alive and its tree is empty by then; the launch's mark tells
    // what is its. With and without pidfds, and where the kernel keeps no
    // lists of children. What the desktop detached meanwhile is not its own.
    void whatALaunchLeavesIsItsOwnFromTheFirstInstant_data()
    {
        QTest::addColumn<int>("refusal");
        QTest::addColumn<bool>("childLists");
        QTest::newRow("pidfds") << 0 << true;
        QTest::newRow("no pidfds (ENOSYS)") << int(ENOSYS) << true;
        QTest::newRow("no lists of children") << 0 << false;
    }

    void whatALaunchLeavesIsItsOwnFromTheFirstInstant()
    {
        QFETCH(int, refusal);
        QFETCH(bool, childLists);
        FollowedProcess::refusePidFds(refusal);
        platform::refuseChildLists(!childLists);
        const auto restore = qScopeGuard([] {
            FollowedProcess::refusePidFds(0);
            platform::refuseChildLists(false);
            platform::Workers::waitForDone(Patience);   // a listing under way
        });
        QTemporaryDir folder;
        const QString leftFile = folder.filePath(QStringLiteral("left"));
        qint64 other = 0;
        const std::unique_ptr<Launch> process = Launch::start(
            QStringLiteral("setsid sh -c 'cd /; echo $$ > \"$0\"; exec sleep 120' '%1' & exit 0").arg(leftFile),
            folder.path());
        QVERIFY(process);
        const auto end = ending(process.get());
        // The desktop's, detached by Qt at the same moment.
        QVERIFY(QProcess::startDetached(QStringLiteral("/bin/sh"),
                                        {QStringLiteral("-c"), QStringLiteral("exec sleep 120")}, QString(), &other));
        const auto endOther = qScopeGuard([other] { ::kill(pid_t(other), SIGKILL); });
        // Until its first process has ended and what it left runs on, as
        // the program's child, nothing of the program looks.
        QVERIFY(waitWithoutLooking([&] {
            const std::optional<platform::ProcessInfo> left = platform::processStat(idIn(leftFile));
            return stateOf(process->pid()) == "Z" && left && left->parent == ::getpid();
        }));
        const qint64 left = idIn(leftFile);

        QSignalSpy ended(process.get(), &Launch::ended);
        QVERIFY(ended.wait(Patience));
        QCOMPARE(process->end()->code, 0);
        QTRY_COMPARE_WITH_TIMEOUT(seen(*process), QList<qint64>{left}, Patience);
        QCOMPARE(process->signalAll(SIGTERM), 1);
        QVERIFY(process->waitUntilGone(Patience));
        QTRY_VERIFY_WITH_TIMEOUT(stateOf(left).isEmpty(), Patience);   // reaped
        QVERIFY(!stateOf(other).isEmpty() && stateOf(other) != "Z");   // never signalled
    }

    // Where the kernel keeps no lists of children, a look lists every
    // process once at most, on a worker, however deep the launch's tree: the
    // thread of the event loop never lists them.
    void withoutListsOfChildrenALookListsOnceOffTheEventLoop()
    {
        platform::refuseChildLists(true);
        const auto restore = qScopeGuard([] {
            platform::refuseChildLists(false);
            platform::Workers::waitForDone(Patience);   // a listing under way
        });
        // A chain of six, each waiting for the next.
        const std::unique_ptr<Launch> process = Launch::start(QStringLiteral(
            "exec perl -e 'for (1 .. 5) { my $p = fork; if ($p) { waitpid($p, 0); exit 0 } } sleep 30'"));
        QVERIFY(process);
        const auto end = ending(process.get());
        QTRY_COMPARE_WITH_TIMEOUT(seen(*process).size(), 6, Patience);

        const int listed = platform::childrenListings();
        const int listedHere = platform::processListings();
        QSignalSpy looks(&platform::Reaper::instance(), &platform::Reaper::listed);
        constexpr int Looks = 8;
        for (int look = 0; look < Looks; ++look) {
            process->look();
            QVERIFY(looks.wait(Patience));
            QCOMPARE(process->processes().size(), 6);
        }
        // One listing a look at most (and one that was under way when they
        // began, and one asked again by the last), not one per process.
        QVERIFY2(platform::childrenListings() - listed <= Looks + 2,
                 qPrintable(QString::number(platform::childrenListings() - listed)));
        QCOMPARE(platform::processListings() - listedHere, 0);
        QCOMPARE(process->signalAll(SIGKILL), 6);
        QVERIFY(process->waitUntilGone(Patience));
    }

    // A follower that goes first leaves the process running; its end is
    // still taken in, so no zombie is left behind.
    void aProcessOutlivesItsFollower()
    {
        std::unique_ptr<Launch> process = Launch::start(QStringLiteral("exec sleep 30"));
        QVERIFY(process);
        const qint64 pid = process->pid();
        const qint64 startTime = platform::processStat(pid)->startTime;
        process.reset();
        QVERIFY(!stateOf(pid).isEmpty());
        const std::unique_ptr<FollowedProcess> again = FollowedProcess::follow(pid, startTime);
        QVERIFY(again && again->sendSignal(SIGKILL));
        QTRY_VERIFY_WITH_TIMEOUT(stateOf(pid).isEmpty(), Patience);
    }

    // A process found running is followed only while it is the one found;
    // never process 0 or 1, nor this program; with or without pidfds.
    void aProcessFoundIsFollowedWhileItIsTheOneFound_data()
    {
        pidFdRows();
    }

    void aProcessFoundIsFollowedWhileItIsTheOneFound()
    {
        QFETCH(int, refusal);
        FollowedProcess::refusePidFds(refusal);
        const auto restore = qScopeGuard([] { FollowedProcess::refusePidFds(0); });
        QVERIFY(!FollowedProcess::follow(0, 0));
        QVERIFY(!FollowedProcess::follow(1, 0));
        QVERIFY(!FollowedProcess::follow(-1, 0));
        QVERIFY(!FollowedProcess::follow(QCoreApplication::applicationPid(), 0));

        // Qt's: its end is Qt's to take in.
        QProcess other;
        platform::Reaper::start(other, QStringLiteral("sleep"), {QStringLiteral("30")});
        QVERIFY(other.waitForStarted());
        const qint64 startTime = platform::userProcess(other.processId())->startTime;
        QVERIFY(!FollowedProcess::follow(other.processId(), startTime + 1));   // another process
        const std::unique_ptr<FollowedProcess> process = FollowedProcess::follow(other.processId(), startTime);
        QVERIFY(process);
        QCOMPARE(process->hasPidFd(), refusal == 0);
        QSignalSpy ended(process.get(), &FollowedProcess::ended);
        QVERIFY(process->sendSignal(SIGTERM));
        QVERIFY(ended.wait(Patience));
        QVERIFY(!process->end());   // not ours: its status is its parent's
        QTRY_COMPARE_WITH_TIMEOUT(other.state(), QProcess::NotRunning, Patience);
    }

    // Its first sign of serving: a TCP port that it, or a process it
    // started, listens on.
    void servingIsAPortListenedOn_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("the process itself") << "exec";
        QTest::newRow("a process it started") << "child";
    }

    void servingIsAPortListenedOn()
    {
        QFETCH(QString, how);
        QTemporaryDir folder;
        DaemonFixture daemons;
        QVERIFY(daemons.installInto(folder.path()));
        const QString port = QString::number(DaemonFixture::freePort());
        const QString start = QStringLiteral("./radurir -b 127.0.0.1 -p %1 > /dev/null").arg(port);
        const std::unique_ptr<Launch> process = Launch::start(
            QStringLiteral("while [ ! -e go ]; do sleep 0.05; done; ")
                + (how == QLatin1String("exec") ? QStringLiteral("exec ") + start : start + QStringLiteral("; exit 0")),
            folder.path());
        QVERIFY(process);
        const auto end = ending(process.get());
        process->look();
        QCOMPARE(process->serves(), FollowedProcess::Serving::No);
        QFile go(folder.filePath(QStringLiteral("go")));
        QVERIFY(go.open(QIODevice::WriteOnly));
        go.close();
        QVERIFY(DaemonFixture::waitForPort(port.toUShort()));
        QTRY_COMPARE_WITH_TIMEOUT((process->look(), process->serves()), FollowedProcess::Serving::Yes, Patience);
        QVERIFY(platform::listeningSockets(port.toUShort()).size() == 1);
        process->signalAll(SIGTERM);
        QVERIFY(process->waitUntilGone(Patience));
        QCOMPARE(process->serves(), FollowedProcess::Serving::No);
        QVERIFY(platform::listeningSockets(port.toUShort()).isEmpty());
        QVERIFY(daemons.killAll());
    }

    // A daemon that makes itself non-dumpable hides its sockets from its own
    // user: whether it serves is not known, never a yes; the port it listens
    // on still shows. (Root reads every process's sockets.)
    void hiddenSocketsAreNotKnown()
    {
        if (::geteuid() == 0)
            QSKIP("root reads the sockets of every process");
        QTemporaryDir folder;
        DaemonFixture daemons;
        QVERIFY(daemons.installInto(folder.path()));
        const quint16 port = DaemonFixture::freePort();
        qputenv("RADURIR_NOT_DUMPABLE", "1");
        const std::unique_ptr<Launch> process = Launch::start(
            QStringLiteral("exec ./radurir -b 127.0.0.1 -p %1 > /dev/null").arg(port), folder.path());
        qunsetenv("RADURIR_NOT_DUMPABLE");
        QVERIFY(process);
        const auto end = ending(process.get());
        QVERIFY(DaemonFixture::waitForPort(port));
        process->look();
        QCOMPARE(process->serves(), FollowedProcess::Serving::NotKnown);
        QCOMPARE(platform::listeningSockets(port).size(), 1);
        process->signalAll(SIGTERM);
        QVERIFY(process->waitUntilGone(Patience));
        QCOMPARE(process->serves(), FollowedProcess::Serving::No);
    }
};

QTEST_GUILESS_MAIN(TestFollowedProcess)
#include "tst_followedprocess.moc"
