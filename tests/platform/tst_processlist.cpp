#include "platform/FolderWatch.h"
#include "platform/ProcessList.h"

#include "ChildProcesses.h"
#include "FakeProcRoot.h"
#include "Patience.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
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
    // A program name of this test run's own (the kernel keeps 15
    // characters): copies of the test run side by side never see each
    // other's probes.
    static QString probeName() { return QStringLiteral("probe-%1").arg(::getpid()); }

private slots:
    void findsAChildWithItsArgumentsAndFolder()
    {
        QTemporaryDir folder;
        QProcess child;
        child.setWorkingDirectory(folder.path());
        childprocesses::leadGroup(child);   // its sleep ends with it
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
        QTRY_VERIFY_WITH_TIMEOUT(look(), Patience);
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
        QVERIFY(childprocesses::endGroup(child));
        QVERIFY(!platform::userProcess(pid).has_value());
    }

    // The system's table keeps the process it reads each second open: what it
    // reads is what a fresh look reads (the program file it runs, which
    // tells the daemon wherever it went), also after another process was
    // read between, and nothing once the process has ended; no handle piles
    // up.
    void systemTableHoldsTheProcessItReadsAgain()
    {
        QTemporaryDir folder;
        // A program of the folder's own, so its file can be removed.
        const QString sleeper = folder.filePath(QStringLiteral("sleeper"));
        QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), sleeper));
        QProcess first;
        QProcess second;
        for (QProcess* child : {&first, &second}) {
            child->setWorkingDirectory(folder.path());
            childprocesses::leadGroup(*child);
            child->start(sleeper, {QStringLiteral("30")});
            QVERIFY(child->waitForStarted());
        }
        const auto openHandles = [] { return QDir(QStringLiteral("/proc/self/fd")).count(); };
        platform::ProcessTable& table = platform::ProcessTable::system();
        const qint64 pid = first.processId();
        QVERIFY(!table.read(0) && !table.read(-1));
        const std::optional<platform::ProcessInfo> fresh = platform::userProcess(pid);
        QVERIFY(fresh.has_value());
        QCOMPARE(fresh->executable, QFileInfo(sleeper).canonicalFilePath());
        const auto sameAsFresh = [&](const std::optional<platform::ProcessInfo>& read, const QString& fileSuffix) {
            return read && read->pid == pid && read->startTime == fresh->startTime && read->name == fresh->name
                && !read->zombie && read->executable == fresh->executable + fileSuffix;
        };
        QTRY_VERIFY_WITH_TIMEOUT(sameAsFresh(table.read(pid), QString()), Patience);
        const auto handles = openHandles();
        for (int i = 0; i < 5; ++i)
            QVERIFY(sameAsFresh(table.read(pid), QString()));
        QCOMPARE(openHandles(), handles);
        QCOMPARE(table.read(second.processId())->pid, second.processId());
        QVERIFY(sameAsFresh(table.read(pid), QString()));
        QCOMPARE(openHandles(), handles);
        // The program file it runs is read at each look.
        QVERIFY(QFile::remove(sleeper));
        QVERIFY(sameAsFresh(table.read(pid), QStringLiteral(" (deleted)")));

        for (QProcess* child : {&first, &second})
            QVERIFY(childprocesses::endGroup(*child));
        QVERIFY(!table.read(pid).has_value());
        QVERIFY(!table.read(second.processId()).has_value());
        QVERIFY(openHandles() < handles);
    }

    // A stat line's name, start time and whether the process has ended.
    void statLines_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("read");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("ended");
        QTest::addColumn<qint64>("startTime");
        const QByteArray tail = " 0 0 0 0 0 0 0 0 17 3 0 0 0 0 0\n";
        QTest::newRow("running") << ("812 (radurir) S 1 812 812 0 -1 4194304 99 0 0 0 0 0 0 0 20 0 1 0 567974 3133440 411"
                                     + tail) << true << "radurir" << false << qint64(567974);
        QTest::newRow("zombie") << ("812 (radurir) Z 1 812 812 0 -1 4194304 99 0 0 0 0 0 0 0 20 0 1 0 567974 0 0" + tail)
                                << true << "radurir" << true << qint64(567974);
        QTest::newRow("dead") << ("812 (radurir) X 1 812 812 0 -1 4194304 99 0 0 0 0 0 0 0 20 0 1 0 567974 0 0" + tail)
                              << true << "radurir" << true << qint64(567974);
        // Exiting: still running or waiting, its memory already given back.
        QTest::newRow("memory gone") << ("812 (radurir) R 1 812 812 0 -1 4194304 99 0 0 0 0 0 0 0 20 0 1 0 567974 0 0"
                                         + tail) << true << "radurir" << true << qint64(567974);
        QTest::newRow("name with brackets and blanks")
            << ("813 (a) (b c) S 1 813 813 0 -1 4194304 99 0 0 0 0 0 0 0 20 0 1 0 42 3133440 411" + tail) << true
            << "a) (b c" << false << qint64(42);
        QTest::newRow("no name") << QByteArray("813 S 1 813") << false << QString() << false << qint64(0);
    }

    void statLines()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, read);
        platform::ProcessInfo process;
        QCOMPARE(platform::parseStat(line, &process), read);
        if (!read)
            return;
        QFETCH(QString, name);
        QFETCH(bool, ended);
        QFETCH(qint64, startTime);
        QCOMPARE(process.name, name);
        QCOMPARE(process.zombie, ended);
        QCOMPARE(process.startTime, startTime);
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

    // Between listings the scanner reads only what is new since its last
    // pass and what was young: it finds a program run from a folder (which
    // the folder's watch hears being opened) and a young process that
    // becomes the program later, without listing all of /proc again.
    void theScannerReadsOnlyWhatMayHaveChanged()
    {
        const QString probe = probeName();
        QTemporaryDir folder;
        const QString program = folder.path() + QLatin1Char('/') + probe;
        QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), program));
        platform::FolderWatch watch;
        QVERIFY(watch.watch(folder.path(), probe));
        QSignalSpy opened(&watch, &platform::FolderWatch::opened);

        // Without the last id given out, every pass lists all.
        const bool between = QFile(QStringLiteral("/proc/sys/kernel/ns_last_pid")).open(QIODevice::ReadOnly);
        platform::ProcessScanner scanner;
        scanner.ListEvery = 1000;
        const platform::ProcessScanner::Pass first = scanner.scan(probe);
        QVERIFY(first.listing);
        QVERIFY(first.listed > 0 && first.read == first.listed);
        QVERIFY(first.named.isEmpty());

        QProcess child;
        child.setWorkingDirectory(folder.path());
        child.start(program, {QStringLiteral("30")});
        QVERIFY(child.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(!opened.isEmpty(), Patience);   // running it opened its file
        platform::ProcessScanner::Pass pass;
        QTRY_VERIFY_WITH_TIMEOUT((pass = scanner.scan(probe)).named.size() == 1, Patience);
        QCOMPARE(pass.listing, !between);
        QCOMPARE(pass.named.first().pid, child.processId());
        QCOMPARE(pass.named.first().workingDir, QFileInfo(folder.path()).canonicalFilePath());

        // Seen young as a shell, then the program.
        QProcess later;
        later.setWorkingDirectory(folder.path());
        later.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("read go; exec ./%1 30").arg(probe)});
        QVERIFY(later.waitForStarted());
        QVERIFY(scanner.scan(probe).named.size() == 1);
        later.write("go\n");
        QTRY_VERIFY_WITH_TIMEOUT((pass = scanner.scan(probe)).named.size() == 2, Patience);
        QCOMPARE(pass.listing, !between);
        QCOMPARE(pass.named.last().pid, later.processId());

        // One that ends is no longer named.
        child.kill();
        QVERIFY(child.waitForFinished(Patience));
        pass = scanner.scan(probe);
        QCOMPARE(pass.named.size(), 1);
        QCOMPARE(pass.named.first().pid, later.processId());

        // A full pass lists and reads everything again.
        const platform::ProcessScanner::Pass full = scanner.scan(probe, true);
        QVERIFY(full.listing);
        QCOMPARE(full.read, full.listed);
        QCOMPARE(full.named.size(), 1);
        later.kill();
        QVERIFY(later.waitForFinished(Patience));
    }

    // A process read as a shell long after it began, which then execs the
    // program (a copy kept elsewhere, or the folder's own where the folder
    // is not watched): its turn to be looked at for an exec comes within
    // ListEvery passes, and finds it; nothing else is read again.
    void aProcessThatBecomesTheProgramLongAfterItBeganIsFound()
    {
        FakeProcRoot proc;
        QVERIFY(proc.isValid());
        const QString folder = QStringLiteral("/home/someone/.local/share/Tolvane");
        QVERIFY(proc.set(700, QStringLiteral("bash"), {QStringLiteral("-bash")}, QStringLiteral("/home/someone")));
        QVERIFY(proc.set(701, QStringLiteral("sh"), {QStringLiteral("sh")}, folder));
        platform::ProcessScanner scanner(proc.path());
        scanner.ListEvery = 3;
        const platform::ProcessScanner::Pass first = scanner.scan(QStringLiteral("radurir"));
        QCOMPARE(first.read, 2);
        QVERIFY(first.named.isEmpty());

        const QStringList daemon{QStringLiteral("/opt/copy/radurir"), QStringLiteral("-p"), QStringLiteral("2000")};
        QVERIFY(proc.set(701, QStringLiteral("radurir"), daemon, folder));
        platform::ProcessScanner::Pass pass;
        int passes = 0;
        int read = 0;
        while (pass.named.isEmpty() && passes < scanner.ListEvery) {
            pass = scanner.scan(QStringLiteral("radurir"));
            ++passes;
            read += pass.read;
        }
        QCOMPARE(read, 1);
        QCOMPARE(pass.named.size(), 1);
        QCOMPARE(pass.named.first().pid, 701);
        QCOMPARE(pass.named.first().arguments, daemon);
        QCOMPARE(pass.named.first().workingDir, folder);
    }

    // The looks for an exec are shared out over the passes: each process
    // known has its turn once in any ListEvery passes in a row, also when
    // ListEvery has just changed.
    void theLooksForAnExecAreSharedOut()
    {
        FakeProcRoot proc;
        QVERIFY(proc.isValid());
        for (qint64 pid = 1000; pid < 1030; ++pid)
            QVERIFY(proc.set(pid, QStringLiteral("sleep"), {QStringLiteral("sleep")}, QStringLiteral("/")));
        platform::ProcessScanner scanner(proc.path());
        scanner.ListEvery = 3;
        QList<int> execs;
        for (int i = 0; i < 7; ++i)
            execs << scanner.scan(QStringLiteral("radurir")).execs;
        QCOMPARE(execs, QList<int>({0, 10, 10, 10, 10, 10, 10}));

        for (const int every : {7, 2, 5}) {
            scanner.ListEvery = every;
            int looked = 0;
            for (int i = 0; i < every; ++i)
                looked += scanner.scan(QStringLiteral("radurir")).execs;
            QCOMPARE(looked, 30);
        }
        QCOMPARE(scanner.scan(QStringLiteral("radurir"), true).execs, 0);   // a full pass reads all whole
    }

    // In its turn, a process that has used no CPU time since its link was
    // read is not read again (it cannot have exec'd); one that has run, or
    // whose CPU time cannot be told, is: an exec then shows at once.
    void aProcessThatHasNotRunIsNotReadAgain()
    {
        FakeProcRoot proc;
        QVERIFY(proc.isValid());
        const QString folder = QStringLiteral("/home/someone/.local/share/Tolvane");
        QVERIFY(proc.set(701, QStringLiteral("sh"), {QStringLiteral("sh")}, folder));
        QVERIFY(proc.set(702, QStringLiteral("sh"), {QStringLiteral("sh")}, folder));
        QHash<qint64, qint64> used{{701, 5000}, {702, 7000}};
        platform::ProcessScanner scanner(proc.path());
        scanner.CpuTime = [&used](qint64 pid) { return used.value(pid, -1); };
        scanner.ListEvery = 1;
        QCOMPARE(scanner.scan(QStringLiteral("radurir")).links, 2);

        platform::ProcessScanner::Pass pass = scanner.scan(QStringLiteral("radurir"));
        QCOMPARE(pass.execs, 2);
        QCOMPARE(pass.links, 0);

        const QStringList daemon{QStringLiteral("/opt/copy/radurir")};
        QVERIFY(proc.set(701, QStringLiteral("radurir"), daemon, folder));
        used[701] += 900000;   // the exec
        used.remove(702);      // its clock cannot be read
        pass = scanner.scan(QStringLiteral("radurir"));
        QCOMPARE(pass.links, 2);
        QCOMPARE(pass.read, 1);
        QCOMPARE(pass.named.size(), 1);
        QCOMPARE(pass.named.first().pid, 701);
    }

    // The kernel's clock of a process: still while it sleeps, rising while
    // it runs, unreadable once it has gone. And a real process that slept
    // long past its first read, then exec'd the program, is found in its turn.
    void anOldProcessThatRunsTheProgramIsFoundInItsTurn()
    {
        const QString probe = probeName();
        QTemporaryDir folder;
        const QString program = folder.path() + QLatin1Char('/') + probe;
        QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), program));
        QProcess later;
        later.setWorkingDirectory(folder.path());
        later.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("read go; exec ./%1 30").arg(probe)});
        QVERIFY(later.waitForStarted());

        platform::ProcessScanner scanner;
        QVERIFY(scanner.CpuTime);
        // Once in its read, its clock stands still.
        qint64 asleep = -1;
        const auto stillFor = [&] {
            const qint64 before = scanner.CpuTime(later.processId());
            QTest::qWait(100);
            asleep = scanner.CpuTime(later.processId());
            return before > 0 && asleep == before;
        };
        QTRY_VERIFY_WITH_TIMEOUT(stillFor(), Patience);
        const qint64 mine = scanner.CpuTime(::getpid());
        QElapsedTimer busy;
        busy.start();
        volatile quint64 spin = 0;
        while (busy.elapsed() < 20)
            spin = spin + 1;
        QVERIFY(scanner.CpuTime(::getpid()) > mine);

        scanner.ListEvery = 3;
        QVERIFY(scanner.scan(probe).named.isEmpty());
        QTest::qWait(platform::ProcessScanner::YoungMs + 500);   // old now
        for (int i = 0; i < scanner.ListEvery; ++i)
            QVERIFY(scanner.scan(probe).named.isEmpty());
        later.write("go\n");
        QFile comm(QStringLiteral("/proc/%1/comm").arg(later.processId()));
        const auto named = [&comm] {
            const bool read = comm.open(QIODevice::ReadOnly);
            const QByteArray name = read ? comm.readAll().trimmed() : QByteArray();
            comm.close();
            return name;
        };
        QTRY_COMPARE_WITH_TIMEOUT(named(), QFile::encodeName(probe), Patience);   // past the exec
        QVERIFY(scanner.CpuTime(later.processId()) != asleep);
        QList<qint64> found;
        for (int i = 0; i < scanner.ListEvery && found.isEmpty(); ++i)
            for (const platform::ProcessInfo& process : scanner.scan(probe).named)
                found << process.pid;
        QCOMPARE(found, QList<qint64>{later.processId()});

        const qint64 pid = later.processId();
        later.kill();
        QVERIFY(later.waitForFinished(Patience));
        QCOMPARE(scanner.CpuTime(pid), qint64(-1));
    }

    // All of /proc is listed at first and once in every ListEvery passes;
    // the other passes read by id what has its turn for an exec.
    void theScannerListsAllOnlyWhenItMust()
    {
        const QString probe = probeName();
        if (!QFile(QStringLiteral("/proc/sys/kernel/ns_last_pid")).open(QIODevice::ReadOnly))
            QSKIP("the system does not tell the last process id it gave out: every pass lists all");
        platform::ProcessScanner scanner;
        scanner.ListEvery = 3;
        QList<bool> listings;
        int execs = 0;
        for (int i = 0; i < 7; ++i) {
            const platform::ProcessScanner::Pass pass = scanner.scan(probe);
            listings << pass.listing;
            execs += pass.execs;
        }
        QCOMPARE(listings, QList<bool>({true, false, true, false, false, true, false}));
        QVERIFY(execs > 0);
    }

    // When a pass lists all of /proc. Ids that wrapped and climbed back past
    // the last one seen between two passes look unwrapped: a process given
    // an id below it then is found by the listing of every ListEvery-th pass.
    void whenAPassListsAll_data()
    {
        QTest::addColumn<bool>("full");
        QTest::addColumn<bool>("placesKnown");
        QTest::addColumn<qint64>("lastPid");
        QTest::addColumn<qint64>("lastPidBefore");
        QTest::addColumn<quint64>("pass");
        QTest::addColumn<bool>("lists");
        QTest::newRow("first pass") << false << false << qint64(900) << qint64(-1) << quint64(1) << true;
        QTest::newRow("ids rising") << false << true << qint64(950) << qint64(900) << quint64(2) << false;
        QTest::newRow("none given out") << false << true << qint64(900) << qint64(900) << quint64(4) << false;
        QTest::newRow("ids wrapped") << false << true << qint64(310) << qint64(900) << quint64(2) << true;
        QTest::newRow("wrapped and climbed back") << false << true << qint64(905) << qint64(900) << quint64(4) << false;
        QTest::newRow("... its listing") << false << true << qint64(905) << qint64(900) << quint64(5) << true;
        QTest::newRow("last id unknown") << false << true << qint64(-1) << qint64(900) << quint64(2) << true;
        QTest::newRow("places unknown") << false << false << qint64(950) << qint64(900) << quint64(2) << true;
        QTest::newRow("full") << true << true << qint64(950) << qint64(900) << quint64(2) << true;
    }

    void whenAPassListsAll()
    {
        QFETCH(bool, full);
        QFETCH(bool, placesKnown);
        QFETCH(qint64, lastPid);
        QFETCH(qint64, lastPidBefore);
        QFETCH(quint64, pass);
        QFETCH(bool, lists);
        QCOMPARE(platform::ProcessScanner::listsAll(full, placesKnown, lastPid, lastPidBefore, pass, 5), lists);
    }
};

QTEST_GUILESS_MAIN(TestProcessList)
#include "tst_processlist.moc"
