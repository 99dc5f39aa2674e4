#include "ui/windows/WindowLog.h"

#include "core/AppBase.h"
#include "core/BackgroundJob.h"
#include "core/LocalizationModule.h"
#include "platform/Desktop.h"
#include "platform/Dialogs.h"
#include "platform/SafeFile.h"
#include "platform/Shell.h"
#include "platform/Timer.h"
#include "platform/WindowKeys.h"
#include "platform/WindowPlace.h"
#include "ui/common/Accessibility.h"
#include "ui/common/AppCommands.h"
#include "ui/common/Pictures.h"
#include "ui/windows/ReportView.h"
#include "ui/windows/WindowParts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include <memory>
#include <utility>

using LocalizationModule::isItalian;
using windowparts::setTypeSize;

namespace {
QPointer<WindowLog> current;

QString daemonName()
{
    AppBase* app = AppBase::instance();
    return app ? app->DaemonBinaryName : QString();
}

struct LineChoice {
    const char* english;
    const char* italian;
    int lines;
};
constexpr LineChoice LineChoices[] = {
    {"last 100 lines", "ultime 100 linee", 100},
    {"last 1.000 lines", "ultime 1.000 linee", 1000},
    {"last 10.000 lines", "ultime 10.000 linee", 10000},
    {"all lines", "tutte le linee", 100000},
};
} // namespace

WindowLog* WindowLog::instance()
{
    if (!current) {
        current = new WindowLog;
        current->show();
    }
    return current;
}

bool WindowLog::exists()
{
    return !current.isNull();
}

WindowLog::WindowLog()
{
    setAttribute(Qt::WA_DeleteOnClose);
    Layout();
    CreateControls();
    PopupMenuLinee_Open();
    Event_Open();
}

WindowLog::~WindowLog()
{
    // A reading under way ends soon, even in a report of gigabytes; the
    // window does not wait for it (it owns what it uses).
    m_follower->cancel();
    delete m_reading;
}

bool WindowLog::isRefreshing() const
{
    return m_reading && m_reading->isRunning();
}

void WindowLog::Show()
{
    show();
    raise();
    // With the token of the launch that asked for it, if any (Wayland).
    platform::activate(this);
}

void WindowLog::Layout()
{
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
    setWindowTitle(QStringLiteral("Resoconto"));
    resize(DesignedSize);
    setMinimumSize(398, 100);
    setMaximumSize(32000, 32000);
}

void WindowLog::CreateControls()
{
    _CreateControls0();
}

template <typename T>
T* WindowLog::place(T* control, const char* name, QRect designed, int locks)
{
    control->setObjectName(QLatin1String(name));
    control->setGeometry(designed);
    m_placed.append({control, designed, locks});
    return control;
}

