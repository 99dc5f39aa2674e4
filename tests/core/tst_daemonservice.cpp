#include "core/AppBase.h"
#include "core/DaemonService.h"
#include "core/DaemonWatch.h"
#include "platform/FollowedProcess.h"
#include "platform/Launch.h"
#include "platform/LockFile.h"
#include "platform/Workers.h"

#include "FakeProcRoot.h"
#include "FakeProcess.h"
#include "LockStandIns.h"
#include "Patience.h"
#include "ServiceFixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QPointer>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <memory>
#include <optional>

#include <cerrno>
#include <csignal>
#include <sys/stat.h>

namespace {
// A daemon file name of the tests' own, so nothing here can meet a daemon the
// user runs.
const QString Binary = QStringLiteral("radurir-svc-test");
} // namespace

// The daemon service: its state over an injected process list and a real
// stand-in started and stopped through it (its answers: tst_daemonanswers).
class TestDaemonService : public QObject
{
    Q_OBJECT

    ServiceFixture m_fx;

    DaemonService& service() { return m_fx.service(); }
    QString workingDir() const { return m_fx.workingDir(); }

    platform::ProcessInfo ours(qint64 pid) const
    {
        platform::ProcessInfo process;
        process.pid = pid;
        process.arguments = {QStringLiteral("./") + Binary, QStringLiteral("-p"), QStringLiteral("2000")};
        process.workingDir = QFileInfo(workingDir()).canonicalFilePath();
        process.name = Binary.left(15);
        process.startTime = 1000 + pid;
        return process;
    }

    // A stand-in in the working folder, its options in the settings.
    void installDaemon(quint16 port)
    {
        QVERIFY(m_fx.daemons->installInto(workingDir(), QString(), Binary));
        DaemonSettings settings;
        settings.options.address = true, settings.options.addressText = QStringLiteral("127.0.0.1");
        settings.options.port = true, settings.options.portText = QString::number(port);
        service().setSettings(settings);
    }

    // The program ends (its end sees a stop under way through); the next
    // test's state is made afresh.
    void endProgram()
    {
        m_fx.app.reset();
        m_fx.app = std::make_unique<AppBase>();
    }

