/*
 * Drives each window of the application with single key presses and compares what happened against
 * a list of effect strings expected for each data row. keys_data builds rows of window, tab,
 * focused control, key, modifiers and expected effects. keys opens the window through openWindow,
 * sets up the row's preconditions and focuses the named control. It then watches the window with
 * an Effects object, sends the key, and gathers every new effect into one sorted list. The
 * fixture's desktop, command and engine logs are read only past the sizes taken before the key, so
 * earlier entries never count. boxKeys checks the real confirm boxes by typing into the modal box
 * from a zero-delay timer while Confirm blocks.
 */
#include "../control/WindowFixture.h"
#include "../update/FakeEngineCommands.h"
#include "InstalledWindows.h"
#include "DaemonFixture.h"
#include "Patience.h"
#include "PlatformDoubles.h"
#include "TempHome.h"

#include "core/AppBase.h"
#include "core/DaemonAnswers.h"
#include "core/DaemonService.h"
#include "core/LocalizationModule.h"
#include "platform/Dialogs.h"
#include "platform/ShellQuote.h"
#include "platform/Timer.h"
#include "ui/common/KTN_Debug.h"
#include "ui/common/DeactivableControls.h"
#include "ui/control/WindowCtrl.h"
#include "ui/plugins/PluginsTab.h"
#include "ui/plugins/WindowPlugInInfo.h"
#include "ui/update/WindowUpdate.h"
#include "ui/windows/WindowAboutBox.h"
#include "ui/windows/WindowClientSetting.h"
#include "ui/windows/WindowDonate.h"
#include "ui/windows/WindowLog.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>

#include <memory>

namespace {

// Gives "(none)" for a null object, so a Tab that leaves no focus widget yields "focus (none)" and
// fails the comparison instead of dereferencing null.
QString nameOf(const QObject* object)
{
    return object ? object->objectName() : QStringLiteral("(none)");
}

// What the controls of one window did: the buttons pressed and the boxes
// ticked or cleared, as their own signals tell it, and the window's closing.
class Effects : public QObject
{
public:
    // Entries are appended in signal order; keys sorts a copy before comparing, so only the set of
    // entries and how often each occurs matter.
    QStringList seen;

    // Connects only to the buttons that exist when it is called. Check boxes are reported through
    // toggled, so Space on one gives "toggled <name>"; every other button is reported through
    // clicked as "pressed <name>".
    void watch(QWidget* window)
    {
        m_window = window;
        // The filter sits on the window itself so its Hide event can be seen.
        window->installEventFilter(this);
        for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
            if (qobject_cast<QCheckBox*>(button))
                connect(button, &QAbstractButton::toggled, this, [this, button] { seen << "toggled " + nameOf(button); });
            else
                connect(button, &QAbstractButton::clicked, this, [this, button] { seen << "pressed " + nameOf(button); });
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // m_closed makes only the first hide count, so a window hidden twice during one row still
        // gives a single "closed".
        if (watched == m_window && event->type() == QEvent::Hide && !m_closed) {
            m_closed = true;
            seen << QStringLiteral("closed");
        }
        // Returning false lets the window handle every event as usual; the filter only observes.
        return false;
    }

private:
    QWidget* m_window = nullptr;
    bool m_closed = false;
};

} // namespace

// Return, Enter, Escape, Space and Tab in every window, typed on the control
// that has the focus as a user's keyboard types them, and what each did.
class TestKeys : public QObject
{
    Q_OBJECT

    std::unique_ptr<TempHome> m_home;
    // Recreated in init for every row, installed into that row's temporary working folder.
    std::unique_ptr<DaemonFixture> m_daemon;
    // Exists only while an "update" row runs; observed() skips engine calls when it is null.
    std::unique_ptr<FakeEngineCommands> m_engine;
    // Created by openWindow for the two drawer windows and reset in cleanup; observed() reports
    // "keyboard back" when it becomes the active window again.
    std::unique_ptr<QWidget> m_owner;   // a window the drawers hang from
    // Kept across rows; init calls setUp on it each time with the language code "EN".
    WindowFixture m_fixture;

