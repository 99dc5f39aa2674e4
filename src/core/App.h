#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QAction;
class QWidget;
class StatusBarItem;
class DockMenuListener;

namespace platform {
class Shell;
}

// The one application object: the program's shared state and its
// application-level commands. Reached through App::instance().
class App : public QObject
{
    Q_OBJECT
public:
    App();
    ~App() override;

    // The global accessor; nullptr before start-up has made the object.
    static App* instance();

    // --- Events
    void Event_Close();
    void Event_Open();

    // --- Menu handlers bound at start-up (answer whether they handled it)
    bool _AppleAboutBox_Action();
    bool _MenuResoconto_Action();
    bool _MenuAvviaArrestaServer_Action();
    bool _MenuFinestra_Action();
    bool _MenuCartellaPlugins_Action();
    bool _MenuMakeDonation_Action();

    // --- Preferences
    void RegistraPreferenze();
    void LeggiPreferenze();
    void CheckUpdate();
    static QString MacToUNIXPath(const QString& path);
    static QString GetParam(const QString& text, const QString& key);

    // --- Status-bar item, versions, files
    void CreaMenuStato();
    static bool CheckNewVersion_3Level(const QString& current, const QString& candidate);
    void MostraCartellaPlugins();
    QString GetPluginXMLValue(const QString& text, const QString& key);
    QString GetPlugInFileValue(const QString& text, const QString& key);
    void MostraFilePlugin(const QString& fileName);
    void MostraFileResoconto(const QString& fileName);
    static bool CheckNewVersion_4Level(const QString& current, const QString& candidate);
    QString GetModule(const QString& moduleName);
    void ResetTolvane();
    void SelectWindow(QWidget* window);

    // --- The last steps of the opening: start listening for the dock
    // tile's menu, and make the status-bar item (telling the user when no
    // status bar can be used).
    void ListenDockMenu();
    void PrepareStatusItem();

    // The preferences file: the user's configuration folder plus
    // AppPreferencesFileName.
    QString PreferencesFilePath() const;

    // The name of the boot volume, against which MacToUNIXPath tells a path
    // of the system's own disk from one of another volume.
    static QString BootVolumeName();
    static void setBootVolumeName(const QString& name);

    // --- Properties, in their order of declaration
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
    DockMenuListener* aevents = nullptr;  // owned
    StatusBarItem* StatusItem = nullptr;  // owned
    bool DisableDonationWindow = false;
    bool UseDonationTimer = false;
    QString DonationURL;
    QString ModulesVersionCheckCommand;
    QString ModulesListCommand;           // not used
    QString ModulesFetchDataCommand;
    QString ModulesFetchCommand;
    QString AppPreferencesFileName;

    // Every status-menu entry ever made; starts with one empty entry.
    QList<QPointer<QAction>> StatusItemMenuitems;
};

// The six menu items the update window enables and disables.
QAction* AppleAboutBox();
QAction* MenuMakeDonation();
QAction* MenuCartellaPlugins();
QAction* MenuResoconto();
QAction* MenuFinestra();
QAction* MenuAvviaArrestaServer();