    // A script of the test's own at the daemon's name.
    void writeDaemon(const QByteArray& script)
    {
        const QString daemon = workingDir() + QLatin1Char('/') + Binary;
        QFile file(daemon);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(script), script.size());
        file.close();
        QVERIFY(QFile::setPermissions(daemon, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    }

    // Every process the service follows is a stand-in, kept in `followed`.
    void recordFollowed(QList<QPointer<FakeProcess>>& followed)
    {
        service().Follower = [&followed](qint64 pid, qint64) {
            auto made = std::make_unique<FakeProcess>(pid);
            followed << made.get();
            return std::unique_ptr<platform::FollowedProcess>(std::move(made));
        };
    }

    QByteArray report() const
    {
        QFile log(workingDir() + QLatin1Char('/') + Binary + QStringLiteral(".log"));
        return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
    }

private slots:
    void init()
    {
        m_fx.setUp(Binary);
        // Whether a daemon runs is known once the first look has answered.
        QTRY_VERIFY_WITH_TIMEOUT(service().hasLooked(), Patience);
    }

    void cleanup()
    {
        qunsetenv("RADURIR_ANSWER_SLEEP");
        qunsetenv("RADURIR_IGNORE_SIGTERM");
        qunsetenv("RADURIR_FAIL_AT_START");
        qunsetenv("RADURIR_STDERR_AFTER");
        m_fx.tearDown();
    }

    void stateFollowsTheProbe()
    {
        QList<platform::ProcessInfo> list;
        QStringList asked;
        service().setProcessSource([&](const QString& needle) {
            asked << needle;
            return list;
        });
        QSignalSpy changes(&service(), &DaemonService::stateChanged);
        using State = DaemonService::State;
        auto change = [&](int i) {
            return qMakePair(changes.at(i).at(0).value<State>(), changes.at(i).at(1).value<State>());
        };

        QCOMPARE(service().GetPID(), -1);
        QVERIFY(!service().isRunning());
        QCOMPARE(changes.size(), 0);
        QVERIFY(asked.isEmpty());   // nothing known: the probe reads no list
        service().finder().look();   // as the daemon's start asks for
        QCOMPARE(asked, QStringList{Binary});

        list = {ours(4242)};
        service().finder().look();
        QCOMPARE(service().GetPID(), 4242);
        QCOMPARE(service().GetPID(), 4242);
        QVERIFY(service().isRunning());
        QCOMPARE(changes.size(), 1);
        QCOMPARE(change(0), qMakePair(State::Stopped, State::Running));

        list.clear();
        QCOMPARE(service().GetPID(), -1);
        QCOMPARE(changes.size(), 2);
        QCOMPARE(change(1), qMakePair(State::Running, State::Stopped));
    }

    // What would make a launch fail or hang is told before any shell runs:
    // once per cause for the automatic starts, every time for the user's.
    void startsThatCannotWorkAreToldOncePerCause()
    {
        qsizetype launches = 0;
        service().Launcher = [&](const QString&, const QString&) {
            ++launches;
            return std::unique_ptr<platform::Launch>();
        };
        QSignalSpy told(&service(), &DaemonService::startFailed);
        using Cause = DaemonService::StartFailure::Cause;
        auto cause = [&](int i) { return told.at(i).at(0).value<DaemonService::StartFailure>().cause; };
        const auto automatic = DaemonService::StartReason::Automatic;

        // No daemon file.
        QCOMPARE(service().StartDaemon(automatic), DaemonService::StartOutcome::Refused);
        QCOMPARE(service().StartDaemon(automatic), DaemonService::StartOutcome::Refused);
        QCOMPARE(told.size(), 1);
        QCOMPARE(cause(0), Cause::DaemonMissing);
        QVERIFY(DaemonService::failureText(told.at(0).at(0).value<DaemonService::StartFailure>())
                    .endsWith(workingDir() + QLatin1Char('/') + Binary));
        service().StartDaemon();
        QCOMPARE(told.size(), 2);

        // A report that is not a regular file (a FIFO would hang the shell).
        QVERIFY(m_fx.daemons->installInto(workingDir(), QString(), Binary));
        const QByteArray report = QFile::encodeName(workingDir() + QLatin1Char('/') + Binary + QStringLiteral(".log"));
        QCOMPARE(::mkfifo(report.constData(), 0600), 0);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(service().StartDaemon(automatic), DaemonService::StartOutcome::Refused);
        QCOMPARE(told.size(), 3);
        QCOMPARE(cause(2), Cause::ReportNotFile);
        QCOMPARE(launches, 0);
        QCOMPARE(service().state(), DaemonService::State::Stopped);
    }

    // A daemon that ends at once (its port taken): the start fails, says
    // what the daemon said, and only one start is ever under way.
    void aStartThatEndsAtOnceIsToldWithTheDaemonsWords()
    {
        QTcpServer taken;
        QVERIFY(taken.listen(QHostAddress::LocalHost));
        installDaemon(taken.serverPort());
        QSignalSpy told(&service(), &DaemonService::startFailed);
        // Launched once a fresh look has found no daemon running.
        QCOMPARE(service().StartDaemon(DaemonService::StartReason::Automatic), DaemonService::StartOutcome::Looking);
        QCOMPARE(service().state(), DaemonService::State::Starting);
        QCOMPARE(service().StartDaemon(DaemonService::StartReason::Automatic), DaemonService::StartOutcome::UnderWay);
        QTRY_COMPARE_WITH_TIMEOUT(service().state(), DaemonService::State::Failed, Patience);
        QCOMPARE(told.size(), 1);
        const auto failure = told.at(0).at(0).value<DaemonService::StartFailure>();
        QCOMPARE(failure.cause, DaemonService::StartFailure::Cause::DidNotStart);
        QVERIFY2(failure.detail.contains(QStringLiteral("cannot listen")), qPrintable(failure.detail));
        // The same again is not told again.
        QVERIFY(DaemonFixture::waitForNoPids(workingDir(), Patience, Binary));
        service().StartDaemon(DaemonService::StartReason::Automatic);
        QTRY_COMPARE_WITH_TIMEOUT(service().state(), DaemonService::State::Failed, Patience);
        QCOMPARE(told.size(), 1);
        QVERIFY(DaemonFixture::waitForNoPids(workingDir(), Patience, Binary));
    }

    // A start is under way while its launch lives and does not serve (a
    // daemon slow to show: nothing to tell, however long the wait short of
    // its time); its first sign of serving makes it running, and the process
    // launched is the daemon itself. One that ends fails its start at once,
    // in its own words.
    void aStartIsUnderWayUntilItsLaunchServesOrEnds()
    {
        const quint16 port = DaemonFixture::freePort();
        installDaemon(port);
        QVERIFY(m_fx.daemons->installSlowInto(workingDir(), 1.5, Binary));
        QSignalSpy told(&service(), &DaemonService::startFailed);
        service().StartTimeOut = 3600000;
        QCOMPARE(service().StartDaemon(), DaemonService::StartOutcome::Looking);
        QVERIFY(service().isStarting());
        QCOMPARE(service().StartDaemon(), DaemonService::StartOutcome::UnderWay);
        QCOMPARE(service().GetPID(), -1);   // nothing serves yet
        QTRY_COMPARE_WITH_TIMEOUT(service().state(), DaemonService::State::Running, Patience);
        const QList<qint64> daemons =
            DaemonFixture::pidsRunningFrom(workingDir(), DaemonFixture::slowRealName(Binary));
        QCOMPARE(daemons, QList<qint64>{service().GetPID()});
        QVERIFY(DaemonFixture::isListening(port));
        QCOMPARE(told.size(), 0);
        service().StopDaemon();
        QTRY_COMPARE_WITH_TIMEOUT(service().state(), DaemonService::State::Stopped, Patience);
        QVERIFY(!DaemonFixture::isListening(port));

        // One that fails at once ends its start as soon as it is gone, long
        // before a start's time that no test waits out.
        QVERIFY(m_fx.daemons->installInto(workingDir(), QString(), Binary));
        qputenv("RADURIR_FAIL_AT_START", "1");
        service().StartDaemon();
        QTRY_COMPARE_WITH_TIMEOUT(service().state(), DaemonService::State::Failed, DaemonFixture::AnswerPatience);
        qunsetenv("RADURIR_FAIL_AT_START");
        QCOMPARE(told.size(), 1);
        const auto failure = told.at(0).at(0).value<DaemonService::StartFailure>();
        QVERIFY2(failure.detail.contains(QStringLiteral("as asked by RADURIR_FAIL_AT_START")), qPrintable(failure.detail));
        QVERIFY(failure.end && !failure.end->signalled);
        QCOMPARE(failure.end->code, 1);
        QCOMPARE(DaemonFixture::pidsRunningFrom(workingDir(), Binary), QList<qint64>());
    }

    // A request while a daemon is slow to show: a stop, or a quit with the
    // automatic stop, ends the launch with everything it started (nothing
    // comes up later, the port stays free, nothing is told); a quit without
    // it leaves the launch running, and its daemon comes up, one.
    void aRequestWhileTheDaemonIsSlowToShow_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<int>("daemons");
        QTest::newRow("stop") << QStringLiteral("stop") << 0;
        QTest::newRow("quit with automatic stop") << QStringLiteral("quit, stop") << 0;
        QTest::newRow("quit") << QStringLiteral("quit") << 1;
    }

    void aRequestWhileTheDaemonIsSlowToShow()
    {
        QFETCH(QString, request);
        QFETCH(int, daemons);
        const quint16 port = DaemonFixture::freePort();
        installDaemon(port);
        QVERIFY(m_fx.daemons->installSlowInto(workingDir(), 2, Binary));
        qint64 launched = 0;
        service().Launcher = [&launched](const QString& command, const QString& folder) {
            std::unique_ptr<platform::Launch> process = platform::Launch::start(command, folder);
            launched = process ? process->pid() : 0;
            return process;
        };
        QSignalSpy told(&service(), &DaemonService::startFailed);
        service().StartDaemon();
        QTRY_VERIFY_WITH_TIMEOUT(launched > 1, Patience);
        QVERIFY(service().isStarting());
        if (request == QLatin1String("stop")) {
            QCOMPARE(service().StopDaemon(), DaemonService::StopOutcome::Stopping);
            QTRY_COMPARE_WITH_TIMEOUT(service().state(), DaemonService::State::Stopped, Patience);
            QCOMPARE(told.size(), 0);
        } else {
            if (request == QLatin1String("quit, stop"))
                QCOMPARE(service().StopDaemon(), DaemonService::StopOutcome::Stopping);
            m_fx.app.reset();   // the program's end sees a stop under way through
            m_fx.app = std::make_unique<AppBase>();
        }
        const QString real = DaemonFixture::slowRealName(Binary);
        if (daemons == 0) {
            // Nothing of the launch is left that could become the daemon.
            QCOMPARE(DaemonFixture::sessionMembers(launched), QList<qint64>());
            QCOMPARE(DaemonFixture::pidsRunningFrom(workingDir(), real), QList<qint64>());
            QVERIFY(!DaemonFixture::isListening(port));
        } else {
            QVERIFY(DaemonFixture::waitForPort(port));
            QCOMPARE(DaemonFixture::pidsRunningFrom(workingDir(), real), QList<qint64>{launched});
        }
    }

