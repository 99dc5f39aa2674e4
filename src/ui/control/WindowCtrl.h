#pragma once

#include "core/DaemonAnswers.h"
#include "core/DaemonCommands.h"
#include "core/DaemonService.h"
#include "core/DaemonWatch.h"
#include "core/DesktopMenus.h"
#include "ui/common/MenuBar1.h"

#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QWidget>

class QCheckBox;
class QFrame;
class QLabel;
class QPushButton;
class QTabWidget;
class QToolButton;
class QTreeView;
class QAction;
class QMenuBar;
class DeactivableCheckBox;
class DeactivableEditField;
class DeactivablePopupMenu;
class GD_Updater;
class PluginsTab;

namespace platform {
class Shell;
class Timer;
class ProgressWheel;
} // namespace platform

// The main window: the daemon's status and button at the top and, below the
// options triangle, the tabs with the application's options, the daemon's
// options and the plug-ins. One instance at a time, through instance().
//
// The control kinds map as: CheckBox -> QCheckBox, StaticText -> QLabel,
// BevelButton and PushButton -> QPushButton, TabPanel -> QTabWidget,
// Listbox -> QTreeView, Separator -> QFrame, DisclosureTriangle ->
// QToolButton (checkable), ImageWell -> QLabel, ProgressWheel ->
// platform::ProgressWheel, Timer -> platform::Timer.
class WindowCtrl : public QWidget, public MenuEnabler
{
    Q_OBJECT
public:
    // The open main window, or a new one built and opened.
    static WindowCtrl* instance();
    // Whether a main window is open (does not make one).
    static bool exists();

    ~WindowCtrl() override;

    // --- Member accessors
    QTabWidget* TabPanel1() const { return m_TabPanel1; }
    DeactivableEditField* FieldIdentificazione() const { return m_FieldIdentificazione; }
    DeactivableEditField* FieldPorta() const { return m_FieldPorta; }
    DeactivableEditField* FieldIndirizzo() const { return m_FieldIndirizzo; }
    DeactivableCheckBox* CheckIdentificazione() const { return m_CheckIdentificazione; }
    DeactivableCheckBox* CheckPorta() const { return m_CheckPorta; }
    DeactivableCheckBox* CheckIndirizzo() const { return m_CheckIndirizzo; }
    DeactivablePopupMenu* MenuIdentificazione() const { return m_MenuIdentificazione; }
    QCheckBox* CheckAvvioAuto() const { return m_CheckAvvioAuto; }
    QCheckBox* CheckArrestoAuto() const { return m_CheckArrestoAuto; }
    QCheckBox* CheckRiavvioAuto() const { return m_CheckRiavvioAuto; }
    DeactivableCheckBox* CheckMaxConnessioni() const { return m_CheckMaxConnessioni; }
    QCheckBox* CheckNascondiFinestra() const { return m_CheckNascondiFinestra; }
    DeactivableEditField* FieldMaxConnessioni() const { return m_FieldMaxConnessioni; }
    DeactivableCheckBox* CheckProxy() const { return m_CheckProxy; }
    DeactivableEditField* FieldProxyAddress() const { return m_FieldProxyAddress; }
    DeactivableEditField* FieldProxyPort() const { return m_FieldProxyPort; }
    QLabel* LabelProxyPort() const { return m_LabelProxyPort; }
    DeactivableCheckBox* CheckProxyAuth() const { return m_CheckProxyAuth; }
    QLabel* LabelProxyUsername() const { return m_LabelProxyUsername; }
    QLabel* LabelProxyPassword() const { return m_LabelProxyPassword; }
    DeactivableEditField* FieldProxyUsername() const { return m_FieldProxyUsername; }
    DeactivableEditField* FieldProxyPassword() const { return m_FieldProxyPassword; }
    QFrame* Separator2() const { return m_Separator2; }
    DeactivableCheckBox* CheckCustomParam() const { return m_CheckCustomParam; }
    DeactivableEditField* FieldCustomParam() const { return m_FieldCustomParam; }
    QLabel* LabelComando() const { return m_LabelComando; }
    QPushButton* BottoneParametri() const { return m_BottoneParametri; }
    QLabel* StaticText1() const { return m_StaticText1; }
    QCheckBox* CheckDisabilitaSegnalazioneAggiornamenti() const { return m_CheckDisabilitaSegnalazioneAggiornamenti; }
    QCheckBox* CheckVisualizzaMenu() const { return m_CheckVisualizzaMenu; }
    DeactivablePopupMenu* MenuFormatoResoconto() const { return m_MenuFormatoResoconto; }
    DeactivableCheckBox* CheckFormatoResoconto() const { return m_CheckFormatoResoconto; }
    QCheckBox* CheckChiudiAppDopoAvvio() const { return m_CheckChiudiAppDopoAvvio; }
    // The plug-in list, its rows and columns set up (see pluginsTab()).
    QTreeView* ListBoxPlugIns();
    QPushButton* BevelButton2() const { return m_BevelButton2; }
    QFrame* Separator1() const { return m_Separator1; }
    QToolButton* TriangoloOpzioni() const { return m_TriangoloOpzioni; }
    QLabel* StaticText2() const { return m_StaticText2; }
    QPushButton* BottoneControllo() const { return m_BottoneControllo; }
    QLabel* LabelStato() const { return m_LabelStato; }
    QLabel* ImmagineStato() const { return m_ImmagineStato; }
    platform::ProgressWheel* SimboloAttesa() const { return m_SimboloAttesa; }
    QPushButton* BottoneStatoAggiornamento() const { return m_BottoneStatoAggiornamento; }
    GD_Updater* UpdaterEngine() const { return m_UpdaterEngine; }
    platform::ProgressWheel* SimboloVerificaAggiornamentoInCorso() const { return m_SimboloVerificaAggiornamentoInCorso; }
    platform::Timer* TimerControllo() const { return m_TimerControllo; }

