#include "core/AppBase.h"
#include "core/DaemonService.h"
#include "core/DaemonWatch.h"
#include "platform/FollowedProcess.h"
#include "platform/Timer.h"
#include "update/GD_Updater.h"

#include "FakeProcess.h"
#include "Patience.h"
#include "ServiceFixture.h"

#include <QDeadlineTimer>
#include <QPointer>
#include <QProcess>
#include <QSet>
#include <QSignalSpy>
#include <QtTest>

#include <csignal>
#include <memory>

namespace {
const QString Binary = QStringLiteral("radurir-watch-test");

// A process table of the test's own: what it holds and how often it is read.
struct FakeTable : platform::ProcessTable {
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
};

} // namespace

// The status loop without a window: its timer, its crash-safe restarts and
// its quit after start over a fake clock, a fake process table and launches
// played by the test, and two programs watching one working folder with a
// real stand-in.
class TestDaemonWatch : public QObject
{
    Q_OBJECT

    ServiceFixture m_fx;
    FakeTable m_table;
    qint64 m_now = 1000000;
    QStringList m_launched;
    QList<QPointer<FakeLaunch>> m_launches;   // the launches, as the service follows them
    QList<QPointer<FakeProcess>> m_followed;   // daemons found, followed to be stopped
    DaemonSettings m_settings;
    GD_Updater m_engine;   // the background update check a quit waits for

    DaemonService& service() { return m_fx.service(); }
    DaemonWatch& watch() { return m_fx.service().watch(); }
    QString workingDir() const { return m_fx.workingDir(); }
    // What the main window would hand over: the settings value.
    void apply() { service().setSettings(m_settings); }
    // A daemon appears in the table, and the look that its start asks for
    // (the opening of its file) is made.
    void appear(qint64 pid)
    {
        m_table.list << daemon(pid);
        service().finder().look();
    }

    platform::ProcessInfo daemon(qint64 pid) const
    {
        platform::ProcessInfo p;
        p.pid = pid;
        p.arguments = {QStringLiteral("./") + Binary};
        p.workingDir = QFileInfo(workingDir()).canonicalFilePath();
        p.name = Binary.left(15);
        p.startTime = pid * 7;
        return p;
    }

private slots:
    void init()
    {
        m_fx.setUp(Binary);
        QVERIFY(m_fx.daemons->installInto(workingDir(), QString(), Binary));
        m_table = FakeTable();
        m_launched.clear();
        m_settings = DaemonSettings();
        m_engine.UpdateStage = QStringLiteral("idle");
        m_engine.SomeUpdatesAvailables = false;
        service().setProcessTable(&m_table);
        service().Clock = [this] { return m_now; };
        m_launches.clear();
        m_followed.clear();
        service().Launcher = [this](const QString& command, const QString&) {
            m_launched << command;
            auto process = std::make_unique<FakeLaunch>(5000 + m_launched.size());
            m_launches << process.get();
            return std::unique_ptr<platform::Launch>(std::move(process));
        };
        service().Follower = [this](qint64 pid, qint64) {
            auto process = std::make_unique<FakeProcess>(pid);
            m_followed << process.get();
            return std::unique_ptr<platform::FollowedProcess>(std::move(process));
        };
        service().ServingInterval = 1;
        // The status loop's timer is fired by hand; the service's own (a
        // launch asked whether it serves, a start's time, a stop's grace) run
        // with the event loop where a test waits.
        watch().setUpdateCheck(&m_engine);
        apply();
    }

    void cleanup()
    {
        m_fx.tearDown();
    }

    // The toggle's pace: a request is carried out once the user has had a
    // reaction time since the last request carried out, and since the
    // program last turned what the toggle offers on its own.
    void aToggleRequestWaitsForAReactionTime_data()
    {
        QTest::addColumn<qint64>("carriedOut");   // the last request carried out, how long before; -1: none
        QTest::addColumn<qint64>("unseenTurn");   // the program's own last turn of the offer; -1: none
        QTest::addColumn<bool>("answers");
        const qint64 reaction = DaemonWatch::ReactionTime;
        QTest::newRow("nothing before") << qint64(-1) << qint64(-1) << true;
        QTest::newRow("a request carried out 100 ms before") << qint64(100) << qint64(-1) << false;
        QTest::newRow("a request carried out just under a reaction time before") << reaction - 1 << qint64(-1) << false;
        QTest::newRow("a request carried out a reaction time before") << reaction << qint64(-1) << true;
        QTest::newRow("a daemon found 60 ms before") << qint64(-1) << qint64(60) << false;
        QTest::newRow("a daemon found a reaction time before") << qint64(-1) << reaction << true;
        QTest::newRow("a request long before, a daemon ended 80 ms before") << qint64(5000) << qint64(80) << false;
        QTest::newRow("a daemon ended long before, a request 70 ms before") << qint64(70) << qint64(5000) << false;
        QTest::newRow("both long before") << reaction << qint64(5000) << true;
    }

