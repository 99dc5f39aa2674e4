#pragma once

#include "core/DaemonAnswers.h"
#include "core/DaemonCommands.h"
#include "ui/plugins/PluginListModel.h"

#include <QModelIndex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTreeView>

#include <functional>
#include <memory>

class BackgroundJob;

// The behaviour of the main window's Plug-ins tab: it fills the plug-in list
// from the working folder, sorts and paints it, opens the plug-ins folder and
// shows the chosen plug-in's description in WindowPlugInInfo. The main
// window's handlers call the members of the same name.
//
// The list's columns: 0 the compatibility picture, 1 the plug-in's name,
// 2 its file name, 3 its version, 4 (hidden) "1" compatible, "0" not, or
// empty while the daemon's version is still to come.
class PluginsTab : public QObject
{
    Q_OBJECT
public:
    enum Column {
        ColumnPicture = PluginListModel::ColumnPicture,
        ColumnName = PluginListModel::ColumnName,
        ColumnFile = PluginListModel::ColumnFile,
        ColumnVersion = PluginListModel::ColumnVersion,
        ColumnCompatible = PluginListModel::ColumnCompatible,
        ColumnCount = PluginListModel::ColumnCount
    };

    // list: the plug-in list (set up here: its rows, columns, widths,
    // painting).
    // versionLine: gives the daemon's "-V" line known when the list is
    // filled; versionAnswered() tells when the daemon has answered.
    PluginsTab(QTreeView* list, std::function<QString()> versionLine, QObject* parent = nullptr);
    // Whether the daemon's version is still to come (asked, or the daemon
    // being installed): a fill then marks no plug-in either way.
    void setVersionPending(std::function<bool()> pending) { m_versionPending = std::move(pending); }
    ~PluginsTab() override;

    QTreeView* list() const { return m_list; }
    // The list's rows.
    PluginListModel* model() const { return m_model; }

    // Tab 2 (Plug-ins) rebuilds the list; the other tabs close the drawer.
    // The files are read on a thread of their own and the rows come in
    // pieces, in their order; a new fill drops what an older one still reads.
    void TabPanel1_Change(int tabIndex);
    // Whether a fill has rows still to come.
    bool isFilling() const;
    // Headings in the user's language (also done when the tab is made).
    void ListBoxPlugIns_Open();
    // Sorts by the clicked column; the picture column sorts by compatibility.
    // Answers true when the click was turned into that compatibility sort.
    bool ListBoxPlugIns_HeaderPressed(int column);
    // Shows the selected plug-in's description, or closes the drawer when
    // nothing is selected.
    void ListBoxPlugIns_Change();
    // Return or Space (or a double click) on a row: that plug-in's
    // description in the drawer, which then takes the keyboard.
    void openChosen(const QModelIndex& index);
    // Opens the plug-ins folder in the file manager.
    void BevelButton2_Action();
    // The daemon answered its version: a list filled without it, or with
    // another, is filled again while its tab is in front, the chosen plug-in
    // still chosen.
    void versionAnswered(const QString& versionLine);

    // How long the daemon may take to describe a plug-in.
    int DescriptionTimeOut = DaemonCommands::AnswerTimeOut;
    // Whether the daemon is being asked for the chosen plug-in's description.
    bool describing() const { return m_describing; }
    // The command line of the last description query (diagnostics, tests).
    QString lastCommand() const { return m_lastCommand; }

    // The plug-ins folder of the application's working folder.
    static QString pluginsFolder();

protected:
    // Space on the list moves into the drawer, as Return does.
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    // A fill has put its last row in the list (or found no folder).
    void filled();

private:
    struct Fill;
    // Reads the folder again, with the daemon's version as known now.
    void fill();
    // The same with a version line given (versionKnown: not still to come);
    // chooseAgain names the plug-in to choose once its row is in.
    void fillWith(const QString& versionLine, bool versionKnown, const QString& chooseAgain = QString());
    void showDescription(const QString& fileName, bool compatible, const DaemonAnswers::Answer& answer,
                         bool takeKeyboard);
    void startReading();
    void takePieces(const std::shared_ptr<Fill>& fill);
    void readingEnded(const std::shared_ptr<Fill>& fill);
    void sortBy(int column, int indicatorColumn);
    // Chooses the plug-in a refill was asked to keep chosen, if it is there.
    void chooseAgain();

    QPointer<QTreeView> m_list;
    QPointer<PluginListModel> m_model;   // owned by the list
    std::function<QString()> m_versionLine;
    std::shared_ptr<Fill> m_fill;          // the latest fill
    BackgroundJob* m_reading = nullptr;    // reads the files of one fill at a time
    QString m_lastCommand;
    std::function<bool()> m_versionPending;
    QString m_filledWith;               // the version line of the last fill
    bool m_filledKnowing = false;       // whether that fill knew the version
    bool m_filled = false;
    QString m_chooseAgain;              // the file to choose once the fill is in
    quint64 m_descriptionQuestion = 0;  // the latest description asked
    bool m_describing = false;
    bool m_activateDrawer = false;      // the next choice's description takes the keyboard
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
};
