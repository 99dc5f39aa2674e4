#include "DaemonFixture.h"
#include "LockStandIns.h"
#include "Patience.h"
#include "TempHome.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>

#include <algorithm>
#include <csignal>
#include <unistd.h>

// Two programs of the user on one data folder (each with its own runtime
// folder, so neither finds the other as the same instance), both with
// crash-safe on: only one keeps the daemon alive, and never are two daemons
// alive at once.
class TestTwoPrograms : public QObject
{
    Q_OBJECT

    QList<QProcess*> m_started;
    TempHome* m_home = nullptr;
    // Ends the daemons left behind, by their ids, once the programs that
    // could restart them have ended.
    DaemonFixture* m_daemons = nullptr;

    // keepErrors: its standard error is kept for the test to read.
    QProcess* launch(const QString& runtimeDir, bool keepErrors = false)
    {
        QDir().mkpath(runtimeDir);
        QFile::setPermissions(runtimeDir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        auto* process = new QProcess(this);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        environment.insert(QStringLiteral("TOLVANE_LANG"), QStringLiteral("EN"));
        process->setProcessEnvironment(environment);
        process->setProcessChannelMode(keepErrors ? QProcess::SeparateChannels : QProcess::ForwardedErrorChannel);
        // In a session of its own (a terminal's signals never reach it); the
        // daemons it starts are its children, and tell by their parent whose
        // they are.
        process->start(QStringLiteral("setsid"), {TempHome::binDir() + QStringLiteral("/tolvane")});
        m_started << process;
        return process;
    }

    static void writePreferences(const TempHome& home, quint16 port)
    {
        const QString text = QStringLiteral(
                                 "<Tolvane section>\n<Win_X=100>\n<Win_Y=100>\n<AutoStart=1>\n<AutoCloseApp=0>\n"
                                 "<AutoStop=0>\n<CrashSafe=1>\n<HideWin=0>\n<MenuBar=0>\n"
                                 "<DisableAutoUpdateCheck=1>\n<DisableDonationWindow=1>\n</Tolvane section>\n"
                                 "<gandryd section>\n<Address=127.0.0.1>\n<Port=%1>\n<UserAgent=(a random browser)>\n"
                                 "<MaxConnections=5>\n<UseLog=0>\n<LogFormat=-v>\n<UseProxy=0>\n<ProxyAddress=>\n"
                                 "<ProxyPort=>\n<ProxyAuth=0>\n<ProxyUsername=>\n<ProxyPassword=>\n"
                                 "<UseCustomParam=0>\n<CustomParam=>\n</radurir section>\n")
                                 .arg(port);
        QDir().mkpath(home.configHome());
        QFile file(home.configHome() + QStringLiteral("/Preferenze Tolvane 2.9"));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
    }

    // The parent of a process (field 4 of /proc/PID/stat).
    static qint64 parentOf(qint64 pid)
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return 0;
        const QByteArray text = stat.readAll();
        return text.mid(text.lastIndexOf(')') + 2).split(' ').value(1).toLongLong();
    }

private slots:
    void init()
    {
        m_home = new TempHome;
        m_daemons = new DaemonFixture;
    }

    void cleanup()
    {
        // Each program by its own id; then the daemons left (the fixture).
        for (QProcess* process : std::as_const(m_started)) {
            if (process->state() != QProcess::NotRunning) {
                ::kill(pid_t(process->processId()), SIGTERM);
                if (!process->waitForFinished(15000))
                    process->kill(), process->waitForFinished(5000);
            }
            delete process;
        }
        m_started.clear();
        delete m_daemons;
        m_daemons = nullptr;
        delete m_home;
        m_home = nullptr;
    }

    void daemonKilledTenTimesNeverRunsTwice()
    {
        const TempHome& home = *m_home;
        m_daemons->watch(home.workingDir());
        writePreferences(home, DaemonFixture::freePort());

        int most = 0;
        auto sample = [&](int milliseconds) {
            QDeadlineTimer until(milliseconds);
            QList<qint64> pids;
            do {
                pids = DaemonFixture::servicePidsRunningFrom(home.workingDir());
                most = std::max(most, int(pids.size()));
                QTest::qWait(5);
            } while (!until.hasExpired());
            return pids;
        };

        // The first installs and starts the daemon; the second comes once it runs.
        QProcess* first = launch(home.home() + QStringLiteral("/runtime-a"));
        QList<qint64> started;
        QTRY_VERIFY_WITH_TIMEOUT(!(started = DaemonFixture::servicePidsRunningFrom(home.workingDir())).isEmpty(), Patience);
        QCOMPARE(started.size(), 1);
        QCOMPARE(parentOf(started.first()), first->processId());
        QProcess* second = launch(home.home() + QStringLiteral("/runtime-b"));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(home.home() + QStringLiteral("/runtime-b/tolvane-")
                                               + QString::number(::getuid())), Patience);
        sample(3000);   // the second is open and watching by now