    void aToggleRequestWaitsForAReactionTime()
    {
        QFETCH(qint64, carriedOut);
        QFETCH(qint64, unseenTurn);
        QFETCH(bool, answers);
        const qint64 now = 1000000;
        DaemonWatch::TogglePace pace;
        pace.carriedOutAt = carriedOut < 0 ? -1 : now - carriedOut;
        pace.unseenTurnAt = unseenTurn < 0 ? -1 : now - unseenTurn;
        QCOMPARE(DaemonWatch::answersTheOffer(pace, now), answers);
    }

    // The display is one value that follows the service's state at each
    // change, between the loop's runs: a start shows as it is asked, its
    // serving and its end as they come; a stop under way shows so. A
    // request is judged by the state and the pace: one too soon, or already
    // so, is not carried out and starts no wait; a turn the user's request
    // made is seen, one the program made on its own (a daemon ended) is not.
    void theDisplayFollowsTheStateAtItsChange()
    {
        using Shown = DaemonWatch::Shown;
        using Verdict = DaemonWatch::Verdict;
        using Wanted = DaemonWatch::Wanted;
        QSignalSpy refreshes(&watch(), &DaemonWatch::refresh);
        QSignalSpy starting(&watch(), &DaemonWatch::startingShown);
        QSignalSpy stopping(&watch(), &DaemonWatch::stoppingShown);
        watch().resetFlags();   // a window made
        watch().begin(false);
        QVERIFY(watch().isWatching());
        QCOMPARE(watch().shown(), Shown::Nothing);
        QCOMPARE(watch().judge(Wanted::Start), Verdict::NotShown);
        watch().timer()->fire();
        QCOMPARE(watch().shown(), Shown::Stopped);
        QCOMPARE(refreshes.size(), 1);
        QCOMPARE(watch().togglePace().unseenTurnAt, qint64(-1));   // Start offered, as before

        QCOMPARE(watch().judge(Wanted::Stop), Verdict::AlreadySo);
        QCOMPARE(watch().judge(Wanted::Start), Verdict::Start);
        watch().carryOut(Verdict::Start);
        QCOMPARE(watch().shown(), Shown::Starting);   // at the request, no run between
        QCOMPARE(starting.size(), 1);
        QCOMPARE(watch().togglePace().carriedOutAt, m_now);
        QCOMPARE(watch().togglePace().unseenTurnAt, qint64(-1));
        const qint64 pressed = m_now;
        for (const qint64 step : {70, 150, 150}) {
            m_now += step;
            QCOMPARE(watch().judge(Wanted::Stop), Verdict::TooSoon);
        }
        QCOMPARE(watch().togglePace().carriedOutAt, pressed);   // not carried out: no wait begun
        m_now += 100;
        QCOMPARE(watch().judge(Wanted::Start), Verdict::AlreadySo);

        m_launches.last()->serving = platform::FollowedProcess::Serving::Yes;
        QTRY_COMPARE_WITH_TIMEOUT(watch().shown(), Shown::Running, Patience);
        QCOMPARE(refreshes.size(), 2);
        QCOMPARE(refreshes.last().at(0).toBool(), true);
        QCOMPARE(watch().togglePace().unseenTurnAt, qint64(-1));   // still Stop

        QCOMPARE(watch().judge(Wanted::Stop), Verdict::Stop);
        watch().carryOut(Verdict::Stop);
        QCOMPARE(watch().shown(), Shown::Stopping);
        QCOMPARE(stopping.size(), 1);
        m_now += 1000;
        QCOMPARE(watch().judge(Wanted::Stop), Verdict::AlreadySo);
        m_launches.last()->finish();
        QCOMPARE(watch().shown(), Shown::Stopped);
        QCOMPARE(refreshes.size(), 3);
        QCOMPARE(watch().togglePace().unseenTurnAt, m_now);   // turned by the daemon's end
        m_now += 300;
        QCOMPARE(watch().judge(Wanted::Start), Verdict::TooSoon);
        m_now += 100;
        QCOMPARE(watch().judge(Wanted::Start), Verdict::Start);

        // Each change was told once, at the change; the runs add nothing.
        for (int i = 0; i < 3; ++i)
            watch().timer()->fire();
        QCOMPARE(refreshes.size(), 3);
        QCOMPARE(starting.size(), 1);
        QCOMPARE(stopping.size(), 1);

        // Crash-safe on: stopping is refused (the caller tells it), which
        // counts as carried out.
        m_settings.crashSafe = true;
        apply();
        watch().carryOut(Verdict::Start);
        m_now += DaemonWatch::ReactionTime;
        QCOMPARE(watch().judge(Wanted::Stop), Verdict::CrashSafeRefuses);
        watch().carryOut(Verdict::CrashSafeRefuses);
        QCOMPARE(watch().togglePace().carriedOutAt, m_now);
        QVERIFY(service().isStarting());
    }

