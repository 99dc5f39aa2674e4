#include "core/AppBase.h"
#include "core/DaemonService.h"
#include "platform/Shell.h"
#include "platform/ShellQuote.h"

#include "DaemonFixture.h"
#include "TempHome.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {
// A daemon file name of the tests' own, so nothing here can meet a daemon the
// user runs.
const QString Binary = QStringLiteral("radurir-svc-test");
} // namespace

// The daemon service: its state over an injected process list and a real
// stand-in started and stopped through it (its answers: tst_daemonanswers).
class TestDaemonService : public QObject
{
    Q_OBJECT

    std::unique_ptr<TempHome> m_home;
    std::unique_ptr<DaemonFixture> m_daemons;
    std::unique_ptr<AppBase> m_app;

    DaemonService& service() { return m_app->Daemon(); }
    QString workingDir() const { return m_home->workingDir(); }

    platform::ProcessInfo ours(qint64 pid) const
    {
        return {pid, {QStringLiteral("./") + Binary, QStringLiteral("-p"), QStringLiteral("2000")},
                QFileInfo(workingDir()).canonicalFilePath(), false};
    }

    // A stand-in in the working folder whose options come from a source of its own.
    void installDaemon(QObject* owner, quint16 port)
    {
        QVERIFY(m_daemons->installInto(workingDir(), QString(), Binary));
        service().setOptionsSource(owner, [port] {
            DaemonCommands::Options o;
            o.address = true, o.addressText = QStringLiteral("127.0.0.1");
            o.port = true, o.portText = QString::number(port);
            return o;
        });
    }

    QByteArray report() const
    {
        QFile log(workingDir() + QLatin1Char('/') + Binary + QStringLiteral(".log"));
        return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
    }

private slots:
    void init()
    {
        m_home = std::make_unique<TempHome>();
        m_daemons = std::make_unique<DaemonFixture>();
        m_app = std::make_unique<AppBase>();
        m_app->DaemonBinaryName = Binary;
        m_app->ModulesVersionCheckCommand = QStringLiteral("-e updater.lua php");
        m_app->WorkingMacDir = workingDir();
        m_app->WorkingUNIXDir = platform::ShellEscapePath(workingDir()) + QLatin1Char('/');
        QVERIFY(QDir().mkpath(workingDir()));
    }

    void cleanup()
    {
        qunsetenv("RADURIR_ANSWER_SLEEP");
        m_app.reset();
        m_daemons.reset();   // kills what the test started
        m_home.reset();
    }

    void stateFollowsTheProbe()
    {
        QList<platform::ProcessInfo> list;
        QStringList asked;
        service().setProcessSource([&](const QString& needle) {
            asked << needle;
            return list;
        });
        QSignalSpy changes(&service(), &DaemonService::stateChanged);

        QCOMPARE(service().GetPID(), -1);
        QVERIFY(!service().isRunning());
        QCOMPARE(changes.size(), 0);
        QCOMPARE(asked, QStringList{Binary});

        list = {ours(4242)};
        QCOMPARE(service().GetPID(), 4242);
        QCOMPARE(service().GetPID(), 4242);
        QVERIFY(service().isRunning());
        QCOMPARE(changes.size(), 1);
        QCOMPARE(changes.at(0).at(0).toBool(), true);

        list.clear();
        QCOMPARE(service().GetPID(), -1);
        QCOMPARE(changes.size(), 2);
        QCOMPARE(changes.at(1).at(0).toBool(), false);
    }

    void startThatNeverComesSettlesStopped()
    {
        // No daemon file: the launch fails in its shell; the state reads
        // running at once and stopped once the watch is over.
        service().SettleTime = 300;
        QSignalSpy changes(&service(), &DaemonService::stateChanged);
        service().StartDaemon();
        QVERIFY(service().isRunning());
        QTRY_VERIFY(!service().isRunning());
        QCOMPARE(changes.size(), 2);
    }

