#pragma once

#include <QStyledItemDelegate>
#include <QTableWidget>

#include <functional>

// The update window's list: one row per item checked. Column 0 shows a state
// picture chosen by the hidden key in column 5; column 4 holds a tick flag
// that a check box shows unless the cell was made plain. Rows are striped and
// underlined, rows keyed "icona_cannotupdate" greyed, and only clicks on
// column 4 reach the list.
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
    void SetCell(int row, int column, const QString& text);
    bool CellCheck(int row) const;                   // the tick flag, whatever the cell's type
    void SetCellCheck(int row, bool ticked);
    bool CellIsPlain(int row) const;
    void SetCellPlain(int row);                      // no box any more; the flag stays

    // Raised when the user toggles a box (row, column).
    std::function<void(int, int)> onCellAction;

    // Toggles a box as a click would (tests).
    void clickBox(int row);


protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    // The name column gives up what the scroll bar takes, so the tick
    // column stays in view beside it.
    void resizeEvent(QResizeEvent* event) override;
    void fitColumns();

private:
    void onItemChanged(QTableWidgetItem* item);
    QTableWidgetItem* at(int row, int column) const;
    bool m_internal = false;
};

// Paints a row's background, underline, state picture and greyed text.
class UpdateListDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
