// The main window's frame and its 47 members, each made in the same steps:
// create it under its name, set its text size, the texts and pictures that
// come from code, its designed settings and place, and only then bind its
// handlers, so building the window runs none of them.

#include "ui/control/WindowCtrl.h"

#include "core/AppBase.h"
#include "core/DaemonService.h"
#include "core/DaemonWatch.h"
#include "core/LocalizationModule.h"
#include "platform/Dialogs.h"
#include "platform/ProgressWheel.h"
#include "platform/Timer.h"
#include "platform/WindowKeys.h"
#include "ui/common/Accessibility.h"
#include "ui/common/DeactivableControls.h"
#include "ui/common/FirstPaint.h"
#include "ui/common/MenuBar1.h"
#include "ui/common/Pictures.h"
#include "ui/plugins/WindowPlugInInfo.h"
#include "ui/windows/WindowParts.h"
#include "update/GD_Updater.h"

#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <utility>

namespace LM = LocalizationModule;

// Places are the designed ones, in the content's coordinates also for the
// controls on a tab page. Where our fonts would clip a caption in English or
// Italian, the control is wider and its neighbours move over as little as
// fits: the port and address row, the identity row, the maximum connections,
// the credentials box and its password label, the parameters button with the
// custom line's box, the hint below it and the plug-ins folder button.

namespace {

// The design's text sizes were points on a 72 dpi screen, that is pixels.
void setTextSize(QWidget* control, int pixels)
{
    QFont font = control->font();
    font.setPixelSize(pixels);
    control->setFont(font);
}

void setPicture(QAbstractButton* button, const QPixmap* picture)
{
    if (picture)
        button->setIcon(windowparts::pictureIcon(button, *picture));
}

template <typename Control>
Control* make(QWidget* parent, const char* name)
{
    auto* control = new Control(parent);
    control->setObjectName(QLatin1String(name));
    return control;
}

const char* const browserIdentities[] = {
    "Mozilla/4.0 (compatible; MSIE 5.23; Mac_PowerPC)",
    "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)",
    "Mozilla/5.0 (Macintosh; U; PPC Mac OS X Mach-O; en-US; rv:1.4) Gecko/20030624 Netscape/7.1",
    "Mozilla/5.0 (Windows; U; Windows NT 5.0; rv:0.9.4) Gecko/20011128 Netscape6/6.2.1",
};

} // namespace

void WindowCtrl::Layout()
{
    setWindowTitle(QStringLiteral("Untitled"));
    // A document window with a close button only.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    // The menu bar sits above the designed content.
    m_menuBar = MenuBar1::instance()->attachTo(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->setMenuBar(m_menuBar);
    m_content = new QWidget(this);
    m_content->setObjectName(QStringLiteral("content"));
    column->addWidget(m_content);

    // Built collapsed; the user cannot resize it.
    m_content->setFixedSize(ContentWidth, CollapsedHeight);
    setFixedSize(ContentWidth, CollapsedHeight + menuBarHeight());
}

void WindowCtrl::CreateControls()
{
    _CreateControls0();
    _CreateControls1();
}

void WindowCtrl::place(QWidget* control, int left, int top, int width, int height)
{
    const QRect rect(left, top, width, height);
    if (control->parentWidget() == m_content) {
        control->setGeometry(rect);
        return;
    }
    m_pagePlacements.append({control, rect});
    placePageControls(control->parentWidget());
}

void WindowCtrl::placePageControls(QWidget* page)
{
    const QPoint origin = page->mapTo(m_content, QPoint(0, 0));
    for (const Placement& p : std::as_const(m_pagePlacements))
        if (p.control && p.control->parentWidget() == page)
            p.control->setGeometry(p.rect.translated(-origin));
}

bool WindowCtrl::eventFilter(QObject* watched, QEvent* event)
{
    // A page's offset in the window is known only once the tab panel has laid
    // itself out; keep the page controls at their window places whenever the
    // pages or their stack move.
    const QEvent::Type type = event->type();
    if ((type == QEvent::Move || type == QEvent::Resize || type == QEvent::Show) && !m_pages.isEmpty()) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && (m_pages.contains(widget) || widget == m_pages.first()->parentWidget())) {
            for (QWidget* page : std::as_const(m_pages))
                placePageControls(page);
        }
    }
    return QWidget::eventFilter(watched, event);
}

