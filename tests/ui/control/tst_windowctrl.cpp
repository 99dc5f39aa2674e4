/*
 * Exercises the main control window through Qt Test. Each private slot opens a window through
 * WindowFixture and checks its size, layout, texts, menus, status timer and the questions it puts
 * to the daemon. Qt Test calls cleanup after every test function, so each test starts with no
 * WindowCtrl, and WindowCtrl::instance() builds a fresh one. Tests that place the fixture daemon
 * change shared application state: working folders, answer timeouts and environment variables.
 * They undo those changes in a local Restore struct, whose destructor also runs when a failed
 * check returns early. Data-driven tests pair a _data slot with QFETCH.
 */
#include "Patience.h"
#include "WindowFixture.h"

#include "core/DaemonWatch.h"
#include "platform/ShellQuote.h"

#include "platform/Dialogs.h"
#include "platform/ProgressWheel.h"
#include "platform/Timer.h"
#include "ui/common/DeactivableControls.h"
#include "ui/common/MenuBar1.h"
#include "update/GD_Updater.h"

#include "DaemonFixture.h"
#include "HeldAnswers.h"
#include "TempHome.h"
#include "UserInput.h"
#include "ui/plugins/PluginListModel.h"
#include "ui/plugins/PluginsTab.h"
#include "ui/plugins/WindowPlugInInfo.h"
#include "ui/windows/WindowAboutBox.h"
#include "ui/windows/WindowClientSetting.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolButton>
#include <QThread>
#include <QTreeView>
#include <QtTest>

#include <atomic>

namespace LM = LocalizationModule;

namespace {
// Gives a control's rectangle in the coordinates of the window's content widget, not the window's.
// That way the expected places leave out the menu bar's height. The control must be a descendant
// of content(), because mapTo walks up the parent chain to reach it.
QRect designed(WindowCtrl* w, QWidget* control)
{
    // Mapping the origin through every parent adds each offset on the way. A control on a tab page
    // therefore gets the page's and the tab panel's offsets too.
    return QRect(control->mapTo(w->content(), QPoint(0, 0)), control->size());
}
} // namespace

// Qt Test runs each private slot below as one test function, in declaration order. The two members
// live for the whole run, so the home folder and the fixture persist from test to test.
class TestWindowCtrl : public QObject
{
    Q_OBJECT

    TempHome m_home;
    // Opens and closes the window, and holds the application object, the recorded dialog messages
    // and the recorded command calls. Later tests read all three.
    WindowFixture m_fixture;

private slots:
    // Every test leaves a window open. Closing it here keeps the singleton from carrying state
    // such as the expanded triangle or a chosen tab into the next test.
    void cleanup() { m_fixture.closeWindow(); }

    // Shows that closing destroys the singleton, and that the next instance() call builds a new
    // window with default state rather than reviving the old one.
    void oneWindowUntilItCloses()
    {
        WindowCtrl* first = m_fixture.open();
        // A QPointer turns null when its QObject is deleted. A null pointer later proves the close
        // destroyed the window instead of only hiding it.
        QPointer<WindowCtrl> firstAlive = first;
        QVERIFY(WindowCtrl::exists());
        QCOMPARE(WindowCtrl::instance(), first);
        QVERIFY(first->windowTitle().startsWith(QStringLiteral("Tolvane 2.9 - ")));
        QVERIFY(first->isVisible());
        // The first window is expanded so that the second window's unchecked triangle shows this
        // state is not carried over.
        first->TriangoloOpzioni()->setChecked(true);

        m_fixture.closeWindow();
        QVERIFY(!WindowCtrl::exists());
        QVERIFY(firstAlive.isNull());

        // A new window, built and opened afresh: collapsed, its identity row 0
        // inserted once.
        WindowCtrl* second = WindowCtrl::instance();
        QVERIFY(WindowCtrl::exists());
        QVERIFY(!second->TriangoloOpzioni()->isChecked());
        QCOMPARE(second->contentHeight(), WindowCtrl::CollapsedHeight);
        // If the identity row 0 were inserted a second time on the rebuild, this count would read
        // 6 instead of 5.
        QCOMPARE(second->MenuIdentificazione()->count(), 5);
        QCOMPARE(second->MenuFormatoResoconto()->count(), 2);
        // Nothing shown until the first run, which shows whatever it finds.
        QCOMPARE(m_fixture.app->Daemon().watch().shown(), DaemonWatch::Shown::Nothing);
        // Every status flag starts false on a fresh window; both shell objects exist from
        // construction on.
        QVERIFY(!second->LastDaemonStatus() && !second->ForceStatusUpdate && !second->ServerRunningBeforeAppOpen);
        QVERIFY(second->MyShell && second->ExeShell);
    }

