// The daemon's commands, the service toggle, the status loop and the window's
// opening and closing steps that drive the service.

#include "ui/control/WindowCtrl.h"

#include "core/AppBase.h"
#include "core/DaemonAnswers.h"
#include "core/DaemonCommands.h"
#include "core/DaemonService.h"
#include "core/DaemonWatch.h"
#include "core/DesktopMenus.h"
#include "core/Installer.h"
#include "core/LocalizationModule.h"
#include "core/LockTexts.h"
#include "core/Paths.h"
#include "platform/Dialogs.h"
#include "platform/Drawer.h"
#include "platform/MaskedPicture.h"
#include "platform/Modal.h"
#include "platform/ProgressWheel.h"
#include "platform/Timer.h"
#include "platform/TitleBar.h"
#include "platform/WindowPlace.h"
#include "ui/common/AppCommands.h"
#include "ui/common/DeactivableControls.h"
#include "ui/common/FirstPaint.h"
#include "ui/common/Pictures.h"
#include "ui/control/WindowPreferences.h"
#include "ui/plugins/PluginsTab.h"
#include "ui/windows/WindowClientSetting.h"
#include "ui/windows/WindowDonate.h"
#include "update/GD_Updater.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QToolButton>

#include <cstdio>
#include <utility>

namespace {


// The program's own icon, put back on the dock tile when the window closes.
QIcon& applicationIcon()
{
    static QIcon icon;
    static bool taken = false;
    if (!taken) {
        icon = QApplication::windowIcon();
        if (icon.isNull())   // the start-up has not set it yet
            icon = QIcon(Paths::applicationIconFile());
        taken = true;
    }
    return icon;
}

// A 128 x 128 dock picture seen through its mask (black shows, white hides).
QPixmap dockPicture(const QPixmap* picture, const QPixmap* mask)
{
    return QPixmap::fromImage(platform::maskedPicture(picture, mask, QSize(128, 128)));
}

} // namespace

// --- Commands ---------------------------------------------------------------

DaemonCommands::Options WindowCtrl::daemonOptions() const
{
    // The controls are read in one place, as the preferences save them.
    return Preferences::DaemonOptions(Preferences::FromWindow(*this, false),
                                      m_MenuIdentificazione->count() > 0 ? m_MenuIdentificazione->itemText(0)
                                                                         : QString());
}

QList<QWidget*> WindowCtrl::optionControls() const
{
    return {m_CheckPorta,          m_FieldPorta,           m_CheckIndirizzo,     m_FieldIndirizzo,
            m_CheckIdentificazione, m_FieldIdentificazione, m_MenuIdentificazione, m_CheckMaxConnessioni,
            m_FieldMaxConnessioni, m_CheckFormatoResoconto, m_MenuFormatoResoconto, m_CheckProxy,
            m_FieldProxyAddress,   m_FieldProxyPort,       m_CheckProxyAuth,     m_FieldProxyUsername,
            m_FieldProxyPassword,  m_CheckCustomParam,     m_FieldCustomParam};
}

namespace {
// Locks (or gives back) one deactivable option control.
void lockControl(QWidget* control, bool lock)
{
    if (auto* box = qobject_cast<DeactivableCheckBox*>(control))
        lock ? box->DeActivate() : box->ReActivate();
    else if (auto* field = qobject_cast<DeactivableEditField*>(control))
        lock ? field->DeActivate() : field->ReActivate();
    else if (auto* menu = qobject_cast<DeactivablePopupMenu*>(control))
        lock ? menu->DeActivate() : menu->ReActivate();
}
} // namespace

void WindowCtrl::lockOptionControls(bool lock)
{
    for (QWidget* control : optionControls())
        lockControl(control, lock);
}

// The daemon's commands belong to the daemon service; the window forwards.

DaemonService& WindowCtrl::service() const
{
    return AppBase::instance()->Daemon();
}

DaemonWatch& WindowCtrl::watch() const
{
    return service().watch();
}

QString WindowCtrl::ParseVersion()
{
    return service().ParseVersion();
}

void WindowCtrl::StartDaemon()
{
    watch().startDaemon(DaemonService::StartReason::User);
}

int WindowCtrl::GetPID()
{
    return service().GetPID();
}

void WindowCtrl::StopDaemon()
{
    watch().stopDaemon();
}

void WindowCtrl::tellStartFailure(const DaemonService::StartFailure& failure)
{
    const QString text = DaemonService::failureText(failure);
    if (failure.askedByUser)
        platform::dialogs().MsgBox(text, platform::Dialogs::Icon::Warning);
    else
        platform::dialogs().Notice(text, platform::Dialogs::Icon::Warning);
}

