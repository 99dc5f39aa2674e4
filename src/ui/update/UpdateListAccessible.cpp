/*
 * Exposes an UpdateList to assistive technology as a table whose children are small Part objects:
 * one for each cell, each column heading, each row heading, and one for the corner between them.
 * install() registers the factory create() once, and it builds an UpdateListAccessible whenever
 * QAccessible asks for an UpdateList widget. child() creates each Part on first request and
 * registers it with QAccessible. It keeps the returned id in m_children, so later requests for the
 * same number give back the same interface. modelChange() and forget() delete parts whose numbers
 * a row or column change makes stale, and the destructor deletes the rest. A Part stores only its
 * row and column and reads text, geometry, selection and tick state live from the list each time.
 */
#include "ui/update/UpdateListAccessible.h"

#include "ui/update/UpdateList.h"

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QWidget>
#include <QWindow>

namespace {

// One part of the table: a cell (row and column from 0), a column heading
// (row -1), a row heading (column -1) or the corner between the headings.
class Part : public QAccessibleInterface, public QAccessibleTableCellInterface, public QAccessibleActionInterface
{
public:
    // Row -1 marks a column heading, column -1 a row heading, and both -1 the corner. The list is
    // held through a QPointer, so a destroyed list makes isValid() false instead of leaving a
    // dangling pointer.
    Part(UpdateList* list, int row, int column)
        : m_list(list)
        , m_row(row)
        , m_column(column)
    {
    }

    // Headings and the corner have a negative index, so only real cells pass this test.
    bool isCell() const { return m_row >= 0 && m_column >= 0; }
    // Only check-column cells that the list has not made plain count as boxes; a row settled with
    // SetCellPlain therefore reports its check cell as an ordinary Cell.
    bool isBox() const { return isCell() && m_column == UpdateList::ColCheck && !m_list->CellIsPlain(m_row); }
    // A box can be ticked only if the list also says the row has one.
    bool canToggle() const { return isBox() && m_list->HasBox(m_row); }

