#pragma once

#include "core/DaemonCommands.h"
#include "core/Installer.h"
#include "core/PathConversion.h"
#include "core/PluginFile.h"
#include "core/VersionCompare.h"

#include <QObject>
#include <QString>

#include <functional>
#include <stop_token>

class BackgroundJob;
class DaemonService;
struct DaemonLeftRunning;

namespace platform {
class Shell;
}

// The application's shared state, without any window: the properties every
// layer reads (names, versions, paths, update addresses, updater commands,
// the donation link and the flags the windows share) and the daemon's
// service. Its helpers forward to their owners. The application object (App) derives from it and
// adds the commands; code below the windows reaches it through instance().
class AppBase : public QObject
{
    Q_OBJECT
public:
    AppBase();
    ~AppBase() override;

    // The one application state; nullptr before start-up has made it.
    static AppBase* instance();

    // The daemon: probe, start, stop, version line and running state.
    DaemonService& Daemon() const { return *m_daemon; }
    // The daemon's place as the properties hold it (working folder, its shell
    // path, the daemon's file name, the updater's arguments, the name), and
    // the same handed to the daemon service, which reads no property.
    DaemonPlace daemonPlace() const;
    void placeDaemon();

    // --- The daemon's installation at start-up, on a thread of its own so
    // the main window shows meanwhile. Nothing may start the daemon, update
    // or reset until it has ended: it holds the daemon service's gate
    // (Daemon().isInstalling()) while it works.
    // The work's token asks it to stop when the program quits (its
    // questions to the daemon are ended then, with all they started).
    // `after`, slow tidying that need not hold the window up (nor the
    // daemon), runs on the same worker once installationEnded has been
    // told; a quit asks it to stop too, and waitForInstallation waits for it.
    void startInstallation(std::function<Installer::Result(std::stop_token)> work,
                           std::function<void(std::stop_token)> after = {});
    // How long the installation waits for a daemon's answer to "-V".
    int InstallAnswerTimeOut = Installer::AnswerTimeOut;
    // Waits at most that long for it to end; true when it has.
    // installationEnded still follows from the event loop.
    bool waitForInstallation(int milliseconds);
    // How long a quit waits for a worker of the program to end.
    static constexpr int QuitGrace = 1500;
    // The end of main(), once the event loop has ended: a stop the quit
    // began (the automatic stop) is seen through, SIGKILL included, before
    // the workers get QuitGrace; finishWorkers (platform::Workers::finish
    // unless a test gives another) may end the process when one is busy.
    // What that stop could not end is told (tellLeftRunning) before the
    // program ends.
    static int End(int exitCode, const std::function<int(int, int)>& finishWorkers);
    // The quit's stop could not end the daemon: said on standard error (and
    // in the debug log); the application object also shows a box when the
    // user quit (not a signal, nor a logout, which nobody answers).
    virtual void tellLeftRunning(const DaemonLeftRunning& left);
    // The outcome of the last installation.
    const Installer::Result& installation() const { return m_installation; }

    // --- The application object's helpers, as forwarders to their owners.
    static QString MacToUNIXPath(const QString& path) { return PathConversion::MacToUNIXPath(path); }
    static QString GetParam(const QString& text, const QString& key);
    static bool CheckNewVersion_3Level(const QString& current, const QString& candidate)
    {
        return VersionCompare::isNewer3(current, candidate);
    }
    static bool CheckNewVersion_4Level(const QString& current, const QString& candidate)
    {
        return VersionCompare::isNewer4(current, candidate);
    }
    static QString GetPluginXMLValue(const QString& text, const QString& key)
    {
        return PluginFile::xmlValue(text, key);
    }
    static QString GetPlugInFileValue(const QString& text, const QString& key)
    {
        return PluginFile::valueInText(text, key);
    }
    // A module's Lua source from the daemon's updater, empty when it gave none.
    QString GetModule(const QString& moduleName);

    // The preferences file: the user's configuration folder plus
    // AppPreferencesFileName.
    QString PreferencesFilePath() const;

    static QString BootVolumeName() { return PathConversion::BootVolumeName(); }
    static void setBootVolumeName(const QString& name) { PathConversion::setBootVolumeName(name); }

    // --- Properties, in their order of declaration (the status-bar item and
    // the dock listener belong to App)
    QString AppVersion;
    bool ReopenWindow = false;
    QString EngineVersionCheckURL;
    QString EngineVersionDownloadFileName;
    QString EngineVersionCheckFileName;
    QString EngineVersionDownloadURL;
    QString AppName;
    QString AppVersionCheckURL;
    QString WorkingUNIXDir;               // shell path of the working folder, ending in "/"
    QString DaemonBinaryName;
    platform::Shell* MyShell = nullptr;   // owned
    bool WinClientConfigVisible = false;
    QString WorkingMacDir;                // absolute path of the working folder (no trailing "/")
    QString BinaryDistributionArchiveName;
    bool DisableDonationWindow = false;
    bool UseDonationTimer = false;
    QString DonationURL;
    QString ModulesVersionCheckCommand;
    QString ModulesListCommand;           // not used
    QString ModulesFetchDataCommand;
    QString ModulesFetchCommand;
    QString AppPreferencesFileName;

signals:
    // The installation has ended; installation() tells how.
    void installationEnded();

private:
    DaemonService* m_daemon = nullptr;    // owned
    BackgroundJob* m_installer = nullptr; // owned
    Installer::Result m_installation;
};
