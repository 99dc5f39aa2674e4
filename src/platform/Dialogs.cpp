#include "platform/Dialogs.h"

#include "platform/OutsideText.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFontDatabase>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QStringView>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

namespace platform {

namespace {

const QChar ZeroWidthSpace(0x200B);

QMessageBox::Icon boxIcon(Dialogs::Icon icon)
{
    switch (icon) {
    case Dialogs::Icon::Warning:
        return QMessageBox::Warning;
    case Dialogs::Icon::Critical:
        return QMessageBox::Critical;
    case Dialogs::Icon::Information:
        break;
    }
    return QMessageBox::Information;
}

// Texts from outside (a daemon's usage line, a file name) are never read as
// markup: "<address>" stays on screen as typed.
// While a box is open, text copied from it (where the style lets its text
// be selected) loses the break places it was given: what lands on the
// clipboard is the text as the program had it.
void copyWithoutBreaks(QMessageBox* box)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    auto clean = [clipboard, box](QClipboard::Mode mode) {
        const QString copied = clipboard->text(mode);
        // Only a piece of this box's text: any other copy is left alone.
        if (copied.contains(ZeroWidthSpace) && (box->text().contains(copied) || box->informativeText().contains(copied)))
            clipboard->setText(withoutBreaks(copied), mode);
    };
    QObject::connect(clipboard, &QClipboard::dataChanged, box, [clean] { clean(QClipboard::Clipboard); });
    QObject::connect(clipboard, &QClipboard::selectionChanged, box, [clean] { clean(QClipboard::Selection); });
}

void plainTexts(QMessageBox* box)
{
    box->setTextFormat(Qt::PlainText);
    for (QLabel* label : box->findChildren<QLabel*>())
        if (label->objectName() == QLatin1String("qt_msgbox_informativelabel"))
            label->setTextFormat(Qt::PlainText);
    copyWithoutBreaks(box);
}

// What a box shows of a text: what came from outside as it was written
// (nothing in it acts on the screen), the program's line breaks, and places
// where long words may break.
QString boxText(const QString& text)
{
    return breakableText(displayText(OutsideText::shown(text)));
}

// Screen readers and Braille read a box's texts without the break places:
// its labels are named by the texts as they were given.
void readerTexts(QMessageBox* box)
{
    for (QLabel* label : box->findChildren<QLabel*>())
        if (!label->text().isEmpty())
            label->setAccessibleName(withoutBreaks(label->text()));
}

// The window a box comes over: the modal one in front, else the active one.
QWidget* frontWindow(const QWidget* box)
{
    QWidget* front = QApplication::activeModalWidget();
    if (!front)
        front = QApplication::activeWindow();
    if (!front || front == box)
        return nullptr;
    return front->window();
}

// A box belongs to the window in front for the window manager (kept above
// it, centred on it) without being its child: that window may go while the
// box waits (a reminder at the end of its countdown, a window rebuilt), and
// the box stays until it is answered. Every box is modal for the program:
// no key, click or shortcut reaches a window behind it.
void placeOver(QWidget* box)
{
    box->setWindowModality(Qt::ApplicationModal);
    QWidget* front = frontWindow(box);
    if (!front)
        return;
    box->winId();   // the native window, to be told whom it belongs to
    if (QWindow* handle = box->windowHandle())
        handle->setTransientParent(front->windowHandle());
}

// A notice tells something and waits for nobody: it stays up until the user
// closes it, whatever the window it came over does. So it belongs to no
// window (a window manager minimises and hides a window's own boxes with
// it: the main window hidden after the start); it only stands centred over
// the window in front, and above every window (it may come before any of
// ours, under other programs' windows).
class NoticeBox : public QMessageBox
{
public:
    NoticeBox(Dialogs::Icon icon, const QString& text)
        : QMessageBox(boxIcon(icon), QApplication::applicationDisplayName(), QString(), QMessageBox::Ok)
        , said(text)
        , m_over(frontWindow(this))
    {
        plainTexts(this);
        setText(boxText(text));
        readerTexts(this);
        setEscapeButton(QMessageBox::Ok);
        setAttribute(Qt::WA_DeleteOnClose);
        // First: a message box's modality sets its window flags anew.
        setWindowModality(Qt::ApplicationModal);
        setWindowFlag(Qt::WindowStaysOnTopHint, true);
    }

    const QString said;   // the text as it was told

    // Shown while another program has the keyboard: it stays there. A modal
    // window asks for the keyboard as it is shown (X), so the box is modal
    // only once the user comes to the program (a window of ours activated),
    // shown again then as every box is, in front with the keyboard.
    void waitForTheUser()
    {
        setWindowModality(Qt::NonModal);
        setWindowFlag(Qt::WindowStaysOnTopHint, true);
        // Some window managers give a window the keyboard as it maps
        // whatever it asks (icewm): this one does not take it.
        setWindowFlag(Qt::WindowDoesNotAcceptFocus, true);
        setAttribute(Qt::WA_ShowWithoutActivating, true);
        connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state != Qt::ApplicationActive || isModal() || !isVisible())
                return;
            hide();
            setAttribute(Qt::WA_ShowWithoutActivating, false);
            setWindowModality(Qt::ApplicationModal);
            setWindowFlag(Qt::WindowDoesNotAcceptFocus, false);
            setWindowFlag(Qt::WindowStaysOnTopHint, true);
            show();
            raise();
            activateWindow();
        });
    }