void WindowCtrl::_CreateControls0()
{
    // Tab panel first: the page controls name its pages as their parents.
    m_TabPanel1 = make<QTabWidget>(m_content, "TabPanel1");
    setTextSize(m_TabPanel1, 12);
    for (const QString& caption :
         {QStringLiteral("Tolvane"), LocalizationModule::DaemonOptionsTab(), QStringLiteral("Plug-ins")}) {
        auto* page = new QWidget;
        m_TabPanel1->addTab(page, caption);
        m_pages << page;
        setTextSize(page, 10);
        page->installEventFilter(this);
    }
    m_pages.at(0)->parentWidget()->installEventFilter(this);
    m_TabPanel1->setUsesScrollButtons(false);
    place(m_TabPanel1, 5, 123, 384, 280);
    m_TabPanel1->setCurrentIndex(0);
    // Below the collapsed window's edge: shown with the options view only,
    // so neither the first frame nor the keyboard goes through its controls.
    m_TabPanel1->setVisible(false);
    connect(m_TabPanel1, &QTabWidget::currentChanged, this, [this] { TabPanel1_Change(); });

    QWidget* application = m_pages.at(0);
    QWidget* daemon = m_pages.at(1);

    m_FieldIdentificazione = make<DeactivableEditField>(daemon, "FieldIdentificazione");
    setTextSize(m_FieldIdentificazione, 10);
    m_FieldIdentificazione->setText(LM::ValueUnBrowserCasuale());
    place(m_FieldIdentificazione, 130, 184, 223, 18);
    m_FieldIdentificazione->setEnabled(false);

    m_FieldPorta = make<DeactivableEditField>(daemon, "FieldPorta");
    setTextSize(m_FieldPorta, 10);
    m_FieldPorta->setText(QStringLiteral("2000"));
    place(m_FieldPorta, 145, 157, 44, 18);
    m_FieldPorta->setEnabled(false);

    m_FieldIndirizzo = make<DeactivableEditField>(daemon, "FieldIndirizzo");
    setTextSize(m_FieldIndirizzo, 10);
    m_FieldIndirizzo->setText(QStringLiteral("0.0.0.0"));
    place(m_FieldIndirizzo, 292, 157, 84, 18);
    m_FieldIndirizzo->setEnabled(false);

    m_CheckIdentificazione = make<DeactivableCheckBox>(daemon, "CheckIdentificazione");
    setTextSize(m_CheckIdentificazione, 10);
    m_CheckIdentificazione->setText(LM::LabelCheckIdentificazione());
    m_CheckIdentificazione->setToolTip(platform::displayText(LM::HelpCheckIdentificazione()));
    place(m_CheckIdentificazione, 16, 182, 112, 21);
    connect(m_CheckIdentificazione, &QCheckBox::toggled, this, [this] { CheckIdentificazione_Action(); });

    m_CheckPorta = make<DeactivableCheckBox>(daemon, "CheckPorta");
    setTextSize(m_CheckPorta, 10);
    m_CheckPorta->setText(LM::LabelCheckPorta());
    m_CheckPorta->setToolTip(platform::displayText(LM::HelpCheckPorta()));
    place(m_CheckPorta, 16, 156, 128, 20);
    connect(m_CheckPorta, &QCheckBox::toggled, this, [this] { CheckPorta_Action(); });

    m_CheckIndirizzo = make<DeactivableCheckBox>(daemon, "CheckIndirizzo");
    setTextSize(m_CheckIndirizzo, 10);
    m_CheckIndirizzo->setText(LM::LabelCheckIndirizzo());
    m_CheckIndirizzo->setToolTip(platform::displayText(LM::HelpCheckIndirizzo()));
    place(m_CheckIndirizzo, 191, 156, 100, 20);
    connect(m_CheckIndirizzo, &QCheckBox::toggled, this, [this] { CheckIndirizzo_Action(); });

    // Only the arrow shows beside the identity field; its list is as wide as its rows.
    m_MenuIdentificazione = make<DeactivablePopupMenu>(daemon, "MenuIdentificazione");
    setTextSize(m_MenuIdentificazione, 12);
    for (const char* identity : browserIdentities)
        m_MenuIdentificazione->addItem(QLatin1String(identity));
    m_MenuIdentificazione->setCurrentIndex(0);
    place(m_MenuIdentificazione, 358, 183, 22, 20);
    m_MenuIdentificazione->setEnabled(false);
    {
        const QFontMetrics metrics(m_MenuIdentificazione->font());
        int widest = metrics.horizontalAdvance(LM::ValueUnBrowserCasuale());
        for (const char* identity : browserIdentities)
            widest = qMax(widest, metrics.horizontalAdvance(QLatin1String(identity)));
        m_MenuIdentificazione->view()->setMinimumWidth(widest + 40);
    }
    connect(m_MenuIdentificazione, &QComboBox::currentIndexChanged, this, [this] { MenuIdentificazione_Change(); });

    m_CheckAvvioAuto = make<QCheckBox>(application, "CheckAvvioAuto");
    setTextSize(m_CheckAvvioAuto, 10);
    m_CheckAvvioAuto->setText(QStringLiteral("Avvio automatico del servizio all'apertura di Tolvane"));
    place(m_CheckAvvioAuto, 16, 171, 330, 20);

    m_CheckArrestoAuto = make<QCheckBox>(application, "CheckArrestoAuto");
    setTextSize(m_CheckArrestoAuto, 10);
    m_CheckArrestoAuto->setText(QStringLiteral("Arresto automatico del servizio alla chiusura di Tolvane"));
    place(m_CheckArrestoAuto, 16, 233, 340, 20);
    connect(m_CheckArrestoAuto, &QCheckBox::toggled, this, [this] { CheckArrestoAuto_Action(); });

    m_CheckRiavvioAuto = make<QCheckBox>(application, "CheckRiavvioAuto");
    setTextSize(m_CheckRiavvioAuto, 10);
    m_CheckRiavvioAuto->setText(QString::fromUtf8("Mantieni attivo il servizio finché Tolvane è aperto (crash-safe)"));
    place(m_CheckRiavvioAuto, 16, 264, 365, 20);

    m_CheckMaxConnessioni = make<DeactivableCheckBox>(daemon, "CheckMaxConnessioni");
    setTextSize(m_CheckMaxConnessioni, 10);
    m_CheckMaxConnessioni->setText(LM::LabelCheckConnessioni());
    m_CheckMaxConnessioni->setToolTip(platform::displayText(LM::HelpCheckConnessioni()));
    place(m_CheckMaxConnessioni, 16, 208, 250, 21);
    connect(m_CheckMaxConnessioni, &QCheckBox::toggled, this, [this] { CheckMaxConnessioni_Action(); });

    m_CheckNascondiFinestra = make<QCheckBox>(application, "CheckNascondiFinestra");
    setTextSize(m_CheckNascondiFinestra, 10);
    m_CheckNascondiFinestra->setText(QStringLiteral("Nascondi questa finestra dopo l'avvio del servizio"));
    place(m_CheckNascondiFinestra, 16, 295, 365, 20);

    m_FieldMaxConnessioni = make<DeactivableEditField>(daemon, "FieldMaxConnessioni");
    setTextSize(m_FieldMaxConnessioni, 10);
    m_FieldMaxConnessioni->setText(QStringLiteral("5"));
    place(m_FieldMaxConnessioni, 267, 208, 42, 18);
    m_FieldMaxConnessioni->setEnabled(false);

    m_CheckProxy = make<DeactivableCheckBox>(daemon, "CheckProxy");
    setTextSize(m_CheckProxy, 10);
    m_CheckProxy->setText(LM::LabelCheckProxy());
    m_CheckProxy->setToolTip(platform::displayText(LM::HelpCheckProxy()));
    place(m_CheckProxy, 16, 260, 100, 21);
    connect(m_CheckProxy, &QCheckBox::toggled, this, [this] { CheckProxy_Action(); });

    m_FieldProxyAddress = make<DeactivableEditField>(daemon, "FieldProxyAddress");
    setTextSize(m_FieldProxyAddress, 10);
    place(m_FieldProxyAddress, 121, 261, 162, 18);
    m_FieldProxyAddress->setEnabled(false);

    m_FieldProxyPort = make<DeactivableEditField>(daemon, "FieldProxyPort");
    setTextSize(m_FieldProxyPort, 10);
    place(m_FieldProxyPort, 325, 261, 50, 18);
    m_FieldProxyPort->setEnabled(false);

    m_LabelProxyPort = make<QLabel>(daemon, "LabelProxyPort");
    setTextSize(m_LabelProxyPort, 10);
    m_LabelProxyPort->setText(LM::LabelProxyPortText());
    m_LabelProxyPort->setToolTip(platform::displayText(LM::HelpProxyPort()));
    m_LabelProxyPort->setAlignment(Qt::AlignCenter);
    place(m_LabelProxyPort, 283, 260, 35, 20);
    m_LabelProxyPort->setEnabled(false);

    m_CheckProxyAuth = make<DeactivableCheckBox>(daemon, "CheckProxyAuth");
    setTextSize(m_CheckProxyAuth, 10);
    m_CheckProxyAuth->setText(LM::LabelCheckProxyAuth());
    m_CheckProxyAuth->setToolTip(platform::displayText(LM::HelpCheckProxyAuth()));
    place(m_CheckProxyAuth, 34, 286, 192, 21);
    m_CheckProxyAuth->setEnabled(false);
    connect(m_CheckProxyAuth, &QCheckBox::toggled, this, [this] { CheckProxyAuth_Action(); });

    m_LabelProxyUsername = make<QLabel>(daemon, "LabelProxyUsername");
    setTextSize(m_LabelProxyUsername, 10);
    m_LabelProxyUsername->setText(QStringLiteral("username:"));
    place(m_LabelProxyUsername, 38, 309, 56, 20);
    m_LabelProxyUsername->setEnabled(false);

    m_LabelProxyPassword = make<QLabel>(daemon, "LabelProxyPassword");
    setTextSize(m_LabelProxyPassword, 10);
    m_LabelProxyPassword->setText(QStringLiteral("password:"));
    place(m_LabelProxyPassword, 212, 309, 52, 20);
    m_LabelProxyPassword->setEnabled(false);

    m_FieldProxyUsername = make<DeactivableEditField>(daemon, "FieldProxyUsername");
    setTextSize(m_FieldProxyUsername, 10);
    place(m_FieldProxyUsername, 95, 310, 109, 18);
    m_FieldProxyUsername->setEnabled(false);

    m_FieldProxyPassword = make<DeactivableEditField>(daemon, "FieldProxyPassword");
    setTextSize(m_FieldProxyPassword, 10);
    m_FieldProxyPassword->setEchoMode(QLineEdit::Password);
    place(m_FieldProxyPassword, 266, 310, 109, 18);
    m_FieldProxyPassword->setEnabled(false);

    m_Separator2 = make<QFrame>(daemon, "Separator2");
    m_Separator2->setFrameShape(QFrame::HLine);
    m_Separator2->setFrameShadow(QFrame::Sunken);
    place(m_Separator2, 17, 332, 359, 4);

    m_CheckCustomParam = make<DeactivableCheckBox>(daemon, "CheckCustomParam");
    setTextSize(m_CheckCustomParam, 10);
    m_CheckCustomParam->setText(LM::LabelCheckCustomParam());
    m_CheckCustomParam->setToolTip(platform::displayText(LM::HelpCheckCustomParam()));
    place(m_CheckCustomParam, 16, 340, 246, 21);
    connect(m_CheckCustomParam, &QCheckBox::toggled, this, [this] { CheckCustomParam_Action(); });

    m_FieldCustomParam = make<DeactivableEditField>(daemon, "FieldCustomParam");
    setTextSize(m_FieldCustomParam, 10);
    place(m_FieldCustomParam, 84, 364, 292, 19);
    m_FieldCustomParam->setEnabled(false);

    // Always "./radurir", whatever the daemon's file is called.
    m_LabelComando = make<QLabel>(daemon, "LabelComando");
    setTextSize(m_LabelComando, 10);
    m_LabelComando->setText(QStringLiteral("./radurir"));
    place(m_LabelComando, 20, 363, 56, 20);
    m_LabelComando->setEnabled(false);

    m_BottoneParametri = make<QPushButton>(daemon, "BottoneParametri");
    setTextSize(m_BottoneParametri, 9);
    m_BottoneParametri->setText(LM::LabelBottoneParametri());
    place(m_BottoneParametri, 264, 342, 111, 17);
    connect(m_BottoneParametri, &QPushButton::clicked, this, [this] { BottoneParametri_Action(); });

    m_StaticText1 = make<QLabel>(daemon, "StaticText1");
    setTextSize(m_StaticText1, 9);
    m_StaticText1->setText(
        QStringLiteral("(se il servizio non si avvia visualizza il resoconto per le info sugli eventuali errori)"));
    m_StaticText1->setAlignment(Qt::AlignCenter);
    place(m_StaticText1, 13, 383, 370, 20);

    m_CheckDisabilitaSegnalazioneAggiornamenti = make<QCheckBox>(application, "CheckDisabilitaSegnalazioneAggiornamenti");
    setTextSize(m_CheckDisabilitaSegnalazioneAggiornamenti, 10);
    m_CheckDisabilitaSegnalazioneAggiornamenti->setText(
        QStringLiteral("Segnala automaticamente gli aggiornamenti disponibili on-line"));
    place(m_CheckDisabilitaSegnalazioneAggiornamenti, 16, 357, 365, 20);
    connect(m_CheckDisabilitaSegnalazioneAggiornamenti, &QCheckBox::toggled, this,
            [this] { CheckDisabilitaSegnalazioneAggiornamenti_Action(); });
}