    // The daemon becomes known between the opening's probe and the loop's
    // first run (a daemon started from a shell as the window opened): the
    // first run shows it running, and the toggle offers its stop; the turn
    // is the program's own, not yet seen.
    void aDaemonKnownBeforeTheFirstRunIsShownRunning()
    {
        QSignalSpy refreshes(&watch(), &DaemonWatch::refresh);
        watch().resetFlags();
        watch().begin(false);
        QVERIFY(watch().isWatching());
        QCOMPARE(service().GetPID(), -1);
        appear(4242);
        QCOMPARE(service().GetPID(), 4242);   // read by a menu's probe, say
        QCOMPARE(service().state(), DaemonService::State::Running);
        QCOMPARE(refreshes.size(), 0);   // nothing told before the first run
        watch().timer()->fire();
        QCOMPARE(refreshes.size(), 1);
        QCOMPARE(refreshes.last().at(0).toBool(), true);
        QVERIFY(watch().offersStop());
        QVERIFY(watch().LastDaemonStatus());
        QCOMPARE(watch().togglePace().unseenTurnAt, m_now);
        m_now += DaemonWatch::ReactionTime;
        QCOMPARE(watch().judge(DaemonWatch::Wanted::Stop), DaemonWatch::Verdict::Stop);
    }

    void firstRunAfterOpeningThenEverySecond()
    {
        platform::Timer* timer = watch().timer();
        QCOMPARE(timer->Mode(), int(platform::Timer::ModeOff));
        watch().begin(false);
        QCOMPARE(timer->Mode(), int(platform::Timer::ModeSingle));
        QCOMPARE(timer->Period(), 100);
        QCOMPARE(watch().shown(), DaemonWatch::Shown::Nothing);   // until the first run
        QSignalSpy refreshes(&watch(), &DaemonWatch::refresh);
        for (int i = 0; i < 3; ++i) {
            timer->fire();
            QCOMPARE(timer->Mode(), int(platform::Timer::ModeSingle));
            QCOMPARE(timer->Period(), 1000);
        }
        QCOMPARE(refreshes.size(), 1);   // only the first run had a change to show
        QCOMPARE(refreshes.at(0).at(0).toBool(), false);
        watch().end();
        QCOMPARE(timer->Mode(), int(platform::Timer::ModeOff));
        QVERIFY(m_launched.isEmpty());
    }

    // With the daemon stopped a run reads no process at all: it is found by
    // the looks its start asks for, not by reading the table each second;
    // with the daemon known, a run reads its one process.
    void anIdleRunReadsNoProcessTable()
    {
        for (int i = 0; i < 500; ++i) {
            platform::ProcessInfo other = daemon(100 + i);
            other.name = other.arguments.first() = QStringLiteral("sleep");
            m_table.list << other;
        }
        watch().begin(false);
        QVERIFY(watch().isWatching());
        const int looksAtOpening = m_table.scans;
        QVERIFY(looksAtOpening <= 1);
        m_table.reads = 0;
        for (int i = 0; i < 10; ++i)
            watch().timer()->fire();
        QCOMPARE(m_table.scans, looksAtOpening);
        QCOMPARE(m_table.reads, 0);
        QVERIFY(service().finder().isSearching());

        // Crash-safe on and its start under way: the start's own look, and
        // still nothing read per run: the launch is followed, not looked for.
        m_settings.crashSafe = true;
        apply();
        for (int i = 0; i < 10; ++i)
            watch().timer()->fire();
        QCOMPARE(m_table.scans, looksAtOpening + 1);
        QCOMPARE(m_table.reads, 0);
        QCOMPARE(m_launched.size(), 1);   // the first run's restart; its launch lives
        m_launches.last()->serving = platform::FollowedProcess::Serving::Yes;
        QTRY_COMPARE_WITH_TIMEOUT(service().state(), DaemonService::State::Running, Patience);
        for (int i = 0; i < 10; ++i)
            watch().timer()->fire();
        QCOMPARE(m_table.scans, looksAtOpening + 1);
        QCOMPARE(m_table.reads, 0);
        QVERIFY(!service().finder().isSearching());
        m_settings.crashSafe = false;
        apply();
        m_launches.last()->finish();
        QCOMPARE(service().state(), DaemonService::State::Stopped);

        // A daemon found (not launched here): its one process read each run.
        appear(4242);
        watch().timer()->fire();
        QCOMPARE(service().state(), DaemonService::State::Running);
        const int scans = m_table.scans;
        m_table.reads = 0;
        for (int i = 0; i < 10; ++i)
            watch().timer()->fire();
        QCOMPARE(m_table.scans, scans);
        QCOMPARE(m_table.reads, 10);
        QVERIFY(!service().finder().isSearching());
    }