void WindowCtrl::tellWatchLock(const QString& path, const platform::LockFile::Outcome& outcome)
{
    const QString text = LockTexts::watchLock(path, outcome);
    platform::dialogs().Notice(text, platform::Dialogs::Icon::Warning);
    // Standard error keeps it too (a session's log), as one line.
    std::fprintf(stderr, "Tolvane: %s\n", LockTexts::oneLine(text).toLocal8Bit().constData());
    std::fflush(stderr);
}

// --- The service toggle -------------------------------------------------------

DaemonWatch::Wanted WindowCtrl::buttonOffer() const
{
    return m_buttonStarts ? DaemonWatch::Wanted::Start : DaemonWatch::Wanted::Stop;
}

void WindowCtrl::StartStopServer()
{
    toggleService(buttonOffer(), false);
}

void WindowCtrl::StartStopServer(DaemonWatch::Wanted wanted)
{
    toggleService(wanted, false);
}

void WindowCtrl::BottoneControllo_Action()
{
    toggleService(buttonOffer(), true);
}

void WindowCtrl::toggleService(DaemonWatch::Wanted wanted, bool byButton)
{
    // A toggle asked while this one's box is up (the tray's entry) would
    // stack the same box again.
    if (m_toggling)
        return;
    // What the user was shown when the request was made, judged now: one
    // made too soon to have seen it, or one already so, does nothing (and
    // starts no wait).
    const DaemonWatch::Verdict verdict = watch().judge(wanted);
    using Verdict = DaemonWatch::Verdict;
    if (verdict != Verdict::Start && verdict != Verdict::Stop && verdict != Verdict::CrashSafeRefuses)
        return;
    const QScopedValueRollback<bool> toggling(m_toggling, true);
    if (byButton) {
        ServerRunningBeforeAppOpen = false;
        m_BottoneStatoAggiornamento->setEnabled(false);
    }
    // The status loop goes on meanwhile: the display turns with the state,
    // at the request.
    watch().carryOut(verdict);
    if (verdict != Verdict::CrashSafeRefuses)
        return;
    const QPointer<WindowCtrl> self(this);
    platform::dialogs().MsgBox(
        LocalizationModule::isItalian()
            ? QString::fromUtf8("Attenzione: impossibile arrestare il servizio mentre l'opzione crash-safe è attiva")
            : QStringLiteral("Warning: unable to stop the service while crash-safe option is enabled"),
        platform::Dialogs::Icon::Warning);
    if (!self)
        return;
    m_TriangoloOpzioni->setChecked(true);
}

void WindowCtrl::enableMainButton()
{
    m_BottoneControllo->setEnabled(true);
    // First enabled: the keyboard the window held for it comes onto it,
    // unless the user has taken it elsewhere meanwhile.
    if (m_keyboardForButton) {
        m_keyboardForButton = false;
        if (focusWidget() == this || !focusWidget())
            m_BottoneControllo->setFocus(Qt::OtherFocusReason);
    }
}

// --- The status loop -----------------------------------------------------------

void WindowCtrl::showDockTile(const QPixmap& picture)
{
    applicationIcon();
    const QIcon icon(picture);
    QApplication::setWindowIcon(icon);
    setWindowIcon(icon);
}

// The status loop runs in the daemon watch; the window shows what it tells.
void WindowCtrl::TimerControllo_Action()
{
    watch().tick();
}

void WindowCtrl::showQuitNotice()
{
    AppBase* app = AppBase::instance();
    m_LabelStato->setText(platform::displayText(
        LocalizationModule::isItalian() ? QString::fromUtf8("L'opzione di uscita automatica da ") + app->AppName
                        + QString::fromUtf8(" è attiva.\rConcludo la verifica aggiornamenti prima di uscire...")
                  : QStringLiteral("The auto-close option of ") + app->AppName
                        + QStringLiteral(" is enabled.\rFinishing updates check before quitting...")));
}

void WindowCtrl::tellQuitIgnored()
{
    // Told unasked (the loop found the updates): it does not take the
    // keyboard from another program.
    AppBase* app = AppBase::instance();
    platform::dialogs().Notice(
        LocalizationModule::isItalian()
            ? QString::fromUtf8("L'opzione di chiusura automatica di ") + app->AppName
                  + QString::fromUtf8(" è attivata ma è stata ignorata.\r\rSono disponibili alcuni "
                                      "aggiornamenti.\rArresta il servizio per scaricarli oppure disabilita "
                                      "l'opzione di controllo automatico degli aggiornamenti.")
            : QStringLiteral("The auto quit option of ") + app->AppName
                  + QStringLiteral(" is enabled but was ignored.\r\rSome udates are availables.\rStop the "
                                   "service to download them or disable the auto update checking option."),
        platform::Dialogs::Icon::Warning);
}

