#include "BytesRead.h"
#include "DaemonFixture.h"
#include "FileModesHonoured.h"
#include "HeldAnswers.h"
#include "Patience.h"
#include "PeakMemory.h"
#include "PlatformDoubles.h"
#include "PluginsFixture.h"

#include "core/DaemonAnswers.h"

#include "core/DaemonService.h"
#include "core/LocalizationModule.h"
#include "core/PluginFile.h"
#include "ui/plugins/PluginListModel.h"
#include "ui/plugins/WindowPlugInInfo.h"

#include <QHeaderView>
#include <QImage>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>

#include <fcntl.h>
#include <unistd.h>

namespace {
const QString Line029 = QStringLiteral("radurir 0.2.9 (stand-in build)");
bool fileModesHonoured = false;

bool isRed(QRgb c)
{
    return qRed(c) > 150 && qGreen(c) < 90 && qBlue(c) < 90;
}
} // namespace

class TestPluginList : public QObject
{
    Q_OBJECT
public:
    // Before the application object and its threads (unreadableFileSkipped).
    static void initMain()
    {
        if (qEnvironmentVariableIsSet(filemodes::Variable))
            fileModesHonoured = filemodes::honourForGood();
    }

private slots:
    void initTestCase()
    {
        qunsetenv("RADURIR_VERSION");
    }

    void init()
    {
        LocalizationModule::setLanguage(QStringLiteral("EN"));
    }

