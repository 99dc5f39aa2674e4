/*
 * The donation window: a fixed-size dialog with the donationware text, the card and PayPal logos
 * and a bottom row with an "already donated" box, a later button and a donate button. The
 * constructor builds the controls with Italian texts, then each _Open method puts in the English
 * ones unless the language is Italian. The first show runs Event_Open, which loads the checkbox
 * from AppBase and, when the donation timer is on, starts a one-second countdown that holds the
 * later button and the user's close until it reaches 5 and closes the window at the end.
 */
#include "ui/windows/WindowDonate.h"

#include "core/AppBase.h"
#include "core/LocalizationModule.h"
#include "platform/Dialogs.h"
#include "platform/Timer.h"
#include "platform/WindowKeys.h"
#include "ui/common/Accessibility.h"
#include "ui/common/DesktopOpen.h"
#include "ui/common/Pictures.h"
#include "ui/windows/WindowParts.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>

using LocalizationModule::isItalian;
using windowparts::setTextColor;
using windowparts::setTypeSize;

namespace {
// The one open window; the QPointer turns null when WA_DeleteOnClose deletes it, so instance()
// then builds a new one.
QPointer<WindowDonate> current;

// A label showing pixmap from its top left corner; a null pixmap leaves it empty.
QLabel* picture(QWidget* parent, const char* name, QRect r, const QPixmap* pixmap)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(r);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    if (pixmap)
        label->setPixmap(*pixmap);
    return label;
}
} // namespace

// The open window, or a new one with its texts set but not yet shown.
WindowDonate* WindowDonate::instance()
{
    if (!current)
        current = new WindowDonate;
    return current;
}

bool WindowDonate::exists()
{
    return !current.isNull();
}

WindowDonate::WindowDonate()
{
    // Closing deletes the window, which also empties current.
    setAttribute(Qt::WA_DeleteOnClose);
    Layout();
    CreateControls();
    // The _Open methods write into the controls, so they run only after CreateControls has made
    // them.
    LabelStato_Open();
    CheckAlreadyDonated_Open();
    ButtonDonate_Open();
    ButtonLater_Open();
}

WindowDonate::~WindowDonate() = default;

void WindowDonate::Layout()
{
    // With CustomizeWindowHint and no WindowCloseButtonHint the title bar asks for no close
    // button; closeEvent still guards any close the window system sends.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setWindowTitle(QStringLiteral("Donation window..."));
    setFixedSize(463, 274);
    // Its texts are black and grey by design, on a light ground (a dark
    // palette's own, and texts made to read on it, in a dark desktop).
    windowparts::useDesignedGround(this);
}

void WindowDonate::CreateControls()
{
    _CreateControls0();
}

void WindowDonate::_CreateControls0()
{
    m_LabelStato = new QLabel(this);
    m_LabelStato->setObjectName(QStringLiteral("LabelStato"));
    m_LabelStato->setGeometry(77, 14, 294, 213);
    m_LabelStato->setWordWrap(true);
    m_LabelStato->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The body text is not selectable and takes no focus, so Tab moves only through the bottom
    // row.
    m_LabelStato->setTextInteractionFlags(Qt::NoTextInteraction);
    setTypeSize(m_LabelStato, 11);
    setTextColor(m_LabelStato, Qt::black);
    m_LabelStato->setText(platform::displayText(QString::fromUtf8(
        "Tolvane è distribuito in forma donationware.\r\r"
        "- Cosa significa?\r"
        "Tolvane è gratuito perché non siete obbligati a pagare nessun compenso per utilizzarlo ed ottenete "
        "un’applicazione completa in tutte le sue funzionalità.\r\r"
        "- Ma allora cosa centra il contributo opzionale?\r"
        "Se ritenete che il software sia per voi particolarmente significativo, potete inviare un piccolo "
        "contributo all'autore utilizzando l’indirizzo postale riportato alla fine del file \"Leggimi\" o "
        "cliccando sul tasto \"Fai una donazione...\".\r\r"
        "Contribuirai a mantenere Tolvane gratuito ;-)")));

    m_Canvas1 = picture(this, "Canvas1", {9, 9, 61, 63}, Pictures::ImmagineAboutBox());
    m_Canvas2 = picture(this, "Canvas2", {399, 77, 37, 24}, Pictures::logoccVisa());
    m_Canvas3 = picture(this, "Canvas3", {399, 112, 37, 24}, Pictures::logoccMC());
    m_Canvas4 = picture(this, "Canvas4", {399, 148, 37, 24}, Pictures::logoccElectron());
    m_Canvas5 = picture(this, "Canvas5", {384, 14, 64, 32}, Pictures::logopaypal());

    // The bottom row is spread a little wider than first drawn so its texts
    // fit in common Linux fonts.
    m_CheckAlreadyDonated = new QCheckBox(QString::fromUtf8("Ho già donato!"), this);
    m_CheckAlreadyDonated->setObjectName(QStringLiteral("CheckAlreadyDonated"));
    m_CheckAlreadyDonated->setGeometry(56, 237, 140, 20);
    setTypeSize(m_CheckAlreadyDonated, 9, true);

    m_ButtonDonate = new QPushButton(QStringLiteral("Fai una donazione..."), this);
    m_ButtonDonate->setObjectName(QStringLiteral("ButtonDonate"));
    m_ButtonDonate->setGeometry(316, 237, 140, 22);
    setTypeSize(m_ButtonDonate, 10, true);

    m_ButtonLater = new QPushButton(QString::fromUtf8("Forse più tardi"), this);
    m_ButtonLater->setObjectName(QStringLiteral("ButtonLater"));
    m_ButtonLater->setGeometry(222, 237, 90, 22);
    setTypeSize(m_ButtonLater, 10);

    // Off until Event_Open starts it, so the countdown never runs before the window is shown.
    m_TimerChiusura = new platform::Timer(this);
    m_TimerChiusura->setObjectName(QStringLiteral("TimerChiusura"));
    m_TimerChiusura->setPeriod(1000);
    m_TimerChiusura->setMode(platform::Timer::ModeOff);

    // The countdown's starting value, read back and decremented on each tick; hidden unless the
    // countdown runs.
    m_FieldTime = new QLabel(QStringLiteral("10"), this);
    m_FieldTime->setObjectName(QStringLiteral("FieldTime"));
    m_FieldTime->setGeometry(198, 239, 22, 20);
    m_FieldTime->setAlignment(Qt::AlignCenter);
    setTypeSize(m_FieldTime, 10);
    setTextColor(m_FieldTime, QColor(125, 125, 125));
    m_FieldTime->hide();

    // Tab reads the bottom row from the left; a screen reader reads the
    // window from the top, each line from the left.
    windowparts::setTabOrder({m_CheckAlreadyDonated, m_ButtonLater, m_ButtonDonate});
    accessibility::setReadingOrder({m_Canvas1, m_LabelStato, m_Canvas5, m_Canvas2, m_Canvas3, m_Canvas4,
                                    m_CheckAlreadyDonated, m_FieldTime, m_ButtonLater, m_ButtonDonate});
    // Escape is the later button, once it may be pressed.
    platform::WindowKeys::of(this)->setEscape([this] {
        // While the countdown holds the later button, Escape does nothing.
        if (m_ButtonLater->isEnabled())
            ButtonLater_Action();
    });

    // toggled also fires when Event_Open sets the box from AppBase, which just writes the same
    // value back.
    connect(m_CheckAlreadyDonated, &QCheckBox::toggled, this, &WindowDonate::CheckAlreadyDonated_Action);
    connect(m_ButtonDonate, &QPushButton::clicked, this, &WindowDonate::ButtonDonate_Action);
    connect(m_ButtonLater, &QPushButton::clicked, this, &WindowDonate::ButtonLater_Action);
    connect(m_TimerChiusura, &platform::Timer::Action, this, &WindowDonate::TimerChiusura_Action);
}

