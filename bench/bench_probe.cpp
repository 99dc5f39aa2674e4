// What watching the daemon costs:
//  - one process probe (read from /proc in this process) beside the
//    "ps -x -o pid -o command | grep ..." pipeline that did the same job and
//    beside /bin/sh -c true, alternated round by round, with the user's
//    processes as they are and with 500 more sleeping ones;
//  - one status-loop tick of the main window with the daemon running;
//  - the CPU the program itself uses (children included) over 30 s with the
//    daemon running, its window shown and then hidden.
// Usage: bench_probe [--cpu-seconds N]   (0 leaves the CPU figure out)

#include "app/App.h"
#include "core/DaemonService.h"
#include "core/Preferences.h"
#include "platform/Shell.h"
#include "platform/ShellQuote.h"
#include "platform/Timer.h"
#include "ui/common/DeactivableControls.h"
#include "ui/control/WindowCtrl.h"

#include "DaemonFixture.h"
#include "PlatformDoubles.h"
#include "TempHome.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>
#include <unistd.h>
#include <vector>

namespace {

const QString Binary = QStringLiteral("radurir-bench");

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

double timeMs(const std::function<void()>& work)
{
    QElapsedTimer clock;
    clock.start();
    work();
    return clock.nsecsElapsed() / 1e6;
}

struct Row {
    const char* name;
    std::function<void()> work;
    std::vector<double> times;
};

// Runs the rows in turn, round after round, so a change of load hits them alike.
void alternate(std::vector<Row>& rows, int rounds)
{
    for (int round = 0; round < rounds; ++round)
        for (Row& row : rows)
            row.times.push_back(timeMs(row.work));
}

void probeRows(const QString& title, DaemonService& service, int rounds)
{
    platform::Shell shell;
    const QString pipeline = QStringLiteral("ps -x -o pid -o command | grep ") + platform::ShellQuote(Binary)
        + QStringLiteral(" | grep -v grep | grep -v ") + platform::ShellQuote(Binary + QStringLiteral(" -e updater.lua php"));
    std::vector<Row> rows{
        {"probe (/proc, in process)", [&] { service.GetPID(); }, {}},
        {"ps | grep pipeline", [&] { shell.Execute(pipeline); }, {}},
        {"/bin/sh -c true", [&] { shell.Execute(QStringLiteral("true")); }, {}},
    };
    alternate(rows, rounds);
    std::printf("%s (%d alternated rounds, medians):\n", qPrintable(title), rounds);
    for (const Row& row : rows)
        std::printf("  %-28s %8.3f ms\n", row.name, median(row.times));
    std::printf("  probe / pipeline             %8.3f   (goal: 0.1 or less)\n",
                median(rows[0].times) / median(rows[1].times));
}

// utime + stime of the process and of its waited-for children, in clock ticks.
long long cpuTicks(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // After ")": state is field 3 of the line, so utime (14) is index 11 here.
    return fields.value(11).toLongLong() + fields.value(12).toLongLong() + fields.value(13).toLongLong()
        + fields.value(14).toLongLong();
}

// The program as a user runs it, with the daemon started at its opening.
int measureProgramCpu(int seconds)
{
    TempHome home;
    DaemonFixture daemons;
    daemons.watch(home.workingDir());
    Preferences::Values values;
    values.autoStart = true;
    values.notifyUpdates = false;
    values.disableDonationWindow = true;
    values.usePort = true;
    values.port = QString::number(DaemonFixture::freePort());
    const QString prefs = home.configHome() + QStringLiteral("/Preferenze Tolvane 2.9");
    if (!Preferences::Save(prefs, Preferences::Format(values).toUtf8())) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(prefs));
        return 1;
    }
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("TOLVANE_UPDATE_BASE"), QStringLiteral("http://127.0.0.1:9"));
    program.setProcessEnvironment(env);
    program.setProgram(QStringLiteral(TOLVANE_BIN_DIR "/tolvane"));
    program.start();
    if (!program.waitForStarted() || DaemonFixture::waitForPids(home.workingDir(), 15000).isEmpty()) {
        std::fprintf(stderr, "the program or its daemon did not start\n");
        return 1;
    }
    QThread::sleep(2);   // past the opening
    const long hz = ::sysconf(_SC_CLK_TCK);
    auto measure = [&](int span) {
        const long long before = cpuTicks(program.processId());
        QElapsedTimer clock;
        clock.start();
        QThread::sleep(span);
        const long long after = cpuTicks(program.processId());
        return 100.0 * double(after - before) / double(hz) / (clock.nsecsElapsed() / 1e9);
    };
    const int half = std::max(1, seconds / 2);
    const double shown = measure(half);
    // The window toggle from a second launch, as the desktop's action does.
    QProcess::execute(QStringLiteral(TOLVANE_BIN_DIR "/tolvane"), {QStringLiteral("--action"), QStringLiteral("Wind")});
    const double hidden = measure(seconds - half);
    std::printf("program CPU with the daemon running, %d s (children included):\n", seconds);
    std::printf("  window shown                 %8.3f %% of one core\n", shown);
    std::printf("  window hidden                %8.3f %% of one core   (goal: 0.5 %% or less)\n", hidden);
    ::kill(pid_t(program.processId()), SIGTERM);
    if (!program.waitForFinished(5000))
        program.kill();
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    int cpuSeconds = 30;
    const QStringList arguments = QCoreApplication::arguments();
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--cpu-seconds")); at >= 0)
        cpuSeconds = arguments.value(at + 1).toInt();

    TempHome home;
    RecordingDialogs dialogs;
    RecordingModal modal;
    DaemonFixture daemons;
    App app;
    app.AppName = QStringLiteral("Tolvane");
    app.AppVersion = QStringLiteral("2.9");
    app.DisableDonationWindow = true;
    app.DaemonBinaryName = Binary;
    app.ModulesVersionCheckCommand = QStringLiteral("-e updater.lua php");
    app.WorkingMacDir = home.workingDir();
    app.WorkingUNIXDir = platform::ShellEscapePath(home.workingDir()) + QLatin1Char('/');
    if (!daemons.installInto(home.workingDir(), QString(), Binary))
        return 1;

    WindowCtrl* window = WindowCtrl::instance();
    window->TimerControllo()->setMode(platform::Timer::ModeOff);
    window->CheckPorta()->setChecked(true);
    window->FieldPorta()->setText(QString::number(DaemonFixture::freePort()));
    window->StartDaemon();
    if (DaemonFixture::waitForPids(home.workingDir(), 5000, Binary).isEmpty()) {
        std::fprintf(stderr, "the daemon did not start\n");
        return 1;
    }
    window->TimerControllo_Action();   // the running refresh, once

    const int rounds = 40;
    probeRows(QStringLiteral("one probe, the process list as it is"), app.Daemon(), rounds);

    // 500 more processes of the user, asleep.
    QList<qint64> sleepers;
    for (int i = 0; i < 500; ++i) {
        qint64 pid = 0;
        if (QProcess::startDetached(QStringLiteral("sleep"), {QStringLiteral("300")}, QString(), &pid))
            sleepers << pid;
    }
    probeRows(QStringLiteral("one probe, with 500 more sleeping processes"), app.Daemon(), rounds);
    for (qint64 pid : sleepers)
        if (pid > 1)
            ::kill(pid_t(pid), SIGKILL);

    std::vector<Row> tick{{"one status-loop tick, running", [&] { window->TimerControllo_Action(); }, {}}};
    alternate(tick, rounds);
    std::printf("status loop:\n  %-28s %8.3f ms\n", tick[0].name, median(tick[0].times));
    app.ReopenWindow = true;   // leave without saving or quitting
    window->close();
    daemons.killAll();

    if (cpuSeconds > 0)
        return measureProgramCpu(cpuSeconds);
    return 0;
}
