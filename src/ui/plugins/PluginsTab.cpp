#include "ui/plugins/PluginsTab.h"

#include "core/AppBase.h"
#include "core/BackgroundJob.h"
#include "core/DaemonAnswers.h"
#include "core/DaemonService.h"
#include "core/DaemonCommands.h"
#include "core/LocalizationModule.h"
#include "core/PluginFile.h"
#include "platform/Desktop.h"
#include "platform/Dialogs.h"
#include "platform/Drawer.h"
#include "platform/SafeFile.h"
#include "ui/common/Accessibility.h"
#include "ui/common/AppCommands.h"
#include "ui/common/Pictures.h"
#include "ui/plugins/PluginDescription.h"
#include "ui/plugins/WindowPlugInInfo.h"
#include "ui/windows/WindowParts.h"

#include <QAbstractItemView>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QMutex>
#include <QPainter>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTextEdit>
#include <QTimer>
#include <QTreeView>
#include <QUrl>

#include <atomic>
#include <deque>
#include <thread>
#include <utility>

#include <unistd.h>

namespace {

constexpr int RowHeight = 18;
// Rows handed over at a time by the reading thread, and how long the list
// takes them in at one go before it lets the window run again.
constexpr int PieceSize = 250;
constexpr qint64 TakeBudgetNs = 8'000'000;
// The view lays all its rows out again after each turn: past this many rows
// that costs more than the turn, so rows are then taken in at most every
// LargeListTurnMs until the reading has ended.
constexpr int LargeList = 20000;
constexpr int LargeListTurnMs = 100;
const QColor IncompatibleText(230, 0, 0);

void paintRowBackground(QPainter* painter, const QRect& cell, const windowparts::RowColours& colours)
{
    painter->fillRect(cell, colours.ground);
    painter->setPen(colours.rule);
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
        const QString flag = index.sibling(index.row(), PluginsTab::ColumnCompatible).data().toString();
        const bool incompatible = flag == QLatin1String("0");

        const windowparts::RowColours colours = windowparts::rowColours(option.widget, index.row(), selected, active);
        painter->save();
        paintRowBackground(painter, option.rect, colours);
        if (index.column() == PluginsTab::ColumnPicture) {
            // No picture while the daemon's version is still to come.
            const QPixmap* picture = incompatible                    ? Pictures::alert()
                                     : flag == QLatin1String("1") ? Pictures::spunta()
                                                                   : nullptr;
            if (picture)
                painter->drawPixmap(option.rect.topLeft() + QPoint(3, incompatible ? 1 : 2), *picture);
            paintFocus(painter, option, index, selected ? colours.text : QColor());
            painter->restore();
            return;
        }
        painter->restore();

        // The text alone: the style must not paint a selection or hover of its own.
        QStyleOptionViewItem text(option);
        initStyleOption(&text, index);
        text.state &= ~(QStyle::State_Selected | QStyle::State_MouseOver | QStyle::State_HasFocus);
        text.backgroundBrush = Qt::NoBrush;
        // The text goes with the row's colours; an incompatible plug-in's is
        // red, light enough to read on a dark ground.
        const QColor colour = incompatible ? windowparts::readable(option.widget, IncompatibleText) : colours.text;
        text.palette.setColor(QPalette::Text, colour);
        text.palette.setColor(QPalette::HighlightedText, colour);
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : nullptr;
        if (style)
            style->drawControl(QStyle::CE_ItemViewItem, &text, painter, widget);
        paintFocus(painter, option, index, selected ? colours.text : QColor());
    }

private:
    // The row the keyboard is on, ringed while the list has it: each cell
    // draws its part of the ring. On a selected row the ring takes the
    // colour given (its text's), as the highlight's would not show there.
    static void paintFocus(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index,
                           const QColor& onSelected)
    {
        const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
        if (!view || !view->hasFocus() || view->currentIndex().row() != index.row())
            return;
        const QRect cell = option.rect;
        const int w = accessibility::FocusWidth;
        QRect ring = cell.adjusted(index.column() == PluginsTab::ColumnPicture ? 0 : -w, 0,
                                   index.column() == PluginsTab::ColumnVersion ? 0 : w, 0);
        painter->save();
        painter->setClipRect(cell);
        accessibility::drawFocusRing(painter, ring,
                                     onSelected.isValid() ? onSelected
                                                          : option.palette.color(QPalette::Active, QPalette::Highlight),
                                     w);
        painter->restore();
    }
};

