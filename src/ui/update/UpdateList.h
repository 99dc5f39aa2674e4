#pragma once

#include <QStyledItemDelegate>
#include <QTableWidget>

#include <functional>

// The update window's list: one row per item checked. Column 0 shows a state
// picture chosen by the hidden key in column 5; column 4 holds a tick flag
// that a check box shows unless the cell was made plain. Rows are striped and
// underlined, rows keyed "icona_cannotupdate" greyed, and only clicks on
// column 4 reach the list. From the keyboard, Space and Return tick or untick
// the row that has the focus, whichever of its cells has it; on a row with
// nothing to tick, Return is left to the window (its main button). That row
// is ringed, and its cell marked, while the list has the focus. A screen
// reader hears the state picture, and the headings that show a symbol, in
// words, calls a row by its item's name, and finds each box a check box named
// after its item, ticked or not (UpdateListAccessible).
class UpdateList : public QTableWidget
{
    Q_OBJECT
public:
    enum Column { ColIcon = 0, ColName = 1, ColInstalled = 2, ColAvailable = 3, ColCheck = 4, ColKey = 5 };

    explicit UpdateList(QWidget* parent = nullptr);

    // --- The row model
    void AddRow();                                   // all cells empty, column 4 a check box
    int ListCount() const { return rowCount(); }
    int LastIndex() const { return rowCount() - 1; }
    QString Cell(int row, int column) const;
    // The text as written, on one line, with nothing in it that acts on the
    // row (OutsideText::line); the hidden key's cell takes it as it is. What
    // a screen reader reads of it, and a tooltip shows, is toldText().
    void SetCell(int row, int column, const QString& text);
    bool CellCheck(int row) const;                   // the tick flag, whatever the cell's type
    void SetCellCheck(int row, bool ticked);
    bool CellIsPlain(int row) const;
    void SetCellPlain(int row);                      // no box any more; the flag stays
    // Whether the row shows a box the user can tick now.
    bool HasBox(int row) const;
    // Locked, the boxes show as they are but cannot be ticked or unticked by
    // the mouse, the keys or a screen reader (while what they chose is
    // being installed).
    void SetBoxesLocked(bool locked);
    bool BoxesLocked() const { return m_boxesLocked; }

    // --- Words for a screen reader
    // A cell's text as a screen reader reads it and its tooltip shows it: on
    // one line, cut at ToldLength characters with an ellipsis, as a box
    // quotes a line (an updater's reason may be one endless token).
    static constexpr int ToldLength = 240;
    static QString toldText(const QString& text);
    // What the state picture of a key tells ("Can be updated"...); setting a
    // key's cell gives its row these words.
    static QString StatusName(const QString& key);
    // The row's state in more words than its key gives ("Cannot be updated:
    // needs radurir 9.0.0"); empty when the row shows no state.
    void SetStatusName(int row, const QString& words);
    // The headings that show a symbol or nothing readable, named in words.
    void NameHeadings();

    // Raised when the user toggles a box (row, column).
    std::function<void(int, int)> onCellAction;

    // Toggles a box as a click would (a screen reader's toggle, tests); a
    // row without a box stays as it is.
    void clickBox(int row);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    // The focus ring spans the row: the whole view is painted again.
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    // The name column gives up what the scroll bar takes, so the tick
    // column stays in view beside it.
    void resizeEvent(QResizeEvent* event) override;
    void fitColumns();

private:
    void onItemChanged(QTableWidgetItem* item);
    // Ticks or unticks a row's box as a click on it would (a row without one stays).
    void toggleBox(int row);
    // Tells a screen reader that the row's box was ticked or unticked.
    void tellTicked(int row);
    QTableWidgetItem* at(int row, int column) const;
    bool m_internal = false;
    bool m_boxesLocked = false;
};

// Paints a row's background, underline, state picture and greyed text; a
// text cut at its cell's edge shows in the cell's tooltip (as told).
class UpdateListDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

private:
    // The cell as it is drawn: its text, and the type it is drawn in.
    QStyleOptionViewItem drawnAs(const QStyleOptionViewItem& option, const QModelIndex& index) const;
};