void WindowCtrl::followDrawer(bool running, bool shownAgain)
{
    AppBase* app = AppBase::instance();
    // A hidden or minimised window shows no drawer (a window hidden after
    // the start is, by the time a run brings the drawer out).
    if (!platform::isShown(this))
        return;
    if (running && (!app->WinClientConfigVisible || shownAgain)) {
        showClientDrawer();
        app->WinClientConfigVisible = true;
    } else if (!running && app->WinClientConfigVisible) {
        closeClientDrawer();
        app->WinClientConfigVisible = false;
    }
}

QString WindowCtrl::restartingText()
{
    return LocalizationModule::isItalian() ? QStringLiteral("Riavvio del servizio gandryd...")
                                           : QStringLiteral("Restarting gandryd service...");
}

void WindowCtrl::showRestarting()
{
    m_LabelStato->setText(restartingText());
}

void WindowCtrl::offerMainButton(bool stops, bool waiting)
{
    m_BottoneControllo->setText(stops ? LocalizationModule::LabelBottoneControlloON()
                                      : LocalizationModule::LabelBottoneControlloOFF());
    m_buttonStarts = !stops;
    enableMainButton();
    m_SimboloAttesa->setVisible(waiting);
}

void WindowCtrl::showStatePictures(DesktopMenus::Shown state)
{
    const bool running = DesktopMenus::showsRunning(state);
    if (const QPixmap* picture = running ? Pictures::StatoON() : Pictures::StatoOFF())
        m_ImmagineStato->setPixmap(*picture);
    m_ImmagineStato->setAccessibleName(DesktopMenus::stateLine(state));
    showDockTile(running ? iconaOn() : iconaOff());
}

void WindowCtrl::showRunning(bool hide)
{
    m_LabelStato->setText(platform::displayText(LocalizationModule::LabelStatoON()));
    offerMainButton(true, false);
    m_BottoneStatoAggiornamento->setEnabled(false);
    lockOptionControls(true);
    showStatePictures(DesktopMenus::Shown::Running);
    if (hide) {
        hideClientDrawer();
        const AppCommands* commands = appCommands();
        platform::hideOrMinimize(this, commands && commands->StatusItemShown());
    }
    if (AppCommands* commands = appCommands())
        commands->CreaMenuStato();
}

void WindowCtrl::showUnderWay(const QString& label, DesktopMenus::Shown state)
{
    // Not yet serving, or not yet gone: the button offers the stop (already
    // so while it stops), the wheel turns, and the options stay locked as
    // they were given to the daemon.
    m_LabelStato->setText(label);
    offerMainButton(true, true);
    m_BottoneStatoAggiornamento->setEnabled(false);
    lockOptionControls(true);
    showStatePictures(state);
    if (AppCommands* commands = appCommands())
        commands->CreaMenuStato();
}

void WindowCtrl::showStarting()
{
    // Crash-safe's restart says so.
    QString label = restartingText();
    if (!watch().restartUnderWay())
        label = LocalizationModule::isItalian() ? QStringLiteral("Avvio del servizio gandryd...")
                                                : QStringLiteral("Starting gandryd service...");
    showUnderWay(label, DesktopMenus::Shown::Starting);
}

void WindowCtrl::showStopping()
{
    showUnderWay(LocalizationModule::isItalian() ? QStringLiteral("Arresto del servizio gandryd...")
                                                 : QStringLiteral("Stopping gandryd service..."),
                 DesktopMenus::Shown::Stopping);
}

void WindowCtrl::ensureDockPictures() const
{
    if (!IconaOn.isNull())
        return;
    IconaOn = dockPicture(Pictures::DockOn(), Pictures::DockOnMask());
    IconaOff = dockPicture(Pictures::DockOFF(), Pictures::DockOFFMask());
}

void WindowCtrl::showStopped()
{
    m_LabelStato->setText(platform::displayText(LocalizationModule::LabelStatoOFF()));
    offerMainButton(false, false);
    if (m_UpdaterEngine->isIdle())
        m_BottoneStatoAggiornamento->setEnabled(true);
    lockOptionControls(false);
    showStatePictures(DesktopMenus::Shown::Stopped);
    if (AppCommands* commands = appCommands())
        commands->CreaMenuStato();
}

