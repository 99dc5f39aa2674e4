#pragma once

#include "core/DaemonCommands.h"
#include "core/DaemonFinder.h"
#include "platform/FollowedProcess.h"
#include "platform/Launch.h"
#include "platform/LockFile.h"
#include "platform/ProcessList.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QSet>
#include <QString>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class DaemonAnswers;
class DaemonFinder;
class DaemonWatch;
class QTimer;

// A daemon that a stop could not end, and runs on: its process id, and
// whether no stop signal could be sent to it (else it outlived SIGKILL).
struct DaemonLeftRunning {
    qint64 pid = 0;
    bool unreachable = false;
};

// What the user set for the daemon and its watch: the daemon's options and the
// application tab's boxes that the watch follows. The main window writes it
// whenever one of its controls changes and when the preferences are read.
struct DaemonSettings {
    DaemonCommands::Options options;
    bool crashSafe = false;        // restart the daemon when it dies
    bool quitAfterStart = false;   // quit once a start made here runs
    bool hideAfterStart = false;   // hide the main window once the daemon runs
};

// The daemon as the program sees it: the one owner of its process probe,
// its start and stop, its watch (the status loop, DaemonWatch), its version
// line and whether it runs. Everything that shows or depends on the daemon's
// state asks here, or follows stateChanged, instead of looking at the process
// list itself.
//
// Where the daemon lives is given as a value (setPlace); what the user set
// for it is a value the service holds (setSettings). It reads no window.
//
// The daemon's life is one state machine around one process: a start
// launches one process that becomes the daemon (the start line ends in
// "exec"), which the service follows to its end with all it starts
// (platform::Launch); that process ending, or its first sign of serving (a
// TCP port it listens on), decides the start. A daemon that goes into the
// background (its launch's process ends, another process of the launch is
// the daemon) is followed as that one process (platform::FollowedProcess),
// whose end decides. What the program launched is what it stops: a stop ends
// every process of the launch's lineage, wherever it went, and a daemon of
// ours that ends by itself takes what is left of its launch with it. A daemon the program did not launch is found by the finder
// (DaemonFinder, off the main thread) by what it runs, and read again at each
// probe. Nothing is taken for a fact that was not read: a daemon that cannot
// be stopped stays running, a launch whose sockets cannot be read does not
// serve until the daemon's port says so, and no look at a daemon's sockets
// ever ends it. docs/daemon-states.md holds the table of every request in
// every state.
class DaemonService : public QObject
{
    Q_OBJECT
public:
    explicit DaemonService(QObject* parent = nullptr);
    ~DaemonService() override;
    // Sees a stop under way through to its end (SIGKILL once its grace is
    // over), without the event loop: the program's last step before anything
    // may end the process (at most twice StopGrace). Also done when the
    // service goes. What the quit's own stop (StopReason::Quit) could not
    // end, if anything: the daemon runs on after the program.
    std::optional<DaemonLeftRunning> finishStopping();

    // --- Where the daemon lives
    void setPlace(const DaemonPlace& place);
    const DaemonPlace& place() const { return m_place; }
    // While the daemon is being installed or replaced nothing starts it: the
    // one gate, which the installation at the opening and a daemon package
    // from the update window both hold while they work (each begin has its
    // end).
    void beginInstalling() { ++m_installs; }
    void endInstalling() { m_installs = std::max(0, m_installs - 1); }
    bool isInstalling() const { return m_installs > 0; }

    // --- What the user set
    void setSettings(const DaemonSettings& settings);
    const DaemonSettings& settings() const { return m_settings; }

