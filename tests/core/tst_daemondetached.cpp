#include "core/AppBase.h"
#include "core/DaemonService.h"
#include "core/DaemonWatch.h"
#include "platform/FollowedProcess.h"
#include "platform/Launch.h"
#include "platform/ProcessList.h"

#include "Patience.h"
#include "ProcessState.h"
#include "ServiceFixture.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

#include <csignal>
#include <unistd.h>

using processstate::idIn;
using processstate::stateOf;

namespace {

// A daemon file name of the tests' own, so nothing here can meet a daemon the
// user runs.
const QString Binary = QStringLiteral("radurir-bg-test");

// Where a process runs, as the kernel shows it.
QString folderOf(qint64 pid)
{
    return QFile::symLinkTarget(QStringLiteral("/proc/%1/cwd").arg(pid));
}

// The process that said last in a report that it serves ("... (pid N"); 0
// when none did.
qint64 servingPid(const QByteArray& report)
{
    const QRegularExpression said(QStringLiteral("listening on [^\\n]*\\(pid (\\d+)"));
    qint64 pid = 0;
    for (QRegularExpressionMatchIterator it = said.globalMatch(QString::fromUtf8(report)); it.hasNext();)
        pid = it.next().captured(1).toLongLong();
    return pid;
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

    // The service launches as it does, and the launch's first process ends
    // (what it left running on as the program's child) before the program
    // first looks at it: nothing of the program runs meanwhile.
    void endTheFirstProcessBeforeTheFirstLook()
    {
        service().Launcher = [](const QString& command, const QString& folder) {
            std::unique_ptr<platform::Launch> launch = platform::Launch::start(command, folder);
            const QDeadlineTimer deadline(Patience);
            while (launch && stateOf(launch->pid()) != "Z" && !deadline.hasExpired())
                ::usleep(5000);
            return launch;
        };
    }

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
        platform::FollowedProcess::refusePidFds(0);
        m_fx.tearDown();
    }

