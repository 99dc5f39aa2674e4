#include "ui/windows/ReportView.h"

#include "core/LocalizationModule.h"
#include "core/Mnemonics.h"
#include "ui/common/Accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QList>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QTimer>
#include <QTimerEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <tuple>
#include <utility>

namespace {
constexpr int Margin = 3;
// Laid-out lines kept between paints; a screenful is a few dozen.
constexpr int LayoutCacheSize = 400;

// The words of a text, each as where it begins and where it ends: what the
// Unicode word rules call a word ("can't", "foo_bar" and "12.5" are one
// each), not the blanks and the punctuation between. The keys, a double
// click and a screen reader all go by these.
QList<std::pair<int, int>> wordsOf(const QString& text)
{
    QList<std::pair<int, int>> words;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
    int start = -1;
    for (qsizetype at = finder.position(); at >= 0; at = finder.toNextBoundary()) {
        const QTextBoundaryFinder::BoundaryReasons reasons = finder.boundaryReasons();
        if (start >= 0 && (reasons & QTextBoundaryFinder::EndOfItem)) {
            words.append({start, int(at)});
            start = -1;
        }
        if (reasons & QTextBoundaryFinder::StartOfItem)
            start = int(at);
    }
    return words;
}
} // namespace

// What a screen reader reads of the view: its text by characters, words and
// lines, the caret and the selection, and where each character is drawn.
// Offsets count characters as a QString does.
class ReportViewAccessible : public QAccessibleWidget, public QAccessibleTextInterface
{
public:
    explicit ReportViewAccessible(ReportView* view)
        : QAccessibleWidget(view, QAccessible::EditableText)
    {
    }

    static QAccessibleInterface* create(const QString& className, QObject* object)
    {
        if (className == QLatin1String("ReportView") && object && object->isWidgetType())
            return new ReportViewAccessible(static_cast<ReportView*>(object));
        return nullptr;
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        s.multiLine = true;
        s.selectableText = true;
        return s;
    }

    // --- QAccessibleTextInterface
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                             int* endOffset) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                            int* endOffset) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                         int* endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

private:
    ReportView* view() const { return static_cast<ReportView*>(widget()); }
    // The bytes of a character offset, -1 standing for the end.
    qsizetype byteOf(int offset) const;
    enum class Side { Before, At, After };
    QString textNear(Side side, int offset, QAccessible::TextBoundaryType type, int* startOffset, int* endOffset) const;
};

ReportView::ReportView(QWidget* parent)
    : QAbstractScrollArea(parent)
    , m_dragTimer(new QTimer(this))
{
    setFrameShape(QFrame::StyledPanel);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setAutoFillBackground(true);
    viewport()->setBackgroundRole(QPalette::Base);
    verticalScrollBar()->setSingleStep(1);
    m_dragTimer->setInterval(50);
    connect(m_dragTimer, &QTimer::timeout, this, &ReportView::dragScroll);
    updateScrollRange();
    // A screen reader reads the lines through an interface of our own: the
    // view draws them itself.
    static const bool readable = [] {
        QAccessible::installFactory(&ReportViewAccessible::create);
        return true;
    }();
    Q_UNUSED(readable);
}

ReportView::~ReportView() = default;

// --- Text and its index ---------------------------------------------------------

// Characters as a QString counts them: a character beyond 16 bits takes two.
namespace {
qsizetype unitsIn(const char* data, qsizetype size)
{
    qsizetype units = 0;
    for (qsizetype i = 0; i < size; ++i) {
        const unsigned char c = static_cast<unsigned char>(data[i]);
        units += (c & 0xC0) != 0x80;
        units += c >= 0xF0;
    }
    return units;
}
} // namespace

void ReportView::indexFrom(const QByteArray& all, qsizetype from, std::vector<qsizetype>& starts)
{
    const qsizetype length = all.size();
    if (from >= length)
        return;
    if (from == 0 || all.at(from - 1) == '\n')
        starts.push_back(from);
    const char* data = all.constData();
    for (const char* at = static_cast<const char*>(std::memchr(data + from, '\n', size_t(length - from)));
         at && at + 1 < data + length;
         at = static_cast<const char*>(std::memchr(at + 1, '\n', size_t(data + length - at - 1))))
        starts.push_back(at + 1 - data);
}

void ReportView::lineStartsOf(const QByteArray& utf8, std::vector<qsizetype>& lineStarts)
{
    lineStarts.clear();
    indexFrom(utf8, 0, lineStarts);
}

void ReportView::setText(const QString& text)
{
    QByteArray utf8 = text.toUtf8();
    std::vector<qsizetype> starts;
    lineStartsOf(utf8, starts);
    swapText(utf8, starts);
}

void ReportView::swapText(QByteArray& utf8, std::vector<qsizetype>& lineStarts)
{
    const qsizetype oldChars = accessibility::listening() ? charsBefore(m_text.size()) : 0;
    // Whatever lay under the caret has gone: the next telling of the caret
    // says where it is, moved or not.
    m_retellCaret = !m_text.isEmpty() || !utf8.isEmpty();
    m_text.swap(utf8);
    m_starts.swap(lineStarts);
    m_anchor = m_cursor = 0;
    textReplaced();
    tellReplaced(oldChars);
}

