/*
 * This window sits over a DebugLog. Its text view is filled from logText() when the window is
 * built, then follows the log's written, cleared and switchesChanged signals. Its two check boxes
 * and clear button call back into the log. Each control is placed at a fixed designed rectangle
 * and recorded with an anchor, and on every resize applyAnchors moves or stretches it by the
 * window's difference from kDesignedSize. The logging methods only forward to the log, except
 * start, which also shows the window. The one program window is kept in a file-local guarded
 * pointer.
 */
#include "ui/common/KTN_Debug.h"

#include "core/LocalizationModule.h"
#include "platform/WindowKeys.h"
#include "ui/common/Accessibility.h"

#include "ui/common/DebugLog.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QTextEdit>

namespace {
// The window over the program's log, once built.
QPointer<KTN_Debug> programWindow;
} // namespace

KTN_Debug::KTN_Debug(DebugLog* log, QWidget* parent)
    : QWidget(parent)
    , m_log(log ? log : DebugLog::instance())
{
    Layout();
    CreateControls();
    // Connected only after the view was filled from logText(), so each entry shows once: earlier
    // ones come from that copy, later ones from written.
    connect(m_log, &DebugLog::written, this, &KTN_Debug::showEntry);
    // The view empties itself directly, and the "Log cleared" notice that follows arrives through
    // written.
    connect(m_log, &DebugLog::cleared, m_Log, &QTextEdit::clear);
    connect(m_log, &DebugLog::switchesChanged, this, &KTN_Debug::showSwitches);
}

// The guarded pointer becomes null if the window is deleted, so the next call builds a new window.
KTN_Debug* KTN_Debug::instance()
{
    // Lives for the whole run, like the program's other single windows.
    if (!programWindow)
        programWindow = new KTN_Debug;
    return programWindow;
}

// Reports whether the window is there without building it, unlike instance().
bool KTN_Debug::exists()
{
    return !programWindow.isNull();
}

void KTN_Debug::Layout()
{
    // A separate top-level window with only title, close and minimise buttons.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                   | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint);
    setWindowTitle(QStringLiteral("Debug"));
    // Starting at the designed size means applyAnchors moves nothing until the user resizes.
    resize(kDesignedSize);
    setMinimumSize(64, 64);
    setMaximumSize(32000, 32000);
}

void KTN_Debug::CreateControls()
{
    _CreateControls0();
}

// Records each control with its designed rectangle and anchor, so applyAnchors always works from
// the design and not from where the control sits now.
template <typename T>
T* KTN_Debug::place(T* control, const char* name, QRect designed, Anchor anchor)
{
    control->setObjectName(QLatin1String(name));
    control->setGeometry(designed);
    m_placed.append({control, designed, anchor});
    return control;
}

void KTN_Debug::_CreateControls0()
{
    // Only the log grows with the window in both directions; the labels and fields follow the
    // right edge.
    m_Log = place(new QTextEdit(this), "Log", {0, 51, 374, 345}, AnchorAllEdges);
    QFont logFont = m_Log->font();
    logFont.setPointSize(10);
    m_Log->setFont(logFont);
    m_Log->setAcceptRichText(false);
    // Lines wrap at the view's width, so only the vertical bar is needed, and it is always shown.
    m_Log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_Log->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_Log->setLineWrapMode(QTextEdit::WidgetWidth);
    // What the log recorded before the window was built.
    m_Log->setPlainText(m_log->logText());

    m_CheckBoxAbilitaDebug = place(new QCheckBox(QStringLiteral("Abilita Debug"), this),
                                   "CheckBoxAbilitaDebug", {5, 4, 125, 20}, AnchorLeftTop);
    m_CheckBoxAbilitaDebug->setChecked(m_log->enabled());

    m_StaticText1 = place(new QLabel(this), "StaticText1", {386, 61, 360, 20}, AnchorTopRight);
    m_StaticText2 = place(new QLabel(this), "StaticText2", {386, 88, 360, 20}, AnchorTopRight);
    m_StaticText3 = place(new QLabel(this), "StaticText3", {386, 119, 360, 20}, AnchorTopRight);
    m_StaticText4 = place(new QLabel(this), "StaticText4", {386, 152, 360, 20}, AnchorTopRight);
    m_TextField1 = place(new QLineEdit(this), "TextField1", {386, 183, 360, 22}, AnchorTopRight);
    m_TextField2 = place(new QLineEdit(this), "TextField2", {386, 220, 360, 22}, AnchorTopRight);
    m_TextField3 = place(new QLineEdit(this), "TextField3", {386, 262, 360, 22}, AnchorTopRight);
    m_TextField4 = place(new QLineEdit(this), "TextField4", {386, 300, 360, 22}, AnchorTopRight);

    m_StaticText5 = place(new QLabel(QStringLiteral("Log:"), this), "StaticText5",
                          {6, 28, 33, 20}, AnchorLeftTop);

    m_CheckBoxAbilitaLog = place(new QCheckBox(QStringLiteral("Abilita Log"), this),
                                 "CheckBoxAbilitaLog", {41, 29, 103, 20}, AnchorLeftTop);
    m_CheckBoxAbilitaLog->setChecked(m_log->isLogEnabled());

    m_BevelButton1 = place(new QPushButton(QStringLiteral("Cancella"), this), "BevelButton1",
                           {248, 26, 126, 22}, AnchorTopRight);
    m_BevelButton1->setFlat(true);

    // The log is named by its label; the spare fields by their place.
    m_StaticText5->setBuddy(m_Log);
    // The pre-increment numbers the fields from 1, so the first spare field is named with 1 and
    // the fourth with 4.
    int field = 0;
    for (QLineEdit* spare : {m_TextField1, m_TextField2, m_TextField3, m_TextField4})
        spare->setAccessibleName(LocalizationModule::NomeCampoDebug().arg(++field));

    // Tab reads the window from the top: the two boxes and the clear
    // button, the log, then the fields beside it.
    QWidget* previous = m_CheckBoxAbilitaDebug;
    // Each setTabOrder call puts next right after previous, so the chain gives the order of the
    // list, starting from the debug box.
    for (QWidget* next : {static_cast<QWidget*>(m_CheckBoxAbilitaLog), static_cast<QWidget*>(m_BevelButton1),
                          static_cast<QWidget*>(m_Log),
                          static_cast<QWidget*>(m_TextField1), static_cast<QWidget*>(m_TextField2),
                          static_cast<QWidget*>(m_TextField3), static_cast<QWidget*>(m_TextField4)}) {
        setTabOrder(previous, next);
        previous = next;
    }

    // A screen reader reads it in the same order, the labels too.
    accessibility::setReadingOrder({m_CheckBoxAbilitaDebug, m_StaticText5, m_CheckBoxAbilitaLog, m_BevelButton1, m_Log,
                                    m_StaticText1, m_StaticText2, m_StaticText3, m_StaticText4, m_TextField1,
                                    m_TextField2, m_TextField3, m_TextField4});

    // Tab leaves the log for the fields, as it leaves every other control;
    // Return presses the focused clear button, as in the other windows.
    m_Log->setTabChangesFocus(true);
    platform::WindowKeys::of(this);

    // Bound last, so the boxes set above start nothing.
    connect(m_CheckBoxAbilitaDebug, &QCheckBox::toggled, this, &KTN_Debug::CheckBoxAbilitaDebug_Action);
    connect(m_CheckBoxAbilitaLog, &QCheckBox::toggled, this, &KTN_Debug::CheckBoxAbilitaLog_Action);
    connect(m_BevelButton1, &QPushButton::clicked, this, &KTN_Debug::BevelButton1_Action);
}

