#include "ui/windows/WindowClientSetting.h"

#include "core/AppBase.h"
#include "core/DaemonService.h"
#include "core/LocalizationModule.h"
#include "ui/common/DesktopOpen.h"
#include "ui/common/Pictures.h"
#include "ui/windows/WindowParts.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <initializer_list>
#include <utility>

using LocalizationModule::isItalian;
using windowparts::setTextColor;
using windowparts::setTypeSize;

namespace {
QPointer<WindowClientSetting> current;
} // namespace

WindowClientSetting* WindowClientSetting::instance()
{
    if (!current) {
        // The options as a value: reading them never makes a window.
        const AppBase* app = AppBase::instance();
        current = new WindowClientSetting(app ? app->Daemon().options() : DaemonCommands::Options());
    }
    return current;
}

bool WindowClientSetting::exists()
{
    return !current.isNull();
}

WindowClientSetting::WindowClientSetting(const DaemonCommands::Options& values)
    : m_values(values)
{
    setAttribute(Qt::WA_DeleteOnClose);
    Layout();
    CreateControls();
    StaticText2_Open();
    StaticText3_Open();
    FieldClientIndirizzo_Open();
    FieldClientPorta_Open();
    StaticText4_Open();
    StaticText1_Open();
    StaticText6_Open();
    StaticText5_Open();
}

WindowClientSetting::~WindowClientSetting() = default;