    // Crash-safe with a daemon that does not serve within the start's time:
    // each launch given up is ended, with all it started, before the failure
    // is told (once), and no launch is made while another lives.
    void aLaunchGivenUpIsEndedBeforeItIsTold()
    {
        const quint16 port = DaemonFixture::freePort();
        installDaemon(port);
        QVERIFY(m_fx.daemons->installSlowInto(workingDir(), 60, Binary));
        DaemonSettings settings = service().settings();
        settings.crashSafe = true;
        service().setSettings(settings);
        service().StartTimeOut = 500;
        QList<QPointer<platform::Launch>> launches;
        QList<qint64> sessions;
        int besideAnother = 0;
        service().Launcher = [&](const QString& command, const QString& folder) {
            for (const QPointer<platform::Launch>& earlier : launches)
                besideAnother += earlier && !earlier->hasEnded();
            for (const qint64 session : sessions)
                besideAnother += !DaemonFixture::sessionMembers(session).isEmpty();
            std::unique_ptr<platform::Launch> process = platform::Launch::start(command, folder);
            launches << process.get();
            sessions << process->pid();
            return process;
        };
        QList<qint64> leftWhenTold;
        connect(&service(), &DaemonService::startFailed, this, [&] {
            for (const qint64 session : sessions)
                leftWhenTold << DaemonFixture::sessionMembers(session);
        });
        QSignalSpy told(&service(), &DaemonService::startFailed);
        service().watch().begin(false);   // crash-safe starts it, again and again
        QTRY_VERIFY_WITH_TIMEOUT(launches.size() >= 3, Patience);
        QCOMPARE(besideAnother, 0);
        QCOMPARE(told.size(), 1);   // the same failure, told once
        QCOMPARE(leftWhenTold, QList<qint64>());
        const auto failure = told.at(0).at(0).value<DaemonService::StartFailure>();
        QVERIFY(!failure.ended);
        QVERIFY2(DaemonService::failureText(failure).contains(QStringLiteral("It was not serving after 1 seconds, so it "
                                                                             "was ended.")),
                 qPrintable(DaemonService::failureText(failure)));

        settings.crashSafe = false;
        service().setSettings(settings);
        service().StopDaemon();
        QTRY_VERIFY_WITH_TIMEOUT(service().isStopped(), Patience);
        service().watch().end();
        for (const qint64 session : sessions)
            QCOMPARE(DaemonFixture::sessionMembers(session), QList<qint64>());
        QVERIFY(!DaemonFixture::isListening(port));
    }

    // A daemon of ours is followed, not looked for: a process table that
    // does not show it changes nothing, and its end is known at once (it
    // ran: no failed start).
    void aDaemonOfOursIsFollowedNotLookedFor()
    {
        installDaemon(DaemonFixture::freePort());
        QSignalSpy told(&service(), &DaemonService::startFailed);
        service().StartDaemon();
        QTRY_COMPARE_WITH_TIMEOUT(service().state(), DaemonService::State::Running, Patience);
        const int pid = service().GetPID();
        QVERIFY(pid > 1);
        service().setProcessSource([](const QString&) { return QList<platform::ProcessInfo>(); });
        QCOMPARE(service().GetPID(), pid);
        QCOMPARE(service().state(), DaemonService::State::Running);
        ::kill(pid_t(pid), SIGKILL);
        QTRY_COMPARE_WITH_TIMEOUT(service().state(), DaemonService::State::Stopped, Patience);
        QCOMPARE(told.size(), 0);
        service().setProcessSource({});
    }

    // The working folder's daemon started a moment ago by someone else, not
    // seen yet: run from a copy kept elsewhere in the working folder (which
    // opens nothing in the folder), or the folder's own file run from "/". A
    // start looks afresh first, knows it (by its name and folder, or by the
    // file it runs), launches nothing beside it and shows it running.
    void aStartLaunchesNothingBesideADaemonNotSeenYet_data()
    {
        QTest::addColumn<bool>("copyElsewhere");
        QTest::newRow("a copy kept elsewhere, run in the working folder") << true;
        QTest::newRow("the folder's file, run from /") << false;
    }

