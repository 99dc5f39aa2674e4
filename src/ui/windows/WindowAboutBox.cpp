#include "ui/windows/WindowAboutBox.h"

#include "core/AppBase.h"
#include "core/DaemonAnswers.h"
#include "core/DaemonCommands.h"
#include "core/DaemonService.h"
#include "core/LocalizationModule.h"
#include "platform/Dialogs.h"
#include "platform/WindowKeys.h"
#include "ui/common/Accessibility.h"
#include "ui/common/DesktopOpen.h"
#include "ui/common/Pictures.h"
#include "ui/windows/AboutLinks.h"
#include "ui/windows/WindowParts.h"

#include <QPointer>

#include <utility>

using LocalizationModule::isItalian;
using windowparts::setTextColor;
using windowparts::setTypeSize;

namespace {
QPointer<WindowAboutBox> current;

// The daemon's version line known now, from the daemon service (which asks
// when it is not known): asking never makes a window, nor waits.
QString versionLine()
{
    const AppBase* app = AppBase::instance();
    return app ? app->Daemon().ParseVersion() : QString();
}

const QColor LinkBlue(0, 0, 255);
const QColor LinkRed(255, 0, 0);
} // namespace

WindowAboutBox* WindowAboutBox::instance()
{
    if (!current)
        current = new WindowAboutBox;
    return current;
}

bool WindowAboutBox::exists()
{
    return !current.isNull();
}

WindowAboutBox::WindowAboutBox()
{
    setAttribute(Qt::WA_DeleteOnClose);
    Layout();
    CreateControls();
    StaticText1_Open();
    StaticText4_Open();
}

WindowAboutBox::~WindowAboutBox() = default;

void WindowAboutBox::Layout()
{
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QString());
    // No title shows; a screen reader calls it as the menu item does.
    windowparts::nameBy(this, LocalizationModule::LabelAppleAboutBox());
    setFixedSize(289, 217);
    // Its texts are black and blue by design, on a light ground (a dark
    // palette's own, and texts made to read on it, in a dark desktop).
    windowparts::useDesignedGround(this);
}

void WindowAboutBox::CreateControls()
{
    _CreateControls0();
}

void WindowAboutBox::_CreateControls0()
{
    auto text = [this](QLabel* label, const char* name, QRect r, int size, bool bold, bool underline) {
        label->setParent(this);
        label->setObjectName(QLatin1String(name));
        label->setGeometry(r);
        label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
        label->setTextInteractionFlags(Qt::NoTextInteraction);
        setTypeSize(label, size, bold, underline);
        setTextColor(label, Qt::black);
        return label;
    };

    m_Canvas1 = new QLabel(this);
    m_Canvas1->setObjectName(QStringLiteral("Canvas1"));
    m_Canvas1->setGeometry(110, 5, 64, 64);
    m_Canvas1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    if (const QPixmap* picture = Pictures::ImmagineAboutBox())
        m_Canvas1->setPixmap(*picture);

    m_StaticText1 = text(new QLabel, "StaticText1", {4, 75, 280, 24}, 18, true, false);
    m_StaticText2 = text(new QLabel(AboutLinks::AuthorLine()), "StaticText2", {24, 101, 238, 16}, 10, false, false);
    m_StaticText2->setWordWrap(true);
    m_StaticText4 = text(new QLabel, "StaticText4", {0, 151, 289, 30}, 10, false, false);
    m_StaticText4->setWordWrap(true);

    m_StaticText5 = new PressLabel(AboutLinks::EngineSiteURL());
    text(m_StaticText5, "StaticText5", {4, 181, 280, 20}, 10, false, true);
    setTextColor(m_StaticText5, LinkBlue);
    m_StaticText5->setCursor(Qt::PointingHandCursor);

    m_StaticText3 = new PressLabel(AboutLinks::ProgramPageURL());
    text(m_StaticText3, "StaticText3", {4, 122, 280, 20}, 10, false, true);
    setTextColor(m_StaticText3, LinkBlue);
    m_StaticText3->setCursor(Qt::PointingHandCursor);

    m_StaticText5->onMouseDown = [this] { return StaticText5_MouseDown(); };
    m_StaticText5->onMouseUp = [this] { StaticText5_MouseUp(); };
    m_StaticText3->onMouseDown = [this] { return StaticText3_MouseDown(); };
    m_StaticText3->onMouseUp = [this] { StaticText3_MouseUp(); };

    // A screen reader finds links, named by what they lead to, their
    // addresses said after.
    for (const auto& [link, name] : {std::pair{m_StaticText3, LocalizationModule::NomeLinkPaginaProgramma()},
                                     std::pair{m_StaticText5, LocalizationModule::NomeLinkSitoMotore()}}) {
        link->setKind(PressLabel::Kind::Link);
        link->setAccessibleName(name);
        link->setAccessibleDescription(link->text());
    }
    // Tab reaches the links (the interaction flags set above took that
    // away), from the top.
    m_StaticText3->setFocusPolicy(Qt::TabFocus);
    m_StaticText5->setFocusPolicy(Qt::TabFocus);
    windowparts::setTabOrder({m_StaticText3, m_StaticText5});
    // A screen reader reads the box from the top, as the eye does.
    accessibility::setReadingOrder({m_Canvas1, m_StaticText1, m_StaticText2, m_StaticText3, m_StaticText4,
                                    m_StaticText5});
    // The keyboard starts where reading does: on the upper link.
    m_StaticText3->setFocus();
    platform::WindowKeys::of(this)->setEscape([this] { close(); });
}

void WindowAboutBox::StaticText1_Open()
{
    AppBase* app = AppBase::instance();
    m_StaticText1->setText(app ? app->AppName + QStringLiteral(" v.") + app->AppVersion : QString());
}

void WindowAboutBox::StaticText4_Open()
{
    const AppBase* app = AppBase::instance();
    // What is known now; an answer still to come redraws the line.
    if (app)
        connect(&app->Daemon().Answers(), &DaemonAnswers::versionAnswered, this, &WindowAboutBox::showEngineLine,
                Qt::UniqueConnection);
    const QString line = versionLine();
    showEngineLine(line, line.isEmpty() && app && app->Daemon().versionTimedOut());
}

void WindowAboutBox::showEngineLine(const QString& versionLine, bool silent)
{
    QString v = DaemonCommands::versionWord(versionLine);
    // The line puts the version in brackets already, and has room for a
    // short notice in its place: "(no answer)".
    if (silent)
        v = isItalian() ? QStringLiteral("non risponde") : QStringLiteral("no answer");
    const QString text = isItalian()
        ? QStringLiteral("Include la versione binaria di gandry (") + v
              + QStringLiteral(")\rPer ulteriori informazioni visitare il sito:")
        : QStringLiteral("Includes the binary version of gandry (") + v
              + QStringLiteral(")\rFor more information visit the project site at:");
    m_StaticText4->setText(platform::displayText(text));
}

bool WindowAboutBox::StaticText5_MouseDown()
{
    setTextColor(m_StaticText5, LinkRed);
    return true;
}

void WindowAboutBox::StaticText5_MouseUp()
{
    setTextColor(m_StaticText5, LinkBlue);
    DesktopOpen::OpenAddress(m_StaticText5->text());
}

bool WindowAboutBox::StaticText3_MouseDown()
{
    setTextColor(m_StaticText3, LinkRed);
    return true;
}

void WindowAboutBox::StaticText3_MouseUp()
{
    setTextColor(m_StaticText3, LinkBlue);
    DesktopOpen::OpenAddress(m_StaticText3->text());
}