// Stripes and rules across the whole width, also right of the last column
// and in the empty rows below the last plug-in (which get no pictures).
class RowStripesPainter : public QObject
{
public:
    RowStripesPainter(QTreeView* list)
        : QObject(list->viewport())
        , m_list(list)
    {
        list->viewport()->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched == m_list->viewport()) {
            QWidget* viewport = m_list->viewport();
            const int rows = m_list->model()->rowCount();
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
                                   windowparts::rowColours(m_list, row, selected, active));
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QTreeView* m_list;
};

} // namespace

PluginsTab::PluginsTab(QTreeView* list, std::function<QString()> versionLine, QObject* parent)
    : QObject(parent)
    , m_list(list)
    , m_versionLine(std::move(versionLine))
{
    if (!m_list)
        return;
    // The rows live as long as the list that shows them.
    m_model = new PluginListModel(m_list);
    m_list->setModel(m_model);
    m_list->header()->setMinimumSectionSize(0);
    const int widths[ColumnCount] = {22, 136, 136, 58, 0};
    for (int column = 0; column < ColumnCount; ++column)
        m_list->setColumnWidth(column, widths[column]);
    m_list->setColumnHidden(ColumnCompatible, true);

    // The tab sorts the rows itself (the picture column by compatibility),
    // so the view's own sorting stays off; turning it off also makes the
    // headings unclickable, so it comes first.
    m_list->setSortingEnabled(false);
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
    // The focused row is ringed by the delegate, clearer than the style's mark.
    m_list->setAllColumnsShowFocus(false);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_list->setDragDropMode(QAbstractItemView::NoDragDrop);
    m_list->setItemDelegate(new PluginsListDelegate(m_list));
    // The ring spans the row: when the keyboard moves, both rows are painted again.
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, m_list->viewport(),
            qOverload<>(&QWidget::update));
    new RowStripesPainter(m_list);
    m_list->installEventFilter(this);

    ListBoxPlugIns_Open();
}

// One fill of the list: what its reading thread hands over. The thread makes
// the rows (plain data until the list takes them) and queues them here.
struct PluginsTab::Fill {
    QString folder;
    QString versionWord;
    bool versionKnown = true;
    std::atomic<bool> cancelled{false};
    bool started = false;        // its reading has begun (main thread)
    bool readingDone = false;    // and ended (main thread)
    bool finished = false;       // every row is in the list (main thread)
    PluginFile::ScanEnd end = PluginFile::ScanEnd::Done;
    PluginListModel::Rows stale;   // the rows of the fill before, freed by the reading thread

    QMutex mutex;                // guards the three below
    std::deque<PluginListModel::Rows> pieces;
    bool wakePosted = false;     // the list has been told that pieces wait
    PluginsTab* owner = nullptr; // told of the pieces; cleared when the tab goes
    QElapsedTimer lastTurn;      // when the list last took rows in (main thread)
};

PluginsTab::~PluginsTab()
{
    // The reading ends soon; it posts nothing to the tab once it has gone,
    // and the tab does not wait for it.
    if (m_fill) {
        QMutexLocker lock(&m_fill->mutex);
        m_fill->owner = nullptr;
        m_fill->cancelled = true;
    }
    delete m_reading;
}

bool PluginsTab::isFilling() const
{
    return m_fill && !m_fill->finished;
}

QString PluginsTab::pluginsFolder()
{
    const AppBase* app = AppBase::instance();
    if (!app || app->WorkingMacDir.isEmpty())
        return {};
    return PluginFile::folderOf(app->WorkingMacDir);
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
    if (!m_list || !m_model)
        return;
    const QString versionLine = m_versionLine ? m_versionLine() : QString();
    // Asked just now, or earlier and still to come: no plug-in is judged yet.
    fillWith(versionLine, !(m_versionPending && m_versionPending()));
}

