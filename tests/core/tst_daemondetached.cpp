#include "core/AppBase.h"
#include "core/DaemonService.h"
#include "core/DaemonWatch.h"
#include "platform/FollowedProcess.h"
#include "platform/Launch.h"
#include "platform/ProcessList.h"

#include "ChildProcesses.h"
#include "Patience.h"
#include "ServiceFixture.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

#include <csignal>
#include <unistd.h>

namespace {

// A daemon file name of the tests' own, so nothing here can meet a daemon the
// user runs.
const QString Binary = QStringLiteral("radurir-bg-test");

// Where a process runs, as the kernel shows it.
QString folderOf(qint64 pid)
{
    return QFile::symLinkTarget(QStringLiteral("/proc/%1/cwd").arg(pid));
}

} // namespace

// A daemon that goes into the background as real daemons do: it forks, and
// what serves is another process than the one launched, in the launch's
// session, in a session of its own, from the folder "/". The program knows
// it by what it is and by its lineage, follows that one process, lets its
// end decide, never ends it unasked, and stops all of it when asked.
class TestDaemonDetached : public QObject
{
    Q_OBJECT

    ServiceFixture m_fx;

    DaemonService& service() { return m_fx.service(); }
    QString workingDir() const { return m_fx.workingDir(); }

    // The stand-in in the working folder, told to listen on the port, with
    // more words on its parameter line.
    void installDaemon(quint16 port, const QString& more = QString())
    {
        QVERIFY(m_fx.daemons->installInto(workingDir(), QString(), Binary));
        DaemonSettings settings;
        settings.options.customParam = true;
        settings.options.customLine = QStringLiteral("-b 127.0.0.1 -p %1 %2").arg(port).arg(more);
        service().setSettings(settings);
    }

    // The program ends (its end sees a stop under way through); the next
    // test's state is made afresh.
    void endProgram()
    {
        m_fx.app.reset();
        m_fx.app = std::make_unique<AppBase>();
        ServiceFixture::place(*m_fx.app, workingDir(), Binary);
    }

    QByteArray report() const
    {
        QFile log(workingDir() + QLatin1Char('/') + Binary + QStringLiteral(".log"));
        return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
    }

    // The daemons that serve from the working folder's file, once the one
    // launched has gone.
    QList<qint64> daemons() const { return DaemonFixture::servicePidsRunningFrom(workingDir(), Binary); }

private slots:
    void init()
    {
        m_fx.setUp(Binary);
        QTRY_VERIFY_WITH_TIMEOUT(service().hasLooked(), Patience);
    }

    void cleanup()
    {
        for (const char* name : {"RADURIR_BACKGROUND", "RADURIR_BACKGROUND_DELAY", "RADURIR_PAUSE_LISTENER",
                                 "RADURIR_FAIL_AFTER"})
            qunsetenv(name);
        m_fx.tearDown();
    }