    // QAccessibleInterface
    bool isValid() const override
    {
        // Only the upper bounds are tested, because negative indices mean headings. After rows are
        // removed, a part whose m_row is now past rowCount() becomes invalid, and its text, rect
        // and state come back empty.
        return m_list && m_row < m_list->rowCount() && m_column < m_list->columnCount();
    }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_list ? m_list->window()->windowHandle() : nullptr; }
    // The parent is whatever interface QAccessible holds for the list widget; this is the same
    // table whose child() made this part.
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_list); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    void setText(QAccessible::Text, const QString&) override {}

    QAccessible::Role role() const override
    {
        if (isCell())
            return isBox() ? QAccessible::CheckBox : QAccessible::Cell;
        if (m_row < 0 && m_column < 0)
            return QAccessible::Pane;   // the corner between the headings
        return m_row < 0 ? QAccessible::ColumnHeader : QAccessible::RowHeader;
    }

    // Headings answer only the Name text, the corner answers nothing, and cells answer Name and
    // Description. For a Name, an empty AccessibleTextRole falls back to DisplayRole, so a cell
    // with no words set for it is read by its shown text.
    QString text(QAccessible::Text kind) const override
    {
        if (!isValid())
            return {};
        const QAbstractItemModel* model = m_list->model();
        if (!isCell()) {
            if (kind != QAccessible::Name || (m_row < 0 && m_column < 0))
                return {};
            // A column heading (row -1) is the horizontal header's section m_column; a row heading
            // is the vertical header's section m_row.
            const Qt::Orientation orientation = m_row < 0 ? Qt::Horizontal : Qt::Vertical;
            const int section = m_row < 0 ? m_column : m_row;
            const QString name = model->headerData(section, orientation, Qt::AccessibleTextRole).toString();
            return name.isEmpty() ? model->headerData(section, orientation, Qt::DisplayRole).toString() : name;
        }
        const QModelIndex index = model->index(m_row, m_column);
        switch (kind) {
        case QAccessible::Name: {
            const QString name = index.data(Qt::AccessibleTextRole).toString();
            return name.isEmpty() ? index.data(Qt::DisplayRole).toString() : name;
        }
        case QAccessible::Description:
            return index.data(Qt::AccessibleDescriptionRole).toString();
        default:
            return {};
        }
    }

    // Always returns screen coordinates. A cell's visualRect is relative to the viewport and is
    // mapped through it; a heading is placed via its header's sectionViewportPosition. The corner
    // gets an empty rect.
    QRect rect() const override
    {
        if (!isValid())
            return {};
        if (isCell()) {
            const QRect cell = m_list->visualRect(m_list->model()->index(m_row, m_column));
            return QRect(m_list->viewport()->mapToGlobal(cell.topLeft()), cell.size());
        }
        if (m_row < 0 && m_column >= 0) {
            const QHeaderView* header = m_list->horizontalHeader();
            const QPoint at = header->mapToGlobal(QPoint(header->sectionViewportPosition(m_column), 0));
            return QRect(at, QSize(header->sectionSize(m_column), header->height()));
        }
        if (m_column < 0 && m_row >= 0) {
            const QHeaderView* header = m_list->verticalHeader();
            const QPoint at = header->mapToGlobal(QPoint(0, header->sectionViewportPosition(m_row)));
            return QRect(at, QSize(header->width(), header->sectionSize(m_row)));
        }
        return {};
    }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid())
            return state;
        if (!isCell()) {
            // A heading is shown with its header (the row headings never are).
            const bool columnHeading = m_row < 0 && m_column >= 0;
            const bool rowHeading = m_column < 0 && m_row >= 0;
            // Traced: a column heading is invisible only when the horizontal header is hidden, and
            // a row heading only when the vertical one is. The corner, which is neither, becomes
            // invisible when either header is hidden.
            state.invisible = (!rowHeading && !m_list->horizontalHeader()->isVisible())
                || (!columnHeading && !m_list->verticalHeader()->isVisible());
            return state;
        }
        const QModelIndex index = m_list->model()->index(m_row, m_column);
        // The viewport's own screen rectangle; a cell scrolled outside it, or in a hidden column,
        // is reported invisible.
        const QRect shown(m_list->viewport()->mapToGlobal(QPoint(0, 0)), m_list->viewport()->size());
        if (m_list->isColumnHidden(m_column) || !shown.intersects(rect()))
            state.invisible = true;
        state.selectable = true;
        state.focusable = true;
        state.selected = m_list->selectionModel()->isSelected(index);
        state.focused = m_list->currentIndex() == index;
        // Boxes also read as disabled while the list's boxes are locked, which is the same
        // condition under which actionNames and doAction offer nothing.
        state.disabled = !m_list->isEnabled() || (isBox() && m_list->BoxesLocked());
        if (isBox()) {
            state.checkable = true;
            state.checked = m_list->CellCheck(m_row);
        }
        return state;
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // Headings and the corner offer neither the cell nor the action interface. A non-box cell
        // does offer actions, but its list of action names is empty.
        if (type == QAccessible::TableCellInterface && isCell())
            return static_cast<QAccessibleTableCellInterface*>(this);
        if (type == QAccessible::ActionInterface && isCell())
            return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }

    // QAccessibleTableCellInterface
    bool isSelected() const override
    {
        return isValid() && m_list->selectionModel()->isSelected(m_list->model()->index(m_row, m_column));
    }
    // headerOf(-1, column) gives the column's heading part, and headerOf(row, -1) gives the row's
    // heading part.
    QList<QAccessibleInterface*> columnHeaderCells() const override { return headerOf(-1, m_column); }
    QList<QAccessibleInterface*> rowHeaderCells() const override { return headerOf(m_row, -1); }
    int columnIndex() const override { return m_column; }
    int rowIndex() const override { return m_row; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return parent(); }

    // QAccessibleActionInterface: a box ticks, as Space on it does (not
    // while the boxes are locked).
    QStringList actionNames() const override
    {
        return isValid() && canToggle() ? QStringList{toggleAction()} : QStringList{};
    }
    void doAction(const QString& action) override
    {
        // Validity and toggleability are checked again here, because a client may call with a part
        // that was obtained before the list changed.
        if (action == toggleAction() && isValid() && canToggle())
            m_list->clickBox(m_row);
    }
    QStringList keyBindingsForAction(const QString& action) const override
    {
        return action == toggleAction() && canToggle() ? QStringList{QStringLiteral("Space")} : QStringList{};
    }

