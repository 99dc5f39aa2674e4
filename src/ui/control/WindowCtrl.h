#pragma once

#include "core/MenuBar1.h"

#include <QPointer>
#include <QWidget>

class QCheckBox;
class QFrame;
class QLabel;
class QPushButton;
class QTabWidget;
class QToolButton;
class QTreeWidget;
class QAction;
class DeactivableCheckBox;
class DeactivableEditField;
class DeactivablePopupMenu;
class GD_Updater;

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
// Listbox -> QTreeWidget, Separator -> QFrame, DisclosureTriangle ->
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
    QTreeWidget* ListBoxPlugIns() const { return m_ListBoxPlugIns; }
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

    // --- Window events and operations
    void Event_Close();
    void Event_EnableMenuItems() override;
    void Event_Open();
    bool _MenuOpzioni_Action();
    bool _MenuAggiornaServer_Action();
    bool _MenuResettaTolvane_Action();
    QString ParseVersion();
    void StartDaemon();
    int GetPID();
    void StopDaemon();
    void CommutaVistaOpzioni();
    void StartStopServer();

    // --- Properties
    platform::Shell* ExeShell = nullptr;
    bool LastDaemonStatus = false;
    bool ForceStatusUpdate = false;
    bool ServerRunningBeforeAppOpen = false;
    platform::Shell* MyShell = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;

    bool WaitUpdateCheckBeforeQuit = false;

private:
    WindowCtrl();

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
    QTreeWidget* m_ListBoxPlugIns = nullptr;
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
