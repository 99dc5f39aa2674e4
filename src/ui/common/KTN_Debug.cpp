#include "ui/common/KTN_Debug.h"

#include <QCheckBox>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextEdit>

KTN_Debug::KTN_Debug(QWidget* parent)
    : QWidget(parent)
{
    Layout();
    CreateControls();
    m_columnSeparator = QStringLiteral("\t");
    m_lineSeparator = QStringLiteral("\n");
    setDebugEnabled(true);
    logWrite(QStringLiteral("Debug initialized"));
}

KTN_Debug* KTN_Debug::instance()
{
    // Lives for the whole run, like the program's other single windows.
    static QPointer<KTN_Debug> window;
    if (!window)
        window = new KTN_Debug;
    return window;
}

void KTN_Debug::Layout()
{
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                   | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint);
    setWindowTitle(QStringLiteral("Debug"));
    resize(kDesignedSize);
    setMinimumSize(64, 64);
    setMaximumSize(32000, 32000);
}

void KTN_Debug::CreateControls()
{
    _CreateControls0();
}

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
    m_Log = place(new QTextEdit(this), "Log", {0, 51, 374, 345}, AnchorAllEdges);
    QFont logFont = m_Log->font();
    logFont.setPointSize(10);
    m_Log->setFont(logFont);
    m_Log->setAcceptRichText(false);
    m_Log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_Log->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_Log->setLineWrapMode(QTextEdit::WidgetWidth);

    m_CheckBoxAbilitaDebug = place(new QCheckBox(QStringLiteral("Abilita Debug"), this),
                                   "CheckBoxAbilitaDebug", {5, 4, 125, 20}, AnchorLeftTop);
    m_CheckBoxAbilitaDebug->setChecked(true);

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
    m_CheckBoxAbilitaLog->setChecked(true);

    m_BevelButton1 = place(new QPushButton(QStringLiteral("Cancella"), this), "BevelButton1",
                           {248, 26, 126, 22}, AnchorTopRight);
    m_BevelButton1->setFlat(true);
    m_BevelButton1->setFocusPolicy(Qt::NoFocus);

    // Tab reads the window from the top: the two boxes, the log, then the
    // fields beside it.
    QWidget* previous = m_CheckBoxAbilitaDebug;
    for (QWidget* next : {static_cast<QWidget*>(m_CheckBoxAbilitaLog), static_cast<QWidget*>(m_Log),
                          static_cast<QWidget*>(m_TextField1), static_cast<QWidget*>(m_TextField2),
                          static_cast<QWidget*>(m_TextField3), static_cast<QWidget*>(m_TextField4)}) {
        setTabOrder(previous, next);
        previous = next;
    }

    // Bound last, so the boxes ticked above start nothing.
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
            r.setWidth(qMax(0, r.width() + dw));
            r.setHeight(qMax(0, r.height() + dh));
            break;
        }
        p.control->setGeometry(r);
    }
}

void KTN_Debug::logWrite(const QString& text)
{
    QTextCursor cursor(m_Log->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text + m_lineSeparator);
    m_Log->verticalScrollBar()->setValue(m_Log->verticalScrollBar()->maximum());
}

void KTN_Debug::logMessage(const QString& message)
{
    if (!m_enabled || !m_logEnabled)
        return;
    logWrite(message);
}

void KTN_Debug::logMessage(const QString& message, bool withDateTime)
{
    if (!m_enabled || !m_logEnabled)
        return;
    QString line;
    if (withDateTime)
        line = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + m_columnSeparator;
    logMessage(line + message);
}

void KTN_Debug::logMessage(const QString& message, bool withDateTime, const QString& tag)
{
    if (!m_enabled || !m_logEnabled)
        return;
    QString line;
    if (withDateTime)
        line = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + m_columnSeparator;
    line += tag + m_columnSeparator;
    logMessage(line + message);
}

void KTN_Debug::enableLog()
{
    m_logEnabled = true;
    logWrite(QStringLiteral("Log enabled"));
}

void KTN_Debug::disableLog()
{
    logWrite(QStringLiteral("Log disabled"));
    m_logEnabled = false;
}

void KTN_Debug::start()
{
    setDebugEnabled(true);
    logWrite(QStringLiteral("Debug started"));
    show();
}

void KTN_Debug::stop()
{
    setDebugEnabled(false);
    logWrite(QStringLiteral("Debug stopped"));
}

void KTN_Debug::clearLog()
{
    m_Log->clear();
    logWrite(QStringLiteral("Log cleared"));
}

QString KTN_Debug::logText() const
{
    return m_Log->toPlainText();
}

void KTN_Debug::CheckBoxAbilitaDebug_Action()
{
    if (m_CheckBoxAbilitaDebug->isChecked())
        start();
    else
        stop();
}

void KTN_Debug::CheckBoxAbilitaLog_Action()
{
    if (m_CheckBoxAbilitaLog->isChecked())
        enableLog();
    else
        disableLog();
}

void KTN_Debug::BevelButton1_Action()
{
    clearLog();
}