// --- Opening and closing ---------------------------------------------------------

DaemonSettings WindowCtrl::daemonSettings() const
{
    DaemonSettings settings;
    settings.options = daemonOptions();
    settings.crashSafe = m_CheckRiavvioAuto->isChecked();
    settings.quitAfterStart = m_CheckChiudiAppDopoAvvio->isChecked();
    settings.hideAfterStart = m_CheckNascondiFinestra->isChecked();
    return settings;
}

void WindowCtrl::publishSettings()
{
    service().setSettings(daemonSettings());
}

void WindowCtrl::openService()
{
    AppBase* app = AppBase::instance();
    // The daemon's options and the watch's inputs are the service's: every
    // change of a control that holds one is handed over as it happens (the
    // preferences read at opening included).
    for (QCheckBox* box : {static_cast<QCheckBox*>(m_CheckRiavvioAuto), m_CheckChiudiAppDopoAvvio,
                           m_CheckNascondiFinestra})
        connect(box, &QCheckBox::toggled, this, &WindowCtrl::publishSettings);
    for (QWidget* control : optionControls()) {
        if (auto* box = qobject_cast<QCheckBox*>(control))
            connect(box, &QCheckBox::toggled, this, &WindowCtrl::publishSettings);
        else if (auto* field = qobject_cast<QLineEdit*>(control))
            connect(field, &QLineEdit::textChanged, this, &WindowCtrl::publishSettings);
        else if (auto* menu = qobject_cast<QComboBox*>(control))
            connect(menu, &QComboBox::currentIndexChanged, this, &WindowCtrl::publishSettings);
    }
    // Whatever changes the daemon's state, the menu bar follows it at once.
    connect(&service(), &DaemonService::stateChanged, this, [this](DaemonService::State, DaemonService::State now) {
        MenuBar1::instance()->Refresh();
        // A failed start that crash-safe tries again shows so until then.
        if (now == DaemonService::State::Retrying)
            showRestarting();
    });
    // The daemon's answers, whoever asked, reach the title and the plug-in list.
    connect(&service().Answers(), &DaemonAnswers::versionAnswered, this, &WindowCtrl::daemonVersionAnswered);
    // Boxes are shown from the event loop, never inside the service's or the
    // status loop's work: the watch goes on while they wait.
    connect(&service(), &DaemonService::startFailed, this, &WindowCtrl::tellStartFailure, Qt::QueuedConnection);
    connect(&service(), &DaemonService::watchLockUnusable, this, &WindowCtrl::tellWatchLock, Qt::QueuedConnection);
    connect(
        &service(), &DaemonService::stopFailed, this,
        [this](qint64 pid, bool unreachable) {
            // The quit's own stop is told by the program's end, once.
            if (!m_closingService)
                platform::dialogs().MsgBox(DaemonService::stopFailureText({pid, unreachable}),
                                           platform::Dialogs::Icon::Warning);
        },
        Qt::QueuedConnection);
    // The status loop runs in the daemon watch; the window shows what it tells.
    DaemonWatch& loop = watch();
    loop.setUpdateCheck(m_UpdaterEngine);
    connect(&loop, &DaemonWatch::quitWaiting, this, &WindowCtrl::showQuitNotice);
    connect(&loop, &DaemonWatch::quitIgnored, this, &WindowCtrl::tellQuitIgnored, Qt::QueuedConnection);
    connect(&loop, &DaemonWatch::quitNow, this, [this] { close(); }, Qt::QueuedConnection);
    connect(&loop, &DaemonWatch::ticked, this, [this](bool running) { followDrawer(running); });
    connect(&loop, &DaemonWatch::startingShown, this, &WindowCtrl::showStarting);
    connect(&loop, &DaemonWatch::stoppingShown, this, &WindowCtrl::showStopping);
    connect(&loop, &DaemonWatch::refresh, this, [this](bool running, bool hide) {
        if (running)
            showRunning(hide);
        else
            showStopped();
    });
    FirstPaint::after(this, [this] { ensureDockPictures(); });
    // The installation asks the daemon its version: the title says so from
    // the first paint, and shows the answer once it has ended.
    if (app->Daemon().isInstalling()) {
        showTitleWith(QString(), false);
        connect(app, &AppBase::installationEnded, this, &WindowCtrl::showTitle, Qt::SingleShotConnection);
    } else {
        showTitle();
    }
}

