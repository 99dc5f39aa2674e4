#include "platform/ProcessList.h"
#include "platform/Reaper.h"
#include "platform/Shell.h"

#include "Patience.h"
#include "ProcessState.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QSignalSpy>
#include <QtTest>

#include <csignal>
#include <spawn.h>
#include <unistd.h>

extern char** environ;

using platform::Reaper;
using processstate::stateOf;

namespace {

// Waits without the event loop (so the reaper looks only when asked).
bool waitUntilEnded(qint64 pid)
{
    const QDeadlineTimer deadline(Patience);
    while (stateOf(pid) != "Z") {
        if (deadline.hasExpired())
            return false;
        ::usleep(5000);
    }
    return true;
}

} // namespace

// The program's children: every orphan it adopts is reaped, whatever its
// shape; the children whose ends Qt takes in are known by their ids.
class TestReaper : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(Reaper::instance().enable());
    }

    // Questions whose shell leaves a child that leads a group of its own in
    // the program's session (as Qt's processes do): once the shell has
    // ended, the child is the program's, and its end is taken in.
    void anOrphanThatLeadsItsGroupIsReaped()
    {
        QList<qint64> left;
        for (int question = 0; question < 5; ++question) {
            platform::Shell shell;
            shell.Execute(QStringLiteral("perl -e 'setpgrp(0, 0); select(undef, undef, undef, 0.3)' "
                                         "> /dev/null 2>&1 & echo $!"));
            const qint64 child = shell.Result().trimmed().toLongLong();
            QVERIFY(child > 1);
            left << child;
        }
        for (const qint64 child : std::as_const(left))
            QTRY_VERIFY2_WITH_TIMEOUT(stateOf(child).isEmpty(), qPrintable(QString::number(child)), Patience);
    }

    // A shell's end is Qt's to take, with its status, though the reaper
    // looks while it waits untaken; so is a child whose start is under way
    // (its id not known yet) and one known as started here, until it is
    // forgotten: then it is an orphan like any other.
    void childrenStartedHereAreLeftToTheirOwner()
    {
        platform::Shell shell;
        shell.Mode = platform::Shell::Asynchronous;
        QSignalSpy completed(&shell, &platform::Shell::Completed);
        shell.Execute(QStringLiteral("exit 7"));
        const qint64 pid = shell.PID();
        QVERIFY(pid > 1);
        QVERIFY(waitUntilEnded(pid));
        Reaper::instance().look();
        QVERIFY(completed.wait(Patience));
        QCOMPARE(shell.ErrorCode(), 7);

        Reaper::beginStart();
        pid_t child = 0;
        char truth[] = "true";
        char* const argv[] = {truth, nullptr};
        const int spawned = ::posix_spawn(&child, "/bin/true", nullptr, nullptr, argv, environ);
        if (spawned != 0)
            Reaper::endStart(0);
        QCOMPARE(spawned, 0);
        QVERIFY(waitUntilEnded(child));
        Reaper::instance().look();
        QCOMPARE(stateOf(child), QByteArray("Z"));
        Reaper::endStart(child);
        Reaper::instance().look();
        QCOMPARE(stateOf(child), QByteArray("Z"));
        Reaper::forgetStart(child);
        Reaper::instance().look();
        QCOMPARE(stateOf(child), QByteArray());
    }
};

QTEST_GUILESS_MAIN(TestReaper)
#include "tst_reaper.moc"
