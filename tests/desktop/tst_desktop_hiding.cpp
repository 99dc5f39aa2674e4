#include "DesktopWindows.h"
#include "Patience.h"

#include "app/DockMenu.h"
#include "core/DaemonService.h"
#include "ui/windows/WindowClientSetting.h"

#include <QCheckBox>
#include <QMenu>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QToolButton>

using namespace desktopwindows;

// A desktop with a tray host, but the status menu off (as it is by default):
// nothing of ours in the tray could bring a hidden main window back, so every
// way of hiding it minimises it to the task bar, where the user finds it.
class TestDesktopHiding : public QObject
{
    Q_OBJECT

    Program* m_program = nullptr;

    WindowCtrl* openMainWindow()
    {
        m_program->writePreferences(QPoint(150, 150));
        WindowCtrl* w = WindowCtrl::instance();
        if (!QTest::qWaitFor([&] { return w->BottoneControllo()->isEnabled(); }, Patience))
            qWarning("the status loop did not enable the main button");
        settledFrame(w);
        return w;
    }

    QString workingDir() const { return m_program->bed->workingDir(); }

    // A click in the middle of a control, with the mouse.
    static void click(const QWidget* control)
    {
        const QPoint centre = control->mapToGlobal(control->rect().center());
        // From elsewhere, so the pointer enters the control as a hand's would.
        XSession::output("timeout 10 xdotool mousemove --sync 5 5");
        XSession::output(QByteArray("timeout 10 xdotool mousemove --sync ") + QByteArray::number(centre.x()) + ' '
                         + QByteArray::number(centre.y()) + " click 1");
        QTest::qWait(100);
    }

    // What the desktop action's menu offers for the main window.
    QString windowEntry() const
    {
        DockMenuListener* dock = m_program->app->aevents;
        dock->Event_ApplicationGetDockTileMenu();
        return dock->dockmenu ? dock->dockmenu->actions().at(1)->text() : QString();
    }

    // The user brings the window back from the task bar.
    static bool bringBack(const QWidget* w)
    {
        XSession::output("timeout 10 xdotool windowactivate --sync " + idOf(w));
        if (!QTest::qWaitFor([&] { return !w->isMinimized() && !minimisedForTheWindowManager(w); }, Patience))
            return false;
        settledFrame(w);
        return activate(w);
    }

private slots:
    void initTestCase()
    {
        QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), Patience);
    }

    void init()
    {
        m_program = new Program;
        QVERIFY(m_program->isValid());
        m_program->app->aevents = new DockMenuListener(m_program->app);
        m_program->app->aevents->Listen();
    }

    void cleanup()
    {
        delete m_program;
        m_program = nullptr;
    }

    void ctrlEMinimisesWithTheStatusMenuOff()
    {
        WindowCtrl* w = openMainWindow();
        QVERIFY(!w->CheckVisualizzaMenu()->isChecked());
        QVERIFY(!m_program->app->StatusItemShown());
        QCOMPARE(windowEntry(), QStringLiteral("Hide Tolvane Window"));

        QVERIFY(activate(w));
        type("ctrl+e");
        // Qt has it minimised first; the window manager marks it a moment later.
        QTRY_VERIFY_WITH_TIMEOUT(w->isMinimized() && minimisedForTheWindowManager(w), Patience);
        QVERIFY(w->isVisible());
        // The menus offer to show it.
        QCOMPARE(windowEntry(), QStringLiteral("Show Tolvane Window"));
        // It stays where it is until the user comes for it.
        QTest::qWait(1500);
        QVERIFY(w->isMinimized());

        QVERIFY(bringBack(w));
        QCOMPARE(windowEntry(), QStringLiteral("Hide Tolvane Window"));
        QVERIFY(near(settledFrame(w), QPoint(150, 150)));

        // Minimised again, the desktop action brings it back as well.
        type("ctrl+e");
        QTRY_VERIFY_WITH_TIMEOUT(w->isMinimized(), Patience);
        QVERIFY(m_program->app->aevents->HandleRequest(QStringLiteral("Wind")));
        QTRY_VERIFY_WITH_TIMEOUT(!w->isMinimized() && !minimisedForTheWindowManager(w), Patience);
    }

    void hideAfterStartMinimisesWithTheStatusMenuOff()
    {
        WindowCtrl* w = openMainWindow();
        QVERIFY(activate(w));
        // The option ticked as the user does: the options opened, the box clicked.
        click(w->TriangoloOpzioni());
        QTRY_VERIFY_WITH_TIMEOUT(w->CheckNascondiFinestra()->isVisible(), Patience);
        settledFrame(w);
        click(w->CheckNascondiFinestra());
        QTRY_VERIFY_WITH_TIMEOUT(w->CheckNascondiFinestra()->isChecked(), Patience);

        click(w->BottoneControllo());
        QTRY_VERIFY_WITH_TIMEOUT(!DaemonFixture::servicePidsRunningFrom(workingDir()).isEmpty(), Patience);
        QTRY_VERIFY_WITH_TIMEOUT(w->isMinimized() && minimisedForTheWindowManager(w), Patience);
        QVERIFY(w->isVisible());
        // Its drawer went with it, and it stays where it is until the user
        // comes for it.
        QVERIFY(!WindowClientSetting::exists() || !WindowClientSetting::instance()->isVisible());
        QTest::qWait(1500);
        QVERIFY(w->isMinimized());

        // Reachable: back from the task bar with its drawer, and the service
        // stopped from it.
        QVERIFY(bringBack(w));
        QTRY_VERIFY_WITH_TIMEOUT(WindowClientSetting::exists() && WindowClientSetting::instance()->isVisible(), Patience);
        QTRY_COMPARE_WITH_TIMEOUT(w->BottoneControllo()->text(), LocalizationModule::LabelBottoneControlloON(), Patience);
        QVERIFY(w->BottoneControllo()->isEnabled());
        click(w->BottoneControllo());
        QTRY_VERIFY_WITH_TIMEOUT(DaemonFixture::servicePidsRunningFrom(workingDir()).isEmpty(), Patience);
        QVERIFY(!w->isMinimized());
    }
};

TOLVANE_DESKTOP_TEST_MAIN(TestDesktopHiding, true)
#include "tst_desktop_hiding.moc"