private:
    // Computes the same child number as the table's indexOf and asks the table for it, so the
    // heading comes back as the shared registered part. For example, with 6 columns, headerOf(-1,
    // 2) is 0*7+2+1 = 3 and headerOf(4, -1) is 5*7+0 = 35.
    QList<QAccessibleInterface*> headerOf(int row, int column) const
    {
        QAccessibleInterface* list = isValid() ? parent() : nullptr;
        QAccessibleInterface* header = list ? list->child((row + 1) * (m_list->columnCount() + 1) + column + 1) : nullptr;
        return header ? QList<QAccessibleInterface*>{header} : QList<QAccessibleInterface*>{};
    }

    QPointer<UpdateList> m_list;
    int m_row;
    int m_column;
};

// Answers only for the class name UpdateList and only for a widget that really is an UpdateList.
// For anything else it returns null, leaving the object to the other factories and the toolkit's
// defaults.
QAccessibleInterface* create(const QString& className, QObject* object)
{
    if (className == QLatin1String("UpdateList") && object && object->isWidgetType())
        if (auto* list = qobject_cast<UpdateList*>(object))
            return new UpdateListAccessible(list);
    return nullptr;
}

} // namespace

void UpdateListAccessible::install()
{
    // A function-local static is initialised once, so calling install() again does not add the
    // factory a second time.
    static const bool installed = [] {
        QAccessible::installFactory(&create);
        return true;
    }();
    Q_UNUSED(installed);
}

UpdateListAccessible::UpdateListAccessible(UpdateList* list)
    : QAccessibleWidget(list, QAccessible::Table)
{
}

UpdateListAccessible::~UpdateListAccessible()
{
    // Each part this table registered is removed from QAccessible's registry and deleted here, so
    // none outlives the table.
    for (const QAccessible::Id id : std::as_const(m_children))
        QAccessible::deleteAccessibleInterface(id);
}

UpdateList* UpdateListAccessible::list() const
{
    // The static_cast relies on create() building this class only for an UpdateList.
    return static_cast<UpdateList*>(widget());
}

void* UpdateListAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TableInterface)
        return static_cast<QAccessibleTableInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

int UpdateListAccessible::childCount() const
{
    // For example, 3 rows and 6 columns give 4*7 = 28 children: number 0 is the corner, 1 to 6 are
    // the column headings, and 7 starts row 0 with its row heading.
    return (rowCount() + 1) * (columnCount() + 1);
}

QAccessibleInterface* UpdateListAccessible::child(int index) const
{
    if (index < 0 || index >= childCount())
        return nullptr;
    // An existing part is returned, not a new one, so a client that compares interfaces sees the
    // same object for the same number.
    if (const auto known = m_children.constFind(index); known != m_children.constEnd())
        return QAccessible::accessibleInterface(known.value());
    const int columns = columnCount() + 1;
    // Decoding, with 6 columns: number 9 gives row 9/7-1 = 0 and column 9%7-1 = 1, the cell (0,1);
    // number 0 gives (-1,-1), the corner.
    auto* part = new Part(list(), index / columns - 1, index % columns - 1);
    // The part now belongs to QAccessible's registry; the id kept here is what lets child() reuse
    // it and lets forget() and the destructor delete it.
    m_children.insert(index, QAccessible::registerAccessibleInterface(part));
    return part;
}

int UpdateListAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    if (!child)
        return -1;
    // A linear search over the parts created so far; an interface that child() never produced
    // yields -1.
    const QAccessible::Id id = QAccessible::uniqueId(const_cast<QAccessibleInterface*>(child));
    for (auto it = m_children.constBegin(); it != m_children.constEnd(); ++it)
        if (it.value() == id)
            return it.key();
    return -1;
}

QAccessibleInterface* UpdateListAccessible::childAt(int x, int y) const
{
    // The hit test runs in viewport coordinates, so only cells are found, never the headings.
    const QPoint at = list()->viewport()->mapFromGlobal(QPoint(x, y));
    const QModelIndex index = list()->indexAt(at);
    return index.isValid() ? child(indexOf(index.row(), index.column())) : nullptr;
}

QAccessibleInterface* UpdateListAccessible::focusChild() const
{
    const QModelIndex current = list()->currentIndex();
    // A current cell is reported as focused only while the list itself has keyboard focus.
    return list()->hasFocus() && current.isValid() ? child(indexOf(current.row(), current.column())) : nullptr;
}

