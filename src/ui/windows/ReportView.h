#pragma once

#include <QAbstractScrollArea>
#include <QString>

#include <memory>
#include <unordered_map>
#include <vector>

class QTextLayout;
class QTimer;

// A read-only view of a long plain text that lays out only the lines on
// screen, over an index of where each line starts. Lines wrap at the view's
// width. The vertical scroll bar counts lines: its value is the first visible
// line. A selection is a start and a length in characters of the text.
//
// A text of 100,000 lines is taken in a few milliseconds and scrolls as fast
// as a short one; a line end closes a line, so a final one opens none.
class ReportView : public QAbstractScrollArea
{
    Q_OBJECT
public:
    explicit ReportView(QWidget* parent = nullptr);
    ~ReportView() override;

    // The whole text in place of the old one.
    void setText(const QString& text);
    // The same, with the line starts already found (lineStartsOf, which may
    // run on another thread).
    void setText(QString text, std::vector<qsizetype> lineStarts);
    static std::vector<qsizetype> lineStartsOf(const QString& text);
    // Text after the old one; then whole lines go from the top until at most
    // maxLines remain.
    void appendText(const QString& text, int maxLines);
    void clear();

    const QString& toPlainText() const { return m_text; }
    int lineCount() const { return int(m_starts.size()); }

    // --- Selection, in characters of the text
    int selectionStart() const;
    int selectionLength() const;
    QString selectedText() const;
    // Clamped to the text.
    void setSelection(int start, int length);
    void selectAll();
    void copy() const;

    // --- Scrolling, by lines
    int firstVisibleLine() const;
    // Clamped to the range the scroll bar allows.
    void scrollToLine(int line);
    // The last line at the bottom of the view.
    void scrollToEnd();

signals:
    void selectionChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    struct Layout {
        std::unique_ptr<QTextLayout> layout;
        int height = 0;
    };

    // Line starts from position `from` on (a line start itself, or the old end).
    static void indexFrom(const QString& text, qsizetype from, std::vector<qsizetype>& starts);
    // The characters of a line, without its line end.
    qsizetype lineStart(int line) const { return m_starts[size_t(line)]; }
    qsizetype lineEnd(int line) const;
    int lineOf(qsizetype position) const;
    const Layout& layoutOf(int line) const;
    void textChanged();
    void updateScrollRange();
    int textWidth() const;
    // The character position under a point of the viewport.
    qsizetype positionAt(const QPoint& point) const;
    void setCursorPosition(qsizetype position, bool keepAnchor);
    void dragScroll();
    void publishSelection() const;

    QString m_text;
    std::vector<qsizetype> m_starts;   // where each line starts, ascending
    mutable std::unordered_map<int, Layout> m_layouts;   // the lines laid out lately, at m_layoutWidth
    mutable int m_layoutWidth = -1;
    qsizetype m_anchor = 0;   // the selection runs from the anchor to the cursor
    qsizetype m_cursor = 0;
    bool m_dragging = false;
    QPoint m_dragPoint;
    QTimer* m_dragTimer = nullptr;
};
