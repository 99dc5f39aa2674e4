#include "core/DaemonService.h"

#include "core/AppBase.h"
#include "platform/Shell.h"

#include <QFileInfo>
#include <QTimer>

#include <sys/stat.h>

DaemonService::DaemonService(const AppBase& app, QObject* parent)
    : QObject(parent)
    , m_app(app)
    , m_settle(new QTimer(this))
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

QString DaemonService::daemonPath() const
{
    if (m_app.WorkingMacDir.isEmpty() || m_app.DaemonBinaryName.isEmpty())
        return QString();
    return m_app.WorkingMacDir + QLatin1Char('/') + m_app.DaemonBinaryName;
}

DaemonService::FileStamp DaemonService::stampOf(const QString& path)
{
    FileStamp stamp;
    stamp.path = path;
    struct stat info;
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &info) != 0)
        return stamp;
    stamp.size = info.st_size;
    stamp.inode = qint64(info.st_ino);
    stamp.mtimeNs = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    stamp.ctimeNs = qint64(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
    return stamp;
}

QString DaemonService::ParseVersion()
{
    const FileStamp stamp = stampOf(daemonPath());
    if (stamp.size >= 0 && stamp == m_versionStamp)
        return m_versionLine;

    platform::Shell shell;
    shell.Mode = platform::Shell::Synchronous;
    shell.TimeOut = VersionTimeOut;
    shell.OutputLimit = 64 * 1024;
    shell.Execute(DaemonCommands::versionCommand(m_app.WorkingUNIXDir, m_app.DaemonBinaryName));
    ++m_versionQueries;
    const bool timedOut = shell.TimedOut();
    const QString line = timedOut ? QString() : DaemonCommands::versionLine(shell.Result());
    // The answer of an existing file is kept, a silence too; a file that
    // changed meanwhile is asked again.
    if (stamp.size >= 0 && stampOf(stamp.path) == stamp) {
        m_versionStamp = stamp;
        m_versionLine = line;
        m_versionTimedOut = timedOut;
    } else {
        m_versionStamp = FileStamp();
        m_versionLine.clear();
        m_versionTimedOut = false;
    }
    return line;
}

bool DaemonService::versionTimedOut() const
{
    const FileStamp stamp = stampOf(daemonPath());
    return m_versionTimedOut && stamp.size >= 0 && stamp == m_versionStamp;
}

void DaemonService::rememberVersion(const QString& line)
{
    const FileStamp stamp = stampOf(daemonPath());
    if (stamp.size < 0)
        return;
    m_versionStamp = stamp;
    m_versionLine = line;
    m_versionTimedOut = false;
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