protected:
    void showEvent(QShowEvent* event) override
    {
        // The box has its size now, and the window system has not shown it yet.
        QMessageBox::showEvent(event);
        if (event->spontaneous() || !m_over || !m_over->isVisible() || m_over->isMinimized())
            return;
        QRect frame = frameGeometry();
        frame.moveCenter(m_over->frameGeometry().center());
        move(frame.topLeft());
    }

private:
    QPointer<QWidget> m_over;
};

// Notices take turns: one at a time, and only while no other window waits
// for the user, so boxes told at start come one after the other, not piled
// on one spot. A box that waits for its answer goes before the notices still
// to come, and waits itself while a notice is up.
class NoticeQueue : public QObject
{
public:
    static NoticeQueue& instance()
    {
        QPointer<NoticeQueue>& queue = handle();
        if (!queue) {
            queue = new NoticeQueue;
            queue->setParent(QCoreApplication::instance());
            // Boxes left at a quit go with it.
            QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, queue,
                             [q = queue.data()] { q->clear(); });
        }
        return *queue;
    }

    ~NoticeQueue() override { clear(); }

    // A notice is up, or one waits to be shown, or a box waits for it.
    static bool busy()
    {
        const NoticeQueue* queue = handle();
        return queue && (queue->m_shown || !queue->m_pending.isEmpty() || queue->m_waiting > 0);
    }

    void add(const QString& text, Dialogs::Icon icon)
    {
        // Told again while it is up, or waits to be (a crash loop's failed
        // restarts): one box says it.
        if ((m_shown && m_shown->said == text)
            || std::any_of(m_pending.cbegin(), m_pending.cend(), [&](const Pending& p) { return p.text == text; }))
            return;
        m_pending.append({text, icon});
        showNext();
    }

    // While a notice is up, the program's events go on until it is answered.
    void waitWhileShown()
    {
        if (!m_shown)
            return;
        ++m_waiting;
        QEventLoop loop;
        connect(m_shown, &QObject::destroyed, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::DialogExec);
        --m_waiting;
        scheduleNext();
    }

    void clear()
    {
        m_pending.clear();
        delete m_shown;
        watchModals(false);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A window that waited for the user has gone: the next notice's turn.
        if (event->type() == QEvent::Hide && watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            if (widget->isWindow() && widget->isModal())
                scheduleNext();
        }
        return false;
    }

private:
    struct Pending {
        QString text;
        Dialogs::Icon icon;
    };

    static QPointer<NoticeQueue>& handle()
    {
        static QPointer<NoticeQueue> queue;
        return queue;
    }

    void scheduleNext()
    {
        QTimer::singleShot(0, this, [this] { showNext(); });
    }

    void watchModals(bool on)
    {
        if (on == m_watching || !QCoreApplication::instance())
            return;
        m_watching = on;
        if (on)
            QCoreApplication::instance()->installEventFilter(this);
        else
            QCoreApplication::instance()->removeEventFilter(this);
    }

    void showNext()
    {
        if (m_pending.isEmpty()) {
            watchModals(false);
            return;
        }
        watchModals(true);
        if (m_shown || m_waiting > 0 || QApplication::activeModalWidget())
            return;
        const Pending next = m_pending.takeFirst();
        auto* box = new NoticeBox(next.icon, next.text);
        m_shown = box;
        connect(box, &QObject::destroyed, this, [this] { scheduleNext(); });
        // A notice comes unasked: it takes the keyboard only from a window
        // of ours, never from the program the user is typing into.
        const bool oursInFront = QGuiApplication::applicationState() == Qt::ApplicationActive;
        if (!oursInFront)
            box->waitForTheUser();
        box->show();
        box->raise();
        if (oursInFront)
            box->activateWindow();
    }

    QList<Pending> m_pending;
    QPointer<NoticeBox> m_shown;
    int m_waiting = 0;
    bool m_watching = false;
};

class QtDialogs : public Dialogs
{
public:
    void MsgBox(const QString& text, Icon icon) override
    {
        const UserWait waiting;
        waitForNotices();
        QPointer<QMessageBox> box = new QMessageBox(boxIcon(icon), QApplication::applicationDisplayName(), QString(),
                                                    QMessageBox::Ok);
        plainTexts(box);
        box->setText(boxText(text));
        readerTexts(box);
        box->setEscapeButton(QMessageBox::Ok);
        placeOver(box);
        box->exec();
        delete box;
    }

    void Notice(const QString& text, Icon icon) override
    {
        NoticeQueue::instance().add(text, icon);
    }

