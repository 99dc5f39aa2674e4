#include "ui/common/FirstPaint.h"
#include "Patience.h"

#include <QAbstractEventDispatcher>
#include <QElapsedTimer>
#include <QPainter>
#include <QWidget>
#include <QtTest>

namespace {

// Records the order of its paints among other events.
class Window : public QWidget
{
public:
    explicit Window(QStringList* events) : m_events(events) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(rect(), Qt::white);
        if (m_events->contains(QStringLiteral("paint")))
            return;
        *m_events << QStringLiteral("paint");
        // What the paint queues (an observer of it) comes before the work.
        QTimer::singleShot(0, [events = m_events] { *events << QStringLiteral("queued by the paint"); });
    }

private:
    QStringList* m_events;
};

} // namespace

class TestFirstPaint : public QObject
{
    Q_OBJECT

private slots:
    // One binary, one first paint: the cases run in this order.
    void withoutAPaintTheWorkRunsAtTheLatest()
    {
        QStringList events;
        QObject context;
        FirstPaint::after(&context, [&] { events << QStringLiteral("work"); }, 100);
        QCOMPARE(events, QStringList());
        QTRY_COMPARE_WITH_TIMEOUT(events, QStringList{QStringLiteral("work")}, Patience);

        // A context gone before the time drops its work.
        auto* gone = new QObject;
        FirstPaint::after(gone, [&] { events << QStringLiteral("dropped"); }, 50);
        delete gone;
        QTest::qWait(200);
        QCOMPARE(events, QStringList{QStringLiteral("work")});
    }

    void workWaitsForTheFirstPaint()
    {
        QStringList events;
        QObject context;
        Window window(&events);
        // Each piece of work has an event-loop turn of its own.
        int turns = 0;
        connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake, this, [&turns] { ++turns; });
        int firstTurn = -1;
        int secondTurn = -1;
        FirstPaint::after(&context, [&] { events << QStringLiteral("first"); firstTurn = turns; }, 60000);
        FirstPaint::after(&context, [&] { events << QStringLiteral("second"); secondTurn = turns; }, 60000);
        QCoreApplication::processEvents();
        QCOMPARE(events, QStringList());   // nothing painted yet

        window.resize(200, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, Patience));
        QTRY_COMPARE_WITH_TIMEOUT(events.size(), 4, Patience);
        QCOMPARE(events, (QStringList{QStringLiteral("paint"), QStringLiteral("queued by the paint"),
                                      QStringLiteral("first"), QStringLiteral("second")}));
        QVERIFY2(secondTurn > firstTurn, qPrintable(QStringLiteral("turns %1 and %2").arg(firstTurn).arg(secondTurn)));

        // After the first paint, work runs on the event loop at once.
        FirstPaint::after(&context, [&] { events << QStringLiteral("later"); }, 60000);
        QCOMPARE(events.size(), 4);
        QTRY_COMPARE_WITH_TIMEOUT(events.last(), QStringLiteral("later"), Patience);
    }
};

QTEST_MAIN(TestFirstPaint)
#include "tst_firstpaint.moc"
