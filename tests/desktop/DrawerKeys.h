#pragma once

// The drawers and the keyboard under the window manager the test's main()
// chose: a drawer that opens leaves the keyboard in the main window (the
// window manager's active window stays the main one, and the focus on the
// control the user was on); the user moves into a drawer by key or by a
// click, and back by key. Typed as the user types, through the X server.

#include "DesktopWindows.h"
#include "Patience.h"

#include "ui/common/MenuBar1.h"
#include "ui/plugins/PluginsTab.h"
#include "ui/plugins/WindowPlugInInfo.h"
#include "ui/windows/WindowClientSetting.h"

#include <QAction>
#include <QApplication>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeView>

namespace drawerkeys {

using namespace desktopwindows;

// The window the window manager has made active.
inline QByteArray activeWindow()
{
    return XSession::output("xdotool getactivewindow").trimmed();
}

// Active for the window manager and for the program alike.
inline bool isActive(const QWidget* window)
{
    QCoreApplication::processEvents();
    return window && window->isActiveWindow() && activeWindow() == idOf(window);
}

// Mapped on the screen, as the X server has it.
inline bool isMapped(const QWidget* window)
{
    return XSession::output("xwininfo -id " + idOf(window)).contains("IsViewable");
}

} // namespace drawerkeys

class TestDrawerKeys : public QObject
{
    Q_OBJECT

    desktopwindows::Program* m_program = nullptr;

    QString workingDir() const { return m_program->bed->workingDir(); }

    // The main window with its status loop running, active, the button
    // offering a start.
    WindowCtrl* openMainWindow()
    {
        using namespace drawerkeys;
        m_program->writePreferences(QPoint(150, 100));
        WindowCtrl* w = WindowCtrl::instance();
        if (!QTest::qWaitFor([&] { return w->BottoneControllo()->isEnabled(); }, Patience))
            qWarning("the status loop did not enable the main button");
        settledFrame(w);
        if (!activate(w))
            qWarning("the main window did not become active");
        return w;
    }

    // The drawer has had its chance to take the keyboard: it is on the
    // screen, and the window manager has dealt with its mapping.
    static void drawerShown(const QWidget* drawer)
    {
        using namespace drawerkeys;
        QVERIFY(XSession::waitFor([&] {
            QCoreApplication::processEvents();
            return drawer->isVisible() && isMapped(drawer);
        }));
        QTest::qWait(1000);
    }

    void stopDaemon(WindowCtrl* w)
    {
        w->StopDaemon();
        QTRY_VERIFY_WITH_TIMEOUT(DaemonFixture::servicePidsRunningFrom(workingDir()).isEmpty(), Patience);
    }

private slots:
    void init()
    {
        m_program = new desktopwindows::Program;
        QVERIFY(m_program->isValid());
    }

    void cleanup()
    {
        delete m_program;
        m_program = nullptr;
    }

