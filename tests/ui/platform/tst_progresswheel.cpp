/*
 * Checks that a ProgressWheel animates only while it is really visible: it does not spin before
 * its window is shown, advances its step once shown, and stops whether it is hidden itself or
 * along with its window.
 */
#include "platform/ProgressWheel.h"
#include "Patience.h"

#include <QtTest>

class TestProgressWheel : public QObject
{
    Q_OBJECT

private slots:
    void turnsOnlyWhileShown()
    {
        QWidget window;
        auto* wheel = new platform::ProgressWheel(&window);
        wheel->setGeometry(0, 0, 16, 16);
        QVERIFY(!wheel->isSpinning());

        window.show();
        QVERIFY(wheel->isSpinning());
        const int first = wheel->step();
        QTRY_VERIFY_WITH_TIMEOUT(wheel->step() != first, Patience);
        QVERIFY(!wheel->grab().toImage().isNull());

        wheel->hide();
        QVERIFY(!wheel->isSpinning());
        const int stopped = wheel->step();
        // Three step intervals with no change show that the timer has stopped, not merely slowed.
        QTest::qWait(3 * platform::ProgressWheel::StepMs);
        QCOMPARE(wheel->step(), stopped);

        // A wheel hidden with its window stops too.
        wheel->show();
        QVERIFY(wheel->isSpinning());
        window.hide();
        QVERIFY(!wheel->isSpinning());
    }
};

QTEST_MAIN(TestProgressWheel)
#include "tst_progresswheel.moc"