void ReportView::appendText(const QByteArray& utf8, int maxLines, qsizetype maxBytes)
{
    const qsizetype oldLength = m_text.size();
    m_text += utf8;
    indexFrom(m_text, oldLength, m_starts);
    qsizetype excess = qsizetype(m_starts.size()) - qMax(0, maxLines);
    // Then more lines while the text is too large; the last line stays.
    if (maxBytes >= 0) {
        excess = qMax<qsizetype>(0, excess);
        while (excess + 1 < qsizetype(m_starts.size()) && m_text.size() - m_starts[size_t(excess)] > maxBytes)
            ++excess;
    }
    qsizetype cut = 0;
    qsizetype removedChars = 0;
    if (excess > 0) {
        cut = excess < qsizetype(m_starts.size()) ? m_starts[size_t(excess)] : m_text.size();
        if (accessibility::listening())
            removedChars = unitsIn(m_text.constData(), qMin(cut, oldLength));
        m_text.remove(0, cut);
        m_starts.erase(m_starts.begin(), m_starts.begin() + excess);
        for (qsizetype& start : m_starts)
            start -= cut;
        m_anchor = qMax<qsizetype>(0, m_anchor - cut);
        m_cursor = qMax<qsizetype>(0, m_cursor - cut);
        // The text moved up under the caret's offsets (a "last N lines"
        // window that moves on).
        m_retellCaret = true;
    }
    // What went at the top cannot make the rest wider; only what came can.
    for (const char c : utf8)
        m_ascii = m_ascii && (static_cast<unsigned char>(c) & 0x80) == 0;
    m_charStarts.clear();
    textChanged();
    tellTrimmedAndAppended(removedChars, qMax<qsizetype>(0, oldLength - cut));
}

void ReportView::clear()
{
    QByteArray none;
    std::vector<qsizetype> starts;
    swapText(none, starts);
    tellCursor();   // back at the start, with nothing selected
}

void ReportView::textReplaced()
{
    unsigned char seen = 0;
    for (const char c : std::as_const(m_text))
        seen |= static_cast<unsigned char>(c);
    m_ascii = (seen & 0x80) == 0;
    m_charStarts.clear();
    textChanged();
}

void ReportView::textChanged()
{
    m_layouts.clear();
    m_anchor = qMin(m_anchor, m_text.size());
    m_cursor = qMin(m_cursor, m_text.size());
    updateScrollRange();
    viewport()->update();
}

QString ReportView::lineText(int line) const
{
    return QString::fromUtf8(m_text.constData() + lineStart(line), lineEnd(line) - lineStart(line));
}

qsizetype ReportView::charsBefore(qsizetype byte) const
{
    if (m_ascii || m_starts.empty())
        return byte;
    if (m_charStarts.size() != m_starts.size()) {
        m_charStarts.resize(m_starts.size());
        qsizetype chars = 0;
        for (size_t i = 0; i < m_starts.size(); ++i) {
            m_charStarts[i] = chars;
            const qsizetype next = i + 1 < m_starts.size() ? m_starts[i + 1] : m_text.size();
            chars += unitsIn(m_text.constData() + m_starts[i], next - m_starts[i]);
        }
    }
    const int line = lineOf(byte);
    return m_charStarts[size_t(line)] + unitsIn(m_text.constData() + lineStart(line), byte - lineStart(line));
}

qsizetype ReportView::byteAt(qsizetype chars) const
{
    if (m_ascii || m_starts.empty())
        return qBound<qsizetype>(0, chars, m_text.size());
    charsBefore(0);   // the table of lines
    const auto it = std::upper_bound(m_charStarts.begin(), m_charStarts.end(), chars);
    const int line = qMax(0, int(it - m_charStarts.begin()) - 1);
    qsizetype byte = lineStart(line);
    qsizetype left = chars - m_charStarts[size_t(line)];
    while (byte < m_text.size() && left > 0) {
        const unsigned char c = static_cast<unsigned char>(m_text.at(byte));
        left -= 1 + (c >= 0xF0);
        ++byte;
        while (byte < m_text.size() && (static_cast<unsigned char>(m_text.at(byte)) & 0xC0) == 0x80)
            ++byte;
    }
    return byte;
}

qsizetype ReportView::byteOfUnit(int line, int unit) const
{
    const qsizetype start = lineStart(line);
    if (m_ascii)
        return qMin(start + unit, lineEnd(line));
    return start + lineText(line).left(unit).toUtf8().size();
}

int ReportView::unitOfByte(int line, qsizetype byte) const
{
    const qsizetype start = lineStart(line);
    byte = qBound(start, byte, lineEnd(line));
    if (m_ascii)
        return int(byte - start);
    return int(QString::fromUtf8(m_text.constData() + start, byte - start).size());
}

qsizetype ReportView::lineEnd(int line) const
{
    if (size_t(line) + 1 < m_starts.size())
        return m_starts[size_t(line) + 1] - 1;
    const qsizetype end = m_text.size();
    return end > 0 && m_text.at(end - 1) == '\n' ? end - 1 : end;
}

int ReportView::lineOf(qsizetype position) const
{
    if (m_starts.empty())
        return 0;
    const auto it = std::upper_bound(m_starts.begin(), m_starts.end(), position);
    return qMax(0, int(it - m_starts.begin()) - 1);
}

// --- Layout ------------------------------------------------------------------------

int ReportView::textWidth() const
{
    return qMax(20, viewport()->width() - 2 * Margin);
}

bool ReportView::hasLongWord(const QString& text)
{
    qsizetype run = 0;
    for (const QChar c : text) {
        run = c.isSpace() ? 0 : run + 1;
        if (run > LongWord)
            return true;
    }
    return false;
}