void WindowLog::_CreateControls0()
{
    // Only the lines on screen are laid out, so 100,000 lines cost little.
    m_FieldLog = place(new ReportView(this), "FieldLog", {1, 30, 398, 269}, LockAll);
    m_FieldLog->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_FieldLog->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_FieldLog->setAttribute(Qt::WA_MacShowFocusRect, false);
    // The area scrolls, so its type follows the desktop's points.
    QFont logFont = m_FieldLog->font();
    logFont.setPointSize(9);
    m_FieldLog->setFont(logFont);
    // Black on white as designed; the palette's own in a dark desktop.
    if (!windowparts::isDark(m_FieldLog)) {
        QPalette logColors = m_FieldLog->palette();
        logColors.setColor(QPalette::Text, Qt::black);
        logColors.setColor(QPalette::Base, Qt::white);
        m_FieldLog->setPalette(logColors);
    }

    m_TimerResoconto = new platform::Timer(this);
    m_TimerResoconto->setObjectName(QStringLiteral("TimerResoconto"));
    m_TimerResoconto->setPeriod(1000);
    m_TimerResoconto->setMode(platform::Timer::ModeOff);

    // A little wider than drawn: the Italian caption needs it in Linux fonts.
    m_AutoScroll = place(new QCheckBox(LocalizationModule::LabelAutoScroll(), this), "AutoScroll",
                         {6, 6, 160, 20}, LockLeftTop);
    setTypeSize(m_AutoScroll, 10);
    m_AutoScroll->setChecked(true);

    m_BottoneCancellaResoconto = place(new QPushButton(LocalizationModule::LabelBottoneCancellaResoconto(), this),
                                       "BottoneCancellaResoconto", {6, 304, 80, 21}, LockBottom);
    setTypeSize(m_BottoneCancellaResoconto, 10);
    if (const QPixmap* icon = Pictures::elimina())
        m_BottoneCancellaResoconto->setIcon(windowparts::pictureIcon(m_BottoneCancellaResoconto, *icon));

    m_PopupMenuLinee = place(new QComboBox(this), "PopupMenuLinee", {239, 6, 142, 20}, LockRight);
    setTypeSize(m_PopupMenuLinee, 11);
    for (const LineChoice& choice : LineChoices)
        m_PopupMenuLinee->addItem(QString::fromUtf8(choice.italian));
    m_PopupMenuLinee->setCurrentIndex(0);

    m_StaticText1 = place(new QLabel(LocalizationModule::LabelVisualizza(), this), "StaticText1",
                          {171, 6, 66, 20}, LockRight);
    setTypeSize(m_StaticText1, 11);
    m_StaticText1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    m_BottoneMostraLog = place(new QPushButton(this), "BottoneMostraLog", {356, 305, 21, 21},
                               LockRight | LockBottom);
    setTypeSize(m_BottoneMostraLog, 10);
    if (const QPixmap* icon = Pictures::lente())
        m_BottoneMostraLog->setIcon(windowparts::pictureIcon(m_BottoneMostraLog, *icon));

    // The file label's frame reaches further left than first drawn, so a
    // size in bytes fits.
    m_StaticText2 = place(new QLabel(QStringLiteral("File:"), this), "StaticText2", {96, 305, 30, 20},
                          LockRight | LockBottom);
    setTypeSize(m_StaticText2, 11, true);

    m_GroupBox1 = place(new QGroupBox(this), "GroupBox1", {126, 303, 226, 24}, LockRight | LockBottom);
    setTypeSize(m_GroupBox1, 12);

    m_LabelLogFileName = place(new QLabel(this), "LabelLogFileName", {132, 305, 217, 20}, LockRight | LockBottom);
    setTypeSize(m_LabelLogFileName, 11, true);
    m_LabelLogFileName->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    // Tab reads the window from the top: the top row, the report, the bottom
    // row; a screen reader its labels too (the file's name over its frame).
    windowparts::setTabOrder({m_AutoScroll, m_PopupMenuLinee, m_FieldLog, m_BottoneCancellaResoconto, m_BottoneMostraLog});
    accessibility::setReadingOrder({m_AutoScroll, m_StaticText1, m_PopupMenuLinee, m_FieldLog,
                                    m_BottoneCancellaResoconto, m_StaticText2, m_GroupBox1, m_LabelLogFileName,
                                    m_BottoneMostraLog});
    // Names for a screen reader where no text shows one.
    m_StaticText1->setBuddy(m_PopupMenuLinee);
    windowparts::nameBy(m_PopupMenuLinee, m_StaticText1->text());
    m_FieldLog->setAccessibleName(LocalizationModule::NomeTestoResoconto());
    m_BottoneMostraLog->setAccessibleName(LocalizationModule::NomeBottoneMostraFile());
    m_BottoneMostraLog->setToolTip(LocalizationModule::NomeBottoneMostraFile());
    // A document window: Escape and Ctrl+W close it.
    platform::WindowKeys::of(this)->setEscape([this] { close(); }, true);

    connect(m_TimerResoconto, &platform::Timer::Action, this, &WindowLog::TimerResoconto_Action);
    connect(m_BottoneCancellaResoconto, &QPushButton::clicked, this, &WindowLog::BottoneCancellaResoconto_Action);
    connect(m_BottoneMostraLog, &QPushButton::clicked, this, &WindowLog::BottoneMostraLog_Action);
    // The user's choice only: filling the rows at opening refreshes nothing.
    connect(m_PopupMenuLinee, &QComboBox::activated, this, &WindowLog::PopupMenuLinee_Change);
}

void WindowLog::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    followEdges();
}

void WindowLog::followEdges()
{
    const int dw = width() - DesignedSize.width();
    const int dh = height() - DesignedSize.height();
    for (const Placed& p : std::as_const(m_placed)) {
        QRect r = p.designed;
        if (p.locks & LockAll) {
            r.setWidth(qMax(0, r.width() + dw));
            r.setHeight(qMax(0, r.height() + dh));
        } else {
            if (p.locks & LockRight)
                r.translate(dw, 0);
            if (p.locks & LockBottom)
                r.translate(0, dh);
        }
        p.control->setGeometry(r);
    }
}

void WindowLog::PopupMenuLinee_Open()
{
    const bool it = isItalian();
    m_PopupMenuLinee->clear();
    for (const LineChoice& choice : LineChoices) {
        m_PopupMenuLinee->addItem(QString::fromUtf8(it ? choice.italian : choice.english));
        m_PopupMenuLinee->setItemData(m_PopupMenuLinee->count() - 1, choice.lines);
    }
    m_PopupMenuLinee->setCurrentIndex(0);
}

void WindowLog::PopupMenuLinee_Change()
{
    // The lines chosen show at once, not at the next refresh. A refresh
    // under way read with the count before: another follows it right away.
    if (isRefreshing()) {
        m_refreshAgain = true;
        return;
    }
    m_TimerResoconto->setMode(platform::Timer::ModeOff);
    TimerResoconto_Action();
}

void WindowLog::Event_Open()
{
    LogShell = new platform::Shell(this);
    LogShell->Mode = platform::Shell::Synchronous;
    m_TimerResoconto->setPeriod(10);
    m_TimerResoconto->setMode(platform::Timer::ModeSingle);
}

QString WindowLog::ReportFilePath()
{
    AppBase* app = AppBase::instance();
    if (!app || app->WorkingMacDir.isEmpty())
        return QString();
    return app->WorkingMacDir + QLatin1Char('/') + app->DaemonBinaryName + QStringLiteral(".log");
}

