#include "core/DaemonService.h"

#include "core/AppBase.h"
#include "core/DaemonAnswers.h"
#include "platform/Shell.h"

#include <QTimer>

DaemonService::DaemonService(const AppBase& app, QObject* parent)
    : QObject(parent)
    , m_app(app)
    , m_settle(new QTimer(this))
    , m_answers(new DaemonAnswers(app, this))
{
    connect(m_settle, &QTimer::timeout, this, &DaemonService::settleTick);
}

DaemonService::~DaemonService() = default;

void DaemonService::setRunning(bool running)
{
    if (running == m_running)
        return;
    m_running = running;
    emit stateChanged(running);
}

int DaemonService::probe() const
{
    const QString& binary = m_app.DaemonBinaryName;
    const QList<platform::ProcessInfo> processes =
        m_processes ? m_processes(binary) : platform::userProcesses(binary);
    return DaemonCommands::pidFromProcesses(processes, binary, m_app.ModulesVersionCheckCommand, m_app.WorkingMacDir);
}

int DaemonService::GetPID()
{
    const int pid = probe();
    // A probe that sees the outcome of a start or stop ends its watch.
    if (m_settle->isActive() && (pid != -1) == m_settleRunning)
        m_settle->stop();
    setRunning(pid != -1);
    return pid;
}

void DaemonService::settle(bool expectRunning)
{
    m_settleRunning = expectRunning;
    m_settleEnd.setRemainingTime(SettleTime);
    m_settle->start(SettleInterval);
}

bool DaemonService::isStarting() const
{
    // The launch runs in a process group of its own, which the daemon keeps.
    return m_settle->isActive() && m_settleRunning && !m_settleEnd.hasExpired()
        && platform::processGroupAlive(m_launchGroup);
}

void DaemonService::settleTick()
{
    const int pid = probe();
    if ((pid != -1) == m_settleRunning) {
        m_settle->stop();
        setRunning(m_settleRunning);
    } else if (m_settleEnd.hasExpired()) {
        m_settle->stop();
        setRunning(pid != -1);
    }
}

DaemonService::StartOutcome DaemonService::StartDaemon()
{
    // Not while the daemon is being installed or replaced.
    if (m_app.isInstalling())
        return StartOutcome::Installing;
    const DaemonCommands::Options parameters = options();
    if (!DaemonCommands::parametersComplete(parameters))
        return StartOutcome::BadParameters;
    // The daemon belongs to no object of ours: it outlives the launch and the
    // program. Its launch's process group tells while the start is under way.
    m_launchGroup = platform::Shell::Launch(DaemonCommands::launchCommand(
        m_app.WorkingUNIXDir, m_app.DaemonBinaryName, DaemonCommands::parameterLine(parameters)));
    setRunning(true);
    settle(true);
    return StartOutcome::Launched;
}

void DaemonService::StopDaemon()
{
    const QString command = DaemonCommands::stopCommand(GetPID());
    if (command.isEmpty())
        return;
    platform::Shell shell;
    shell.TimeOut = VersionTimeOut;
    shell.Execute(command);
    settle(false);
}

QString DaemonService::ParseVersion()
{
    m_answers->askVersion();
    return m_answers->version();
}

bool DaemonService::versionTimedOut() const
{
    return m_answers->versionSilent();
}

void DaemonService::rememberVersion(const QString& line)
{
    m_answers->rememberVersion(line);
}

int DaemonService::versionQueries() const
{
    return m_answers->versionQueries();
}

void DaemonService::setOptionsSource(QObject* owner, std::function<DaemonCommands::Options()> source)
{
    m_optionsOwner = owner;
    m_options = std::move(source);
}

DaemonCommands::Options DaemonService::options() const
{
    if (!m_options || !m_optionsOwner)
        return DaemonCommands::Options();
    return m_options();
}

ProxySettings DaemonService::proxy() const
{
    return options().proxy;
}

void DaemonService::setProcessSource(platform::ProcessSource source)
{
    m_processes = std::move(source);
}