void WindowCtrl::_CreateControls1()
{
    QWidget* application = m_pages.at(0);
    QWidget* daemon = m_pages.at(1);
    QWidget* plugins = m_pages.at(2);

    m_CheckVisualizzaMenu = make<QCheckBox>(application, "CheckVisualizzaMenu");
    setTextSize(m_CheckVisualizzaMenu, 10);
    m_CheckVisualizzaMenu->setText(QStringLiteral("Visualizza il menu Tolvane nella barra dei menu"));
    place(m_CheckVisualizzaMenu, 16, 326, 365, 20);
    connect(m_CheckVisualizzaMenu, &QCheckBox::toggled, this, [this] { CheckVisualizzaMenu_Action(); });

    // Its rows come from its own open handler.
    m_MenuFormatoResoconto = make<DeactivablePopupMenu>(daemon, "MenuFormatoResoconto");
    setTextSize(m_MenuFormatoResoconto, 11);
    place(m_MenuFormatoResoconto, 246, 235, 130, 20);
    m_MenuFormatoResoconto->setEnabled(false);
    connect(m_MenuFormatoResoconto, &DeactivablePopupMenu::Open, this, [this] { MenuFormatoResoconto_Open(); });

    m_CheckFormatoResoconto = make<DeactivableCheckBox>(daemon, "CheckFormatoResoconto");
    setTextSize(m_CheckFormatoResoconto, 10);
    m_CheckFormatoResoconto->setText(LM::LabelCheckFormatoResoconto());
    m_CheckFormatoResoconto->setToolTip(platform::displayText(LM::HelpCheckFormatoResoconto()));
    place(m_CheckFormatoResoconto, 16, 234, 228, 21);
    connect(m_CheckFormatoResoconto, &QCheckBox::toggled, this, [this] { CheckFormatoResoconto_Action(); });

    m_CheckChiudiAppDopoAvvio = make<QCheckBox>(application, "CheckChiudiAppDopoAvvio");
    setTextSize(m_CheckChiudiAppDopoAvvio, 10);
    m_CheckChiudiAppDopoAvvio->setText(QStringLiteral("Esci da Tolvane dopo aver avviato il servizio"));
    place(m_CheckChiudiAppDopoAvvio, 16, 202, 340, 20);
    connect(m_CheckChiudiAppDopoAvvio, &QCheckBox::toggled, this, [this] { CheckChiudiAppDopoAvvio_Action(); });

    // The Plug-ins tab sets the list up (columns, type, painting) and fills
    // it; the window's first picture does not show it.
    m_ListBoxPlugIns = make<QTreeView>(plugins, "ListBoxPlugIns");
    place(m_ListBoxPlugIns, 12, 158, 367, 210);
    FirstPaint::after(this, [this] { pluginsTab(); });

    m_BevelButton2 = make<QPushButton>(plugins, "BevelButton2");
    setTextSize(m_BevelButton2, 10);
    m_BevelButton2->setText(LM::LabelMenuCartellaPlugin());
    setPicture(m_BevelButton2, Pictures::lente());
    place(m_BevelButton2, 196, 376, 183, 20);
    connect(m_BevelButton2, &QPushButton::clicked, this, [this] { BevelButton2_Action(); });

    // Reaches past the right edge; only its part inside the window shows.
    m_Separator1 = make<QFrame>(m_content, "Separator1");
    m_Separator1->setFrameShape(QFrame::HLine);
    m_Separator1->setFrameShadow(QFrame::Sunken);
    place(m_Separator1, 137, 107, 300, 4);

    m_TriangoloOpzioni = make<QToolButton>(m_content, "TriangoloOpzioni");
    m_TriangoloOpzioni->setCheckable(true);
    m_TriangoloOpzioni->setChecked(false);
    m_TriangoloOpzioni->setArrowType(Qt::RightArrow);
    m_TriangoloOpzioni->setAutoRaise(true);
    place(m_TriangoloOpzioni, 4, 101, 12, 12);
    connect(m_TriangoloOpzioni, &QToolButton::toggled, this, [this] { TriangoloOpzioni_Action(); });

    m_StaticText2 = make<QLabel>(m_content, "StaticText2");
    setTextSize(m_StaticText2, 12);
    m_StaticText2->setText(LM::LabelExtraOptions());
    place(m_StaticText2, 19, 98, 117, 20);

    m_BottoneControllo = make<QPushButton>(m_content, "BottoneControllo");
    setTextSize(m_BottoneControllo, 12);
    m_BottoneControllo->setText(LM::LabelBottoneControlloOFF());
    place(m_BottoneControllo, 186, 45, 201, 20);
    m_BottoneControllo->setEnabled(false);
    connect(m_BottoneControllo, &QPushButton::clicked, this, [this] { BottoneControllo_Action(); });
    // The default button: Return presses it from itself or a text field, as
    // in a dialog; Escape puts the plug-in drawer away.
    platform::WindowKeys* keys = platform::WindowKeys::of(this);
    keys->setMainButton(m_BottoneControllo);
    keys->setEscape([] { WindowPlugInInfo::closeIfOpen(); });

    m_LabelStato = make<QLabel>(m_content, "LabelStato");
    setTextSize(m_LabelStato, 10);
    m_LabelStato->setText(QStringLiteral("Stato:"));
    m_LabelStato->setWordWrap(true);
    m_LabelStato->setAlignment(Qt::AlignCenter);
    // Dark grey by design, on the light ground it was drawn on (a dark
    // palette's own ground and text in a dark desktop).
    windowparts::useDesignedGround(m_LabelStato);
    windowparts::setTextColor(m_LabelStato, QColor(51, 51, 51));
    m_LabelStato->setTextInteractionFlags(Qt::NoTextInteraction);
    place(m_LabelStato, 111, 12, 274, 28);

    m_ImmagineStato = make<QLabel>(m_content, "ImmagineStato");
    m_ImmagineStato->setAlignment(Qt::AlignCenter);
    place(m_ImmagineStato, 19, 9, 80, 80);

    m_SimboloAttesa = make<platform::ProgressWheel>(m_content, "SimboloAttesa");
    place(m_SimboloAttesa, 163, 48, 16, 16);

    m_BottoneStatoAggiornamento = make<QPushButton>(m_content, "BottoneStatoAggiornamento");
    setTextSize(m_BottoneStatoAggiornamento, 9);
    m_BottoneStatoAggiornamento->setText(QStringLiteral("Stato aggiornamenti..."));
    setPicture(m_BottoneStatoAggiornamento, Pictures::iconasitoweb());
    place(m_BottoneStatoAggiornamento, 211, 80, 176, 20);
    m_BottoneStatoAggiornamento->setVisible(false);
    connect(m_BottoneStatoAggiornamento, &QPushButton::clicked, this, [this] { BottoneStatoAggiornamento_Action(); });

    // The background update check. Its clock stays off until a check arms it,
    // so an engine at rest raises nothing.
    m_UpdaterEngine = new GD_Updater(this);
    m_UpdaterEngine->setObjectName(QStringLiteral("UpdaterEngine"));
    m_UpdaterEngine->SomeUpdatesAvailables = false;
    m_UpdaterEngine->FastCheckMode = false;
    connect(m_UpdaterEngine, &GD_Updater::UpdateProcessError, this,
            [this](GD_Updater*, const QString& stage, const QString& message) {
                UpdaterEngine_UpdateProcessError(stage, message);
            });
    connect(m_UpdaterEngine, &GD_Updater::UpdateProcessStopped, this,
            [this](GD_Updater*) { UpdaterEngine_UpdateProcessStopped(); });
    connect(m_UpdaterEngine, &GD_Updater::module_check_done, this,
            [this](GD_Updater*, const QString& name) { UpdaterEngine_module_check_done(name); });
    connect(m_UpdaterEngine, &GD_Updater::modules_check_done, this,
            [this](GD_Updater*, const QString& result, const QString& progress) {
                UpdaterEngine_modules_check_done(result, progress);
            });
    connect(m_UpdaterEngine, &GD_Updater::modules_check_running, this,
            [this](GD_Updater*, const QString& name, int number, int count, const QString& progress) {
                UpdaterEngine_modules_check_running(name, number, count, progress);
            });
    connect(m_UpdaterEngine, &GD_Updater::engine_check_done, this,
            [this](GD_Updater*, const QString& result, const QString& progress) {
                UpdaterEngine_engine_check_done(result, progress);
            });
    connect(m_UpdaterEngine, &GD_Updater::application_check_done, this,
            [this](GD_Updater*, const QString& result, const QString& progress) {
                UpdaterEngine_application_check_done(result, progress);
            });
    connect(m_UpdaterEngine, &GD_Updater::application_check_starting, this,
            [this](GD_Updater*, const QString& progress) { UpdaterEngine_application_check_starting(progress); });

    m_SimboloVerificaAggiornamentoInCorso = make<platform::ProgressWheel>(m_content, "SimboloVerificaAggiornamentoInCorso");
    place(m_SimboloVerificaAggiornamentoInCorso, 190, 82, 16, 16);
    m_SimboloVerificaAggiornamentoInCorso->setVisible(false);

    // The status loop's timer belongs to the daemon watch, which runs the
    // loop whatever windows do (off until the first opening arms it); the
    // window shows it under the control's name and never sets it.
    m_TimerControllo = AppBase::instance()->Daemon().watch().timer();
    m_TimerControllo->setObjectName(QStringLiteral("TimerControllo"));
    // Tab reads the window as its texts are read: the main button, the
    // update state, the options triangle, the tabs, then each page line by
    // line (Tab passes over the pages not shown and the hidden button).
    windowparts::setTabOrder({m_BottoneControllo, m_BottoneStatoAggiornamento, m_TriangoloOpzioni, m_TabPanel1,
                              m_CheckAvvioAuto, m_CheckChiudiAppDopoAvvio, m_CheckArrestoAuto, m_CheckRiavvioAuto,
                              m_CheckNascondiFinestra, m_CheckVisualizzaMenu, m_CheckDisabilitaSegnalazioneAggiornamenti,
                              m_CheckPorta, m_FieldPorta, m_CheckIndirizzo, m_FieldIndirizzo,
                              m_CheckIdentificazione, m_FieldIdentificazione, m_MenuIdentificazione,
                              m_CheckMaxConnessioni, m_FieldMaxConnessioni,
                              m_CheckFormatoResoconto, m_MenuFormatoResoconto,
                              m_CheckProxy, m_FieldProxyAddress, m_FieldProxyPort,
                              m_CheckProxyAuth, m_FieldProxyUsername, m_FieldProxyPassword,
                              m_CheckCustomParam, m_BottoneParametri, m_FieldCustomParam,
                              m_ListBoxPlugIns, m_BevelButton2});

    // A screen reader reads the window in the same order, its labels too:
    // the status area, the options' heading, the tabs, then each page line
    // by line.
    accessibility::setReadingOrder({m_ImmagineStato, m_LabelStato, m_SimboloAttesa, m_BottoneControllo,
                                    m_SimboloVerificaAggiornamentoInCorso, m_BottoneStatoAggiornamento,
                                    m_TriangoloOpzioni, m_StaticText2, m_Separator1, m_TabPanel1,
                                    m_TabPanel1->tabBar(),
                                    m_TabPanel1->findChild<QStackedWidget*>(QString(), Qt::FindDirectChildrenOnly),
                                    m_CheckAvvioAuto, m_CheckChiudiAppDopoAvvio, m_CheckArrestoAuto,
                                    m_CheckRiavvioAuto, m_CheckNascondiFinestra, m_CheckVisualizzaMenu,
                                    m_CheckDisabilitaSegnalazioneAggiornamenti,
                                    m_CheckPorta, m_FieldPorta, m_CheckIndirizzo, m_FieldIndirizzo,
                                    m_CheckIdentificazione, m_FieldIdentificazione, m_MenuIdentificazione,
                                    m_CheckMaxConnessioni, m_FieldMaxConnessioni,
                                    m_CheckFormatoResoconto, m_MenuFormatoResoconto,
                                    m_CheckProxy, m_FieldProxyAddress, m_LabelProxyPort, m_FieldProxyPort,
                                    m_CheckProxyAuth, m_LabelProxyUsername, m_FieldProxyUsername,
                                    m_LabelProxyPassword, m_FieldProxyPassword, m_Separator2,
                                    m_CheckCustomParam, m_BottoneParametri, m_LabelComando, m_FieldCustomParam,
                                    m_StaticText1, m_ListBoxPlugIns, m_BevelButton2});

    // What a screen reader calls the controls that show no text of their
    // own: a field by the box or label in front of it (a label is also its
    // field's buddy), the rest by what they do or tell.
    using windowparts::nameBy;
    nameBy(m_FieldPorta, m_CheckPorta->text());
    nameBy(m_FieldIndirizzo, m_CheckIndirizzo->text());
    nameBy(m_FieldIdentificazione, m_CheckIdentificazione->text());
    nameBy(m_FieldMaxConnessioni, m_CheckMaxConnessioni->text());
    nameBy(m_FieldProxyAddress, m_CheckProxy->text());
    nameBy(m_MenuFormatoResoconto, m_CheckFormatoResoconto->text());
    nameBy(m_FieldCustomParam, m_CheckCustomParam->text());
    for (const auto& [label, field] : {std::pair{m_LabelProxyPort, m_FieldProxyPort},
                                       std::pair{m_LabelProxyUsername, m_FieldProxyUsername},
                                       std::pair{m_LabelProxyPassword, m_FieldProxyPassword},
                                       std::pair{m_LabelComando, m_FieldCustomParam}}) {
        label->setBuddy(field);
        if (field->accessibleName().isEmpty())
            nameBy(field, label->text());
    }
    m_MenuIdentificazione->setAccessibleName(LM::NomeMenuIdentificazione());
    nameBy(m_TriangoloOpzioni, LM::LabelExtraOptions());
    m_TabPanel1->setAccessibleName(LM::NomeSchedeOpzioni());
    m_ListBoxPlugIns->setAccessibleName(LM::NomeListaPlugin());
    m_SimboloAttesa->setAccessibleName(LM::NomeAttesa());
    m_SimboloVerificaAggiornamentoInCorso->setAccessibleName(LM::NomeVerificaAggiornamenti());
    // The status picture tells the daemon's state once it is known.
    m_ImmagineStato->setAccessibleName(m_LabelStato->text());
}