int WindowLog::ChosenLineCount() const
{
    const int lines = m_PopupMenuLinee->currentData().toInt();
    return lines > 0 ? lines : LineChoices[0].lines;
}

void WindowLog::TimerResoconto_Action()
{
    // The report is read, decoded and indexed on a thread of its own: a
    // refresh of 100,000 lines never holds the window up. The timer is armed
    // again when it has ended.
    const QString path = ReportFilePath();
    const int lines = ChosenLineCount();
    if (!m_reading)
        m_reading = new BackgroundJob(this);
    auto reading = std::make_shared<Reading>();
    reading->result.spare = std::move(m_spareText);
    reading->lineStarts = std::move(m_spareStarts);
    std::shared_ptr<ReportFollower> follower = m_follower;
    m_reading->start(
        [path, lines, follower, reading] {
            if (path.isEmpty())
                return;
            reading->result = follower->poll(path, lines, std::move(reading->result.spare), &reading->lineStarts);
        },
        [this, reading] { refreshed(*reading); });
}

void WindowLog::refreshed(Reading& reading)
{
    const QString name = daemonName();
    const ReportFollower::Result& result = reading.result;
    // The size the file really has, in bytes.
    const QString size = result.size >= 0 ? QString::number(result.size) : QString();
    setWindowTitle(isItalian() ? QStringLiteral("Resoconto ") + name : name + QStringLiteral(" Log"));
    m_LabelLogFileName->setText(name + QStringLiteral(".log (") + size + QStringLiteral(" bytes)"));
    m_LabelLogFileName->setToolTip(m_LabelLogFileName->text());

    applyText(reading);

    if (std::exchange(m_refreshAgain, false)) {
        TimerResoconto_Action();
        return;
    }
    m_TimerResoconto->setPeriod(2000);
    m_TimerResoconto->setMode(platform::Timer::ModeSingle);
}

void WindowLog::applyText(Reading& reading)
{
    ReportFollower::Result& result = reading.result;
    m_spareText = std::move(result.spare);
    m_spareStarts = std::move(reading.lineStarts);
    const bool autoScroll = m_AutoScroll->isChecked();
    switch (result.change) {
    case ReportFollower::Unreadable:
        m_FieldLog->clear();
        return;
    case ReportFollower::Unchanged:
        // Ticked, the box brings the view back to the end at every refresh.
        if (autoScroll)
            m_FieldLog->scrollToEnd();
        return;
    case ReportFollower::Replace:
    case ReportFollower::Append:
        break;
    }

    const int firstLine = m_FieldLog->firstVisibleLine();
    const int anchor = m_FieldLog->anchorPosition();
    const int caret = m_FieldLog->cursorPosition();
    if (result.change == ReportFollower::Replace) {
        m_FieldLog->swapText(result.text, m_spareStarts);
        m_spareText = std::move(result.text);
    } else {
        m_FieldLog->appendText(result.text, ChosenLineCount(), ReportFollower::MaxTextBytes);
    }
    // The selection comes back as the same start and length, and the caret
    // at the same end of it, so Shift and the keys go on from where they were.
    m_FieldLog->select(anchor, caret);
    if (autoScroll)
        m_FieldLog->scrollToEnd();
    else
        m_FieldLog->scrollToLine(firstLine);
}

void WindowLog::BottoneCancellaResoconto_Action()
{
    const QString path = ReportFilePath();
    if (path.isEmpty())
        return;
    // In-process and without waiting: a pipe in the report's place would
    // hold a shell's "echo >" until something reads it. Only a regular file
    // is cleared, never through a link; its owner alone may read it.
    const platform::SafeFile::Outcome cleared = platform::SafeFile::replaceContent(path, "Logfile deleted.\n");
    if (cleared.ok()) {
        platform::SafeFile::restrictMode(path, 0600);
        return;
    }
    const bool it = isItalian();
    QString text;
    if (cleared.status == platform::SafeFile::Status::Link || cleared.status == platform::SafeFile::Status::NotRegular)
        text = (it ? QStringLiteral("Il resoconto non è stato cancellato: %1 non è un file normale (è un collegamento, una "
                                    "pipe, un dispositivo o una cartella) ed è stato lasciato com'è.")
                   : QStringLiteral("The log file was not cleared: %1 is not a regular file (it is a link, a pipe, a "
                                    "device or a folder) and was left as it is."))
                   .arg(path);
    else
        text = (it ? QStringLiteral("Il resoconto non è stato cancellato:") : QStringLiteral("The log file was not cleared:"))
            + QLatin1Char('\r') + path + QLatin1Char('\r') + cleared.detail();
    // Told without holding the window up.
    platform::dialogs().Notice(text, platform::Dialogs::Icon::Warning);
}

void WindowLog::BottoneMostraLog_Action()
{
    AppBase* app = AppBase::instance();
    if (AppCommands* commands = appCommands(); app && commands)
        commands->MostraFileResoconto(app->DaemonBinaryName + QStringLiteral(".log"));
}