QAccessibleInterface* UpdateListAccessible::cellAt(int row, int column) const
{
    // Heading and out-of-range coordinates are rejected, so only real cells are returned.
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
        return nullptr;
    return child(indexOf(row, column));
}

int UpdateListAccessible::columnCount() const
{
    return list()->columnCount();
}

int UpdateListAccessible::rowCount() const
{
    return list()->rowCount();
}

QString UpdateListAccessible::columnDescription(int column) const
{
    QAccessibleInterface* heading = child(indexOf(-1, column));
    return heading ? heading->text(QAccessible::Name) : QString();
}

QString UpdateListAccessible::rowDescription(int row) const
{
    QAccessibleInterface* heading = child(indexOf(row, -1));
    return heading ? heading->text(QAccessible::Name) : QString();
}

int UpdateListAccessible::selectedCellCount() const
{
    // Counts selected model indexes, so a fully selected row of 6 columns counts as 6 cells.
    return int(list()->selectionModel()->selectedIndexes().size());
}

int UpdateListAccessible::selectedColumnCount() const
{
    return int(selectedColumns().size());
}

int UpdateListAccessible::selectedRowCount() const
{
    return int(selectedRows().size());
}

QList<QAccessibleInterface*> UpdateListAccessible::selectedCells() const
{
    QList<QAccessibleInterface*> cells;
    // Indexes outside the table's bounds are dropped by cellAt().
    for (const QModelIndex& index : list()->selectionModel()->selectedIndexes())
        if (QAccessibleInterface* cell = cellAt(index.row(), index.column()))
            cells << cell;
    return cells;
}

QList<int> UpdateListAccessible::selectedColumns() const
{
    QList<int> columns;
    for (const QModelIndex& index : list()->selectionModel()->selectedColumns())
        columns << index.column();
    return columns;
}

QList<int> UpdateListAccessible::selectedRows() const
{
    QList<int> rows;
    for (const QModelIndex& index : list()->selectionModel()->selectedRows())
        rows << index.row();
    return rows;
}

bool UpdateListAccessible::isColumnSelected(int column) const
{
    // True only when every row of the column is selected, under the root index.
    return list()->selectionModel()->isColumnSelected(column, QModelIndex());
}

bool UpdateListAccessible::isRowSelected(int row) const
{
    return list()->selectionModel()->isRowSelected(row, QModelIndex());
}

bool UpdateListAccessible::selectRow(int row)
{
    if (row < 0 || row >= rowCount())
        return false;
    // The view's own selectRow applies, so the view's selection mode and behaviour decide what
    // actually gets selected.
    list()->selectRow(row);
    return true;
}

bool UpdateListAccessible::unselectRow(int row)
{
    // Only a row that is wholly selected can be unselected; for anything else the call reports
    // false.
    if (!isRowSelected(row))
        return false;
    // Column 0 together with the Rows flag deselects the whole row.
    list()->selectionModel()->select(list()->model()->index(row, 0),
                                     QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    return true;
}

void UpdateListAccessible::modelChange(QAccessibleTableModelChangeEvent* event)
{
    // Parts after a change in the rows are numbered anew; a change in the
    // columns or a reset renumbers them all. (Rows are only ever added at
    // the end, so nothing known moves then.)
    switch (event->modelChangeType()) {
    case QAccessibleTableModelChangeEvent::RowsInserted:
    case QAccessibleTableModelChangeEvent::RowsRemoved:
        // For example, rows inserted at row 5 of a 6-column table forget from indexOf(5, -1) = 6*7
        // = 42. Parts 42 and later are deleted, and the headings and earlier rows stay registered.
        forget(indexOf(event->firstRow(), -1));
        break;
    case QAccessibleTableModelChangeEvent::DataChanged:
        // Parts read their data live, so a change in values leaves every part valid.
        break;
    default:
        forget(0);
        break;
    }
}

// Deletes every registered part whose number is fromIndex or higher, so that child() builds fresh
// ones with the right coordinates. erase() returns the next iterator, which keeps the loop valid
// as it removes entries.
void UpdateListAccessible::forget(int fromIndex)
{
    for (auto it = m_children.begin(); it != m_children.end();) {
        if (it.key() >= fromIndex) {
            QAccessible::deleteAccessibleInterface(it.value());
            it = m_children.erase(it);
        } else {
            ++it;
        }
    }
}
