#include "platform/Drawer.h"
#include "Patience.h"

#include <QtTest>

class TestDrawer : public QObject
{
    Q_OBJECT
private slots:
    void followsItsOwner_data()
    {
        QTest::addColumn<int>("edge");
        QTest::newRow("bottom") << int(platform::Drawer::Bottom);
        QTest::newRow("right") << int(platform::Drawer::Right);
    }

    void followsItsOwner()
    {
        QFETCH(int, edge);
        QWidget owner;
        owner.setGeometry(100, 100, 404, 120);
        owner.show();
        QVERIFY(QTest::qWaitForWindowExposed(&owner, Patience));

        auto* drawer = new platform::Drawer;
        drawer->resize(300, 100);
        drawer->ShowWithin(&owner, edge);
        QVERIFY(drawer->isVisible());
        QCOMPARE(drawer->parentWidget(), &owner);
        QCOMPARE(drawer->pos(), drawer->attachedPosition());
        const QRect frame = owner.frameGeometry();
        if (edge == platform::Drawer::Right)
            QCOMPARE(drawer->x(), frame.right() + 1);
        else
            QCOMPARE(drawer->y(), frame.bottom() + 1);

        owner.move(200, 150);
        QTRY_COMPARE_WITH_TIMEOUT(drawer->pos(), drawer->attachedPosition(), Patience);

        owner.hide();
        QVERIFY(!drawer->isVisible());
        owner.show();
        QVERIFY(drawer->isVisible());

        // A drawer hidden on its own stays hidden when the owner comes back.
        drawer->hide();
        owner.hide();
        owner.show();
        QVERIFY(!drawer->isVisible());
    }

    // A drawer keeps to the screen: on the other side when its own has no
    // room, shortened to the side with more room when neither has enough,
    // over the owner when neither has any, and slid (or shortened) along its
    // edge to stay inside.
    void staysOnScreen_data()
    {
        QTest::addColumn<QRect>("owner");
        QTest::addColumn<int>("edge");
        QTest::addColumn<QRect>("screen");
        QTest::addColumn<QRect>("expected");
        const int right = platform::Drawer::Right;
        const int bottom = platform::Drawer::Bottom;
        const QRect usual(0, 0, 1024, 768);
        QTest::newRow("right, room") << QRect(100, 100, 404, 140) << right << usual << QRect(504, 112, 300, 100);
        QTest::newRow("right, no room: left") << QRect(700, 100, 404, 140) << right << usual
                                              << QRect(400, 112, 300, 100);
        QTest::newRow("right, low: slid up") << QRect(100, 700, 404, 140) << right << usual
                                             << QRect(504, 668, 300, 100);
        QTest::newRow("bottom, room") << QRect(100, 100, 404, 140) << bottom << usual << QRect(112, 240, 300, 100);
        QTest::newRow("bottom, no room: above") << QRect(100, 600, 404, 140) << bottom << usual
                                                << QRect(112, 500, 300, 100);
        QTest::newRow("bottom, far right: slid left") << QRect(800, 100, 404, 140) << bottom << usual
                                                      << QRect(724, 240, 300, 100);
        // The owner in the middle of a narrow screen: 20 px too few on the
        // right, 40 too few on the left.
        QTest::newRow("right, room on neither side: the right, narrower")
            << QRect(260, 100, 460, 140) << right << QRect(0, 0, 1000, 600) << QRect(720, 112, 280, 100);
        QTest::newRow("right, more room on the left: the left, narrower")
            << QRect(290, 100, 460, 140) << right << QRect(0, 0, 1000, 600) << QRect(0, 112, 290, 100);
        QTest::newRow("bottom, room on neither side: below, shorter")
            << QRect(100, 20, 404, 480) << bottom << QRect(0, 0, 1000, 580) << QRect(112, 500, 300, 80);
        // No side holds even its smallest size: over the owner's far part,
        // at the screen's edge, never past it nor over the title bar.
        QTest::newRow("bottom, never below its smallest height, nor off the screen")
            << QRect(100, 20, 404, 540) << bottom << QRect(0, 0, 1000, 580) << QRect(112, 540, 300, 40);
        QTest::newRow("bottom, owner taller than the screen (a scale of 2 on 1366x768)")
            << QRect(100, 5, 404, 480) << bottom << QRect(0, 0, 683, 384) << QRect(112, 344, 300, 40);
        QTest::newRow("right, owner as wide as the screen")
            << QRect(10, 100, 660, 140) << right << QRect(0, 0, 683, 384) << QRect(643, 112, 40, 100);
        QTest::newRow("right, taller than the screen: shortened along")
            << QRect(100, 10, 404, 140) << right << QRect(0, 0, 1000, 80) << QRect(504, 0, 300, 80);
        QTest::newRow("on the owner's screen of two") << QRect(1100, 100, 404, 140) << right
                                                      << QRect(1024, 0, 800, 600) << QRect(1504, 112, 300, 100);
    }

    void staysOnScreen()
    {
        QFETCH(QRect, owner);
        QFETCH(int, edge);
        QFETCH(QRect, screen);
        QFETCH(QRect, expected);
        const QList<QRect> screens{QRect(-2000, 0, 1000, 600), screen};
        QCOMPARE(platform::Drawer::placeFor(owner, QSize(300, 100), edge, screens, QSize(40, 40)), expected);
    }
};

QTEST_MAIN(TestDrawer)
#include "tst_drawer.moc"