void WindowDonate::LabelStato_Open()
{
    if (isItalian())
        return;
    m_LabelStato->setText(platform::displayText(QString::fromUtf8(
        "Tolvane is a freeware with optional contribution (donation-ware).\r\r"
        "- What’s this means?\r"
        "Tolvane is freeware because you can use it for free and you get a fully functional application.\r\r"
        "- Ok, but what’s about the optional contribution?\r"
        "Tolvane development has required much time and resources. Thus, if you like this software, feel free "
        "to send a little contribution at the postal address showed at the end of the 'ReadMe' file or by "
        "clicking the 'Make a donation...' button.\r\r"
        "You’ll contribute to keep Tolvane free ;-)")));
}

void WindowDonate::CheckAlreadyDonated_Open()
{
    if (!isItalian())
        m_CheckAlreadyDonated->setText(QStringLiteral("I've already donated!"));
}

// The box's state goes straight into the flag AppBase keeps; without an AppBase nothing is stored.
void WindowDonate::CheckAlreadyDonated_Action()
{
    if (AppBase* app = AppBase::instance())
        app->DisableDonationWindow = m_CheckAlreadyDonated->isChecked();
}

void WindowDonate::ButtonDonate_Open()
{
    if (!isItalian())
        m_ButtonDonate->setText(QStringLiteral("Make a donation..."));
}

void WindowDonate::ButtonDonate_Action()
{
    if (AppBase* app = AppBase::instance())
        DesktopOpen::OpenAddress(app->DonationURL);
}

void WindowDonate::ButtonLater_Open()
{
    if (!isItalian())
        m_ButtonLater->setText(QStringLiteral("Maybe later"));
}

void WindowDonate::ButtonLater_Action()
{
    close();
}

void WindowDonate::Event_Open()
{
    AppBase* app = AppBase::instance();
    // Loads the flag into the box each first show; with no AppBase the box stays unchecked and no
    // countdown starts.
    m_CheckAlreadyDonated->setChecked(app && app->DisableDonationWindow);
    if (app && app->UseDonationTimer) {
        // The later button, Escape and the user's close stay blocked until TimerChiusura_Action
        // enables the button.
        m_ButtonLater->setEnabled(false);
        m_FieldTime->show();
        // Set again to one second, so each tick takes one from the shown number about once a
        // second.
        m_TimerChiusura->setPeriod(1000);
        m_TimerChiusura->setMode(platform::Timer::ModeMultiple);
    }
}

void WindowDonate::closeEvent(QCloseEvent* event)
{
    // Only the user's closing waits for the countdown; the program's own
    // close (quitting, a test) goes through.
    if (event->spontaneous() && !m_ButtonLater->isEnabled()) {
        event->ignore();
        return;
    }
    event->accept();
}

void WindowDonate::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Showing the window again after a hide neither reloads the box nor restarts the countdown.
    if (m_opened)
        return;
    m_opened = true;
    Event_Open();
}

void WindowDonate::TimerChiusura_Action()
{
    // The shown number is the countdown's only state: from "10", the fifth tick gives 5 and
    // enables the later button, the tenth shows 0.
    const int t = m_FieldTime->text().toInt() - 1;
    if (t == 5)
        m_ButtonLater->setEnabled(true);
    // The eleventh tick gives -1: the timer stops and the window closes itself, about eleven
    // seconds after it was first shown.
    if (t < 0) {
        m_TimerChiusura->setMode(platform::Timer::ModeOff);
        close();
        return;
    }
    m_FieldTime->setText(QString::number(t));
}
