// The drawers and the keyboard on a Wayland compositor (weston, in a window
// of an X display of the test's own, so its seat has a keyboard that
// xdotool types on): a drawer that opens leaves the keys in the main window;
// F6, Return or Space in the plug-in list or a click moves them into a
// drawer, and Escape (or F6 again) back. The program runs in this process,
// natively on Wayland. TOLVANE_WAYLAND_SHOTS names a folder that keeps a
// picture.

#include "DesktopWindows.h"
#include "Patience.h"
#include "WaylandSession.h"
#include "XSession.h"

#include "ui/common/Accessibility.h"
#include "ui/plugins/PluginsTab.h"
#include "ui/plugins/WindowPlugInInfo.h"
#include "ui/windows/WindowClientSetting.h"

#include <QApplication>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeView>
#include <QWindow>

using namespace desktopwindows;

namespace {
WaylandSession* session = nullptr;
QByteArray xDisplay;

// Keys typed on the compositor's keyboard (its window on the X display has
// the X keyboard).
void typeKeys(const char* keys)
{
    XSession::output("DISPLAY=" + xDisplay + " timeout 10 xdotool key --clearmodifiers " + keys);
    QTest::qWait(100);
}
} // namespace

class TestDesktopWaylandKeys : public QObject
{
    Q_OBJECT

    Program* m_program = nullptr;

    QString workingDir() const { return m_program->bed->workingDir(); }

    // The main window, shown and given the keyboard by the compositor.
    WindowCtrl* openMainWindow()
    {
        m_program->writePreferences(QPoint(150, 100));
        WindowCtrl* w = WindowCtrl::instance();
        if (!QTest::qWaitFor([&] { return w->BottoneControllo()->isEnabled() && w->isActiveWindow(); }, Patience))
            qWarning("the main window did not come up with the keyboard");
        return w;
    }