    // While the daemon is installed the window shows its status line; the
    // probe, the automatic start and the first tick come after the end.
    void theOpeningWaitsForTheInstallation()
    {
        // The installation body never finishes by itself: it polls the atomic flag until the test
        // sets it. The flag is atomic because it is read from the installation's own thread while
        // the GUI thread writes it.
        m_fixture.setUp(QStringLiteral("EN"));
        std::atomic<bool> release{false};
        m_fixture.app->startInstallation([&release](std::stop_token) {
            while (!release)
                QThread::msleep(5);
            return Installer::Result();
        });
        // The probe counter proves that no process list is read while the installation runs, and
        // none after it either.
        int probes = 0;
        m_fixture.app->Daemon().setProcessSource([&probes](const QString&) {
            ++probes;
            return QList<platform::ProcessInfo>();
        });
        m_fixture.app->DaemonBinaryName = QStringLiteral("radurir");
        // This builds the window while the installation is still blocked, so the title and the
        // status line show their waiting texts.
        WindowCtrl* w = WindowCtrl::instance();
        // The installation asks the daemon its version meanwhile.
        QCOMPARE(w->windowTitle(), QStringLiteral("Tolvane 2.9 - (asking radurir for its version…)"));
        QCOMPARE(w->LabelStato()->text(), QStringLiteral("Checking for gandryd status..."));
        // The status loop's timer stays off while installing. Arming it is what starts the probe
        // and the first tick.
        QCOMPARE(w->TimerControllo()->Mode(), int(platform::Timer::ModeOff));
        // Nothing starts the daemon meanwhile, from any menu; the title waits for its version.
        w->StartStopServer();
        QTest::qWait(50);
        QCOMPARE(probes, 0);
        QVERIFY(!m_fixture.app->Daemon().isRunning());
        QCOMPARE(w->TimerControllo()->Mode(), int(platform::Timer::ModeOff));

        // Once the flag is set, the installation body returns a default Result. The QTRY macros
        // keep processing events until the window reacts or Patience runs out.
        release = true;
        QTRY_VERIFY_WITH_TIMEOUT(!m_fixture.app->Daemon().isInstalling(), Patience);
        // After the installation ends, the timer is armed as a single shot with period 100.
        QTRY_COMPARE_WITH_TIMEOUT(w->TimerControllo()->Mode(), int(platform::Timer::ModeSingle), Patience);
        QCOMPARE(w->TimerControllo()->Period(), 100);
        QCOMPARE(probes, 0);   // the fixture places no daemon: nothing to read
        QVERIFY(w->windowTitle().startsWith(QStringLiteral("Tolvane 2.9 - ")));
        QCOMPARE(m_fixture.app->Daemon().watch().shown(), DaemonWatch::Shown::Nothing);
        // The counting lambda captures the local probes by reference. It is replaced with one that
        // captures nothing before this function returns.
        m_fixture.app->Daemon().setProcessSource([](const QString&) { return QList<platform::ProcessInfo>(); });
    }

    // A daemon that never answers: the window opens at once and says so in
    // its title once the question has been given up; the Plug-ins tab asks
    // nothing more meanwhile; the parameters list and a plug-in's
    // description follow their own questions' silence with the same news.
    // The Plug-ins tab brought to the front while the daemon is still being
    // asked for its version marks no plug-in either way; the marks come with
    // the answer, without leaving the tab.
    void pluginMarksFollowTheVersionWhenItComes()
    {
        m_fixture.setUp(QStringLiteral("EN"));
        AppBase* app = m_fixture.app;
        const QString work = m_home.workingDir();
        DaemonFixture daemons;
        // The fixture daemon reports version 0.2.9 and the Future Portal sample needs 9.0.0. So
        // that plug-in is marked 0 and the other two are marked 1.
        QVERIFY(daemons.installInto(work));   // 0.2.9; Future Portal needs 9.0.0
        QVERIFY(DaemonFixture::copySamplePlugins(work));
        app->WorkingMacDir = work;
        app->WorkingUNIXDir = platform::ShellEscapePath(work) + QLatin1Char('/');
        app->DaemonBinaryName = QStringLiteral("radurir");
        app->placeDaemon();
        // The old timeout is saved so that Restore can put it back.
        const int timeOut = app->Daemon().Answers().TimeOut;
        app->Daemon().Answers().TimeOut = DaemonFixture::AnswerPatience;   // slow, not silent
        // HeldAnswers keeps the version answer back until letGo(), so the list can be seen filled
        // while the version is still pending.
        HeldAnswers held;   // the version answers once the list has shown without it
        QVERIFY(held.isValid());
        // The destructor runs on every way out of the function, including the early return from a
        // failed QVERIFY. Later tests therefore always get the original timeout and no leftover
        // plug-ins.
        struct Restore {
            AppBase* app;
            int timeOut;
            ~Restore()
            {
                app->Daemon().Answers().TimeOut = timeOut;
                // The next test has the working folder to itself.
                QDir(app->WorkingMacDir + QStringLiteral("/src/lua")).removeRecursively();
                app->WorkingMacDir.clear();
                app->WorkingUNIXDir.clear();
            }
        } restore{app, timeOut};

        WindowCtrl* w = WindowCtrl::instance();
        QVERIFY(app->Daemon().Answers().versionPending());
        w->TriangoloOpzioni()->setChecked(true);
        // Index 2 is the Plug-ins tab, as the tab texts checked in textsInEachLanguage show.
        w->TabPanel1()->setCurrentIndex(2);
        QTreeView* list = w->ListBoxPlugIns();
        QTRY_COMPARE_WITH_TIMEOUT(list->model()->rowCount(), 3, Patience);
        // The three rows arrived without the version, so this check proves the list does not wait
        // for it.
        QVERIFY(app->Daemon().Answers().versionPending());
        // Builds one "file=mark" string per row and sorts them, so the result does not depend on
        // row order. Nothing after '=' means the row has no compatibility mark yet.
        auto marks = [list] {
            QStringList shown;
            for (int row = 0; row < list->model()->rowCount(); ++row)
                shown << list->model()->index(row, PluginsTab::ColumnFile).data().toString() + QLatin1Char('=')
                             + list->model()->index(row, PluginsTab::ColumnCompatible).data().toString();
            shown.sort();
            return shown;
        };
        QCOMPARE(marks(), (QStringList{"future_portal.lua=", "mailbox_example.lua=", "webmail_demo.lua="}));
        // After the held answer is released, the marks fill in on the event loop, while the
        // Plug-ins tab stays the current one.
        QVERIFY(held.letGo());
        QTRY_COMPARE_WITH_TIMEOUT(marks(),
                                  (QStringList{"future_portal.lua=0", "mailbox_example.lua=1", "webmail_demo.lua=1"}), Patience);
        QCOMPARE(w->TabPanel1()->currentIndex(), 2);
    }