const ReportView::Layout& ReportView::layoutOf(int line) const
{
    const int width = textWidth();
    if (width != m_layoutWidth) {
        m_layouts.clear();
        m_layoutWidth = width;
    }
    auto it = m_layouts.find(line);
    if (it != m_layouts.end())
        return it->second;
    if (m_layouts.size() >= LayoutCacheSize)
        m_layouts.clear();

    Layout entry;
    const QString text = lineText(line);
    entry.layout = std::make_unique<QTextLayout>(text, font());
    QTextOption option;
    // A word wider than a row is broken anywhere in either mode; looking for
    // word boundaries in a line that holds one costs several times more (a
    // report of one line of thousands of characters would hold the window).
    option.setWrapMode(hasLongWord(text) ? QTextOption::WrapAnywhere : QTextOption::WrapAtWordBoundaryOrAnywhere);
    entry.layout->setTextOption(option);
    entry.layout->setCacheEnabled(true);
    qreal y = 0;
    entry.layout->beginLayout();
    for (QTextLine row = entry.layout->createLine(); row.isValid(); row = entry.layout->createLine()) {
        row.setLineWidth(width);
        row.setPosition(QPointF(0, y));
        y += row.height();
    }
    entry.layout->endLayout();
    entry.height = qMax(1, int(std::ceil(y)));
    return m_layouts.emplace(line, std::move(entry)).first->second;
}

void ReportView::updateScrollRange()
{
    QScrollBar* bar = verticalScrollBar();
    const int lines = lineCount();
    const int height = viewport()->height();
    // The highest first line that still fills the view down to the last line.
    int top = lines;
    int used = 0;
    while (top > 0) {
        const int h = layoutOf(top - 1).height;
        if (used + h > height && top < lines)
            break;
        used += h;
        --top;
    }
    const int lineHeight = qMax(1, fontMetrics().lineSpacing());
    bar->setPageStep(qMax(1, height / lineHeight - 1));
    bar->setRange(0, qMax(0, qMin(top, lines - 1)));
    m_lineOffset = lines > 0 ? qBound(0, m_lineOffset, roomInside(firstVisibleLine())) : 0;
}

int ReportView::roomInside(int line) const
{
    if (line < 0 || line >= lineCount())
        return 0;
    return qMax(0, layoutOf(line).height - viewport()->height());
}

bool ReportView::scrollInside(int pixels)
{
    const int offset = qBound(0, m_lineOffset + pixels, roomInside(firstVisibleLine()));
    if (offset == m_lineOffset)
        return false;
    m_lineOffset = offset;
    viewport()->update();
    return true;
}

void ReportView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollRange();
    // Lines wrap anew (a scroll bar that comes takes width too): the end stays in view.
    if (m_atEnd)
        scrollToEnd();
}

void ReportView::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        m_layouts.clear();
        updateScrollRange();
        viewport()->update();
    }
}

void ReportView::scrollContentsBy(int, int)
{
    // Another first line: from its top.
    m_lineOffset = 0;
    m_atEnd = false;
    viewport()->update();
}

void ReportView::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    const int height = viewport()->height();
    const qsizetype selFrom = qMin(m_anchor, m_cursor);
    const qsizetype selTo = qMax(m_anchor, m_cursor);
    const QPalette::ColorGroup group = isActiveWindow() ? QPalette::Active : QPalette::Inactive;
    QTextCharFormat selected;
    selected.setBackground(palette().brush(group, QPalette::Highlight));
    selected.setForeground(palette().brush(group, QPalette::HighlightedText));
    painter.setPen(palette().color(QPalette::Text));

    // The caret, where the keyboard is and while it blinks on.
    const bool caret = hasFocus() && m_caretShown;
    const int caretLine = lineOf(m_cursor);
    const int caretWidth = style()->pixelMetric(QStyle::PM_TextCursorWidth, nullptr, this);
    if (caret && m_starts.empty())
        painter.fillRect(Margin, 0, caretWidth, fontMetrics().height(), palette().brush(QPalette::Text));

    int y = -m_lineOffset;
    for (int line = firstVisibleLine(); line < lineCount() && y < height; ++line) {
        const Layout& entry = layoutOf(line);
        QList<QTextLayout::FormatRange> ranges;
        const qsizetype start = lineStart(line);
        const qsizetype end = lineEnd(line);
        if (selFrom < selTo && selFrom <= end && selTo > start) {
            const int from = unitOfByte(line, qMax(selFrom, start));
            const int to = unitOfByte(line, qMin(selTo, end));
            if (to > from)
                ranges.append({from, to - from, selected});
        }
        entry.layout->draw(&painter, QPointF(Margin, y), ranges);
        // A selected line end shows as a narrow mark after the line's text.
        if (selFrom <= end && selTo > end && end < m_text.size()) {
            const QTextLine last = entry.layout->lineAt(entry.layout->lineCount() - 1);
            painter.fillRect(QRectF(Margin + last.naturalTextWidth(), y + last.y(), fontMetrics().averageCharWidth(),
                                    last.height()),
                             selected.background());
        }
        if (caret && line == caretLine)
            entry.layout->drawCursor(&painter, QPointF(Margin, y), unitOfByte(line, m_cursor), caretWidth);
        y += entry.height;
    }
    // Where the keyboard is: the view's own mark, as the text fills it to its edges.
    if (hasFocus())
        accessibility::drawFocusRing(&painter, viewport()->rect(), palette());
}

void ReportView::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    restartBlink();
}

void ReportView::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    m_blink.stop();
    viewport()->update();
}

void ReportView::restartBlink()
{
    // Shown at once wherever it went; blinking as the desktop asks (not at all with 0).
    m_caretShown = true;
    const int flash = QApplication::cursorFlashTime();
    if (hasFocus() && flash > 0)
        m_blink.start(flash / 2, this);
    else
        m_blink.stop();
    viewport()->update();
}