    // --- Building, run once by instance() in this order, then the controls'
    // open handlers (OpenControls) and the window's own opening (Event_Open).
    void Layout();
    void CreateControls();
    void _CreateControls0();
    void _CreateControls1();
    void AddMenuHandlers();
    void OpenControls();

    // Content sizes of the two states; the window adds its menu bar's height.
    static constexpr int ContentWidth = 404;
    static constexpr int CollapsedHeight = 120;
    static constexpr int ExpandedHeight = 414;
    // Height of the designed content now (CollapsedHeight or ExpandedHeight).
    int contentHeight() const;
    int menuBarHeight() const;
    QWidget* content() const { return m_content; }

    // --- Control handlers. A check box's rule runs when its value changes,
    // from a click or from code; code that must apply a rule again without a
    // change (a box assigned its own value) calls the rule itself.
    void TabPanel1_Change();
    void CheckIdentificazione_Action();
    void CheckPorta_Action();
    void CheckIndirizzo_Action();
    void MenuIdentificazione_Change();
    void CheckAvvioAuto_Open();
    void CheckArrestoAuto_Open();
    void CheckArrestoAuto_Action();
    void CheckRiavvioAuto_Open();
    void CheckMaxConnessioni_Action();
    void CheckNascondiFinestra_Action();   // the hide-window box's caption, run when it opens
    void CheckProxy_Action();
    void CheckProxyAuth_Action();
    void CheckCustomParam_Action();
    void BottoneParametri_Action();
    void StaticText1_Open();
    void CheckDisabilitaSegnalazioneAggiornamenti_Open();
    void CheckDisabilitaSegnalazioneAggiornamenti_Action();
    void CheckVisualizzaMenu_Open();
    void CheckVisualizzaMenu_Action();
    void MenuFormatoResoconto_Open();
    void CheckFormatoResoconto_Action();
    void CheckChiudiAppDopoAvvio_Open();
    void CheckChiudiAppDopoAvvio_Action();
    bool ListBoxPlugIns_HeaderPressed(int column);
    void ListBoxPlugIns_Open();
    void ListBoxPlugIns_Change();
    void BevelButton2_Action();
    void Separator1_Open();
    void TriangoloOpzioni_Action();
    void BottoneControllo_Action();
    void BottoneStatoAggiornamento_Action();
    void UpdaterEngine_UpdateProcessError(const QString& stage, const QString& message);
    void UpdaterEngine_UpdateProcessStopped();
    void UpdaterEngine_module_check_done(const QString& moduleName);
    void UpdaterEngine_modules_check_done(const QString& result, const QString& progress);
    void UpdaterEngine_modules_check_running(const QString& moduleName, int number, int count,
                                             const QString& progress);
    void UpdaterEngine_engine_check_done(const QString& result, const QString& progress);
    void UpdaterEngine_application_check_done(const QString& result, const QString& progress);
    void UpdaterEngine_application_check_starting(const QString& progress);
    void TimerControllo_Action();