void PluginsTab::fillWith(const QString& versionLine, bool versionKnown, const QString& chooseAgain)
{
    m_chooseAgain = chooseAgain;
    m_filledWith = versionLine;
    m_filledKnowing = versionKnown;
    m_filled = true;
    // Rows of an older fill that are still on their way are dropped.
    if (m_fill)
        m_fill->cancelled = true;
    m_fill.reset();
    // The old rows are deleted away from the window: 100,000 take a while.
    PluginListModel::Rows old = m_model->takeAll();
    m_sortColumn = -1;
    m_list->header()->setSortIndicatorShown(false);

    const QString folder = pluginsFolder();
    if (folder.isEmpty()) {
        old = {};
        const QPointer<PluginsTab> self(this);
        platform::dialogs().MsgBox(QStringLiteral("Impossibile trovare la cartella dei plug-ins"), platform::Dialogs::Icon::Warning);
        // The window may have gone while the box waited (a quit).
        if (self)
            emit filled();
        return;
    }
    m_fill = std::make_shared<Fill>();
    m_fill->owner = this;
    m_fill->folder = folder;
    // Only the version word counts: the whole line would read as 0.x.
    m_fill->versionWord = DaemonCommands::versionWord(versionLine);
    m_fill->versionKnown = versionKnown;
    m_fill->stale = std::move(old);
    if (!m_reading)
        m_reading = new BackgroundJob(this);
    // A reading still under way ends first (it stops at its next file).
    if (!m_reading->isRunning())
        startReading();
}

void PluginsTab::startReading()
{
    std::shared_ptr<Fill> fill = m_fill;
    if (!fill || fill->started)
        return;
    fill->started = true;
    m_reading->start(
        [fill] {
            // The old rows go beside the reading.
            std::thread freeing([stale = std::exchange(fill->stale, {})]() mutable { stale = {}; });
            fill->end = PluginFile::scan(
                fill->folder, PieceSize,
                [&fill](QList<PluginFile::Entry>& run) {
                    PluginListModel::Rows rows;
                    rows.reserve(size_t(run.size()));
                    for (const PluginFile::Entry& plugin : run) {
                        using Compatibility = PluginListModel::Compatibility;
                        const Compatibility compatibility =
                            !fill->versionKnown ? Compatibility::Unknown
                            : AppBase::CheckNewVersion_3Level(fill->versionWord, plugin.requireVersion)
                                ? Compatibility::Incompatible
                                : Compatibility::Compatible;
                        rows.emplace_back(plugin.name, plugin.fileName, plugin.version, compatibility,
                                          plugin.requireVersion);
                    }
                    // Posted under the lock: the tab cannot go meanwhile.
                    QMutexLocker lock(&fill->mutex);
                    fill->pieces.push_back(std::move(rows));
                    if (!fill->wakePosted && fill->owner) {
                        fill->wakePosted = true;
                        PluginsTab* owner = fill->owner;
                        QMetaObject::invokeMethod(owner, [owner, fill] { owner->takePieces(fill); },
                                                  Qt::QueuedConnection);
                    }
                },
                [&fill] { return fill->cancelled.load(); });
            freeing.join();
        },
        [this, fill] { readingEnded(fill); });
}