void ReportView::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_blink.timerId()) {
        QAbstractScrollArea::timerEvent(event);
        return;
    }
    m_caretShown = !m_caretShown;
    if (const std::optional<int> top = caretTop())
        viewport()->update(Margin + int(caretX()) - 2, *top, 8, fontMetrics().height() + 2);
}

// --- Selection -----------------------------------------------------------------------

int ReportView::selectionStart() const
{
    return int(charsBefore(qMin(m_anchor, m_cursor)));
}

int ReportView::selectionLength() const
{
    return int(charsBefore(qMax(m_anchor, m_cursor)) - charsBefore(qMin(m_anchor, m_cursor)));
}

QString ReportView::selectedText() const
{
    const qsizetype from = qMin(m_anchor, m_cursor);
    return QString::fromUtf8(m_text.constData() + from, qMax(m_anchor, m_cursor) - from);
}

void ReportView::setSelection(int start, int length)
{
    const qsizetype from = byteAt(qMax(0, start));
    const qsizetype to = qMax(from, byteAt(qsizetype(qMax(0, start)) + qMax(0, length)));
    selectBytes(from, to);
}

void ReportView::select(int anchor, int caret)
{
    selectBytes(byteAt(qMax(0, anchor)), byteAt(qMax(0, caret)));
}

int ReportView::anchorPosition() const
{
    return int(charsBefore(m_anchor));
}

void ReportView::selectBytes(qsizetype anchor, qsizetype cursor)
{
    anchor = qBound<qsizetype>(0, anchor, m_text.size());
    cursor = qBound<qsizetype>(0, cursor, m_text.size());
    if (anchor == m_anchor && cursor == m_cursor) {
        // Left where it was while the text under it moved: a reader hears
        // where it is now.
        if (m_retellCaret)
            tellCursor();
        return;
    }
    m_anchor = anchor;
    m_cursor = cursor;
    viewport()->update();
    emit selectionChanged();
    tellCursor();
}

void ReportView::selectAll()
{
    selectBytes(0, m_text.size());
    publishSelection();
}

void ReportView::copy() const
{
    if (selectionLength() > 0)
        QApplication::clipboard()->setText(selectedText());
}

void ReportView::publishSelection() const
{
    QClipboard* clipboard = QApplication::clipboard();
    if (clipboard->supportsSelection() && selectionLength() > 0)
        clipboard->setText(selectedText(), QClipboard::Selection);
}

void ReportView::setCursorPosition(qsizetype position, bool keepAnchor)
{
    selectBytes(keepAnchor ? m_anchor : position, position);
}

// --- Scrolling -------------------------------------------------------------------------

int ReportView::firstVisibleLine() const
{
    return verticalScrollBar()->value();
}

void ReportView::scrollToLine(int line)
{
    m_atEnd = false;
    verticalScrollBar()->setValue(line);
}

void ReportView::scrollToEnd()
{
    QScrollBar* bar = verticalScrollBar();
    bar->setValue(bar->maximum());
    // A last line taller than the view shows its end.
    if (bar->maximum() == lineCount() - 1)
        scrollInside(roomInside(bar->maximum()));
    m_atEnd = true;
}

// --- Mouse and keys ---------------------------------------------------------------------

qsizetype ReportView::positionAt(const QPoint& point) const
{
    if (m_starts.empty())
        return 0;
    int line = firstVisibleLine();
    if (point.y() < 0)
        return lineStart(qMax(0, line - 1));
    int y = -m_lineOffset;
    for (; line < lineCount(); ++line) {
        const Layout& entry = layoutOf(line);
        if (point.y() < y + entry.height) {
            const qreal inside = point.y() - y;
            for (int i = 0; i < entry.layout->lineCount(); ++i) {
                const QTextLine row = entry.layout->lineAt(i);
                if (inside < row.y() + row.height() || i + 1 == entry.layout->lineCount())
                    return byteOfUnit(line, row.xToCursor(point.x() - Margin));
            }
        }
        y += entry.height;
    }
    return m_text.size();
}

void ReportView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    m_goalX = -1;
    setCursorPosition(positionAt(event->position().toPoint()), event->modifiers() & Qt::ShiftModifier);
    restartBlink();
    m_dragging = true;
    m_dragPoint = event->position().toPoint();
}

void ReportView::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_dragging)
        return;
    m_dragPoint = event->position().toPoint();
    setCursorPosition(positionAt(m_dragPoint), true);
    const bool outside = m_dragPoint.y() < 0 || m_dragPoint.y() >= viewport()->height();
    if (outside && !m_dragTimer->isActive())
        m_dragTimer->start();
    else if (!outside)
        m_dragTimer->stop();
}

void ReportView::dragScroll()
{
    if (!m_dragging) {
        m_dragTimer->stop();
        return;
    }
    QScrollBar* bar = verticalScrollBar();
    bar->setValue(bar->value() + (m_dragPoint.y() < 0 ? -1 : 1));
    setCursorPosition(positionAt(m_dragPoint), true);
}

void ReportView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && m_dragging) {
        m_dragging = false;
        m_dragTimer->stop();
        publishSelection();
    }
}

void ReportView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // The word under the pointer.
    const qsizetype at = positionAt(event->position().toPoint());
    const int line = lineOf(at);
    if (m_starts.empty())
        return;
    const int unit = unitOfByte(line, at);
    int from = unit;
    int to = unit;
    // The word the pointer is on, or the one it is just after.
    for (const auto& [start, end] : wordsOf(lineText(line))) {
        if (start > unit)
            break;
        if (unit <= end) {
            from = start;
            to = end;
            if (unit < end)
                break;
        }
    }
    selectBytes(byteOfUnit(line, from), byteOfUnit(line, to));
    publishSelection();
}

