// Prints what the status loop costs: one tick with the daemon running, one
// process probe, each beside /bin/sh -c true measured in the same run, and
// the time from start-up to the first status display (installed daemon,
// offscreen, in this process).

#include "app/App.h"
#include "app/Startup.h"
#include "platform/Shell.h"
#include "platform/Timer.h"
#include "ui/control/WindowCtrl.h"

#include "DaemonFixture.h"
#include "PlatformDoubles.h"
#include "TempHome.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

double medianMs(int runs, const std::function<void()>& work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer clock;
        clock.start();
        work();
        times.push_back(clock.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    TempHome home;
    RecordingDialogs dialogs;
    RecordingModal modal;
    DaemonFixture daemon;

    // A first start: the daemon is installed from the archive beside the
    // program; the update check talks to a closed local port.
    qputenv("TOLVANE_UPDATE_BASE", "http://127.0.0.1:9");
    daemon.watch(home.workingDir());

    QElapsedTimer startUp;
    startUp.start();
    Startup::run();
    WindowCtrl* window = WindowCtrl::instance();
    const QString before = window->LabelStato()->text();
    while (window->LabelStato()->text() == before && startUp.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    const double firstDisplay = startUp.nsecsElapsed() / 1e6;

    window->StartDaemon();
    if (DaemonFixture::waitForPids(home.workingDir()).isEmpty()) {
        QFile log(home.workingDir() + QStringLiteral("/radurir.log"));
        log.open(QIODevice::ReadOnly);
        std::fprintf(stderr, "%s\n", log.readAll().constData());
        std::fprintf(stderr, "the daemon did not start: %s\n", qPrintable(window->LabelStato()->text() + QLatin1Char(' ') + App::instance()->WorkingUNIXDir + QLatin1Char(' ') + dialogs.messages.join(QLatin1Char('|'))));
        return 1;
    }
    window->TimerControllo_Action();   // the running refresh, once

    const int runs = 50;
    platform::Shell shell;
    const double shTrue = medianMs(runs, [&] { shell.Execute(QStringLiteral("true")); });
    const double probe = medianMs(runs, [&] { window->GetPID(); });
    const double tick = medianMs(runs, [&] { window->TimerControllo_Action(); });
    const double shTrueAgain = medianMs(runs, [&] { shell.Execute(QStringLiteral("true")); });

    std::printf("status loop, %d runs each, medians (ms):\n", runs);
    std::printf("  /bin/sh -c true                 %8.2f  (again at the end: %.2f)\n", shTrue, shTrueAgain);
    std::printf("  one process probe (GetPID)      %8.2f\n", probe);
    std::printf("  one status-loop tick, running   %8.2f\n", tick);
    std::printf("start-up to the first status display (in process, offscreen): %.1f ms\n", firstDisplay);

    App::instance()->ReopenWindow = true;   // leave without saving or quitting
    window->close();
    return 0;
}