    void aStartIsUnderWayWhileItsLaunchRuns()
    {
        QObject owner;
        installDaemon(&owner, DaemonFixture::freePort());
        // The probe does not see the daemon yet, as in its first moments.
        service().setProcessSource([](const QString&) { return QList<platform::ProcessInfo>(); });
        QVERIFY(!service().isStarting());
        service().StartDaemon();
        QVERIFY(service().isStarting());
        QCOMPARE(DaemonFixture::waitForPids(workingDir(), 5000, Binary).size(), 1);
        QVERIFY(service().isStarting());
        // Gone before the probe saw it: no start is under way any more.
        QVERIFY(m_daemons->killAll());
        QTRY_VERIFY(!service().isStarting());

        // A daemon that fails at once ends its start as soon as it is gone.
        service().setProcessSource({});
        qputenv("RADURIR_FAIL_AT_START", "1");
        service().StartDaemon();
        qunsetenv("RADURIR_FAIL_AT_START");
        QTRY_VERIFY_WITH_TIMEOUT(!service().isStarting(), service().SettleTime - 500);
        // (The probe may have seen it while it ended: under the sanitizers its
        // leak check keeps it, and a clone of it, alive a while longer.)
        QVERIFY(DaemonFixture::waitForNoPids(workingDir(), 10000, Binary));

        // One that comes: the probe that sees it ends the start.
        service().StartDaemon();
        QCOMPARE(DaemonFixture::waitForPids(workingDir(), 5000, Binary).size(), 1);
        QVERIFY(service().GetPID() > 1);
        QVERIFY(!service().isStarting());
    }

    void startWithComplaintsThenStop()
    {
        // The stand-in writes to its standard error a while after the launch
        // shell has ended: that goes to its report, and it keeps running.
        qputenv("RADURIR_STDERR_AFTER", "1.5");
        QObject owner;
        const quint16 port = DaemonFixture::freePort();
        installDaemon(&owner, port);
        service().StartDaemon();
        qunsetenv("RADURIR_STDERR_AFTER");
        QTRY_VERIFY(service().GetPID() > 1);
        const QList<qint64> pids = DaemonFixture::waitForPids(workingDir(), 5000, Binary);
        QCOMPARE(pids.size(), 1);
        QCOMPARE(service().GetPID(), int(pids.first()));
        QTRY_VERIFY_WITH_TIMEOUT(report().contains("as asked by RADURIR_STDERR_AFTER"), 5000);
        QTest::qWait(200);
        QCOMPARE(DaemonFixture::pidsRunningFrom(workingDir(), Binary), pids);
        QVERIFY(report().contains("listening on 127.0.0.1:" + QByteArray::number(port)));

        QSignalSpy changes(&service(), &DaemonService::stateChanged);
        service().StopDaemon();
        QTRY_VERIFY(!service().isRunning());
        QVERIFY(DaemonFixture::waitForNoPids(workingDir(), 5000, Binary));
        QCOMPARE(changes.size(), 1);
    }

    void optionsComeFromTheirOwnerWhileItLives()
    {
        auto owner = std::make_unique<QObject>();
        service().setOptionsSource(owner.get(), [] {
            DaemonCommands::Options o;
            o.proxy = {true, QStringLiteral("proxy.lan"), QStringLiteral("3128"), false, {}, {}};
            return o;
        });
        QCOMPARE(service().proxy().address, QStringLiteral("proxy.lan"));
        owner.reset();
        QVERIFY(!service().proxy().enabled);
    }

    void aDaemonOfTheSameNameElsewhereIsNotOurs()
    {
        // The same program under the same name, started by someone else from
        // another folder.
        QTemporaryDir elsewhere;
        const QList<qint64> foreign = m_daemons->startIn(elsewhere.path(), Binary);
        QCOMPARE(foreign.size(), 1);
        QVERIFY(m_daemons->installInto(workingDir(), QString(), Binary));

        QCOMPARE(service().GetPID(), -1);
        service().StopDaemon();
        QTest::qWait(300);
        QCOMPARE(DaemonFixture::pidsRunningFrom(elsewhere.path(), Binary), foreign);
    }
};

QTEST_GUILESS_MAIN(TestDaemonService)
#include "tst_daemonservice.moc"
