#include "DesktopWindows.h"
#include "Patience.h"

#include "app/StatusBarItem.h"
#include "ui/common/MenuBar1.h"

#include <QApplication>
#include <QCheckBox>
#include <QMenu>
#include <QSystemTrayIcon>

using namespace desktopwindows;

// The main window's place at a first start (no preferences yet), on a
// desktop with a tray host and our icon in it, where hiding the window hides it.
class TestDesktopPlace : public QObject
{
    Q_OBJECT

    Program* m_program = nullptr;

private slots:
    void initTestCase()
    {
        QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), Patience);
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

    // Moved by the user, hidden and shown again: the window stays where the
    // user put it, and that is the place saved.
    void aMovedWindowKeepsItsPlaceThroughHideAndShow()
    {
        QVERIFY(m_program->preferences().isEmpty());
        WindowCtrl* w = WindowCtrl::instance();
        const QPoint first = settledFrame(w);
        const QPoint moved = first + QPoint(180, 120);

        // The title bar dragged with the mouse, in steps as a hand does.
        const QPoint grip = first + QPoint(120, 8);
        auto pointerTo = [](QPoint p) {
            XSession::output(QByteArray("timeout 10 xdotool mousemove --sync ") + QByteArray::number(p.x()) + ' '
                             + QByteArray::number(p.y()));
        };
        pointerTo(grip);
        XSession::output("timeout 10 xdotool mousedown 1");
        for (int step = 1; step <= 6; ++step) {
            pointerTo(grip + (moved - first) * step / 6);
            QTest::qWait(50);
        }
        XSession::output("timeout 10 xdotool mouseup 1");
        const QPoint dragged = settledFrame(w);
        QVERIFY2(near(dragged, moved), qPrintable(QStringLiteral("the drag left the frame at %1,%2")
                                                      .arg(dragged.x())
                                                      .arg(dragged.y())));

        // Our icon in the tray, from where a hidden window comes back.
        w->CheckVisualizzaMenu()->setChecked(true);
        QTRY_VERIFY_WITH_TIMEOUT(m_program->app->StatusItemShown(), Patience);
        QVERIFY(activate(w));
        type("ctrl+e");
        QTRY_VERIFY_WITH_TIMEOUT(!w->isVisible(), Patience);
        // Kept hidden a while, as a user does: longer than a placed window is
        // watched and put right (15 s), so the window comes back by its own place.
        QTest::qWait(16000);
        // Shown again from the tray: its icon clicked opens the menu, whose
        // entry is clicked where it is drawn.
        QSystemTrayIcon* tray = m_program->app->StatusItem->trayIcon();
        QVERIFY(tray);
        QMenu* menu = m_program->app->StatusItem->Menu();
        QVERIFY(menu);
        const QPoint icon = tray->geometry().center();
        XSession::output(QByteArray("timeout 10 xdotool mousemove --sync ") + QByteArray::number(icon.x()) + ' '
                         + QByteArray::number(icon.y()) + " click 1");
        QTRY_VERIFY_WITH_TIMEOUT(menu->isVisible(), Patience);
        QAction* show = nullptr;
        for (QAction* entry : menu->actions())
            if (auto* item = qobject_cast<StatusMenuItem*>(entry); item && item->tag() == 2)
                show = entry;
        QVERIFY(show);
        const QPoint where = menu->actionGeometry(show).center();
        QTest::mouseMove(menu, where);
        QTest::mouseClick(menu, Qt::LeftButton, {}, where);
        QTRY_VERIFY_WITH_TIMEOUT(w->isVisible(), Patience);
        const QPoint shown = settledFrame(w);
        QVERIFY2(near(shown, moved), qPrintable(QStringLiteral("frame at %1,%2, moved to %3,%4")
                                                    .arg(shown.x())
                                                    .arg(shown.y())
                                                    .arg(moved.x())
                                                    .arg(moved.y())));

        MenuBar1::Quit();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!WindowCtrl::exists());
        const QString saved = m_program->preferences();
        QVERIFY2(saved.contains(QStringLiteral("<Win_X=%1>").arg(moved.x()))
                     && saved.contains(QStringLiteral("<Win_Y=%1>").arg(moved.y())),
                 qPrintable(saved.left(80)));
    }
};

TOLVANE_DESKTOP_TEST_MAIN(TestDesktopPlace, true)
#include "tst_desktop_place.moc"