    void keyValue_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::newRow("assignment") << QByteArray("PLUGIN_NAME = \"Foo Mail\"\n") << "PLUGIN_NAME" << "Foo Mail";
        QTest::newRow("no blanks") << QByteArray("PLUGIN_VERSION=\"1.2.3\"") << "PLUGIN_VERSION" << "1.2.3";
        QTest::newRow("first occurrence in a comment")
            << QByteArray("-- PLUGIN_NAME comes below\nlocal x = \"other\"\nPLUGIN_NAME = \"Foo\"\n")
            << "PLUGIN_NAME" << "other";
        QTest::newRow("inside a longer identifier")
            << QByteArray("MY_PLUGIN_NAME_OLD = \"old\"\nPLUGIN_NAME = \"new\"") << "PLUGIN_NAME" << "old";
        QTest::newRow("key missing") << QByteArray("PLUGIN_VERSION = \"1\"") << "PLUGIN_NAME" << "";
        QTest::newRow("no quotes after the key") << QByteArray("x = \"a\"\nPLUGIN_NAME = Foo") << "PLUGIN_NAME" << "";
        QTest::newRow("one quote only") << QByteArray("PLUGIN_NAME = \"Foo") << "PLUGIN_NAME" << "";
        QTest::newRow("empty value") << QByteArray("PLUGIN_NAME = \"\" x = \"y\"") << "PLUGIN_NAME" << "";
        QTest::newRow("letter case counts") << QByteArray("plugin_name = \"a\" PLUGIN_NAME = \"b\"") << "PLUGIN_NAME" << "b";
        QTest::newRow("stored bytes") << QByteArray("PLUGIN_NAME = \"Pōsta \xc3\xa8\"") << "PLUGIN_NAME"
                                      << QString::fromUtf8("Pōsta è");
    }

    void keyValue()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QCOMPARE(PluginFile::value(text, key), value);
    }

    void compatibility_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("required");
        QTest::addColumn<bool>("compatible");
        QTest::newRow("same version") << Line029 << "0.2.9" << true;
        QTest::newRow("earlier") << Line029 << "0.2.0" << true;
        QTest::newRow("later") << Line029 << "0.3.0" << false;
        QTest::newRow("first differing field decides") << "radurir 0.3.0" << "0.2.5" << true;
        QTest::newRow("fourth field ignored") << Line029 << "0.2.9.7" << true;
        QTest::newRow("none required") << Line029 << "" << true;
        // The whole line reads as 0.x: a 1.x daemon must still run 0.x plug-ins.
        QTest::newRow("daemon 1.2.0") << "radurir 1.2.0 (stand-in build)" << "0.2.5" << true;
        QTest::newRow("daemon 1.2.0, needs 1.3") << "radurir 1.2.0 (stand-in build)" << "1.3.0" << false;
        QTest::newRow("empty line, none required") << "" << "" << true;
        QTest::newRow("empty line") << "" << "0.0.1" << false;
        QTest::newRow("one word") << "radurir" << "0.1.0" << false;
    }

    void compatibility()
    {
        QFETCH(QString, line);
        QFETCH(QString, required);
        QFETCH(bool, compatible);
        QCOMPARE(PluginFile::isCompatible(line, required), compatible);
    }

    void listsPluginFilesOnly()
    {
        PluginsFixture f;
        QVERIFY(f.write("noext", "PLUGIN_NAME = \"No Extension\"\nPLUGIN_VERSION = \"1.0\"\n"
                                 "PLUGIN_REQUIRE_VERSION = \"0.1.0\"\n"));
        QVERIFY(f.write("plain.lua", "PLUGIN_NAME = \"Not a plug-in\"\n"));
        QVERIFY(f.write("sub/inner.lua", "PLUGIN_NAME = \"Inner\"\nPLUGIN_VERSION = \"1\"\n"));
        QVERIFY(f.write("nameless.lua", "PLUGIN_VERSION = \"2.0\"\n"));
        QVERIFY(f.write("commented.lua", "-- PLUGIN_NAME: see the table\nlocal t = \"Table\"\n"
                                         "PLUGIN_NAME = \"Real\"\nPLUGIN_VERSION = \"3\"\n"
                                         "PLUGIN_REQUIRE_VERSION = \"0.9.0\"\n"));
        QVERIFY(f.write("readme.lua.xml", "<plugin/>"));
        // A name that is not UTF-8 (Latin-1 "é"): listed as the file system's tools show it.
        // Removed by its own name: the home's removal, by Qt's names, cannot.
        const QByteArray raw = QFile::encodeName(f.pluginsDir()) + "/caf\xe9.lua";
        const auto removeLatin = qScopeGuard([&raw] { ::unlink(raw.constData()); });
        {
            QFile latin;
            const int fd = ::open(raw.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            QVERIFY(fd >= 0);
            QVERIFY(latin.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle));
            latin.write("PLUGIN_NAME = \"Latin\"\nPLUGIN_VERSION = \"1.1\"\n");
        }

        PluginsWindow w([] { return Line029; });
        PluginListModel::Rows stale;
        stale.emplace_back(QStringLiteral("stale"), QString(), QString(), true);
        w.tab->model()->append(std::move(stale));
        RecordingDialogs dialogs;
        QVERIFY(w.fill());
        QVERIFY(dialogs.messages.isEmpty());
        QCOMPARE(w.rows(), (QStringList{"Latin|caf\uFFFD.lua|1.1|1", "Table|commented.lua|3|0", "|nameless.lua|2.0|1",
                                        "No Extension|noext|1.0|1"}));
    }

    // A file of a gigabyte in the plug-ins folder costs a bounded read.
    void aHugeFileCostsABoundedRead()
    {
        PluginsFixture f;
        QVERIFY(f.write("huge.lua", "PLUGIN_NAME = \"Huge\"\nPLUGIN_VERSION = \"1.0\"\n"));
        QFile huge(f.pluginsDir() + "/huge.lua");
        QVERIFY(huge.resize(1024LL * 1024 * 1024));   // sparse: no disk space taken
        PluginsWindow w([] { return Line029; });
        const PeakMemory memory;
        const BytesRead read;
        QVERIFY(w.fill());
        QCOMPARE(w.rows(), QStringList{"Huge|huge.lua|1.0|1"});
        if (BytesRead::meaningful())
            QVERIFY2(read.sinceStart() < 100 * 1024 * 1024, qPrintable(QString::number(read.sinceStart())));
        if (PeakMemory::meaningful())
            QVERIFY2(memory.growthMb() >= 0 && memory.growthMb() < 100, qPrintable(QString::number(memory.growthMb())));
    }

    // A plug-in file the user may not read is left out. Root reads it while
    // it holds the rights to pass file modes, and the list is read on a
    // worker: as root, the row runs again in a child of this test that gave
    // them up before its first thread.
    void unreadableFileSkipped()
    {
        if (::geteuid() == 0 && !qEnvironmentVariableIsSet(filemodes::Variable)) {
            QCOMPARE(filemodes::runHonouringThem(QTest::currentTestFunction()), 0);
            return;
        }
        QVERIFY2(::geteuid() != 0 || fileModesHonoured, "root's rights to pass file modes could not be given up");
        PluginsFixture f;
        QVERIFY(f.write("locked.lua", "PLUGIN_VERSION = \"1\"\n"));
        QVERIFY(f.write("open.lua", "PLUGIN_VERSION = \"1\"\n"));
        QFile::setPermissions(f.pluginsDir() + "/locked.lua", QFileDevice::WriteOwner);
        PluginsWindow w([] { return Line029; });
        QVERIFY(w.fill());
        QCOMPARE(w.rows(), QStringList{"|open.lua|1|1"});
    }

    void daemonVersions_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QStringList>("rows");
        // Future Portal needs 9.0.0, Mailbox Example 0.2.0, Webmail Demo 0.2.5.
        QTest::newRow("0.2.9") << "0.2.9"
                               << QStringList{"Future Portal|future_portal.lua|2.0.0|0",
                                              "Mailbox Example|mailbox_example.lua|1.0.0|1",
                                              "Webmail Demo|webmail_demo.lua|0.3.1|1"};
        QTest::newRow("1.2.0") << "1.2.0"
                               << QStringList{"Future Portal|future_portal.lua|2.0.0|0",
                                              "Mailbox Example|mailbox_example.lua|1.0.0|1",
                                              "Webmail Demo|webmail_demo.lua|0.3.1|1"};
        QTest::newRow("0.2.4") << "0.2.4"
                               << QStringList{"Future Portal|future_portal.lua|2.0.0|0",
                                              "Mailbox Example|mailbox_example.lua|1.0.0|1",
                                              "Webmail Demo|webmail_demo.lua|0.3.1|0"};
    }

    void daemonVersions()
    {
        QFETCH(QString, version);
        QFETCH(QStringList, rows);
        PluginsFixture f;
        QVERIFY(f.installDaemon(version));
        int asked = 0;
        PluginsWindow w([&] {
            ++asked;
            return f.daemonVersionLine();
        });
        QVERIFY(w.fill());
        QCOMPARE(asked, 1);
        QCOMPARE(w.rows(), rows);
    }

    // The daemon is asked for its version once per daemon file, not at every
    // switch to the tab; a new daemon file is asked again. Nothing waits for
    // the answer: the list shows at once and is filled again when it comes.
    void theVersionIsAskedOncePerDaemonFile()
    {
        PluginsFixture f;
        QVERIFY(f.installDaemon(QStringLiteral("0.2.5")));
        QVERIFY(f.write("needs_020.lua", "PLUGIN_NAME = \"Old\"\nPLUGIN_VERSION = \"1.0\"\nPLUGIN_REQUIRE_VERSION = \"0.2.0\"\n"));
        QVERIFY(f.write("needs_030.lua", "PLUGIN_NAME = \"New\"\nPLUGIN_VERSION = \"1.0\"\nPLUGIN_REQUIRE_VERSION = \"0.3.0\"\n"));
        DaemonService& service = f.app.Daemon();
        PluginsWindow w([&service] { return service.ParseVersion(); });
        QObject::connect(&service.Answers(), &DaemonAnswers::versionAnswered, w.tab,
                         [&w](const QString& line) { w.tab->versionAnswered(line); });
        // The two rows' compatibility flags, once the list is filled.
        auto flags = [&w] {
            const int old = w.row(QStringLiteral("needs_020.lua"));
            const int next = w.row(QStringLiteral("needs_030.lua"));
            if (w.tab->isFilling() || old < 0 || next < 0)
                return QString();
            return w.text(old, PluginsTab::ColumnCompatible) + w.text(next, PluginsTab::ColumnCompatible);
        };
        const int before = service.versionQueries();
        // Filled with what is known (nothing yet), then again with the answer.
        QVERIFY(w.fill());
        QTRY_COMPARE_WITH_TIMEOUT(flags(), QStringLiteral("10"), Patience);
        for (int i = 0; i < 5; ++i) {
            w.tab->TabPanel1_Change(0);
            QVERIFY(w.fill());
        }
        QCOMPARE(service.versionQueries(), before + 1);
        QCOMPARE(flags(), QStringLiteral("10"));

        QTest::qWait(20);   // a file time of its own
        QVERIFY(f.daemon.installInto(f.workingDir, QStringLiteral("0.3.1")));
        w.tab->TabPanel1_Change(0);
        QVERIFY(w.fill());
        QTRY_COMPARE_WITH_TIMEOUT(flags(), QStringLiteral("11"), Patience);
        QCOMPARE(service.versionQueries(), before + 2);
    }

    // Opened while the daemon is still being asked for its version: no
    // plug-in is marked either way. The answer brings the marks, and the
    // plug-in chosen meanwhile stays chosen.
    void marksFollowTheVersionWhenItArrives()
    {
        PluginsFixture f;
        QVERIFY(f.installDaemon());   // 0.2.9; Future Portal needs 9.0.0
        HeldAnswers held;             // the version answers once the plug-in is chosen
        QVERIFY(held.isValid());
        DaemonService& service = f.app.Daemon();
        service.Answers().TimeOut = DaemonFixture::AnswerPatience;   // slow, not silent
        PluginsWindow w([&service] { return service.ParseVersion(); });
        w.tab->setVersionPending([&service] { return service.Answers().versionPending(); });
        QObject::connect(&service.Answers(), &DaemonAnswers::versionAnswered, w.tab,
                         [&w](const QString& line) { w.tab->versionAnswered(line); });
        w.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.window.get(), Patience));
        QVERIFY(w.fill());
        QVERIFY(service.Answers().versionPending());
        QCOMPARE(w.rows(), (QStringList{"Future Portal|future_portal.lua|2.0.0|", "Mailbox Example|mailbox_example.lua|1.0.0|",
                                        "Webmail Demo|webmail_demo.lua|0.3.1|"}));
        const QAbstractItemModel* model = w.list->model();
        auto said = [&](const QString& file, int column, int role) {
            return model->index(w.row(file), column).data(role).toString();
        };
        QCOMPARE(said("future_portal.lua", PluginsTab::ColumnPicture, Qt::AccessibleTextRole),
                 QStringLiteral("compatibility being checked"));
        // Nothing red, no warning sign.
        const QImage unmarked = w.list->viewport()->grab().toImage();
        for (int y = 0; y < unmarked.height(); ++y)
            for (int x = 0; x < unmarked.width(); ++x)
                QVERIFY2(!isRed(unmarked.pixel(x, y)), qPrintable(QStringLiteral("red at %1,%2").arg(x).arg(y)));

        // Chosen with the mouse while the answer is on its way.
        const QRect cell = w.list->visualRect(model->index(w.row(QStringLiteral("future_portal.lua")), PluginsTab::ColumnName));
        QTest::mouseClick(w.list->viewport(), Qt::LeftButton, {}, cell.center());
        QCOMPARE(w.list->selectionModel()->selectedRows(PluginsTab::ColumnFile).size(), 1);
        QVERIFY(service.Answers().versionPending());
        QVERIFY(held.letGo());
        // The rows come in before the list's filling ends and chooses again.
        const QStringList marked{"Future Portal|future_portal.lua|2.0.0|0", "Mailbox Example|mailbox_example.lua|1.0.0|1",
                                 "Webmail Demo|webmail_demo.lua|0.3.1|1"};
        QTRY_VERIFY_WITH_TIMEOUT(w.rows() == marked && !w.tab->isFilling(), Patience);
        const QModelIndexList chosen = w.list->selectionModel()->selectedRows(PluginsTab::ColumnFile);
        QCOMPARE(chosen.size(), 1);
        QCOMPARE(chosen.first().data().toString(), QStringLiteral("future_portal.lua"));
        // In words too, not only by colour and picture, with the version it needs.
        QCOMPARE(said("future_portal.lua", PluginsTab::ColumnPicture, Qt::AccessibleTextRole),
                 QStringLiteral("incompatible: needs radurir 9.0.0"));
        QCOMPARE(said("future_portal.lua", PluginsTab::ColumnCompatible, Qt::AccessibleTextRole),
                 QStringLiteral("incompatible: needs radurir 9.0.0"));
        QCOMPARE(said("future_portal.lua", PluginsTab::ColumnName, Qt::AccessibleTextRole),
                 QStringLiteral("Future Portal (incompatible: needs radurir 9.0.0)"));
        QVERIFY(!said("future_portal.lua", PluginsTab::ColumnVersion, Qt::ToolTipRole).isEmpty());
        QCOMPARE(said("webmail_demo.lua", PluginsTab::ColumnPicture, Qt::AccessibleTextRole), QStringLiteral("compatible"));
        QCOMPARE(said("webmail_demo.lua", PluginsTab::ColumnName, Qt::AccessibleTextRole), QStringLiteral("Webmail Demo"));
        QVERIFY(said("webmail_demo.lua", PluginsTab::ColumnVersion, Qt::ToolTipRole).isEmpty());
        WindowPlugInInfo::closeIfOpen();
    }

    void compatibilityInItalian()
    {
        TempHome home;   // the build's resources, with the Italian table
        LocalizationModule::setLanguage(QStringLiteral("IT"));
        PluginListModel model;
        PluginListModel::Rows rows;
        rows.emplace_back(QStringLiteral("A"), QStringLiteral("a.lua"), QStringLiteral("1"),
                          PluginListModel::Compatibility::Incompatible);
        rows.emplace_back(QStringLiteral("B"), QStringLiteral("b.lua"), QStringLiteral("1"),
                          PluginListModel::Compatibility::Unknown);
        rows.emplace_back(QStringLiteral("C"), QStringLiteral("c.lua"), QStringLiteral("1"),
                          PluginListModel::Compatibility::Incompatible, QStringLiteral("9.0.0"));
        model.append(std::move(rows));
        QCOMPARE(model.index(0, PluginsTab::ColumnPicture).data(Qt::AccessibleTextRole).toString(),
                 QString::fromUtf8("incompatibile: richiede una versione più recente di radurir"));
        QCOMPARE(model.index(2, PluginsTab::ColumnPicture).data(Qt::AccessibleTextRole).toString(),
                 QString::fromUtf8("incompatibile: richiede radurir 9.0.0"));
        QCOMPARE(model.index(1, PluginsTab::ColumnName).data(Qt::AccessibleTextRole).toString(),
                 QString::fromUtf8("B (compatibilità in verifica)"));
        LocalizationModule::setLanguage(QStringLiteral("EN"));
    }

    // A click on a heading, where the heading is, sorts the list; a second
    // click reverses it; the picture's heading sorts by compatibility; the
    // chosen plug-in stays chosen and in view.
    void headerSort()
    {
        PluginsFixture f;
        QVERIFY(f.installDaemon());
        QVERIFY(f.write("zz.lua", "PLUGIN_NAME = \"Alpha\"\nPLUGIN_VERSION = \"0.0.1\"\n"));
        PluginsWindow w([] { return Line029; });
        w.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.window.get(), Patience));
        QVERIFY(w.fill());
        auto column = [&](int c) {
            QStringList cells;
            for (int i = 0; i < w.count(); ++i)
                cells << w.text(i, c);
            return cells;
        };
        QHeaderView* header = w.list->header();

        w.clickHeading(PluginsTab::ColumnName);
        QCOMPARE(column(1), (QStringList{"Alpha", "Future Portal", "Mailbox Example", "Webmail Demo"}));
        w.clickHeading(PluginsTab::ColumnName);
        QCOMPARE(column(1), (QStringList{"Webmail Demo", "Mailbox Example", "Future Portal", "Alpha"}));

        // The picture column sorts by compatibility, never by its own (empty) text.
        w.clickHeading(PluginsTab::ColumnPicture);
        QCOMPARE(column(4), (QStringList{"0", "1", "1", "1"}));
        QCOMPARE(header->sortIndicatorSection(), int(PluginsTab::ColumnPicture));
        w.clickHeading(PluginsTab::ColumnPicture);
        QCOMPARE(column(4), (QStringList{"1", "1", "1", "0"}));

        w.clickHeading(PluginsTab::ColumnVersion);
        QCOMPARE(column(3), (QStringList{"0.0.1", "0.3.1", "1.0.0", "2.0.0"}));
        QCOMPARE(header->sortIndicatorSection(), int(PluginsTab::ColumnVersion));

        // The chosen plug-in stays chosen, wherever a sort moves its row.
        QTest::mouseClick(w.list->viewport(), Qt::LeftButton, {},
                          w.list->visualRect(w.list->model()->index(w.row("mailbox_example.lua"), 1)).center());
        QCOMPARE(w.list->selectionModel()->selectedRows(PluginsTab::ColumnFile).value(0).data().toString(),
                 QStringLiteral("mailbox_example.lua"));
        for (int c : {int(PluginsTab::ColumnFile), int(PluginsTab::ColumnName), int(PluginsTab::ColumnName)}) {
            w.clickHeading(c);
            const QModelIndexList chosen = w.list->selectionModel()->selectedRows(PluginsTab::ColumnFile);
            QCOMPARE(chosen.size(), 1);
            QCOMPARE(chosen.first().data().toString(), QStringLiteral("mailbox_example.lua"));
            QCOMPARE(w.list->currentIndex().row(), chosen.first().row());
        }
        WindowPlugInInfo::closeIfOpen();

        // A fill goes back to the folder's order.
        QVERIFY(w.fill());
        QCOMPARE(column(2), (QStringList{"future_portal.lua", "mailbox_example.lua", "webmail_demo.lua", "zz.lua"}));
        QVERIFY(!header->isSortIndicatorShown());
    }

    // From the keyboard: the list shows where its focus is, the arrows
    // choose rows from the first, Return shows the chosen plug-in in the
    // drawer and gives it the keyboard, Escape puts it away and gives the
    // keyboard back, and Return shows it again.
    void keyboard()
    {
        PluginsFixture f;
        QVERIFY(f.installDaemon());
        PluginsWindow w([] { return Line029; });
        w.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.window.get(), Patience));
        QVERIFY(w.fill());
        auto* button = new QPushButton(QStringLiteral("before"), w.window.get());
        QWidget::setTabOrder(button, w.list);
        button->show();
        w.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.window.get(), Patience));
        button->setFocus(Qt::TabFocusReason);
        const QImage unfocused = w.list->viewport()->grab().toImage();

        QTest::keyClick(button, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), w.list);
        // The focus shows on the row the arrows start from.
        QVERIFY(w.list->viewport()->grab().toImage() != unfocused);
        auto chosen = [&] { return w.list->selectionModel()->selectedRows(PluginsTab::ColumnFile).value(0).data().toString(); };
        QCOMPARE(chosen(), QString());
        // Space chooses the row the focus is on.
        const QString first = w.text(0, PluginsTab::ColumnFile);
        const QString second = w.text(1, PluginsTab::ColumnFile);
        QTest::keyClick(w.list, Qt::Key_Space);
        QCOMPARE(chosen(), w.text(w.list->currentIndex().row(), PluginsTab::ColumnFile));
        QTest::keyClick(w.list, Qt::Key_Down);
        QVERIFY(chosen() == first || chosen() == second);
        if (chosen() == first)
            QTest::keyClick(w.list, Qt::Key_Down);
        QCOMPARE(chosen(), second);
        // The drawer follows the choice. It leaves the keyboard in the list
        // (this platform activates every window shown, a desktop's window
        // manager does not: the desktop test looks at that).
        QTRY_VERIFY_WITH_TIMEOUT(WindowPlugInInfo::existing() && WindowPlugInInfo::existing()->isVisible(), Patience);
        QTRY_COMPARE_WITH_TIMEOUT(WindowPlugInInfo::existing()->LabelPluginFileName()->text(), second, Patience);
        QVERIFY(WindowPlugInInfo::existing()->testAttribute(Qt::WA_ShowWithoutActivating));

        QTest::keyClick(w.list, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), static_cast<QWidget*>(WindowPlugInInfo::existing()), Patience);
        // Keys go where the focus is, or to the active window itself.
        auto focused = [] { return QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow(); };
        QTest::keyClick(focused(), Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!WindowPlugInInfo::existing(), Patience);
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), w.window.get(), Patience);
        QCOMPARE(QApplication::focusWidget(), w.list);
        QCOMPARE(chosen(), second);

        QTest::keyClick(w.list, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(WindowPlugInInfo::existing() && WindowPlugInInfo::existing()->isVisible(), Patience);
        QCOMPARE(WindowPlugInInfo::existing()->LabelPluginFileName()->text(), second);
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), static_cast<QWidget*>(WindowPlugInInfo::existing()), Patience);
        QTest::keyClick(focused(), Qt::Key_W, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(!WindowPlugInInfo::existing(), Patience);
    }

    void missingFolder_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("EN") << "EN";
        QTest::newRow("IT") << "IT";
    }

    void missingFolder()
    {
        QFETCH(QString, language);
        LocalizationModule::setLanguage(language);
        PluginsFixture f;
        QVERIFY(f.write("a.lua", "PLUGIN_VERSION = \"1\"\n"));
        PluginsWindow w([] { return Line029; });
        RecordingDialogs dialogs;
        QVERIFY(w.fill());
        QCOMPARE(w.count(), 1);
        QVERIFY(QDir(f.pluginsDir()).removeRecursively());

        // Each visit reads the folder again and tells again, in Italian only.
        w.tab->TabPanel1_Change(1);
        QVERIFY(w.fill());
        w.tab->TabPanel1_Change(0);
        QVERIFY(w.fill());
        QCOMPARE(dialogs.messages, QStringList(2, "Impossibile trovare la cartella dei plug-ins"));
        QCOMPARE(w.count(), 0);
    }

    // The window goes while the box waits (a quit): nothing more of the
    // list runs after it.
    void missingFolderWindowGoneWhileTheBoxWaits()
    {
        PluginsFixture f;
        PluginsWindow w([] { return Line029; });
        RecordingDialogs dialogs;
        const QPointer<PluginsTab> tab = w.tab;
        dialogs.whileShown = [&] { w.window.reset(); };
        tab->TabPanel1_Change(2);
        QTRY_COMPARE_WITH_TIMEOUT(dialogs.messages, QStringList{"Impossibile trovare la cartella dei plug-ins"}, Patience);
        QVERIFY(tab.isNull());
    }

    void otherTabsCloseTheDrawer()
    {
        PluginsFixture f;
        PluginsWindow w([] { return Line029; });
        w.window->show();
        WindowPlugInInfo::instance()->ShowWithin(w.window.get(), 2);
        QVERIFY(WindowPlugInInfo::existing());
        w.tab->TabPanel1_Change(0);
        QVERIFY(!WindowPlugInInfo::existing());
        w.tab->TabPanel1_Change(1);
        QVERIFY(!WindowPlugInInfo::existing());
        WindowPlugInInfo::instance()->ShowWithin(w.window.get(), 2);
        w.tab->TabPanel1_Change(1);
        QVERIFY(!WindowPlugInInfo::existing());
    }

    void headings_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("headings");
        QTest::newRow("EN") << "EN" << QStringList{"•", "Name", "File", "Version", "~"};
        QTest::newRow("IT") << "IT" << QStringList{"•", "Nome", "File", "Versione", "~"};
    }

    void headings()
    {
        QFETCH(QString, language);
        QFETCH(QStringList, headings);
        TempHome home;
        LocalizationModule::setLanguage(language);
        PluginsWindow w([] { return Line029; });
        QStringList shown;
        for (int c = 0; c < PluginsTab::ColumnCount; ++c)
            shown << w.list->model()->headerData(c, Qt::Horizontal).toString();
        QCOMPARE(shown, headings);
        QVERIFY(w.list->isColumnHidden(PluginsTab::ColumnCompatible));
        QCOMPARE(w.list->columnWidth(PluginsTab::ColumnPicture), 22);
        QCOMPARE(w.list->columnWidth(PluginsTab::ColumnName), 136);
        QCOMPARE(w.list->columnWidth(PluginsTab::ColumnFile), 136);
        QCOMPARE(w.list->columnWidth(PluginsTab::ColumnVersion), 58);
    }

    void painting()
    {
        PluginsFixture f;
        QVERIFY(f.installDaemon());
        PluginsWindow w([] { return Line029; });
        w.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.window.get(), Patience));
        QVERIFY(w.fill());
        // Rows: future_portal (incompatible), mailbox_example, webmail_demo.
        QCOMPARE(w.count(), 3);
        QCOMPARE(w.list->visualRect(w.list->model()->index(1, PluginsTab::ColumnName)).height(), 18);

        const QImage image = w.list->viewport()->grab().toImage();
        const int plainX = 22 + 136 + 136 + 55;   // right end of the version column, no text there
        auto at = [&](int x, int y) { return QColor(image.pixel(x, y)); };
        const QColor even(232, 235, 255), odd(255, 255, 255), rule(225, 225, 225);
        // Stripes and rules under every row, the empty rows below the last included.
        for (int row = 0; row < 8; ++row) {
            QCOMPARE(at(plainX, row * 18 + 8), row % 2 == 0 ? even : odd);
            QCOMPARE(at(plainX, row * 18 + 17), rule);
            QCOMPARE(at(image.width() - 2, row * 18 + 8), row % 2 == 0 ? even : odd);
        }
        // A picture in the first column of each plug-in, none below.
        auto pictureIn = [&](int row) {
            for (int y = row * 18; y < row * 18 + 17; ++y)
                for (int x = 0; x < 22; ++x)
                    if (at(x, y) != (row % 2 == 0 ? even : odd))
                        return true;
            return false;
        };
        QVERIFY(pictureIn(0) && pictureIn(1) && pictureIn(2));
        QVERIFY(!pictureIn(3) && !pictureIn(4));
        // Red text in every column of the incompatible row only.
        auto redIn = [&](int row, int left, int right) {
            for (int y = row * 18; y < row * 18 + 17; ++y)
                for (int x = left; x < right; ++x)
                    if (isRed(image.pixel(x, y)))
                        return true;
            return false;
        };
        QVERIFY(redIn(0, 22, 158) && redIn(0, 158, 294) && redIn(0, 294, 352));
        QVERIFY(!redIn(1, 22, 352) && !redIn(2, 22, 352));

        // A selected row: blue while the list has the focus in the active window,
        // grey otherwise; an incompatible row keeps its red text.
        w.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.window.get(), Patience));
        w.list->setFocus();
        w.list->selectionModel()->select(w.list->model()->index(0, 0),
                                         QItemSelectionModel::Select | QItemSelectionModel::Rows);
        WindowPlugInInfo::closeIfOpen();
        for (const QColor& expected : {QColor(100, 100, 255), QColor(180, 180, 180)}) {
            const QImage selected = w.list->viewport()->grab().toImage();
            QCOMPARE(QColor(selected.pixel(plainX, 8)), expected);
            QCOMPARE(QColor(selected.pixel(selected.width() - 2, 8)), expected);
            bool red = false;
            for (int x = 22; x < 158 && !red; ++x)
                for (int y = 0; y < 17 && !red; ++y)
                    red = isRed(selected.pixel(x, y));
            QVERIFY(red);
            w.list->clearFocus();
        }
    }

    // Many plug-ins come in several pieces, in the folder's order, and the
    // list ends whole; a sort chosen while they come covers them all.
    void manyPluginsComeInPieces()
    {
        PluginsFixture f;
        const int count = 1200;
        QStringList expected;
        for (int i = 0; i < count; ++i) {
            const QByteArray n = QByteArray::number(i);
            const QString file = QStringLiteral("p%1.lua").arg(i, 4, 10, QLatin1Char('0'));
            QVERIFY(f.write(file, "PLUGIN_NAME = \"P" + n + "\"\nPLUGIN_VERSION = \"1." + n
                                      + "\"\nPLUGIN_REQUIRE_VERSION = \"0." + QByteArray::number(i % 4) + ".0\"\n"));
            QVERIFY(f.write(QStringLiteral("m%1.lua").arg(i), "return {}\n"));
            expected << QStringLiteral("P%1|%2|1.%1|%3").arg(i).arg(file).arg(i % 4 == 3 ? 0 : 1);
        }
        PluginsWindow w([] { return Line029; });
        int pieces = 0;
        connect(w.list->model(), &QAbstractItemModel::rowsInserted, this, [&pieces] { ++pieces; });

        QVERIFY(w.fill());
        QVERIFY2(pieces > 1, qPrintable(QString::number(pieces)));
        QCOMPARE(w.rows(), expected);

        // Sorted by name, descending, while the rows still come.
        w.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.window.get(), Patience));
        pieces = 0;
        w.tab->TabPanel1_Change(2);
        QVERIFY(QTest::qWaitFor([&] { return pieces > 0; }, Patience));
        w.clickHeading(PluginsTab::ColumnName);
        w.clickHeading(PluginsTab::ColumnName);
        QTRY_VERIFY_WITH_TIMEOUT(!w.tab->isFilling(), Patience);
        QStringList sorted = expected;
        std::sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) {
            return a.section(QLatin1Char('|'), 0, 0) > b.section(QLatin1Char('|'), 0, 0);
        });
        QCOMPARE(w.rows(), sorted);
    }

    // A fill asked for while another still reads gives the new folder's
    // list alone, whole and once.
    void aRefreshWhileReadingGivesOneWholeList()
    {
        PluginsFixture f;
        auto text = [](int i) { return "PLUGIN_NAME = \"N" + QByteArray::number(i) + "\"\nPLUGIN_VERSION = \"1\"\n"; };
        for (int i = 0; i < 3000; ++i)
            QVERIFY(f.write(QStringLiteral("old%1.lua").arg(i, 4, 10, QLatin1Char('0')), text(i)));
        PluginsWindow w([] { return Line029; });
        RecordingDialogs dialogs;
        int filled = 0;
        connect(w.tab, &PluginsTab::filled, this, [&filled] { ++filled; });

        // When the first rows are in, half the files go, others come, and the
        // list is filled again.
        QStringList expected;
        bool refreshed = false;
        connect(w.list->model(), &QAbstractItemModel::rowsInserted, this, [&] {
            if (refreshed)
                return;
            refreshed = true;
            QVERIFY(w.tab->isFilling());
            for (int i = 0; i < 3000; ++i) {
                const QString name = QStringLiteral("%1.lua").arg(i, 4, 10, QLatin1Char('0'));
                if (i % 2 == 0) {
                    QVERIFY(QFile::remove(f.pluginsDir() + QStringLiteral("/old") + name));
                } else {
                    QVERIFY(f.write(QStringLiteral("new") + name, text(i)));
                    expected << QStringLiteral("N%1|new%2|1|1").arg(i).arg(name);
                    expected << QStringLiteral("N%1|old%2|1|1").arg(i).arg(name);
                }
            }
            w.tab->TabPanel1_Change(2);
        });
        w.tab->TabPanel1_Change(2);
        QTRY_VERIFY_WITH_TIMEOUT(refreshed && !w.tab->isFilling(), Patience);
        std::sort(expected.begin(), expected.end(),
                  [](const QString& a, const QString& b) { return a.section('|', 1, 1) < b.section('|', 1, 1); });
        QCOMPARE(w.rows(), expected);
        // Stale pieces that were still on their way changed nothing.
        QTest::qWait(50);
        QCOMPARE(w.rows(), expected);
        QCOMPARE(filled, 1);
        QVERIFY(dialogs.messages.isEmpty());
    }

    void folderButton()
    {
        PluginsFixture f;
        PluginsWindow w([] { return Line029; });
        RecordingAppCommands commands;
        w.tab->BevelButton2_Action();
        // The application shows the folder, or says it is missing.
        QCOMPARE(commands.calls, QStringList{QStringLiteral("MostraCartellaPlugins")});
    }
};

QTEST_MAIN(TestPluginList)
#include "tst_pluginlist.moc"
