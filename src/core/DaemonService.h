#pragma once

#include "core/DaemonCommands.h"
#include "platform/ProcessList.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class AppBase;
class DaemonAnswers;
class QTimer;

// The daemon as the program sees it: the one owner of its process probe,
// its start and stop, its version line and whether it runs. Everything that
// shows or depends on the daemon's state asks here, or follows stateChanged,
// instead of looking at the process list itself.
//
// The working folder, the daemon's file name and the updater's arguments are
// the application's properties; the daemon's options come from their owner
// (the main window's controls) through setOptionsSource().
class DaemonService : public QObject
{
    Q_OBJECT
public:
    explicit DaemonService(const AppBase& app, QObject* parent = nullptr);
    ~DaemonService() override;

    // --- Commands
    // Probes the process list: the daemon's process id, or -1. The state
    // follows what it finds.
    int GetPID();
    // What a start did.
    enum class StartOutcome {
        Launched,         // the daemon was launched
        Installing,       // nothing: the daemon is being installed
        BadParameters,    // nothing: the parameters lack something (DaemonCommands::missingParameter)
    };
    // Launches the daemon in the background with the options in force. The
    // state reads running at once; the service watches for the process for
    // a few seconds and reads stopped if it never comes.
    StartOutcome StartDaemon();
    // Probes, and sends the stop signal to the daemon it found; the service
    // watches for it to end for a few seconds, so the state follows at once.
    void StopDaemon();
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

    // --- State
    // Whether the daemon runs (or was just started), as last seen.
    bool isRunning() const { return m_running; }
    // A start was made, its launch still runs (the daemon, or the shell
    // about to become it) and the probe has not seen the daemon yet: it takes
    // a moment to show up. False once it has, once the launch has ended, or
    // after SettleTime.
    bool isStarting() const;

    // --- Options
    // The daemon's options come from source while owner lives (the main
    // window installs its controls); without a source none are set.
    void setOptionsSource(QObject* owner, std::function<DaemonCommands::Options()> source);
    DaemonCommands::Options options() const;
    // The proxy of the options in force (also the update engine's).
    ProxySettings proxy() const;

    // --- Seams
    // Where the probe reads the process list; empty restores /proc.
    void setProcessSource(platform::ProcessSource source);
    // How long the stop command may take.
    int VersionTimeOut = DaemonCommands::AnswerTimeOut;
    // How long a start or stop is watched for its outcome, and how often.
    int SettleTime = 3000;
    int SettleInterval = 50;
    // How many times the daemon was asked for its version (diagnostics, tests).
    int versionQueries() const;

signals:
    void stateChanged(bool running);

private:
    void setRunning(bool running);
    // The daemon's process id in the process list, without touching the state.
    int probe() const;
    // Watches for the outcome of a start (the process appears) or a stop (it
    // is gone) until SettleTime has passed; then the state is what a probe finds.
    void settle(bool expectRunning);
    void settleTick();

    const AppBase& m_app;
    bool m_running = false;
    platform::ProcessSource m_processes;
    QPointer<QObject> m_optionsOwner;
    std::function<DaemonCommands::Options()> m_options;
    qint64 m_launchGroup = 0;              // the latest launch's process group
    QTimer* m_settle = nullptr;
    bool m_settleRunning = false;
    QDeadlineTimer m_settleEnd;

    DaemonAnswers* m_answers = nullptr;   // owned
};
