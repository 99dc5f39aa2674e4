// Times a fast-mode plug-in metadata check of 500 modules beside the time the
// stand-in updater alone takes to print the same metadata, in the same run.
#include "UpdaterTestBed.h"

#include "core/AppBase.h"
#include "platform/Shell.h"
#include "update/GD_Updater.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kModules = 500;
constexpr int kRuns = 7;

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    UpdaterTestBed bed;
    if (!bed.isValid()) {
        std::fprintf(stderr, "bench_updater: could not set up the working folder or the stand-in daemon\n");
        return 1;
    }
    QList<UpdaterCatalog::Module> modules;
    for (int i = 0; i < kModules; ++i) {
        // Names are padded to three digits, so i = 7 gives bench.module_007 and the names sort in
        // numeric order.
        UpdaterCatalog::Module m(QStringLiteral("bench.module_%1").arg(i, 3, 10, QLatin1Char('0')));
        m.localVersion = QStringLiteral("1.0.%1").arg(i);
        m.localPathOld = QStringLiteral("./src/lua/bench/module_%1.lua").arg(i);
        m.version = QStringLiteral("1.1.%1").arg(i);
        // Modules 0, 3, …, 498 are marked to update, which makes 167 modules, the same as
        // (kModules + 2) / 3 checked below.
        m.shouldUpdate = i % 3 == 0 ? QStringLiteral("true") : QStringLiteral("false");
        modules << m;
    }
    bed.catalog().setMetadata(modules);
    const AppBase* a = bed.app();
    // Builds the command from the app's settings: cd into WorkingUNIXDir, then run the daemon
    // binary with the version-check and fetch-data commands.
    const QString command = QStringLiteral("cd ") + a->WorkingUNIXDir + QStringLiteral(";./") + a->DaemonBinaryName
        + QLatin1Char(' ') + a->ModulesVersionCheckCommand + QLatin1Char(' ') + a->ModulesFetchDataCommand;

    QList<double> updaterAlone;
    QList<double> engineCheck;
    qsizetype outputSize = 0;
    for (int run = 0; run < kRuns; ++run) {
        // The updater alone, through the same shell.
        platform::Shell shell;
        QElapsedTimer clock;
        clock.start();
        shell.Execute(command);
        updaterAlone << clock.nsecsElapsed() / 1e6;
        // The output size is overwritten on every run, so the last run's size is the one printed.
        outputSize = shell.Result().size();
        // The exit code is checked after the clock stops, so a failing updater ends the bench with
        // exit code 1 without counting the check.
        if (shell.ErrorCode() != 0) {
            std::fprintf(stderr, "bench_updater: the updater failed (code %d)\n", shell.ErrorCode());
            return 1;
        }

        // The engine's whole check: command, reading and deciding every module.
        GD_Updater engine;
        engine.FastCheckMode = true;
        QEventLoop loop;
        int found = 0;
        bool done = false;
        QObject::connect(&engine, &GD_Updater::module_check_done, [&found] { ++found; });
        // Only the completion signal sets done; an error or the timeout quits the loop with done
        // still false.
        QObject::connect(&engine, &GD_Updater::modules_check_done, [&] {
            done = true;
            loop.quit();
        });
        QObject::connect(&engine, &GD_Updater::UpdateProcessError, [&](GD_Updater*, const QString&, const QString& message) {
            std::fprintf(stderr, "bench_updater: %s\n", qPrintable(message));
            loop.quit();
        });
        // This 60-second guard quits the loop even if no signal arrives, and the check below then
        // fails.
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        clock.restart();
        engine.CheckUpdate_Modules();
        loop.exec();
        engineCheck << clock.nsecsElapsed() / 1e6;
        // A run counts only if the check completed, read all 500 names and reported one
        // module_check_done for each of the 167 marked modules.
        if (!done || engine.ModulesArray_module_name.size() != kModules || found != (kModules + 2) / 3) {
            std::fprintf(stderr, "bench_updater: the check did not read all %d modules\n", kModules);
            return 1;
        }
    }

    // With 7 runs the median is the element at index 3.
    const double alone = median(updaterAlone);
    const double check = median(engineCheck);
    std::printf("fast-mode metadata check of %d modules (%lld bytes of metadata), median of %d runs:\n", kModules,
                static_cast<long long>(outputSize), kRuns);
    std::printf("  stand-in updater alone : %8.2f ms\n", alone);
    std::printf("  engine's whole check   : %8.2f ms\n", check);
    // The engine's share is the difference of the two medians, so a 50 ms gap gives 0.100 ms per
    // module.
    std::printf("  engine's own share     : %8.2f ms (%.3f ms per module)\n", check - alone, (check - alone) / kModules);
    return 0;
}