    static void keepShot(const QString& name)
    {
        const QString folder = qEnvironmentVariable("TOLVANE_WAYLAND_SHOTS");
        if (!folder.isEmpty())
            QVERIFY2(session->screenshot(folder + QLatin1Char('/') + name), qPrintable(name));
    }

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("wayland"));
        // The focus marks, as the program draws them.
        accessibility::install();
        // The X keyboard goes to the compositor's window.
        const QByteArray weston =
            XSession::output("DISPLAY=" + xDisplay + " xdotool search --class weston").trimmed().split('\n').value(0);
        QVERIFY(!weston.isEmpty());
        XSession::output("DISPLAY=" + xDisplay + " timeout 10 xdotool windowactivate --sync " + weston);
    }

    void init()
    {
        m_program = new Program;
        QVERIFY(m_program->isValid());
    }

    void cleanup()
    {
        delete m_program;
        m_program = nullptr;
    }

    // Started with Space: the mail-client drawer comes out, the keys stay on
    // the main button; F6 moves them to its first value, Tab to the next,
    // Escape back to the button, F6 in (on the first value again) and out.
    void mailDrawerFromTheKeyboard()
    {
        WindowCtrl* w = openMainWindow();
        QVERIFY(w->isActiveWindow());
        w->BottoneControllo()->setFocus(Qt::OtherFocusReason);
        typeKeys("space");
        QTRY_VERIFY_WITH_TIMEOUT(!DaemonFixture::servicePidsRunningFrom(workingDir()).isEmpty(), Patience);
        QTRY_VERIFY_WITH_TIMEOUT(WindowClientSetting::exists() && WindowClientSetting::instance()->isVisible(), Patience);
        QPointer<WindowClientSetting> drawer = WindowClientSetting::instance();
        QTRY_COMPARE_WITH_TIMEOUT(w->BottoneControllo()->text(), LocalizationModule::LabelBottoneControlloON(), Patience);
        QTest::qWait(1000);
        QCOMPARE(QGuiApplication::focusWindow(), w->windowHandle());
        QVERIFY(!drawer->hasKeyboard());
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w->BottoneControllo()));

        typeKeys("F6");
        QTRY_VERIFY_WITH_TIMEOUT(drawer->hasKeyboard(), Patience);
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), static_cast<QWidget*>(drawer->StaticText5()), Patience);
        typeKeys("Tab");
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), static_cast<QWidget*>(drawer->FieldClientIndirizzo()),
                                  Patience);
        keepShot(QStringLiteral("wayland-client-drawer-keys.png"));
        typeKeys("Escape");
        QTRY_VERIFY_WITH_TIMEOUT(!drawer->hasKeyboard(), Patience);
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), static_cast<QWidget*>(w->BottoneControllo()), Patience);
        QVERIFY(drawer && drawer->isVisible());

        // In again on the user name, not where the user left it.
        typeKeys("F6");
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), static_cast<QWidget*>(drawer->StaticText5()), Patience);
        typeKeys("F6");
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), static_cast<QWidget*>(w->BottoneControllo()), Patience);
        QVERIFY(drawer && drawer->isVisible() && !drawer->hasKeyboard());
        // A click on the port moves in too, onto it; Escape goes back.
        QLabel* port = drawer->FieldClientPorta();
        QTest::mouseClick(drawer->windowHandle(), Qt::LeftButton, {}, port->mapTo(drawer, port->rect().center()));
        QTRY_VERIFY_WITH_TIMEOUT(drawer->hasKeyboard(), Patience);
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), static_cast<QWidget*>(port), Patience);
        typeKeys("Escape");
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), static_cast<QWidget*>(w->BottoneControllo()), Patience);
        // The keys are the main window's again: Space stops the service.
        typeKeys("space");
        QTRY_VERIFY_WITH_TIMEOUT(DaemonFixture::servicePidsRunningFrom(workingDir()).isEmpty(), Patience);
        QTRY_VERIFY_WITH_TIMEOUT(!drawer, Patience);
    }

    // The plug-in list: Down chooses a plug-in and its drawer follows while
    // the keys stay in the list, so the next Down chooses the next one;
    // Return or Space moves them into the drawer, Escape puts it away.
    void pluginListKeepsTheKeys()
    {
        QVERIFY(DaemonFixture::copySamplePlugins(workingDir()));
        WindowCtrl* w = openMainWindow();
        w->StartStopServer();
        QTRY_VERIFY_WITH_TIMEOUT(!DaemonFixture::servicePidsRunningFrom(workingDir()).isEmpty(), Patience);
        QTRY_COMPARE_WITH_TIMEOUT(w->BottoneControllo()->text(), LocalizationModule::LabelBottoneControlloON(), Patience);
        w->TriangoloOpzioni()->setChecked(true);
        w->TabPanel1()->setCurrentIndex(2);
        QTreeView* list = w->ListBoxPlugIns();
        QTRY_VERIFY_WITH_TIMEOUT(list->model()->rowCount() >= 2, Patience);
        QTRY_VERIFY_WITH_TIMEOUT(w->isActiveWindow(), Patience);
        list->setFocus(Qt::OtherFocusReason);
        auto chosen = [list] {
            return list->selectionModel()->selectedRows(PluginsTab::ColumnFile).value(0).data().toString();
        };
        typeKeys("Down");
        QTRY_VERIFY_WITH_TIMEOUT(WindowPlugInInfo::existing() && WindowPlugInInfo::existing()->isVisible(), Patience);
        QPointer<WindowPlugInInfo> drawer = WindowPlugInInfo::existing();
        QTest::qWait(1000);
        QVERIFY(!drawer->hasKeyboard());
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(list));
        const QString first = chosen();
        typeKeys("Down");
        QTRY_VERIFY_WITH_TIMEOUT(chosen() != first && !chosen().isEmpty(), Patience);
        QTRY_COMPARE_WITH_TIMEOUT(drawer->LabelPluginFileName()->text(), chosen(), Patience);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(list));

        typeKeys("Return");
        QTRY_VERIFY_WITH_TIMEOUT(drawer && drawer->hasKeyboard(), Patience);
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), static_cast<QWidget*>(drawer->EditFieldInfo()), Patience);
        typeKeys("Escape");
        QTRY_VERIFY_WITH_TIMEOUT(!drawer, Patience);
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), static_cast<QWidget*>(list), Patience);
        // Space brings it back and moves in, as Return does.
        typeKeys("space");
        QTRY_VERIFY_WITH_TIMEOUT(WindowPlugInInfo::existing() && WindowPlugInInfo::existing()->hasKeyboard(), Patience);
        drawer = WindowPlugInInfo::existing();
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), static_cast<QWidget*>(drawer->EditFieldInfo()), Patience);
        typeKeys("Escape");
        QTRY_VERIFY_WITH_TIMEOUT(!drawer, Patience);
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), static_cast<QWidget*>(list), Patience);
        QVERIFY(!DaemonFixture::servicePidsRunningFrom(workingDir()).isEmpty());
    }
};

// main() for this test: an X display, then the compositor in a window there.
int main(int argc, char* argv[])
{
    XSession x;
    QString why;
    if (!x.start(false, &why)) {
        std::fprintf(stderr, "desktop session: %s\n", qPrintable(why));
        return 1;
    }
    xDisplay = x.display().toLatin1();
    const int result = runOnWayland<TestDesktopWaylandKeys>(argc, argv, session, xDisplay);
    x.stop();
    return result;
}

#include "tst_desktop_wayland_keys.moc"