    // The service answers each start and stop by its state: a start while
    // the daemon runs or starts is refused, a stop while it starts gives the
    // launch up (all it started is told to end), and a start asked while it
    // stops follows the stop.
    void startsAndStopsAreAnsweredByTheState()
    {
        using Start = DaemonService::StartOutcome;
        using Stop = DaemonService::StopOutcome;
        QVERIFY(!service().hasLooked());
        QCOMPARE(service().StopDaemon(), Stop::NotRunning);
        service().finder().look();
        QCOMPARE(service().StartDaemon(), Start::Launched);
        QCOMPARE(service().StartDaemon(), Start::UnderWay);
        QCOMPARE(service().GetPID(), -1);   // not serving yet
        QCOMPARE(service().StopDaemon(), Stop::Stopping);
        QCOMPARE(m_launches.first()->signalsSent, QList<int>{SIGTERM});
        QCOMPARE(service().state(), DaemonService::State::Stopping);
        QCOMPARE(service().StopDaemon(), Stop::UnderWay);
        QCOMPARE(service().StartDaemon(), Start::Queued);
        QCOMPARE(m_launched.size(), 1);

        // The launch has ended: the stop is through, and the start asked follows.
        m_launches.first()->finish(platform::FollowedProcess::End{true, SIGTERM});
        QCOMPARE(m_launched.size(), 2);
        QCOMPARE(service().state(), DaemonService::State::Starting);

        // It serves: running, and the process launched is the daemon.
        m_launches.last()->serving = platform::FollowedProcess::Serving::Yes;
        QTRY_COMPARE_WITH_TIMEOUT(service().state(), DaemonService::State::Running, Patience);
        QCOMPARE(service().GetPID(), int(m_launches.last()->pid()));
        QCOMPARE(service().StartDaemon(), Start::AlreadyRunning);
        QCOMPARE(m_launched.size(), 2);
        // A daemon that serves is stopped with all its launch holds.
        QCOMPARE(service().StopDaemon(), Stop::Stopping);
        QCOMPARE(m_launches.last()->signalsSent, QList<int>{SIGTERM});
        m_launches.last()->finish();
        QCOMPARE(service().state(), DaemonService::State::Stopped);
        QVERIFY(m_followed.isEmpty());
    }

    // The watch without any window: its options and crash-safe come from the
    // settings value; a daemon killed comes back, started with those options.
    void crashSafeWithoutAWindow()
    {
        service().setProcessTable(nullptr);
        service().Clock = [] { return QDeadlineTimer::current().deadline(); };
        service().Launcher = &platform::Launch::start;
        const quint16 port = DaemonFixture::freePort();
        m_settings.options.address = true;
        m_settings.options.addressText = QStringLiteral("127.0.0.1");
        m_settings.options.port = true;
        m_settings.options.portText = QString::number(port);
        m_settings.crashSafe = true;
        apply();
        watch().begin(false);
        QTRY_VERIFY_WITH_TIMEOUT(watch().isWatching(), Patience);
        for (int round = 0; round < 2; ++round) {
            QList<qint64> pids;
            QTRY_VERIFY_WITH_TIMEOUT(!(pids = DaemonFixture::pidsRunningFrom(workingDir(), Binary)).isEmpty(), Patience);
            QVERIFY(DaemonFixture::waitForPort(port));
            QTRY_COMPARE_WITH_TIMEOUT(service().state(), DaemonService::State::Running, Patience);
            ::kill(pid_t(pids.first()), SIGKILL);
            QVERIFY(DaemonFixture::waitForNoPids(workingDir(), Patience, Binary));
        }
        QTRY_VERIFY_WITH_TIMEOUT(!DaemonFixture::pidsRunningFrom(workingDir(), Binary).isEmpty(), Patience);
        QVERIFY(DaemonFixture::waitForPort(port));
        watch().end();
    }

