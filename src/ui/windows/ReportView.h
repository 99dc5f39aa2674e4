#pragma once

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QByteArray>
#include <QRect>
#include <QString>

#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

class QTextLayout;
class QTimer;

// A read-only view of a long plain text that lays out only the lines on
// screen, over an index of where each line starts. The text is kept as the
// UTF-8 bytes it was read as and each line is decoded when it is shown, so
// taking 100,000 lines costs no decoding and half the memory. Lines wrap at
// the view's width. The vertical scroll bar counts lines: its value is the
// first visible line. A selection is a start and a length in characters of
// the text (as a QString counts them); a line end closes a line, so a final
// one opens none. A caret follows the keys (characters, words, rows, pages,
// a row's start and end, the text's start and end; with Shift they select)
// and the view follows the caret.
class ReportView : public QAbstractScrollArea
{
    Q_OBJECT
public:
    explicit ReportView(QWidget* parent = nullptr);
    ~ReportView() override;

    // The whole text in place of the old one.
    void setText(const QString& text);
    // UTF-8 text with its line starts already found (lineStartsOf, which may
    // run on another thread). The two are swapped with the view's own: the
    // caller gets the old ones back, to fill again without new memory.
    void swapText(QByteArray& utf8, std::vector<qsizetype>& lineStarts);
    static void lineStartsOf(const QByteArray& utf8, std::vector<qsizetype>& lineStarts);
    // Text after the old one; then whole lines go from the top until at most
    // maxLines remain, holding at most maxBytes (when not negative).
    void appendText(const QByteArray& utf8, int maxLines, qsizetype maxBytes = -1);
    void clear();

    QString toPlainText() const { return QString::fromUtf8(m_text); }
    const QByteArray& utf8() const { return m_text; }
    int lineCount() const { return int(m_starts.size()); }

    // --- Selection, in characters of the text
    int selectionStart() const;
    int selectionLength() const;
    QString selectedText() const;
    // Clamped to the text.
    void setSelection(int start, int length);
    // The selection from an anchor to the caret, either way round; equal,
    // the caret alone. Clamped to the text.
    void select(int anchor, int caret);
    // Where the selection began (the caret's other end); the caret itself
    // is cursorPosition().
    int anchorPosition() const;
    void selectAll();
    void copy() const;

    // --- Scrolling, by lines
    int firstVisibleLine() const;
    // Clamped to the range the scroll bar allows.
    void scrollToLine(int line);
    // The last line at the bottom of the view (the end of it, when it is
    // taller than the view).
    void scrollToEnd();
    // How far the first visible line is scrolled into itself, in pixels: a
    // line taller than the view is read by the wheel and the keys a few rows
    // at a time before the next line comes.
    int lineOffset() const { return m_lineOffset; }

    // --- What a screen reader reads: the text by characters, words and
    // lines, the caret and the selection. Each change of the text is told as
    // one event however many lines it holds; each move of the caret as one,
    // and a change of the selection as one more. Where the text moves under
    // them (lines gone at the top, the text replaced), the caret and the
    // selection are told again when next set, though their offsets stay.
    // A word is one thing for the keys, a double click and a reader.
    int characterCount() const;
    int cursorPosition() const;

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
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    friend class ReportViewAccessible;
    struct Layout {
        std::unique_ptr<QTextLayout> layout;
        int height = 0;
    };

