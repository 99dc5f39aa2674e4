#include "platform/LockFile.h"

#include "FileModesHonoured.h"
#include "LockStandIns.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using platform::LockFile;
using Status = LockFile::Status;
using Problem = LockFile::Problem;

Q_DECLARE_METATYPE(LockFile::Status)
Q_DECLARE_METATYPE(LockFile::Problem)

// A lock file fails closed: only a regular file of the user's is ever
// locked, and whatever else stands at its name counts as held elsewhere.
// Two LockFile objects on one path stand for two programs (an flock is
// held by an open file, so they exclude each other within one process too).
class TestLockFile : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString lockPath() const { return m_dir.filePath(QStringLiteral("the.lock")); }

private slots:
    void init()
    {
        // What the last row left.
        QVERIFY(m_dir.isValid());
        QDir(lockPath()).removeRecursively();
        QFile::remove(lockPath());
        QVERIFY(!QFileInfo(lockPath()).exists() && !QFileInfo(lockPath()).isSymLink());
    }

    // The first taker holds it, whether the file was there or not; the
    // next one finds it busy, and takes it once the first lets go.
    void oneHolderAtATime_data()
    {
        QTest::addColumn<bool>("fileThere");
        QTest::newRow("made") << false;
        QTest::newRow("there") << true;
    }

    void oneHolderAtATime()
    {
        QFETCH(bool, fileThere);
        if (fileThere) {
            QFile file(lockPath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("123\nsomeone\n");
        }
        LockFile first(lockPath());
        LockFile second(lockPath());
        QCOMPARE(first.tryLock().status, Status::Held);
        QCOMPARE(first.tryLock().status, Status::Held);   // asked again
        QCOMPARE(second.tryLock().status, Status::Busy);
        struct stat info{};
        QVERIFY(::lstat(QFile::encodeName(lockPath()).constData(), &info) == 0);
        QVERIFY(S_ISREG(info.st_mode));
        if (!fileThere)
            QCOMPARE(info.st_mode & 07777, mode_t(0600));
        first.release();
        QCOMPARE(second.tryLock().status, Status::Held);
        QVERIFY(QFile::exists(lockPath()));   // letting go leaves the file
    }

    // What nobody can lock is refused, and says why; a pipe is never waited on.
    void refused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<Problem>("problem");
        QTest::newRow("fifo") << "fifo" << Problem::Special;
        QTest::newRow("folder") << "folder" << Problem::Folder;
        QTest::newRow("link") << "link" << Problem::Link;
        QTest::newRow("unreadable") << "unreadable" << (::getuid() == 0 ? Problem::OtherOwner : Problem::CannotOpen);
    }

    void refused()
    {
        QFETCH(QString, kind);
        QFETCH(Problem, problem);
        QString why;
        QVERIFY2(putLockStandIn(lockPath(), kind, &why), qPrintable(why));
        LockFile lock(lockPath());
        const LockFile::Outcome outcome = lock.tryLock();
        QCOMPARE(outcome.status, Status::Refused);
        QCOMPARE(outcome.problem, problem);
        QVERIFY(!lock.isHeld());
        // The link's target is left as it was.
        if (kind == QLatin1String("link"))
            QCOMPARE(QFileInfo(lockPath() + QStringLiteral(".elsewhere")).size(), 0);
    }

    // A file of ours that the system will not open counts as held too; a
    // folder that cannot take a lock file, with none in it, holds no lock
    // for anyone; a folder that is not there yet neither.
    void unusableFolders()
    {
        const QString folder = m_dir.filePath(QStringLiteral("closed"));
        QVERIFY(QDir().mkpath(folder));
        QFile file(folder + QStringLiteral("/there.lock"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QVERIFY(QFile::setPermissions(file.fileName(), QFileDevice::Permissions()));
        QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        {
            const FileModesHonoured honoured;
            if (!honoured.ok && ::getuid() == 0)
                QSKIP("the file modes cannot be made to hold for root here");
            LockFile there(folder + QStringLiteral("/there.lock"));
            const LockFile::Outcome refused = there.tryLock();
            QCOMPARE(refused.status, Status::Refused);
            QCOMPARE(refused.problem, Problem::CannotOpen);
            QCOMPARE(refused.errorNumber, EACCES);
            LockFile absent(folder + QStringLiteral("/absent.lock"));
            const LockFile::Outcome none = absent.tryLock();
            QCOMPARE(none.status, Status::CannotExist);
            QCOMPARE(none.problem, Problem::CannotCreate);
            QCOMPARE(none.errorNumber, EACCES);
        }
        QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        LockFile nowhere(m_dir.filePath(QStringLiteral("missing/the.lock")));
        QCOMPARE(nowhere.tryLock().status, Status::NoFolder);
    }

    // The holder keeps its lock while nobody else could take one at the
    // name (a stand-in put there meanwhile), and lets it go for a file
    // that another program could lock: then the first to come takes it.
    void holderWhenTheFileIsReplaced_data()
    {
        QTest::addColumn<QString>("kind");   // what replaces the held file
        QTest::addColumn<bool>("kept");
        QTest::newRow("fifo") << "fifo" << true;
        QTest::newRow("folder") << "folder" << true;
        QTest::newRow("link") << "link" << true;
        QTest::newRow("unreadable") << "unreadable" << true;
        QTest::newRow("new file") << "file" << false;
        QTest::newRow("removed") << "removed" << false;
    }

    void holderWhenTheFileIsReplaced()
    {
        QFETCH(QString, kind);
        QFETCH(bool, kept);
        LockFile holder(lockPath());
        QCOMPARE(holder.tryLock().status, Status::Held);
        QVERIFY(QFile::remove(lockPath()));
        if (kind == QLatin1String("file")) {
            QFile file(lockPath());
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else if (kind != QLatin1String("removed")) {
            QString why;
            QVERIFY2(putLockStandIn(lockPath(), kind, &why), qPrintable(why));
        }
        LockFile other(lockPath());
        if (kept) {
            QCOMPARE(holder.tryLock().status, Status::Held);
            QCOMPARE(other.tryLock().status, Status::Refused);
        } else {
            // The other comes first to the new file: the holder has lost it.
            QCOMPARE(other.tryLock().status, Status::Held);
            QCOMPARE(holder.tryLock().status, Status::Busy);
            QVERIFY(!holder.isHeld());
        }
    }
};

QTEST_GUILESS_MAIN(TestLockFile)
#include "tst_lockfile.moc"
