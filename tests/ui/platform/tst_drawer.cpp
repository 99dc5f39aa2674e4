#include "platform/Drawer.h"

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
        QVERIFY(QTest::qWaitForWindowExposed(&owner));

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
        QTRY_COMPARE(drawer->pos(), drawer->attachedPosition());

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
    // room, and slid along its edge to stay inside.
    void staysOnScreen_data()
    {
        QTest::addColumn<QRect>("owner");
        QTest::addColumn<int>("edge");
        QTest::addColumn<QPoint>("expected");
        QTest::newRow("right, room") << QRect(100, 100, 404, 140) << int(platform::Drawer::Right) << QPoint(504, 112);
        QTest::newRow("right, no room: left") << QRect(700, 100, 404, 140) << int(platform::Drawer::Right)
                                              << QPoint(400, 112);
        QTest::newRow("right, low: slid up") << QRect(100, 700, 404, 140) << int(platform::Drawer::Right)
                                             << QPoint(504, 668);
        QTest::newRow("bottom, room") << QRect(100, 100, 404, 140) << int(platform::Drawer::Bottom)
                                      << QPoint(112, 240);
        QTest::newRow("bottom, no room: above") << QRect(100, 600, 404, 140) << int(platform::Drawer::Bottom)
                                                << QPoint(112, 500);
        QTest::newRow("bottom, far right: slid left") << QRect(800, 100, 404, 140) << int(platform::Drawer::Bottom)
                                                      << QPoint(724, 240);
    }

    void staysOnScreen()
    {
        QFETCH(QRect, owner);
        QFETCH(int, edge);
        QFETCH(QPoint, expected);
        const QList<QRect> screen{QRect(0, 0, 1024, 768)};
        QCOMPARE(platform::Drawer::placeFor(owner, QSize(300, 100), edge, screen), expected);
    }
};

QTEST_MAIN(TestDrawer)
#include "tst_drawer.moc"
