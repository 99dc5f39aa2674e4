#include "ui/update/UpdateList.h"

#include "core/LocalizationModule.h"
#include "platform/Dialogs.h"
#include "platform/OutsideText.h"
#include "ui/common/Accessibility.h"
#include "ui/common/Pictures.h"
#include "ui/update/UpdateListAccessible.h"
#include "ui/windows/WindowParts.h"

#include <QAccessible>
#include <QApplication>
#include <QColor>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <utility>

namespace {
constexpr int TickRole = Qt::UserRole + 1;
constexpr int PlainRole = Qt::UserRole + 2;
constexpr int RowHeight = 20;

const QPixmap* pictureFor(const QString& key, QPoint* at)
{
    if (key == QLatin1String("icona_ok")) {
        *at = {3, 3};
        return Pictures::spunta();
    }
    if (key == QLatin1String("icona_newversion")) {
        *at = {2, 2};
        return Pictures::iconasitoweb();
    }
    if (key == QLatin1String("icona_cannotupdate")) {
        *at = {3, 2};
        return Pictures::alert();
    }
    return nullptr;
}

// A tooltip of a cell's text: told as a screen reader hears it, and broken
// into lines where a long word allows, as a box's words are, so that it
// stays on the screen. Escaped: nothing an updater or a server sent is read
// as markup.
QString tipOf(const QString& text)
{
    const QString told = UpdateList::toldText(text);
    if (told.isEmpty())
        return {};
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + platform::breakableText(told).toHtmlEscaped()
           + QStringLiteral("</p>");
}

void paintBackground(QPainter* p, const QRect& r, const windowparts::RowColours& colours)
{
    p->fillRect(r, colours.ground);
    p->setPen(colours.rule);
    p->drawLine(r.left(), r.bottom(), r.right() + 1, r.bottom());
}
} // namespace

