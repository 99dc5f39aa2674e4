/*
 * Serves the plug-in list to Qt views as a flat table. Each row keeps its texts in one string, and
 * data() and headerData() turn those texts and the compatibility into display, accessible and tip
 * texts. Rows enter only through append and leave only through takeAll, each as one insertion or
 * removal the views are told of. sort reorders them in place and moves the views' persistent
 * indexes with them.
 */
#include "ui/plugins/PluginListModel.h"

#include "core/LocalizationModule.h"

#include <algorithm>
#include <numeric>
#include <utility>

PluginListModel::Row::Row(const QString& name, const QString& fileName, const QString& version,
                          Compatibility compatibility, const QString& requireVersion)
    : m_nameLength(name.size())
    , m_fileLength(fileName.size())
    , m_versionLength(version.size())
    , m_compatibility(compatibility)
{
    // For name "Foo", file "foo.so", version "1.2" and requireVersion "2.0", m_text is
    // "Foofoo.so1.22.0" with lengths 3, 6 and 3. version() is sliced(9, 3), and requireVersion()
    // is the rest from 12. The reserve lets the four appends fill it without regrowing.
    m_text.reserve(name.size() + fileName.size() + version.size() + requireVersion.size());
    m_text.append(name).append(fileName).append(version).append(requireVersion);
}

QStringView PluginListModel::Row::text(int column) const
{
    switch (column) {
    case ColumnName:
        return name();
    case ColumnFile:
        return fileName();
    case ColumnVersion:
        return version();
    case ColumnCompatible:
        switch (m_compatibility) {
        case Compatibility::Compatible:
            return u"1";
        case Compatibility::Incompatible:
            return u"0";
        case Compatibility::Unknown:
            break;
        }
        // Unknown compatibility leaves the flag column empty; the picture column and any column
        // outside the table have no text either.
        return {};
    default:
        return {};
    }
}

PluginListModel::PluginListModel(QObject* parent)
    : QAbstractTableModel(parent)
    , m_headings{QStringLiteral("•"), QStringLiteral("Nome"), QStringLiteral("File"), QStringLiteral("Versione"),
                 QStringLiteral("~")}
{
}

int PluginListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int PluginListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant PluginListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const Row& row = m_rows[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return row.text(index.column()).toString();
    case Qt::AccessibleTextRole:
        // The picture and the flag say in words what they stand for; the
        // name adds it when it is not the usual (compatible) case.
        if (index.column() == ColumnPicture || index.column() == ColumnCompatible)
            return compatibilityText(row.compatibility(), row.requireVersion());
        if (index.column() == ColumnName && row.compatibility() != Compatibility::Compatible)
            return row.name().toString() + QStringLiteral(" (")
                + compatibilityText(row.compatibility(), row.requireVersion()) + QLatin1Char(')');
        return row.text(index.column()).toString();
    case Qt::ToolTipRole:
    case Qt::AccessibleDescriptionRole:
        // Only an incompatible row has a tip; any other returns no value, so no tip is shown.
        if (row.compatibility() == Compatibility::Incompatible)
            return LocalizationModule::XML_MessaggioErroreVersione();
        return {};
    default:
        return {};
    }
}

QString PluginListModel::compatibilityText(Compatibility compatibility, QStringView requireVersion)
{
    switch (compatibility) {
    case Compatibility::Compatible:
        return LocalizationModule::ValorePluginCompatibile();
    case Compatibility::Incompatible:
        // A version of blanks counts as unknown: " 2.0 " is given as "2.0", and "  " falls to the
        // text without a version.
        if (!requireVersion.trimmed().isEmpty())
            return LocalizationModule::ValorePluginRichiede().arg(requireVersion.trimmed());
        return LocalizationModule::ValorePluginIncompatibile();
    case Compatibility::Unknown:
        break;
    }
    return LocalizationModule::ValorePluginInVerifica();
}

QVariant PluginListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < ColumnCount)
        return m_headings.at(section);
    // The picture's and the flag's headings are symbols ("•", "~"); each
    // column is named apart, the hidden flag as the code behind the picture.
    if (orientation == Qt::Horizontal && role == Qt::AccessibleTextRole && section == ColumnPicture)
        return LocalizationModule::NomeColonnaCompatibilita();
    if (orientation == Qt::Horizontal && role == Qt::AccessibleTextRole && section == ColumnCompatible)
        return LocalizationModule::NomeColonnaCodiceCompatibilita();
    return QAbstractTableModel::headerData(section, orientation, role);
}

bool PluginListModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role)
{
    // Accepts EditRole and DisplayRole alike for a horizontal section. The accessible names of the
    // picture and flag columns are not stored and cannot be changed here.
    if (orientation != Qt::Horizontal || (role != Qt::EditRole && role != Qt::DisplayRole) || section < 0
        || section >= ColumnCount)
        return false;
    m_headings[section] = value.toString();
    emit headerDataChanged(orientation, section, section);
    return true;
}

Qt::ItemFlags PluginListModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren : Qt::NoItemFlags;
}

void PluginListModel::sort(int column, Qt::SortOrder order)
{
    // With fewer than two rows or a column outside the table, nothing is ordered and no layout
    // signals are sent.
    if (column < 0 || column >= ColumnCount || m_rows.size() < 2)
        return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<int> byPosition(m_rows.size());
    std::iota(byPosition.begin(), byPosition.end(), 0);
    // Positions are sorted instead of rows, so each row's old place is still known afterwards.
    // Descending compares right with left rather than reversing, so stable_sort keeps equal texts
    // in order both ways. QStringView::compare orders by UTF-16 code units, case-sensitively.
    std::stable_sort(byPosition.begin(), byPosition.end(), [this, column, order](int a, int b) {
        const QStringView left = m_rows[size_t(a)].text(column);
        const QStringView right = m_rows[size_t(b)].text(column);
        return order == Qt::AscendingOrder ? left.compare(right) < 0 : right.compare(left) < 0;
    });
    Rows sorted;
    sorted.reserve(m_rows.size());
    std::vector<int> newRow(m_rows.size());
    for (size_t i = 0; i < byPosition.size(); ++i) {
        // newRow maps an old position to a new one: byPosition [2, 0, 1] gives newRow[2] = 0,
        // newRow[0] = 1 and newRow[1] = 2.
        newRow[size_t(byPosition[i])] = int(i);
        sorted.push_back(std::move(m_rows[size_t(byPosition[i])]));
    }
    m_rows = std::move(sorted);
    // Persistent indexes, such as the views' selection and current row, must be moved before
    // layoutChanged so the views find them at their rows' new places.
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& index : before)
        after.append(index.isValid() ? this->index(newRow[size_t(index.row())], index.column()) : index);
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void PluginListModel::append(Rows&& rows)
{
    // An empty run sends no signal, since beginInsertRows would get a last row before its first.
    if (rows.empty())
        return;
    const int first = int(m_rows.size());
    // With three rows held and two appended, the insertion covers rows 3 to 4.
    beginInsertRows({}, first, first + int(rows.size()) - 1);
    if (m_rows.empty())
        m_rows = std::move(rows);
    else
        m_rows.insert(m_rows.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    endInsertRows();
}

PluginListModel::Rows PluginListModel::takeAll()
{
    if (m_rows.empty())
        return {};
    // The removal is announced before m_rows is emptied and closed after, so views drop the rows
    // while they still exist.
    beginRemoveRows({}, 0, int(m_rows.size()) - 1);
    Rows taken = std::exchange(m_rows, {});
    endRemoveRows();
    return taken;
}