    // Started from the keyboard: the mail-client drawer comes out while the
    // keys stay on the main button. The menu command (F6) moves into the
    // drawer, on its first value (the user name) each time; Tab walks its
    // values; Escape and F6 go back to where the user was, the drawer
    // staying out.
    void startLeavesTheKeysInTheMainWindow()
    {
        using namespace drawerkeys;
        WindowCtrl* w = openMainWindow();
        QVERIFY(isActive(w));
        w->BottoneControllo()->setFocus(Qt::OtherFocusReason);
        type("space");
        QTRY_VERIFY_WITH_TIMEOUT(!DaemonFixture::servicePidsRunningFrom(workingDir()).isEmpty(), Patience);
        QTRY_VERIFY_WITH_TIMEOUT(WindowClientSetting::exists(), Patience);
        QPointer<WindowClientSetting> drawer = WindowClientSetting::instance();
        drawerShown(drawer);
        QTRY_COMPARE_WITH_TIMEOUT(w->BottoneControllo()->text(), LocalizationModule::LabelBottoneControlloON(), Patience);
        QVERIFY2(isActive(w), activeWindow().constData());
        QVERIFY(!drawer->isActiveWindow());
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w->BottoneControllo()));

        // The command is listed in the View menu with its key.
        QAction* command = MenuBar1::instance()->item(QStringLiteral("MenuClientPosta"));
        QVERIFY(command);
        QCOMPARE(command->shortcut(), QKeySequence(Qt::Key_F6));

        type("F6");
        QTRY_VERIFY_WITH_TIMEOUT(isActive(drawer), Patience);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(drawer->StaticText5()));
        type("Tab");
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), static_cast<QWidget*>(drawer->FieldClientIndirizzo()),
                                  Patience);
        type("Tab");
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), static_cast<QWidget*>(drawer->FieldClientPorta()),
                                  Patience);
        type("Escape");
        QTRY_VERIFY_WITH_TIMEOUT(isActive(w), Patience);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w->BottoneControllo()));
        QVERIFY(drawer && drawer->isVisible());

        // In again, on the user name again (not where the user left it),
        // and out by the same key; a third time too.
        type("F6");
        QTRY_VERIFY_WITH_TIMEOUT(isActive(drawer), Patience);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(drawer->StaticText5()));
        type("Tab");
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), static_cast<QWidget*>(drawer->FieldClientIndirizzo()),
                                  Patience);
        type("F6");
        QTRY_VERIFY_WITH_TIMEOUT(isActive(w), Patience);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w->BottoneControllo()));
        type("F6");
        QTRY_VERIFY_WITH_TIMEOUT(isActive(drawer), Patience);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(drawer->StaticText5()));
        type("F6");
        QTRY_VERIFY_WITH_TIMEOUT(isActive(w), Patience);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w->BottoneControllo()));
        QVERIFY(drawer && drawer->isVisible());

        // Hidden with the window and shown again, it still leaves the keys.
        type("ctrl+e");
        QTRY_VERIFY_WITH_TIMEOUT(w->isMinimized() && !drawer->isVisible(), Patience);
        XSession::output("timeout 10 xdotool windowactivate --sync " + idOf(w));
        QTRY_VERIFY_WITH_TIMEOUT(!w->isMinimized() && drawer && drawer->isVisible(), Patience);
        drawerShown(drawer);
        QTRY_VERIFY_WITH_TIMEOUT(isActive(w), Patience);
        QTest::qWait(500);
        QVERIFY2(isActive(w), activeWindow().constData());

        stopDaemon(w);
        QTRY_VERIFY_WITH_TIMEOUT(!drawer, Patience);
    }

    // The Plug-ins list, the daemon running: Down chooses a plug-in and the
    // drawer follows, the keys staying in the list, so the next Down
    // chooses the next plug-in; Return or Space moves into the drawer and
    // Escape puts it away; a click in the drawer moves into it too.
    void pluginListKeepsTheKeysWhileTheDrawerFollows()
    {
        using namespace drawerkeys;
        QVERIFY(DaemonFixture::copySamplePlugins(workingDir()));
        WindowCtrl* w = openMainWindow();
        w->StartStopServer();
        QTRY_VERIFY_WITH_TIMEOUT(!DaemonFixture::servicePidsRunningFrom(workingDir()).isEmpty(), Patience);
        QTRY_COMPARE_WITH_TIMEOUT(w->BottoneControllo()->text(), LocalizationModule::LabelBottoneControlloON(), Patience);
        QTRY_VERIFY_WITH_TIMEOUT(WindowClientSetting::exists() && WindowClientSetting::instance()->isVisible(), Patience);
        w->TriangoloOpzioni()->setChecked(true);
        w->TabPanel1()->setCurrentIndex(2);
        QTreeView* list = w->ListBoxPlugIns();
        QTRY_VERIFY_WITH_TIMEOUT(list->model()->rowCount() >= 2, Patience);
        QVERIFY(activate(w));
        w->BottoneControllo()->setFocus(Qt::OtherFocusReason);

        // The main button, the triangle, the tabs, the list.
        type("Tab Tab Tab");
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), static_cast<QWidget*>(list), Patience);
        auto chosen = [list] {
            return list->selectionModel()->selectedRows(PluginsTab::ColumnFile).value(0).data().toString();
        };
        type("Down");
        QTRY_VERIFY_WITH_TIMEOUT(!chosen().isEmpty(), Patience);
        QTRY_VERIFY_WITH_TIMEOUT(WindowPlugInInfo::existing(), Patience);
        QPointer<WindowPlugInInfo> drawer = WindowPlugInInfo::existing();
        drawerShown(drawer);
        QVERIFY2(isActive(w), activeWindow().constData());
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(list));
        const QString first = chosen();
        type("Down");
        QTRY_VERIFY_WITH_TIMEOUT(chosen() != first && !chosen().isEmpty(), Patience);
        QTRY_COMPARE_WITH_TIMEOUT(drawer->LabelPluginFileName()->text(), chosen(), Patience);
        QVERIFY2(isActive(w), activeWindow().constData());

        type("Return");
        QTRY_VERIFY_WITH_TIMEOUT(isActive(drawer), Patience);
        QTest::qWait(1000);
        QVERIFY(!DaemonFixture::servicePidsRunningFrom(workingDir()).isEmpty());
        QCOMPARE(w->BottoneControllo()->text(), LocalizationModule::LabelBottoneControlloON());
        type("Escape");
        QTRY_VERIFY_WITH_TIMEOUT(!drawer, Patience);
        QTRY_VERIFY_WITH_TIMEOUT(isActive(w), Patience);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(list));

        // Space brings it back and moves in, as Return does.
        type("space");
        QTRY_VERIFY_WITH_TIMEOUT(WindowPlugInInfo::existing(), Patience);
        drawer = WindowPlugInInfo::existing();
        QTRY_VERIFY_WITH_TIMEOUT(isActive(drawer), Patience);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(drawer->EditFieldInfo()));
        QCOMPARE(drawer->LabelPluginFileName()->text(), chosen());
        type("Escape");
        QTRY_VERIFY_WITH_TIMEOUT(!drawer, Patience);
        QTRY_VERIFY_WITH_TIMEOUT(isActive(w), Patience);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(list));

        // Chosen again, the drawer follows; a click in its text moves in.
        type("Up");
        QTRY_VERIFY_WITH_TIMEOUT(WindowPlugInInfo::existing(), Patience);
        drawer = WindowPlugInInfo::existing();
        drawerShown(drawer);
        QVERIFY2(isActive(w), activeWindow().constData());
        clickAt(drawer->EditFieldInfo()->viewport(), QPoint(20, 20));
        QTRY_VERIFY_WITH_TIMEOUT(isActive(drawer), Patience);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(drawer->EditFieldInfo()));
        type("Escape");
        QTRY_VERIFY_WITH_TIMEOUT(!drawer && isActive(w), Patience);

        type("F10");
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::activePopupWidget(),
                                  static_cast<QWidget*>(MenuBar1::instance()->menu(QStringLiteral("FileMenu"))), Patience);
        type("Escape Escape");
        QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activePopupWidget(), Patience);
        stopDaemon(w);
    }
};