    void aStartLaunchesNothingBesideADaemonNotSeenYet()
    {
        QFETCH(bool, copyElsewhere);
        const quint16 port = DaemonFixture::freePort();
        installDaemon(port);
        QTemporaryDir elsewhere;
        QVERIFY(m_fx.daemons->installInto(elsewhere.path(), QString(), Binary));   // ended by the fixture
        QProcess other;
        other.setWorkingDirectory(copyElsewhere ? workingDir() : QStringLiteral("/"));
        other.setStandardOutputFile(QProcess::nullDevice());
        other.setStandardErrorFile(QProcess::nullDevice());
        other.start(copyElsewhere ? elsewhere.filePath(Binary) : workingDir() + QLatin1Char('/') + Binary,
                    {QStringLiteral("-b"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"), QString::number(port)});
        QVERIFY(other.waitForStarted());
        QVERIFY(DaemonFixture::waitForPort(port));

        int launches = 0;
        service().Launcher = [&launches](const QString& command, const QString& folder) {
            ++launches;
            return platform::Launch::start(command, folder);
        };
        const DaemonService::StartOutcome outcome = service().StartDaemon();
        QVERIFY(outcome == DaemonService::StartOutcome::Looking
                || outcome == DaemonService::StartOutcome::AlreadyRunning);
        QTRY_COMPARE_WITH_TIMEOUT(service().state(), DaemonService::State::Running, Patience);
        QCOMPARE(service().GetPID(), int(other.processId()));
        QCOMPARE(launches, 0);
        QCOMPARE(DaemonFixture::servicePidsRunningFrom(workingDir(), Binary),
                 copyElsewhere ? QList<qint64>() : QList<qint64>{other.processId()});
        other.kill();
        QVERIFY(other.waitForFinished(Patience));
    }

    // A start refused for the working folder's lock names the real cause:
    // another program that holds it, or what stands at its name instead of a
    // lock file of ours, with what to do.
    void aRefusedStartNamesItsCause_data()
    {
        QTest::addColumn<QString>("kind");   // what stands at the lock's name; empty: another program holds it
        QTest::addColumn<QString>("said");
        QTest::newRow("another program") << QString() << QStringLiteral("another program already looks after the service");
        QTest::newRow("folder") << QStringLiteral("folder") << QStringLiteral("is a folder, not a file.\r\rRemove that item");
        QTest::newRow("link") << QStringLiteral("link") << QStringLiteral("is a link, not a file.\r\rRemove that item");
        QTest::newRow("fifo") << QStringLiteral("fifo")
                              << QStringLiteral("is a pipe, a device or a socket, not a file.\r\rRemove that item");
    }

    void aRefusedStartNamesItsCause()
    {
        QFETCH(QString, kind);
        QFETCH(QString, said);
        installDaemon(DaemonFixture::freePort());
        const QString lock = workingDir() + QStringLiteral("/.watch.lock");
        std::optional<platform::LockFile> other;
        if (kind.isEmpty()) {
            other.emplace(lock);
            QCOMPARE(other->tryLock().status, platform::LockFile::Status::Held);
        } else {
            QString why;
            QVERIFY2(putLockStandIn(lock, kind, &why), qPrintable(why));
        }
        QSignalSpy told(&service(), &DaemonService::startFailed);
        QCOMPARE(service().StartDaemon(), DaemonService::StartOutcome::Refused);
        QCOMPARE(told.size(), 1);
        const QString text = DaemonService::failureText(told.at(0).at(0).value<DaemonService::StartFailure>());
        QVERIFY2(text.startsWith(QStringLiteral("The service was not started: ")) && text.contains(said), qPrintable(text));
        if (!kind.isEmpty())
            QVERIFY2(text.contains(lock), qPrintable(text));
        QCOMPARE(DaemonFixture::pidsRunningFrom(workingDir(), Binary), QList<qint64>());
    }

    // A failed start's box quotes what the daemon wrote since its launch,
    // whatever its form: its last few lines, a usage text after its
    // complaint left out, the program's own lines left out, each line
    // bounded. Only a daemon that wrote nothing is told in words.
    void theFailedStartsBoxQuotesWhatTheDaemonWrote_data()
    {
        QTest::addColumn<QByteArray>("written");
        QTest::addColumn<QString>("box");
        const QString didNotStart = QStringLiteral("The service did not start.\r\r");
        QTest::newRow("signed with its name, then its usage")
            << QByteArray("radurir: invalid port '2271x'\nUsage: ./radurir [options]\n  -p PORT  listen on this port\n")
            << didNotStart + QStringLiteral("radurir: invalid port '2271x'");
        QTest::newRow("an error in words of its own")
            << QByteArray("Error: cannot read the account file ./accounts.conf (Permission denied)\n")
            << didNotStart + QStringLiteral("Error: cannot read the account file ./accounts.conf (Permission denied)");
        QTest::newRow("the shell cannot run it")
            << QByteArray("sh: 1: ./radurir: Exec format error\n")
            << didNotStart + QStringLiteral("sh: 1: ./radurir: Exec format error");
        QTest::newRow("nothing at all")
            << QByteArray("\n\n")
            << didNotStart + QStringLiteral("It ended without saying why (it may have been stopped or killed).");
        QTest::newRow("its first and last lines, the cut marked, not the program's own")
            << QByteArray("one\ntwo\r\nthree\n\n\tfour\nfive\nTolvane: radurir (pid 9) was killed (SIGKILL).\n")
            << didNotStart + QString::fromUtf8("one\r…\rthree\rfour\rfive");
        QTest::newRow("control characters and a flood")
            << QByteArray("\x1b[31mfailed\x1b[0m\x07\n") + QByteArray(1000, 'x') + '\n'
            << didNotStart + QStringLiteral("failed\r") + QString(DaemonService::DaemonWordsLineLength - 1, QLatin1Char('x'))
                   + QChar(0x2026);
    }

    void theFailedStartsBoxQuotesWhatTheDaemonWrote()
    {
        QFETCH(QByteArray, written);
        QFETCH(QString, box);
        DaemonService::StartFailure failure;
        failure.cause = DaemonService::StartFailure::Cause::DidNotStart;
        failure.detail = DaemonService::daemonWords(written, QStringLiteral("Tolvane"));
        QCOMPARE(DaemonService::failureText(failure), box);
    }

    // The same through a real launch: the stand-in's complaint, a daemon
    // that says why in a form of its own, one that says nothing, and one
    // killed right after its start (its start line is what it wrote).
    void aFailedStartQuotesTheDaemon_data()
    {
        QTest::addColumn<QByteArray>("script");   // the daemon's file; empty: the stand-in
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("detail");
        QTest::newRow("bad port") << QByteArray() << QStringLiteral("2271x")
                                  << QStringLiteral("radurir: invalid port '2271x'");
        QTest::newRow("an error of its own")
            << QByteArray("#!/bin/sh\necho 'Error: cannot read the account file ./accounts.conf (Permission denied)' >&2\n"
                          "exit 1\n")
            << QString() << QStringLiteral("Error: cannot read the account file ./accounts.conf (Permission denied)");
        QTest::newRow("nothing said") << QByteArray("#!/bin/sh\nexit 1\n") << QString() << QString();
        QTest::newRow("killed before it serves")
            << QByteArray("#!/bin/sh\necho 'reading 40 accounts'\nexec sleep 60\n") << QString()
            << QStringLiteral("reading 40 accounts");
    }

    void aFailedStartQuotesTheDaemon()
    {
        QFETCH(QByteArray, script);
        QFETCH(QString, port);
        QFETCH(QString, detail);
        installDaemon(DaemonFixture::freePort());
        if (!script.isEmpty())
            writeDaemon(script);
        if (!port.isEmpty()) {
            DaemonSettings settings = service().settings();
            settings.options.portText = port;
            service().setSettings(settings);
        }
        // Still within its start when it is killed, however slow the machine.
        service().StartTimeOut = 3600000;
        qint64 launched = 0;
        service().Launcher = [&launched](const QString& command, const QString& folder) {
            std::unique_ptr<platform::Launch> process = platform::Launch::start(command, folder);
            launched = process ? process->pid() : 0;
            return process;
        };
        QSignalSpy told(&service(), &DaemonService::startFailed);
        service().StartDaemon();
        const bool killed = script.contains("sleep");
        if (killed) {
            QTRY_VERIFY_WITH_TIMEOUT(report().contains("reading 40 accounts"), Patience);
            QVERIFY(service().isStarting());
            QVERIFY(launched > 1);
            ::kill(pid_t(launched), SIGKILL);
        }
        QTRY_COMPARE_WITH_TIMEOUT(told.size(), 1, Patience);
        const auto failure = told.at(0).at(0).value<DaemonService::StartFailure>();
        QCOMPARE(failure.cause, DaemonService::StartFailure::Cause::DidNotStart);
        QVERIFY(failure.ended);
        QCOMPARE(failure.detail, detail);
        if (killed)
            QVERIFY(failure.end && failure.end->signalled && failure.end->code == SIGKILL);
        QVERIFY(DaemonFixture::waitForNoPids(workingDir(), Patience, Binary));
    }

    void startWithComplaintsThenStop()
    {
        // The stand-in writes to its standard error a while after the launch
        // shell has ended: that goes to its report, and it keeps running.
        qputenv("RADURIR_STDERR_AFTER", "1.5");
        const quint16 port = DaemonFixture::freePort();
        installDaemon(port);
        service().StartDaemon();
        QTRY_VERIFY_WITH_TIMEOUT(service().GetPID() > 1, Patience);
        qunsetenv("RADURIR_STDERR_AFTER");
        const QList<qint64> pids = DaemonFixture::waitForPids(workingDir(), Patience, Binary);
        QCOMPARE(pids.size(), 1);
        QCOMPARE(service().GetPID(), int(pids.first()));
        QTRY_VERIFY_WITH_TIMEOUT(report().contains("as asked by RADURIR_STDERR_AFTER"), Patience);
        QTest::qWait(200);
        QCOMPARE(DaemonFixture::pidsRunningFrom(workingDir(), Binary), pids);
        QVERIFY(report().contains("listening on 127.0.0.1:" + QByteArray::number(port)));

        QSignalSpy changes(&service(), &DaemonService::stateChanged);
        service().StopDaemon();
        QCOMPARE(service().state(), DaemonService::State::Stopping);
        QTRY_VERIFY_WITH_TIMEOUT(!service().isRunning(), Patience);
        QVERIFY(DaemonFixture::waitForNoPids(workingDir(), Patience, Binary));
        QCOMPARE(changes.size(), 2);
        QVERIFY(!report().contains("SIGKILL"));
    }

    // A daemon that ignores SIGTERM is killed once the grace is over, and its
    // report says so; the state never goes back to running.
    void stopKillsADaemonThatIgnoresTheSignal()
    {
        qputenv("RADURIR_IGNORE_SIGTERM", "1");
        installDaemon(DaemonFixture::freePort());
        service().StartDaemon();
        QTRY_VERIFY_WITH_TIMEOUT(service().GetPID() > 1, Patience);
        qunsetenv("RADURIR_IGNORE_SIGTERM");
        QTRY_VERIFY_WITH_TIMEOUT(report().contains("ignoring SIGTERM"), Patience);
        const int pid = service().GetPID();

        QSignalSpy changes(&service(), &DaemonService::stateChanged);
        QSignalSpy killed(&service(), &DaemonService::daemonKilled);
        service().StopDaemon();
        QCOMPARE(service().state(), DaemonService::State::Stopping);
        QCOMPARE(service().GetPID(), pid);   // still there, still stopping
        QCOMPARE(service().state(), DaemonService::State::Stopping);
        QTRY_COMPARE_WITH_TIMEOUT(service().state(), DaemonService::State::Stopped, Patience);
        QVERIFY(DaemonFixture::waitForNoPids(workingDir(), Patience, Binary));
        QCOMPARE(killed.size(), 1);
        QCOMPARE(killed.at(0).at(0).toLongLong(), qint64(pid));
        QCOMPARE(changes.size(), 2);
        QVERIFY2(report().contains("(pid " + QByteArray::number(pid) + ") did not end within 5 s of SIGTERM and was "
                                   "killed (SIGKILL)."),
                 report().constData());
    }

    // The program ends while a stop is under way (the automatic stop at
    // closing): the stop is still seen through.
    void aStopUnderWayAtTheEndIsSeenThrough()
    {
        qputenv("RADURIR_IGNORE_SIGTERM", "1");
        installDaemon(DaemonFixture::freePort());
        service().StopGrace = 1000;
        service().StartDaemon();
        QTRY_VERIFY_WITH_TIMEOUT(service().GetPID() > 1, Patience);
        qunsetenv("RADURIR_IGNORE_SIGTERM");
        QTRY_VERIFY_WITH_TIMEOUT(report().contains("ignoring SIGTERM"), Patience);
        service().StopDaemon();
        QCOMPARE(service().state(), DaemonService::State::Stopping);
        m_fx.app.reset();
        QVERIFY(DaemonFixture::waitForNoPids(workingDir(), Patience, Binary));
        QVERIFY(report().contains("was killed (SIGKILL)."));
        m_fx.app = std::make_unique<AppBase>();
    }

    // The same while a worker is busy at the end, which may end the process
    // without taking the application down: the stop is seen through first.
    void aStopUnderWayIsSeenThroughBeforeABusyWorker()
    {
        qputenv("RADURIR_IGNORE_SIGTERM", "1");
        installDaemon(DaemonFixture::freePort());
        service().StopGrace = 1000;
        service().StartDaemon();
        QTRY_VERIFY_WITH_TIMEOUT(service().GetPID() > 1, Patience);
        qunsetenv("RADURIR_IGNORE_SIGTERM");
        QTRY_VERIFY_WITH_TIMEOUT(report().contains("ignoring SIGTERM"), Patience);
        std::atomic_bool release = false;
        platform::Workers::start([&release] {
            while (!release)
                QThread::msleep(5);
        });
        service().StopDaemon();
        QList<qint64> leftAtTheWorkers{-1};
        int graceGiven = 0;
        const int code = AppBase::End(3, [&](int exitCode, int grace) {
            leftAtTheWorkers = DaemonFixture::pidsRunningFrom(workingDir(), Binary);
            graceGiven = grace;
            return exitCode;
        });
        release = true;
        QVERIFY(platform::Workers::waitForDone(Patience));
        QCOMPARE(code, 3);
        QCOMPARE(graceGiven, AppBase::QuitGrace);
        QCOMPARE(leftAtTheWorkers, QList<qint64>());
        QVERIFY(report().contains("was killed (SIGKILL)."));
    }

    // Once found, the daemon is looked at again on its own each second: one
    // process read, no scan of the table. Gone or replaced (same pid, another
    // start time), a look is made; while none is known, a probe reads nothing.
    void theProbeReadsOneProcessOnceTheDaemonIsKnown()
    {
        struct CountingTable : platform::ProcessTable {
            QList<platform::ProcessInfo> list;
            int scans = 0;
            int reads = 0;
            QList<platform::ProcessInfo> scan(const QString&) override { return ++scans, list; }
            std::optional<platform::ProcessInfo> read(qint64 pid) override
            {
                ++reads;
                for (const platform::ProcessInfo& p : list)
                    if (p.pid == pid)
                        return p;
                return std::nullopt;
            }
        } table;
        service().setProcessTable(&table);
        // Many other processes of the user beside it.
        for (qint64 pid = 100; pid < 600; ++pid) {
            platform::ProcessInfo other = ours(pid);
            other.arguments = {QStringLiteral("/bin/sh"), QStringLiteral("-c"), QStringLiteral("true")};
            other.name = QStringLiteral("sh");
            table.list << other;
        }
        table.list << ours(4242);
        service().finder().look();
        QCOMPARE(service().GetPID(), 4242);
        QCOMPARE(table.scans, 1);
        table.reads = 0;
        for (int i = 0; i < 10; ++i)
            QCOMPARE(service().GetPID(), 4242);
        QCOMPARE(table.scans, 1);
        QCOMPARE(table.reads, 10);

        // The same number, another process: not ours until a scan says so.
        table.list.last().startTime += 1;
        table.list.last().workingDir = QStringLiteral("/elsewhere");
        QCOMPARE(service().GetPID(), -1);
        QCOMPARE(table.scans, 2);
        // Gone: a probe reads nothing until a look finds one again.
        table.list.removeLast();
        table.reads = 0;
        QCOMPARE(service().GetPID(), -1);
        QCOMPARE(table.scans, 2);
        QCOMPARE(table.reads, 0);
        // Its folder removed under it: still ours, still one read a probe.
        platform::ProcessInfo moved = ours(4343);
        moved.workingDir += QStringLiteral(" (deleted)");
        table.list << moved;
        service().finder().look();
        QCOMPARE(service().GetPID(), 4343);
        table.reads = 0;
        QCOMPARE(service().GetPID(), 4343);
        QCOMPARE(table.reads, 1);
        QCOMPARE(table.scans, 3);
        service().setProcessTable(nullptr);
    }

    // The settings are a value the service holds, whatever window there is;
    // crash-safe turned off while a failed start waited makes it failed.
    void settingsAreTheServicesOwn()
    {
        DaemonSettings settings;
        settings.options.proxy = {true, QStringLiteral("proxy.lan"), QStringLiteral("3128"), false, {}, {}};
        settings.crashSafe = true;
        service().setSettings(settings);
        QCOMPARE(service().proxy().address, QStringLiteral("proxy.lan"));
        QVERIFY(service().settings().crashSafe);

        QList<platform::ProcessInfo> none;
        service().setProcessSource([&](const QString&) { return none; });
        qint64 now = 1000;
        service().Clock = [&now] { return now; };
        // A launch that could not be made.
        service().Launcher = [](const QString&, const QString&) { return std::unique_ptr<platform::Launch>(); };
        QVERIFY(m_fx.daemons->installInto(workingDir(), QString(), Binary));
        service().StartDaemon(DaemonService::StartReason::Automatic);
        QCOMPARE(service().GetPID(), -1);
        QCOMPARE(service().state(), DaemonService::State::Retrying);
        QVERIFY(!service().mayRestart());
        now += service().RetryDelay;
        QVERIFY(service().mayRestart());
        settings.crashSafe = false;
        service().setSettings(settings);
        QCOMPARE(service().state(), DaemonService::State::Failed);
    }

    // Where pidfds are refused (a sandbox: EPERM) or missing (ENOSYS), a
    // daemon found running is still stopped, by Stop and by a quit with the
    // automatic stop, followed by its id; one that ignores SIGTERM gets
    // SIGKILL only once its grace is over.
    void aFoundDaemonIsStoppedWithoutPidFds_data()
    {
        QTest::addColumn<int>("refusal");
        QTest::addColumn<bool>("quit");
        QTest::newRow("EPERM, stop") << int(EPERM) << false;
        QTest::newRow("EPERM, quit with automatic stop") << int(EPERM) << true;
        QTest::newRow("ENOSYS, stop") << int(ENOSYS) << false;
        QTest::newRow("ENOSYS, quit with automatic stop") << int(ENOSYS) << true;
    }

    void aFoundDaemonIsStoppedWithoutPidFds()
    {
        QFETCH(int, refusal);
        QFETCH(bool, quit);
        platform::FollowedProcess::refusePidFds(refusal);
        const auto restore = qScopeGuard([] { platform::FollowedProcess::refusePidFds(0); });
        qputenv("RADURIR_IGNORE_SIGTERM", "1");
        const QList<qint64> found = m_fx.daemons->startIn(workingDir(), Binary);
        qunsetenv("RADURIR_IGNORE_SIGTERM");
        QCOMPARE(found.size(), 1);
        service().finder().look();
        QTRY_COMPARE_WITH_TIMEOUT(service().GetPID(), int(found.first()), Patience);
        // It ignores SIGTERM from before it listens.
        QTRY_COMPARE_WITH_TIMEOUT(platform::listensOnTcp({found.first()}), platform::FollowedProcess::Serving::Yes,
                                  Patience);
        service().StopGrace = 1500;
        QSignalSpy killed(&service(), &DaemonService::daemonKilled);
        QElapsedTimer sinceTerm;
        sinceTerm.start();
        QCOMPARE(service().StopDaemon(), DaemonService::StopOutcome::Stopping);
        if (quit) {
            endProgram();
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(service().state(), DaemonService::State::Stopped, Patience);
            QCOMPARE(killed.size(), 1);
        }
        QVERIFY2(sinceTerm.elapsed() >= 1500, qPrintable(QString::number(sinceTerm.elapsed())));   // SIGKILL waited for the grace
        QVERIFY(DaemonFixture::waitForNoPids(workingDir(), Patience, Binary));
        QVERIFY(report().contains("was killed (SIGKILL)."));
    }

    // Without pidfds, a launch given up keeps its grace too: SIGKILL comes
    // StopGrace after SIGTERM, not at the next look at it.
    void aLaunchGivenUpWithoutPidFdsKeepsItsGrace()
    {
        platform::FollowedProcess::refusePidFds(ENOSYS);
        const auto restore = qScopeGuard([] { platform::FollowedProcess::refusePidFds(0); });
        installDaemon(DaemonFixture::freePort());
        writeDaemon("#!/bin/sh\ntrap '' TERM\necho 'reading 40 accounts'\nsleep 60 &\nwait\n");
        service().StartTimeOut = 300;
        service().StopGrace = 1500;
        qint64 launched = 0;
        service().Launcher = [&launched](const QString& command, const QString& folder) {
            std::unique_ptr<platform::Launch> process = platform::Launch::start(command, folder);
            launched = process ? process->pid() : 0;
            return process;
        };
        QSignalSpy told(&service(), &DaemonService::startFailed);
        QSignalSpy killed(&service(), &DaemonService::daemonKilled);
        service().StartDaemon();
        QTRY_COMPARE_WITH_TIMEOUT(service().state(), DaemonService::State::Stopping, Patience);
        QElapsedTimer sinceTerm;
        sinceTerm.start();
        QTRY_COMPARE_WITH_TIMEOUT(killed.size(), 1, Patience);
        QVERIFY2(sinceTerm.elapsed() >= 1300, qPrintable(QString::number(sinceTerm.elapsed())));
        QTRY_COMPARE_WITH_TIMEOUT(told.size(), 1, Patience);
        QCOMPARE(service().state(), DaemonService::State::Failed);
        QCOMPARE(DaemonFixture::sessionMembers(launched), QList<qint64>());
    }

    // A daemon run by a script as its child serves from below the process
    // launched: Stop and a quit with the automatic stop end both, and its
    // port is free again.
    void aChildThatServesIsStoppedWithItsParent_data()
    {
        QTest::addColumn<bool>("quit");
        QTest::newRow("stop") << false;
        QTest::newRow("quit with automatic stop") << true;
    }

    void aChildThatServesIsStoppedWithItsParent()
    {
        QFETCH(bool, quit);
        const quint16 port = DaemonFixture::freePort();
        installDaemon(port);
        QVERIFY(m_fx.daemons->installParentInto(workingDir(), Binary));
        QSignalSpy told(&service(), &DaemonService::startFailed);
        service().StartDaemon();
        QTRY_COMPARE_WITH_TIMEOUT(service().state(), DaemonService::State::Running, Patience);
        QVERIFY(DaemonFixture::waitForPort(port));
        const QString real = DaemonFixture::slowRealName(Binary);
        QCOMPARE(DaemonFixture::pidsRunningFrom(workingDir(), real).size(), 1);
        QCOMPARE(service().StopDaemon(), DaemonService::StopOutcome::Stopping);
        if (quit) {
            endProgram();
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(service().state(), DaemonService::State::Stopped, Patience);
        }
        QCOMPARE(DaemonFixture::pidsRunningFrom(workingDir(), real), QList<qint64>());
        QVERIFY(!DaemonFixture::isListening(port));
        QCOMPARE(told.size(), 0);
    }

    // A daemon that hides its sockets (non-dumpable: its own user cannot
    // read them) is never taken as serving on that guess: one that fails a
    // second after its launch is told in its own words and never shown
    // running; one that serves is seen on its port.
    void aDaemonThatHidesItsSockets_data()
    {
        QTest::addColumn<bool>("fails");
        QTest::newRow("fails after a second") << true;
        QTest::newRow("serves") << false;
    }

    void aDaemonThatHidesItsSockets()
    {
        QFETCH(bool, fails);
        const quint16 port = DaemonFixture::freePort();
        installDaemon(port);
        qputenv("RADURIR_NOT_DUMPABLE", "1");
        if (fails)
            qputenv("RADURIR_FAIL_AFTER", "1");
        QSignalSpy told(&service(), &DaemonService::startFailed);
        QList<DaemonService::State> states;
        connect(&service(), &DaemonService::stateChanged, this,
                [&states](DaemonService::State, DaemonService::State now) { states << now; });
        service().StartTimeOut = 3600000;
        service().StartDaemon();
        const auto cleanEnvironment = qScopeGuard([] {
            qunsetenv("RADURIR_NOT_DUMPABLE");
            qunsetenv("RADURIR_FAIL_AFTER");
        });
        if (fails) {
            QTRY_COMPARE_WITH_TIMEOUT(told.size(), 1, Patience);
            QVERIFY(!states.contains(DaemonService::State::Running));
            QCOMPARE(service().state(), DaemonService::State::Failed);
            const auto failure = told.at(0).at(0).value<DaemonService::StartFailure>();
            QVERIFY2(failure.detail.contains(QStringLiteral("as asked by RADURIR_FAIL_AFTER")), qPrintable(failure.detail));
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(service().state(), DaemonService::State::Running, Patience);
            QVERIFY(DaemonFixture::waitForPort(port));
            service().StopDaemon();
            QTRY_COMPARE_WITH_TIMEOUT(service().state(), DaemonService::State::Stopped, Patience);
            QVERIFY(!DaemonFixture::isListening(port));
            QCOMPARE(told.size(), 0);
        }
    }

    // A daemon that goes into the background (its launch ends with status 0
    // and a child of it serves): a start that worked, one daemon, found and
    // stopped as such; with crash-safe, one launch a restart.
    void aDaemonThatGoesIntoTheBackground()
    {
        const quint16 port = DaemonFixture::freePort();
        installDaemon(port);
        qputenv("RADURIR_BACKGROUND", "1");
        const auto cleanEnvironment = qScopeGuard([] { qunsetenv("RADURIR_BACKGROUND"); });
        int launches = 0;
        service().Launcher = [&launches](const QString& command, const QString& folder) {
            ++launches;
            return platform::Launch::start(command, folder);
        };
        QSignalSpy told(&service(), &DaemonService::startFailed);
        service().StartDaemon();
        QTRY_COMPARE_WITH_TIMEOUT(service().state(), DaemonService::State::Running, Patience);
        QVERIFY(DaemonFixture::waitForPort(port));
        // The process launched may still be on its way out (a slow exit, a
        // leak check's helper beside it): one daemon is left once it is gone,
        // and the service follows that one.
        QList<qint64> daemons;
        const auto oneDaemonServes = [&] {
            daemons = DaemonFixture::servicePidsRunningFrom(workingDir(), Binary);
            return daemons.size() == 1 && service().GetPID() == int(daemons.first());
        };
        QTRY_VERIFY_WITH_TIMEOUT(oneDaemonServes(), Patience);
        QCOMPARE(service().state(), DaemonService::State::Running);
        QCOMPARE(service().StopDaemon(), DaemonService::StopOutcome::Stopping);
        QTRY_COMPARE_WITH_TIMEOUT(service().state(), DaemonService::State::Stopped, Patience);
        QVERIFY(DaemonFixture::waitForNoPids(workingDir(), Patience, Binary));
        QCOMPARE(launches, 1);

        // Crash-safe: each restart launches once, and one daemon serves.
        DaemonSettings settings = service().settings();
        settings.crashSafe = true;
        service().setSettings(settings);
        service().watch().begin(false);
        for (int round = 1; round <= 3; ++round) {
            QTRY_COMPARE_WITH_TIMEOUT(launches, 1 + round, Patience);
            QTRY_COMPARE_WITH_TIMEOUT(service().state(), DaemonService::State::Running, Patience);
            QVERIFY(DaemonFixture::waitForPort(port));
            QTRY_VERIFY_WITH_TIMEOUT(oneDaemonServes(), Patience);
            QCOMPARE(launches, 1 + round);
            if (round == 3)
                break;
            ::kill(pid_t(daemons.first()), SIGKILL);
            QVERIFY(DaemonFixture::waitForNoPids(workingDir(), Patience, Binary));
        }
        settings.crashSafe = false;
        service().setSettings(settings);
        service().watch().end();
        service().StopDaemon();
        QTRY_COMPARE_WITH_TIMEOUT(service().state(), DaemonService::State::Stopped, Patience);
        QCOMPARE(told.size(), 0);
    }

    // A Stop while the daemon a launch left in the background is awaited
    // waits for a look begun with it: a daemon that came up out of the
    // launch's reach since the last look is found by that look and ended
    // before the stop is through.
    void aStopInTheBackgroundWaitsForItsLook()
    {
        installDaemon(DaemonFixture::freePort());
        FakeProcRoot proc;
        service().finder().setProcessRoot(proc.path());
        QPointer<FakeLaunch> launch;
        service().Launcher = [&launch](const QString&, const QString&) {
            auto made = std::make_unique<FakeLaunch>(5001);
            launch = made.get();
            return std::unique_ptr<platform::Launch>(std::move(made));
        };
        QList<QPointer<FakeProcess>> followed;
        recordFollowed(followed);
        service().StartDaemon();
        QTRY_VERIFY_WITH_TIMEOUT(launch, Patience);
        launch->finish();
        QCOMPARE(service().step(), DaemonService::Step::Background);
        const qint64 left = 4194000;
        QVERIFY(proc.set(left, Binary.left(15), {QStringLiteral("./") + Binary},
                         QFileInfo(workingDir()).canonicalFilePath()));

        QCOMPARE(service().StopDaemon(), DaemonService::StopOutcome::Stopping);
        QTRY_COMPARE_WITH_TIMEOUT(followed.size(), 1, Patience);
        QCOMPARE(followed.first()->pid(), left);
        QCOMPARE(followed.first()->signalsSent, QList<int>{SIGTERM});
        QCOMPARE(service().state(), DaemonService::State::Stopping);
        followed.first()->finish();
        QTRY_COMPARE_WITH_TIMEOUT(service().state(), DaemonService::State::Stopped, Patience);
    }

    // Our daemon ends with status 0 and a daemon runs elsewhere (found by
    // the look that follows): it runs on, and what our launch left beside it
    // (a helper) is kept: a Stop reaches it too, with the daemon found.
    void aStopReachesWhatAnEarlierLaunchLeft()
    {
        installDaemon(DaemonFixture::freePort());
        QList<platform::ProcessInfo> list;
        service().setProcessSource([&list](const QString&) { return list; });
        QPointer<FakeLaunch> launch;
        service().Launcher = [&launch](const QString&, const QString&) {
            auto made = std::make_unique<FakeLaunch>(5001);
            made->serving = platform::FollowedProcess::Serving::Yes;
            launch = made.get();
            return std::unique_ptr<platform::Launch>(std::move(made));
        };
        QList<QPointer<FakeProcess>> followed;
        recordFollowed(followed);
        service().StartDaemon();
        QTRY_COMPARE_WITH_TIMEOUT(service().state(), DaemonService::State::Running, Patience);
        launch->leftInSession = {7002};   // a helper, neither serving nor the daemon's file
        launch->serving = platform::FollowedProcess::Serving::No;
        list << ours(4242);
        launch->finish();
        QCOMPARE(service().state(), DaemonService::State::Running);
        QCOMPARE(service().GetPID(), 4242);
        QVERIFY(launch);
        QVERIFY(launch->signalsSent.isEmpty());

        QCOMPARE(service().StopDaemon(), DaemonService::StopOutcome::Stopping);
        QCOMPARE(followed.size(), 1);
        QCOMPARE(followed.first()->signalsSent, QList<int>{SIGTERM});
        QCOMPARE(launch->signalsSent, QList<int>{SIGTERM});
        list.clear();
        followed.first()->finish();
        QCOMPARE(service().state(), DaemonService::State::Stopping);
        launch->leftInSession.clear();
        QTRY_COMPARE_WITH_TIMEOUT(service().state(), DaemonService::State::Stopped, Patience);
    }

    // Another folder's daemon under the same name, started by someone else
    // in its own folder: never taken for ours, never stopped; ours starts and
    // stops beside it.
    void aDaemonOfTheSameNameElsewhereIsNotOurs()
    {
        QTemporaryDir elsewhere;
        const quint16 port = DaemonFixture::freePort();
        installDaemon(port);
        QVERIFY(m_fx.daemons->installInto(elsewhere.path(), QString(), Binary));
        QProcess foreign;
        foreign.setWorkingDirectory(elsewhere.path());
        foreign.setStandardOutputFile(QProcess::nullDevice());
        foreign.setStandardErrorFile(QProcess::nullDevice());
        const quint16 foreignPort = DaemonFixture::freePort();
        foreign.start(elsewhere.filePath(Binary), {QStringLiteral("-b"), QStringLiteral("127.0.0.1"),
                                                   QStringLiteral("-p"), QString::number(foreignPort)});
        QVERIFY(foreign.waitForStarted());
        QVERIFY(DaemonFixture::waitForPort(foreignPort));
        service().finder().look(true);
        QTRY_VERIFY_WITH_TIMEOUT(!service().finder().isSearching() || service().finder().looks() > 1, Patience);

        QCOMPARE(service().GetPID(), -1);
        QCOMPARE(service().StopDaemon(), DaemonService::StopOutcome::NotRunning);
        service().StartDaemon();
        QTRY_COMPARE_WITH_TIMEOUT(service().state(), DaemonService::State::Running, Patience);
        QVERIFY(service().GetPID() != int(foreign.processId()));
        service().StopDaemon();
        QTRY_COMPARE_WITH_TIMEOUT(service().state(), DaemonService::State::Stopped, Patience);
        QVERIFY(!DaemonFixture::isListening(port));
        QCOMPARE(foreign.state(), QProcess::Running);
        QVERIFY(DaemonFixture::isListening(foreignPort));
        foreign.kill();
        QVERIFY(foreign.waitForFinished(Patience));
    }
};

QTEST_GUILESS_MAIN(TestDaemonService)
#include "tst_daemonservice.moc"