        for (int round = 1; round <= 10; ++round) {
            const QList<qint64> before = sample(200);
            QVERIFY2(before.size() == 1, qPrintable(QStringLiteral("round %1: %2 daemons").arg(round).arg(before.size())));
            ::kill(pid_t(before.first()), SIGKILL);
            QList<qint64> after;
            QDeadlineTimer deadline(15000);
            do
                after = sample(50);
            while ((after.isEmpty() || after == before) && !deadline.hasExpired());
            QVERIFY2(!after.isEmpty() && after != before, qPrintable(QStringLiteral("round %1: not restarted").arg(round)));
            // Restarted by the program that watches first, never by the other.
            QCOMPARE(parentOf(after.first()), first->processId());
            QVERIFY2(most == 1, qPrintable(QStringLiteral("round %1: %2 daemons at once").arg(round).arg(most)));
        }
        sample(1500);
        QCOMPARE(most, 1);
        QCOMPARE(first->state(), QProcess::Running);
        QCOMPARE(second->state(), QProcess::Running);
    }

    // The working folder's lock file replaced, while the first program holds
    // it, by something nobody can lock: the second one counts it as held
    // elsewhere and says so once; the first goes on. Each kill of the daemon
    // brings one launch, the first program's, and never two daemons.
    void aLockNobodyCanTakeIsHeldElsewhere_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("fifo") << "fifo";
        QTest::newRow("folder") << "folder";
        QTest::newRow("unreadable") << "unreadable";
        QTest::newRow("link") << "link";
    }

    void aLockNobodyCanTakeIsHeldElsewhere()
    {
        QFETCH(QString, kind);
        const TempHome& home = *m_home;
        m_daemons->watch(home.workingDir());
        writePreferences(home, DaemonFixture::freePort());
        const QString report = home.workingDir() + QStringLiteral("/radurir.log");
        // The launches the report tells of: each one writes that it listens,
        // or why it cannot.
        auto launches = [&report] {
            QFile file(report);
            if (!file.open(QIODevice::ReadOnly))
                return qsizetype(0);
            const QByteArray text = file.readAll();
            return qsizetype(text.count(" listening on ") + text.count("cannot listen on "));
        };
        int most = 0;
        auto sample = [&](int milliseconds) {
            QDeadlineTimer until(milliseconds);
            QList<qint64> pids;
            do {
                pids = DaemonFixture::servicePidsRunningFrom(home.workingDir());
                most = std::max(most, int(pids.size()));
                QTest::qWait(5);
            } while (!until.hasExpired());
            return pids;
        };

        QProcess* first = launch(home.home() + QStringLiteral("/runtime-a"));
        QList<qint64> running;
        QTRY_VERIFY_WITH_TIMEOUT(!(running = DaemonFixture::servicePidsRunningFrom(home.workingDir())).isEmpty(), Patience);
        QCOMPARE(parentOf(running.first()), first->processId());
        const QString lock = home.workingDir() + QStringLiteral("/.watch.lock");
        QVERIFY(QFileInfo(lock).isFile());
        QString why;
        QVERIFY2(putLockStandIn(lock, kind, &why), qPrintable(why));

        QProcess* second = launch(home.home() + QStringLiteral("/runtime-b"), true);
        QByteArray told;
        const QByteArray words = "This program does not start or restart the gandryd service";
        QTRY_VERIFY_WITH_TIMEOUT((told += second->readAllStandardError()).contains(words), Patience);

        for (int round = 1; round <= 6; ++round) {
            const QList<qint64> before = sample(200);
            QVERIFY2(before.size() == 1, qPrintable(QStringLiteral("round %1: %2 daemons").arg(round).arg(before.size())));
            const qsizetype launchedBefore = launches();
            ::kill(pid_t(before.first()), SIGKILL);
            QList<qint64> after;
            QDeadlineTimer deadline(15000);
            do
                after = sample(50);
            while ((after.isEmpty() || after == before) && !deadline.hasExpired());
            QVERIFY2(!after.isEmpty() && after != before, qPrintable(QStringLiteral("round %1: not restarted").arg(round)));
            QCOMPARE(parentOf(after.first()), first->processId());
            // The second program's watch has come round meanwhile.
            sample(1500);
            QCOMPARE(launches() - launchedBefore, qsizetype(1));
            QVERIFY2(most == 1, qPrintable(QStringLiteral("round %1: %2 daemons at once").arg(round).arg(most)));
        }
        told += second->readAllStandardError();
        QCOMPARE(told.count(words), qsizetype(1));
        QCOMPARE(first->state(), QProcess::Running);
        QCOMPARE(second->state(), QProcess::Running);
    }
};

QTEST_GUILESS_MAIN(TestTwoPrograms)
#include "tst_twoprograms.moc"