    // A daemon that detaches as daemon(3) does (the daemon's file itself,
    // asked on its parameter line: it forks, begins a session of its own and
    // serves from "/"): a start that worked, no box; it runs, followed as
    // that process; Stop, and a quit with automatic stop, end it; a later run
    // of the program finds it by what it runs, and stops it.
    void aDaemonThatDetachesRunsAndIsStopped_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("stop") << "stop";
        QTest::newRow("quit with automatic stop") << "quit";
        QTest::newRow("found by a later run") << "later";
    }

    void aDaemonThatDetachesRunsAndIsStopped()
    {
        QFETCH(QString, how);
        const quint16 port = DaemonFixture::freePort();
        installDaemon(port, QStringLiteral("-d"));
        service().BackgroundLook = 1000;
        QSignalSpy told(&service(), &DaemonService::startFailed);
        service().StartDaemon();
        QTRY_COMPARE_WITH_TIMEOUT(service().state(), DaemonService::State::Running, Patience);
        QVERIFY(DaemonFixture::waitForPort(port));
        QTRY_COMPARE_WITH_TIMEOUT(daemons().size(), 1, Patience);
        const qint64 daemon = daemons().first();
        QCOMPARE(folderOf(daemon), QStringLiteral("/"));
        QCOMPARE(qint64(::getsid(pid_t(daemon))), daemon);
        // The process launched may still be on its way out (a leak check at
        // its exit, say), serving through the child below it meanwhile; once
        // its end is taken in, the child is the one followed.
        QTRY_COMPARE_WITH_TIMEOUT(service().GetPID(), int(daemon), Patience);
        QCOMPARE(service().step(), DaemonService::Step::Forked);
        // Past the look for a daemon left in the background: still running,
        // nothing told.
        QTest::qWait(2 * service().BackgroundLook);
        QCOMPARE(service().state(), DaemonService::State::Running);
        QCOMPARE(service().GetPID(), int(daemon));
        QCOMPARE(told.size(), 0);

        if (how == QLatin1String("later")) {
            // A quit without the automatic stop leaves it; the next run
            // finds it wherever it is.
            endProgram();
            QTRY_COMPARE_WITH_TIMEOUT(service().GetPID(), int(daemon), Patience);
            QCOMPARE(service().state(), DaemonService::State::Running);
        }
        QCOMPARE(service().StopDaemon(), DaemonService::StopOutcome::Stopping);
        if (how == QLatin1String("quit"))
            endProgram();
        else
            QTRY_COMPARE_WITH_TIMEOUT(service().state(), DaemonService::State::Stopped, Patience);
        QTRY_COMPARE_WITH_TIMEOUT(daemons(), QList<qint64>(), Patience);
        QVERIFY(!DaemonFixture::isListening(port));
        QVERIFY(report().contains("radurir stopped (SIGTERM)"));
    }

    // A daemon that forks and stays in the launch's session, and now and
    // then closes its listener for a while (a reload): followed by its end,
    // never by a look at its sockets, so nothing ever ends it unasked.
    void aForkedDaemonThatReloadsIsNeverEnded()
    {
        const quint16 port = DaemonFixture::freePort();
        installDaemon(port);
        qputenv("RADURIR_BACKGROUND", "session");
        qputenv("RADURIR_PAUSE_LISTENER", "4:1.5");
        QSignalSpy told(&service(), &DaemonService::startFailed);
        QList<DaemonService::State> states;
        connect(&service(), &DaemonService::stateChanged, this,
                [&states](DaemonService::State, DaemonService::State now) { states << now; });
        service().StartDaemon();
        QTRY_COMPARE_WITH_TIMEOUT(service().state(), DaemonService::State::Running, Patience);
        QTRY_COMPARE_WITH_TIMEOUT(daemons().size(), 1, Patience);
        const qint64 daemon = daemons().first();
        QTRY_COMPARE_WITH_TIMEOUT(service().GetPID(), int(daemon), Patience);
        states.clear();
        // The status loop runs as in the program, for 25 seconds.
        service().watch().begin(false);
        QElapsedTimer watched;
        watched.start();
        while (watched.elapsed() < 25000) {
            QTest::qWait(100);
            QCOMPARE(service().GetPID(), int(daemon));
        }
        service().watch().end();
        QCOMPARE(states, QList<DaemonService::State>());
        QVERIFY(report().count("listener closed") >= 5);
        QVERIFY(!report().contains("radurir stopped"));
        QCOMPARE(daemons(), QList<qint64>{daemon});

        QCOMPARE(service().StopDaemon(), DaemonService::StopOutcome::Stopping);
        QTRY_COMPARE_WITH_TIMEOUT(service().state(), DaemonService::State::Stopped, Patience);
        QTRY_COMPARE_WITH_TIMEOUT(daemons(), QList<qint64>(), Patience);
        QCOMPARE(told.size(), 0);
    }

    // Following a daemon costs what a plain one costs whatever runs beside
    // it: the status loop never lists every process of the machine (here
    // with 3,000 more), whether the daemon is the process launched, one
    // forked in its session, or one detached from it.
    void aDaemonFollowedCostsWhatAPlainOneCosts_data()
    {
        QTest::addColumn<QByteArray>("background");
        QTest::newRow("plain") << QByteArray();
        QTest::newRow("forked in its session") << QByteArray("session");
        QTest::newRow("detached") << QByteArray("daemon");
    }

    void aDaemonFollowedCostsWhatAPlainOneCosts()
    {
        QFETCH(QByteArray, background);
        QProcess crowd;
        childprocesses::leadGroup(crowd, SIGKILL);
        crowd.start(QStringLiteral("perl"),
                    {QStringLiteral("-e"), QStringLiteral("$| = 1; for (1 .. 3000) { my $p = fork; if (defined $p && !$p) "
                                                          "{ sleep 600; exit 0 } } print \"ready\\n\"; sleep 600")});
        const auto endCrowd = qScopeGuard([&crowd] { childprocesses::endGroup(crowd); });
        QVERIFY(crowd.waitForStarted(Patience));
        QVERIFY(crowd.waitForReadyRead(Patience));
        QCOMPARE(crowd.readAllStandardOutput(), QByteArray("ready\n"));

        const quint16 port = DaemonFixture::freePort();
        installDaemon(port);
        if (!background.isEmpty())
            qputenv("RADURIR_BACKGROUND", background);
        service().StartDaemon();
        QTRY_COMPARE_WITH_TIMEOUT(service().state(), DaemonService::State::Running, Patience);
        QTRY_COMPARE_WITH_TIMEOUT(daemons().size(), 1, Patience);
        QTRY_COMPARE_WITH_TIMEOUT(service().GetPID(), int(daemons().first()), Patience);

        const int before = platform::processListings();
        for (int tick = 0; tick < 20; ++tick) {
            service().watch().tick();
            QCOMPARE(service().GetPID(), int(daemons().first()));
        }
        QCOMPARE(platform::processListings() - before, 0);
        QCOMPARE(service().finder().isSearching(), false);

        service().StopDaemon();
        QTRY_COMPARE_WITH_TIMEOUT(service().state(), DaemonService::State::Stopped, Patience);
    }

    // A daemon that goes into the background and fails there a moment later,
    // before it serves: the start failed, told in its words with its exit
    // code, and it never showed as running.
    void aBackgroundDaemonThatFailsIsTold()
    {
        const quint16 port = DaemonFixture::freePort();
        installDaemon(port);
        qputenv("RADURIR_BACKGROUND", "1");
        qputenv("RADURIR_FAIL_AFTER", "2");
        QSignalSpy told(&service(), &DaemonService::startFailed);
        QList<DaemonService::State> states;
        connect(&service(), &DaemonService::stateChanged, this,
                [&states](DaemonService::State, DaemonService::State now) { states << now; });
        service().StartDaemon();
        QTRY_COMPARE_WITH_TIMEOUT(told.size(), 1, Patience);
        QVERIFY(!states.contains(DaemonService::State::Running));
        QCOMPARE(service().state(), DaemonService::State::Failed);
        const auto failure = told.at(0).at(0).value<DaemonService::StartFailure>();
        QVERIFY2(failure.detail.contains(QStringLiteral("as asked by RADURIR_FAIL_AFTER")), qPrintable(failure.detail));
        QVERIFY(failure.end);
        QCOMPARE(failure.end->code, 1);
        QCOMPARE(daemons(), QList<qint64>());
    }

    // A file at the daemon's name that runs the daemon in a session of its
    // own (setsid) and waits for it: the daemon is what the launch started,
    // and a stop, or a quit with the automatic stop, leaves nothing of it.
    void aDaemonInASessionOfItsOwnUnderAScriptIsStoppedWhole_data()
    {
        QTest::addColumn<bool>("quit");
        QTest::newRow("stop") << false;
        QTest::newRow("quit with automatic stop") << true;
    }

    void aDaemonInASessionOfItsOwnUnderAScriptIsStoppedWhole()
    {
        QFETCH(bool, quit);
        const quint16 port = DaemonFixture::freePort();
        installDaemon(port);
        const QString real = DaemonFixture::slowRealName(Binary);
        QVERIFY(m_fx.daemons->installInto(workingDir(), QString(), real));
        QFile script(workingDir() + QLatin1Char('/') + Binary);
        QVERIFY(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        script.write("#!/bin/sh\nsetsid ./" + QFile::encodeName(real) + " \"$@\"\nexit $?\n");
        script.close();
        QVERIFY(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));

        service().StartDaemon();
        QTRY_COMPARE_WITH_TIMEOUT(service().state(), DaemonService::State::Running, Patience);
        QVERIFY(DaemonFixture::waitForPort(port));
        const QList<qint64> served = DaemonFixture::pidsRunningFrom(workingDir(), real);
        QCOMPARE(served.size(), 1);
        QVERIFY(::getsid(pid_t(served.first())) != ::getsid(pid_t(service().GetPID())));
        QCOMPARE(service().StopDaemon(), DaemonService::StopOutcome::Stopping);
        if (quit)
            endProgram();
        else
            QTRY_COMPARE_WITH_TIMEOUT(service().state(), DaemonService::State::Stopped, Patience);
        QTRY_COMPARE_WITH_TIMEOUT(DaemonFixture::pidsRunningFrom(workingDir(), real), QList<qint64>(), Patience);
        QVERIFY(!DaemonFixture::isListening(port));
        QTest::qWait(1000);
        QCOMPARE(service().GetPID(), -1);
        QVERIFY(!DaemonFixture::isListening(port));
    }

    // A stop while the daemon a launch left in the background has not come
    // up yet (it waits two seconds in a session of its own): nothing of it
    // comes up later, after a Stop or a quit with the automatic stop.
    void aStopBeforeTheDaemonComesUpLeavesNothing_data()
    {
        QTest::addColumn<bool>("quit");
        QTest::newRow("stop") << false;
        QTest::newRow("quit with automatic stop") << true;
    }

    void aStopBeforeTheDaemonComesUpLeavesNothing()
    {
        QFETCH(bool, quit);
        const quint16 port = DaemonFixture::freePort();
        installDaemon(port);
        qputenv("RADURIR_BACKGROUND", "1");
        qputenv("RADURIR_BACKGROUND_DELAY", "2");
        QSignalSpy told(&service(), &DaemonService::startFailed);
        service().StartDaemon();
        QTRY_COMPARE_WITH_TIMEOUT(service().step(), DaemonService::Step::Background, Patience);
        QTest::qWait(800);
        QCOMPARE(service().state(), DaemonService::State::Starting);
        QCOMPARE(service().StopDaemon(), DaemonService::StopOutcome::Stopping);
        if (quit)
            endProgram();
        else
            QTRY_COMPARE_WITH_TIMEOUT(service().state(), DaemonService::State::Stopped, Patience);
        QTest::qWait(12000);
        QVERIFY(!DaemonFixture::isListening(port));
        QCOMPARE(DaemonFixture::pidsRunningFrom(workingDir(), Binary), QList<qint64>());
        QCOMPARE(service().GetPID(), -1);
        QCOMPARE(told.size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestDaemonDetached)
#include "tst_daemondetached.moc"