    void silentDaemon()
    {
        m_fixture.setUp(QStringLiteral("EN"));
        AppBase* app = m_fixture.app;
        const QString work = m_home.workingDir();
        DaemonFixture daemons;
        QVERIFY(daemons.installInto(work));
        // A single minimal plug-in file gives the list exactly one row to wait for and click.
        QFile plugin(work + QStringLiteral("/src/lua/quiet.lua"));
        QVERIFY(QDir().mkpath(work + QStringLiteral("/src/lua")) && plugin.open(QIODevice::WriteOnly));
        plugin.write("PLUGIN_NAME = \"Quiet\"\nPLUGIN_VERSION = \"1.0.0\"\n");
        plugin.close();
        app->WorkingMacDir = work;
        app->WorkingUNIXDir = platform::ShellEscapePath(work) + QLatin1Char('/');
        app->DaemonBinaryName = QStringLiteral("radurir");
        app->placeDaemon();
        // The silence is what is looked at, and the box names the designed time.
        app->Daemon().Answers().TimeOut = DaemonCommands::AnswerTimeOut;
        // The fixture daemon reads this variable to delay its answers, which makes it silent
        // within the timeout. Restore removes it again.
        qputenv("RADURIR_ANSWER_SLEEP", "30");
        struct Restore {
            AppBase* app;
            ~Restore()
            {
                qunsetenv("RADURIR_ANSWER_SLEEP");
                app->WorkingMacDir.clear();
                app->WorkingUNIXDir.clear();
            }
        } restore{app};

        // Nothing waits: each answer (here the silence) follows on the event loop.
        WindowCtrl* w = WindowCtrl::instance();
        // Never a bare dash: the question is under way, then did not answer.
        QCOMPARE(w->windowTitle(), QStringLiteral("Tolvane 2.9 - (asking radurir for its version…)"));
        // The title goes from the waiting text to the silence text only after the version question
        // is given up, and the window has been usable all that time.
        QTRY_COMPARE_WITH_TIMEOUT(w->windowTitle(), QStringLiteral("Tolvane 2.9 - (radurir did not answer)"), Patience);
        // The about box, within the silence's pause, asks nothing and says so
        // inside its own brackets, one pair, on its one line.
        QVERIFY(WindowAboutBox::instance()->StaticText4()->text().startsWith(
            QStringLiteral("Includes the binary version of gandry (no answer)\n")));
        const QLabel* engineLine = WindowAboutBox::instance()->StaticText4();
        // The text's height at the label's width is no more than the label's height, so the line
        // is not clipped.
        QVERIFY(engineLine->heightForWidth(engineLine->width()) <= engineLine->height());
        // Deleting the about box means a later instance() builds it afresh, with no text held over
        // from this test.
        delete WindowAboutBox::instance();

        // The number of version queries is saved before the Plug-ins tab opens. An equal count
        // afterwards proves the tab asks nothing more.
        const int queries = app->Daemon().versionQueries();
        // The options view opened, as the user opens it to reach the tabs.
        QVERIFY(userinput::clickOn(w->TriangoloOpzioni()));
        QVERIFY(w->TabPanel1()->isVisible());
        w->TabPanel1()->setCurrentIndex(2);
        QTRY_COMPARE_WITH_TIMEOUT(w->ListBoxPlugIns()->model()->rowCount(), 1, Patience);
        QCOMPARE(app->Daemon().versionQueries(), queries);

        QTreeView* list = w->ListBoxPlugIns();
        // Clicking a row's name opens the plug-in's info window. It opens on the event loop, not
        // during the click, which the two checks that follow show.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(list->model()->index(0, PluginsTab::ColumnName)).center());
        QVERIFY(!WindowPlugInInfo::existing());
        QTRY_VERIFY_WITH_TIMEOUT(WindowPlugInInfo::existing(), Patience);
        const QString drawerText = WindowPlugInInfo::existing()->EditFieldInfo()->toPlainText();
        // The description ends with the same silence text as the title.
        QVERIFY2(drawerText.endsWith(QStringLiteral("(radurir did not answer)")), qPrintable(drawerText));
        WindowPlugInInfo::closeIfOpen();

        w->TabPanel1()->setCurrentIndex(1);   // where the button is
        QVERIFY(userinput::clickOn(w->BottoneParametri()));
        // The second click comes while the first question is unanswered. It adds no second
        // question and no second message.
        QVERIFY(userinput::clickOn(w->BottoneParametri()));   // asked once, told once
        // The message comes only after the timeout, so right after the clicks there is none.
        QVERIFY(m_fixture.dialogs.messages.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(m_fixture.dialogs.messages.size(), 1, Patience);
        QVERIFY2(m_fixture.dialogs.messages.first().contains(QStringLiteral("did not answer within 2 seconds")),
                 qPrintable(m_fixture.dialogs.messages.first()));
        // The extra 100 ms gives a late second message time to show up before the count is checked
        // again.
        QTest::qWait(100);
        QCOMPARE(m_fixture.dialogs.messages.size(), 1);
        m_fixture.dialogs.messages.clear();
        // The check waits until the fixture daemon's processes are gone, so the next test starts
        // with no process left over from this one.
        QVERIFY(DaemonFixture::waitForNoPids(work));
    }

    // Content sizes are exact. The window's size adds the menu bar's height: with a bar of 22
    // pixels, a collapsed window is 404x142.
    void collapsedAndExpandedSizes()
    {
        WindowCtrl* w = m_fixture.open();
        const int bar = w->menuBarHeight();
        QVERIFY(bar > 0);
        QCOMPARE(w->content()->size(), QSize(404, 120));
        QCOMPARE(w->size(), QSize(404, 120 + bar));
        // A minimum equal to the maximum fixes the size, so the user cannot resize the window.
        QCOMPARE(w->minimumSize(), w->maximumSize());   // the user cannot resize it
        QVERIFY(w->windowFlags() & Qt::WindowCloseButtonHint);
        QVERIFY(!(w->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        // Collapsed, nothing of the tab panel is inside the window, and it is
        // not shown: Tab goes round the controls the user sees.
        QVERIFY(designed(w, w->TabPanel1()).top() >= 120);
        QCOMPARE(w->TriangoloOpzioni()->arrowType(), Qt::RightArrow);
        QVERIFY(!w->TabPanel1()->isVisible());
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w, Patience));
        // Eight Tab presses walk round the visible controls. Each one must land on a shown widget
        // outside the hidden panel.
        for (int i = 0; i < 8; ++i) {
            QVERIFY(userinput::typeIn(w, Qt::Key_Tab));
            QVERIFY(QApplication::focusWidget() && QApplication::focusWidget()->isVisible());
            QVERIFY(!w->TabPanel1()->isAncestorOf(QApplication::focusWidget()));
        }

        QVERIFY(userinput::clickOn(w->TriangoloOpzioni()));
        QCOMPARE(w->content()->size(), QSize(404, 414));
        QCOMPARE(w->size(), QSize(404, 414 + bar));
        QCOMPARE(w->minimumSize(), w->maximumSize());
        QCOMPARE(w->TriangoloOpzioni()->arrowType(), Qt::DownArrow);
        // Expanded, the whole tab panel shows, 11 pixels above the bottom edge.
        QCOMPARE(designed(w, w->TabPanel1()).bottom() + 1, 403);
        QVERIFY(w->TabPanel1()->isVisible() && w->CheckRiavvioAuto()->isVisible());

        // The menu item's keys toggle the triangle, and the view follows.
        QVERIFY(userinput::typeIn(w, Qt::Key_T, Qt::ControlModifier));
        QVERIFY(!w->TriangoloOpzioni()->isChecked());
        QCOMPARE(w->size(), QSize(404, 120 + bar));
        QVERIFY(!w->TabPanel1()->isVisible());
        QVERIFY(userinput::typeIn(w, Qt::Key_T, Qt::ControlModifier));
        QCOMPARE(w->contentHeight(), 414);
    }

    // Checks that building the window runs none of the controls' change handlers. The fields keep
    // their designed defaults, and the fields that follow the check boxes stay disabled.
    void buildingRunsNoHandler()
    {
        WindowCtrl* w = m_fixture.open();
        // Selecting row 0 while the layout was applied did not copy it into
        // the identity field, and nothing ticked a box or enabled a field.
        QCOMPARE(w->FieldIdentificazione()->text(), LM::ValueUnBrowserCasuale());
        QCOMPARE(w->MenuIdentificazione()->itemText(0), LM::ValueUnBrowserCasuale());
        QCOMPARE(w->MenuIdentificazione()->itemText(1),
                 QStringLiteral("Mozilla/4.0 (compatible; MSIE 5.23; Mac_PowerPC)"));
        QCOMPARE(w->MenuIdentificazione()->currentIndex(), 0);
        QCOMPARE(w->TabPanel1()->currentIndex(), 0);

        // Every check box in the content, on every tab page, starts unticked.
        for (QCheckBox* box : w->content()->findChildren<QCheckBox*>())
            QVERIFY2(!box->isChecked(), qPrintable(box->objectName()));
        for (QCheckBox* box : {w->CheckPorta(), w->CheckIndirizzo(), w->CheckIdentificazione(),
                               w->CheckMaxConnessioni(), w->CheckFormatoResoconto(), w->CheckProxy(),
                               w->CheckCustomParam()})
            QVERIFY2(box->isEnabled(), qPrintable(box->objectName()));
        for (QWidget* off : std::initializer_list<QWidget*>{
                 w->CheckProxyAuth(), w->FieldPorta(), w->FieldIndirizzo(), w->FieldIdentificazione(),
                 w->FieldMaxConnessioni(), w->FieldProxyAddress(), w->FieldProxyPort(), w->FieldProxyUsername(),
                 w->FieldProxyPassword(), w->FieldCustomParam(), w->MenuIdentificazione(),
                 w->MenuFormatoResoconto(), w->LabelProxyPort(), w->LabelProxyUsername(),
                 w->LabelProxyPassword(), w->LabelComando(), w->BottoneControllo()})
            QVERIFY2(!off->isEnabled(), qPrintable(off->objectName()));
        QCOMPARE(w->FieldPorta()->text(), QStringLiteral("2000"));
        QCOMPARE(w->FieldIndirizzo()->text(), QStringLiteral("0.0.0.0"));
        QCOMPARE(w->FieldMaxConnessioni()->text(), QStringLiteral("5"));
        // The casts give the braced list a single element type, QLineEdit*.
        for (QLineEdit* empty : {static_cast<QLineEdit*>(w->FieldProxyAddress()), static_cast<QLineEdit*>(w->FieldProxyPort()),
                                 static_cast<QLineEdit*>(w->FieldProxyUsername()),
                                 static_cast<QLineEdit*>(w->FieldProxyPassword()),
                                 static_cast<QLineEdit*>(w->FieldCustomParam())})
            QVERIFY(empty->text().isEmpty());
        QCOMPARE(w->FieldProxyPassword()->echoMode(), QLineEdit::Password);

        // The status area before the status loop's first run.
        QVERIFY(w->SimboloAttesa()->isVisible());
        QVERIFY(w->SimboloAttesa()->isSpinning());
        // isVisibleTo(w) asks whether the button would show when the window shows, whatever the
        // window's own visibility.
        QVERIFY(!w->BottoneStatoAggiornamento()->isVisibleTo(w));
        QVERIFY(!w->SimboloVerificaAggiornamentoInCorso()->isVisibleTo(w));
        QVERIFY(!w->SimboloVerificaAggiornamentoInCorso()->isSpinning());
        QCOMPARE(w->BottoneControllo()->text(), LM::LabelBottoneControlloOFF());
        QVERIFY(w->BottoneControllo()->isDefault());
        QVERIFY(w->ImmagineStato()->pixmap().isNull());
        QCOMPARE(w->LabelStato()->text(), QStringLiteral("Checking for gandryd status..."));
        // The opening arms the first run of the status loop.
        QCOMPARE(w->TimerControllo()->Mode(), 1);
        QCOMPARE(w->TimerControllo()->Period(), 100);
        QVERIFY(w->UpdaterEngine());
        // The updater is found by object name among the window's children, so it is owned by the
        // window and goes away with it.
        QCOMPARE(w->findChild<GD_Updater*>(QStringLiteral("UpdaterEngine")), w->UpdaterEngine());
    }

    // Each row gives a control's object name, its designed rectangle in content coordinates, and
    // the tab to bring to the front before the second check.
    void designedPlaces_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("rect");
        QTest::addColumn<int>("tab");
        QTest::newRow("status picture") << "ImmagineStato" << QRect(19, 9, 80, 80) << 0;
        QTest::newRow("main button") << "BottoneControllo" << QRect(186, 45, 201, 20) << 0;
        QTest::newRow("tab panel") << "TabPanel1" << QRect(5, 123, 384, 280) << 0;
        QTest::newRow("first box of tab 1") << "CheckAvvioAuto" << QRect(16, 171, 330, 20) << 0;
        QTest::newRow("last box of tab 1") << "CheckDisabilitaSegnalazioneAggiornamenti" << QRect(16, 357, 365, 20) << 0;
        QTest::newRow("field of tab 2") << "FieldProxyAddress" << QRect(121, 261, 162, 18) << 1;
        QTest::newRow("custom line") << "FieldCustomParam" << QRect(84, 364, 292, 19) << 1;
        QTest::newRow("plug-in list") << "ListBoxPlugIns" << QRect(12, 158, 367, 210) << 2;
    }

