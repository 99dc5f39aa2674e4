#pragma once

#include "core/DaemonCommands.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

class GD_Updater_Shell;
class UpdaterHost;

namespace platform {
class Shell;
class Timer;
} // namespace platform

// The update engine: checks the application, the daemon and the daemon's
// plug-ins (modules) for updates and fetches and installs module sources. Its
// work is a chain of steps, each running one command in the engine's
// asynchronous shell, bounded by a time-out clock that ticks once a second
// while a step runs. The engine never chains the checks itself: its owner
// starts the next one from its handlers of the previous one's events.
//
// Every event is a signal emitted synchronously from inside the operation
// that raises it (connect directly); a handler may call back into the engine,
// so operations nest. An engine that no step has armed raises nothing.
class GD_Updater : public QObject
{
    Q_OBJECT
public:
    // The stage of an engine at rest.
    static inline const QString IdleStage = QStringLiteral("idle");

    explicit GD_Updater(QObject* parent = nullptr);
    ~GD_Updater() override;

    // --- Public operations
    void Event_Action();                 // one tick of the clock
    void Constructor();                  // back to the state of a new engine
    void StartUpdateCheck();
    void StopUpdateProcess();
    void ShellDataAvailable(const QString& text);
    void ShellCommandCompleted();
    void CheckUpdate_Application();
    void CheckUpdate_Engine();
    void CheckUpdate_Modules();
    // list: module names, each followed by a carriage return.
    void DownloadUpdate_Modules(const QString& list);
    // The value of the first line of text that begins with key and ":", blanks
    // trimmed at both ends; empty when no line begins so.
    static QString GetModuleMetaDataValue(const QString& text, const QString& key);
    void ResetUpdateProcess();

    // The engine's clock (period 1000 ms, off at rest). Tests drive it with fire().
    platform::Timer* Clock() const { return m_clock; }

    // Where the proxy options and the daemon's version line come from. The
    // engine does not own the host; nullptr means the default host.
    void setHost(UpdaterHost* host) { m_host = host; }
    UpdaterHost* host() const;
    // The host of engines that were given none (nullptr: the main window).
    static void setDefaultHost(UpdaterHost* host);

    // curl's proxy options: " -x 'address:port'", and " -K -" when the proxy
    // asks for credentials, which curl then reads from its standard input as
    // the config curlProxyConfig() gives; empty without a proxy.
    static QString curlProxyOptions(const ProxySettings& proxy);
    // How curl fetches a version file at url: compressed answers and
    // redirects as the package download takes them.
    static QString curlTransferOptions(const QString& url);
    static QByteArray curlProxyConfig(const ProxySettings& proxy);

    // The most the update server's version files may hold, and the most of
    // the updater's answer (metadata or a module's source) that is taken.
    static constexpr qint64 VersionFileLimit = 64 * 1024;
    static constexpr qint64 UpdaterAnswerLimit = 8 * 1024 * 1024;

    // The folders, relative to the working folder, that a module may be
    // written into; its file must end in ".lua".
    static const QStringList& ModuleFolders();
    // Why a module name cannot be used as it stands (control characters,
    // blanks at its ends, nothing at all); empty when it can.
    static QString ModuleNameProblem(const QString& name);
    // Why a module's target path is refused (outside the plug-in folders, not
    // a ".lua" file, ".." or absolute); empty when it is acceptable. Says
    // nothing of links: the installation looks at the folders themselves.
    static QString ModuleTargetProblem(const QString& path);

    // Whether the engine is at rest (UpdateStage reads "idle").
    bool isIdle() const { return UpdateStage == IdleStage; }

    // Read-only views of private state, for owners and tests.
    QString progressText() const { return UpdateProgressText; }
    QString newVersionData() const { return NewVersionData; }
    bool isStopping() const { return StoppingUpdateProcess; }
    platform::Shell* exeShell() const { return ExeShell; }