void ReportView::keyPressEvent(QKeyEvent* event)
{
    m_atEnd = false;
    if (event == QKeySequence::Copy) {
        copy();
    } else if (event == QKeySequence::SelectAll) {
        selectAll();
    } else if (moveCaret(event)) {
        // The view followed the caret.
    } else if (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) {
        event->ignore();   // tabs move the focus on
    } else {
        QAbstractScrollArea::keyPressEvent(event);
    }
}

void ReportView::wheelEvent(QWheelEvent* event)
{
    // Inside a line taller than the view first, three rows a notch.
    m_atEnd = false;
    const int pixels = -event->angleDelta().y() * 3 * fontMetrics().lineSpacing() / 120;
    if (pixels != 0 && scrollInside(pixels)) {
        event->accept();
        return;
    }
    QAbstractScrollArea::wheelEvent(event);
}

void ReportView::contextMenuEvent(QContextMenuEvent* event)
{
    // In the user's language, each item with a letter of its own.
    const QStringList texts =
        Mnemonics::assign({LocalizationModule::LabelEditCopy(), LocalizationModule::LabelEditSelectAll()});
    QMenu menu(this);
    QAction* copyItem = menu.addAction(texts.at(0), this, &ReportView::copy);
    copyItem->setShortcut(QKeySequence::Copy);
    copyItem->setEnabled(selectionLength() > 0);
    QAction* all = menu.addAction(texts.at(1), this, &ReportView::selectAll);
    all->setShortcut(QKeySequence::SelectAll);
    all->setEnabled(!m_text.isEmpty());
    // From the keyboard (the menu key, Shift+F10) it opens at the caret when that shows.
    QPoint at = event->globalPos();
    if (event->reason() == QContextMenuEvent::Keyboard)
        if (const std::optional<int> top = caretTop(); top && *top >= 0 && *top < viewport()->height())
            at = viewport()->mapToGlobal(QPoint(Margin + int(caretX()), *top + fontMetrics().height()));
    menu.exec(at);
}

// --- The caret ---------------------------------------------------------------------------

bool ReportView::moveCaret(QKeyEvent* event)
{
    struct Binding {
        QKeySequence::StandardKey move;
        QKeySequence::StandardKey select;
        Step step;
    };
    static constexpr Binding bindings[] = {
        {QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar, Step::NextCharacter},
        {QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar, Step::PreviousCharacter},
        {QKeySequence::MoveToNextWord, QKeySequence::SelectNextWord, Step::NextWord},
        {QKeySequence::MoveToPreviousWord, QKeySequence::SelectPreviousWord, Step::PreviousWord},
        {QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine, Step::NextRow},
        {QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine, Step::PreviousRow},
        {QKeySequence::MoveToNextPage, QKeySequence::SelectNextPage, Step::NextPage},
        {QKeySequence::MoveToPreviousPage, QKeySequence::SelectPreviousPage, Step::PreviousPage},
        {QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine, Step::StartOfRow},
        {QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine, Step::EndOfRow},
        {QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument, Step::StartOfText},
        {QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument, Step::EndOfText},
    };
    for (const Binding& binding : bindings) {
        const bool selecting = event->matches(binding.select);
        if (!selecting && !event->matches(binding.move))
            continue;
        const Step step = binding.step;
        const bool vertical = step == Step::NextRow || step == Step::PreviousRow || step == Step::NextPage
            || step == Step::PreviousPage;
        if (!vertical)
            m_goalX = -1;
        else if (m_goalX < 0)
            m_goalX = caretX();
        // A page keeps the caret where it is on the screen, the text moving under it.
        const bool page = step == Step::NextPage || step == Step::PreviousPage;
        const std::optional<int> top = page ? caretTop() : std::nullopt;
        qsizetype to = 0;
        if (!selecting && m_anchor != m_cursor && (step == Step::NextCharacter || step == Step::PreviousCharacter))
            // A selection folds to the side the arrow points to.
            to = step == Step::NextCharacter ? qMax(m_anchor, m_cursor) : qMin(m_anchor, m_cursor);
        else
            to = stepFrom(m_cursor, step);
        setCursorPosition(to, selecting);
        if (top && *top >= 0 && *top < viewport()->height() && !m_starts.empty()) {
            const int line = lineOf(m_cursor);
            place(line, int(layoutOf(line).layout->lineAt(rowOf(line, m_cursor)).y()), *top);
        }
        if (step == Step::EndOfText)
            scrollToEnd();   // and stays there when the view's size changes
        else
            showCaret();
        restartBlink();
        if (selecting)
            publishSelection();
        return true;
    }
    return false;
}

qsizetype ReportView::lastPosition() const
{
    return m_starts.empty() ? 0 : lineEnd(lineCount() - 1);
}

int ReportView::rowOf(int line, qsizetype position) const
{
    const QTextLine row = layoutOf(line).layout->lineForTextPosition(unitOfByte(line, position));
    return row.isValid() ? row.lineNumber() : 0;
}

qreal ReportView::caretX() const
{
    if (m_starts.empty())
        return 0;
    const int line = lineOf(m_cursor);
    const int unit = unitOfByte(line, m_cursor);
    const QTextLine row = layoutOf(line).layout->lineForTextPosition(unit);
    return row.isValid() ? row.cursorToX(unit) : 0;
}

