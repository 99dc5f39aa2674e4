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
};

QTEST_MAIN(TestDrawer)
#include "tst_drawer.moc"
