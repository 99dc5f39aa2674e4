#pragma once

#include "core/DaemonCommands.h"
#include "core/DaemonFinder.h"
#include "platform/LockFile.h"
#include "platform/ProcessList.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class DaemonAnswers;
class DaemonFinder;
class DaemonWatch;
class QTimer;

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
// While no daemon is known, the process table is never read on the main
// thread: the finder looks on a thread of its own when the daemon's file is
// opened in the working folder, during a start, and slowly otherwise. Once
// found, the daemon's one process is read again at each probe.
class DaemonService : public QObject
{
    Q_OBJECT
public:
    explicit DaemonService(QObject* parent = nullptr);
    ~DaemonService() override;
    // Sees a stop under way through to its end (SIGKILL once its grace is
    // over), without the event loop: the program's last step before anything
    // may end the process. Also done when the service goes.
    void finishStopping();

    // --- Where the daemon lives
    void setPlace(const DaemonPlace& place);
    const DaemonPlace& place() const { return m_place; }
    // While the daemon is being installed or replaced nothing starts it.
    void setInstalling(bool installing) { m_installing = installing; }
    bool isInstalling() const { return m_installing; }

    // --- What the user set
    void setSettings(const DaemonSettings& settings);
    const DaemonSettings& settings() const { return m_settings; }

    // --- State
    enum class State {
        Stopped,    // no daemon of ours runs
        Starting,   // a start is under way: launched, not seen yet
        Running,    // the daemon runs
        Stopping,   // told to stop, not gone yet
        Failed,     // the last start yielded no daemon
        Retrying,   // the last start yielded no daemon; crash-safe tries again at retryAt()
    };
    Q_ENUM(State)
    State state() const { return m_state; }
    // Whether the daemon runs, or is about to (starting) or still does
    // (stopping): what menus that must not act under a daemon ask.
    bool isRunning() const { return m_state == State::Starting || m_state == State::Running || m_state == State::Stopping; }
    // A start is under way: no other start is made until it has ended.
    bool isStarting() const { return m_state == State::Starting; }
    // A start is being watched: starting, or running for less than
    // SettleTime since its launch.
    bool isSettling() const { return m_state == State::Starting || m_confirming; }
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
            DidNotStart,       // launched, but it ended (or hung) without being seen (detail: what it wrote)
        };
        Cause cause = Cause::DidNotStart;
        QString detail;
        bool askedByUser = false;
        // BadParameters: what the parameters lack.
        DaemonCommands::Missing missing = DaemonCommands::Missing::Nothing;
        // DidNotStart: its launch ended (else it was not seen in time).
        bool ended = true;
        // WatchLockUnusable: what stands at the lock's name.
        platform::LockFile::Outcome lock = {};
        bool operator==(const StartFailure& other) const
        {
            return cause == other.cause && detail == other.detail && missing == other.missing && ended == other.ended
                && lock == other.lock;
        }
    };
    // What to tell the user, in the user's language.
    static QString failureText(const StartFailure& failure);
    // What the daemon wrote since its launch, as a failed start quotes it:
    // its last non-empty lines (at most DaemonWordsLines, each cut at
    // DaemonWordsLineLength), whatever their form, joined by "\r"; a usage
    // text that follows a complaint, and the lines this program adds, signed
    // by ownSigner ("NAME: ..."), left out, and control characters dropped.
    // Empty when it wrote nothing.
    static QString daemonWords(const QByteArray& output, const QString& ownSigner);
    static constexpr int DaemonWordsLines = 4;
    static constexpr int DaemonWordsLineLength = 240;
    static QString stopFailureText();

    // --- Commands
    // Probes for the daemon: its process id, or -1. Once found, only that
    // process is looked at again (pid, start time, name, folder); while none
    // is known it answers what the finder's looks found, without reading
    // the process table. The state follows what it finds.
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
        Stopping,     // the daemon was told to stop
        Queued,       // it will be, once the start under way has brought it up
        UnderWay,     // nothing: a stop is already under way
        NotRunning,   // nothing: no daemon of ours runs
    };
    enum class StartReason { User, Automatic };
    // Launches the daemon in the background with the options in force, once
    // a look begun after the call has found none running (a daemon started
    // another way a moment ago, or a process that became it, is not known
    // yet: it is taken as running, and nothing is launched). The state reads
    // starting from the call until the probe sees the daemon (running) or the
    // launch ends without it, or SettleTime passes (failed). A daemon seen
    // that is gone again before SettleTime has passed since its launch (it
    // could not listen, say) failed to start as well.
    StartOutcome StartDaemon(StartReason reason = StartReason::User);
    // Sends the daemon found SIGTERM; if it is still there after StopGrace,
    // SIGKILL, with a line in its report that says so. The state reads
    // stopping until it is gone.
    StopOutcome StopDaemon();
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
    // How long a stopped daemon has before SIGKILL, and how often a stop
    // looks whether it has ended.
    int StopGrace = 5000;
    int StopInterval = 100;
    // Monotonic milliseconds: when a start's or a stop's time is up.
    std::function<qint64()> Clock;
    // Launches a command line in the background; answers its process group.
    std::function<qint64(const QString& command)> Launcher;
    // How long a stop's command may take.
    int VersionTimeOut = DaemonCommands::AnswerTimeOut;
    // How long a start is watched for its outcome, and how often.
    int SettleTime = 3000;
    int SettleInterval = 50;
    // How long a launch that still runs may take to show its daemon before
    // its start counts as failed (SettleTime when not longer). A busy
    // machine, at login say, may take seconds to get it there: a launch not
    // seen yet is no failure, and a daemon seen late is taken as started
    // once it is seen.
    int SightingTime = 30000;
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
    // Not even SIGKILL ended it: it runs on, and this is to be told.
    void stopFailed(qint64 pid);
    // A look for the daemon has answered.
    void lookAnswered();
    // The working folder's watch lock at `path` cannot be used (refused, or
    // none can be made): told once for each outcome, until it is held.
    void watchLockUnusable(const QString& path, const platform::LockFile::Outcome& outcome);

