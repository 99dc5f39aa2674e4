#include "platform/Workers.h"

#include <QCoreApplication>
#include <QProcess>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

// The end of a program with its workers: this test program started again
// with "--child MODE" plays a main() that ends through Workers::finish.

namespace {

// Says so when the program's static objects are taken down.
struct StaticWitness {
    ~StaticWitness() { std::fputs("statics destroyed\n", stderr); }
};
StaticWitness witness;

int runChild(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QByteArray mode = argv[2];
    static std::atomic<bool> ended{false};
    if (mode == "busy") {
        // A worker that never ends (a disk that hangs).
        platform::Workers::start([] { std::this_thread::sleep_for(std::chrono::hours(1)); });
    } else {
        platform::Workers::start([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            ended = true;
        });
    }
    // Written, not flushed: the end must not lose it.
    std::printf("written before the end\n");
    const int code = platform::Workers::finish(mode == "busy" ? 7 : 5, mode == "busy" ? 200 : 120000);
    std::printf("finish returned, worker %s\n", ended ? "ended" : "running");
    return code;
}

} // namespace

class TestWorkers : public QObject
{
    Q_OBJECT

private slots:
    // A worker still busy after the grace ends with the process, which ends
    // with main()'s code and what it wrote, before anything static is
    // taken down under the worker; one that ends in time is waited for and
    // main() returns as usual.
    void endOfTheProgram_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("output");
        QTest::addColumn<bool>("staticsDestroyed");
        QTest::newRow("busy past the grace") << "busy" << 7 << "written before the end\n" << false;
        QTest::newRow("ended in time") << "done" << 5 << "written before the end\nfinish returned, worker ended\n"
                                       << true;
    }

    void endOfTheProgram()
    {
        QFETCH(QString, mode);
        QFETCH(int, exitCode);
        QFETCH(QString, output);
        QFETCH(bool, staticsDestroyed);
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), mode});
        QVERIFY(child.waitForFinished(120000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), exitCode);
        QCOMPARE(QString::fromLocal8Bit(child.readAllStandardOutput()), output);
        QCOMPARE(child.readAllStandardError().contains("statics destroyed"), staticsDestroyed);
    }

    // Waiting is bounded, and tells whether the work has ended.
    void waitingIsBounded()
    {
        // Shared with the worker: a failed check here leaves it nothing dangling.
        const auto release = std::make_shared<std::atomic<bool>>(false);
        platform::Workers::start([release] {
            while (!*release)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
        const bool endedAlone = platform::Workers::waitForDone(50);
        *release = true;
        QVERIFY(!endedAlone);
        QVERIFY(platform::Workers::waitForDone(120000));
    }
};

int main(int argc, char** argv)
{
    if (argc > 2 && qstrcmp(argv[1], "--child") == 0)
        return runChild(argc, argv);
    QCoreApplication application(argc, argv);
    TestWorkers test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_workers.moc"
