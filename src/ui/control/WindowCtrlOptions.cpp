// The rules the option controls keep, and the captions set in the user's
// language when the controls open.

#include "ui/control/WindowCtrl.h"

#include "core/AppBase.h"
#include "core/DaemonAnswers.h"
#include "core/DaemonCommands.h"
#include "core/DaemonService.h"
#include "core/LocalizationModule.h"
#include "platform/Dialogs.h"
#include "platform/ShellQuote.h"
#include "ui/common/AppCommands.h"
#include "ui/common/DeactivableControls.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QAbstractItemModel>
#include <QTreeView>

namespace {

QString appName()
{
    return AppBase::instance() ? AppBase::instance()->AppName : QString();
}

// The plain path a shell makes of an escaped one. Undoing the escapes the
// way the shell does keeps a backslash that is part of a folder's name.
QString unescapedPath(const QString& shellPath)
{
    bool ok = false;
    const QStringList words = platform::ShellSplit(shellPath, &ok);
    if (ok && words.size() == 1)
        return words.first();
    QString plain = shellPath;
    return plain.remove(QLatin1Char('\\'));
}

} // namespace

// --- Daemon options

void WindowCtrl::CheckPorta_Action()
{
    m_FieldPorta->setEnabled(m_CheckPorta->isChecked());
    if (!m_CheckPorta->isChecked())
        m_FieldPorta->setText(QStringLiteral("2000"));
}

void WindowCtrl::CheckIndirizzo_Action()
{
    m_FieldIndirizzo->setEnabled(m_CheckIndirizzo->isChecked());
    if (!m_CheckIndirizzo->isChecked())
        m_FieldIndirizzo->setText(QStringLiteral("0.0.0.0"));
}

void WindowCtrl::CheckMaxConnessioni_Action()
{
    m_FieldMaxConnessioni->setEnabled(m_CheckMaxConnessioni->isChecked());
    if (!m_CheckMaxConnessioni->isChecked())
        m_FieldMaxConnessioni->setText(QStringLiteral("5"));
}

void WindowCtrl::CheckIdentificazione_Action()
{
    const bool on = m_CheckIdentificazione->isChecked();
    m_FieldIdentificazione->setEnabled(on);
    m_MenuIdentificazione->setEnabled(on);
    if (on)
        return;
    // Back to row 0, the no-identity text. Row 0 may already be selected
    // while the field holds a typed identity: the field follows it anyway.
    if (m_MenuIdentificazione->currentIndex() == 0)
        MenuIdentificazione_Change();
    else
        m_MenuIdentificazione->setCurrentIndex(0);
}

void WindowCtrl::MenuIdentificazione_Change()
{
    if (m_MenuIdentificazione->currentIndex() >= 0)
        m_FieldIdentificazione->setText(m_MenuIdentificazione->currentText());
}

void WindowCtrl::CheckFormatoResoconto_Action()
{
    m_MenuFormatoResoconto->setEnabled(m_CheckFormatoResoconto->isChecked());
}

void WindowCtrl::MenuFormatoResoconto_Open()
{
    m_MenuFormatoResoconto->clear();
    m_MenuFormatoResoconto->addItem(QStringLiteral("Standard (-v)"), QStringLiteral("-v"));
    m_MenuFormatoResoconto->addItem(LocalizationModule::isItalian() ? QStringLiteral("Dettagliato (-w)") : QStringLiteral("Detailed (-w)"),
                                    QStringLiteral("-w"));
    m_MenuFormatoResoconto->setCurrentIndex(0);
}

void WindowCtrl::CheckProxy_Action()
{
    const bool on = m_CheckProxy->isChecked();
    m_FieldProxyAddress->setEnabled(on);
    m_FieldProxyPort->setEnabled(on);
    m_LabelProxyPort->setEnabled(on);
    m_CheckProxyAuth->setEnabled(on);
    if (on) {
        // The credentials follow their own box again.
        CheckProxyAuth_Action();
    } else {
        // Their box keeps its value, so they come back with the proxy.
        m_LabelProxyUsername->setEnabled(false);
        m_FieldProxyUsername->setEnabled(false);
        m_LabelProxyPassword->setEnabled(false);
        m_FieldProxyPassword->setEnabled(false);
    }
}