void PluginsTab::takePieces(const std::shared_ptr<Fill>& fill)
{
    if (fill != m_fill || !m_list || !m_model)
        return;   // an older fill's rows: freed with it
    if (!fill->readingDone && m_model->rowCount() >= LargeList && fill->lastTurn.isValid()
        && fill->lastTurn.elapsed() < LargeListTurnMs) {
        // Pieces wait (and the reading thread knows the list will come back).
        QTimer::singleShot(int(LargeListTurnMs - fill->lastTurn.elapsed()), this, [this, fill] { takePieces(fill); });
        return;
    }
    fill->lastTurn.start();
    // A piece at a time, for a few milliseconds: the window paints and ticks
    // between turns.
    QElapsedTimer clock;
    clock.start();
    // A new fill may begin while the list takes rows in (from a handler of
    // its signals): then the rest of these go with their fill.
    while (fill == m_fill) {
        PluginListModel::Rows rows;
        {
            QMutexLocker lock(&fill->mutex);
            if (fill->pieces.empty()) {
                fill->wakePosted = false;
                break;
            }
            rows = std::move(fill->pieces.front());
            fill->pieces.pop_front();
        }
        m_model->append(std::move(rows));
        // A large list costs its layout after the turn as well.
        if (clock.nsecsElapsed() > (m_model->rowCount() >= LargeList ? TakeBudgetNs / 2 : TakeBudgetNs)) {
            QTimer::singleShot(0, this, [this, fill] { takePieces(fill); });
            return;
        }
    }
    if (fill != m_fill || !fill->readingDone || fill->finished)
        return;
    fill->finished = true;
    // A sort chosen while the rows came in covers them all.
    if (m_sortColumn >= 0)
        m_model->sort(m_sortColumn, m_sortOrder);
    if (fill->end == PluginFile::ScanEnd::NoFolder) {
        const QPointer<PluginsTab> self(this);
        platform::dialogs().MsgBox(QStringLiteral("Impossibile trovare la cartella dei plug-ins"), platform::Dialogs::Icon::Warning);
        // The window may have gone while the box waited (a quit).
        if (!self)
            return;
    }
    chooseAgain();
    emit filled();
}

void PluginsTab::readingEnded(const std::shared_ptr<Fill>& fill)
{
    fill->readingDone = true;
    if (fill == m_fill) {
        takePieces(fill);
        return;
    }
    // A newer fill waited for this reading to end.
    if (m_fill && !m_fill->started)
        startReading();
}

void PluginsTab::versionAnswered(const QString& versionLine)
{
    // A list filled while the daemon's answer was still to come, or with
    // another daemon's, is filled again with it while its tab is in front
    // (another tab fills it when it comes back anyway).
    if (!m_list || !m_filled || (m_filledKnowing && versionLine == m_filledWith)
        || !m_list->isVisibleTo(m_list->window()))
        return;
    // A missing folder was told once already.
    const QString folder = pluginsFolder();
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return;
    // The plug-in chosen stays chosen, its description shown anew.
    const QModelIndex current = m_list->selectionModel()->currentIndex();
    const bool chosen = current.isValid() && m_list->selectionModel()->isRowSelected(current.row(), QModelIndex());
    const QString file = chosen ? m_model->row(current.row()).fileName().toString() : QString();
    // The answer is the version: the daemon is not asked again for it.
    fillWith(versionLine, true, file);
}

void PluginsTab::chooseAgain()
{
    const QString file = std::exchange(m_chooseAgain, QString());
    if (file.isEmpty() || !m_list || !m_model)
        return;
    for (int row = 0; row < m_model->rowCount(); ++row) {
        if (m_model->row(row).fileName() != file)
            continue;
        const QModelIndex index = m_model->index(row, ColumnName);
        m_list->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect
                                                             | QItemSelectionModel::Rows);
        m_list->scrollTo(index);
        return;
    }
}

void PluginsTab::ListBoxPlugIns_Open()
{
    if (!m_model)
        return;
    const bool italian = LocalizationModule::isItalian();
    m_model->setHeaderData(ColumnName, Qt::Horizontal, italian ? QStringLiteral("Nome") : QStringLiteral("Name"));
    m_model->setHeaderData(ColumnVersion, Qt::Horizontal,
                           italian ? QStringLiteral("Versione") : QStringLiteral("Version"));
}

bool PluginsTab::ListBoxPlugIns_HeaderPressed(int column)
{
    if (!m_list || !m_model || column < 0 || column >= ColumnCount)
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
    m_model->sort(column, m_sortOrder);
    QHeaderView* header = m_list->header();
    header->setSortIndicatorShown(true);
    header->setSortIndicator(indicatorColumn, m_sortOrder);
    // The chosen plug-in stays chosen wherever the sort put it, and in view.
    const QModelIndex current = m_list->currentIndex();
    if (current.isValid())
        m_list->scrollTo(current);
}