int ReportView::pageRows() const
{
    return qMax(1, viewport()->height() / qMax(1, fontMetrics().lineSpacing()) - 1);
}

qsizetype ReportView::rowsFrom(qsizetype position, int rows, qreal x) const
{
    if (m_starts.empty())
        return 0;
    // Rows of wrapped lines are laid out one line at a time, only those passed.
    int line = lineOf(position);
    int row = rowOf(line, position);
    for (; rows > 0; --rows) {
        if (row + 1 < layoutOf(line).layout->lineCount()) {
            ++row;
        } else if (line + 1 < lineCount()) {
            ++line;
            row = 0;
        } else {
            return lastPosition();   // below the last row: the end of the text
        }
    }
    for (; rows < 0; ++rows) {
        if (row > 0) {
            --row;
        } else if (line > 0) {
            --line;
            row = layoutOf(line).layout->lineCount() - 1;
        } else {
            return 0;   // above the first row: the start of the text
        }
    }
    const QTextLine target = layoutOf(line).layout->lineAt(row);
    return target.isValid() ? byteOfUnit(line, target.xToCursor(x)) : lineStart(line);
}

qsizetype ReportView::stepFrom(qsizetype position, Step step) const
{
    if (m_starts.empty())
        return 0;
    switch (step) {
    case Step::StartOfText:
        return 0;
    case Step::EndOfText:
        return lastPosition();
    case Step::NextRow:
        return rowsFrom(position, 1, m_goalX);
    case Step::PreviousRow:
        return rowsFrom(position, -1, m_goalX);
    case Step::NextPage:
        return rowsFrom(position, pageRows(), m_goalX);
    case Step::PreviousPage:
        return rowsFrom(position, -pageRows(), m_goalX);
    default:
        break;
    }
    const int line = lineOf(position);
    const QTextLayout& layout = *layoutOf(line).layout;
    const int unit = unitOfByte(line, position);
    switch (step) {
    case Step::NextCharacter:
    case Step::NextWord:
        // On over the line end to the next line's start.
        if (unit >= layout.text().size())
            return line + 1 < lineCount() ? lineStart(line + 1) : lastPosition();
        if (step == Step::NextCharacter)
            return byteOfUnit(line, layout.nextCursorPosition(unit));
        // To the next word's start, else the line's end.
        for (const auto& [start, end] : wordsOf(layout.text()))
            if (start > unit)
                return byteOfUnit(line, start);
        return byteOfUnit(line, int(layout.text().size()));
    case Step::PreviousCharacter:
    case Step::PreviousWord:
        if (unit > 0) {
            if (step == Step::PreviousCharacter)
                return byteOfUnit(line, layout.previousCursorPosition(unit));
            // To the start of the word the caret is in or after, else the line's.
            int to = 0;
            for (const auto& [start, end] : wordsOf(layout.text()))
                if (start < unit)
                    to = start;
            return byteOfUnit(line, to);
        }
        if (line == 0)
            return 0;
        // Back over the line end: to the line before's end, or its last word.
        if (step == Step::PreviousCharacter)
            return lineEnd(line - 1);
        {
            const QList<std::pair<int, int>> words = wordsOf(layoutOf(line - 1).layout->text());
            return byteOfUnit(line - 1, words.isEmpty() ? 0 : words.last().first);
        }
    case Step::StartOfRow:
    case Step::EndOfRow: {
        const QTextLine row = layout.lineForTextPosition(unit);
        if (!row.isValid())
            return lineStart(line);
        if (step == Step::StartOfRow)
            return byteOfUnit(line, row.textStart());
        // A wrapped row ends before the blank it broke at, so the caret stays on it.
        int end = row.textStart() + row.textLength();
        if (row.lineNumber() + 1 < layout.lineCount() && end > row.textStart() && layout.text().at(end - 1).isSpace())
            --end;
        return byteOfUnit(line, end);
    }
    default:
        return position;
    }
}

std::optional<int> ReportView::caretTop() const
{
    if (m_starts.empty())
        return 0;
    const int line = lineOf(m_cursor);
    const std::optional<int> top = lineTop(line);
    if (!top)
        return std::nullopt;
    return *top + int(layoutOf(line).layout->lineAt(rowOf(line, m_cursor)).y());
}

void ReportView::showCaret()
{
    if (m_starts.empty())
        return;
    const int line = lineOf(m_cursor);
    const QTextLine row = layoutOf(line).layout->lineAt(rowOf(line, m_cursor));
    const int rowTop = int(row.y());
    const int rowBottom = int(std::ceil(row.y() + row.height()));
    const int height = viewport()->height();
    if (const std::optional<int> top = lineTop(line); top && *top + rowTop >= 0 && *top + rowBottom <= height)
        return;
    const bool above = line < firstVisibleLine() || (line == firstVisibleLine() && rowTop < m_lineOffset);
    if (above)
        place(line, rowTop, 0);
    else
        place(line, rowBottom, height);
}

void ReportView::place(int line, int yInLine, int yInView)
{
    // The scroll bar counts whole lines: the lines above come in while they
    // fit whole; only the line itself, when taller than the view, shows in part.
    int first = line;
    int offset = yInLine - yInView;   // pixels of the first line above the view
    while (offset < 0 && first > 0) {
        const int above = layoutOf(first - 1).height;
        if (above > -offset)
            break;
        --first;
        offset += above;
    }
    offset = qBound(0, offset, roomInside(first));
    QScrollBar* bar = verticalScrollBar();
    bar->setValue(first);
    // Clamped, the view is at its end, where the last lines fill it.
    m_lineOffset = bar->value() == first ? offset : 0;
    viewport()->update();
}

