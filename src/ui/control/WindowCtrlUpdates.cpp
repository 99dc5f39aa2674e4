// The background update check: the notification box, the status button and
// the handlers of the window's own update engine.

#include "ui/control/WindowCtrl.h"

#include "core/DaemonService.h"
#include "core/LocalizationModule.h"
#include "platform/ProgressWheel.h"
#include "ui/common/AppCommands.h"
#include "ui/common/Pictures.h"
#include "ui/windows/WindowParts.h"
#include "update/GD_Updater.h"

#include <QCheckBox>
#include <QIcon>
#include <QPushButton>

namespace {

// A null picture clears the button's icon; any other picture is turned into an icon sized for that
// button.
void setIcon(QPushButton* button, const QPixmap* picture)
{
    button->setIcon(picture ? windowparts::pictureIcon(button, *picture) : QIcon());
}
} // namespace

// Checked, the box starts a check in fast mode; unchecked, it hides the status button and its
// wheel and resets the update process.
void WindowCtrl::CheckDisabilitaSegnalazioneAggiornamenti_Action()
{
    if (m_CheckDisabilitaSegnalazioneAggiornamenti->isChecked()) {
        m_UpdaterEngine->FastCheckMode = true;
        m_UpdaterEngine->StartUpdateCheck();
    } else {
        m_BottoneStatoAggiornamento->hide();
        m_SimboloVerificaAggiornamentoInCorso->hide();
        m_UpdaterEngine->ResetUpdateProcess();
        // Whatever the stop report set, the button stays hidden.
        m_BottoneStatoAggiornamento->hide();
    }
}

void WindowCtrl::BottoneStatoAggiornamento_Action()
{
    if (AppCommands* commands = appCommands())
        commands->CheckUpdate();
}

// The button shows but stays disabled for the whole check; only the stop report below may enable
// it.
void WindowCtrl::UpdaterEngine_application_check_starting(const QString&)
{
    m_BottoneStatoAggiornamento->setText(LocalizationModule::isItalian() ? QStringLiteral("Verifico aggiornamenti...")
                                                   : QStringLiteral("Checking for updates..."));
    setIcon(m_BottoneStatoAggiornamento, Pictures::iconasitoweb());
    m_BottoneStatoAggiornamento->setEnabled(false);
    m_BottoneStatoAggiornamento->show();
    m_SimboloVerificaAggiornamentoInCorso->show();
}

// First link of the chain: a result of "-1" or "0" goes on to the engine's check, and any other
// result ends the process, so the later checks never run.
void WindowCtrl::UpdaterEngine_application_check_done(const QString& result, const QString&)
{
    if (result == QLatin1String("-1") || result == QLatin1String("0"))
        m_UpdaterEngine->CheckUpdate_Engine();
    else
        m_UpdaterEngine->StopUpdateProcess();
}

// Second link, same rule: "-1" or "0" goes on to the modules' check, anything else ends the
// process.
void WindowCtrl::UpdaterEngine_engine_check_done(const QString& result, const QString&)
{
    if (result == QLatin1String("-1") || result == QLatin1String("0"))
        m_UpdaterEngine->CheckUpdate_Modules();
    else
        m_UpdaterEngine->StopUpdateProcess();
}

// With number 3 and count 7 the button reads "Checking for updates... (3/7)".
void WindowCtrl::UpdaterEngine_modules_check_running(const QString&, int number, int count, const QString&)
{
    m_BottoneStatoAggiornamento->setText((LocalizationModule::isItalian() ? QStringLiteral("Verifico aggiornamenti... (")
                                                    : QStringLiteral("Checking for updates... ("))
                                         + QString::number(number) + QLatin1Char('/') + QString::number(count)
                                         + QLatin1Char(')'));
}

void WindowCtrl::UpdaterEngine_modules_check_done(const QString&, const QString&)
{
    m_UpdaterEngine->StopUpdateProcess();
}

void WindowCtrl::UpdaterEngine_module_check_done(const QString&)
{
    m_UpdaterEngine->StopUpdateProcess();
}

// An error does not end the chain: a stage naming "application" skips to the engine's check and
// one naming "engine" skips to the modules' check. A "modules_check" stage ends the process,
// except "modules_check_running", which is ignored like any other stage.
void WindowCtrl::UpdaterEngine_UpdateProcessError(const QString& stage, const QString&)
{
    if (stage.contains(QLatin1String("application")))
        m_UpdaterEngine->CheckUpdate_Engine();
    else if (stage.contains(QLatin1String("engine")))
        m_UpdaterEngine->CheckUpdate_Modules();
    else if (stage.contains(QLatin1String("modules_check")) && stage != QLatin1String("modules_check_running"))
        m_UpdaterEngine->StopUpdateProcess();
}

// Found updates keep the button shown with the alert icon. Without updates the button is hidden,
// disabled and stripped of its icon. The wheel goes away in both cases.
void WindowCtrl::UpdaterEngine_UpdateProcessStopped()
{
    if (m_UpdaterEngine->SomeUpdatesAvailables) {
        m_BottoneStatoAggiornamento->setText(LocalizationModule::isItalian() ? QStringLiteral("Aggiornamenti disponibili...")
                                                       : QStringLiteral("Updates availables..."));
        // A running service keeps the button disabled; showStopped enables it later, once the
        // engine is idle.
        if (!service().isRunning())
            m_BottoneStatoAggiornamento->setEnabled(true);
        setIcon(m_BottoneStatoAggiornamento, Pictures::alert());
    } else {
        m_BottoneStatoAggiornamento->hide();
        m_BottoneStatoAggiornamento->setText(QStringLiteral("no update"));
        setIcon(m_BottoneStatoAggiornamento, nullptr);
        m_BottoneStatoAggiornamento->setEnabled(false);
    }
    m_SimboloVerificaAggiornamentoInCorso->hide();
}
