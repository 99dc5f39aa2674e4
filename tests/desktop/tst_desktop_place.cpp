#include "DesktopWindows.h"

#include "ui/common/MenuBar1.h"

#include <QApplication>
#include <QCheckBox>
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
        QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 10000);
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
        QTRY_VERIFY_WITH_TIMEOUT(m_program->app->StatusItemShown(), 10000);
        QVERIFY(activate(w));
        type("ctrl+e");
        QTRY_VERIFY_WITH_TIMEOUT(!w->isVisible(), 5000);
        // Kept hidden a while, as a user does: longer than a placed window is
        // watched and put right (15 s), so the window comes back by its own place.
        QTest::qWait(16000);
        // Shown again as the tray's entry and the desktop action do.
        m_program->app->_MenuFinestra_Action();
        QTRY_VERIFY_WITH_TIMEOUT(w->isVisible(), 5000);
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