void WindowCtrl::showTitle()
{
    // What is known now; an answer still to come redraws it.
    const QString line = ParseVersion();
    showTitleWith(line, line.isEmpty() && service().versionTimedOut());
    // After an installation the version is the one it found: the plug-in
    // list judged nothing meanwhile, and follows it now.
    if (m_pluginsTab && !service().Answers().versionPending())
        m_pluginsTab->versionAnswered(line);
}

void WindowCtrl::showTitleWith(const QString& line, bool silent)
{
    AppBase* app = AppBase::instance();
    // Never a bare dash: the answer, or that it is awaited or did not come.
    using Answer = DaemonCommands::TitleAnswer;
    Answer answer = Answer::Answered;
    if (silent) {
        answer = Answer::Silent;
    } else if (line.isEmpty() && (app->Daemon().isInstalling() || service().Answers().versionPending())) {
        answer = Answer::Asking;
    } else if (line.isEmpty()) {
        // No line: from something that is no daemon, or from nothing at all.
        bool present = false;
        if (Installer::Inspect(app->WorkingMacDir, app->DaemonBinaryName, &present) != Installer::Damage::None)
            answer = Answer::CannotRun;
        else if (!present)
            answer = Answer::NotInstalled;
    }
    const QString daemon =
        DaemonCommands::titleText(app->DaemonBinaryName, answer, line, LocalizationModule::AppLanguage());
    // Whole, or cut at its end with the daemon's version kept, in whatever
    // decoration shows it.
    platform::setFittedTitle(this, app->AppName + QLatin1Char(' ') + app->AppVersion + QStringLiteral(" - "), daemon);
}

void WindowCtrl::daemonVersionAnswered(const QString& line, bool silent)
{
    // The title shows the installed daemon: not while it is being installed.
    if (AppBase::instance()->Daemon().isInstalling())
        return;
    showTitleWith(line, silent);
    // A list not made yet is filled with the answer when its tab is chosen.
    if (m_pluginsTab)
        m_pluginsTab->versionAnswered(line);
}

void WindowCtrl::startService()
{
    AppBase* app = AppBase::instance();
    const QPointer<WindowCtrl> self(this);

    if (!app->DisableDonationWindow) {
        app->UseDonationTimer = true;
        showDonationReminder();
        // Quitting while the reminder waited closed this window: no probe,
        // no automatic start, no status loop.
        if (!self || !WindowCtrl::exists() || WindowCtrl::instance() != self)
            return;
    }

    // The probe, the automatic start and the first tick wait for the
    // installation, which runs meanwhile on a thread of its own.
    if (app->Daemon().isInstalling()) {
        connect(app, &AppBase::installationEnded, this, &WindowCtrl::startWatching, Qt::SingleShotConnection);
        return;
    }
    startWatching();
}

void WindowCtrl::startWatching()
{
    if (AppBase::instance()->Daemon().isInstalling())
        return;
    watch().begin(m_CheckAvvioAuto->isChecked());
}

void WindowCtrl::closeService()
{
    // The program quits: the status loop ends here, and only here.
    watch().end();
    // Whatever its state: a start under way is given up, a daemon stopped;
    // the program's end sees the stop through, and tells what it could not
    // stop.
    m_closingService = true;
    if (m_CheckArrestoAuto->isChecked())
        watch().stopDaemon(DaemonService::StopReason::Quit);
    m_UpdaterEngine->ResetUpdateProcess();
    if (AppCommands* commands = appCommands())
        commands->RegistraPreferenze();
    QApplication::setWindowIcon(applicationIcon());
}

// --- Windows around the main window ------------------------------------------------

void WindowCtrl::showClientDrawer()
{
    WindowClientSetting::instance()->ShowWithin(this, platform::Drawer::Bottom);
}

void WindowCtrl::closeClientDrawer()
{
    if (WindowClientSetting::exists())
        WindowClientSetting::instance()->close();
}

void WindowCtrl::hideClientDrawer()
{
    if (WindowClientSetting::exists())
        WindowClientSetting::instance()->hide();
}

bool WindowCtrl::clientDrawerShown() const
{
    return WindowClientSetting::exists() && WindowClientSetting::instance()->isVisible();
}

bool WindowCtrl::_MenuClientPosta_Action()
{
    if (!clientDrawerShown())
        return false;
    WindowClientSetting* drawer = WindowClientSetting::instance();
    if (drawer->hasKeyboard())
        drawer->giveKeyboardBack();
    else
        drawer->takeKeyboard();
    return true;
}

void WindowCtrl::showDonationReminder()
{
    platform::modal().ShowModal(WindowDonate::instance());
}