    // --- State
    enum class State {
        Stopped,    // no daemon runs
        Starting,   // a start is under way: looking whether one runs, or our launch lives and does not serve yet
        Running,    // the daemon runs (ours, serving, or one found)
        Stopping,   // the daemon (or a launch given up) was told to end, and has not yet
        Failed,     // stopped: the last start yielded no daemon
        Retrying,   // stopped: the last start yielded no daemon; crash-safe tries again at retryAt()
    };
    Q_ENUM(State)
    State state() const { return m_state; }
    // Where a start or a stop under way is (docs/daemon-states.md): a
    // sub-state of Starting, Running and Stopping, None elsewhere.
    enum class Step {
        None,
        Looking,      // Starting: a fresh look for a daemon already running; nothing launched yet
        Launched,     // Starting: our launch lives and does not serve yet
        Background,   // Starting: our launch ended with status 0 before it served: the daemon it
                      //   left in the background is awaited (and followed once known) until it serves
        Forked,       // Running: our launch's first process ended, and another process of it serves:
                      //   that one is followed as the daemon; its end decides
        Confirming,   // Running: the daemon followed ended with status 0 and no other process of its
                      //   launch is its daemon: looking for the daemon it may have left elsewhere
        Ending,       // Stopping: told to end (SIGTERM); SIGKILL once StopGrace is over
        Killed,       // Stopping: SIGKILL sent; still there after StopGrace, it cannot be stopped
    };
    Q_ENUM(Step)
    Step step() const { return m_step; }
    // What a stop under way ends in: a sub-state of Stopping.
    enum class AfterStop {
        Stopped,      // stopped
        GivenUp,      // failed: a launch that did not serve in time, told once all of it has ended
        Failed,       // failed: our launch ended with an error, told once what it left has ended
        StartAgain,   // a start asked meanwhile is made
        Left,         // stopped: the daemon ended by itself, and what its launch left is ended
    };
    Q_ENUM(AfterStop)
    AfterStop afterStop() const { return m_afterStop; }
    // Whether the daemon runs, or is about to (starting) or still does
    // (stopping): what menus that must not act under a daemon ask.
    bool isRunning() const { return m_state == State::Starting || m_state == State::Running || m_state == State::Stopping; }
    // A start is under way: no other start is made until it has ended.
    bool isStarting() const { return m_state == State::Starting; }
    // Stopped, failed or waiting to try again: a start may be made.
    bool isStopped() const { return m_state == State::Stopped || m_state == State::Failed || m_state == State::Retrying; }
    // Retrying: when the next try is due (Clock's milliseconds).
    qint64 retryAt() const { return m_retryAt; }
    // Whether crash-safe may start the daemon now: stopped or failed, or
    // retrying and its wait is over.
    bool mayRestart() const;
    // Whether the daemon's process has been looked for since the place was
    // set; then runs at once if it has, else once the first look answers.
    bool hasLooked() const;
    void afterFirstLook(QObject* context, std::function<void()> then);

