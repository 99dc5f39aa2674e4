#include "core/DaemonService.h"

#include "FileModesHonoured.h"
#include "LockStandIns.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

// The working folder's watch lock, as the daemon service takes it: only the
// program that holds it starts the daemon. What nobody can lock counts as
// held elsewhere; where no lock can be made at all the program goes on
// alone. Either is told once, until the lock is held again.
class TestWatchLock : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    DaemonPlace placeIn(const QString& folder) const
    {
        return {folder, folder + QLatin1Char('/'), QStringLiteral("radurir"), QStringLiteral("-e updater.lua php"),
                QStringLiteral("Tolvane")};
    }

private slots:
    void refusedUntilPutRight_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("fifo") << "fifo";
        QTest::newRow("folder") << "folder";
        QTest::newRow("link") << "link";
        QTest::newRow("unreadable") << "unreadable";
    }

    void refusedUntilPutRight()
    {
        QFETCH(QString, kind);
        const QString folder = m_dir.filePath(kind);
        QVERIFY(QDir().mkpath(folder));
        const QString lock = folder + QStringLiteral("/.watch.lock");
        QString why;
        QVERIFY2(putLockStandIn(lock, kind, &why), qPrintable(why));
        DaemonService service;
        QSignalSpy told(&service, &DaemonService::watchLockUnusable);
        service.setPlace(placeIn(folder));
        for (int tick = 0; tick < 3; ++tick)
            QVERIFY(!service.holdsWatchLock());
        QCOMPARE(told.count(), 1);
        QCOMPARE(told.first().at(0).toString(), lock);
        QCOMPARE(told.first().at(1).value<platform::LockFile::Outcome>().status, platform::LockFile::Status::Refused);

        // Taken away: the lock is made and held, and a new fault is news.
        QDir(lock).removeRecursively();
        QFile::remove(lock);
        QVERIFY(service.holdsWatchLock());
        QVERIFY(QFileInfo(lock).isFile());
        DaemonService other;
        other.setPlace(placeIn(folder));
        QVERIFY(!other.holdsWatchLock());   // held by the first
        QCOMPARE(told.count(), 1);
    }

    void noLockCanBeMade()
    {
        const QString folder = m_dir.filePath(QStringLiteral("read-only"));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        DaemonService service;
        QSignalSpy told(&service, &DaemonService::watchLockUnusable);
        service.setPlace(placeIn(folder));
        {
            const FileModesHonoured honoured;
            if (!honoured.ok && ::getuid() == 0)
                QSKIP("the file modes cannot be made to hold for root here");
            for (int tick = 0; tick < 3; ++tick)
                QVERIFY(service.holdsWatchLock());
        }
        QCOMPARE(told.count(), 1);
        QCOMPARE(told.first().at(1).value<platform::LockFile::Outcome>().status,
                 platform::LockFile::Status::CannotExist);
        QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        // Before the working folder is made, nothing is told.
        DaemonService early;
        QSignalSpy toldEarly(&early, &DaemonService::watchLockUnusable);
        early.setPlace(placeIn(m_dir.filePath(QStringLiteral("not-yet"))));
        QVERIFY(early.holdsWatchLock());
        QCOMPARE(toldEarly.count(), 0);
    }
};

QTEST_GUILESS_MAIN(TestWatchLock)
#include "tst_watchlock.moc"