private:
    void setState(State state);
    // The daemon's process id, without touching the state: the known
    // process checked again, or -1 (and a look asked) when it is gone.
    int probe();
    // What a look of the finder saw.
    void onLook(const DaemonFinder::Look& look);
    void updateSearching();
    // Whether the launch of the start under way still has a live process.
    bool launchAlive();
    // The look a start waits for has answered: the daemon runs, or is launched.
    void afterStartLook();
    void launch();
    void endLaunch();
    // A start or stop asked while the state did not allow it yet.
    enum class Pending { Nothing, Start, Stop };
    void runPending();
    bool stillOurs(const platform::ProcessInfo& process) const;
    void forgetDaemon() { m_known = {}; }
    platform::ProcessTable& table();
    void tableReplaced();
    // The outcome of the start under way, looked at every SettleInterval.
    void settleTick();
    void settleWith(int pid);   // what the probe found
    // The daemon of a start was seen: it counts as started once it is still
    // there when SettleTime has passed since its launch.
    void confirmWith(int pid);
    void failStart(StartFailure failure);
    // Tells a failure unless the same was told last (a user's start tells always).
    void tell(const StartFailure& failure);
    // The stop under way, looked at every StopInterval.
    void stopTick();
    void finishStop(State state);
    // A line of ours at the end of the daemon's report (a regular file only).
    void appendToReport(const QByteArray& line) const;
    // What the daemon wrote into its report since offset (daemonWords).
    QString reportWordsSince(qint64 offset) const;
    qint64 reportSize() const;
    QString reportPath() const;
    QString daemonPath() const;

    DaemonPlace m_place;
    DaemonSettings m_settings;
    bool m_installing = false;
    State m_state = State::Stopped;
    qint64 m_retryAt = 0;
    Pending m_pending = Pending::Nothing;
    StartReason m_pendingReason = StartReason::User;
    DaemonFinder* m_finder = nullptr;
    bool m_launchLooked = false;           // a look told about the launch's group
    bool m_launchSeenAlive = false;        // ... and saw a live process in it
    int m_shellGoneAfter = -1;             // the finder's looks() when the launch's shell was seen gone (-1: not yet)
    std::unique_ptr<platform::ProcessTable> m_sourceTable;   // over m_processes
    platform::ProcessTable* m_table = nullptr;               // a test's, not owned
    struct Known {
        qint64 pid = 0;
        qint64 startTime = 0;
    };
    Known m_known;                         // the daemon last found; pid 0 when unknown
    QString m_folder;                      // the working folder as /proc shows it
    // The start under way.
    bool m_startLooking = false;           // waiting for a look begun after it, before its launch
    int m_startLookAfter = 0;              // the finder's looks() when it began
    DaemonCommands::Options m_startOptions;   // the options it launches with
    qint64 m_launchGroup = 0;              // its process group
    StartReason m_startReason = StartReason::User;
    qint64 m_reportOffset = 0;             // the report's size before it
    QTimer* m_settle = nullptr;
    qint64 m_settleEnd = 0;
    qint64 m_sightingEnd = 0;
    bool m_confirming = false;             // its daemon was seen (running) before SettleTime
    bool m_knownEnded = false;             // the last probe read the daemon known gone
    std::optional<StartFailure> m_told;    // the failure told last
    // The stop under way.
    Known m_stopping;
    QTimer* m_stop = nullptr;
    qint64 m_stopEnd = 0;
    bool m_killed = false;
    // The working folder's watch lock, and what was told of it last.
    std::unique_ptr<platform::LockFile> m_watchLock;
    std::optional<platform::LockFile::Outcome> m_watchLockTold;
    platform::LockFile::Outcome m_watchLockLast;   // what the last try of the watch lock found
    DaemonWatch* m_watch = nullptr;

    DaemonAnswers* m_answers = nullptr;   // owned
};

Q_DECLARE_METATYPE(DaemonService::StartFailure)