    // Why a start yielded no daemon; told once per cause (a start the user
    // asked for is told every time).
    struct StartFailure {
        enum class Cause {
            BadParameters,     // the parameters lack something (detail: what was refused)
            DaemonMissing,     // no daemon file to run (detail: its path)
            ReportNotFile,     // the report is not a regular file (detail: its path)
            AnotherWatcher,    // another program watches this working folder
            WatchLockUnusable, // its lock cannot be used (detail: the lock's path; lock: why)
            DidNotStart,       // launched, but it ended, or did not serve in time (detail: what it wrote)
        };
        Cause cause = Cause::DidNotStart;
        QString detail;
        bool askedByUser = false;
        // BadParameters: what the parameters lack.
        DaemonCommands::Missing missing = DaemonCommands::Missing::Nothing;
        // DidNotStart: its launch ended by itself (else it was given up
        // after `seconds` without serving, and ended); how, when known.
        bool ended = true;
        int seconds = 0;
        std::optional<platform::FollowedProcess::End> end = std::nullopt;
        // WatchLockUnusable: what stands at the lock's name.
        platform::LockFile::Outcome lock = {};
        // DidNotStart: the port it was to listen on, when another program
        // listens there (it ended by itself, the port taken).
        std::optional<quint16> portHeld = std::nullopt;
        bool operator==(const StartFailure& other) const
        {
            return cause == other.cause && detail == other.detail && missing == other.missing && ended == other.ended
                && lock == other.lock && sameEnd(end, other.end) && portHeld == other.portHeld;
        }
    };
    static bool sameEnd(const std::optional<platform::FollowedProcess::End>& a,
                        const std::optional<platform::FollowedProcess::End>& b)
    {
        return a.has_value() == b.has_value() && (!a || (a->signalled == b->signalled && a->code == b->code));
    }
    // What to tell the user, in the user's language.
    static QString failureText(const StartFailure& failure);
    // What the daemon wrote since its launch, as a failed start quotes it:
    // its non-empty lines (more than DaemonWordsLines: the first, a line "…"
    // for those left out, and the last ones; each cut at
    // DaemonWordsLineLength), whatever their form, joined by "\r"; a usage
    // text that follows a complaint, and the lines this program adds, signed
    // by ownSigner ("NAME: ..."), left out, control characters dropped (a NUL
    // a blank). Empty when it wrote nothing.
    static QString daemonWords(const QByteArray& output, const QString& ownSigner);
    static constexpr int DaemonWordsLines = 4;
    static constexpr int DaemonWordsLineLength = 240;
    // A daemon that could not be stopped (no stop signal could be sent to
    // it, or it outlived SIGKILL): which process, and what the user can do;
    // quitting: the program ends, the daemon runs on.
    static QString stopFailureText(const DaemonLeftRunning& left, bool quitting = false);

    // --- Commands
    // The daemon's process id: the daemon that runs (or is being stopped),
    // -1 when none. A daemon found (not launched here) is read again, by its
    // one process, and the state follows what is read; while none is known
    // it answers what the finder's looks found, without reading the process
    // table. A launch that does not serve yet has no daemon to show: -1.
    int GetPID();
    // What a start did. The service answers every start by its state.
    enum class StartOutcome {
        Launched,         // the daemon was launched
        Looking,          // a start is under way: the daemon is launched once a look begun now finds none running
        Queued,           // it will be, once the stop under way is through
        Installing,       // nothing: the daemon is being installed
        BadParameters,    // nothing: the parameters lack something (DaemonCommands::missingParameter)
        UnderWay,         // nothing: a start is already under way
        AlreadyRunning,   // nothing: the daemon runs
        Refused,          // nothing: see the failure told (no daemon file, report, another watcher)
    };
    // What a stop did.
    enum class StopOutcome {
        Stopping,     // the daemon (or the launch under way) was told to end
        Cancelled,    // the start under way had launched nothing yet: nothing will be
        UnderWay,     // nothing: a stop is already under way
        NotRunning,   // nothing: no daemon runs
        CannotStop,   // nothing: no signal reaches it; it runs on (stopFailed told)
    };
    enum class StartReason { User, Automatic };
    // Who asks a stop: the user, or the program's quit (the automatic stop),
    // whose outcome finishStopping() answers.
    enum class StopReason { User, Quit };
    // Launches the daemon in the background with the options in force, once
    // a look begun after the call has found none running (a daemon started
    // another way a moment ago, or a process that became it, is not known
    // yet: it is taken as running, and nothing is launched). The state reads
    // starting until the launch serves (running), ends (failed, told in the
    // daemon's words), or has not served within StartTimeOut (given up: it
    // is ended first, then the failure is told). No second launch is made
    // while one lives.
    StartOutcome StartDaemon(StartReason reason = StartReason::User);
    // Ends the daemon, or the start under way: SIGTERM (to our launch, every
    // process of its lineage, wherever it went), SIGKILL when anything of it
    // is still there after StopGrace, with a line in its report that says
    // so. The state reads stopping until all of it is gone (and, where it may
    // have left a daemon elsewhere, a look begun then has answered and what
    // it found has ended too); one that outlives SIGKILL, or that no signal
    // reaches, runs on (stopFailed).
    StopOutcome StopDaemon(StopReason reason = StopReason::User);
    // The daemon's "-V" line without line ends, from its standard output only,
    // as known now: empty while it is being asked (the answers' versionAnswered
    // follows) or when the daemon did not answer. Asks when it is not known.
    QString ParseVersion();
    // Whether the daemon file in place was asked and did not answer in time.
    bool versionTimedOut() const;
    // The line the daemon file now in place gave when asked elsewhere (the
    // installation); ParseVersion answers it until the file changes.
    void rememberVersion(const QString& line);
    // The daemon's answers to "-V", "-h" and "-x", asked asynchronously.
    DaemonAnswers& Answers() const { return *m_answers; }

