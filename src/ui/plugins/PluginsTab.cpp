#include "ui/plugins/PluginsTab.h"

#include "core/AppBase.h"
#include "core/DaemonAnswers.h"
#include "core/DaemonService.h"
#include "core/DaemonCommands.h"
#include "core/LocalizationModule.h"
#include "core/PluginFile.h"
#include "platform/Desktop.h"
#include "platform/Dialogs.h"
#include "platform/Drawer.h"
#include "ui/common/AppCommands.h"
#include "ui/common/Pictures.h"
#include "ui/plugins/PluginDescription.h"
#include "ui/plugins/WindowPlugInInfo.h"

#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTextEdit>
#include <QTreeWidget>
#include <QUrl>

namespace {

constexpr int RowHeight = 18;
const QColor RuleColour(225, 225, 225);
const QColor IncompatibleText(230, 0, 0);


QColor rowColour(int row, bool selected, bool active)
{
    if (selected)
        return active ? QColor(100, 100, 255) : QColor(180, 180, 180);
    return row % 2 == 0 ? QColor(232, 235, 255) : QColor(255, 255, 255);
}

void paintRowBackground(QPainter* painter, const QRect& cell, const QColor& fill)
{
    painter->fillRect(cell, fill);
    painter->setPen(RuleColour);
    painter->drawLine(cell.left(), cell.bottom(), cell.right() + 1, cell.bottom());
}

// Striped rows with a rule under each, red text for incompatible plug-ins and
// the tick or warning picture in the first column.
class PluginsListDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        return QSize(QStyledItemDelegate::sizeHint(option, index).width(), RowHeight);
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const bool selected = option.state & QStyle::State_Selected;
        const bool active = option.state & QStyle::State_Active;
        const bool incompatible =
            index.sibling(index.row(), PluginsTab::ColumnCompatible).data().toString() == QLatin1String("0");

        painter->save();
        paintRowBackground(painter, option.rect, rowColour(index.row(), selected, active));
        if (index.column() == PluginsTab::ColumnPicture) {
            const QPixmap* picture = incompatible ? Pictures::alert() : Pictures::spunta();
            if (picture)
                painter->drawPixmap(option.rect.topLeft() + QPoint(3, incompatible ? 1 : 2), *picture);
            painter->restore();
            return;
        }
        painter->restore();

        // The text alone: the style must not paint a selection or hover of its own.
        QStyleOptionViewItem text(option);
        initStyleOption(&text, index);
        text.state &= ~(QStyle::State_Selected | QStyle::State_MouseOver | QStyle::State_HasFocus);
        text.backgroundBrush = Qt::NoBrush;
        // The rows' colours are fixed, so is their text: dark on the light
        // stripes, light on the active selection, whatever the palette.
        const QColor colour = incompatible ? IncompatibleText
                              : selected && active ? QColor(255, 255, 255)
                                                   : QColor(0, 0, 0);
        text.palette.setColor(QPalette::Text, colour);
        text.palette.setColor(QPalette::HighlightedText, colour);
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : nullptr;
        if (style)
            style->drawControl(QStyle::CE_ItemViewItem, &text, painter, widget);
    }
};