    void TextBox(const QString& title, const QString& text) override
    {
        const UserWait waiting;
        waitForNotices();
        QPointer<QDialog> dialog = new QDialog;
        dialog->setWindowTitle(title);
        auto* column = new QVBoxLayout(dialog);
        auto* view = new QPlainTextEdit(dialog);
        view->setObjectName(QStringLiteral("TextBoxText"));
        view->setAccessibleName(title);
        view->setReadOnly(true);
        view->setLineWrapMode(QPlainTextEdit::NoWrap);
        view->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        view->setPlainText(displayText(OutsideText::shown(text)));
        // Wide enough for an 80-column listing, 24 lines tall...
        const QFontMetrics metrics(view->font());
        view->setMinimumSize(metrics.horizontalAdvance(QLatin1Char('M')) * 82 + 24, metrics.lineSpacing() * 24);
        column->addWidget(view);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, dialog);
        QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
        column->addWidget(buttons);
        // ...at first: on a screen smaller than that, it is shortened to the
        // screen and the listing scrolls.
        const QSize wanted = dialog->sizeHint();
        view->setMinimumSize(metrics.horizontalAdvance(QLatin1Char('M')) * 20, metrics.lineSpacing() * 4);
        dialog->resize(wanted);
        placeOver(dialog);
        dialog->exec();
        delete dialog;
    }

    int Ask(const QString& text, const QString& explanation, const QStringList& buttons) override
    {
        return Confirm(text, explanation, buttons, 0);
    }

    int Confirm(const QString& text, const QString& explanation, const QStringList& buttons,
                int defaultButton) override
    {
        const UserWait waiting;
        waitForNotices();
        QPointer<QMessageBox> box = new QMessageBox(QMessageBox::Warning, QApplication::applicationDisplayName(),
                                                    QString(), QMessageBox::NoButton);
        box->setInformativeText(boxText(explanation));
        plainTexts(box);
        box->setText(boxText(text));
        readerTexts(box);
        QList<QAbstractButton*> made;
        for (int i = 0; i < buttons.size(); ++i) {
            QMessageBox::ButtonRole role = QMessageBox::AcceptRole;
            if (i == buttons.size() - 1 && buttons.size() > 1)
                role = QMessageBox::RejectRole;
            else if (i > 0)
                role = QMessageBox::DestructiveRole;
            QPushButton* button = box->addButton(buttons.at(i), role);
            if (i == defaultButton)
                box->setDefaultButton(button);
            if (role == QMessageBox::RejectRole)
                box->setEscapeButton(button);
            made << button;
        }
        placeOver(box);
        box->exec();
        if (!box)
            return -1;   // gone at a quit: no button was pressed
        const int answer = int(made.indexOf(box->clickedButton()));
        delete box;
        return answer;
    }
};

int userWaits = 0;

QtDialogs& realDialogs()
{
    static QtDialogs dialogs;
    return dialogs;
}

Dialogs* current = nullptr;

} // namespace

void Dialogs::Notice(const QString& text, Icon icon)
{
    MsgBox(text, icon);
}

void Dialogs::TextBox(const QString&, const QString& text)
{
    MsgBox(text);
}

int Dialogs::Confirm(const QString& text, const QString& explanation, const QStringList& buttons, int)
{
    return Ask(text, explanation, buttons);
}

void waitForNotices()
{
    if (QCoreApplication::instance())
        NoticeQueue::instance().waitWhileShown();
}

bool waitingForUser()
{
    return userWaits > 0 || NoticeQueue::busy() || QApplication::activeModalWidget();
}

UserWait::UserWait()
{
    ++userWaits;
}

UserWait::~UserWait()
{
    --userWaits;
}

Dialogs& dialogs()
{
    return current ? *current : realDialogs();
}

void setDialogs(Dialogs* dialogs)
{
    current = dialogs;
}

QString breakableText(const QString& text)
{
    // Words up to this many characters wrap as words do.
    constexpr qsizetype longWord = 30;
    // In a longer word, a stretch of this many characters without a
    // separator breaks after it too (a token, a hex dump): nothing is cut
    // at the box's edge.
    constexpr int stretch = 10;
    static const QString after = QStringLiteral("/.?&=_-");
    QString result;
    result.reserve(text.size() + text.size() / 8);
    qsizetype wordStart = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !text.at(i).isSpace())
            continue;
        const QString word = text.mid(wordStart, i - wordStart);
        if (word.size() > longWord) {
            // Whole characters only: a letter keeps its accents, an emoji
            // its parts.
            QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, word);
            qsizetype from = 0;
            int since = 0;   // characters since the last break place
            for (qsizetype to = characters.toNextBoundary(); to > 0; to = characters.toNextBoundary()) {
                result += QStringView(word).mid(from, to - from);
                from = to;
                ++since;
                if (to >= word.size())
                    break;
                // Not inside a run of separators ("//", "..."), not at the word's end.
                const bool separated = after.contains(word.at(to - 1));
                if (after.contains(word.at(to)) || !(separated || since >= stretch))
                    continue;
                result += ZeroWidthSpace;
                since = 0;
            }
        } else {
            result += word;
        }
        if (i < text.size())
            result += text.at(i);
        wordStart = i + 1;
    }
    return result;
}

QString withoutBreaks(const QString& text)
{
    QString result = text;
    result.remove(ZeroWidthSpace);
    return result;
}

QString displayText(const QString& text)
{
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return shown;
}

} // namespace platform