    // --- Options: those of the settings in force.
    const DaemonCommands::Options& options() const { return m_settings.options; }
    // The proxy of the options in force (also the update engine's).
    ProxySettings proxy() const { return m_settings.options.proxy; }

    // --- The watch: the status loop's timer and decisions.
    DaemonWatch& watch() const { return *m_watch; }
    // Whether this program may start the daemon: it holds the working
    // folder's watch lock (taken here when free). Another program on the
    // same folder shows the state and starts nothing. The lock fails closed:
    // a lock file that is no regular file of the user's, or that cannot be
    // opened or locked, is held by another program (watchLockUnusable
    // tells it once). Where none can be made at all (a read-only folder
    // without one), the program goes on without it (told once too).
    bool holdsWatchLock();

    // The finder that looks for the daemon while none is known.
    DaemonFinder& finder() const { return *m_finder; }

    // --- Seams
    // Where the probe reads the process list; empty restores /proc.
    void setProcessSource(platform::ProcessSource source);
    // The same with a table that can also read one process; nullptr restores /proc.
    void setProcessTable(platform::ProcessTable* table);
    // How long a stopped daemon has before SIGKILL.
    int StopGrace = 5000;
    // Monotonic milliseconds: when crash-safe may try again.
    std::function<qint64()> Clock;
    // Launches the start line in the working folder and follows the launch.
    std::function<std::unique_ptr<platform::Launch>(const QString& command, const QString& folder)> Launcher;
    // Follows a daemon found running (to stop it): its pid and start time.
    std::function<std::unique_ptr<platform::FollowedProcess>(qint64 pid, qint64 startTime)> Follower;
    // How long a launch may live without serving before it is given up (a
    // busy machine at login may take a while), and how often it is asked.
    int StartTimeOut = 60000;
    int ServingInterval = 200;
    // How long a launch that ended with status 0 before serving is given to
    // show the daemon it left in the background.
    int BackgroundLook = 5000;
    // How often a stop under way asks whether what it ends has gone.
    int StopInterval = 100;
    // How long crash-safe waits after a start that failed before it tries again.
    int RetryDelay = 1000;
    // How many times the daemon was asked for its version (diagnostics, tests).
    int versionQueries() const;

signals:
    void stateChanged(DaemonService::State previous, DaemonService::State now);
    // A start yielded no daemon, and this is to be told.
    void startFailed(const DaemonService::StartFailure& failure);
    // A stop sent SIGKILL after the grace time (the report says so too).
    void daemonKilled(qint64 pid);
    // It could not be stopped: no stop signal could be sent to it
    // (unreachable), or not even SIGKILL ended it. It runs on, and this is to
    // be told.
    void stopFailed(qint64 pid, bool unreachable);
    // A look for the daemon has answered.
    void lookAnswered();
    // The working folder's watch lock at `path` cannot be used (refused, or
    // none can be made): told once for each outcome, until it is held.
    void watchLockUnusable(const QString& path, const platform::LockFile::Outcome& outcome);

private:
    void setState(State state, Step step = Step::None);
    // A stop could not end the daemon: it runs on, and this is told.
    void failStop(qint64 pid, bool unreachable);
    // The found daemon's process id, without touching the state: its one
    // process checked again, or -1 (and a look asked) when it is gone.
    int probe();
    // What a look of the finder saw.
    void onLook(const DaemonFinder::Look& look);
    void updateSearching();
    // A fresh look, begun now, for the daemon (lookedAfter() tells its answer).
    void lookAfresh();
    bool lookedAfter(const DaemonFinder::Look& look) const { return look.number > m_lookAfter; }
    // The look a start waits for has answered: the daemon runs, or is launched.
    void afterStartLook();
    void launch();
    // The poll of a start or a stop under way: whether our launch serves, or
    // what a stop ends has gone.
    void poll();
    // Whether our launch serves: a port it listens on, or, where it hides its
    // sockets, a socket of the user's that listens on the daemon's port and
    // did not before the launch.
    bool launchServes() const;
    // Our launch serves: running (Forked: the process followed as the
    // daemon serves, not our launch's first).
    void started(Step step = Step::None);
    // Background: whether the daemon our launch left serves, has failed, or
    // is still awaited.
    void evaluateBackground();
    // The one rule that chooses our launch's daemon once its first process
    // has ended: the process of it that serves (the daemon's file before a
    // helper that shares its socket), else one that is the daemon's file
    // (DaemonCommands::isDaemon), followed as the daemon: Running (Forked)
    // once it serves, Starting (Background) until then. False when none is.
    bool followLaunchDaemon();
    // Starting (Background): the daemon our launch left is awaited until it
    // serves, within the start's time.
    void awaitInBackground();
    // Follows a process as the daemon (m_daemon), unless it is the one
    // followed already; false when it is gone.
    bool followAsDaemon(qint64 pid, qint64 startTime);
    bool followAsDaemon(const platform::ProcessInfo& process) { return followAsDaemon(process.pid, process.startTime); }
    // Whether the process followed as the daemon serves (its sockets, or the
    // daemon's port where it hides them).
    bool daemonServes() const;
    // Whether a new socket of the user's listens on the daemon's port.
    bool portTaken() const;
    // Whether what answered so serves: yes or no, or, where it hides its
    // sockets, the daemon's port.
    bool servesBy(platform::FollowedProcess::Serving serving) const;
    // Our launch's first process has ended.
    void processEnded();
    // The process followed as the daemon has ended.
    void daemonEnded();
    // Running: the daemon followed (our launch's first process, or m_daemon)
    // ended so: another process of the launch that is its daemon takes over
    // (followLaunchDaemon), else it has stopped (or, ended with status 0, is
    // looked for once), and what is left of its launch is ended.
    void daemonGone(std::optional<platform::FollowedProcess::End> end);
    // The daemon has stopped by itself: what is left of our launches is
    // ended first (Stopping, after Left), then it is stopped.
    void endWhatIsLeft();
    // Our launch goes to the earlier ones while something of it lives.
    void keepEarlier(std::unique_ptr<platform::Launch> launch);
    // Whether something of an earlier launch lives (those gone are dropped).
    bool earlierLive();
    // Whether something of the start under way, or of the daemon followed,
    // lives: our launch, the process followed as the daemon.
    bool launchLives();
    // The process a stop names: the daemon followed, our launch's first
    // process, or one an earlier launch left.
    qint64 stopTarget() const;
    // Whether all a stop ends is what launches left, the daemon gone.
    bool onlyLeftovers() const;
    // Ends what the program started and follows (our launch with its
    // lineage, the process followed as the daemon): SIGTERM now, SIGKILL
    // after StopGrace.
    void beginStop(AfterStop then);
    // Sends the signal to all that a stop ends; how many it reached.
    int signalEverything(int signal);
    // Whether anything a stop ends still lives; whether the stop is through
    // (nothing lives, and the look it waits for has answered).
    bool stopTargetsLive();
    bool stopThrough() { return !m_stopLook && !stopTargetsLive(); }
    // The daemon found by the look a stop waited for is ended too.
    void endFound(const platform::ProcessInfo& found);
    // At the program's end, the look a stop waits for, made now.
    void lookNow();
    // Waits at most this long, without the event loop, until all a stop
    // ends is gone.
    bool waitGone(int milliseconds);
    void stopDeadline();
    // A stop could not end all it ends (no signal reaches it, or it outlived
    // SIGKILL): a daemon runs on; what launches left, the daemon gone, is
    // kept for the next stop. Told either way.
    void cannotEnd(qint64 pid, bool unreachable);
    void finishStop();
    void failStart(StartFailure failure);
    StartFailure launchFailure(bool ended) const;
    // Tells a failure unless the same was told last (a user's start tells always).
    void tell(const StartFailure& failure);
    bool stillOurs(const platform::ProcessInfo& process) const;
    void forgetDaemon() { m_known = {}; }
    platform::ProcessTable& table();
    void tableReplaced();
    // A line of ours at the end of the daemon's report (a regular file only).
    void appendToReport(const QByteArray& line) const;
    // What the daemon wrote into its report since offset (daemonWords).
    QString reportWordsSince(qint64 offset) const;
    qint64 reportSize() const;
    QString reportPath() const;
    QString daemonPath() const;