    // Crash-safe restarts: one start at a time, also while a launch does not
    // serve in its time (it is given up, and ended before the next one); the
    // run that restarts shows the stop it found, the next ones the start
    // under way, the daemon's serving running.
    void crashSafeMakesOneStartAtATime()
    {
        m_settings.crashSafe = true;
        apply();
        service().StartTimeOut = 100;
        QSignalSpy refreshes(&watch(), &DaemonWatch::refresh);
        QSignalSpy starting(&watch(), &DaemonWatch::startingShown);
        QSignalSpy restarts(&watch(), &DaemonWatch::restarting);
        QSignalSpy told(&service(), &DaemonService::startFailed);
        watch().begin(false);
        watch().tick();
        QCOMPARE(m_launched.size(), 1);
        QCOMPARE(restarts.size(), 1);
        QCOMPARE(service().state(), DaemonService::State::Starting);
        QCOMPARE(refreshes.size(), 1);   // the first run shows the stop it found, then the restart under way
        QCOMPARE(refreshes.last().at(0).toBool(), false);
        QCOMPARE(starting.size(), 1);
        QVERIFY(watch().restartUnderWay());

        watch().tick();   // not serving yet: no second start
        QCOMPARE(m_launched.size(), 1);
        QCOMPARE(starting.size(), 1);
        // Its time is up: given up, told to end with all it started, and
        // nothing is told, nor started, before it has ended.
        QTRY_COMPARE_WITH_TIMEOUT(service().state(), DaemonService::State::Stopping, Patience);
        QCOMPARE(m_launches.first()->signalsSent, QList<int>{SIGTERM});
        watch().tick();
        m_now += service().RetryDelay;
        watch().tick();
        QCOMPARE(m_launched.size(), 1);
        QCOMPARE(told.size(), 0);
        m_launches.first()->finish(platform::FollowedProcess::End{true, SIGTERM});
        QCOMPARE(service().state(), DaemonService::State::Retrying);
        QCOMPARE(told.size(), 1);
        QVERIFY(!told.at(0).at(0).value<DaemonService::StartFailure>().ended);
        QCOMPARE(service().retryAt(), m_now + service().RetryDelay);
        watch().tick();
        QCOMPARE(m_launched.size(), 1);   // its wait is not over
        m_now += service().RetryDelay;
        watch().tick();
        QCOMPARE(m_launched.size(), 2);

        service().StartTimeOut = 3600000;   // (this one's time was set at its launch)
        m_launches.last()->serving = platform::FollowedProcess::Serving::Yes;
        QTRY_COMPARE_WITH_TIMEOUT(service().state(), DaemonService::State::Running, Patience);
        watch().tick();
        QCOMPARE(refreshes.last().at(0).toBool(), true);
        QCOMPARE(m_launched.size(), 2);

        // Killed from outside: the next run starts it again at once.
        m_launches.last()->finish(platform::FollowedProcess::End{true, SIGKILL});
        QCOMPARE(service().state(), DaemonService::State::Stopped);
        watch().tick();
        QCOMPARE(m_launched.size(), 3);
        QCOMPARE(refreshes.last().at(0).toBool(), false);
    }

    // A launch whose process ends with status 0 before it serves may have
    // left the daemon in the background: found, it is followed and starting
    // until it serves, then runs (one launch, nothing told); its end before
    // that is the start's failure, told with its status; none found within
    // BackgroundLook, the start failed. An end with an error fails at once.
    void aLaunchThatEndsWellLooksForItsDaemon_data()
    {
        QTest::addColumn<QString>("found");
        QTest::newRow("found, serves") << "serves";
        QTest::newRow("found, ends before serving") << "ends";
        QTest::newRow("none") << "none";
    }

