#pragma once

#include "core/PackageInstaller.h"
#include "ui/common/MenuBar1.h"

#include <QString>
#include <QWidget>

class BackgroundJob;
class GD_Updater;
class QLabel;
class QProgressBar;
class QPushButton;
class UpdateList;

namespace platform {
class HttpClient;
class ProgressWheel;
} // namespace platform

// The update dialog: drives an update engine of its own through the
// application, daemon and plug-in checks, lists what they found, sends the
// user to the download page of a newer application, downloads and installs a
// new daemon package, and installs the plug-ins the user ticks. Shown modally
// by App::CheckUpdate; closing it destroys it, so each opening starts afresh.
class WindowUpdate : public QWidget, public MenuEnabler
{
    Q_OBJECT
public:
    // What the window asks of its engine. Tests put a recorder in its place
    // and raise the engine's events themselves.
    class EngineCommands
    {
    public:
        virtual ~EngineCommands() = default;
        virtual void StartUpdateCheck(GD_Updater* engine);
        virtual void CheckUpdate_Engine(GD_Updater* engine);
        virtual void CheckUpdate_Modules(GD_Updater* engine);
        virtual void DownloadUpdate_Modules(GD_Updater* engine, const QString& list);
        virtual void ResetUpdateProcess(GD_Updater* engine);
    };
    // Not owned; nullptr restores the engine's own operations.
    static void setEngineCommands(EngineCommands* commands);

    // The open dialog, or a new one (which starts its checks at once).
    static WindowUpdate* instance();
    static bool exists();

    ~WindowUpdate() override;

    // --- Controls
    QPushButton* BottoneOK() const { return m_BottoneOK; }
    QLabel* LabelStato() const { return m_LabelStato; }
    platform::ProgressWheel* SimboloAttesa() const { return m_SimboloAttesa; }
    QLabel* Canvas1() const { return m_Canvas1; }
    QPushButton* BottoneAnnulla() const { return m_BottoneAnnulla; }
    QProgressBar* ProgressUpdateBar() const { return m_ProgressUpdateBar; }
    platform::HttpClient* UpdateHTTPSocket() const { return m_UpdateHTTPSocket; }
    UpdateList* ListBoxUpdate() const { return m_ListBoxUpdate; }
    GD_Updater* UpdaterEngine() const { return m_UpdaterEngine; }

    // Whether a downloaded package is being unpacked and moved in.
    bool isInstallingPackage() const;

    // The status line as set, with "\r" as its line break.
    QString StatusText() const { return m_statusText; }

    // --- Handlers
    void BottoneOK_Action();
    void BottoneAnnulla_Action();
    void UpdateHTTPSocket_ReceiveProgress(qint64 bytes, qint64 total);
    void UpdateHTTPSocket_Connected();
    void UpdateHTTPSocket_Error(int code);
    void UpdateHTTPSocket_DownloadComplete(int status, const QString& file);
    void ListBoxUpdate_CellAction(int row, int column);
    void ListBoxUpdate_Open();
    void UpdaterEngine_modules_check_fetching_metadata(GD_Updater* engine, const QString& progress);
    void UpdaterEngine_UpdateProcessError(GD_Updater* engine, const QString& stage, const QString& message);
    void UpdaterEngine_UpdateProcessStopped(GD_Updater* engine);
    void UpdaterEngine_module_check_done(GD_Updater* engine, const QString& name);
    void UpdaterEngine_module_install_done(GD_Updater* engine, bool success, const QString& name, int number,
                                           int count, const QString& progress);
    void UpdaterEngine_module_download_done(GD_Updater* engine, bool success, const QString& name, int number,
                                            int count, const QString& progress);
    void UpdaterEngine_modules_download_done(GD_Updater* engine, const QString& data, const QString& progress);
    void UpdaterEngine_modules_download_running(GD_Updater* engine, const QString& name, int number, int count,
                                                const QString& progress);
    void UpdaterEngine_modules_download_starting(GD_Updater* engine, const QString& progress);
    void UpdaterEngine_modules_check_done(GD_Updater* engine, const QString& data, const QString& progress);
    void UpdaterEngine_modules_check_running(GD_Updater* engine, const QString& name, int number, int count,
                                             const QString& progress);
    void UpdaterEngine_modules_check_starting(GD_Updater* engine, const QString& progress);
    void UpdaterEngine_engine_check_done(GD_Updater* engine, const QString& data, const QString& progress);
    void UpdaterEngine_engine_check_starting(GD_Updater* engine, const QString& progress);
    void UpdaterEngine_application_check_done(GD_Updater* engine, const QString& data, const QString& progress);
    void UpdaterEngine_application_check_starting(GD_Updater* engine, const QString& progress);

    // --- The window's own events
    void Event_Close();
    void Event_EnableMenuItems() override;
    void Event_Open();

    // --- Results of the three checks
    QString NewAppVersionAvailable;
    QString NewEngineVersionAvailable;
    QString NewModulesVersionAvailable;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    WindowUpdate();
    void Layout();
    void CreateControls();
    void _CreateControls0();

    // A row whose check has ended: its available version, no tick box, its
    // picture, and the words a screen reader hears for it when the key's own
    // say too little.
    void settleRow(int row, const QString& available, const QString& key, const QString& state = QString());
    // The main button offered again with a caption, the progress bar put away.
    void readyMainButton(const QString& caption);
    void setStatus(const QString& text);
    // The status line's height (its designed one, or taller for a long text)
    // and the places of the bar and the list that follow from it.
    void placeStatus(int height);
    static constexpr int StatusHeight = 62;
    static constexpr int StatusMaxHeight = 142;
    void setBarMaximum(int maximum);
    void setBarValue(int value);
    // A busy bar (nothing measured) stops, at this value of 100.
    void stopBusyBar(int value);
    void markLastRowError();
    void startPackageDownload();
    // The unpacked package's outcome, shown once it is in place or refused.
    void packageInstalled(const PackageInstaller::Result& result);
    QString installedDaemonVersion() const;
    static EngineCommands& commands();

    QPushButton* m_BottoneOK = nullptr;
    QLabel* m_LabelStato = nullptr;
    platform::ProgressWheel* m_SimboloAttesa = nullptr;
    QLabel* m_Canvas1 = nullptr;
    QPushButton* m_BottoneAnnulla = nullptr;
    QProgressBar* m_ProgressUpdateBar = nullptr;
    platform::HttpClient* m_UpdateHTTPSocket = nullptr;
    UpdateList* m_ListBoxUpdate = nullptr;
    GD_Updater* m_UpdaterEngine = nullptr;

    BackgroundJob* m_unpack = nullptr;   // the package's unpacking
    QString m_statusText;
    int m_moduleFailures = 0;
    bool m_closed = false;
    bool m_daemonUnanswered = false;   // this check's daemon row: its version unknown
};