// --- What a screen reader reads -------------------------------------------------------

int ReportView::characterCount() const
{
    return int(charsBefore(m_text.size()));
}

int ReportView::cursorPosition() const
{
    return int(charsBefore(m_cursor));
}

std::optional<int> ReportView::lineTop(int line) const
{
    const int height = viewport()->height();
    int y = -m_lineOffset;
    for (int at = firstVisibleLine(); at < lineCount() && y < height; ++at) {
        if (at == line)
            return y;
        y += layoutOf(at).height;
    }
    return std::nullopt;
}

QRect ReportView::characterRect(qsizetype byte) const
{
    if (m_starts.empty())
        return {};
    const int line = lineOf(byte);
    const std::optional<int> top = lineTop(line);
    if (!top)
        return {};
    const Layout& entry = layoutOf(line);
    const int unit = unitOfByte(line, byte);
    const QTextLine row = entry.layout->lineForTextPosition(unit);
    if (!row.isValid())
        return {};
    const qreal from = row.cursorToX(unit);
    const qreal to = unit < entry.layout->text().size() ? row.cursorToX(unit + 1) : from + fontMetrics().averageCharWidth();
    return QRect(Margin + int(from), *top + int(row.y()), qMax(1, int(std::ceil(to - from))), int(std::ceil(row.height())));
}

void ReportView::tellTrimmedAndAppended(qsizetype removedChars, qsizetype appendedFrom)
{
    if (!accessibility::listening())
        return;
    // One event for the lines that went at the top and one for what came,
    // however many lines each holds: a reader is not flooded line by line.
    if (removedChars > 0) {
        QAccessibleTextRemoveEvent removed(this, 0, QString(removedChars, QLatin1Char(' ')));
        accessibility::tell(&removed);
    }
    if (appendedFrom < m_text.size()) {
        QAccessibleTextInsertEvent inserted(this, int(charsBefore(appendedFrom)),
                                            QString::fromUtf8(m_text.constData() + appendedFrom,
                                                              m_text.size() - appendedFrom));
        accessibility::tell(&inserted);
    }
}

void ReportView::tellReplaced(qsizetype oldChars)
{
    if (!accessibility::listening() || (oldChars == 0 && m_text.isEmpty()))
        return;
    // The old text's length is what matters to a reader; its characters are gone.
    const QString removed(oldChars, QLatin1Char(' '));
    if (m_text.isEmpty()) {
        QAccessibleTextRemoveEvent event(this, 0, removed);
        accessibility::tell(&event);
    } else if (oldChars == 0) {
        QAccessibleTextInsertEvent event(this, 0, toPlainText());
        accessibility::tell(&event);
    } else {
        QAccessibleTextUpdateEvent event(this, 0, removed, toPlainText());
        accessibility::tell(&event);
    }
}

void ReportView::tellCursor()
{
    if (!accessibility::listening()) {
        m_toldAnchor = m_toldCursor = -1;
        m_retellCaret = false;
        return;
    }
    const int anchor = anchorPosition();
    const int cursor = cursorPosition();
    // What is selected, as a reader sees it: nothing, or a range.
    auto selected = [](int a, int c) { return a == c ? std::pair{-1, -1} : std::pair{qMin(a, c), qMax(a, c)}; };
    const std::pair<int, int> range = selected(anchor, cursor);
    // Where the text moved under the caret and the selection, they are told
    // again though their offsets are the same.
    const bool retell = std::exchange(m_retellCaret, false);
    const bool caretMoved = cursor != m_toldCursor || retell;
    const bool rangeChanged = range != selected(m_toldAnchor, m_toldCursor) || (retell && range.first >= 0);
    m_toldAnchor = anchor;
    m_toldCursor = cursor;
    if (caretMoved) {
        QAccessibleTextCursorEvent event(this, cursor);
        accessibility::tell(&event);
    }
    if (rangeChanged) {
        QAccessibleTextSelectionEvent event(this, range.first < 0 ? cursor : range.first,
                                            range.first < 0 ? cursor : range.second);
        event.setCursorPosition(cursor);
        accessibility::tell(&event);
    }
}

namespace {
// Where the pieces a reader asks for begin, in order, from 0 to the end of
// the text: lines (each with its line end), words and the blanks between
// them, sentences, or characters as the eye sees them. Each step of the
// finder moves on, and it answers -1 past the end: the walk ends.
QList<int> boundariesOf(const QString& text, QAccessible::TextBoundaryType type)
{
    QList<int> at{0};
    if (type == QAccessible::LineBoundary) {
        for (qsizetype i = text.indexOf(QLatin1Char('\n')); i >= 0 && i + 1 < text.size();
             i = text.indexOf(QLatin1Char('\n'), i + 1))
            at << int(i + 1);
    } else if (type == QAccessible::WordBoundary) {
        // The words the keys stop at, and what lies between them.
        for (const auto& [start, end] : wordsOf(text))
            for (const int bound : {start, end})
                if (bound > at.last() && bound < text.size())
                    at << bound;
    } else {
        const QTextBoundaryFinder::BoundaryType kind = type == QAccessible::CharBoundary ? QTextBoundaryFinder::Grapheme
                                                                                          : QTextBoundaryFinder::Sentence;
        QTextBoundaryFinder finder(kind, text);
        for (qsizetype p = finder.toNextBoundary(); p > 0 && p < text.size(); p = finder.toNextBoundary())
            at << int(p);
    }
    if (!text.isEmpty())
        at << int(text.size());
    return at;
}
} // namespace