    // --- Properties
    GD_Updater_Shell* UpdaterShell = nullptr;   // owned; made by StartUpdateCheck
    QString DataBuffer;
    QString UpdateStage = IdleStage;
    QStringList ModulesArray_module_name;
    int CurrentModuleNumber = 0;
    QHash<QString, QString> ModulesArray_local_version;
    QHash<QString, QString> ModulesArray_available_version;
    QHash<QString, QString> ModulesArray_can_update;
    QHash<QString, QString> ModulesArray_should_update;
    QHash<QString, QString> ModulesArray_why_cannont_update;
    QHash<QString, QString> ModulesArray_local_path_old;
    QHash<QString, QString> ModulesArray_require_gandry_version;
    QHash<QString, QString> ModulesArray_source_code;
    // Why a module was not installed: its fetch failed, its answer held no
    // source, or its name or target was refused (English, as the engine's
    // other texts).
    QHash<QString, QString> ModulesArray_install_error;
    bool SomeUpdatesAvailables = false;
    int ElapsedTime = 0;
    int TimeOutPeriod = 60000;
    bool FastCheckMode = false;

signals:
    void application_check_running(GD_Updater* engine, const QString& progress);
    void application_check_starting(GD_Updater* engine, const QString& progress);
    void application_check_done(GD_Updater* engine, const QString& data, const QString& progress);
    void engine_check_running(GD_Updater* engine, const QString& progress);
    void engine_check_starting(GD_Updater* engine, const QString& progress);
    void engine_check_done(GD_Updater* engine, const QString& data, const QString& progress);
    void modules_check_running(GD_Updater* engine, const QString& name, int number, int count,
                               const QString& progress);
    void modules_check_starting(GD_Updater* engine, const QString& progress);
    void modules_check_done(GD_Updater* engine, const QString& data, const QString& progress);
    void modules_download_running(GD_Updater* engine, const QString& name, int number, int count,
                                  const QString& progress);
    void modules_download_starting(GD_Updater* engine, const QString& progress);
    void modules_download_done(GD_Updater* engine, const QString& data, const QString& progress);
    void module_download_done(GD_Updater* engine, bool success, const QString& name, int number,
                              int count, const QString& progress);
    void module_install_done(GD_Updater* engine, bool success, const QString& name, int number,
                             int count, const QString& progress);
    void module_check_done(GD_Updater* engine, const QString& name);
    void UpdateProcessStopped(GD_Updater* engine);
    void UpdateProcessError(GD_Updater* engine, const QString& stage, const QString& message);
    void modules_check_fetching_metadata(GD_Updater* engine, const QString& progress);

private:
    void DownloadUpdate_Modules_ModuleName(const QString& name);
    bool InstallUpdate_ModuleName(const QString& name, const QString& source, const QString& path);
    void ReStartTimeout();
    void StopTimeOut();
    void Error(const QString& stage, const QString& message);
    int GetUpdateShellCommandPID();
    void KillUpdateShellCommand();
    void CheckUpdate_Modules_GetModulesMetadata();
    void CheckUpdate_Modules_ProcessModule(const QString& name);

    // Completion branches by stage.
    void applicationResult(const QString& output, int code);
    void engineResult(const QString& output, int code);
    void metadataResult(const QString& output, int code);
    void moduleDecision();
    void moduleFetched(const QString& output, int code);
    // Ends the daemon check with NewVersionData.
    void engineDone();
    // Whether the command just ended wrote more than it may and was cut.
    bool answerCut() const;
    // Why curl ended with this code, in words, the server's status included.
    QString curlFailure(int code) const;
    // The next module's fetch, or the end of the download after the last.
    void nextModuleOrDone();

    void runCommand(const QString& command, qint64 outputLimit, const QByteArray& standardInput = QByteArray());
    // curl with the proxy options in force, fetching url; end follows the address.
    void runCurl(const QString& url, const QString& end);
    void releaseUpdaterShell();
    QString updaterCommand(const QString& arguments);
    QString namesToUpdate() const;

    QString NewVersionData;
    QString UpdateProgressText;
    bool StoppingUpdateProcess = false;
    platform::Shell* ExeShell = nullptr;        // owned

    platform::Timer* m_clock = nullptr;         // owned
    bool m_clockArmed = false;
    bool m_inFastLoop = false;
    bool m_fastNext = false;
    UpdaterHost* m_host = nullptr;
    // Tells a wait for the daemon's version that its check was given up.
    quint64 m_engineCheck = 0;
};
