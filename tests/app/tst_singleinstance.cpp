#include "core/SingleInstance.h"

#include "EnvironmentValue.h"
#include "FakeFileManager.h"
#include "LockStandIns.h"
#include "Patience.h"
#include "TempHome.h"

#include <QFile>
#include <QLockFile>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

// The program run twice with one temporary home: the second launch hands its
// request to the first and ends.
class TestSingleInstance : public QObject
{
    Q_OBJECT

    // Made in initTestCase, not with the object: a listing of the test's
    // functions ends the program before its objects are taken down.
    std::unique_ptr<TempHome> m_home;
    std::unique_ptr<PrivateSessionBus> m_bus;
    QList<QProcess*> m_started;
    QString m_runtime;   // where the programs look for the socket; the home's runtime folder when empty

    QString program() const { return TempHome::binDir() + QStringLiteral("/tolvane"); }
    QString socketPath() const
    {
        const QString folder = m_runtime.isEmpty() ? m_home->home() + QStringLiteral("/runtime") : m_runtime;
        return folder + QStringLiteral("/tolvane-") + QString::number(getuid());
    }

    // keepErrors: its standard error is kept for the test to read.
    QProcess* launch(const QStringList& arguments, bool keepErrors = false)
    {
        auto* process = new QProcess(this);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("TOLVANE_LANG"), QStringLiteral("EN"));
        if (m_bus && m_bus->isRunning())
            environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus->address());
        process->setProcessEnvironment(environment);
        process->setProcessChannelMode(keepErrors ? QProcess::SeparateChannels : QProcess::ForwardedErrorChannel);
        process->start(program(), arguments);
        m_started << process;
        return process;
    }

    // One request line as a later launch sends it; the answer line, or what
    // came before the connection ended.
    QByteArray ask(const QByteArray& line) const
    {
        QLocalSocket socket;
        socket.connectToServer(socketPath());
        if (!socket.waitForConnected(Patience))
            return QByteArray("no connection");
        socket.write(line);
        socket.waitForBytesWritten(Patience);
        QByteArray answer;
        QDeadlineTimer deadline(Patience);
        while (!answer.contains('\n') && socket.state() == QLocalSocket::ConnectedState && !deadline.hasExpired()) {
            socket.waitForReadyRead(int(deadline.remainingTime()));
            answer += socket.readAll();
        }
        return answer + socket.readAll();
    }

    // A first program, listening: it holds the lock and answers. (Right
    // after a kill, what is left of the killed one's socket may still take a
    // connection for a moment.)
    QProcess* launchFirst(const QStringList& arguments = {})
    {
        QProcess* first = launch(arguments);
        if (!first->waitForStarted(Patience))
            return nullptr;
        QLockFile lock(socketPath() + QStringLiteral(".lock"));
        QDeadlineTimer deadline(Patience);
        while (!deadline.hasExpired() && first->state() == QProcess::Running) {
            qint64 holder = 0;
            if (lock.getLockInfo(&holder, nullptr, nullptr) && holder == first->processId()
                && ask("raise\n") == "ok\n")
                return first;
            QTest::qWait(100);
        }
        return nullptr;
    }

    int runToEnd(const QStringList& arguments)
    {
        QProcess* second = launch(arguments);
        if (!second->waitForFinished(Patience))
            return -1000;
        return second->exitStatus() == QProcess::NormalExit ? second->exitCode() : -2000;
    }

    void endAll()
    {
        for (QProcess* process : std::as_const(m_started)) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();   // this process, by its id
                process->waitForFinished(5000);
            }
            delete process;
        }
        m_started.clear();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(QFile::exists(program()));
        m_home = std::make_unique<TempHome>();
        m_bus = std::make_unique<PrivateSessionBus>();
    }

    void cleanup()
    {
        endAll();
        // What a test put in the lock file's place.
        const QString lock = socketPath() + QStringLiteral(".lock");
        if (!QFileInfo(lock).isFile() || QFileInfo(lock).isSymLink()) {
            QDir(lock).removeRecursively();
            QFile::remove(lock);
        }
        QFile::remove(lock + QStringLiteral(".elsewhere"));
        if (QFileInfo(lock).ownerId() != ::getuid())
            QFile::remove(lock);
        m_runtime.clear();
    }

    void cleanupTestCase()
    {
        endAll();
        m_bus.reset();
        m_home.reset();
    }

    void secondPlainLaunchStartsNoSecondProgram()
    {
        QProcess* first = launchFirst();
        QVERIFY(first);
        QCOMPARE(runToEnd({}), 0);
        QCOMPARE(runToEnd({}), 0);
        QCOMPARE(first->state(), QProcess::Running);

        // An action that is none of the four is refused before anything is sent.
        QCOMPARE(runToEnd({QStringLiteral("--action"), QStringLiteral("raise")}), 2);
        QCOMPARE(runToEnd({QStringLiteral("--action"), QStringLiteral("Serv;x")}), 2);
        QCOMPARE(first->state(), QProcess::Running);
    }

    // A program that was killed leaves its socket behind; the next one takes
    // the place over.
    void staleSocketTakenOver()
    {
        QProcess* first = launchFirst();
        QVERIFY(first);
        first->kill();
        QVERIFY(first->waitForFinished(Patience));
        QVERIFY(QFile::exists(socketPath()));

        QProcess* next = launchFirst();
        QVERIFY(next);
        QCOMPARE(runToEnd({}), 0);
        QCOMPARE(next->state(), QProcess::Running);
    }

    // Without XDG_RUNTIME_DIR the launches meet in a private folder of the
    // user in the temporary folder.
    void launchesMeetWithoutRuntimeDir()
    {
        QTemporaryDir temporary;
        QVERIFY(temporary.isValid());
        const EnvironmentValue tmpdir("TMPDIR", QFile::encodeName(temporary.path()));
        const EnvironmentValue runtime("XDG_RUNTIME_DIR", QByteArray());
        m_runtime = temporary.path() + QStringLiteral("/tolvane-") + QString::number(getuid());
        QProcess* first = launchFirst();
        QVERIFY(first);
        QCOMPARE(runToEnd({}), 0);
        QCOMPARE(first->state(), QProcess::Running);
        struct stat info{};
        QVERIFY(::lstat(QFile::encodeName(m_runtime).constData(), &info) == 0);
        QVERIFY(S_ISDIR(info.st_mode));
        QCOMPARE(info.st_mode & 07777, mode_t(0700));
        QVERIFY(QFile::exists(socketPath()));
    }

    // The server hears whole requests only, and answers what it took.
    void requestsOnTheSocket()
    {
        QVERIFY(launchFirst());
        QCOMPARE(ask("raise\n"), QByteArray("ok\n"));
        QCOMPARE(ask("rm -rf /\n"), QByteArray("unknown\n"));
        QCOMPARE(ask(QByteArray(200, 'x')), QByteArray());   // no line end: dropped
        QVERIFY(SingleInstance::isRequest(QStringLiteral("Log")));
        QVERIFY(!SingleInstance::isRequest(QStringLiteral("log")));
    }

    // A running program that does not answer (stopped): a launch says so,
    // on standard error and in a box, and ends; nothing is taken over.
    void aRunningProgramThatDoesNotAnswerIsTold()
    {
        QProcess* first = launchFirst();
        QVERIFY(first);
        ::kill(pid_t(first->processId()), SIGSTOP);
        QProcess* second = launch({}, true);
        QString told;
        QTRY_VERIFY2_WITH_TIMEOUT(
            (told += QString::fromLocal8Bit(second->readAllStandardError()))
                .contains(QStringLiteral("Tolvane does not open: another Tolvane of yours is running but does not answer.")),
            qPrintable(told), Patience);
        QCOMPARE(second->state(), QProcess::Running);   // its box waits for the user
        ::kill(pid_t(second->processId()), SIGTERM);
        QVERIFY(second->waitForFinished(Patience));
        QCOMPARE(second->exitCode(), 1);
        ::kill(pid_t(first->processId()), SIGCONT);
        QCOMPARE(ask("raise\n"), QByteArray("ok\n"));
    }

    // The lock file replaced by something nobody can lock counts as held by
    // another program. While the first program runs (it took the lock
    // before), launches in pairs at the same instant hand over to it; once it
    // has ended, none stays: each says why and ends.
    void aLockNobodyCanTakeIsHeldElsewhere_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("folder") << "folder";
        QTest::newRow("link") << "link";
        QTest::newRow("unreadable") << "unreadable";
    }

    void aLockNobodyCanTakeIsHeldElsewhere()
    {
        QFETCH(QString, kind);
        const QString lock = socketPath() + QStringLiteral(".lock");
        QProcess* first = launchFirst();
        QVERIFY(first);
        QString why;
        QVERIFY2(putLockStandIn(lock, kind, &why), qPrintable(why));

        for (int pair = 1; pair <= 20; ++pair) {
            QProcess* one = launch({});
            QProcess* other = launch({});
            for (QProcess* launched : {one, other}) {
                QVERIFY2(launched->waitForFinished(Patience), qPrintable(QStringLiteral("pair %1 stays").arg(pair)));
                QCOMPARE(launched->exitStatus(), QProcess::NormalExit);
                QCOMPARE(launched->exitCode(), 0);   // handed over
            }
            QCOMPARE(first->state(), QProcess::Running);
        }

        first->kill();
        QVERIFY(first->waitForFinished(Patience));
        for (int pair = 1; pair <= 3; ++pair) {
            QProcess* one = launch({}, true);
            QProcess* other = launch({}, true);
            for (QProcess* launched : {one, other}) {
                // Said on standard error, and in a box that waits for the
                // user; ended here as a logout would.
                const QString words = QStringLiteral("Tolvane does not open: it cannot tell whether it is running "
                                                     "already, because its lock file ")
                    + lock;
                QString told;
                QTRY_VERIFY2_WITH_TIMEOUT((told += QString::fromLocal8Bit(launched->readAllStandardError())).contains(words),
                                          qPrintable(told), Patience);
                QCOMPARE(launched->state(), QProcess::Running);
                ::kill(pid_t(launched->processId()), SIGTERM);
                QVERIFY2(launched->waitForFinished(Patience), qPrintable(QStringLiteral("pair %1 stays").arg(pair)));
                QCOMPARE(launched->exitStatus(), QProcess::NormalExit);
                QCOMPARE(launched->exitCode(), 1);
            }
        }
        // Nothing was made of it or in its place.
        const QFileInfo left(lock);
        QCOMPARE(left.isSymLink(), kind == QLatin1String("link"));
        QCOMPARE(left.isDir() && !left.isSymLink(), kind == QLatin1String("folder"));
        if (kind == QLatin1String("folder"))
            QCOMPARE(QDir(lock).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    }
};

QTEST_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