qsizetype ReportViewAccessible::byteOf(int offset) const
{
    const ReportView* v = view();
    return offset < 0 ? v->m_text.size() : v->byteAt(offset);
}

void ReportViewAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const
{
    *startOffset = *endOffset = 0;
    if (selectionIndex == 0 && view()->selectionLength() > 0) {
        *startOffset = view()->selectionStart();
        *endOffset = *startOffset + view()->selectionLength();
    }
}

int ReportViewAccessible::selectionCount() const
{
    return view()->selectionLength() > 0 ? 1 : 0;
}

void ReportViewAccessible::addSelection(int startOffset, int endOffset)
{
    // One selection at most: the new one takes the old one's place.
    setSelection(0, startOffset, endOffset);
}

void ReportViewAccessible::removeSelection(int selectionIndex)
{
    if (selectionIndex == 0)
        view()->setCursorPosition(view()->m_cursor, false);   // the selection folds to the caret
}

void ReportViewAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    if (selectionIndex != 0)
        return;
    const int from = qMin(startOffset, endOffset);
    view()->setSelection(from, qAbs(endOffset - startOffset));
}

int ReportViewAccessible::cursorPosition() const
{
    return view()->cursorPosition();
}

void ReportViewAccessible::setCursorPosition(int position)
{
    view()->setCursorPosition(byteOf(position), false);
    view()->showCaret();
}

QString ReportViewAccessible::text(int startOffset, int endOffset) const
{
    const ReportView* v = view();
    const qsizetype from = v->byteAt(qMax(0, startOffset));
    const qsizetype to = byteOf(endOffset);
    if (to <= from)
        return {};
    return QString::fromUtf8(v->m_text.constData() + from, to - from);
}

QString ReportViewAccessible::textNear(Side side, int offset, QAccessible::TextBoundaryType type, int* startOffset,
                                       int* endOffset) const
{
    *startOffset = *endOffset = -1;
    const ReportView* v = view();
    const int count = characterCount();
    if (offset == -1)
        offset = count;
    if (v->m_starts.empty() || offset < 0 || offset > count || type == QAccessible::NoBoundary)
        return {};
    if (type == QAccessible::ParagraphBoundary)
        type = QAccessible::LineBoundary;   // a report line is a paragraph
    // The offset's line and one on either side, with their line ends: no
    // piece a reader asks for reaches further (a line end ends words and
    // sentences), and the report may be long.
    const int line = v->lineOf(v->byteAt(offset));
    const int first = qMax(0, line - 1);
    const int last = qMin(v->lineCount() - 1, line + 1);
    const qsizetype fromByte = v->lineStart(first);
    const qsizetype toByte = last + 1 < v->lineCount() ? v->lineStart(last + 1) : v->m_text.size();
    const int base = int(v->charsBefore(fromByte));
    const QString piece = QString::fromUtf8(v->m_text.constData() + fromByte, toByte - fromByte);
    const QList<int> bounds = boundariesOf(piece, type);
    const int size = int(piece.size());
    const int local = offset - base;
    auto segmentAt = [&bounds](int at) {
        const qsizetype i = std::upper_bound(bounds.begin(), bounds.end(), at) - bounds.begin() - 1;
        return std::pair{bounds[i], bounds[i + 1]};
    };
    // The piece the offset is in; at the very end of the text none, but an
    // unfinished last line.
    auto [from, to] = local < size ? segmentAt(local) : std::pair{size, size};
    if (local >= size && type == QAccessible::LineBoundary && !piece.endsWith(QLatin1Char('\n')))
        std::tie(from, to) = segmentAt(size - 1);
    switch (side) {
    case Side::At:
        break;
    case Side::Before:
        if (from == 0)
            return {};   // the text's first piece
        std::tie(from, to) = segmentAt(from - 1);
        break;
    case Side::After:
        if (to >= size)
            return {};   // the text's last piece
        std::tie(from, to) = segmentAt(to);
        break;
    }
    *startOffset = base + from;
    *endOffset = base + to;
    return piece.mid(from, to - from);
}

QString ReportViewAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                                               int* endOffset) const
{
    return textNear(Side::Before, offset, boundaryType, startOffset, endOffset);
}

QString ReportViewAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                                              int* endOffset) const
{
    return textNear(Side::After, offset, boundaryType, startOffset, endOffset);
}

QString ReportViewAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                                           int* endOffset) const
{
    return textNear(Side::At, offset, boundaryType, startOffset, endOffset);
}

int ReportViewAccessible::characterCount() const
{
    return view()->characterCount();
}

QRect ReportViewAccessible::characterRect(int offset) const
{
    const QRect inView = view()->characterRect(byteOf(offset));
    if (inView.isEmpty())
        return {};
    return QRect(view()->viewport()->mapToGlobal(inView.topLeft()), inView.size());
}

int ReportViewAccessible::offsetAtPoint(const QPoint& point) const
{
    const QPoint inView = view()->viewport()->mapFromGlobal(point);
    if (!view()->viewport()->rect().contains(inView))
        return -1;
    return int(view()->charsBefore(view()->positionAt(inView)));
}

void ReportViewAccessible::scrollToSubstring(int startIndex, int)
{
    ReportView* v = view();
    if (v->m_starts.empty())
        return;
    const int line = v->lineOf(byteOf(startIndex));
    if (!v->lineTop(line) || line < v->firstVisibleLine())
        v->scrollToLine(line);
}

QString ReportViewAccessible::attributes(int, int* startOffset, int* endOffset) const
{
    // One plain look throughout.
    *startOffset = 0;
    *endOffset = characterCount();
    return {};
}