    // A failing QVERIFY here returns only from this helper, which is why keys checks
    // currentTestFailed right after calling it.
    static void activate(QWidget* window)
    {
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window, Patience));
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window, Patience));
    }

    // The main window, expanded on one of its tabs, its first status shown.
    WindowCtrl* openMain(int tab)
    {
        // The focus and tab rows depend on this window, so the steps below run in order before any
        // key is sent.
        WindowCtrl* w = m_fixture.open();
        // The daemon's version is known before the list is filled, which
        // would otherwise be filled again when it comes.
        const DaemonAnswers& answers = m_fixture.app->Daemon().Answers();
        // A timeout only warns; a version arriving later may refill the list during the row.
        if (!QTest::qWaitFor([&answers] { return !answers.versionPending(); }, Patience))
            qWarning("the daemon did not tell its version");
        w->CheckDisabilitaSegnalazioneAggiornamenti()->setChecked(false);
        w->TriangoloOpzioni()->setChecked(true);
        // Firing the timer once by hand shows the first status without waiting for the timer's own
        // interval.
        w->TimerControllo()->fire();
        w->TabPanel1()->setCurrentIndex(tab);
        // Only tab 2 waits; the plug-in rows expect exactly three entries, so a slower fill would
        // leave ListBoxPlugIns without the file a row selects.
        if (tab == 2) {
            QTreeView* list = w->ListBoxPlugIns();
            if (!QTest::qWaitFor([list] { return list->model()->rowCount() == 3; }, Patience))
                qWarning("the plug-in list was not filled");
        }
        return w;
    }

    // Maps a row's window name to its widget; the tab is used only for "main", and any name not
    // matched below falls through to the donation window.
    QWidget* openWindow(const QString& window, int tab)
    {
        if (window == QLatin1String("main"))
            return openMain(tab);
        if (window == QLatin1String("log"))
            return WindowLog::instance();
        if (window == QLatin1String("plugininfo") || window == QLatin1String("clientsetting")) {
            // A plain 404 by 414 widget becomes the window the drawer is shown within; if it is
            // never exposed the function returns null and QVERIFY(w) fails the row.
            m_owner = std::make_unique<QWidget>();
            m_owner->resize(404, 414);
            m_owner->show();
            if (!QTest::qWaitForWindowExposed(m_owner.get(), Patience))
                return nullptr;
            if (window == QLatin1String("clientsetting")) {
                WindowClientSetting* drawer = WindowClientSetting::instance();
                // The client-setting drawer hangs from the bottom edge, the plug-in drawer below
                // from the right.
                drawer->ShowWithin(m_owner.get(), platform::Drawer::Bottom);
                return drawer;
            }
            WindowPlugInInfo* drawer = WindowPlugInInfo::instance();
            drawer->ShowWithin(m_owner.get(), platform::Drawer::Right);
            // The file name set here is what the BottoneMostra rows expect in "MostraFilePlugin
            // mailbox_example.lua".
            drawer->LabelPluginFileName()->setText(QStringLiteral("mailbox_example.lua"));
            drawer->AddInfo(QStringLiteral("Name: "), QStringLiteral("Mailbox Example\n"), 11, 11);
            return drawer;
        }
        if (window == QLatin1String("update")) {
            // Made before Event_Open so the window's engine commands are recorded by this fake.
            m_engine = std::make_unique<FakeEngineCommands>();
            WindowUpdate* w = WindowUpdate::instance();
            w->Event_Open();
            // The application check found the update service off: the main
            // button goes on to the daemon check.
            w->NewAppVersionAvailable = QStringLiteral("-1");
            // The button is enabled by hand so Return, Enter and Space on it take effect in the
            // rows.
            w->BottoneOK()->setEnabled(true);
            // Clearing the calls made while opening leaves only those caused by the key.
            m_engine->calls.clear();
            return w;
        }
        if (window == QLatin1String("about"))
            return WindowAboutBox::instance();
        if (window == QLatin1String("debug"))
            return KTN_Debug::instance();
        return WindowDonate::instance();
    }