void WindowCtrl::OpenControls()
{
    // The controls open in the order they were made, before the window does.
    m_FieldIdentificazione->Event_Open();
    m_FieldPorta->Event_Open();
    m_FieldIndirizzo->Event_Open();
    m_CheckIdentificazione->Event_Open();
    m_CheckPorta->Event_Open();
    m_CheckIndirizzo->Event_Open();
    m_MenuIdentificazione->Event_Open();
    CheckAvvioAuto_Open();
    CheckArrestoAuto_Open();
    CheckRiavvioAuto_Open();
    m_CheckMaxConnessioni->Event_Open();
    CheckNascondiFinestra_Action();
    m_FieldMaxConnessioni->Event_Open();
    m_CheckProxy->Event_Open();
    m_FieldProxyAddress->Event_Open();
    m_FieldProxyPort->Event_Open();
    m_CheckProxyAuth->Event_Open();
    m_FieldProxyUsername->Event_Open();
    m_FieldProxyPassword->Event_Open();
    m_CheckCustomParam->Event_Open();
    m_FieldCustomParam->Event_Open();
    StaticText1_Open();
    CheckDisabilitaSegnalazioneAggiornamenti_Open();
    CheckVisualizzaMenu_Open();
    m_MenuFormatoResoconto->Event_Open();   // raises Open: MenuFormatoResoconto_Open
    m_CheckFormatoResoconto->Event_Open();
    CheckChiudiAppDopoAvvio_Open();
    ListBoxPlugIns_Open();
    Separator1_Open();
}