void KTN_Debug::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    applyAnchors();
}

void KTN_Debug::applyAnchors()
{
    // These are the growth over the design and are negative when the window is smaller: 100 pixels
    // wider moves the fields from x 386 to 486 and widens the log from 374 to 474.
    const int dw = width() - kDesignedSize.width();
    const int dh = height() - kDesignedSize.height();
    for (const Placed& p : std::as_const(m_placed)) {
        QRect r = p.designed;
        switch (p.anchor) {
        case AnchorLeftTop:
            break;
        case AnchorTopRight:
            r.moveLeft(r.left() + dw);
            break;
        case AnchorAllEdges:
            // The clamp keeps a window narrower than the design from giving the log a negative
            // size: 400 pixels narrower would make the width -26, so it becomes 0.
            r.setWidth(qMax(0, r.width() + dw));
            r.setHeight(qMax(0, r.height() + dh));
            break;
        }
        p.control->setGeometry(r);
    }
}

void KTN_Debug::showEntry(const QString& entry)
{
    // A cursor of its own appends at the document's end, and the entry's own "\n" starts the next
    // line.
    QTextCursor cursor(m_Log->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(entry);
    // Scrolls to the bottom so the newest entry is in view, even if the user had scrolled up.
    m_Log->verticalScrollBar()->setValue(m_Log->verticalScrollBar()->maximum());
}

// The boxes agree with the switches, also when code turned them.
void KTN_Debug::showSwitches()
{
    // Blocked so that setting the boxes does not fire toggled and call start, stop, enableLog or
    // disableLog back into the log.
    const QSignalBlocker debugBlocker(m_CheckBoxAbilitaDebug);
    const QSignalBlocker logBlocker(m_CheckBoxAbilitaLog);
    m_CheckBoxAbilitaDebug->setChecked(m_log->enabled());
    m_CheckBoxAbilitaLog->setChecked(m_log->isLogEnabled());
}

void KTN_Debug::logMessage(const QString& message)
{
    m_log->logMessage(message);
}

void KTN_Debug::logMessage(const QString& message, bool withDateTime)
{
    m_log->logMessage(message, withDateTime);
}

void KTN_Debug::logMessage(const QString& message, bool withDateTime, const QString& tag)
{
    m_log->logMessage(message, withDateTime, tag);
}

void KTN_Debug::enableLog()
{
    m_log->enableLog();
}

void KTN_Debug::disableLog()
{
    m_log->disableLog();
}

void KTN_Debug::start()
{
    m_log->start();
    // Turning debug mode on also brings up the window, while stop leaves it as it is.
    show();
}

void KTN_Debug::stop()
{
    m_log->stop();
}

void KTN_Debug::clearLog()
{
    m_log->clearLog();
}

bool KTN_Debug::enabled() const
{
    return m_log->enabled();
}

void KTN_Debug::setDebugEnabled(bool on)
{
    m_log->setDebugEnabled(on);
}

bool KTN_Debug::isLogEnabled() const
{
    return m_log->isLogEnabled();
}

QString KTN_Debug::logText() const
{
    // Reads the text view rather than DebugLog::logText(), so it returns whatever the view holds.
    return m_Log->toPlainText();
}

void KTN_Debug::CheckBoxAbilitaDebug_Action()
{
    // Checking the box goes through start, so it also shows the window and writes "Debug started".
    if (m_CheckBoxAbilitaDebug->isChecked())
        start();
    else
        stop();
}

void KTN_Debug::CheckBoxAbilitaLog_Action()
{
    // The switchesChanged that follows sets this box again under a blocker, and since it already
    // agrees, nothing fires twice.
    if (m_CheckBoxAbilitaLog->isChecked())
        enableLog();
    else
        disableLog();
}

void KTN_Debug::BevelButton1_Action()
{
    // The log empties the view through cleared and then writes "Log cleared" as its first line.
    clearLog();
}