    // The daemon's file is no daemon itself: a script that becomes a binary
    // kept beside it, or a daemon written in Python (its executable the
    // interpreter); either detaches as daemon(3) does, and the launch's
    // first process has ended before the program first looks at it, with
    // and without pidfds. What the launch left is its own all the same: it
    // runs, no box; Stop, and a quit with the automatic stop, end it.
    void aDaemonThatRunsAnotherFileIsOursFromTheFirstInstant_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("refusal");
        QTest::addColumn<bool>("quit");
        for (const char* kind : {"wrapper", "python"})
            for (const int refusal : {0, int(ENOSYS)})
                for (const bool quit : {false, true})
                    QTest::addRow("%s, %s, %s", kind, refusal ? "no pidfds" : "pidfds",
                                  quit ? "quit with automatic stop" : "stop")
                        << QString::fromLatin1(kind) << refusal << quit;
    }

    void aDaemonThatRunsAnotherFileIsOursFromTheFirstInstant()
    {
        QFETCH(QString, kind);
        QFETCH(int, refusal);
        QFETCH(bool, quit);
        platform::FollowedProcess::refusePidFds(refusal);
        const quint16 port = DaemonFixture::freePort();
        installDaemon(port, QStringLiteral("-d"));
        QVERIFY(kind == QLatin1String("python") ? m_fx.daemons->installPythonInto(workingDir(), Binary)
                                                : m_fx.daemons->installWrapperInto(workingDir(), Binary));
        endTheFirstProcessBeforeTheFirstLook();
        QSignalSpy told(&service(), &DaemonService::startFailed);
        service().StartDaemon();
        QTRY_COMPARE_WITH_TIMEOUT(service().state(), DaemonService::State::Running, Patience);
        QVERIFY(DaemonFixture::waitForPort(port));
        const qint64 daemon = servingPid(report());
        QVERIFY(daemon > 1);
        QCOMPARE(folderOf(daemon), QStringLiteral("/"));
        QTRY_COMPARE_WITH_TIMEOUT(service().GetPID(), int(daemon), Patience);
        QCOMPARE(service().step(), DaemonService::Step::Forked);
        QCOMPARE(told.size(), 0);

        QCOMPARE(service().StopDaemon(), DaemonService::StopOutcome::Stopping);
        if (quit)
            endProgram();
        else
            QTRY_COMPARE_WITH_TIMEOUT(service().state(), DaemonService::State::Stopped, Patience);
        QTRY_VERIFY_WITH_TIMEOUT(stateOf(daemon).isEmpty(), Patience);
        QVERIFY(!DaemonFixture::isListening(port));
        QVERIFY(report().contains("radurir stopped (SIGTERM)"));
        QCOMPARE(told.size(), 0);
    }

    // The daemon's script starts a helper of its own in a session of its
    // own, then becomes the daemon. Each time the daemon is killed, what its
    // launch left is ended before it is started again (by hand, or by
    // crash-safe): at most one helper ever lives, none after the quit.
    void whatTheDaemonsLaunchLeftEndsWithIt_data()
    {
        QTest::addColumn<bool>("crashSafe");
        QTest::newRow("started again by hand") << false;
        QTest::newRow("started again by crash-safe") << true;
    }

    void whatTheDaemonsLaunchLeftEndsWithIt()
    {
        QFETCH(bool, crashSafe);
        const quint16 port = DaemonFixture::freePort();
        installDaemon(port);
        const QString real = DaemonFixture::slowRealName(Binary);
        const QString helper = QStringLiteral("radurir-helper");
        QVERIFY(m_fx.daemons->installInto(workingDir(), QString(), real));
        // The helper: a program of the folder's own, so it is told by its file.
        QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), workingDir() + QLatin1Char('/') + helper));
        m_fx.daemons->watch(workingDir(), helper);
        QVERIFY(m_fx.daemons->installScriptInto(workingDir(), Binary,
                            "#!/bin/sh\nsetsid ./" + QFile::encodeName(helper) + " 600 < /dev/null > /dev/null 2>&1 &\n"
                                + "exec ./" + QFile::encodeName(real) + " \"$@\"\n"));
        const auto helpers = [this, &helper] { return DaemonFixture::pidsRunningFrom(workingDir(), helper); };
        // Whenever a start is made, no helper of an earlier one is left.
        QList<int> helpersAtStarts;
        connect(&service(), &DaemonService::stateChanged, this,
                [&](DaemonService::State, DaemonService::State now) {
                    if (now == DaemonService::State::Starting)
                        helpersAtStarts << int(helpers().size());
                });
        if (crashSafe) {
            DaemonSettings settings = service().settings();
            settings.crashSafe = true;
            service().setSettings(settings);
            service().watch().begin(false);
        } else {
            service().StartDaemon();
        }
        qint64 killed = 0;
        // Read once a try, the process first: asking for it takes in an end
        // that has come (the state may turn to Stopping then), so a state
        // read before it could be the killed daemon's.
        const auto runsAnew = [this, &killed] {
            const int pid = service().GetPID();
            return service().state() == DaemonService::State::Running && pid > 1 && pid != killed;
        };
        for (int round = 0; round < 3; ++round) {
            QTRY_VERIFY_WITH_TIMEOUT(runsAnew(), Patience);
            QVERIFY(DaemonFixture::waitForPort(port));
            QTRY_COMPARE_WITH_TIMEOUT(helpers().size(), 1, Patience);
            if (round == 2)
                break;
            // Killed from outside.
            killed = service().GetPID();
            ::kill(pid_t(killed), SIGKILL);
            if (!crashSafe) {
                QTRY_COMPARE_WITH_TIMEOUT(service().state(), DaemonService::State::Stopped, Patience);
                QCOMPARE(helpers(), QList<qint64>());
                service().StartDaemon();
            }
        }
        QCOMPARE(helpersAtStarts, QList<int>(3, 0));
        if (crashSafe)
            service().watch().end();
        QCOMPARE(service().StopDaemon(), DaemonService::StopOutcome::Stopping);
        endProgram();
        QTRY_COMPARE_WITH_TIMEOUT(helpers(), QList<qint64>(), Patience);
        QVERIFY(!DaemonFixture::isListening(port));
    }

    // The working folder's daemon left running is found by the next program,
    // and stopped: a copy kept elsewhere run in the working folder, and a
    // daemon written in Python (detached into "/", its executable the
    // interpreter) that a quit without the automatic stop left.
    void aDaemonLeftRunningIsFoundByTheNextProgram_data()
    {
        QTest::addColumn<bool>("python");
        QTest::newRow("a copy kept elsewhere, run in the working folder") << false;
        QTest::newRow("a Python daemon left by a quit") << true;
    }

    void aDaemonLeftRunningIsFoundByTheNextProgram()
    {
        QFETCH(bool, python);
        const quint16 port = DaemonFixture::freePort();
        installDaemon(port, python ? QStringLiteral("-d") : QString());
        QTemporaryDir elsewhere;
        qint64 daemon = 0;
        if (python) {
            QVERIFY(m_fx.daemons->installPythonInto(workingDir(), Binary));
            service().StartDaemon();
            QTRY_COMPARE_WITH_TIMEOUT(service().state(), DaemonService::State::Running, Patience);
            QTRY_VERIFY_WITH_TIMEOUT((daemon = servingPid(report())) > 1, Patience);
            QTRY_COMPARE_WITH_TIMEOUT(service().GetPID(), int(daemon), Patience);
        } else {
            QVERIFY(m_fx.daemons->installInto(elsewhere.path(), QString(), Binary));
            QProcess shell;
            shell.setWorkingDirectory(workingDir());
            shell.start(QStringLiteral("/bin/sh"),
                        {QStringLiteral("-c"), QStringLiteral("nohup \"$0\" -b 127.0.0.1 -p %1 > /dev/null 2>&1 &")
                                                    .arg(port),
                         elsewhere.filePath(Binary)});
            QVERIFY(shell.waitForFinished(Patience));
            QList<qint64> pids;
            QTRY_VERIFY_WITH_TIMEOUT((pids = DaemonFixture::servicePidsRunningFrom(elsewhere.path(), Binary)).size() == 1,
                                     Patience);
            daemon = pids.first();
            QCOMPARE(folderOf(daemon), QFileInfo(workingDir()).canonicalFilePath());
        }
        QVERIFY(DaemonFixture::waitForPort(port));
        // A quit without the automatic stop; the next program.
        endProgram();
        QVERIFY(!stateOf(daemon).isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(service().GetPID(), int(daemon), Patience);
        QCOMPARE(service().state(), DaemonService::State::Running);
        QCOMPARE(service().StopDaemon(), DaemonService::StopOutcome::Stopping);
        QTRY_COMPARE_WITH_TIMEOUT(service().state(), DaemonService::State::Stopped, Patience);
        QTRY_VERIFY_WITH_TIMEOUT(stateOf(daemon).isEmpty(), Patience);
        QVERIFY(!DaemonFixture::isListening(port));
    }

    // A launch that starts another daemon while it is being stopped (a
    // script whose trap runs one on its way out): what comes during the stop
    // is told to end at the stop's next look, not left serving until the
    // grace is over and SIGKILL comes.
    void whatALaunchStartsWhileItIsStoppedIsStoppedToo()
    {
        const quint16 port = DaemonFixture::freePort();
        const quint16 second = DaemonFixture::freePort();
        installDaemon(port);
        const QString real = DaemonFixture::slowRealName(Binary);
        QVERIFY(m_fx.daemons->installInto(workingDir(), QString(), real));
        const QString secondFile = workingDir() + QStringLiteral("/second");
        QVERIFY(m_fx.daemons->installScriptInto(workingDir(), Binary,
                            "#!/bin/sh\ntrap './" + QFile::encodeName(real) + " -b 127.0.0.1 -p "
                                + QByteArray::number(second) + " & echo $! > second; exit 0' TERM\n./"
                                + QFile::encodeName(real) + " \"$@\" &\nwait\n"));
        // Only the stop's SIGTERM can end it within its grace.
        service().StopGrace = Patience;
        QSignalSpy killed(&service(), &DaemonService::daemonKilled);
        service().StartDaemon();
        QTRY_COMPARE_WITH_TIMEOUT(service().state(), DaemonService::State::Running, Patience);
        QVERIFY(DaemonFixture::waitForPort(port));

        QCOMPARE(service().StopDaemon(), DaemonService::StopOutcome::Stopping);
        QTRY_COMPARE_WITH_TIMEOUT(service().state(), DaemonService::State::Stopped, 2 * Patience);
        QCOMPARE(killed.size(), 0);
        const qint64 forked = idIn(secondFile);
        QVERIFY(forked > 1);
        QTRY_VERIFY_WITH_TIMEOUT(stateOf(forked).isEmpty(), Patience);
        QVERIFY(!DaemonFixture::isListening(port));
        QVERIFY(!DaemonFixture::isListening(second));
        QCOMPARE(DaemonFixture::pidsRunningFrom(workingDir(), real), QList<qint64>());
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
    // it: the status loop never lists every process of the machine, whether
    // the daemon is the process launched, one forked in its session, or one
    // detached from it.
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
