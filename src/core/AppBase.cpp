#include "core/AppBase.h"

#include "core/BackgroundJob.h"
#include "core/DaemonCommands.h"
#include "core/DaemonService.h"
#include "core/Paths.h"
#include "core/Preferences.h"
#include "platform/Shell.h"

#include <QCoreApplication>

#include <cstdio>
#include <memory>
#include <optional>

namespace {
AppBase* theApp = nullptr;
} // namespace

AppBase::AppBase()
    : m_daemon(new DaemonService(this))
{
    theApp = this;
    // A quit does not wait for the daemon's answers: the installation's
    // questions end with it, and leave everything as it was.
    if (QCoreApplication* application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this, [this] {
            if (m_installer)
                m_installer->requestStop();
        });
}

AppBase::~AppBase()
{
    if (m_installer)
        m_installer->requestStop();
    // An installation under way may end first, for a while; past that it is
    // left as a kill would leave it (the next start settles it), so a quit
    // always ends.
    if (m_installer)
        m_installer->wait(QuitGrace);
    delete m_installer;
    m_installer = nullptr;
    // The daemon service goes while the properties it reads are still there
    // (it may see a stop through to its end).
    delete m_daemon;
    m_daemon = nullptr;
    if (theApp == this)
        theApp = nullptr;
}

int AppBase::End(int exitCode, const std::function<int(int, int)>& finishWorkers)
{
    if (theApp) {
        // Never ended as if the stop went through.
        if (const std::optional<DaemonLeftRunning> left = theApp->m_daemon->finishStopping())
            theApp->tellLeftRunning(*left);
    }
    return finishWorkers(exitCode, QuitGrace);
}

void AppBase::tellLeftRunning(const DaemonLeftRunning& left)
{
    QString line = DaemonService::stopFailureText(left, true);
    line.replace(QStringLiteral("\r\r"), QStringLiteral(" ")).replace(QLatin1Char('\r'), QLatin1Char(' '));
    std::fprintf(stderr, "Tolvane: %s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}

AppBase* AppBase::instance()
{
    return theApp;
}

DaemonPlace AppBase::daemonPlace() const
{
    return {WorkingMacDir, WorkingUNIXDir, DaemonBinaryName, ModulesVersionCheckCommand, AppName};
}

void AppBase::placeDaemon()
{
    m_daemon->setPlace(daemonPlace());
}

void AppBase::startInstallation(std::function<Installer::Result(std::stop_token)> work,
                                std::function<void(std::stop_token)> after)
{
    if (!m_installer)
        m_installer = new BackgroundJob(this);
    auto result = std::make_shared<Installer::Result>();
    m_daemon->beginInstalling();
    m_installer->start([work = std::move(work), result](std::stop_token stop) { *result = work(stop); },
                       [this, result, after = std::move(after)] {
                           m_daemon->endInstalling();
                           m_installation = *result;
                           // The title and the plug-in list need not ask the daemon again.
                           if (!result->versionLine.isEmpty())
                               m_daemon->rememberVersion(result->versionLine);
                           emit installationEnded();
                           // The job is free again: what may wait follows on it.
                           if (after && m_installer)
                               m_installer->start(after, {});
                       });
}

bool AppBase::waitForInstallation(int milliseconds)
{
    return !m_installer || m_installer->wait(milliseconds);
}

QString AppBase::PreferencesFilePath() const
{
    return Paths::configHome() + QLatin1Char('/') + AppPreferencesFileName;
}

QString AppBase::GetParam(const QString& text, const QString& key)
{
    return Preferences::GetParam(text, key);
}

// --- Module fetch

QString AppBase::GetModule(const QString& moduleName)
{
    platform::Shell shell;
    shell.Mode = platform::Shell::Synchronous;
    // The module's name comes from the network: one quoted word.
    shell.Execute(DaemonCommands::moduleFetchCommand(WorkingUNIXDir, DaemonBinaryName, m_daemon->proxy(),
                                                     ModulesVersionCheckCommand, ModulesFetchCommand, moduleName));
    QString result;
    if (shell.ErrorCode() == 0) {
        const QString output = shell.Result();
        if (output.contains(QLatin1String("MODULE_VERSION"), Qt::CaseInsensitive)
            || output.contains(QLatin1String("PLUGIN_VERSION"), Qt::CaseInsensitive))
            result = output;
    }
    shell.Close();
    return result;
}