    void designedPlaces()
    {
        QFETCH(QString, name);
        QFETCH(QRect, rect);
        QFETCH(int, tab);
        WindowCtrl* w = m_fixture.open();
        // Expanding lays out the tab panel, so the controls on its pages have their final places.
        w->TriangoloOpzioni()->setChecked(true);
        // Places hold on the tab shown and on the hidden ones.
        QWidget* control = w->findChild<QWidget*>(name);
        QVERIFY(control);
        QCOMPARE(designed(w, control), rect);
        w->TabPanel1()->setCurrentIndex(tab);
        // Bringing a different tab to the front must not move a control, whether its own page is
        // now shown or hidden.
        QCOMPARE(designed(w, control), rect);
    }

    // Each row gives a language's switch captions, hint, report option, plug-in column headings,
    // separator position and status text.
    void textsInEachLanguage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("captions");   // the seven switches, top to bottom
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QString>("detailed");
        QTest::addColumn<QStringList>("headings");
        QTest::addColumn<int>("separatorLeft");
        QTest::addColumn<QString>("status");
        QTest::newRow("English")
            << "EN"
            << QStringList{"Auto start service when Tolvane is opened", "Quit Tolvane after starting the service",
                           "Auto stop service when Tolvane is being closed",
                           "Keep service alive while Tolvane is opened (crash-safe)",
                           "Hide this window after starting the service", "Show Tolvane menu on the status bar",
                           "Automatically notify for available on-line updates"}
            << "(if the service doesn't start show the log for details on the error)"
            << "Detailed (-w)" << QStringList{QString::fromUtf8("\u2022"), "Name", "File", "Version", "~"} << 105
            << "Checking for gandryd status...";
        QTest::newRow("Italian")
            << "IT"
            << QStringList{"Avvio automatico del servizio all'apertura di Tolvane",
                           "Esci da Tolvane dopo aver avviato il servizio",
                           "Arresto automatico del servizio alla chiusura di Tolvane",
                           QString::fromUtf8("Mantieni attivo il servizio finché Tolvane è aperto (crash-safe)"),
                           "Nascondi questa finestra dopo l'avvio del servizio",
                           "Visualizza il menu Tolvane nella barra dei menu",
                           "Segnala automaticamente gli aggiornamenti disponibili on-line"}
            << "(se il servizio non si avvia visualizza il resoconto per le info sugli eventuali errori)"
            << "Dettagliato (-w)" << QStringList{QString::fromUtf8("\u2022"), "Nome", "File", "Versione", "~"} << 137
            << "Verifico lo stato di gandryd...";
    }

    void textsInEachLanguage()
    {
        QFETCH(QString, language);
        QFETCH(QStringList, captions);
        QFETCH(QString, hint);
        QFETCH(QString, detailed);
        QFETCH(QStringList, headings);
        QFETCH(int, separatorLeft);
        QFETCH(QString, status);
        WindowCtrl* w = m_fixture.open(language);
        // Changing the name after opening must leave the captions untouched, which proves they
        // were read when the window was built.
        m_fixture.app->AppName = QStringLiteral("Other");   // read when the boxes open, not later

        const QStringList shown{w->CheckAvvioAuto()->text(), w->CheckChiudiAppDopoAvvio()->text(),
                                w->CheckArrestoAuto()->text(), w->CheckRiavvioAuto()->text(),
                                w->CheckNascondiFinestra()->text(), w->CheckVisualizzaMenu()->text(),
                                w->CheckDisabilitaSegnalazioneAggiornamenti()->text()};
        QCOMPARE(shown, captions);
        QCOMPARE(w->StaticText1()->text(), hint);
        QCOMPARE(w->MenuFormatoResoconto()->itemText(1), detailed);
        QStringList columns;
        // One heading per model column, the hidden fifth column included.
        for (int c = 0; c < w->ListBoxPlugIns()->model()->columnCount(); ++c)
            columns << w->ListBoxPlugIns()->model()->headerData(c, Qt::Horizontal).toString();
        QCOMPARE(columns, headings);
        QCOMPARE(w->Separator1()->x(), separatorLeft);
        QCOMPARE(w->LabelStato()->text(), status);

        // Texts from the localized getters, in either language.
        QCOMPARE(w->CheckPorta()->text(), LM::LabelCheckPorta());
        // The help text goes through displayText for the tooltip, and the result holds a line
        // break.
        QCOMPARE(w->CheckPorta()->toolTip(), platform::displayText(LM::HelpCheckPorta()));
        QVERIFY(w->CheckPorta()->toolTip().contains(QLatin1Char('\n')));
        QCOMPARE(w->LabelProxyPort()->toolTip(), platform::displayText(LM::HelpProxyPort()));
        QCOMPARE(w->BottoneParametri()->text(), LM::LabelBottoneParametri());
        QCOMPARE(w->BevelButton2()->text(), LM::LabelMenuCartellaPlugin());
        QCOMPARE(w->StaticText2()->text(), LM::LabelExtraOptions());
        QCOMPARE(w->FieldIdentificazione()->text(), LM::ValueUnBrowserCasuale());
        // Fixed texts in every language.
        QCOMPARE(w->TabPanel1()->tabText(0), QStringLiteral("Tolvane"));
        QCOMPARE(w->TabPanel1()->tabText(1), QStringLiteral("Servizio gandryd"));
        QCOMPARE(w->TabPanel1()->tabText(2), QStringLiteral("Plug-ins"));
        QCOMPARE(w->LabelComando()->text(), QStringLiteral("./radurir"));
        QCOMPARE(w->LabelProxyUsername()->text(), QStringLiteral("username:"));
        QCOMPARE(w->BottoneStatoAggiornamento()->text(), QStringLiteral("Stato aggiornamenti..."));
    }

    void pluginListColumns()
    {
        WindowCtrl* w = m_fixture.open();
        QTreeView* list = w->ListBoxPlugIns();
        QCOMPARE(list->model()->columnCount(), 5);
        // The first four columns have fixed widths; the fifth is hidden.
        const int widths[] = {22, 136, 136, 58};
        for (int c = 0; c < 4; ++c) {
            QCOMPARE(list->columnWidth(c), widths[c]);
            QVERIFY(!list->isColumnHidden(c));
        }
        // The flag column never shows, whatever it holds.
        QVERIFY(list->isColumnHidden(4));
        auto* model = qobject_cast<PluginListModel*>(list->model());
        QVERIFY(model);
        PluginListModel::Rows rows;
        // One appended row gives visualRect something to measure for the fixed row height of 18.
        rows.emplace_back(QStringLiteral("Demo"), QStringLiteral("demo.lua"), QStringLiteral("1.0"), false);
        model->append(std::move(rows));
        QCOMPARE(list->visualRect(model->index(0, 1)).height(), 18);
        QCOMPARE(list->header()->sectionResizeMode(1), QHeaderView::Fixed);
        QCOMPARE(list->selectionMode(), QAbstractItemView::SingleSelection);
        QCOMPARE(list->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    }

    void noControlClipsItsText_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("English") << "EN";
        QTest::newRow("Italian") << "IT";
    }

    // For each language, checks that every check box, push button and single-line label gets the
    // size its text needs. Each control must also lie inside the window and, on a tab page, inside
    // the panel, with the expanded layout applied.
    void noControlClipsItsText()
    {
        QFETCH(QString, language);
        WindowCtrl* w = m_fixture.open(language);
        w->TriangoloOpzioni()->setChecked(true);
        QWidget* content = w->content();

        // A failed QVERIFY2 inside the lambda returns only from the lambda, so the loops go on and
        // check the remaining controls.
        auto fits = [&](QWidget* control, QSize needed) {
            const QRect place = designed(w, control);
            QVERIFY2(needed.width() <= control->width() && needed.height() <= control->height(),
                     qPrintable(QStringLiteral("%1 needs %2x%3, has %4x%5")
                                    .arg(control->objectName())
                                    .arg(needed.width())
                                    .arg(needed.height())
                                    .arg(control->width())
                                    .arg(control->height())));
            // Inside the window and, on a page, inside the tab panel.
            const QRect limit = control->parentWidget() == content
                                    ? content->rect()
                                    : designed(w, control->parentWidget());
            // Separator1 is exempt from the containment check.
            QVERIFY2(limit.contains(place) || control == w->Separator1(), qPrintable(control->objectName()));
        };
        for (QCheckBox* box : content->findChildren<QCheckBox*>())
            fits(box, box->sizeHint());
        for (QPushButton* button : content->findChildren<QPushButton*>())
            fits(button, {button->sizeHint().width(), button->fontMetrics().height()});
        for (QLabel* label : content->findChildren<QLabel*>()) {
            // Wrapping labels and labels with no text are skipped.
            if (label->wordWrap() || label->text().isEmpty())
                continue;
            fits(label, label->sizeHint());
        }
        // The status text's two lines and the running caption fit too.
        w->LabelStato()->setText(platform::displayText(LM::LabelStatoON()));
        fits(w->LabelStato(), {0, w->LabelStato()->heightForWidth(w->LabelStato()->width())});
        w->BottoneControllo()->setText(LM::LabelBottoneControlloON());
        fits(w->BottoneControllo(),
             {w->BottoneControllo()->sizeHint().width(), w->BottoneControllo()->fontMetrics().height()});
        // The plug-in list: every heading and the sample file names whole.
        QTreeView* list = w->ListBoxPlugIns();
        QHeaderView* header = list->header();
        for (int column = 0; column < 4; ++column) {
            const QString heading = list->model()->headerData(column, Qt::Horizontal).toString();
            // Each heading's advance in the header font, plus 6 pixels, must fit its section.
            const int needed = QFontMetrics(header->font()).horizontalAdvance(heading) + 6;
            QVERIFY2(needed <= header->sectionSize(column),
                     qPrintable(QStringLiteral("\"%1\" needs %2, has %3").arg(heading).arg(needed).arg(header->sectionSize(column))));
        }
        QCOMPARE(list->font().pixelSize(), 11);
        // The sample file names must fit whole in the File column, index 2, using the list's
        // 11-pixel font.
        for (const char* file : {"mailbox_example.lua", "future_portal.lua", "webmail_demo.lua"})
            QVERIFY2(QFontMetrics(list->font()).horizontalAdvance(QLatin1String(file)) + 6 <= list->columnWidth(2), file);

        // Every tab caption whole.
        QTabBar* tabs = w->TabPanel1()->tabBar();
        QVERIFY(tabs->sizeHint().width() <= w->TabPanel1()->width());
        // The separator must start to the right of where the extra-options text ends, so it
        // crosses no letter.
        QVERIFY(w->Separator1()->geometry().left() > w->StaticText2()->x()
                                                          + w->StaticText2()->fontMetrics().horizontalAdvance(
                                                              w->StaticText2()->text()));
    }

    void menusWhileInFront()
    {
        WindowCtrl* w = m_fixture.open();
        MenuBar1* bar = MenuBar1::instance();
        for (const char* name : {"MenuOpzioni", "MenuAggiornaServer", "MenuResettaTolvane"})
            QVERIFY2(bar->isBound(QLatin1String(name)), name);
        // Refreshing with the window as the menu enabler sets each item's state for the window in
        // front.
        bar->Refresh(static_cast<MenuEnabler*>(w));
        for (const char* name : {"AppleAboutBox", "MenuAvviaArrestaServer", "MenuFinestra", "MenuResoconto",
                                 "MenuCartellaPlugins", "MenuMakeDonation", "MenuOpzioni",
                                 // no daemon runs
                                 "MenuAggiornaServer", "MenuResettaTolvane"})
            QVERIFY2(bar->item(QLatin1String(name))->isEnabled(), name);
        // Cut has nothing to act on here, so it stays disabled.
        QVERIFY(!bar->item(QStringLiteral("EditCut"))->isEnabled());
        // Updating and resetting are the application's commands: the one by
        // its keys, the other from the File menu opened by its letter.
        QVERIFY(userinput::typeIn(w, Qt::Key_U, Qt::ControlModifier));
        // Chooses the reset entry through the File menu's keys, as a user would.
        QVERIFY(userinput::chooseByKeys(w, bar->menu(QStringLiteral("FileMenu")),
                                        bar->item(QStringLiteral("MenuResettaTolvane"))));
        // The last two recorded commands must be the update and the reset, in that order. Earlier
        // entries from other tests are ignored.
        QCOMPARE(m_fixture.commands.calls.mid(m_fixture.commands.calls.size() - 2),
                 (QStringList{QStringLiteral("CheckUpdate"), QStringLiteral("ResetTolvane")}));
        // Neither command closes the window.
        QVERIFY(WindowCtrl::exists());
    }

    // The mail-client drawer's command: off while no drawer is out; with it
    // out, F6 (or the View menu's entry) moves the keyboard into it, on its
    // first value each time, and back to where it was, the drawer staying out.
    void mailDrawerCommand()
    {
        WindowCtrl* w = m_fixture.open();
        MenuBar1* bar = MenuBar1::instance();
        QAction* command = bar->item(QStringLiteral("MenuClientPosta"));
        bar->Refresh(static_cast<MenuEnabler*>(w));
        QVERIFY(!command->isEnabled());
        // choose() returns false for a disabled item, so the command does nothing while no drawer
        // is out.
        QVERIFY(!bar->choose(QStringLiteral("MenuClientPosta"), w));

        WindowClientSetting* drawer = WindowClientSetting::instance();
        drawer->ShowWithin(w, platform::Drawer::Bottom);
        QVERIFY(QTest::qWaitForWindowExposed(drawer, Patience));
        // Focus is put on the triangle first, so that the check after the second F6 proves focus
        // returns to the same place.
        w->TriangoloOpzioni()->setFocus(Qt::OtherFocusReason);
        QVERIFY(userinput::typeIn(w, Qt::Key_F6));
        QTRY_VERIFY_WITH_TIMEOUT(drawer->isActiveWindow(), Patience);
        // The keyboard lands on StaticText5, the drawer's first value.
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(drawer->StaticText5()));
        QVERIFY(command->isEnabled());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // Tab moves inside the drawer to the next value.
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(drawer->FieldClientIndirizzo()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6);
        QTRY_VERIFY_WITH_TIMEOUT(w->isActiveWindow(), Patience);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w->TriangoloOpzioni()));

        // Each time on the user name, whatever value the user left it on.
        QVERIFY(userinput::chooseByKeys(w, bar->menu(QStringLiteral("ViewMenu")), command));
        QTRY_VERIFY_WITH_TIMEOUT(drawer->isActiveWindow(), Patience);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(drawer->StaticText5()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(drawer->FieldClientPorta()));
        // Escape hands the keyboard back to the window, but the drawer stays out.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(w->isActiveWindow(), Patience);
        QVERIFY(drawer->isVisible());
        QVERIFY(userinput::typeIn(w, Qt::Key_F6));
        QTRY_VERIFY_WITH_TIMEOUT(drawer->isActiveWindow(), Patience);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(drawer->StaticText5()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6);
        QTRY_VERIFY_WITH_TIMEOUT(w->isActiveWindow(), Patience);

        // A click (on the drawer's window, as the mouse gives it) lands where
        // it is made.
        QLabel* port = drawer->FieldClientPorta();
        // The click is sent to the drawer's QWindow at the port field's centre mapped to drawer
        // coordinates, the way a real mouse click arrives.
        QTest::mouseClick(drawer->windowHandle(), Qt::LeftButton, {}, port->mapTo(drawer, port->rect().center()));
        QTRY_VERIFY_WITH_TIMEOUT(drawer->isActiveWindow(), Patience);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(drawer->FieldClientPorta()));
        drawer->close();
    }

    // Last: it runs the event loop until the window's close quits it.
    void closingQuitsUnlessReopening()
    {
        WindowCtrl* w = m_fixture.open();
        // The close is queued with a zero timeout, so it runs only once exec() below has started
        // the event loop.
        QTimer::singleShot(0, w, [w] { w->close(); });
        QTimer guard;
        guard.setSingleShot(true);
        // If closing does not quit the loop, the guard ends it after 10 seconds with code 7. The
        // comparison then fails instead of hanging the run.
        connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(7); });
        guard.start(10000);
        // A close that quits the application ends exec() with 0, and the singleton is gone
        // afterwards.
        QCOMPARE(QCoreApplication::exec(), 0);
        QVERIFY(!WindowCtrl::exists());
    }
};

// QTEST_MAIN creates the application object and runs this class's test slots. The moc include
// provides the meta-object for a Q_OBJECT class defined in a .cpp file.
QTEST_MAIN(TestWindowCtrl)
#include "tst_windowctrl.moc"