    // --- Window events and operations
    void Event_Close();
    void Event_EnableMenuItems() override;
    void Event_Open();
    bool _MenuOpzioni_Action();
    bool _MenuAggiornaServer_Action();
    bool _MenuResettaTolvane_Action();
    // Moves the keyboard into the mail-client settings drawer, or back.
    bool _MenuClientPosta_Action();
    QString ParseVersion();
    void StartDaemon();
    int GetPID();
    void StopDaemon();
    void CommutaVistaOpzioni();
    // The service toggle: what the main button's caption offers now (the
    // menu bar's command, its keys), or what a surface's own entry offered
    // (the tray's, the dock menu's).
    void StartStopServer();
    void StartStopServer(DaemonWatch::Wanted wanted);

    // The daemon options as the controls hold them now.
    DaemonCommands::Options daemonOptions() const;
    // The options and the application tab's boxes the watch follows, as the
    // controls hold them now; handed to the daemon service at every change.
    DaemonSettings daemonSettings() const;
    void publishSettings();
    // The 19 daemon-option controls, in the order they are locked and restored.
    QList<QWidget*> optionControls() const;
    // Locks them while the daemon runs, or gives each back its state.
    void lockOptionControls(bool lock);
    // A quit after start waits for the background update check.
    bool quitPending() const { return WaitUpdateCheckBeforeQuit; }
    // The dock-tile pictures of the two states.
    const QPixmap& iconaOn() const { ensureDockPictures(); return IconaOn; }
    const QPixmap& iconaOff() const { ensureDockPictures(); return IconaOff; }

    // --- Properties. The daemon's commands and questions run in the daemon
    // service's shells; the window's two are made with it and stay idle. The
    // status loop's flags are the daemon watch's, under these names; the
    // running state it shows is the watch's value.
    platform::Shell* ExeShell = nullptr;
    bool LastDaemonStatus() const;
    bool& ForceStatusUpdate;
    bool& ServerRunningBeforeAppOpen;
    platform::Shell* MyShell = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    bool& WaitUpdateCheckBeforeQuit;
    // Drawn when first needed (at the latest right after the first paint,
    // which does not need them).
    mutable QPixmap IconaOn;
    mutable QPixmap IconaOff;

private:
    void ensureDockPictures() const;
    WindowCtrl();

    // Puts a control at its designed place in the window's content; controls
    // on a tab page are kept there whatever the page's own offset.
    void place(QWidget* control, int left, int top, int width, int height);
    void placePageControls(QWidget* page);
    // A new synchronous shell in place of the one held in slot.
    platform::Shell* renewShell(platform::Shell*& slot);
    // The application's daemon service, which the daemon's commands forward to.
    DaemonService& service() const;

    // The daemon watch, which runs the status loop.
    DaemonWatch& watch() const;

    // The service toggle: a request carried out as the watch judges it; the
    // button's own steps first when it comes from the button.
    void toggleService(DaemonWatch::Wanted wanted, bool byButton);
    DaemonWatch::Wanted buttonOffer() const;

    // What the status loop tells the window.
    void showQuitNotice();
    void tellQuitIgnored();
    // The mail-client settings drawer shown while the daemon runs (again,
    // when the window has just come back), closed when it does not.
    void followDrawer(bool running, bool shownAgain = false);
    static QString restartingText();
    void showRestarting();
    void showRunning(bool hide);
    // A start or a stop under way, in those words.
    void showUnderWay(const QString& label, DesktopMenus::Shown state);
    void showStarting();
    void showStopping();
    void showStopped();
    // The main button's offer (Stop, or Start) and the wheel beside it.
    void offerMainButton(bool stops, bool waiting);
    // The status picture, its name and the dock tile.
    void showStatePictures(DesktopMenus::Shown state);
    void tellStartFailure(const DaemonService::StartFailure& failure);
    void tellWatchLock(const QString& path, const platform::LockFile::Outcome& outcome);

    // The service's part of the opening and closing.
    void openService();     // dock pictures and the title with the daemon's version
    void startService();    // donation reminder, then (once installed) startWatching
    void startWatching();   // probe, automatic start, first tick
    void showTitle();       // name, version and the daemon's version line
    void showTitleWith(const QString& line, bool silent);
    void daemonVersionAnswered(const QString& line, bool silent);
    void closeService();    // automatic stop, engine reset, preferences, icon
    void showDockTile(const QPixmap& picture);
    // The mail-client settings drawer and the donation reminder.
    void showClientDrawer();
    void closeClientDrawer();
    void hideClientDrawer();
    bool clientDrawerShown() const;
    // The main button enabled once a state is shown: the keyboard the
    // window held for it comes onto it.
    void enableMainButton();
    void showDonationReminder();
    // The parameters list, once the daemon has answered "-h".
    void showParameters(const DaemonAnswers::Answer& answer);

