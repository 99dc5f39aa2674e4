#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <vector>

// The rows of the plug-in list: what the list shows of each plug-in and no
// more. Its columns are PluginsTab's: 0 the picture (no text), 1 the name,
// 2 the file name, 3 the version, 4 the flag "1" compatible or "0" not.
// Rows come in runs, each run one insertion. A row tells its compatibility
// in words too (the accessible text of its picture, of the hidden flag and of
// its name, and a tip), not only by its picture and colour; so do the
// headings of the picture and the flag, which show a symbol.
class PluginListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { ColumnPicture = 0, ColumnName, ColumnFile, ColumnVersion, ColumnCompatible, ColumnCount };

    // Whether a plug-in works with the installed daemon; not known while the
    // daemon is still being asked for its version.
    enum class Compatibility : quint8 { Compatible, Incompatible, Unknown };

    // One plug-in, its four texts in one string.
    class Row
    {
    public:
        Row() = default;
        // requireVersion: the daemon's version it needs, as its file says.
        Row(const QString& name, const QString& fileName, const QString& version, Compatibility compatibility,
            const QString& requireVersion = QString());
        Row(const QString& name, const QString& fileName, const QString& version, bool compatible,
            const QString& requireVersion = QString())
            : Row(name, fileName, version, compatible ? Compatibility::Compatible : Compatibility::Incompatible,
                  requireVersion)
        {
        }

        QStringView name() const { return QStringView(m_text).first(m_nameLength); }
        QStringView fileName() const { return QStringView(m_text).sliced(m_nameLength, m_fileLength); }
        QStringView version() const { return QStringView(m_text).sliced(m_nameLength + m_fileLength, m_versionLength); }
        QStringView requireVersion() const { return QStringView(m_text).sliced(m_nameLength + m_fileLength + m_versionLength); }
        Compatibility compatibility() const { return m_compatibility; }
        // Not known to be incompatible.
        bool isCompatible() const { return m_compatibility != Compatibility::Incompatible; }
        // The text of a column ("1", "0", or "" while not known, in the flag column).
        QStringView text(int column) const;

    private:
        QString m_text;
        qsizetype m_nameLength = 0;
        qsizetype m_fileLength = 0;
        qsizetype m_versionLength = 0;
        Compatibility m_compatibility = Compatibility::Compatible;
    };
    using Rows = std::vector<Row>;

    explicit PluginListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Orders the rows by a column's text (the flag column by "0" before
    // "1"); rows of equal text keep their order. Selection and current row
    // follow their rows.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    const Row& row(int row) const { return m_rows[size_t(row)]; }
    // A compatibility in words, in the user's language, with the version an
    // incompatible plug-in needs when it is known.
    static QString compatibilityText(Compatibility compatibility, QStringView requireVersion = {});
    // Puts the rows after the last one, in one insertion.
    void append(Rows&& rows);
    // Takes every row out of the list (a removal the views see) and hands
    // them over, to be freed wherever suits.
    Rows takeAll();

private:
    Rows m_rows;
    QStringList m_headings;
};