    void aLaunchThatEndsWellLooksForItsDaemon()
    {
        QFETCH(QString, found);
        QSignalSpy told(&service(), &DaemonService::startFailed);
        service().finder().look();
        QCOMPARE(service().StartDaemon(), DaemonService::StartOutcome::Launched);
        m_launches.last()->finish(platform::FollowedProcess::End{false, 0});
        QCOMPARE(service().state(), DaemonService::State::Starting);
        QCOMPARE(service().step(), DaemonService::Step::Background);
        if (found != QLatin1String("none")) {
            appear(4242);
            QCOMPARE(service().state(), DaemonService::State::Starting);
            QCOMPARE(service().GetPID(), -1);
            QCOMPARE(m_followed.size(), 1);
            QCOMPARE(m_followed.last()->pid(), 4242);
        }
        if (found == QLatin1String("serves")) {
            m_followed.last()->serving = platform::FollowedProcess::Serving::Yes;
            QTRY_COMPARE_WITH_TIMEOUT(service().state(), DaemonService::State::Running, Patience);
            QCOMPARE(service().step(), DaemonService::Step::Forked);
            QCOMPARE(service().GetPID(), 4242);
            QCOMPARE(told.size(), 0);
            // Stopped as the daemon followed.
            QCOMPARE(service().StopDaemon(), DaemonService::StopOutcome::Stopping);
            QCOMPARE(m_followed.size(), 1);
            QCOMPARE(m_followed.last()->signalsSent, QList<int>{SIGTERM});
            m_table.list.clear();
            m_followed.last()->finish();
            QCOMPARE(service().state(), DaemonService::State::Stopped);
        } else if (found == QLatin1String("ends")) {
            // A child of the program's: its end comes with its status.
            m_followed.last()->child = true;
            m_table.list.clear();
            m_followed.last()->finish(platform::FollowedProcess::End{false, 1});
            m_now += service().BackgroundLook;
            QTRY_COMPARE_WITH_TIMEOUT(service().state(), DaemonService::State::Failed, Patience);
            QCOMPARE(told.size(), 1);
            const auto failure = told.at(0).at(0).value<DaemonService::StartFailure>();
            QVERIFY(failure.ended && failure.end && failure.end->code == 1);
        } else {
            QTest::qWait(3 * service().ServingInterval);
            QCOMPARE(service().state(), DaemonService::State::Starting);
            m_now += service().BackgroundLook;
            QTRY_COMPARE_WITH_TIMEOUT(service().state(), DaemonService::State::Failed, Patience);
            QCOMPARE(told.size(), 1);
            const auto failure = told.at(0).at(0).value<DaemonService::StartFailure>();
            QVERIFY(failure.ended && failure.end && failure.end->code == 0);
        }
        QCOMPARE(m_launched.size(), 1);

        // An error: failed at once.
        QCOMPARE(service().StartDaemon(), DaemonService::StartOutcome::Launched);
        m_launches.last()->finish(platform::FollowedProcess::End{false, 1});
        QCOMPARE(service().state(), DaemonService::State::Failed);
    }

    // What a launch left after its process ended: the process of it that
    // serves is followed as the daemon, and its end alone decides: a while
    // without a listener (a reload) ends nothing. One that no signal reaches
    // cannot be stopped: it runs on, and that is told.
    void whatALaunchLeavesIsFollowedAsTheDaemon()
    {
        QSignalSpy cannot(&service(), &DaemonService::stopFailed);
        service().finder().look();
        service().StartDaemon();
        FakeLaunch* launch = m_launches.last();
        launch->serving = platform::FollowedProcess::Serving::Yes;
        QTRY_COMPARE_WITH_TIMEOUT(service().state(), DaemonService::State::Running, Patience);
        launch->leftInSession = {7001};
        launch->finish(platform::FollowedProcess::End{true, SIGHUP});
        QCOMPARE(service().state(), DaemonService::State::Running);
        QCOMPARE(service().step(), DaemonService::Step::Forked);
        QCOMPARE(service().GetPID(), 7001);
        QCOMPARE(m_followed.size(), 1);
        QCOMPARE(m_followed.last()->pid(), 7001);

        launch->serving = platform::FollowedProcess::Serving::No;
        for (int tick = 0; tick < 3; ++tick) {
            watch().tick();
            QCOMPARE(service().GetPID(), 7001);
        }
        QVERIFY(launch->signalsSent.isEmpty());
        QVERIFY(m_followed.last()->signalsSent.isEmpty());
        // It ends by itself: what its launch left beside it (a helper) is
        // ended before it is stopped.
        launch->leftInSession = {7002};
        launch->endsAtSignal = true;
        m_followed.last()->finish();
        QCOMPARE(launch->signalsSent, QList<int>{SIGTERM});
        QCOMPARE(service().GetPID(), -1);
        QTRY_COMPARE_WITH_TIMEOUT(service().state(), DaemonService::State::Stopped, Patience);
        QCOMPARE(service().GetPID(), -1);

        // Deaf: no signal reaches it.
        service().StartDaemon();
        launch = m_launches.last();
        launch->serving = platform::FollowedProcess::Serving::Yes;
        QTRY_COMPARE_WITH_TIMEOUT(service().state(), DaemonService::State::Running, Patience);
        launch->deaf = true;
        QCOMPARE(service().StopDaemon(), DaemonService::StopOutcome::CannotStop);
        QCOMPARE(service().state(), DaemonService::State::Running);
        QCOMPARE(cannot.size(), 1);
        launch->finish();
    }

