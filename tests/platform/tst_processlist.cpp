#include "platform/ProcessList.h"
#include "platform/Shell.h"

#include <QDir>
#include <QProcess>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

// The process list read from /proc, against a child of our own.
class TestProcessList : public QObject
{
    Q_OBJECT
private slots:
    void findsAChildWithItsArgumentsAndFolder()
    {
        QTemporaryDir folder;
        QProcess child;
        child.setWorkingDirectory(folder.path());
        // A shell that waits, with a word holding a blank among its arguments.
        const QStringList arguments{QStringLiteral("-c"), QStringLiteral("sleep 30; :"), QStringLiteral("tag-4711"),
                                    QStringLiteral("two words")};
        child.start(QStringLiteral("/bin/sh"), arguments);
        QVERIFY(child.waitForStarted());
        const qint64 pid = child.processId();

        platform::ProcessInfo found;
        auto look = [&] {
            for (const platform::ProcessInfo& p : platform::userProcesses(QStringLiteral("sh"))) {
                if (p.pid == pid) {
                    found = p;
                    return true;
                }
            }
            return false;
        };
        QTRY_VERIFY(look());
        QCOMPARE(found.arguments, QStringList{QStringLiteral("/bin/sh")} + arguments);
        QCOMPARE(found.workingDir, QFileInfo(folder.path()).canonicalFilePath());
        QVERIFY(!found.zombie);
        QCOMPARE(found.name, QStringLiteral("sh"));
        QVERIFY(found.startTime > 0);

        // The one process read on its own says the same, without its arguments.
        const std::optional<platform::ProcessInfo> one = platform::userProcess(pid);
        QVERIFY(one.has_value());
        QCOMPARE(one->startTime, found.startTime);
        QCOMPARE(one->name, found.name);
        QCOMPARE(one->workingDir, found.workingDir);
        QVERIFY(one->arguments.isEmpty());
        QVERIFY(!platform::userProcess(0) && !platform::userProcess(-1));
        // Its folder removed under it: the kernel marks it.
        QVERIFY(QDir(folder.path()).removeRecursively());
        QCOMPARE(platform::userProcess(pid)->workingDir, found.workingDir + QStringLiteral(" (deleted)"));

        // Another program's name leaves it out; no name lists everything of ours.
        for (const platform::ProcessInfo& p : platform::userProcesses(QStringLiteral("sleep")))
            QVERIFY(p.pid != pid);
        const QList<platform::ProcessInfo> all = platform::userProcesses();
        QVERIFY(std::any_of(all.begin(), all.end(), [&](const platform::ProcessInfo& p) { return p.pid == pid; }));
        QVERIFY(std::is_sorted(all.begin(), all.end(),
                               [](const platform::ProcessInfo& a, const platform::ProcessInfo& b) { return a.pid < b.pid; }));
        child.kill();
        child.waitForFinished();
        QVERIFY(!platform::userProcess(pid).has_value());
    }

    void aGroupLivesWhileAMemberRuns()
    {
        QVERIFY(!platform::processGroupAlive(0));
        QVERIFY(!platform::processGroupAlive(1));
        // The shell leads a group of its own and leaves a child in it.
        QTemporaryDir dir;
        const QString pidFile = dir.filePath(QStringLiteral("pid"));
        platform::Shell shell;
        shell.Mode = platform::Shell::Asynchronous;
        shell.EndCommandOnClose = false;
        QSignalSpy done(&shell, &platform::Shell::Completed);
        shell.Execute(QStringLiteral("sleep 30 & echo $! > '%1'").arg(pidFile));
        const qint64 group = shell.PID();
        QVERIFY(group > 1);
        QVERIFY(done.wait(5000));
        QVERIFY(platform::processGroupAlive(group));
        QFile file(pidFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const qint64 child = file.readAll().trimmed().toLongLong();
        QVERIFY(child > 1);
        ::kill(pid_t(child), SIGKILL);
        QTRY_VERIFY(!platform::processGroupAlive(group));
    }

    void otherUsersProcessesAreLeftOut()
    {
        // Every process listed is ours, and no process of another user is listed.
        QSet<qint64> listed;
        for (const platform::ProcessInfo& p : platform::userProcesses()) {
            struct stat info;
            if (::stat(QByteArray("/proc/" + QByteArray::number(p.pid)).constData(), &info) == 0)
                QCOMPARE(info.st_uid, ::geteuid());
            listed.insert(p.pid);
        }
        for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            bool number = false;
            const qint64 pid = entry.toLongLong(&number);
            struct stat info;
            if (number && ::stat(QFile::encodeName(QStringLiteral("/proc/") + entry).constData(), &info) == 0
                && info.st_uid != ::geteuid())
                QVERIFY(!listed.contains(pid));
        }
    }
};

QTEST_GUILESS_MAIN(TestProcessList)
#include "tst_processlist.moc"