    // Line starts from byte `from` on (a line start itself, or the old end).
    static void indexFrom(const QByteArray& text, qsizetype from, std::vector<qsizetype>& starts);
    // The bytes of a line, without its line end.
    qsizetype lineStart(int line) const { return m_starts[size_t(line)]; }
    QString lineText(int line) const;
    // Characters and bytes: positions inside the text.
    qsizetype charsBefore(qsizetype byte) const;
    qsizetype byteAt(qsizetype chars) const;
    // Inside one line: the byte of a character index of its text, and back.
    qsizetype byteOfUnit(int line, int unit) const;
    int unitOfByte(int line, qsizetype byte) const;
    void textReplaced();
    qsizetype lineEnd(int line) const;
    int lineOf(qsizetype position) const;
    const Layout& layoutOf(int line) const;
    // Whether the text holds a word (a run without blanks) longer than
    // LongWord characters, which no row can hold whole.
    static bool hasLongWord(const QString& text);
    static constexpr qsizetype LongWord = 256;
    void textChanged();
    void updateScrollRange();
    int textWidth() const;
    // The character position under a point of the viewport.
    qsizetype positionAt(const QPoint& point) const;
    void setCursorPosition(qsizetype position, bool keepAnchor);
    // --- Where the keys take the caret (bytes)
    enum class Step { NextCharacter, PreviousCharacter, NextWord, PreviousWord, NextRow, PreviousRow, NextPage,
                      PreviousPage, StartOfRow, EndOfRow, StartOfText, EndOfText };
    bool moveCaret(QKeyEvent* event);
    qsizetype stepFrom(qsizetype position, Step step) const;
    // The row (of its line's layout) a position is drawn in, and that many
    // rows on, at the x the caret keeps while it goes up and down.
    int rowOf(int line, qsizetype position) const;
    qsizetype rowsFrom(qsizetype position, int rows, qreal x) const;
    qreal caretX() const;
    int pageRows() const;
    // The end of the last line: the caret stays before a final line end.
    qsizetype lastPosition() const;
    // The top of the caret's row in the viewport, when its line is in view.
    std::optional<int> caretTop() const;
    // The view scrolled so the caret's row is whole in it; or so that a point
    // of a line comes to a height of the viewport, as near as lines allow.
    void showCaret();
    void place(int line, int yInLine, int yInView);
    void restartBlink();
    // The selection from anchor to cursor, in bytes (clamped to the text).
    void selectBytes(qsizetype anchor, qsizetype cursor);
    void dragScroll();
    void publishSelection() const;
    // The top of a line in the viewport, when it is in view.
    std::optional<int> lineTop(int line) const;
    // Where a character of the text is drawn in the viewport (empty when out of view).
    QRect characterRect(qsizetype byte) const;
    // Screen readers hear of a change of the text: the lines taken from the
    // top (characters) and the text put at the end, or the text replaced whole.
    void tellTrimmedAndAppended(qsizetype removedChars, qsizetype appendedFrom);
    void tellReplaced(qsizetype oldChars);
    // A moved caret, and a changed selection, each as one event.
    void tellCursor();
    // How far a line can be scrolled into itself; then scrolling by pixels
    // inside the first visible line, true when it moved.
    int roomInside(int line) const;
    bool scrollInside(int pixels);

    QByteArray m_text;                   // UTF-8, line ends "\n"
    std::vector<qsizetype> m_starts;   // the byte where each line starts, ascending
    bool m_ascii = true;                 // one byte per character
    mutable std::vector<qsizetype> m_charStarts;   // characters before each line, when not ascii
    mutable std::unordered_map<int, Layout> m_layouts;   // the lines laid out lately, at m_layoutWidth
    mutable int m_layoutWidth = -1;
    int m_lineOffset = 0;     // pixels of the first visible line above the view
    bool m_atEnd = false;     // scrolled to the end, and to stay there when the view's size changes
    qsizetype m_anchor = 0;   // bytes; the selection runs from the anchor to the cursor
    qsizetype m_cursor = 0;
    qreal m_goalX = -1;       // the x the caret keeps going up and down; -1 when not going so
    int m_toldAnchor = -1;    // what a screen reader was told last, in characters; -1 unknown
    int m_toldCursor = -1;
    bool m_retellCaret = false;   // the text moved under the caret since it was told
    bool m_caretShown = true;
    QBasicTimer m_blink;
    bool m_dragging = false;
    QPoint m_dragPoint;
    QTimer* m_dragTimer = nullptr;
};