void WindowClientSetting::Layout()
{
    setWindowTitle(QStringLiteral("Configurazione del client di posta"));
    // The designed size, where the screen has room for it; on a screen too
    // small the drawer is shortened and its content scrolls.
    const QSize designed(385, 138);
    m_body = new QWidget;
    m_body->setObjectName(QStringLiteral("body"));
    m_body->setFixedSize(designed);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("scroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setWidget(m_body);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_scroll);
    setMinimumSize(120, 48);
    setMaximumSize(designed);
    resize(designed);
    setDesignedSize(designed);
    // Its texts are black and red by design, on a light ground (a dark
    // palette's own, and texts made to read on it, in a dark desktop).
    windowparts::useDesignedGround(this);
}

void WindowClientSetting::resizeEvent(QResizeEvent* event)
{
    platform::Drawer::resizeEvent(event);
    // Shortened, the content scrolls up and down: the drawer is wider by the
    // scroll bar, so that nothing has to scroll sideways.
    const int bar = m_scroll->verticalScrollBar()->sizeHint().width();
    const bool shortened = height() < m_body->height();
    const QSize wanted(m_body->width() + (shortened ? bar : 0), m_body->height());
    if (designedSize() != wanted) {
        setMaximumSize(wanted);
        setDesignedSize(wanted);
        // Once this resize has reached the layout.
        QTimer::singleShot(0, this, [this] {
            if (owner())
                follow();
        });
    }
}

void WindowClientSetting::CreateControls()
{
    _CreateControls0();
}

void WindowClientSetting::_CreateControls0()
{
    auto text = [](QLabel* label, QWidget* parent, const char* name, QRect r, int size, bool bold,
                   const QColor& color, Qt::Alignment align) {
        label->setParent(parent);
        label->setObjectName(QLatin1String(name));
        label->setGeometry(r);
        label->setAlignment(align | Qt::AlignVCenter);
        label->setTextInteractionFlags(Qt::NoTextInteraction);
        setTypeSize(label, size, bold);
        setTextColor(label, color);
        return label;
    };
    const QColor black(0, 0, 0);
    const QColor red(255, 0, 0);

    // Captions are a little wider, and the drawer a little taller, than first
    // drawn, so that the texts fit in common Linux fonts; the values end a
    // little inside the group box, so that the focus mark round them shows
    // whole. The group box's children sit in the drawer's coordinates minus
    // the box's corner.
    m_GroupBox1 = new QGroupBox(m_body);
    m_GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    const QRect box(12, 56, 360, 58);
    m_GroupBox1->setGeometry(box);
    const QPoint in = -box.topLeft();

    m_StaticText2 = text(new QLabel(QStringLiteral("Server Posta in Entrata (POP3):")), m_GroupBox1, "StaticText2",
                         QRect(14, 75, 166, 20).translated(in), 10, false, black, Qt::AlignRight);
    m_StaticText3 = text(new QLabel(QStringLiteral("Porta (impostazioni avanzate):")), m_GroupBox1, "StaticText3",
                         QRect(14, 93, 166, 20).translated(in), 10, false, black, Qt::AlignRight);
    m_FieldClientIndirizzo = text(new QLabel(QStringLiteral("127.0.0.1")), m_GroupBox1, "FieldClientIndirizzo",
                                  QRect(183, 75, 184, 20).translated(in), 10, true, red, Qt::AlignLeft);
    m_FieldClientPorta = text(new QLabel(QStringLiteral("2000")), m_GroupBox1, "FieldClientPorta",
                              QRect(183, 93, 87, 20).translated(in), 10, true, red, Qt::AlignLeft);
    m_StaticText4 = text(new QLabel(QStringLiteral("Nome utente:")), m_GroupBox1, "StaticText4",
                         QRect(14, 57, 166, 20).translated(in), 10, false, black, Qt::AlignRight);
    m_StaticText1 = text(new QLabel(QStringLiteral("Per scaricare la posta tramite Tolvane configura il tuo client "
                                                   "di posta con le seguenti impostazioni per la Posta in Entrata "
                                                   "(POP3):")),
                         m_body, "StaticText1", {15, 10, 275, 44}, 11, false, black, Qt::AlignLeft);
    m_StaticText1->setWordWrap(true);
    m_StaticText6 = text(new QLabel(QStringLiteral("Tolvane non ha effetti sulla Posta in Uscita (SMTP).")), m_body,
                         "StaticText6", {14, 117, 358, 18}, 11, false, black, Qt::AlignLeft);
    m_StaticText6->setWordWrap(true);
    // Inside the group box with its caption (it stands over the box as
    // designed), so a screen reader reads it right after the caption.
    m_StaticText5 = text(new QLabel(QStringLiteral("Il tuo indirizzo e-mail")), m_GroupBox1, "StaticText5",
                         QRect(183, 57, 184, 20).translated(in), 10, true, red, Qt::AlignLeft);

    m_Canvas1 = new PressLabel(m_body);
    m_Canvas1->setObjectName(QStringLiteral("Canvas1"));
    m_Canvas1->setGeometry(298, 16, 72, 33);
    m_Canvas1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_Canvas1->setCursor(Qt::PointingHandCursor);
    if (const QPixmap* picture = Pictures::donate_cards())
        m_Canvas1->setPixmap(*picture);

    m_Canvas1->onMouseDown = [this] { return Canvas1_MouseDown(); };
    m_Canvas1->onMouseUp = [this] { Canvas1_MouseUp(); };
    // The picture opens the donation page; the drawer shows no title.
    windowparts::nameBy(m_Canvas1, LocalizationModule::LabelMakeDonation());
    m_Canvas1->setToolTip(windowparts::nameOf(LocalizationModule::LabelMakeDonation()));
    setAccessibleName(LocalizationModule::NomeCassettoClient());
    arrangeForReading();
}

void WindowClientSetting::arrangeForReading()
{
    // The values are what the user types into the mail client: each is
    // reached by Tab, selected and copied by keys or the mouse, and named by
    // its caption (a screen reader says the caption with the value).
    const std::pair<QLabel*, QLabel*> lines[] = {{m_StaticText4, m_StaticText5},
                                                 {m_StaticText2, m_FieldClientIndirizzo},
                                                 {m_StaticText3, m_FieldClientPorta}};
    for (const auto& [caption, value] : lines) {
        caption->setBuddy(value);
        value->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
        value->setFocusPolicy(Qt::StrongFocus);   // Qt gives a selectable text ClickFocus only
        // Its own Copy, in the user's language (the standard menu is Qt's English one).
        value->setContextMenuPolicy(Qt::ActionsContextMenu);
        auto* copy = new QAction(LocalizationModule::LabelEditCopy(), value);
        connect(copy, &QAction::triggered, value, [value] {
            QGuiApplication::clipboard()->setText(value->hasSelectedText() ? value->selectedText() : value->text());
        });
        value->addAction(copy);
    }
    // A screen reader reads the controls in the order they stand among their
    // parent's children; here that is the order they are read on the screen,
    // each value right after its caption.
    for (QWidget* w : std::initializer_list<QWidget*>{m_StaticText1, m_Canvas1, m_GroupBox1, m_StaticText6})
        w->raise();
    for (const auto& [caption, value] : lines) {
        caption->raise();
        value->raise();
    }
    windowparts::setTabOrder({m_Canvas1, m_StaticText5, m_FieldClientIndirizzo, m_FieldClientPorta});
    // Moving in, the keyboard lands on the first value, not on the picture
    // (whose Space or Return opens the donation page).
    m_StaticText5->setFocus(Qt::OtherFocusReason);
}

QWidget* WindowClientSetting::firstStop() const
{
    return m_StaticText5;
}

void WindowClientSetting::putAway()
{
    // The status loop shows and closes this drawer: Escape and Ctrl+W only
    // give the keyboard back.
    giveKeyboardBack();
}

void WindowClientSetting::StaticText2_Open()
{
    if (!isItalian())
        m_StaticText2->setText(QStringLiteral("Incoming e-mail server (POP3):"));
}

void WindowClientSetting::StaticText3_Open()
{
    if (!isItalian())
        m_StaticText3->setText(QStringLiteral("Port (advanced setting):"));
}

void WindowClientSetting::StaticText4_Open()
{
    if (!isItalian())
        m_StaticText4->setText(QStringLiteral("User/account name:"));
}

void WindowClientSetting::StaticText1_Open()
{
    if (!isItalian())
        m_StaticText1->setText(QStringLiteral("To download your mail using Tolvane, you must configure your e-mail "
                                              "client with the following settings for Incoming Mail (POP3):"));
}

void WindowClientSetting::StaticText6_Open()
{
    if (!isItalian())
        m_StaticText6->setText(QStringLiteral("Tolvane has no effects on Outgoing Mail (SMTP)."));
}

void WindowClientSetting::StaticText5_Open()
{
    if (!isItalian())
        m_StaticText5->setText(QStringLiteral("Your e-mail address"));
}

void WindowClientSetting::FieldClientIndirizzo_Open()
{
    m_FieldClientIndirizzo->setText(ServerAddress(m_values));
}

void WindowClientSetting::FieldClientPorta_Open()
{
    m_FieldClientPorta->setText(ServerPort(m_values));
}

QString WindowClientSetting::OptionValue(const QString& line, const QString& letter, bool* found)
{
    return DaemonCommands::optionValue(line, letter, found);
}

QString WindowClientSetting::ServerAddress(const DaemonCommands::Options& values)
{
    return DaemonCommands::serverAddress(values);
}

QString WindowClientSetting::ServerPort(const DaemonCommands::Options& values)
{
    return DaemonCommands::serverPort(values);
}

bool WindowClientSetting::Canvas1_MouseDown()
{
    return true;
}

void WindowClientSetting::Canvas1_MouseUp()
{
    if (AppBase* app = AppBase::instance())
        DesktopOpen::OpenAddress(app->DonationURL);
}