// Stripes and rules across the whole width, also right of the last column
// and in the empty rows below the last plug-in (which get no pictures).
class RowStripesPainter : public QObject
{
public:
    RowStripesPainter(QTreeWidget* list)
        : QObject(list->viewport())
        , m_list(list)
    {
        list->viewport()->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched == m_list->viewport()) {
            QWidget* viewport = m_list->viewport();
            const int rows = m_list->topLevelItemCount();
            int row = 0;
            int top = 0;
            const QModelIndex first = m_list->indexAt(QPoint(1, 1));
            if (first.isValid()) {
                row = first.row();
                top = m_list->visualRect(first).top();
            } else if (rows > 0) {
                row = rows;
                top = m_list->visualRect(m_list->model()->index(rows - 1, 0)).bottom() + 1;
            }
            // As the view decides for its items: active means focused in the active window.
            const bool active = m_list->isActiveWindow() && m_list->hasFocus();
            QPainter painter(viewport);
            for (; top < viewport->height(); ++row, top += RowHeight) {
                const bool selected = row < rows && m_list->selectionModel()->isRowSelected(row, QModelIndex());
                paintRowBackground(&painter, QRect(0, top, viewport->width(), RowHeight),
                                   rowColour(row, selected, active));
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QTreeWidget* m_list;
};

} // namespace

PluginsTab::PluginsTab(QTreeWidget* list, std::function<QString()> versionLine, QObject* parent)
    : QObject(parent)
    , m_list(list)
    , m_versionLine(std::move(versionLine))
{
    if (!m_list)
        return;
    m_list->setColumnCount(ColumnCount);
    m_list->setHeaderLabels({QStringLiteral("•"), QStringLiteral("Nome"), QStringLiteral("File"),
                             QStringLiteral("Versione"), QStringLiteral("~")});
    m_list->header()->setMinimumSectionSize(0);
    const int widths[ColumnCount] = {22, 136, 136, 58, 0};
    for (int column = 0; column < ColumnCount; ++column)
        m_list->setColumnWidth(column, widths[column]);
    m_list->setColumnHidden(ColumnCompatible, true);

    QHeaderView* header = m_list->header();
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setStretchLastSection(false);
    header->setSectionsMovable(false);
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(false);

    // The list's type is 11 pixels high, as the rest of the window's sizes.
    QFont font = m_list->font();
    font.setPixelSize(11);
    m_list->setFont(font);
    header->setFont(font);
    m_list->setRootIsDecorated(false);
    m_list->setIndentation(0);
    m_list->setItemsExpandable(false);
    m_list->setUniformRowHeights(true);
    m_list->setAllColumnsShowFocus(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_list->setDragDropMode(QAbstractItemView::NoDragDrop);
    m_list->setSortingEnabled(false);
    m_list->setItemDelegate(new PluginsListDelegate(m_list));
    new RowStripesPainter(m_list);

    ListBoxPlugIns_Open();
}

PluginsTab::~PluginsTab() = default;

QString PluginsTab::pluginsFolder()
{
    const AppBase* app = AppBase::instance();
    if (!app || app->WorkingMacDir.isEmpty())
        return {};
    return PluginFile::folderOf(app->WorkingMacDir);
}

bool PluginsTab::isIncompatible(const QTreeWidgetItem* item)
{
    return item && item->text(ColumnCompatible) == QLatin1String("0");
}

void PluginsTab::TabPanel1_Change(int tabIndex)
{
    if (tabIndex == 2)
        fill();
    else
        WindowPlugInInfo::closeIfOpen();
}

void PluginsTab::fill()
{
    if (!m_list)
        return;
    const QString versionLine = m_versionLine ? m_versionLine() : QString();
    m_filledWith = versionLine;
    m_filled = true;
    m_list->clear();
    m_sortColumn = -1;
    m_list->header()->setSortIndicatorShown(false);

    const QString folder = pluginsFolder();
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        platform::dialogs().MsgBox(QStringLiteral("Impossibile trovare la cartella dei plug-ins"), platform::Dialogs::Icon::Warning);
        return;
    }

    QList<QTreeWidgetItem*> rows;
    const QList<PluginFile::Entry> plugins = PluginFile::scan(folder);
    rows.reserve(plugins.size());
    for (const PluginFile::Entry& plugin : plugins) {
        rows.append(new QTreeWidgetItem(QStringList{
            QString(), plugin.name, plugin.fileName, plugin.version,
            PluginFile::isCompatible(versionLine, plugin.requireVersion) ? QStringLiteral("1") : QStringLiteral("0")}));
    }
    m_list->addTopLevelItems(rows);
}

void PluginsTab::versionAnswered(const QString& versionLine)
{
    // A list filled while the daemon's answer was still to come is filled
    // again with it, while its tab is in front.
    if (!m_list || !m_filled || versionLine == m_filledWith || !m_list->isVisibleTo(m_list->window()))
        return;
    // A missing folder was told once already.
    const QString folder = pluginsFolder();
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return;
    fill();
}

void PluginsTab::ListBoxPlugIns_Open()
{
    if (!m_list)
        return;
    QTreeWidgetItem* headings = m_list->headerItem();
    headings->setText(ColumnName, LocalizationModule::isItalian() ? QStringLiteral("Nome") : QStringLiteral("Name"));
    headings->setText(ColumnVersion, LocalizationModule::isItalian() ? QStringLiteral("Versione") : QStringLiteral("Version"));
}

bool PluginsTab::ListBoxPlugIns_HeaderPressed(int column)
{
    if (!m_list || column < 0 || column >= ColumnCount)
        return false;
    // The picture column has no text: it sorts by compatibility instead.
    if (column == ColumnPicture) {
        sortBy(ColumnCompatible, ColumnPicture);
        return true;
    }
    sortBy(column, column);
    return false;
}

void PluginsTab::sortBy(int column, int indicatorColumn)
{
    // A second click on the same heading reverses the order.
    m_sortOrder = (m_sortColumn == column && m_sortOrder == Qt::AscendingOrder) ? Qt::DescendingOrder
                                                                               : Qt::AscendingOrder;
    m_sortColumn = column;
    m_list->sortItems(column, m_sortOrder);
    QHeaderView* header = m_list->header();
    header->setSortIndicatorShown(true);
    header->setSortIndicator(indicatorColumn, m_sortOrder);
}

void PluginsTab::ListBoxPlugIns_Change()
{
    if (!m_list)
        return;
    const QList<QTreeWidgetItem*> selected = m_list->selectedItems();
    if (selected.isEmpty()) {
        ++m_descriptionQuestion;   // an answer still to come is not shown
        m_describing = false;
        WindowPlugInInfo::closeIfOpen();
        return;
    }
    const AppBase* app = AppBase::instance();
    const QTreeWidgetItem* row = selected.first();
    const QString fileName = row->text(ColumnFile);
    const bool compatible = !isIncompatible(row);

    const QString folder = pluginsFolder();
    QFile file(folder + QLatin1Char('/') + fileName);
    if (!app || folder.isEmpty() || fileName.isEmpty() || !QFileInfo(file).isFile()
        || !file.open(QIODevice::ReadOnly)) {
        platform::dialogs().MsgBox(LocalizationModule::XML_MessaggioErroreFind(), platform::Dialogs::Icon::Warning);
        return;
    }
    if (!PluginFile::isPlugin(file.read(PluginFile::MaxReadSize)))
        return;
    file.close();

    // The file name comes from the plug-ins folder, which updates fill from
    // the network: it reaches the daemon as one quoted word. The answer
    // comes on the event loop; only the latest choice's is shown.
    const quint64 question = ++m_descriptionQuestion;
    m_describing = true;
    DaemonAnswers& answers = app->Daemon().Answers();
    answers.askDescription(fileName, this, [this, question, fileName, compatible](const DaemonAnswers::Answer& answer) {
        if (question != m_descriptionQuestion || !m_list)
            return;
        m_describing = false;
        showDescription(fileName, compatible, answer);
    }, DescriptionTimeOut);
    m_lastCommand = answers.lastCommand();
}

void PluginsTab::showDescription(const QString& fileName, bool compatible, const DaemonAnswers::Answer& answer)
{
    const AppBase* app = AppBase::instance();
    WindowPlugInInfo* drawer = WindowPlugInInfo::instance();
    drawer->ShowWithin(m_list->window(), platform::Drawer::Right);
    drawer->LabelPluginFileName()->setText(fileName);
    if (answer.silent) {
        drawer->EditFieldInfo()->setPlainText(LocalizationModule::XML_MessaggioErroreParse() + QLatin1Char('\n')
                                              + DaemonCommands::noAnswerText(app ? app->DaemonBinaryName : QString()));
        return;
    }
    PluginDescription::parse(answer.output).writeTo(drawer, compatible);
}

void PluginsTab::BevelButton2_Action()
{
    if (AppCommands* commands = appCommands())
        commands->MostraCartellaPlugins();
}