    DaemonPlace m_place;
    DaemonSettings m_settings;
    int m_installs = 0;                    // installations under way
    State m_state = State::Stopped;
    Step m_step = Step::None;
    AfterStop m_afterStop = AfterStop::Stopped;
    StartReason m_startAgainReason = StartReason::User;   // AfterStop::StartAgain's
    qint64 m_retryAt = 0;
    DaemonFinder* m_finder = nullptr;
    std::unique_ptr<platform::ProcessTable> m_sourceTable;   // a test's list (setProcessSource)
    platform::ProcessTable* m_table = nullptr;               // a test's, not owned
    struct Known {
        qint64 pid = 0;
        qint64 startTime = 0;
    };
    Known m_known;                         // a daemon found running (not ours); pid 0 when none
    QString m_folder;                      // the working folder as /proc shows it
    int m_lookAfter = 0;                   // the finder's looks() when the look waited for began
    // Our launch, from its start until nothing of it lives (or the daemon it
    // left has stopped).
    std::unique_ptr<platform::Launch> m_process;
    // Earlier launches of ours that something still lives of (a daemon
    // found elsewhere after its launch ended, what outlived a kill): a stop
    // and the quit's reach them too.
    std::vector<std::unique_ptr<platform::Launch>> m_earlier;
    // The one process followed as the daemon when it is not our launch's
    // first: a process of the launch that serves (Forked), the daemon a
    // launch left in the background (Background), or a daemon found while
    // it is being stopped.
    std::unique_ptr<platform::FollowedProcess> m_daemon;
    bool m_served = false;                 // it has served (a launch), or is a daemon found
    bool m_stopLook = false;               // a stop waits for a look begun with it
    bool m_quitStop = false;               // the quit has asked its stop
    std::optional<DaemonLeftRunning> m_quitLeft;   // what the quit's stop could not end
    // The start under way.
    DaemonCommands::Options m_startOptions;   // the options it launches with
    StartReason m_startReason = StartReason::User;
    qint64 m_reportOffset = 0;             // the report's size before it
    std::optional<quint16> m_port;         // the port it is told to listen on
    QSet<QByteArray> m_portBefore;         // the sockets that listened on it before the launch
    qint64 m_launchEndedAt = 0;            // when its process ended (Clock), in Background
    QTimer* m_poll = nullptr;              // asks whether our launch serves, or a stop is through
    QTimer* m_deadline = nullptr;          // the start's time, or the stop's grace
    std::optional<StartFailure> m_told;    // the failure told last
    // The working folder's watch lock, and what was told of it last.
    std::unique_ptr<platform::LockFile> m_watchLock;
    std::optional<platform::LockFile::Outcome> m_watchLockTold;
    platform::LockFile::Outcome m_watchLockLast;   // what the last try of the watch lock found
    DaemonWatch* m_watch = nullptr;

    DaemonAnswers* m_answers = nullptr;   // owned
};

Q_DECLARE_METATYPE(DaemonService::StartFailure)