    // A launch that ends before it serves failed to start (it could not
    // listen, say): told once however often crash-safe starts it again; one
    // that served and ended later is no failed start, and the next failure
    // is news again.
    void aLaunchEndedBeforeServingFailedToStart()
    {
        m_settings.crashSafe = true;
        apply();
        QSignalSpy told(&service(), &DaemonService::startFailed);
        watch().begin(false);
        watch().tick();
        QCOMPARE(m_launched.size(), 1);
        for (int attempt = 1; attempt <= 2; ++attempt) {
            m_launches.last()->finish(platform::FollowedProcess::End{false, 1});
            QCOMPARE(service().state(), DaemonService::State::Retrying);
            QCOMPARE(m_launched.size(), attempt);
            m_now += service().RetryDelay;
            watch().tick();
            QCOMPARE(m_launched.size(), attempt + 1);
            QCOMPARE(service().state(), DaemonService::State::Starting);
            QCOMPARE(told.size(), 1);
            QCOMPARE(told.at(0).at(0).value<DaemonService::StartFailure>().cause,
                     DaemonService::StartFailure::Cause::DidNotStart);
        }

        // This one serves: it ran, and its end later is no failed start.
        m_launches.last()->serving = platform::FollowedProcess::Serving::Yes;
        QTRY_COMPARE_WITH_TIMEOUT(service().state(), DaemonService::State::Running, Patience);
        m_launches.last()->finish();
        QCOMPARE(service().state(), DaemonService::State::Stopped);
        QCOMPARE(told.size(), 1);
        watch().tick();
        QCOMPARE(m_launched.size(), 4);

        // The next that ends before serving is told again.
        m_launches.last()->finish(platform::FollowedProcess::End{false, 1});
        QCOMPARE(told.size(), 2);
    }

    void quitAfterStartWaitsForTheUpdateCheck()
    {
        m_settings.quitAfterStart = true;
        apply();
        m_engine.UpdateStage = QStringLiteral("modules_check_running");
        m_table.list << daemon(4242);
        QSignalSpy waiting(&watch(), &DaemonWatch::quitWaiting);
        QSignalSpy ignored(&watch(), &DaemonWatch::quitIgnored);
        QSignalSpy quit(&watch(), &DaemonWatch::quitNow);

        // Already running at opening: no quit.
        watch().begin(false);
        QVERIFY(watch().ServerRunningBeforeAppOpen);
        watch().tick();
        QVERIFY(!watch().WaitUpdateCheckBeforeQuit);

        // Started from the button: the running refresh arms it.
        watch().ServerRunningBeforeAppOpen = false;
        watch().ForceStatusUpdate = true;
        watch().tick();
        QVERIFY(watch().WaitUpdateCheckBeforeQuit);

        // Pending: the daemon is not probed; the check still runs.
        const int reads = m_table.reads + m_table.scans;
        watch().tick();
        QCOMPARE(m_table.reads + m_table.scans, reads);
        QCOMPARE(waiting.size(), 1);
        QCOMPARE(quit.size() + ignored.size(), 0);

        // Updates found: dropped, and not armed again.
        m_engine.UpdateStage = QStringLiteral("idle");
        m_engine.SomeUpdatesAvailables = true;
        watch().tick();
        QCOMPARE(ignored.size(), 1);
        QVERIFY(!watch().WaitUpdateCheckBeforeQuit && watch().ForceStatusUpdate && watch().ServerRunningBeforeAppOpen);
        watch().tick();
        QVERIFY(!watch().WaitUpdateCheckBeforeQuit);

        // No updates: the window is told to close, and the loop ends there.
        watch().WaitUpdateCheckBeforeQuit = true;
        m_engine.SomeUpdatesAvailables = false;
        watch().timer()->fire();
        QCOMPARE(quit.size(), 1);
        QCOMPARE(watch().timer()->Mode(), int(platform::Timer::ModeOff));
    }