void WindowCtrl::CheckProxyAuth_Action()
{
    const bool on = m_CheckProxyAuth->isChecked();
    m_LabelProxyUsername->setEnabled(on);
    m_FieldProxyUsername->setEnabled(on);
    m_LabelProxyPassword->setEnabled(on);
    m_FieldProxyPassword->setEnabled(on);
}

void WindowCtrl::CheckCustomParam_Action()
{
    const bool on = m_CheckCustomParam->isChecked();
    m_LabelComando->setEnabled(on);
    m_FieldCustomParam->setEnabled(on);
    if (on) {
        // The line replaces every other option; their values stay as they are.
        for (QWidget* control : std::initializer_list<QWidget*>{
                 m_CheckPorta, m_FieldPorta, m_CheckIndirizzo, m_FieldIndirizzo, m_CheckIdentificazione,
                 m_FieldIdentificazione, m_MenuIdentificazione, m_CheckMaxConnessioni, m_FieldMaxConnessioni,
                 m_CheckFormatoResoconto, m_MenuFormatoResoconto, m_CheckProxy, m_FieldProxyAddress,
                 m_LabelProxyPort, m_FieldProxyPort, m_CheckProxyAuth, m_LabelProxyUsername, m_FieldProxyUsername,
                 m_LabelProxyPassword, m_FieldProxyPassword})
            control->setEnabled(false);
        return;
    }
    // Each box comes back and its own rule sets its dependants. The proxy
    // comes after its credentials so a cleared proxy keeps them disabled.
    m_CheckPorta->setEnabled(true);
    CheckPorta_Action();
    m_CheckIndirizzo->setEnabled(true);
    CheckIndirizzo_Action();
    m_CheckIdentificazione->setEnabled(true);
    CheckIdentificazione_Action();
    m_CheckMaxConnessioni->setEnabled(true);
    CheckMaxConnessioni_Action();
    m_CheckFormatoResoconto->setEnabled(true);
    CheckFormatoResoconto_Action();
    m_CheckProxyAuth->setEnabled(true);
    CheckProxyAuth_Action();
    m_CheckProxy->setEnabled(true);
    CheckProxy_Action();
}

void WindowCtrl::BottoneParametri_Action()
{
    // One question at a time; the listing shows when the daemon has answered.
    if (m_helpAsked)
        return;
    const AppBase* app = AppBase::instance();
    if (!app)
        return;
    m_helpAsked = true;
    service().Answers().askHelp(this, [this](const DaemonAnswers::Answer& answer) {
        m_helpAsked = false;
        showParameters(answer);
    });
}

void WindowCtrl::showParameters(const DaemonAnswers::Answer& answer)
{
    const AppBase* app = AppBase::instance();
    const QString workingDir = app ? app->WorkingUNIXDir : QString();
    const QString daemon = app ? app->DaemonBinaryName : QString();
    if (answer.silent) {
        const QString seconds = QString::number(service().Answers().TimeOut / 1000.0);
        platform::dialogs().MsgBox(
            LocalizationModule::isItalian()
                ? QStringLiteral("Il servizio %1 non ha risposto entro %2 secondi: impossibile mostrare l'elenco dei "
                                 "parametri.").arg(daemon, seconds)
                : QStringLiteral("The %1 service did not answer within %2 seconds: its list of parameters cannot be "
                                 "shown.").arg(daemon, seconds),
            platform::Dialogs::Icon::Warning);
        return;
    }
    // A daemon that prints its usage as a complaint still shows it.
    QString usage = answer.output;
    if (usage.isEmpty())
        usage = answer.errors;
    if (answer.cut)
        usage += QStringLiteral("\n") + QChar(0x2026);
    // The daemon names itself by the path it was run as; show it as the
    // custom parameter line does.
    const QString fullPath = unescapedPath(workingDir) + daemon;
    if (!daemon.isEmpty())
        usage.replace(fullPath, QStringLiteral("./") + daemon);
    // A listing in columns: kept as printed, in a fixed-width box.
    QString title = LocalizationModule::LabelBottoneParametri();
    if (title.endsWith(QLatin1String("...")))
        title.chop(3);
    platform::dialogs().TextBox(title, usage);
}

// --- Application switches