void PluginsTab::openChosen(const QModelIndex& index)
{
    if (!m_list || !m_model || !index.isValid())
        return;
    QItemSelectionModel* selection = m_list->selectionModel();
    // Once shown, the description takes the keyboard: Escape puts it away.
    if (!selection->isRowSelected(index.row(), QModelIndex())) {
        // Choosing the row asks for its description.
        m_activateDrawer = true;
        selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        return;
    }
    WindowPlugInInfo* drawer = WindowPlugInInfo::existing();
    if (drawer && drawer->isVisible()
        && drawer->LabelPluginFileName()->text() == m_model->row(index.row()).fileName()) {
        drawer->takeKeyboard();
        return;
    }
    // Put away meanwhile (Escape), or still on its way: asked again.
    m_activateDrawer = true;
    ListBoxPlugIns_Change();
}

bool PluginsTab::eventFilter(QObject* watched, QEvent* event)
{
    // The list's own Space only chooses the row (and looks for a name
    // beginning with a blank); here it moves into the drawer as Return does.
    // (The type first: the list is not asked after while it is destroyed.)
    if (event->type() == QEvent::KeyPress && watched == m_list) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const QModelIndex current = m_list->currentIndex();
        if (key->key() == Qt::Key_Space && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier
            && current.isValid()) {
            // A key held down moves in once.
            if (!key->isAutoRepeat())
                openChosen(current);
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void PluginsTab::ListBoxPlugIns_Change()
{
    if (!m_list || !m_model)
        return;
    const QModelIndexList selected = m_list->selectionModel()->selectedIndexes();
    // Only the choice that Return made takes the keyboard to the drawer.
    const bool takeKeyboard = std::exchange(m_activateDrawer, false);
    if (selected.isEmpty()) {
        ++m_descriptionQuestion;   // an answer still to come is not shown
        m_describing = false;
        WindowPlugInInfo::closeIfOpen();
        return;
    }
    const AppBase* app = AppBase::instance();
    const PluginListModel::Row& row = m_model->row(selected.first().row());
    const QString fileName = row.fileName().toString();
    const bool compatible = row.isCompatible();

    const QString folder = pluginsFolder();
    // Only a regular file, opened without waiting (a pipe by a plug-in's
    // name would hold the window).
    const int fd = app && !folder.isEmpty() && !fileName.isEmpty()
        ? platform::SafeFile::openForReading(folder + QLatin1Char('/') + fileName)
        : -1;
    QFile file;
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (fd >= 0)
            ::close(fd);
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
    answers.askDescription(fileName, this, [this, question, fileName, compatible, takeKeyboard](const DaemonAnswers::Answer& answer) {
        if (question != m_descriptionQuestion || !m_list)
            return;
        m_describing = false;
        showDescription(fileName, compatible, answer, takeKeyboard);
    }, DescriptionTimeOut);
    m_lastCommand = answers.lastCommand();
}

void PluginsTab::showDescription(const QString& fileName, bool compatible, const DaemonAnswers::Answer& answer,
                                 bool takeKeyboard)
{
    const AppBase* app = AppBase::instance();
    WindowPlugInInfo* drawer = WindowPlugInInfo::instance();
    drawer->ShowWithin(m_list->window(), platform::Drawer::Right);
    drawer->LabelPluginFileName()->setText(fileName);
    if (answer.silent)
        drawer->EditFieldInfo()->setPlainText(LocalizationModule::XML_MessaggioErroreParse() + QLatin1Char('\n')
                                              + DaemonCommands::noAnswerText(app ? app->DaemonBinaryName : QString()));
    else
        PluginDescription::parse(answer.output).writeTo(drawer, compatible);
    if (takeKeyboard)
        drawer->takeKeyboard();
}

void PluginsTab::BevelButton2_Action()
{
    if (AppCommands* commands = appCommands())
        commands->MostraCartellaPlugins();
}
