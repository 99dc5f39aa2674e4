#include "ui/windows/ReportView.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
constexpr int Margin = 3;
// Laid-out lines kept between paints; a screenful is a few dozen.
constexpr int LayoutCacheSize = 400;

bool isWordCharacter(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}
} // namespace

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
}

ReportView::~ReportView() = default;

// --- Text and its index ---------------------------------------------------------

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
    m_text.swap(utf8);
    m_starts.swap(lineStarts);
    m_anchor = m_cursor = 0;
    textReplaced();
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
    if (excess > 0) {
        const qsizetype cut = excess < qsizetype(m_starts.size()) ? m_starts[size_t(excess)] : m_text.size();
        m_text.remove(0, cut);
        m_starts.erase(m_starts.begin(), m_starts.begin() + excess);
        for (qsizetype& start : m_starts)
            start -= cut;
        m_anchor = qMax<qsizetype>(0, m_anchor - cut);
        m_cursor = qMax<qsizetype>(0, m_cursor - cut);
    }
    // What went at the top cannot make the rest wider; only what came can.
    for (const char c : utf8)
        m_ascii = m_ascii && (static_cast<unsigned char>(c) & 0x80) == 0;
    m_charStarts.clear();
    textChanged();
}

void ReportView::clear()
{
    QByteArray none;
    std::vector<qsizetype> starts;
    swapText(none, starts);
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
    entry.layout = std::make_unique<QTextLayout>(lineText(line), font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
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
        y += entry.height;
    }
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
    if (from == m_anchor && to == m_cursor)
        return;
    m_anchor = from;
    m_cursor = to;
    viewport()->update();
    emit selectionChanged();
}

void ReportView::selectAll()
{
    m_anchor = 0;
    setCursorPosition(m_text.size(), true);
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
    position = qBound<qsizetype>(0, position, m_text.size());
    if (!keepAnchor)
        m_anchor = position;
    if (position == m_cursor && !keepAnchor)
        return;
    m_cursor = position;
    viewport()->update();
    emit selectionChanged();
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
    setCursorPosition(positionAt(event->position().toPoint()), event->modifiers() & Qt::ShiftModifier);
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
    const QString text = lineText(line);
    int from = unitOfByte(line, at);
    int to = from;
    while (from > 0 && isWordCharacter(text.at(from - 1)))
        --from;
    while (to < text.size() && isWordCharacter(text.at(to)))
        ++to;
    m_anchor = byteOfUnit(line, from);
    setCursorPosition(byteOfUnit(line, to), true);
    publishSelection();
}

void ReportView::keyPressEvent(QKeyEvent* event)
{
    m_atEnd = false;
    if (event == QKeySequence::Copy) {
        copy();
    } else if (event == QKeySequence::SelectAll) {
        selectAll();
    } else if (event == QKeySequence::MoveToStartOfDocument) {
        scrollToLine(0);
        scrollInside(-m_lineOffset);
    } else if (event == QKeySequence::MoveToEndOfDocument) {
        scrollToEnd();
    } else if ((event->key() == Qt::Key_Down && scrollInside(fontMetrics().lineSpacing()))
               || (event->key() == Qt::Key_Up && scrollInside(-fontMetrics().lineSpacing()))
               || (event->key() == Qt::Key_PageDown && scrollInside(viewport()->height() - fontMetrics().lineSpacing()))
               || (event->key() == Qt::Key_PageUp && scrollInside(fontMetrics().lineSpacing() - viewport()->height()))) {
        // Inside a line taller than the view.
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
    QMenu menu(this);
    QAction* copyItem = menu.addAction(tr("&Copy"), this, &ReportView::copy);
    copyItem->setShortcut(QKeySequence::Copy);
    copyItem->setEnabled(selectionLength() > 0);
    QAction* all = menu.addAction(tr("Select All"), this, &ReportView::selectAll);
    all->setShortcut(QKeySequence::SelectAll);
    all->setEnabled(!m_text.isEmpty());
    menu.exec(event->globalPos());
}