UpdateList::UpdateList(QWidget* parent) : QTableWidget(0, 6, parent)
{
    UpdateListAccessible::install();
    setItemDelegate(new UpdateListDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab leaves the list for the buttons; the arrows move between rows.
    setTabKeyNavigation(false);
    setShowGrid(false);
    setWordWrap(false);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(RowHeight);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsClickable(false);
    const int widths[] = {22, 251, 70, 70, 21};
    for (int c = 0; c < 5; ++c)
        setColumnWidth(c, widths[c]);
    // The key column is never in view.
    setColumnHidden(ColKey, true);
    fitColumns();
    connect(this, &QTableWidget::itemChanged, this, &UpdateList::onItemChanged);
}

QTableWidgetItem* UpdateList::at(int row, int column) const
{
    return (row >= 0 && row < rowCount()) ? item(row, column) : nullptr;
}

void UpdateList::AddRow()
{
    m_internal = true;
    const int row = rowCount();
    insertRow(row);
    for (int c = 0; c < 6; ++c) {
        auto* cell = new QTableWidgetItem;
        cell->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        if (c == ColInstalled || c == ColAvailable)
            cell->setTextAlignment(Qt::AlignCenter);
        if (c == ColCheck) {
            cell->setFlags(cell->flags() | Qt::ItemIsUserCheckable);
            if (m_boxesLocked)
                cell->setFlags(cell->flags() & ~Qt::ItemIsEnabled);
            cell->setCheckState(Qt::Unchecked);
            cell->setData(TickRole, false);
            cell->setData(PlainRole, false);
        }
        setItem(row, c, cell);
    }
    // The row's heading, hidden, is what a screen reader calls the row: its
    // item's name (SetCell), not its number.
    setVerticalHeaderItem(row, new QTableWidgetItem);
    m_internal = false;
}

QString UpdateList::Cell(int row, int column) const
{
    const auto* cell = at(row, column);
    return cell ? cell->text() : QString();
}

void UpdateList::SetCell(int row, int column, const QString& given)
{
    if (auto* cell = at(row, column)) {
        m_internal = true;
        // Names, versions and reasons come from the updater and the server:
        // shown as written, on one line, nothing in them acting on the row.
        const QString text = column == ColKey ? given : OutsideText::line(given);
        cell->setText(column == ColCheck ? QString() : text);
        // The cell keeps the whole text (a module is found again by its
        // name); a screen reader and the tooltip get it cut.
        const QString told = toldText(text);
        if (column == ColName || column == ColInstalled || column == ColAvailable)
            cell->setData(Qt::AccessibleTextRole, told);
        // A name with its reason may be longer than the column.
        if (column == ColName) {
            cell->setToolTip(tipOf(text));
            if (QTableWidgetItem* heading = verticalHeaderItem(row))
                heading->setData(Qt::AccessibleTextRole, told);
            // The box is named after what it installs.
            if (QTableWidgetItem* box = at(row, ColCheck); box && !box->data(PlainRole).toBool())
                box->setData(Qt::AccessibleTextRole, LocalizationModule::NomeCasellaInstalla().arg(told));
        }
        m_internal = false;
        if (column == ColKey) {
            SetStatusName(row, StatusName(text));
            viewport()->update();
        }
    }
}

QString UpdateList::toldText(const QString& text)
{
    return OutsideText::line(text, ToldLength);
}

QString UpdateList::StatusName(const QString& key)
{
    if (key == QLatin1String("icona_ok"))
        return LocalizationModule::ValoreStatoAggiornato();
    if (key == QLatin1String("icona_newversion"))
        return LocalizationModule::ValoreStatoAggiornabile();
    if (key == QLatin1String("icona_cannotupdate"))
        return LocalizationModule::ValoreStatoNonAggiornabile();
    return {};
}

void UpdateList::SetStatusName(int row, const QString& words)
{
    // The picture's cell and the hidden key's (which a screen reader can
    // reach too) read the same words, a reason of the updater's among them.
    m_internal = true;
    for (const int column : {int(ColIcon), int(ColKey)})
        if (auto* cell = at(row, column))
            cell->setData(Qt::AccessibleTextRole, toldText(words));
    m_internal = false;
}

void UpdateList::NameHeadings()
{
    const std::pair<int, QString> names[] = {{ColIcon, LocalizationModule::NomeColonnaStato()},
                                             {ColCheck, LocalizationModule::NomeColonnaInstalla()},
                                             {ColKey, LocalizationModule::NomeColonnaCodiceStato()}};
    for (const auto& [column, name] : names) {
        QTableWidgetItem* heading = horizontalHeaderItem(column);
        if (!heading) {
            heading = new QTableWidgetItem;
            setHorizontalHeaderItem(column, heading);
        }
        heading->setData(Qt::AccessibleTextRole, name);
    }
}

bool UpdateList::CellCheck(int row) const
{
    const auto* cell = at(row, ColCheck);
    return cell && cell->data(TickRole).toBool();
}

void UpdateList::SetCellCheck(int row, bool ticked)
{
    auto* cell = at(row, ColCheck);
    if (!cell)
        return;
    m_internal = true;
    cell->setData(TickRole, ticked);
    if (!cell->data(PlainRole).toBool())
        cell->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
    m_internal = false;
}

bool UpdateList::CellIsPlain(int row) const
{
    const auto* cell = at(row, ColCheck);
    return !cell || cell->data(PlainRole).toBool();
}

void UpdateList::SetCellPlain(int row)
{
    auto* cell = at(row, ColCheck);
    if (!cell)
        return;
    m_internal = true;
    cell->setData(PlainRole, true);
    cell->setData(Qt::CheckStateRole, QVariant());
    cell->setData(Qt::AccessibleTextRole, QVariant());   // nothing there to name
    cell->setFlags(cell->flags() & ~Qt::ItemIsUserCheckable);
    m_internal = false;
}

bool UpdateList::HasBox(int row) const
{
    const auto* cell = at(row, ColCheck);
    return cell && !cell->data(PlainRole).toBool() && isEnabled() && !m_boxesLocked;
}

void UpdateList::SetBoxesLocked(bool locked)
{
    if (locked == m_boxesLocked)
        return;
    m_boxesLocked = locked;
    // A box whose cell is not enabled is drawn so, and neither a click nor
    // the keys reach it.
    m_internal = true;
    for (int row = 0; row < rowCount(); ++row)
        if (QTableWidgetItem* cell = at(row, ColCheck))
            cell->setFlags(locked ? cell->flags() & ~Qt::ItemIsEnabled : cell->flags() | Qt::ItemIsEnabled);
    m_internal = false;
    // A screen reader hears that the boxes can be ticked, or no longer.
    if (!accessibility::listening())
        return;
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(this);
    QAccessibleTableInterface* table = list ? list->tableInterface() : nullptr;
    for (int row = 0; table && row < rowCount(); ++row) {
        if (CellIsPlain(row))
            continue;
        if (QAccessibleInterface* box = table->cellAt(row, ColCheck)) {
            QAccessible::State changed;
            changed.disabled = true;
            QAccessibleStateChangeEvent event(box, changed);
            accessibility::tell(&event);
        }
    }
}

void UpdateList::onItemChanged(QTableWidgetItem* cell)
{
    if (m_internal || cell->column() != ColCheck || cell->data(PlainRole).toBool())
        return;
    // Locked, a tick that came some other way is taken back.
    if (m_boxesLocked) {
        m_internal = true;
        cell->setCheckState(cell->data(TickRole).toBool() ? Qt::Checked : Qt::Unchecked);
        m_internal = false;
        return;
    }
    const bool ticked = cell->checkState() == Qt::Checked;
    if (ticked == cell->data(TickRole).toBool())
        return;
    m_internal = true;
    cell->setData(TickRole, ticked);
    m_internal = false;
    tellTicked(cell->row());
    if (onCellAction)
        onCellAction(cell->row(), cell->column());
}

void UpdateList::tellTicked(int row)
{
    if (!accessibility::listening())
        return;
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(this);
    QAccessibleTableInterface* table = list ? list->tableInterface() : nullptr;
    QAccessibleInterface* box = table ? table->cellAt(row, ColCheck) : nullptr;
    if (!box)
        return;
    QAccessible::State changed;
    changed.checked = true;
    QAccessibleStateChangeEvent event(box, changed);
    accessibility::tell(&event);
}

void UpdateList::clickBox(int row)
{
    toggleBox(row);
}

void UpdateList::toggleBox(int row)
{
    auto* cell = at(row, ColCheck);
    if (!HasBox(row))
        return;
    cell->setCheckState(cell->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

void UpdateList::keyPressEvent(QKeyEvent* event)
{
    // Space and Return tick the row's box, whichever of its cells has the
    // focus. Where there is nothing to tick, Return is the window's: as in a
    // dialog, it presses the main button.
    const int key = event->key();
    const bool returnKey = key == Qt::Key_Return || key == Qt::Key_Enter;
    const bool press = returnKey || key == Qt::Key_Space || key == Qt::Key_Select;
    if (press && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        const int row = currentIndex().isValid() ? currentIndex().row() : -1;
        if (HasBox(row)) {
            event->accept();
            // A key held down ticks once.
            if (!event->isAutoRepeat())
                toggleBox(row);
            return;
        }
        if (returnKey) {
            event->ignore();
            return;
        }
        if (row >= 0) {
            event->accept();
            return;
        }
    }
    QTableWidget::keyPressEvent(event);
}

void UpdateList::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QTableWidget::currentChanged(current, previous);
    viewport()->update();
}

void UpdateList::focusInEvent(QFocusEvent* event)
{
    QTableWidget::focusInEvent(event);
    viewport()->update();
}

void UpdateList::focusOutEvent(QFocusEvent* event)
{
    QTableWidget::focusOutEvent(event);
    viewport()->update();
}

void UpdateList::mousePressEvent(QMouseEvent* event)
{
    // Clicks anywhere but on the boxes neither select nor do anything else.
    if (columnAt(event->position().toPoint().x()) != ColCheck) {
        event->accept();
        return;
    }
    QTableWidget::mousePressEvent(event);
}

void UpdateList::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (columnAt(event->position().toPoint().x()) != ColCheck) {
        event->accept();
        return;
    }
    QTableWidget::mouseDoubleClickEvent(event);
}

void UpdateList::paintEvent(QPaintEvent* event)
{
    QTableWidget::paintEvent(event);
    // The stripes and underlines go on below the last row.
    QPainter p(viewport());
    int top = rowCount() > 0 ? rowViewportPosition(LastIndex()) + rowHeight(LastIndex()) : 0;
    const int width = viewport()->width();
    for (int row = rowCount(); top < viewport()->height(); ++row, top += RowHeight)
        paintBackground(&p, QRect(0, top, width, RowHeight), windowparts::rowColours(this, row, false, false));
    // Where the keyboard is: the row it acts on, ringed, and inside it the
    // cell a screen reader reads.
    const QModelIndex current = currentIndex();
    if (hasFocus() && current.isValid()) {
        const QRect cell = visualRect(current);
        const QRect row(0, cell.top(), qMin(width, horizontalHeader()->length()), cell.height());
        // On a selected row, in its text's colour: the highlight's would not show there.
        const bool selected = selectionModel()->isRowSelected(current.row(), QModelIndex());
        const QColor colour = selected ? windowparts::rowColours(this, current.row(), true, window()->isActiveWindow()).text
                                       : palette().color(QPalette::Active, QPalette::Highlight);
        accessibility::drawFocusRing(&p, row, colour);
        accessibility::drawFocusRing(&p, cell.adjusted(3, 3, -3, -3).intersected(row.adjusted(2, 2, -2, -2)), colour, 1);
    }
}

void UpdateList::resizeEvent(QResizeEvent* event)
{
    QTableWidget::resizeEvent(event);
    fitColumns();
}

void UpdateList::fitColumns()
{
    // The heading row in the list's own type, as the rows.
    horizontalHeader()->setFont(font());
    const int others = columnWidth(ColIcon) + columnWidth(ColInstalled) + columnWidth(ColAvailable)
                       + columnWidth(ColCheck);
    const int room = viewport()->width() - others;
    if (room > 40 && room < 251)
        setColumnWidth(ColName, room);
}

QStyleOptionViewItem UpdateListDelegate::drawnAs(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QString key = index.sibling(index.row(), UpdateList::ColKey).data().toString();
    if (key == QLatin1String("icona_cannotupdate") && index.column() == UpdateList::ColName)
        opt.font.setPixelSize(9);
    // The narrow version columns shrink a long state text rather than cut it.
    if (index.column() == UpdateList::ColInstalled || index.column() == UpdateList::ColAvailable) {
        const int room = option.rect.width() - 6;
        while (opt.font.pixelSize() > 8 && QFontMetrics(opt.font).horizontalAdvance(opt.text) > room)
            opt.font.setPixelSize(opt.font.pixelSize() - 1);
    }
    return opt;
}

bool UpdateListDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                   const QModelIndex& index)
{
    // A cell's own tooltip (the item's name) comes first; else a text that
    // does not fit its cell, even shrunk, is given in its tooltip (toldText).
    if (event && view && event->type() == QEvent::ToolTip && index.isValid()
        && index.data(Qt::ToolTipRole).toString().isEmpty()) {
        const QStyleOptionViewItem opt = drawnAs(option, index);
        const QStyle* style = view->style();
        const QRect room = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, view);
        if (!opt.text.isEmpty() && QFontMetrics(opt.font).horizontalAdvance(opt.text) > room.width()) {
            QToolTip::showText(event->globalPos(), tipOf(opt.text), view->viewport(), option.rect);
            return true;
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

void UpdateListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const int row = index.row();
    const auto* list = qobject_cast<const UpdateList*>(parent());
    const bool selected = option.state & QStyle::State_Selected;
    const bool active = list && list->window()->isActiveWindow();
    const windowparts::RowColours colours = windowparts::rowColours(list, row, selected, active);
    painter->save();
    paintBackground(painter, option.rect, colours);
    const QString key = index.sibling(row, UpdateList::ColKey).data().toString();
    if (index.column() == UpdateList::ColIcon) {
        QPoint at;
        if (const QPixmap* picture = pictureFor(key, &at))
            painter->drawPixmap(option.rect.topLeft() + at, *picture);
        painter->restore();
        return;
    }
    painter->restore();

    QStyleOptionViewItem opt = drawnAs(option, index);
    // Background and selection are painted above; the focus by the list.
    opt.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
    opt.backgroundBrush = Qt::NoBrush;
    // The text goes with the row's colours; a box keeps the list's own, so
    // its tick shows as on any other box, whatever the row's colour.
    if (index.column() != UpdateList::ColCheck) {
        opt.palette.setColor(QPalette::Text, colours.text);
        opt.palette.setColor(QPalette::WindowText, colours.text);
        opt.palette.setColor(QPalette::HighlightedText, colours.text);
    }
    if (key == QLatin1String("icona_cannotupdate")) {
        const QColor grey = windowparts::readable(list, QColor(128, 128, 128));
        opt.palette.setColor(QPalette::Text, grey);
        opt.palette.setColor(QPalette::WindowText, grey);
    }
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
}