    // A stop is seen through: SIGTERM, SIGKILL once the grace is over, and a
    // process that outlives even that is told, never shown running again in
    // silence. (The daemon is one found, played by the test, that no signal
    // ends.)
    void aStopThatNothingEndsIsTold()
    {
        appear(4242);
        QCOMPARE(service().GetPID(), 4242);
        QSignalSpy killed(&service(), &DaemonService::daemonKilled);
        QSignalSpy failed(&service(), &DaemonService::stopFailed);
        QSignalSpy refreshes(&watch(), &DaemonWatch::refresh);
        QSignalSpy stopping(&watch(), &DaemonWatch::stoppingShown);
        watch().begin(false);
        watch().tick();
        QCOMPARE(refreshes.size(), 1);

        service().StopGrace = 50;
        watch().stopDaemon();
        QCOMPARE(service().state(), DaemonService::State::Stopping);
        QCOMPARE(m_followed.size(), 1);
        QCOMPARE(m_followed.first()->pid(), 4242);
        QCOMPARE(m_followed.first()->signalsSent, QList<int>{SIGTERM});
        QCOMPARE(watch().shown(), DaemonWatch::Shown::Stopping);   // never running meanwhile
        QCOMPARE(stopping.size(), 1);
        watch().tick();
        QCOMPARE(refreshes.size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(killed.size(), 1, Patience);
        QCOMPARE(m_followed.first()->signalsSent, (QList<int>{SIGTERM, SIGKILL}));
        QCOMPARE(failed.size(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, Patience);
        QCOMPARE(service().state(), DaemonService::State::Running);
        QCOMPARE(refreshes.size(), 2);   // shown running again as it is found so
        QCOMPARE(refreshes.last().at(0).toBool(), true);
        watch().tick();
        QCOMPARE(refreshes.size(), 2);
    }

    // Two programs on one data folder, crash-safe on in both: the daemon is
    // killed ten times and never two run at once; only the program that
    // watches first starts it, the other takes over when the first is gone.
    void twoProgramsOnOneFolderRunOneDaemon()
    {
        const quint16 port = DaemonFixture::freePort();
        auto options = [port] {
            DaemonCommands::Options o;
            o.address = true, o.addressText = QStringLiteral("127.0.0.1");
            o.port = true, o.portText = QString::number(port);
            return o;
        };
        m_settings.crashSafe = true;
        m_settings.options = options();
        auto second = std::make_unique<AppBase>();
        ServiceFixture::place(*second, workingDir(), Binary);
        QList<AppBase*> programs{m_fx.app.get(), second.get()};
        QList<int> launches{0, 0};
        for (int i = 0; i < 2; ++i) {
            DaemonService& s = programs[i]->Daemon();
            s.setProcessTable(nullptr);
            s.Clock = [] { return QDeadlineTimer::current().deadline(); };
            s.setSettings(m_settings);
            s.Launcher = [&launches, i](const QString& command, const QString& folder) {
                ++launches[i];
                return platform::Launch::start(command, folder);
            };
            s.watch().begin(false);
            QTRY_VERIFY_WITH_TIMEOUT(s.watch().isWatching(), Patience);
        }

        int most = 0;
        auto runBoth = [&](int times) {
            for (int t = 0; t < times; ++t) {
                for (AppBase* program : programs) {
                    program->Daemon().watch().tick();
                    most = std::max(most, int(DaemonFixture::pidsRunningFrom(workingDir(), Binary).size()));
                }
                QTest::qWait(20);
            }
        };
        for (int round = 0; round < 10; ++round) {
            QList<qint64> pids;
            for (int t = 0; t < 250 && pids.isEmpty(); ++t) {
                runBoth(1);
                pids = DaemonFixture::pidsRunningFrom(workingDir(), Binary);
            }
            QCOMPARE(pids.size(), 1);
            runBoth(3);
            QCOMPARE(most, 1);
            ::kill(pid_t(pids.first()), SIGKILL);
            QVERIFY(DaemonFixture::waitForNoPids(workingDir(), Patience, Binary));
        }
        QCOMPARE(most, 1);
        QCOMPARE(launches[1], 0);
        QVERIFY(launches[0] >= 10);

        // The user's own start in the second program is refused, and told.
        second->Daemon().GetPID();   // it has seen the daemon go
        QSignalSpy told(&second->Daemon(), &DaemonService::startFailed);
        QCOMPARE(second->Daemon().StartDaemon(), DaemonService::StartOutcome::Refused);
        QCOMPARE(told.size(), 1);
        QCOMPARE(told.at(0).at(0).value<DaemonService::StartFailure>().cause,
                 DaemonService::StartFailure::Cause::AnotherWatcher);
        QCOMPARE(launches[1], 0);

        // The first program ends: the second one keeps the daemon alive now.
        programs.removeFirst();
        m_fx.app.reset();
        QTRY_VERIFY_WITH_TIMEOUT((runBoth(1), !DaemonFixture::pidsRunningFrom(workingDir(), Binary).isEmpty()), Patience);
        QVERIFY(launches[1] >= 1);
        runBoth(3);
        QCOMPARE(most, 1);
        // The app of the test is the second one now, which cleanup ends.
        m_fx.app = std::move(second);
    }
};

QTEST_GUILESS_MAIN(TestDaemonWatch)
#include "tst_daemonwatch.moc"