    // The Plug-ins tab's behaviour, made when first needed: the tab is not in
    // front at start, so its list is set up once the window is painted.
    PluginsTab* pluginsTab();

    QWidget* m_content = nullptr;
    PluginsTab* m_pluginsTab = nullptr;
    bool m_buttonStarts = true;           // BottoneControllo's caption offers a start
    bool m_toggling = false;              // a service toggle runs (its box may be up)
    bool m_keyboardForButton = false;     // the window holds the keyboard until BottoneControllo is first enabled
    bool m_helpAsked = false;             // the daemon is being asked for its parameters
    bool m_closingService = false;        // the program quits: its own stop is told by its end
    QMenuBar* m_menuBar = nullptr;
    QList<QWidget*> m_pages;
    struct Placement {
        QPointer<QWidget> control;
        QRect rect;
    };
    QList<Placement> m_pagePlacements;


    QTabWidget* m_TabPanel1 = nullptr;
    DeactivableEditField* m_FieldIdentificazione = nullptr;
    DeactivableEditField* m_FieldPorta = nullptr;
    DeactivableEditField* m_FieldIndirizzo = nullptr;
    DeactivableCheckBox* m_CheckIdentificazione = nullptr;
    DeactivableCheckBox* m_CheckPorta = nullptr;
    DeactivableCheckBox* m_CheckIndirizzo = nullptr;
    DeactivablePopupMenu* m_MenuIdentificazione = nullptr;
    QCheckBox* m_CheckAvvioAuto = nullptr;
    QCheckBox* m_CheckArrestoAuto = nullptr;
    QCheckBox* m_CheckRiavvioAuto = nullptr;
    DeactivableCheckBox* m_CheckMaxConnessioni = nullptr;
    QCheckBox* m_CheckNascondiFinestra = nullptr;
    DeactivableEditField* m_FieldMaxConnessioni = nullptr;
    DeactivableCheckBox* m_CheckProxy = nullptr;
    DeactivableEditField* m_FieldProxyAddress = nullptr;
    DeactivableEditField* m_FieldProxyPort = nullptr;
    QLabel* m_LabelProxyPort = nullptr;
    DeactivableCheckBox* m_CheckProxyAuth = nullptr;
    QLabel* m_LabelProxyUsername = nullptr;
    QLabel* m_LabelProxyPassword = nullptr;
    DeactivableEditField* m_FieldProxyUsername = nullptr;
    DeactivableEditField* m_FieldProxyPassword = nullptr;
    QFrame* m_Separator2 = nullptr;
    DeactivableCheckBox* m_CheckCustomParam = nullptr;
    DeactivableEditField* m_FieldCustomParam = nullptr;
    QLabel* m_LabelComando = nullptr;
    QPushButton* m_BottoneParametri = nullptr;
    QLabel* m_StaticText1 = nullptr;
    QCheckBox* m_CheckDisabilitaSegnalazioneAggiornamenti = nullptr;
    QCheckBox* m_CheckVisualizzaMenu = nullptr;
    DeactivablePopupMenu* m_MenuFormatoResoconto = nullptr;
    DeactivableCheckBox* m_CheckFormatoResoconto = nullptr;
    QCheckBox* m_CheckChiudiAppDopoAvvio = nullptr;
    QTreeView* m_ListBoxPlugIns = nullptr;
    QPushButton* m_BevelButton2 = nullptr;
    QFrame* m_Separator1 = nullptr;
    QToolButton* m_TriangoloOpzioni = nullptr;
    QLabel* m_StaticText2 = nullptr;
    QPushButton* m_BottoneControllo = nullptr;
    QLabel* m_LabelStato = nullptr;
    QLabel* m_ImmagineStato = nullptr;
    platform::ProgressWheel* m_SimboloAttesa = nullptr;
    QPushButton* m_BottoneStatoAggiornamento = nullptr;
    GD_Updater* m_UpdaterEngine = nullptr;
    platform::ProgressWheel* m_SimboloVerificaAggiornamentoInCorso = nullptr;
    platform::Timer* m_TimerControllo = nullptr;
};
