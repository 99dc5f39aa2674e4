#pragma once

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>

class UpdateList;

// The update list as a screen reader finds it: a table read as the toolkit
// reads one (headings, rows called by their row headings, cells named by
// their text or the words set for them, the focus and the selection told
// with the same child numbers the view uses), except that a row's box is a
// check box, named after its item and ticked or not, that a screen reader's
// toggle ticks. (The toolkit's own table offers it as a plain cell, whose
// tickability the desktop's bridge does not pass on: an unticked box read as
// nothing.)
class UpdateListAccessible : public QAccessibleWidget, public QAccessibleTableInterface
{
public:
    // Registers the interface for every update list (once).
    static void install();

    explicit UpdateListAccessible(UpdateList* list);
    ~UpdateListAccessible() override;

    UpdateList* list() const;

    // QAccessibleInterface
    void* interface_cast(QAccessible::InterfaceType type) override;
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* focusChild() const override;

    // QAccessibleTableInterface
    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int row, int column) const override;
    int columnCount() const override;
    int rowCount() const override;
    QString columnDescription(int column) const override;
    QString rowDescription(int row) const override;
    int selectedCellCount() const override;
    int selectedColumnCount() const override;
    int selectedRowCount() const override;
    QList<QAccessibleInterface*> selectedCells() const override;
    QList<int> selectedColumns() const override;
    QList<int> selectedRows() const override;
    bool isColumnSelected(int column) const override;
    bool isRowSelected(int row) const override;
    bool selectRow(int row) override;
    bool selectColumn(int) override { return false; }
    bool unselectRow(int row) override;
    bool unselectColumn(int) override { return false; }
    void modelChange(QAccessibleTableModelChangeEvent* event) override;

private:
    // Children are numbered row by row, the heading row and the row
    // headings' column first, as the view numbers them in what it tells.
    int indexOf(int row, int column) const { return (row + 1) * (columnCount() + 1) + column + 1; }
    void forget(int fromIndex);

    mutable QHash<int, QAccessible::Id> m_children;
};