void WindowCtrl::CheckArrestoAuto_Action()
{
    if (m_CheckArrestoAuto->isChecked()) {
        m_CheckChiudiAppDopoAvvio->setChecked(false);
        m_CheckChiudiAppDopoAvvio->setEnabled(false);
    } else {
        m_CheckChiudiAppDopoAvvio->setEnabled(true);
    }
}

void WindowCtrl::CheckChiudiAppDopoAvvio_Action()
{
    if (m_CheckChiudiAppDopoAvvio->isChecked()) {
        m_CheckArrestoAuto->setChecked(false);
        m_CheckArrestoAuto->setEnabled(false);
    } else {
        m_CheckArrestoAuto->setEnabled(true);
    }
}

void WindowCtrl::CheckVisualizzaMenu_Action()
{
    if (AppCommands* commands = appCommands()) {
        if (m_CheckVisualizzaMenu->isChecked())
            commands->CreaMenuStato();
        else
            commands->CloseStatusItem();
    }
    show();
}

// --- Texts set when the controls open

void WindowCtrl::CheckAvvioAuto_Open()
{
    m_CheckAvvioAuto->setText(LocalizationModule::isItalian() ? QStringLiteral("Avvio automatico del servizio all'apertura di ") + appName()
                                        : QStringLiteral("Auto start service when ") + appName()
                                              + QStringLiteral(" is opened"));
}

void WindowCtrl::CheckArrestoAuto_Open()
{
    m_CheckArrestoAuto->setText(LocalizationModule::isItalian()
                                    ? QStringLiteral("Arresto automatico del servizio alla chiusura di ") + appName()
                                    : QStringLiteral("Auto stop service when ") + appName()
                                          + QStringLiteral(" is being closed"));
}

void WindowCtrl::CheckRiavvioAuto_Open()
{
    m_CheckRiavvioAuto->setText(LocalizationModule::isItalian() ? QString::fromUtf8("Mantieni attivo il servizio finché ") + appName()
                                                + QString::fromUtf8(" è aperto (crash-safe)")
                                          : QStringLiteral("Keep service alive while ") + appName()
                                                + QStringLiteral(" is opened (crash-safe)"));
}

void WindowCtrl::CheckVisualizzaMenu_Open()
{
    m_CheckVisualizzaMenu->setText(LocalizationModule::isItalian() ? QStringLiteral("Visualizza il menu ") + appName()
                                                   + QStringLiteral(" nella barra dei menu")
                                             : QStringLiteral("Show ") + appName()
                                                   + QStringLiteral(" menu on the status bar"));
}

void WindowCtrl::CheckChiudiAppDopoAvvio_Open()
{
    m_CheckChiudiAppDopoAvvio->setText(LocalizationModule::isItalian() ? QStringLiteral("Esci da ") + appName()
                                                       + QStringLiteral(" dopo aver avviato il servizio")
                                                 : QStringLiteral("Quit ") + appName()
                                                       + QStringLiteral(" after starting the service"));
}

void WindowCtrl::CheckNascondiFinestra_Action()
{
    if (!LocalizationModule::isItalian())
        m_CheckNascondiFinestra->setText(QStringLiteral("Hide this window after starting the service"));
}

void WindowCtrl::StaticText1_Open()
{
    if (!LocalizationModule::isItalian())
        m_StaticText1->setText(QStringLiteral("(if the service doesn't start show the log for details on the error)"));
}

void WindowCtrl::CheckDisabilitaSegnalazioneAggiornamenti_Open()
{
    if (!LocalizationModule::isItalian())
        m_CheckDisabilitaSegnalazioneAggiornamenti->setText(
            QStringLiteral("Automatically notify for available on-line updates"));
}

void WindowCtrl::ListBoxPlugIns_Open()
{
    // The list's rows come with the Plug-ins tab, which opens it once made.
    if (LocalizationModule::isItalian() || !m_pluginsTab)
        return;
    m_ListBoxPlugIns->model()->setHeaderData(1, Qt::Horizontal, QStringLiteral("Name"));
    m_ListBoxPlugIns->model()->setHeaderData(3, Qt::Horizontal, QStringLiteral("Version"));
}

void WindowCtrl::Separator1_Open()
{
    // The English label is shorter; the rule starts closer to it.
    if (!LocalizationModule::isItalian())
        m_Separator1->move(105, m_Separator1->y());
}
