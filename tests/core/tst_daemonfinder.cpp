#include "core/DaemonFinder.h"

#include "FakeProcRoot.h"
#include "Patience.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

// The finder's looks on its own thread, over a process table laid out by the
// test.
class TestDaemonFinder : public QObject
{
    Q_OBJECT
private slots:
    // The working folder cannot be watched: the debug log hears why, the
    // looks come often instead, and a process that became the daemon long
    // after it began (nothing in the folder was opened) is found by them.
    // Once the folder can be watched again, the log hears that too.
    void withoutTheFoldersWatchAnExecIsFoundByTheLooks()
    {
        FakeProcRoot proc;
        QTemporaryDir home;
        QVERIFY(proc.isValid() && home.isValid());
        const QString folder = home.filePath(QStringLiteral("Tolvane"));   // not made yet: no watch
        QVERIFY(proc.set(801, QStringLiteral("sh"), {QStringLiteral("sh")}, folder));

        DaemonFinder finder;
        finder.setProcessRoot(proc.path());
        finder.UnwatchedInterval = 20;
        finder.ExecInterval = 100;
        QSignalSpy notes(&finder, &DaemonFinder::note);
        QList<DaemonFinder::Look> looks;
        connect(&finder, &DaemonFinder::looked, this, [&looks](const DaemonFinder::Look& look) { looks << look; });
        finder.setProgram(folder, QStringLiteral("radurir"));
        finder.setSearching(true);
        QVERIFY(!finder.watchesFolder());
        QCOMPARE(notes.size(), 1);
        QVERIFY2(notes.at(0).at(0).toString().contains(QStringLiteral("cannot be watched")),
                 qPrintable(notes.at(0).at(0).toString()));
        QCOMPARE(finder.lookInterval(), finder.UnwatchedInterval);
        QTRY_VERIFY_WITH_TIMEOUT(!looks.isEmpty(), Patience);
        QVERIFY(looks.last().named.isEmpty());

        QVERIFY(proc.set(801, QStringLiteral("radurir"), {QStringLiteral("/opt/copy/radurir")}, folder));
        QTRY_VERIFY_WITH_TIMEOUT(!looks.last().named.isEmpty(), Patience);
        QCOMPARE(looks.last().named.first().pid, 801);
        QCOMPARE(notes.size(), 1);   // told once, not at every look

        QVERIFY(QDir().mkpath(folder));
        QTRY_VERIFY_WITH_TIMEOUT(finder.watchesFolder(), Patience);
        QCOMPARE(notes.size(), 2);
        QVERIFY(notes.at(1).at(0).toString().contains(QStringLiteral("watched again")));
        QCOMPARE(finder.lookInterval(), finder.SafetyInterval);
    }

    // The finder goes while a look of its thread is held (a process it reads
    // does not answer) past its destructor's bounded wait: once free, the
    // look ends without telling the finder that has gone, and the thread and
    // its worker go with it.
    void aLookThatOutlivesTheFinderTellsNobody()
    {
        FakeProcRoot proc;
        QVERIFY(proc.isValid());
        QVERIFY(proc.set(901, QStringLiteral("radurir"), {QStringLiteral("radurir")}, QStringLiteral("/tmp")));
        QVERIFY(proc.holdCommandLine(901));

        auto* finder = new DaemonFinder;
        finder->setProcessRoot(proc.path());
        finder->setProgram(QStringLiteral("/nonexistent"), QStringLiteral("radurir"));
        int told = 0;
        connect(finder, &DaemonFinder::looked, this, [&told] { ++told; });
        finder->look(true);
        const QPointer<QThread> thread = finder->findChild<QThread*>(QStringLiteral("DaemonFinder"));
        QVERIFY(thread);
        // The look reads the command line: it waits there until it is written.
        int writer = -1;
        const auto held = [&] {
            if (writer < 0)
                writer = proc.heldReader(901);
            return writer >= 0;
        };
        QTRY_VERIFY_WITH_TIMEOUT(held(), Patience);
        delete finder;
        QVERIFY(thread);   // still held
        QVERIFY(proc.release(writer, QByteArray("radurir\0", 8)));
        QTRY_VERIFY_WITH_TIMEOUT(thread.isNull(), Patience);
        QCoreApplication::processEvents();
        QCOMPARE(told, 0);
    }
};

QTEST_GUILESS_MAIN(TestDaemonFinder)
#include "tst_daemonfinder.moc"
