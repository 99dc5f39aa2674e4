#pragma once

// A working folder for the plug-in tests: the application object pointed at
// a temporary home, optionally the stand-in daemon and its sample plug-ins,
// and a main window stand-in holding the plug-in list.

#include "DaemonFixture.h"
#include "Patience.h"
#include "TempHome.h"

#include "core/AppBase.h"
#include "core/DaemonAnswers.h"
#include "core/DaemonService.h"
#include "platform/Shell.h"
#include "platform/ShellQuote.h"
#include "ui/plugins/PluginsTab.h"

#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWidget>
#include <QtTest>

#include <memory>

struct PluginsFixture
{
    TempHome home;
    DaemonFixture daemon;
    AppBase app;
    QString workingDir;

    PluginsFixture()
    {
        workingDir = home.workingDir();
        QDir().mkpath(workingDir);
        app.AppName = QStringLiteral("Tolvane");
        app.WorkingMacDir = workingDir;
        app.WorkingUNIXDir = platform::ShellEscapePath(workingDir) + QLatin1Char('/');
        app.DaemonBinaryName = QStringLiteral("radurir");
        app.placeDaemon();
        // The stand-in answers when it answers; a test that looks at its
        // silence sets the time-out it wants.
        app.Daemon().Answers().TimeOut = DaemonFixture::AnswerPatience;
    }

    QString pluginsDir() const { return workingDir + QStringLiteral("/src/lua"); }

    // The stand-in reporting version (empty: its own), with the sample plug-ins.
    bool installDaemon(const QString& version = QString(), bool samples = true)
    {
        if (!daemon.installInto(workingDir, version))
            return false;
        QDir().mkpath(pluginsDir());
        return !samples || DaemonFixture::copySamplePlugins(workingDir);
    }

    bool write(const QString& relative, const QByteArray& text) const
    {
        const QString path = pluginsDir() + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
    }

    // What the main window's ParseVersion gives: the daemon's "-V" line.
    QString daemonVersionLine() const
    {
        platform::Shell shell;
        shell.Execute(QStringLiteral("cd ") + app.WorkingUNIXDir + QStringLiteral(";./radurir -V"));
        return shell.Result().split(QLatin1Char('\n')).value(0).trimmed();
    }
};

// The main window's part: a window holding the list, wired as the main
// window wires its handlers.
struct PluginsWindow
{
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    QTreeView* list = new QTreeView;
    PluginsTab* tab = nullptr;
    // The tab's own time-out for a description, before the fixture made it
    // patient (a test that looks at the daemon's silence sets its own).
    int designedDescriptionTimeOut = 0;

    explicit PluginsWindow(std::function<QString()> versionLine)
    {
        window->setGeometry(50, 50, 404, 414);
        auto* layout = new QVBoxLayout(window.get());
        layout->addWidget(list);
        list->setFixedSize(367, 210);
        tab = new PluginsTab(list, std::move(versionLine), window.get());
        designedDescriptionTimeOut = tab->DescriptionTimeOut;
        tab->DescriptionTimeOut = DaemonFixture::AnswerPatience;
        QObject::connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, tab,
                         &PluginsTab::ListBoxPlugIns_Change);
        QObject::connect(list->header(), &QHeaderView::sectionClicked, tab, &PluginsTab::ListBoxPlugIns_HeaderPressed);
        QObject::connect(list, &QAbstractItemView::activated, tab, &PluginsTab::openChosen);
    }

    // Clicks a column's heading where it shows.
    void clickHeading(int column) const
    {
        QHeaderView* header = list->header();
        const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    }

    // Brings the Plug-ins tab forward and waits until its list is filled.
    bool fill()
    {
        tab->TabPanel1_Change(2);
        return QTest::qWaitFor([this] { return !tab->isFilling(); }, Patience);
    }

    int count() const { return list->model()->rowCount(); }

    // A cell's text, as the list shows it.
    QString text(int row, int column) const { return list->model()->index(row, column).data().toString(); }

    // The row of a plug-in file, -1 when it is not listed.
    int row(const QString& fileName) const
    {
        for (int i = 0; i < count(); ++i)
            if (text(i, PluginsTab::ColumnFile) == fileName)
                return i;
        return -1;
    }

    // Chooses a plug-in file's row with a click where its name is drawn, the
    // window shown first (nothing is chosen when it is not listed).
    void select(const QString& fileName) const
    {
        const int at = row(fileName);
        if (at < 0) {
            list->setCurrentIndex(QModelIndex());
            return;
        }
        if (!window->isVisible()) {
            window->show();
            if (!QTest::qWaitForWindowExposed(window.get(), Patience))
                return;
        }
        const QModelIndex name = list->model()->index(at, PluginsTab::ColumnName);
        list->scrollTo(name);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(name).center());
    }

    // Gives a listed plug-in file another compatibility flag.
    void setCompatible(const QString& fileName, bool compatible) const
    {
        PluginListModel::Rows rows = tab->model()->takeAll();
        for (PluginListModel::Row& row : rows)
            if (row.fileName() == fileName)
                row = PluginListModel::Row(row.name().toString(), fileName, row.version().toString(), compatible);
        tab->model()->append(std::move(rows));
    }

    // Each row as "name|file|version|flag".
    QStringList rows() const
    {
        QStringList result;
        for (int i = 0; i < count(); ++i) {
            QStringList cells;
            for (int c = PluginsTab::ColumnName; c < PluginsTab::ColumnCount; ++c)
                cells << text(i, c);
            result << cells.join(QLatin1Char('|'));
        }
        return result;
    }
};