private slots:
    void initTestCase()
    {
        // A start that the main button asks for ends at once: no daemon
        // outlives its row.
        qputenv("RADURIR_FAIL_AT_START", "1");
    }

    void cleanupTestCase()
    {
        // Removed after the last row, so the variable does not outlast this test case.
        qunsetenv("RADURIR_FAIL_AT_START");
    }

    // Every row starts from a new temporary home with the daemon and the sample plug-ins copied
    // into its working folder, so no state carries over from the previous row.
    void init()
    {
        m_home = std::make_unique<TempHome>();
        m_daemon = std::make_unique<DaemonFixture>();
        QVERIFY(m_daemon->installInto(m_home->workingDir()));
        QVERIFY(DaemonFixture::copySamplePlugins(m_home->workingDir()));
        m_fixture.setUp(QStringLiteral("EN"));
        AppBase* app = m_fixture.app;
        // The application is pointed at the same working folder that the daemon and plug-ins were
        // copied into.
        placeOnWorkingFolder(app, m_home->workingDir());
        // Both flags are set before any window opens, so every row starts with them off.
        app->UseDonationTimer = false;
        app->WinClientConfigVisible = false;
    }

    // Windows close first while the daemon and home still exist; the home goes last because the
    // daemon was installed inside it.
    void cleanup()
    {
        closeAllWindows(m_fixture);
        m_owner.reset();
        m_engine.reset();
        m_daemon.reset();
        m_home.reset();
    }

    // Key and modifiers are stored as int columns and cast back to Qt::Key and
    // Qt::KeyboardModifiers in keys.
    void keys_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("focus");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QStringList>("effects");

        // Kept as int so they match the modifiers column and can be compared with row.modifiers
        // below.
        const int none = Qt::NoModifier;
        const int keypad = Qt::KeypadModifier;
        const int ctrl = Qt::ControlModifier;
        struct Row {
            const char* window;
            int tab;
            const char* focus;
            Qt::Key key;
            int modifiers;
            QStringList effects;
        };
        // The object name QTabWidget gives its internal tab bar, used as the expected name when
        // Tab lands there.
        const QString tabBar = QStringLiteral("qt_tabwidget_tabbar");
        // Effect strings are "pressed", "toggled" and "focus" followed by an object name,
        // "closed", "opened" followed by an address, commands starting with "Mostra", "engine"
        // followed by a call, "keyboard back", "drawer" followed by a file name, and "keys in the
        // drawer". An empty list means the key must have no observed effect at all.
        const Row rows[] = {
            // The main window: Return presses the main button from itself or
            // a text field only; a focused button presses itself; check boxes,
            // the tabs, pop-ups and the list keep Return to themselves.
            {"main", 0, "BottoneControllo", Qt::Key_Return, none, {"pressed BottoneControllo"}},
            {"main", 0, "BottoneControllo", Qt::Key_Enter, keypad, {"pressed BottoneControllo"}},
            {"main", 0, "BottoneControllo", Qt::Key_Space, none, {"pressed BottoneControllo"}},
            {"main", 0, "BottoneControllo", Qt::Key_Escape, none, {}},
            {"main", 0, "BottoneControllo", Qt::Key_Tab, none, {"focus TriangoloOpzioni"}},
            {"main", 0, "TriangoloOpzioni", Qt::Key_Return, none, {"pressed TriangoloOpzioni"}},
            {"main", 0, "TriangoloOpzioni", Qt::Key_Space, none, {"pressed TriangoloOpzioni"}},
            {"main", 0, "TriangoloOpzioni", Qt::Key_Tab, none, {"focus " + tabBar}},
            {"main", 0, "qt_tabwidget_tabbar", Qt::Key_Return, none, {}},
            {"main", 0, "qt_tabwidget_tabbar", Qt::Key_Enter, keypad, {}},
            {"main", 0, "qt_tabwidget_tabbar", Qt::Key_Space, none, {}},
            {"main", 0, "qt_tabwidget_tabbar", Qt::Key_Escape, none, {}},
            {"main", 0, "qt_tabwidget_tabbar", Qt::Key_Tab, none, {"focus CheckAvvioAuto"}},
            {"main", 0, "CheckAvvioAuto", Qt::Key_Return, none, {}},
            {"main", 0, "CheckAvvioAuto", Qt::Key_Enter, keypad, {}},
            {"main", 0, "CheckAvvioAuto", Qt::Key_Space, none, {"toggled CheckAvvioAuto"}},
            {"main", 0, "CheckAvvioAuto", Qt::Key_Escape, none, {}},
            {"main", 0, "CheckAvvioAuto", Qt::Key_Tab, none, {"focus CheckChiudiAppDopoAvvio"}},
            {"main", 0, "CheckDisabilitaSegnalazioneAggiornamenti", Qt::Key_Return, none, {}},
            {"main", 1, "CheckPorta", Qt::Key_Return, none, {}},
            {"main", 1, "CheckPorta", Qt::Key_Space, none, {"toggled CheckPorta"}},
            {"main", 1, "CheckPorta", Qt::Key_Tab, none, {"focus CheckIndirizzo"}},
            {"main", 1, "FieldPorta", Qt::Key_Return, none, {"pressed BottoneControllo"}},
            {"main", 1, "FieldPorta", Qt::Key_Enter, keypad, {"pressed BottoneControllo"}},
            {"main", 1, "FieldPorta", Qt::Key_Space, none, {}},
            {"main", 1, "FieldPorta", Qt::Key_Escape, none, {}},
            {"main", 1, "FieldPorta", Qt::Key_Tab, none, {"focus CheckIndirizzo"}},
            {"main", 1, "MenuIdentificazione", Qt::Key_Return, none, {}},
            {"main", 1, "FieldCustomParam", Qt::Key_Return, none, {"pressed BottoneControllo"}},
            {"main", 1, "BottoneParametri", Qt::Key_Return, none, {"pressed BottoneParametri"}},
            {"main", 1, "BottoneParametri", Qt::Key_Space, none, {"pressed BottoneParametri"}},
            {"main", 1, "BottoneParametri", Qt::Key_Tab, none, {"focus BottoneControllo"}},
            {"main", 2, "ListBoxPlugIns", Qt::Key_Return, none, {"drawer mailbox_example.lua", "keys in the drawer"}},
            {"main", 2, "ListBoxPlugIns", Qt::Key_Enter, keypad, {"drawer mailbox_example.lua", "keys in the drawer"}},
            {"main", 2, "ListBoxPlugIns", Qt::Key_Space, none, {"drawer mailbox_example.lua", "keys in the drawer"}},
            {"main", 2, "ListBoxPlugIns", Qt::Key_Escape, none, {}},
            {"main", 2, "ListBoxPlugIns", Qt::Key_Tab, none, {"focus BevelButton2"}},
            {"main", 2, "BevelButton2", Qt::Key_Return, none, {"pressed BevelButton2", "MostraCartellaPlugins"}},
            {"main", 2, "BevelButton2", Qt::Key_Space, none, {"pressed BevelButton2", "MostraCartellaPlugins"}},
            {"main", 2, "BevelButton2", Qt::Key_Tab, none, {"focus BottoneControllo"}},
            // The report viewer: a document window that Escape and Ctrl+W close.
            {"log", 0, "AutoScroll", Qt::Key_Return, none, {}},
            {"log", 0, "AutoScroll", Qt::Key_Space, none, {"toggled AutoScroll"}},
            {"log", 0, "AutoScroll", Qt::Key_Escape, none, {"closed"}},
            {"log", 0, "AutoScroll", Qt::Key_W, ctrl, {"closed"}},
            {"log", 0, "AutoScroll", Qt::Key_Tab, none, {"focus PopupMenuLinee"}},
            {"log", 0, "PopupMenuLinee", Qt::Key_Return, none, {}},
            {"log", 0, "PopupMenuLinee", Qt::Key_Escape, none, {"closed"}},
            {"log", 0, "FieldLog", Qt::Key_Return, none, {}},
            {"log", 0, "FieldLog", Qt::Key_Escape, none, {"closed"}},
            {"log", 0, "FieldLog", Qt::Key_W, ctrl, {"closed"}},
            {"log", 0, "FieldLog", Qt::Key_Tab, none, {"focus BottoneCancellaResoconto"}},
            {"log", 0, "BottoneCancellaResoconto", Qt::Key_Return, none, {"pressed BottoneCancellaResoconto"}},
            {"log", 0, "BottoneCancellaResoconto", Qt::Key_Space, none, {"pressed BottoneCancellaResoconto"}},
            {"log", 0, "BottoneCancellaResoconto", Qt::Key_Tab, none, {"focus BottoneMostraLog"}},
            {"log", 0, "BottoneMostraLog", Qt::Key_Enter, keypad,
             {"pressed BottoneMostraLog", "MostraFileResoconto radurir.log"}},
            // The drawers: Escape and Ctrl+W give the keyboard back to the
            // window they hang from, and put away the one the user opened
            // (the mail-client drawer comes and goes with the daemon).
            {"plugininfo", 0, "EditFieldInfo", Qt::Key_Return, none, {}},
            {"plugininfo", 0, "EditFieldInfo", Qt::Key_Escape, none, {"closed", "keyboard back"}},
            {"plugininfo", 0, "EditFieldInfo", Qt::Key_W, ctrl, {"closed", "keyboard back"}},
            {"plugininfo", 0, "EditFieldInfo", Qt::Key_Tab, none, {"focus BottoneMostra"}},
            {"plugininfo", 0, "BottoneMostra", Qt::Key_Return, none,
             {"pressed BottoneMostra", "MostraFilePlugin mailbox_example.lua"}},
            {"plugininfo", 0, "BottoneMostra", Qt::Key_Space, none,
             {"pressed BottoneMostra", "MostraFilePlugin mailbox_example.lua"}},
            {"plugininfo", 0, "BottoneMostra", Qt::Key_Escape, none, {"closed", "keyboard back"}},
            {"clientsetting", 0, "Canvas1", Qt::Key_Return, none, {"opened https://tolvane.example/donate"}},
            {"clientsetting", 0, "Canvas1", Qt::Key_Space, none, {"opened https://tolvane.example/donate"}},
            {"clientsetting", 0, "Canvas1", Qt::Key_Escape, none, {"keyboard back"}},
            {"clientsetting", 0, "Canvas1", Qt::Key_W, ctrl, {"keyboard back"}},
            {"clientsetting", 0, "StaticText5", Qt::Key_Escape, none, {"keyboard back"}},
            {"clientsetting", 0, "StaticText5", Qt::Key_Return, none, {}},
            {"clientsetting", 0, "StaticText5", Qt::Key_Tab, none, {"focus FieldClientIndirizzo"}},
            {"clientsetting", 0, "FieldClientPorta", Qt::Key_Tab, none, {"focus Canvas1"}},
            // The update window: its main button is the default, which Return
            // reaches from the list where it ticks nothing; Tab leaves the list
            // for the buttons.
            {"update", 0, "ListBoxUpdate", Qt::Key_Return, none, {"pressed BottoneOK", "engine CheckUpdate_Engine"}},
            {"update", 0, "ListBoxUpdate", Qt::Key_Tab, none, {"focus BottoneAnnulla"}},
            {"update", 0, "ListBoxUpdate", Qt::Key_Escape, none, {"closed", "engine ResetUpdateProcess"}},
            {"update", 0, "BottoneAnnulla", Qt::Key_Return, none,
             {"pressed BottoneAnnulla", "closed", "engine ResetUpdateProcess"}},
            {"update", 0, "BottoneAnnulla", Qt::Key_Space, none,
             {"pressed BottoneAnnulla", "closed", "engine ResetUpdateProcess"}},
            {"update", 0, "BottoneAnnulla", Qt::Key_Tab, none, {"focus BottoneOK"}},
            {"update", 0, "BottoneOK", Qt::Key_Return, none, {"pressed BottoneOK", "engine CheckUpdate_Engine"}},
            {"update", 0, "BottoneOK", Qt::Key_Enter, keypad, {"pressed BottoneOK", "engine CheckUpdate_Engine"}},
            {"update", 0, "BottoneOK", Qt::Key_Space, none, {"pressed BottoneOK", "engine CheckUpdate_Engine"}},
            {"update", 0, "BottoneOK", Qt::Key_Escape, none, {"closed", "engine ResetUpdateProcess"}},
            {"update", 0, "BottoneOK", Qt::Key_Tab, none, {"focus ListBoxUpdate"}},
            // The about box: its links are reached by Tab and followed by
            // Return or Space; Escape closes it.
            {"about", 0, "StaticText3", Qt::Key_Return, none, {"opened https://tolvane.example/tolvane/"}},
            {"about", 0, "StaticText3", Qt::Key_Space, none, {"opened https://tolvane.example/tolvane/"}},
            {"about", 0, "StaticText3", Qt::Key_Escape, none, {"closed"}},
            {"about", 0, "StaticText3", Qt::Key_Tab, none, {"focus StaticText5"}},
            {"about", 0, "StaticText5", Qt::Key_Enter, keypad, {"opened https://tolvane.example/gandry/"}},
            // The donation reminder: Escape is its later button.
            {"donate", 0, "CheckAlreadyDonated", Qt::Key_Return, none, {}},
            {"donate", 0, "CheckAlreadyDonated", Qt::Key_Space, none, {"toggled CheckAlreadyDonated"}},
            {"donate", 0, "CheckAlreadyDonated", Qt::Key_Escape, none, {"closed"}},
            {"donate", 0, "CheckAlreadyDonated", Qt::Key_Tab, none, {"focus ButtonLater"}},
            {"donate", 0, "ButtonLater", Qt::Key_Return, none, {"pressed ButtonLater", "closed"}},
            {"donate", 0, "ButtonLater", Qt::Key_Space, none, {"pressed ButtonLater", "closed"}},
            {"donate", 0, "ButtonDonate", Qt::Key_Return, none,
             {"pressed ButtonDonate", "opened https://tolvane.example/donate"}},
            {"donate", 0, "ButtonDonate", Qt::Key_Tab, none, {"focus CheckAlreadyDonated"}},
            // The debug log: Tab goes from the boxes and the clear button
            // through the log to the fields; Return presses only a button.
            {"debug", 0, "CheckBoxAbilitaDebug", Qt::Key_Return, none, {}},
            {"debug", 0, "CheckBoxAbilitaDebug", Qt::Key_Space, none, {"toggled CheckBoxAbilitaDebug"}},
            {"debug", 0, "CheckBoxAbilitaDebug", Qt::Key_Escape, none, {}},
            {"debug", 0, "CheckBoxAbilitaDebug", Qt::Key_Tab, none, {"focus CheckBoxAbilitaLog"}},
            {"debug", 0, "BevelButton1", Qt::Key_Return, none, {"pressed BevelButton1"}},
            {"debug", 0, "BevelButton1", Qt::Key_Space, none, {"pressed BevelButton1"}},
            {"debug", 0, "BevelButton1", Qt::Key_Tab, none, {"focus Log"}},
            {"debug", 0, "Log", Qt::Key_Tab, none, {"focus TextField1"}},
            {"debug", 0, "TextField1", Qt::Key_Return, none, {}},
            {"debug", 0, "TextField1", Qt::Key_Enter, keypad, {}},
            {"debug", 0, "TextField4", Qt::Key_Tab, none, {"focus CheckBoxAbilitaDebug"}},
        };
        // Each row's name is built from its fields; "main", 0, "BottoneControllo", Return gives
        // "main/0 BottoneControllo Return", and "log", 0, "AutoScroll", Ctrl with W gives "log/0
        // AutoScroll Ctrl+W". The keypad modifier does not appear in the name.
        for (const Row& row : rows) {
            const QString name = QStringLiteral("%1/%2 %3 %4%5")
                                     .arg(QLatin1String(row.window))
                                     .arg(row.tab)
                                     .arg(QLatin1String(row.focus))
                                     .arg(row.modifiers == ctrl ? QStringLiteral("Ctrl+") : QString())
                                     .arg(QKeySequence(row.key).toString());
            QTest::newRow(qPrintable(name)) << QString::fromLatin1(row.window) << row.tab
                                            << QString::fromLatin1(row.focus) << int(row.key) << row.modifiers
                                            << row.effects;
        }
    }

    void keys()
    {
        QFETCH(QString, window);
        QFETCH(int, tab);
        QFETCH(QString, focus);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QStringList, effects);

        // QPointer turns null if the key deletes the window, which observed() checks before asking
        // for its focus widget.
        QPointer<QWidget> w = openWindow(window, tab);
        QVERIFY(w);
        activate(w);
        // A failed activation returns here instead of sending keys to a window that is not active.
        if (QTest::currentTestFailed())
            return;
        // What the row needs before its key: the field's box ticked, a
        // plug-in current but not yet chosen.
        if (auto* main = qobject_cast<WindowCtrl*>(w.data())) {
            if (focus == QLatin1String("FieldPorta"))
                main->CheckPorta()->setChecked(true);
            if (focus == QLatin1String("MenuIdentificazione"))
                main->CheckIdentificazione()->setChecked(true);
            if (focus == QLatin1String("FieldCustomParam"))
                main->CheckCustomParam()->setChecked(true);
            // The row whose file column reads mailbox_example.lua becomes current with NoUpdate,
            // so nothing is selected; if no row matches, nothing becomes current.
            if (focus == QLatin1String("ListBoxPlugIns")) {
                QTreeView* list = main->ListBoxPlugIns();
                for (int row = 0; row < list->model()->rowCount(); ++row)
                    if (list->model()->index(row, PluginsTab::ColumnFile).data() == QStringLiteral("mailbox_example.lua"))
                        list->selectionModel()->setCurrentIndex(list->model()->index(row, 0),
                                                                QItemSelectionModel::NoUpdate);
            }
        }
        // findChild searches the whole widget tree by object name; a missing control fails the row
        // with that name as the message.
        auto* control = w->findChild<QWidget*>(focus);
        QVERIFY2(control, qPrintable(focus));
        control->setFocus(Qt::TabFocusReason);
        // Setting focus takes effect only in an active window, so this confirms that activation
        // really worked.
        QCOMPARE(w->focusWidget(), control);

        // Created after the preconditions, so the setChecked calls above are not recorded as
        // toggles.
        Effects seen;
        seen.watch(w);
        // These sizes are baselines; observed() reads only the entries added after them.
        const qsizetype opened = m_fixture.desktop.opened.size();
        const qsizetype commands = m_fixture.commands.calls.size();
        const qsizetype engineCalls = m_engine ? m_engine->calls.size() : 0;
        // If the plug-in drawer was already visible before the key, no "drawer" effect is reported
        // for this row.
        const bool drawerBefore = WindowPlugInInfo::existing() && WindowPlugInInfo::existing()->isVisible();

        // The key goes straight to the focused control, with the same modifiers the row gives.
        QTest::keyClick(control, Qt::Key(key), Qt::KeyboardModifiers(modifiers));

        // Recomputed on every try, so effects that arrive late are picked up on a later call.
        auto observed = [&] {
            QStringList all = seen.seen;
            // A focus entry is added only for Tab rows, and only when focus actually moved away
            // from the control.
            if (key == Qt::Key_Tab && w && w->focusWidget() != control)
                all << "focus " + nameOf(w->focusWidget());
            for (const QString& url : m_fixture.desktop.opened.mid(opened))
                all << "opened " + url;
            // Only commands whose names start with "Mostra" count; any other call the fixture
            // records is ignored.
            for (const QString& call : m_fixture.commands.calls.mid(commands))
                if (call.startsWith(QLatin1String("Mostra")))
                    all << call;
            if (m_engine)
                for (const QString& call : m_engine->calls.mid(engineCalls))
                    all << "engine " + call;
            if (m_owner && m_owner->isActiveWindow())
                all << QStringLiteral("keyboard back");
            WindowPlugInInfo* drawer = WindowPlugInInfo::existing();
            // Reported only for main-window rows, with the drawer's file label and whether it now
            // has the keyboard.
            if (!drawerBefore && drawer && drawer->isVisible() && window == QLatin1String("main")) {
                all << "drawer " + drawer->LabelPluginFileName()->text();
                if (drawer->hasKeyboard())
                    all << QStringLiteral("keys in the drawer");
            }
            // Sorting makes the comparison ignore the order in which effects occurred.
            all.sort();
            return all;
        };
        effects.sort();
        // A description comes from the daemon a moment later; everything
        // else has happened by now.
        QTRY_COMPARE_WITH_TIMEOUT(observed(), effects, Patience);
        // QTRY passes at the first moment the lists match, at once for an empty list; one more
        // round of events and a second compare fail the row if an extra effect turns up right
        // after.
        QCoreApplication::processEvents();
        QCOMPARE(observed(), effects);
    }

    // The message boxes are the toolkit's own: Return presses the default
    // button, Escape the cancel button, Space and Return the focused one.
    void boxKeys_data()
    {
        // The button indexes refer to Go, Other and Cancel. A focus index of -1 leaves focus where
        // the box put it, and an answer of -2 means the expected index comes from the button Space
        // actually pressed.
        QTest::addColumn<int>("defaultButton");
        QTest::addColumn<int>("focusButton");
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<int>("answer");
        QTest::newRow("Return: the default") << 0 << -1 << QList<int>{Qt::Key_Return} << 0;
        QTest::newRow("Enter: the default") << 0 << -1 << QList<int>{Qt::Key_Enter} << 0;
        QTest::newRow("Return: a cancel default") << 2 << -1 << QList<int>{Qt::Key_Return} << 2;
        QTest::newRow("Escape: the cancel button") << 0 << -1 << QList<int>{Qt::Key_Escape} << 2;
        QTest::newRow("Space: the focused button") << 0 << 1 << QList<int>{Qt::Key_Space} << 1;
        QTest::newRow("Return: the focused button") << 0 << 1 << QList<int>{Qt::Key_Return} << 1;
        QTest::newRow("Tab, then Space") << 0 << 0 << QList<int>{Qt::Key_Tab, Qt::Key_Space} << -2;
    }

    // Confirm blocks in the box's own event loop, so the keys are typed from a timer that runs
    // inside that loop.
    void boxKeys()
    {
        QFETCH(int, defaultButton);
        QFETCH(int, focusButton);
        QFETCH(QList<int>, keys);
        QFETCH(int, answer);
        const QStringList buttons{QStringLiteral("Go"), QStringLiteral("Other"), QStringLiteral("Cancel")};
        // Null selects the real dialogs; the fixture's dialogs are put back right after Confirm,
        // before any check can return early.
        platform::setDialogs(nullptr);   // the real boxes
        QString focusedBefore;
        QString pressed;
        // The zero-delay shot runs once the modal box processes events; the captured locals stay
        // alive because Confirm has not returned yet.
        QTimer::singleShot(0, this, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            // Focuses the button whose text matches the row's focus index, moving focus away from
            // the box's own choice.
            for (QAbstractButton* b : box->buttons())
                if (focusButton >= 0 && b->text() == buttons.at(focusButton))
                    b->setFocus(Qt::TabFocusReason);
            auto textOf = [](QWidget* w) {
                auto* button = qobject_cast<QAbstractButton*>(w);
                return button ? button->text() : QString();
            };
            // Recorded before any key, so the Tab row can show that Space pressed a different
            // button.
            focusedBefore = textOf(box->focusWidget());
            for (int key : keys) {
                // Each key goes to whatever has focus at that moment, so a Tab changes the target
                // of the next key.
                QWidget* target = box->focusWidget() ? box->focusWidget() : box;
                if (key == Qt::Key_Space)
                    pressed = textOf(target);
                // Enter is sent with the keypad modifier, as the keypad's Enter key sends it.
                QTest::keyClick(target, Qt::Key(key), key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
            }
        });
        const int got = platform::dialogs().Confirm(QStringLiteral("Sure?"), QString(), buttons, defaultButton);
        platform::setDialogs(&m_fixture.dialogs);
        // For the Tab row the answer is derived from the pressed button; if Tab moved focus from
        // Go to Other, Space pressed Other and Confirm must return 1.
        if (answer == -2) {
            // Tab moved on from the first button: Space pressed the one it reached.
            QVERIFY(!pressed.isEmpty());
            QVERIFY(pressed != focusedBefore);
            QCOMPARE(got, int(buttons.indexOf(pressed)));
            return;
        }
        QCOMPARE(got, answer);
    }
};

// Creates the application object the widgets need and runs every TestKeys slot in order.
QTEST_MAIN(TestKeys)
#include "tst_keys.moc"
