// Every figure of the program's performance goals, each measured beside its
// anchor in the same run, the two alternated round by round so a change of
// load hits both alike. Every row prints where it ran (the platform), its
// anchor, the ratio, the goal and whether it is met, and the longest stall of
// the main thread (the longest gap between two beats of a 10 ms timer; the
// start-up rows count from main() on, the time before the event loop first
// runs included).
//
// By default it runs on an X display of its own (Xvfb, openbox and a session
// bus, as on a desktop), offscreen only when none can be started or with
// --offscreen.
//
// Usage: bench_all [--rounds N] [--cpu-seconds N] [--only NAME[,NAME...]] [--offscreen]
//   NAME: startup, first, report, plugins, download, probe, tick, cpu, follow, memory, updater
// Build it in Release (build-release/) for figures worth quoting.

#include "app/App.h"
#include "app/Startup.h"
#include "core/DaemonAnswers.h"
#include "core/DaemonService.h"
#include "core/DaemonWatch.h"
#include "core/LocalizationModule.h"
#include "core/Paths.h"
#include "core/Preferences.h"
#include "core/SingleInstance.h"
#include "platform/Dialogs.h"
#include "platform/HttpClient.h"
#include "platform/ProcessList.h"
#include "platform/Shell.h"
#include "platform/ShellQuote.h"
#include "platform/Timer.h"
#include "ui/common/DeactivableControls.h"
#include "ui/common/FirstPaint.h"
#include "ui/control/WindowCtrl.h"
#include "ui/plugins/PluginListModel.h"
#include "ui/plugins/PluginsTab.h"
#include "ui/update/WindowUpdate.h"
#include "ui/windows/WindowAboutBox.h"
#include "ui/windows/ReportView.h"
#include "ui/windows/WindowLog.h"
#include "update/GD_Updater.h"

#include "DaemonFixture.h"
#include "HttpTestServer.h"
#include "PlatformDoubles.h"
#include "UpdaterTestBed.h"
#include "XSession.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QIcon>
#include <QLabel>
#include <QLocale>
#include <QMetaEnum>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>
#include <malloc.h>
#include <map>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

// --- Figures --------------------------------------------------------------------

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double msSince(const QElapsedTimer& clock)
{
    return double(clock.nsecsElapsed()) / 1e6;
}

// The longest gap between two beats of a 10 ms timer on the main thread.
class Heartbeat : public QObject
{
public:
    Heartbeat()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(10);
        connect(&m_timer, &QTimer::timeout, this, [this] { beat(); });
        m_clock.start();
    }
    void start()
    {
        m_longest = 0;
        m_last = m_clock.nsecsElapsed();
        m_timer.start();
    }
    // The wait for the first beat (the work before the event loop runs) is
    // kept apart: firstGap().
    void startAtFirstBeat()
    {
        m_skipFirst = true;
        start();
    }
    double firstGap() const { return double(m_firstGap) / 1e6; }
    // Also counts the gap that is still open.
    double longest()
    {
        beat();
        return double(m_longest) / 1e6;
    }
    void stop() { m_timer.stop(); }

private:
    void beat()
    {
        const qint64 now = m_clock.nsecsElapsed();
        if (m_skipFirst) {
            m_skipFirst = false;
            m_firstGap = now - m_last;
            m_last = now;
            return;
        }
        m_longest = std::max(m_longest, now - m_last);
        m_last = now;
    }
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
    qint64 m_firstGap = 0;
    bool m_skipFirst = false;
};

// Spins the event loop for ms milliseconds, or until done() answers true.
// The processor time the calling thread has used, in milliseconds.
double mainThreadCpuMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

bool spin(int ms, const std::function<bool()>& done = {})
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        if (done && done())
            return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!done)
            QThread::usleep(200);
    }
    return done ? done() : true;
}

struct Row {
    QString name;
    QString anchorName;
    double goal = 0;            // ratio; 0: none
    std::vector<double> ours;
    std::vector<double> anchor;
    double stall = -1;          // longest main-thread gap, ms; -1: not measured here
    QString note;
    double limitMs = 0;         // > 0: the goal is the worst round <= this many ms; the ratio is shown only
};

std::vector<Row> g_rows;

struct Limit {
    QString name;
    double value;
    double goal;
    QString unit;
    bool atMost = true;
};
std::vector<Limit> g_limits;

// Where the rows run: the platform and its display.
QString g_platform;

QByteArray figure(double ms)
{
    return QByteArray::number(ms, 'f', ms < 1 ? 3 : 1) + " ms";
}

const char* verdict(bool met)
{
    return met ? "MET" : "NOT MET";
}

// The row's figure: the median of its rounds, or for a row with a limit the
// worst round.
double rowFigure(const Row& row)
{
    if (row.limitMs > 0 && !row.ours.empty())
        return *std::max_element(row.ours.begin(), row.ours.end());
    return median(row.ours);
}

double rowRatio(const Row& row)
{
    const double anchor = median(row.anchor);
    return anchor > 0 ? rowFigure(row) / anchor : 0;
}

bool rowMet(const Row& row)
{
    if (row.limitMs > 0)
        return rowFigure(row) <= row.limitMs;
    return row.goal <= 0 || rowRatio(row) <= row.goal;
}

QByteArray rowGoal(const Row& row)
{
    if (row.limitMs > 0)
        return "<= " + QByteArray::number(row.limitMs, 'f', 0) + " ms";
    if (row.goal > 0)
        return "ratio <= " + QByteArray::number(row.goal, 'g', 3);
    return "none (for information)";
}

void printRow(const Row& row)
{
    std::printf("\n%s (%zu alternated rounds, %s)\n", qPrintable(row.name), row.ours.size(),
                row.limitMs > 0 ? "ours: the worst round, anchor: median" : "medians");
    std::printf("  %-44s %s\n", "platform", qPrintable(g_platform));
    std::printf("  %-44s %14s\n", "ours", figure(rowFigure(row)).constData());
    if (row.anchorName.isEmpty()) {
        std::printf("  %-44s %14s\n", "anchor", "none");
    } else {
        std::printf("  %-44s %14s  (%s)\n", "anchor", figure(median(row.anchor)).constData(),
                    qPrintable(row.anchorName));
        std::printf("  %-44s %14.3f\n", "ratio", rowRatio(row));
    }
    std::printf("  %-44s %14s  %s\n", "goal", rowGoal(row).constData(),
                row.goal > 0 || row.limitMs > 0 ? verdict(rowMet(row)) : "");
    if (row.stall >= 0)
        std::printf("  %-44s %14s  goal <= 50 ms  %s\n", "longest main-thread stall", figure(row.stall).constData(),
                    verdict(row.stall <= 50));
    if (!row.note.isEmpty())
        std::printf("  %s\n", qPrintable(row.note));
    std::fflush(stdout);
}

void printLimit(const QString& title, const Limit& limit)
{
    std::printf("  %-44s %s\n", "platform", qPrintable(g_platform));
    std::printf("  %-44s %14.3f %s  anchor: none (a goal of its own), goal %s %g %s  %s\n", qPrintable(title),
                limit.value, qPrintable(limit.unit), limit.atMost ? "<=" : ">=", limit.goal, qPrintable(limit.unit),
                verdict(limit.atMost ? limit.value <= limit.goal : limit.value >= limit.goal));
    std::fflush(stdout);
}

// Sleeping processes of the bench's own, each ended by its id.
class Sleepers
{
public:
    explicit Sleepers(int count)
    {
        char sleep[] = "sleep";
        char seconds[] = "3600";
        char* argv[] = {sleep, seconds, nullptr};
        for (int i = 0; i < count; ++i) {
            pid_t pid = 0;
            if (::posix_spawn(&pid, "/bin/sleep", nullptr, nullptr, argv, environ) != 0)
                break;
            m_pids.push_back(pid);
        }
    }
    ~Sleepers()
    {
        for (pid_t pid : m_pids)
            if (pid > 1)
                ::kill(pid, SIGKILL);
        for (pid_t pid : m_pids)
            if (pid > 1)
                ::waitpid(pid, nullptr, 0);
    }
    int count() const { return int(m_pids.size()); }

private:
    std::vector<pid_t> m_pids;
};

// Sleeping processes of another process's (not children of the bench, which
// is a subreaper once it launched the daemon, as the program is): one process
// forks them and waits; its group is ended with them.
class Crowd
{
public:
    explicit Crowd(int count)
    {
        if (count <= 0)
            return;
        m_leader.setProcessChannelMode(QProcess::SeparateChannels);
        m_leader.setChildProcessModifier([] { ::setpgid(0, 0); });
        m_leader.start(QStringLiteral("perl"),
                       {QStringLiteral("-e"), QStringLiteral("$| = 1; my $n = 0; for (1 .. %1) { my $p = fork; "
                                                             "if (defined $p && !$p) { sleep 3600; exit 0 } "
                                                             "$n++ if $p } print \"$n\\n\"; sleep 3600")
                                                   .arg(count)});
        if (m_leader.waitForReadyRead(120000))
            m_count = m_leader.readAllStandardOutput().trimmed().toInt();
    }
    ~Crowd()
    {
        if (m_leader.state() != QProcess::NotRunning) {
            ::kill(-pid_t(m_leader.processId()), SIGKILL);
            m_leader.waitForFinished(60000);
        }
    }
    int count() const { return m_count; }

private:
    QProcess m_leader;
    int m_count = 0;
};

// --- A program of ours in a child process -------------------------------------------------

// The child modes of this program.
enum class Child { Bare, Start, Ticks, Report };

qint64 rssKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

void say(const QByteArray& line)
{
    std::fprintf(stdout, "%s\n", line.constData());
    std::fflush(stdout);
}

// Reports the first paint of a label once its text is one of the wanted ones.
class PaintWatch : public QObject
{
public:
    // Lives as long as the label.
    PaintWatch(QWidget* label, QStringList texts, std::function<void()> painted)
        : QObject(label), m_label(label), m_texts(std::move(texts)), m_painted(std::move(painted))
    {
        label->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!m_done && watched == m_label && event->type() == QEvent::Paint) {
            const QString text = static_cast<QLabel*>(m_label)->text();
            if (m_texts.isEmpty() || m_texts.contains(text)) {
                m_done = true;
                // After this paint has been drawn.
                QTimer::singleShot(0, this, [this] { m_painted(); });
            }
        }
        return false;
    }

private:
    QWidget* m_label;
    QStringList m_texts;
    std::function<void()> m_painted;
    bool m_done = false;
};

// Started first thing in main(): the start-up rows count from there.
QElapsedTimer g_sinceMain;

// The child's own figures: the time from main() to the event loop's first
// turn, and the longest stall from main() on (that time included).
void sayStalls(double preloop, Heartbeat& heartbeat)
{
    say("preloop " + QByteArray::number(preloop, 'f', 1));
    say("stall " + QByteArray::number(std::max(preloop, heartbeat.longest()), 'f', 1));
}

int runChild(Child mode, int argc, char** argv)
{
    QApplication application(argc, argv);
    // Until the event loop first turns, the main thread is stalled; the beats
    // count from that turn on.
    Heartbeat heartbeat;
    double preloop = -1;
    QTimer::singleShot(0, &application, [&] {
        preloop = msSince(g_sinceMain);
        heartbeat.start();
    });
    if (mode == Child::Bare) {
        QWidget window;
        window.resize(404, 120);
        QLabel label(QStringLiteral("Stato: servizio attivo"), &window);
        label.move(90, 20);
        PaintWatch watch(&label, {}, [&] {
            say("status");
            spin(1000);
            sayStalls(preloop, heartbeat);
            QCoreApplication::quit();
        });
        window.show();
        return QApplication::exec();
    }

    // As main() does, with the archive and resources of the build.
    Paths::setExecutableDir(QStringLiteral(TOLVANE_BIN_DIR));
    QApplication::setApplicationName(QStringLiteral("Tolvane"));
    QApplication::setDesktopFileName(QStringLiteral("tolvane"));
    FirstPaint::after(&application, [] {
        if (QApplication::windowIcon().isNull())
            QApplication::setWindowIcon(QIcon(Paths::applicationIconFile()));
    });
    QApplication::setQuitOnLastWindowClosed(false);
    SingleInstance instance;
    instance.Claim(QStringLiteral("raise"));
    instance.setHandler([](const QString&) { return WindowCtrl::exists(); });
    // The start-up runs at the event loop's first turn, as main() starts it;
    // the watches are set as it ends, before the main window's first paint.
    QTimer::singleShot(0, &application, [&heartbeat, &preloop, mode] {
        Startup::run();
        WindowCtrl* window = WindowCtrl::instance();
        const QStringList statusTexts{platform::displayText(LocalizationModule::LabelStatoON()),
                                      platform::displayText(LocalizationModule::LabelStatoOFF())};
        new PaintWatch(window->LabelStato(), {}, [] { say("window"); });
        new PaintWatch(window->LabelStato(), statusTexts, [&heartbeat, &preloop, mode, window] {
            say("status");
            // Past the opening: the installation, the probe and the first tick.
            spin(1000);
            sayStalls(preloop, heartbeat);
            say("rss " + QByteArray::number(rssKb()));
            if (mode == Child::Ticks) {
                for (int i = 0; i < 3600; ++i) {
                    window->TimerControllo_Action();
                    QCoreApplication::processEvents();
                }
                spin(500);
                say("rss-ticks " + QByteArray::number(rssKb()));
            } else if (mode == Child::Report) {
                WindowLog* viewer = WindowLog::instance();
                viewer->TimerResoconto()->setMode(platform::Timer::ModeOff);
                viewer->PopupMenuLinee()->setCurrentIndex(viewer->PopupMenuLinee()->findData(100000));
                viewer->TimerResoconto_Action();
                spin(60000, [viewer] { return !viewer->isRefreshing(); });
                spin(500);
                say("lines " + QByteArray::number(viewer->FieldLog()->lineCount()));
                say("rss-report " + QByteArray::number(rssKb()));
            }
            App::instance()->ReopenWindow = true;   // no automatic stop, no preferences written
            window->close();
            QCoreApplication::quit();
        });
    });
    return QApplication::exec();
}

// A fresh home for the program: its folders and its preferences.
struct ProgramHome {
    QTemporaryDir dir;
    quint16 port = 0;
    QString data() const { return dir.path() + QStringLiteral("/data"); }
    QString config() const { return dir.path() + QStringLiteral("/config"); }
    QString working() const { return data() + QStringLiteral("/Tolvane"); }

    bool prepare(bool autoStart)
    {
        QDir().mkpath(data());
        QDir().mkpath(config());
        QDir().mkpath(dir.path() + QStringLiteral("/runtime"));
        QFile::setPermissions(dir.path() + QStringLiteral("/runtime"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        Preferences::Values values;
        values.autoStart = autoStart;
        values.notifyUpdates = false;
        values.disableDonationWindow = true;
        values.usePort = true;
        port = DaemonFixture::freePort();
        values.port = QString::number(port);
        return Preferences::Save(config() + QStringLiteral("/Preferenze Tolvane 2.9"),
                                 Preferences::Format(values).toUtf8());
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), dir.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), data());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path() + QStringLiteral("/runtime"));
        env.insert(QStringLiteral("TOLVANE_UPDATE_BASE"), QStringLiteral("http://127.0.0.1:9"));
        env.insert(QStringLiteral("TOLVANE_LANG"), QStringLiteral("EN"));
        if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return env;
    }
};

// Runs this program as a child; answers the time from its start to each line
// it printed, and the lines.
struct ChildRun {
    double statusMs = -1;
    double windowMs = -1;
    QMap<QByteArray, QByteArray> values;
};

// Runs a program; answers the time from its start to each line it printed,
// and the lines. With endAfterStall it is ended (SIGTERM, as a logout ends
// it) once it has said "stall".
ChildRun runProgram(const QString& program, const QStringList& arguments, const QProcessEnvironment& env,
                    bool endAfterStall)
{
    ChildRun run;
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProgram(program);
    child.setArguments(arguments);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    clock.start();
    child.start();
    QByteArray pending;
    while (child.state() != QProcess::NotRunning || child.bytesAvailable() > 0) {
        if (!child.waitForReadyRead(60000) && child.state() == QProcess::NotRunning && child.bytesAvailable() == 0)
            break;
        pending += child.readAllStandardOutput();
        qsizetype end;
        bool stalled = false;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(end).trimmed();
            pending.remove(0, end + 1);
            if (line == "status" || line.startsWith("status "))
                run.statusMs = run.statusMs < 0 ? msSince(clock) : run.statusMs;
            if (line == "window" || line.startsWith("window "))
                run.windowMs = run.windowMs < 0 ? msSince(clock) : run.windowMs;
            if (line.startsWith("stall "))
                stalled = true;
            const qsizetype blank = line.indexOf(' ');
            if (blank > 0)
                run.values[line.left(blank)] = line.mid(blank + 1);
        }
        if (stalled && endAfterStall)
            child.terminate();
        if (clock.elapsed() > 120000)
            break;
    }
    if (!child.waitForFinished(10000))
        child.kill();
    return run;
}

ChildRun runChildProcess(const QString& mode, const QProcessEnvironment& env)
{
    return runProgram(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), mode}, env, false);
}

// The program itself (bin/tolvane) as a user starts it, telling how its start
// went (TOLVANE_STARTUP_TRACE); ended once it has.
ChildRun runTolvane(QProcessEnvironment env)
{
    env.insert(QStringLiteral("TOLVANE_STARTUP_TRACE"), QStringLiteral("1"));
    return runProgram(TempHome::binDir() + QStringLiteral("/tolvane"), {}, env, true);
}

// The anchor: a bare Qt Widgets program that shows a window of the same size.
ChildRun runBareWindow(const QProcessEnvironment& env)
{
    return runProgram(QStringLiteral(BENCH_BARE_WINDOW), {}, env, true);
}

// --- Rows ------------------------------------------------------------------------------

void benchStartup(int rounds)
{
    ProgramHome home;
    if (!home.prepare(true))
        return;
    DaemonFixture daemons;
    daemons.watch(home.working());
    // The first start installs the daemon and starts it; from then on every
    // start finds it installed, current and running.
    runTolvane(home.environment());
    if (DaemonFixture::waitForPids(home.working(), 10000).isEmpty()) {
        std::printf("\nstart-up: the daemon did not start\n");
        return;
    }
    runTolvane(home.environment());   // warm caches
    runBareWindow(home.environment());

    Row window{QStringLiteral("start-up, installed: bin/tolvane, process start to the main window painted"),
               QStringLiteral("a bare Qt Widgets program, process start to painted"), 1.3, {}, {}, -1, {}};
    Row running{QStringLiteral("start-up, installed: process start to \"running\" painted"),
                QStringLiteral("our main window painted + the designed first tick, 100 ms"), 1.1, {}, {}, -1, {}};
    Row stall{QStringLiteral("start-up, installed: longest main-thread stall from main() on"),
              QStringLiteral("the bare window's time from main() to its event loop"), 0, {}, {}, -1, {}};
    stall.limitMs = 50;
    std::vector<double> rss, preloop;
    for (int round = 0; round < rounds; ++round) {
        const ChildRun ours = runTolvane(home.environment());
        const ChildRun bare = runBareWindow(home.environment());
        window.ours.push_back(ours.windowMs);
        window.anchor.push_back(bare.statusMs);
        running.ours.push_back(ours.statusMs);
        running.anchor.push_back(ours.windowMs + 100);
        stall.ours.push_back(ours.values.value("stall").toDouble());
        stall.anchor.push_back(bare.values.value("preloop").toDouble());
        preloop.push_back(ours.values.value("preloop").toDouble());
        rss.push_back(ours.values.value("rss").toDouble() / 1024);
    }
    stall.note = QStringLiteral("(a round's stall: the longest of the time from main() to the event loop's first\n"
                                "   turn and the gaps from then to 1 s after \"running\" was painted; median round: %1 ms;\n"
                                "   from main() to the event loop: %2 ms, median)")
                     .arg(median(stall.ours), 0, 'f', 1)
                     .arg(median(preloop), 0, 'f', 1);
    for (Row* row : {&window, &running, &stall}) {
        g_rows.push_back(*row);
        printRow(*row);
    }
    g_limits.push_back({QStringLiteral("RSS after start (MB)"), median(rss), 40, QStringLiteral("MB")});
    daemons.killAll();
}

void benchFirstStart(int rounds)
{
    ProgramHome home;
    if (!home.prepare(false))
        return;
    const QString archive = TempHome::binDir() + QStringLiteral("/gandry_engine_osx.tar.gz");
    QTemporaryDir tarDir;
    Row row{QStringLiteral("first start with installation, process start to the first painted status"),
            QStringLiteral("tar xzf of the archive + a bare window"), 3.0, {}, {}, -1, {}};
    Row stall{QStringLiteral("first start: longest main-thread stall from main() on"),
              QStringLiteral("the bare window's time from main() to its event loop"), 0, {}, {}, -1, {}};
    stall.limitMs = 50;
    DaemonFixture daemons;
    daemons.watch(home.working());
    for (int round = 0; round < rounds + 1; ++round) {
        QDir(home.working()).removeRecursively();
        const ChildRun ours = runTolvane(home.environment());

        QDir(tarDir.path()).removeRecursively();
        QDir().mkpath(tarDir.path());
        QElapsedTimer clock;
        clock.start();
        QProcess::execute(QStringLiteral("tar"), {QStringLiteral("xzf"), archive, QStringLiteral("-C"), tarDir.path()});
        const double tar = msSince(clock);
        const ChildRun bare = runBareWindow(home.environment());
        if (round == 0)
            continue;   // warm-up
        row.ours.push_back(ours.statusMs);
        row.anchor.push_back(tar + bare.statusMs);
        stall.ours.push_back(ours.values.value("stall").toDouble());
        stall.anchor.push_back(bare.values.value("preloop").toDouble());
    }
    std::vector<double> withoutTick;
    for (double ms : row.ours)
        withoutTick.push_back(ms - 100);
    row.note = QStringLiteral("(ours holds the designed wait of 100 ms before the first tick; without it: %1 x)")
                   .arg(median(withoutTick) / std::max(1e-9, median(row.anchor)), 0, 'f', 2);
    stall.note = QStringLiteral("(as for the installed start: main() to the event loop, then to 1 s after the status; "
                                "median round: %1 ms)")
                     .arg(median(stall.ours), 0, 'f', 1);
    for (Row* r : {&row, &stall}) {
        g_rows.push_back(*r);
        printRow(*r);
    }
}

QByteArray logLine(qint64 n)
{
    return QByteArray("2024-05-01 12:34:56 [radurir] pop3 session ") + QByteArray::number(n)
           + " from 127.0.0.1: user someone@example.org, RETR 1 (4711 octets) ok\n";
}

// A report of about 20 MB, more than 100,000 lines.
bool writeReport(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray block;
    for (qint64 n = 0; file.size() + block.size() < 20 * 1024 * 1024; ++n) {
        block += logLine(n);
        if (block.size() > (1 << 20)) {
            file.write(block);
            block.clear();
        }
    }
    file.write(block);
    return true;
}

qint64 peakRssKb();
void resetPeakRss();

// The first refresh after "all lines" is chosen in a viewer that showed
// the last 100: the whole new text is read, in its own row.
void benchReportFirstLoad(const QString& path, int rounds)
{
    WindowLog* viewer = WindowLog::instance();
    viewer->TimerResoconto()->setMode(platform::Timer::ModeOff);
    QComboBox* popup = viewer->PopupMenuLinee();
    auto refresh = [viewer] {
        viewer->TimerResoconto_Action();
        spin(60000, [viewer] { return !viewer->isRefreshing(); });
        viewer->TimerResoconto()->setMode(platform::Timer::ModeOff);
    };
    spin(200);
    Heartbeat heartbeat;
    Row row{QStringLiteral("report viewer, first load after choosing all lines (20 MB report), painted"),
            QStringLiteral("tail -n 100000 > /dev/null"), 2.0, {}, {}, 0, {}};
    for (int round = 0; round < rounds + 1; ++round) {
        popup->setCurrentIndex(popup->findData(100));
        refresh();
        viewer->FieldLog()->viewport()->repaint();
        spin(20);
        popup->setCurrentIndex(popup->findData(100000));
        heartbeat.start();
        QElapsedTimer clock;
        clock.start();
        refresh();
        viewer->FieldLog()->viewport()->repaint();
        const double ours = msSince(clock);
        spin(20);
        const double stall = heartbeat.longest();
        heartbeat.stop();

        QProcess tail;
        tail.setStandardOutputFile(QProcess::nullDevice());
        clock.restart();
        tail.start(QStringLiteral("tail"), {QStringLiteral("-n"), QStringLiteral("100000"), path});
        tail.waitForFinished(-1);
        const double anchor = msSince(clock);
        if (round == 0)
            continue;
        row.ours.push_back(ours);
        row.anchor.push_back(anchor);
        row.stall = std::max(row.stall, stall);
    }
    row.note = QStringLiteral("(lines shown: %1)").arg(viewer->FieldLog()->lineCount());
    g_rows.push_back(row);
    printRow(row);
    delete viewer;
}

// A report of 2 GB that is one line without a line end (a sparse file), shown
// under "all lines": what the viewer's first load costs in memory.
void benchReportOneLine(App& app)
{
    const QString path = app.WorkingMacDir + QStringLiteral("/radurir.log");
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write("one line ") < 0
            || !file.resize(2LL * 1024 * 1024 * 1024))
            return;
    }
    spin(100);
    const qint64 before = rssKb();
    resetPeakRss();
    WindowLog* viewer = WindowLog::instance();
    viewer->TimerResoconto()->setMode(platform::Timer::ModeOff);
    QComboBox* popup = viewer->PopupMenuLinee();
    popup->setCurrentIndex(popup->findData(100000));
    Heartbeat heartbeat;
    heartbeat.start();
    QElapsedTimer clock;
    clock.start();
    viewer->TimerResoconto_Action();
    spin(600000, [viewer] { return !viewer->isRefreshing(); });
    viewer->TimerResoconto()->setMode(platform::Timer::ModeOff);
    viewer->FieldLog()->viewport()->repaint();
    const double ms = msSince(clock);
    spin(20);
    const double stall = heartbeat.longest();
    heartbeat.stop();
    const qint64 peak = peakRssKb();
    std::printf("\nreport viewer, a 2 GB report of one line without a line end, all lines\n");
    std::printf("  %-52s %10.1f MB (%+.1f MB over the %.1f MB before)\n", "resident peak of this process", double(peak) / 1024,
                double(peak - before) / 1024, double(before) / 1024);
    std::printf("  %-52s %10.1f ms (the file read to find its lines; not a goal)\n", "first load", ms);
    std::printf("  %-52s %10.1f ms goal <= 50   %s\n", "longest main-thread stall", stall, stall <= 50 ? "MET" : "NOT MET");
    std::printf("  (characters shown: %lld)\n", qint64(viewer->FieldLog()->utf8().size()));
    g_limits.push_back({QStringLiteral("resident peak with a 2 GB one-line report shown (MB)"), double(peak) / 1024, 100,
                        QStringLiteral("MB")});
    g_limits.push_back({QStringLiteral("stall: a 2 GB one-line report's first load (ms)"), stall, 50, QStringLiteral("ms")});
    delete viewer;
    QFile::remove(path);
}

void benchReport(App& app, int rounds)
{
    const QString path = app.WorkingMacDir + QStringLiteral("/radurir.log");
    if (!writeReport(path))
        return;
    WindowLog* viewer = WindowLog::instance();
    viewer->TimerResoconto()->setMode(platform::Timer::ModeOff);
    viewer->PopupMenuLinee()->setCurrentIndex(viewer->PopupMenuLinee()->findData(100000));
    spin(200);
    Heartbeat heartbeat;
    Row row{QStringLiteral("report viewer, full refresh of 100,000 lines (20 MB report), painted"),
            QStringLiteral("tail -n 100000 > /dev/null"), 2.0, {}, {}, 0, {}};
    std::vector<double> tailCaptured;
    for (int round = 0; round < rounds + 1; ++round) {
        // Rewritten in place: the whole text is read again.
        {
            QFile file(path);
            file.open(QIODevice::ReadWrite);
            file.write(round % 2 ? "2" : "3");
        }
        heartbeat.start();
        QElapsedTimer clock;
        clock.start();
        viewer->TimerResoconto_Action();
        spin(60000, [viewer] { return !viewer->isRefreshing(); });
        viewer->TimerResoconto()->setMode(platform::Timer::ModeOff);
        viewer->FieldLog()->viewport()->repaint();
        const double ours = msSince(clock);
        spin(20);
        const double stall = heartbeat.longest();
        heartbeat.stop();

        // The anchor at its quickest: its output goes nowhere.
        QProcess tail;
        tail.setStandardOutputFile(QProcess::nullDevice());
        clock.restart();
        tail.start(QStringLiteral("tail"), {QStringLiteral("-n"), QStringLiteral("100000"), path});
        tail.waitForFinished(-1);
        const double anchor = msSince(clock);

        // Its output read through a pipe, for comparison.
        QProcess captured;
        clock.restart();
        captured.start(QStringLiteral("tail"), {QStringLiteral("-n"), QStringLiteral("100000"), path});
        qint64 bytes = 0;
        while (captured.waitForReadyRead(10000))
            bytes += captured.readAllStandardOutput().size();
        captured.waitForFinished();
        const double withOutput = msSince(clock);
        if (round == 0)
            continue;
        row.ours.push_back(ours);
        row.anchor.push_back(anchor);
        row.stall = std::max(row.stall, stall);
        tailCaptured.push_back(withOutput);
    }
    row.note = QStringLiteral("(tail -n 100000 with its output read through a pipe: %1 ms; lines shown: %2)")
                   .arg(median(tailCaptured), 0, 'f', 1)
                   .arg(viewer->FieldLog()->lineCount());
    g_rows.push_back(row);
    printRow(row);
    delete viewer;
    benchReportFirstLoad(path, rounds);
    benchReportOneLine(app);
}

QByteArray pluginText(int i)
{
    QByteArray text = "-- Bench plug-in " + QByteArray::number(i) + "\n";
    text += "PLUGIN_NAME = \"Bench " + QByteArray::number(i) + "\"\n";
    text += "PLUGIN_VERSION = \"1." + QByteArray::number(i % 10) + ".0\"\n";
    text += "PLUGIN_REQUIRE_VERSION = \"0." + QByteArray::number(i % 4) + ".0\"\n";
    for (int line = 0; line < 60; ++line)
        text += "local v" + QByteArray::number(line) + " = \"some Lua source to read through\"\n";
    return text;
}

// The process's peak resident size, in kB, since the last resetPeakRss().
qint64 peakRssKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

void resetPeakRss()
{
    QFile reset(QStringLiteral("/proc/self/clear_refs"));
    if (reset.open(QIODevice::WriteOnly))
        reset.write("5");
}

// The bytes the process's heap holds in use, every thread's included.
qint64 heapInUse()
{
    const struct mallinfo2 info = ::mallinfo2();
    return qint64(info.uordblks + info.hblkhd);
}

// count plug-ins and a twentieth as many other Lua files.
bool writePlugins(const QString& folder, int count)
{
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    for (int i = 0; i < count + count / 20; ++i) {
        const bool plugin = i < count;
        QFile file(folder + QStringLiteral("/%1%2.lua").arg(plugin ? "plugin_" : "module_").arg(i, 6, 10, QLatin1Char('0')));
        if (!file.open(QIODevice::WriteOnly) || file.write(plugin ? pluginText(i) : QByteArray("-- a module\nreturn {}\n")) < 0)
            return false;
    }
    return true;
}

// The switch to the Plug-ins tab until its whole list is painted, beside
// `grep -rl` over the same folder (the folder holds files only; `-r` spares
// a command line of 100,000 names).
void benchPluginsAt(App& app, WindowCtrl* window, int count, double goal, int rounds)
{
    const QString folder = app.WorkingMacDir + QStringLiteral("/src/lua");
    if (!writePlugins(folder, count))
        return;
    PluginsTab* tab = window->findChild<PluginsTab*>();
    PluginListModel* list = tab->model();
    window->TabPanel1()->setCurrentIndex(0);
    spin(200);
    const int asked = app.Daemon().versionQueries();
    Heartbeat heartbeat;
    Row row{QStringLiteral("Plug-ins tab switch, %1 plug-ins, whole list painted").arg(QLocale(QLocale::English).toString(count)),
            QStringLiteral("grep -rl PLUGIN_VERSION"), goal, {}, {}, 0, {}};
    qint64 peakKb = 0;
    for (int round = 0; round < rounds + 1; ++round) {
        window->TabPanel1()->setCurrentIndex(0);
        // The rows of the fill before go while nothing is measured.
        spin(300, [tab] { return !tab->isFilling(); });
        spin(30);
        const qint64 before = rssKb();
        resetPeakRss();
        heartbeat.start();
        QElapsedTimer clock;
        clock.start();
        window->TabPanel1()->setCurrentIndex(2);
        spin(600000, [tab] { return !tab->isFilling(); });
        window->repaint();
        const double ours = msSince(clock);
        spin(20);
        const double stall = heartbeat.longest();
        heartbeat.stop();
        peakKb = std::max(peakKb, peakRssKb() - before);

        QProcess grep;
        clock.restart();
        grep.setStandardOutputFile(QProcess::nullDevice());
        grep.setWorkingDirectory(folder);
        grep.start(QStringLiteral("grep"), {QStringLiteral("-rl"), QStringLiteral("PLUGIN_VERSION"), QStringLiteral(".")});
        grep.waitForFinished(-1);
        const double anchor = msSince(clock);
        if (round == 0)
            continue;
        row.ours.push_back(ours);
        row.anchor.push_back(anchor);
        row.stall = std::max(row.stall, stall);
    }
    const double ratio = median(row.ours) / std::max(1e-9, median(row.anchor));
    // What the listed rows hold: the heap with the list full, then empty.
    const int rows = list->rowCount();
    const qint64 full = heapInUse();
    list->takeAll();
    const qint64 perPlugin = rows ? (full - heapInUse()) / rows : 0;
    row.note = QStringLiteral("(rows listed: %1, %2 bytes of memory each; resident peak %3 MB over the size before a switch; "
                              "the daemon asked for its version %4 times over %5 switches%6)")
                   .arg(rows)
                   .arg(perPlugin)
                   .arg(double(peakKb) / 1024, 0, 'f', 1)
                   .arg(app.Daemon().versionQueries() - asked)
                   .arg(rounds + 1)
                   .arg(goal > 0 ? QString() : QStringLiteral("; ratio %1, no goal").arg(ratio, 0, 'f', 2));
    g_rows.push_back(row);
    printRow(row);
    window->TabPanel1()->setCurrentIndex(0);
}

void benchPlugins(App& app, WindowCtrl* window, int rounds)
{
    window->TriangoloOpzioni()->setChecked(true);
    benchPluginsAt(app, window, 1000, 1.5, rounds);
    benchPluginsAt(app, window, 10000, 1.0, rounds);
    benchPluginsAt(app, window, 100000, 0, std::max(1, rounds / 2));
    // The big folder goes, and the list's rows with the next fill.
    QDir(app.WorkingMacDir + QStringLiteral("/src/lua")).removeRecursively();
    QDir().mkpath(app.WorkingMacDir + QStringLiteral("/src/lua"));
    window->TriangoloOpzioni()->setChecked(false);
}

// The update window's engine does nothing; the bench raises its events.
class QuietEngine : public WindowUpdate::EngineCommands
{
public:
    QuietEngine() { WindowUpdate::setEngineCommands(this); }
    ~QuietEngine() override { WindowUpdate::setEngineCommands(nullptr); }
    void StartUpdateCheck(GD_Updater*) override {}
    void CheckUpdate_Engine(GD_Updater*) override {}
    void CheckUpdate_Modules(GD_Updater*) override {}
    void DownloadUpdate_Modules(GD_Updater*, const QString&) override {}
    void ResetUpdateProcess(GD_Updater* engine) override { emit engine->UpdateProcessStopped(engine); }
};

void benchDownload(App& app, int rounds)
{
    // A 51 MB package: the stand-in daemon and 50 MB that do not compress.
    QTemporaryDir packageDir;
    const QString package = packageDir.path() + QStringLiteral("/gandry_engine_osx.tar.gz");
    DaemonFixture::ArchiveSpec spec;
    QByteArray blob(50700000, Qt::Uninitialized);
    QRandomGenerator random(13);
    random.fillRange(reinterpret_cast<quint32*>(blob.data()), blob.size() / 4);
    spec.files[QStringLiteral("share/blob.bin")] = blob;
    spec.files[QStringLiteral("src/lua/new.lua")] = "PLUGIN_VERSION = \"1.0\"\n";
    if (!DaemonFixture::makeArchive(package, spec))
        return;
    QFile packageFile(package);
    packageFile.open(QIODevice::ReadOnly);
    const QByteArray body = packageFile.readAll();

    // The server answers from a thread of its own.
    QThread serverThread;
    serverThread.start();
    QObject inThread;
    inThread.moveToThread(&serverThread);
    HttpTestServer* server = nullptr;
    QMetaObject::invokeMethod(&inThread, [&] {
        server = new HttpTestServer;
        server->listen();
        HttpTestServer::Route route;
        route.body = body;
        route.contentType = "application/x-gzip";
        server->setRoute(QString::fromLatin1(UpdaterTestBed::kFolder) + QStringLiteral("gandry_engine_osx.tar.gz"), route);
    }, Qt::BlockingQueuedConnection);
    const QString folderUrl = server->baseUrl() + QString::fromLatin1(UpdaterTestBed::kFolder);
    app.EngineVersionDownloadURL = folderUrl;
    app.EngineVersionDownloadFileName = QStringLiteral("gandry_engine_osx.tar.gz");

    QuietEngine engine;
    RecordingModal modal;
    Heartbeat heartbeat;
    Row row{QStringLiteral("daemon package download + checked unpack, %1 MB").arg(body.size() / 1e6, 0, 'f', 0),
            QStringLiteral("curl -o + tar xzf"), 1.5, {}, {}, 0, {}};
    QTemporaryDir curlDir;
    QString outcome;
    for (int round = 0; round < rounds + 1; ++round) {
        WindowUpdate* w = WindowUpdate::instance();
        GD_Updater* e = w->UpdaterEngine();
        emit e->application_check_starting(e, QString());
        emit e->application_check_done(e, QStringLiteral("0"), QString());
        emit e->engine_check_starting(e, QString());
        emit e->engine_check_done(e, QStringLiteral("9.9.9"), QString());
        spin(50);
        heartbeat.start();
        QElapsedTimer clock;
        clock.start();
        w->BottoneOK()->click();
        spin(120000, [w] { return !w->UpdateHTTPSocket()->IsRunning() && !w->isInstallingPackage(); });
        const double ours = msSince(clock);
        spin(20);
        const double stall = heartbeat.longest();
        heartbeat.stop();
        outcome = w->StatusText().trimmed();
        w->close();
        delete w;

        QDir(curlDir.path()).removeRecursively();
        QDir().mkpath(curlDir.path());
        const QString target = curlDir.path() + QStringLiteral("/p.tar.gz");
        clock.restart();
        QProcess::execute(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-o"), target,
                                                   folderUrl + QStringLiteral("gandry_engine_osx.tar.gz")});
        QProcess::execute(QStringLiteral("tar"), {QStringLiteral("xzf"), target, QStringLiteral("-C"), curlDir.path()});
        const double anchor = msSince(clock);
        if (round == 0)
            continue;
        row.ours.push_back(ours);
        row.anchor.push_back(anchor);
        row.stall = std::max(row.stall, stall);
    }
    row.note = QStringLiteral("(the window's last status: \"%1\")").arg(outcome);
    g_rows.push_back(row);
    printRow(row);
    QMetaObject::invokeMethod(&inThread, [&] { delete server; }, Qt::BlockingQueuedConnection);
    serverThread.quit();
    serverThread.wait();
    QDir(app.WorkingMacDir + QStringLiteral("/share")).removeRecursively();
}

// Runs a command line through /bin/sh -c, spawned directly: the cheapest way
// to run anything through the shell. Answers the time it took, ms (-1: it
// could not be started).
double runShell(const char* command)
{
    char sh[] = "sh";
    char dashC[] = "-c";
    std::string line(command);
    char* argv[] = {sh, dashC, line.data(), nullptr};
    // Its output goes nowhere.
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    QElapsedTimer clock;
    clock.start();
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, "/bin/sh", &actions, nullptr, argv, environ);
    if (spawned == 0)
        ::waitpid(pid, nullptr, 0);
    const double ms = msSince(clock);
    ::posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? ms : -1;
}

int processesOnTheMachine()
{
    int count = 0;
    QDirIterator it(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        bool number = false;
        it.next();
        it.fileName().toInt(&number);
        count += number ? 1 : 0;
    }
    return count;
}

// One probe of the daemon (the daemon service, the process list read
// in-process) beside a shell doing nothing, with 0, 500 and 5,000 more
// sleeping processes on the machine; the ps | grep pipeline that did the job
// before is shown beside them.
void benchProbe(App& app, int rounds)
{
    const QString binary = app.DaemonBinaryName;
    const QByteArray pipeline = (QStringLiteral("ps -x -o pid -o command | grep ") + platform::ShellQuote(binary)
                                 + QStringLiteral(" | grep -v grep | grep -v ")
                                 + platform::ShellQuote(binary + QLatin1Char(' ') + app.ModulesVersionCheckCommand))
                                    .toLocal8Bit();
    for (int extra : {0, 500, 5000}) {
        const Crowd sleepers(extra);
        QThread::msleep(300);
        Row row{QStringLiteral("one daemon probe, daemon running, %1 more sleeping processes").arg(extra),
                QStringLiteral("/bin/sh -c true"), 0.05, {}, {}, -1, {}};
        std::vector<double> pipelineMs;
        int found = -1;
        for (int round = 0; round < rounds * 5; ++round) {
            QElapsedTimer clock;
            clock.start();
            found = app.Daemon().GetPID();
            row.ours.push_back(msSince(clock));
            row.anchor.push_back(runShell("true"));
            if (round % 5 == 0)
                pipelineMs.push_back(runShell(pipeline.constData()));
        }
        row.note = QStringLiteral("(%1 of %2 sleepers started; %3 processes on the machine; the daemon %4;\n"
                                  "   the ps | grep pipeline: %5 ms)")
                       .arg(sleepers.count())
                       .arg(extra)
                       .arg(processesOnTheMachine())
                       .arg(found > 0 ? QStringLiteral("found") : QStringLiteral("NOT found"))
                       .arg(median(pipelineMs), 0, 'f', 2);
        g_rows.push_back(row);
        printRow(row);
    }
}

// The daemon stopped: a probe answers what is known without reading the
// process table; looking for the daemon (what the opening of its file, a
// start or the slow safety look asks for) runs off the main thread, which it
// may hold up for at most 5 ms.
void benchProbeStopped(App& app, int rounds)
{
    DaemonService& service = app.Daemon();
    for (int extra : {0, 500, 5000}) {
        const Crowd sleepers(extra);
        QThread::msleep(300);
        Row probe{QStringLiteral("one daemon probe, daemon stopped, %1 more sleeping processes").arg(extra),
                  QStringLiteral("/bin/sh -c true"), 0.05, {}, {}, -1, {}};
        Row look{QStringLiteral("looking for a stopped daemon, %1 more processes: main-thread block").arg(extra),
                 QString(), 0, {}, {}, -1, {}};
        look.limitMs = 5;
        std::vector<double> lookMs;
        Heartbeat heartbeat;
        double beatLate = 0;
        int found = 0;
        for (int round = 0; round < rounds * 5; ++round) {
            QElapsedTimer clock;
            clock.start();
            found = std::max(found, service.GetPID());
            probe.ours.push_back(msSince(clock));
            probe.anchor.push_back(runShell("true"));

            // A full look (every process read again), as after the daemon's
            // file was opened; the main thread only hears its answer. It
            // waits in an event loop of its own (no spinning), so its own
            // processor time until the answer is the look's work on it.
            bool answered = false;
            QEventLoop wait;
            const QMetaObject::Connection c = QObject::connect(&service, &DaemonService::lookAnswered, &wait,
                                                               [&answered, &wait] {
                                                                   answered = true;
                                                                   wait.quit();
                                                               });
            QTimer::singleShot(5000, &wait, &QEventLoop::quit);
            heartbeat.start();
            const double cpuBefore = mainThreadCpuMs();
            clock.restart();
            service.finder().look(true);
            const double held = msSince(clock);
            if (!answered)
                wait.exec();
            lookMs.push_back(msSince(clock));
            const double worked = mainThreadCpuMs() - cpuBefore;
            beatLate = std::max(beatLate, std::max(0.0, heartbeat.longest() - 10.0));
            heartbeat.stop();
            QObject::disconnect(c);
            look.ours.push_back(std::max(held, worked));
        }
        probe.note = QStringLiteral("(%1 of %2 sleepers started; %3 processes on the machine; the daemon %4)")
                         .arg(sleepers.count())
                         .arg(extra)
                         .arg(processesOnTheMachine())
                         .arg(found > 0 ? QStringLiteral("FOUND") : QStringLiteral("not found"));
        look.note = QStringLiteral("(ours: the longer of the call and the main thread's processor time from the call to\n"
                                   "   the answer; the look itself, on its own thread, until its answer: %1 ms, median;\n"
                                   "   a 10 ms beat meanwhile came at worst %2 ms late, the machine's scheduling included)")
                        .arg(median(lookMs), 0, 'f', 2)
                        .arg(beatLate, 0, 'f', 1);
        for (Row* row : {&probe, &look}) {
            g_rows.push_back(*row);
            printRow(*row);
        }
    }
}

void benchTick(App& app, WindowCtrl* window, int rounds)
{
    Heartbeat heartbeat;
    const QByteArray pipeline = (QStringLiteral("ps -x -o pid -o command | grep ")
                                 + platform::ShellQuote(app.DaemonBinaryName) + QStringLiteral(" | grep -v grep"))
                                    .toLocal8Bit();
    Row row{QStringLiteral("status-loop tick, daemon running"), QStringLiteral("/bin/sh -c true"), 0.05, {}, {}, 0, {}};
    std::vector<double> pipelineMs;
    for (int round = 0; round < rounds * 5 + 1; ++round) {
        heartbeat.start();
        QElapsedTimer clock;
        clock.start();
        window->TimerControllo_Action();
        const double ours = msSince(clock);
        spin(12);
        row.stall = std::max(row.stall, heartbeat.longest());
        heartbeat.stop();
        const double anchor = runShell("true");
        if (round == 0)
            continue;   // the first tick after the start draws the running state
        row.ours.push_back(ours);
        row.anchor.push_back(anchor);
        if (round % 5 == 0)
            pipelineMs.push_back(runShell(pipeline.constData()));
    }
    row.note = QStringLiteral("(the ps | grep pipeline the probe replaced: %1 ms)").arg(median(pipelineMs), 0, 'f', 2);
    g_rows.push_back(row);
    printRow(row);
}

// A daemon that never answers: the title's, the about box's and the
// parameters list's questions each run until their time-out, while the event
// loop goes on.
void benchSilentDaemon(App& app, WindowCtrl* window, RecordingDialogs& dialogs)
{
    DaemonAnswers& answers = app.Daemon().Answers();
    const int pause = answers.RetryPause;
    answers.RetryPause = 0;   // every need asks anew
    qputenv("RADURIR_ANSWER_SLEEP", "30");
    Heartbeat heartbeat;
    Row row{QStringLiteral("silent daemon: title, about box, parameters list (each until its time-out)"), QString(),
            0, {}, {}, 0, {}};
    auto measure = [&](const std::function<void()>& ask, const std::function<bool()>& told) {
        heartbeat.start();
        QElapsedTimer clock;
        clock.start();
        ask();
        spin(DaemonCommands::AnswerTimeOut + 3000, told);
        row.ours.push_back(msSince(clock));
        row.stall = std::max(row.stall, heartbeat.longest());
        heartbeat.stop();
    };
    // A daemon file changed since its last answer: the title asks again.
    QFile daemon(app.WorkingMacDir + QLatin1Char('/') + app.DaemonBinaryName);
    if (daemon.open(QIODevice::ReadWrite)) {
        daemon.setFileTime(QDateTime::currentDateTime().addSecs(1), QFileDevice::FileModificationTime);
        daemon.close();
    }
    measure([&] { window->ParseVersion(); },
            [&] { return window->windowTitle().endsWith(QStringLiteral("did not answer)")); });
    QPointer<WindowAboutBox> about;
    measure([&] { about = WindowAboutBox::instance(); },
            [&] { return about->StaticText4()->text().contains(QStringLiteral("(no answer)")); });
    delete about;
    const qsizetype told = dialogs.messages.size();
    measure([&] { window->BottoneParametri()->click(); }, [&] { return dialogs.messages.size() > told; });
    qunsetenv("RADURIR_ANSWER_SLEEP");
    answers.RetryPause = pause;
    row.note = QStringLiteral("(the daemon's answers are asked in the background; time-out %1 ms)")
                   .arg(answers.TimeOut);
    g_rows.push_back(row);
    printRow(row);
}

// The CPU time of a process and of its descendants alive now: each thread's
// time on a CPU in ns (/proc/PID/task/TID/schedstat), by thread id; and the
// time of its children already ended and waited for, in clock ticks.
struct CpuTimes {
    std::map<qint64, qint64> threadNs;
    std::map<qint64, QByteArray> threadName;
    long long endedChildrenTicks = 0;
    int processes = 0;
};

QByteArray readProcFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The fields of /proc/PID/stat after the command's closing parenthesis.
QList<QByteArray> statFields(qint64 pid)
{
    const QByteArray text = readProcFile(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype close = text.lastIndexOf(')');
    return close < 0 ? QList<QByteArray>() : text.mid(close + 2).split(' ');
}

CpuTimes cpuTimes(qint64 pid)
{
    // Who is whose child, for every process on the machine.
    std::multimap<qint64, qint64> children;
    QDirIterator it(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        bool number = false;
        const qint64 id = it.fileName().toLongLong(&number);
        if (number)
            children.emplace(statFields(id).value(1).toLongLong(), id);
    }
    CpuTimes times;
    std::vector<qint64> pending{pid};
    while (!pending.empty()) {
        const qint64 process = pending.back();
        pending.pop_back();
        ++times.processes;
        const auto range = children.equal_range(process);
        for (auto child = range.first; child != range.second; ++child)
            pending.push_back(child->second);
        QDirIterator tasks(QStringLiteral("/proc/%1/task").arg(process), QDir::Dirs | QDir::NoDotAndDotDot);
        while (tasks.hasNext()) {
            tasks.next();
            const QByteArray schedstat = readProcFile(tasks.filePath() + QStringLiteral("/schedstat"));
            const qint64 thread = tasks.fileName().toLongLong();
            times.threadNs[thread] = schedstat.split(' ').value(0).toLongLong();
            times.threadName[thread] = readProcFile(tasks.filePath() + QStringLiteral("/comm")).trimmed();
        }
    }
    const QList<QByteArray> fields = statFields(pid);
    times.endedChildrenTicks = fields.value(13).toLongLong() + fields.value(14).toLongLong();
    return times;
}

// The CPU time of programs over the same seconds: every thread's, and that
// of their children that ended meanwhile; % of one core each.
std::vector<double> idlePercents(const std::vector<qint64>& pids, int seconds, CpuTimes* firstAfter = nullptr,
                                 QString* firstByThread = nullptr)
{
    const double tick = 1e9 / double(::sysconf(_SC_CLK_TCK));
    std::vector<CpuTimes> before;
    for (const qint64 pid : pids)
        before.push_back(cpuTimes(pid));
    QElapsedTimer clock;
    clock.start();
    QThread::sleep(seconds);
    std::vector<double> percents;
    for (size_t i = 0; i < pids.size(); ++i) {
        const CpuTimes now = cpuTimes(pids[i]);
        const double elapsedNs = double(clock.nsecsElapsed());
        double threadsNs = 0;
        std::map<QByteArray, double> byName;
        for (const auto& [thread, ns] : now.threadNs) {
            const auto was = before[i].threadNs.find(thread);
            const double used = double(ns - (was == before[i].threadNs.end() ? 0 : was->second));
            threadsNs += used;
            const auto name = now.threadName.find(thread);
            byName[name == now.threadName.end() ? QByteArray() : name->second] += used;
        }
        if (i == 0 && firstByThread) {
            QStringList parts;
            for (const auto& [name, used] : byName)
                parts << QStringLiteral("%1 %2 %").arg(QString::fromUtf8(name)).arg(100.0 * used / elapsedNs, 0, 'f', 3);
            *firstByThread = parts.join(QStringLiteral(", "));
        }
        const double endedNs = double(now.endedChildrenTicks - before[i].endedChildrenTicks) * tick;
        if (i == 0 && firstAfter)
            *firstAfter = now;
        percents.push_back(100.0 * (threadsNs + endedNs) / elapsedNs);
    }
    return percents;
}

// Idle CPU of the program (bin/tolvane, its window shown) over `seconds`,
// the daemon running and then stopped, each with 0, 500 and 5,000 more
// sleeping processes of the same user.
void benchCpu(int seconds)
{
    ProgramHome home;
    if (!home.prepare(true))
        return;
    DaemonFixture daemons;
    daemons.watch(home.working());
    QProcess program;
    program.setProcessEnvironment(home.environment());
    program.setProgram(TempHome::binDir() + QStringLiteral("/tolvane"));
    program.start();
    if (!program.waitForStarted() || DaemonFixture::waitForPids(home.working(), 15000).isEmpty()) {
        std::printf("\nidle CPU: the program or its daemon did not start\n");
        return;
    }
    // Beside it, over the same seconds: a bare Qt program whose window is
    // shown and whose timer wakes it each second to do nothing, the least a
    // program that looks once a second can cost on this machine.
    QProcess anchor;
    anchor.setProcessEnvironment(home.environment());
    anchor.setStandardOutputFile(QProcess::nullDevice());
    anchor.start(QStringLiteral(BENCH_BARE_WINDOW), {QStringLiteral("--tick")});
    const qint64 anchorPid = anchor.waitForStarted() ? anchor.processId() : 0;
    QThread::sleep(3);
    for (const bool running : {true, false}) {
        if (!running) {
            // Ended from outside (crash-safe is off): the program shows it stopped.
            daemons.killAll();
            QThread::sleep(3);
        }
        for (int extra : {0, 500, 5000}) {
            const Sleepers sleepers(extra);
            // Past the first looks that read the new processes (the
            // program's safety look every 10 s reads a process first seen
            // young once more at the look after: two looks, 20 s) and, the
            // daemon just gone, those that begin its search: what is
            // measured is the steady idle.
            QThread::sleep(22);
            CpuTimes after;
            std::vector<qint64> measured{program.processId()};
            if (anchorPid > 0)
                measured.push_back(anchorPid);
            QString byThread;
            const std::vector<double> percents = idlePercents(measured, seconds, &after, &byThread);
            const double percent = percents.front();
            const double goal = extra > 500 ? 0.1 : 0.05;
            const QString state = running ? QStringLiteral("running") : QStringLiteral("stopped");
            const Limit limit{QStringLiteral("idle CPU, daemon %1, %2 more processes (% of a core)").arg(state).arg(extra),
                              percent, goal, QStringLiteral("%")};
            std::printf("\nidle CPU of the program, its window shown, the daemon %s, %d s, %d more sleeping "
                        "processes\n",
                        qPrintable(state), seconds, sleepers.count());
            printLimit(QStringLiteral("% of one core"), limit);
            std::printf("  (its %zu threads in %d processes; %d processes on the machine; the daemon %s)\n",
                        after.threadNs.size(), after.processes, processesOnTheMachine(),
                        DaemonFixture::pidsRunningFrom(home.working()).isEmpty() ? "not running" : "running");
            std::printf("  (by thread: %s)\n", qPrintable(byThread));
            if (percents.size() > 1)
                std::printf("  (beside it: a bare Qt program, its window shown, woken each second by a timer that\n"
                            "   does nothing: %.3f %% over the same seconds)\n",
                            percents[1]);
            g_limits.push_back(limit);
        }
    }
    ::kill(pid_t(program.processId()), SIGTERM);
    if (!program.waitForFinished(5000))
        program.kill();
    anchor.terminate();
    if (!anchor.waitForFinished(5000))
        anchor.kill();
    daemons.killAll();
}

void benchMemory()
{
    ProgramHome home;
    if (!home.prepare(true))
        return;
    DaemonFixture daemons;
    daemons.watch(home.working());
    runChildProcess(QStringLiteral("start"), home.environment());   // installs and starts the daemon
    const ChildRun ticks = runChildProcess(QStringLiteral("ticks"), home.environment());
    if (!writeReport(home.working() + QStringLiteral("/radurir.log")))
        return;
    const ChildRun report = runChildProcess(QStringLiteral("report"), home.environment());
    daemons.killAll();
    const double atStart = ticks.values.value("rss").toDouble() / 1024;
    const double afterTicks = ticks.values.value("rss-ticks").toDouble() / 1024;
    const double withReport = report.values.value("rss-report").toDouble() / 1024;
    std::printf("\nmemory (VmRSS of the program, installed, daemon running)\n");
    const Limit limits[] = {
        {QStringLiteral("RSS growth over 3,600 ticks (MB)"), afterTicks - atStart, 1.0, QStringLiteral("MB")},
        {QStringLiteral("RSS with a 100,000-line report open (MB)"), withReport, 80, QStringLiteral("MB")}};
    std::printf("  %-44s %14.1f MB\n", "after start", atStart);
    printLimit(QStringLiteral("growth over 3,600 ticks"), limits[0]);
    printLimit(QStringLiteral("with a 100,000-line report open"), limits[1]);
    std::printf("  (%s report lines shown)\n", report.values.value("lines").constData());
    g_limits.insert(g_limits.end(), std::begin(limits), std::end(limits));
}

// Not a goal of its own: the update engine's reading of the updater's
// metadata, beside the updater alone.
void benchUpdater(int rounds)
{
    UpdaterTestBed bed;
    if (!bed.isValid())
        return;
    QList<UpdaterCatalog::Module> modules;
    for (int i = 0; i < 500; ++i) {
        UpdaterCatalog::Module m(QStringLiteral("bench.module_%1").arg(i, 3, 10, QLatin1Char('0')));
        m.localVersion = QStringLiteral("1.0.%1").arg(i);
        m.localPathOld = QStringLiteral("./src/lua/bench/module_%1.lua").arg(i);
        m.version = QStringLiteral("1.1.%1").arg(i);
        m.shouldUpdate = i % 3 == 0 ? QStringLiteral("true") : QStringLiteral("false");
        modules << m;
    }
    bed.catalog().setMetadata(modules);
    const AppBase* a = bed.app();
    const QString command = QStringLiteral("cd ") + a->WorkingUNIXDir + QStringLiteral(";./") + a->DaemonBinaryName
                            + QLatin1Char(' ') + a->ModulesVersionCheckCommand + QLatin1Char(' ') + a->ModulesFetchDataCommand;
    Row row{QStringLiteral("plug-in metadata check of 500 modules (fast mode), not a goal"),
            QStringLiteral("the stand-in updater alone"), 0, {}, {}, -1, {}};
    for (int round = 0; round < rounds; ++round) {
        platform::Shell shell;
        QElapsedTimer clock;
        clock.start();
        shell.Execute(command);
        row.anchor.push_back(msSince(clock));

        GD_Updater engine;
        engine.FastCheckMode = true;
        QEventLoop loop;
        QObject::connect(&engine, &GD_Updater::modules_check_done, &loop, &QEventLoop::quit);
        QObject::connect(&engine, &GD_Updater::UpdateProcessError, &loop, &QEventLoop::quit);
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        clock.restart();
        engine.CheckUpdate_Modules();
        loop.exec();
        row.ours.push_back(msSince(clock));
    }
    std::vector<double> shares;
    for (size_t i = 0; i < row.ours.size(); ++i)
        shares.push_back(row.ours[i] - row.anchor[i]);
    row.note = QStringLiteral("(the engine's own share, median of the rounds' differences: %1 ms)")
                   .arg(median(shares), 0, 'f', 1);
    g_rows.push_back(row);
    printRow(row);
}

// --- Following a daemon -----------------------------------------------------------------

// The processor time this process has used (every thread), in milliseconds.
double processCpuMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Runs the event loop for ms milliseconds, asleep between events.
void idleFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The daemon service in this process, its status loop ticking each second as
// in the program: its idle cost following a daemon that forked (in the
// launch's session, or detached into a session of its own and "/") beside a
// plain one, with 0, 500 and 5,000 more sleeping processes; and a start that
// takes 8 s with 5,000 more. The processor time of the whole process (the
// finder's thread included) over the seconds, then the longest stall of the
// main thread over a few more.
void benchFollow(int seconds)
{
    TempHome home;
    DaemonFixture daemons;
    AppBase app;
    app.AppName = QStringLiteral("Tolvane");
    app.DaemonBinaryName = QStringLiteral("radurir");
    app.ModulesVersionCheckCommand = QStringLiteral("-e updater.lua php");
    app.WorkingMacDir = home.workingDir();
    app.WorkingUNIXDir = platform::ShellEscapePath(home.workingDir()) + QLatin1Char('/');
    app.placeDaemon();
    DaemonService& service = app.Daemon();
    if (!daemons.installInto(home.workingDir()))
        return;
    const auto settingsFor = [](const QString& more) {
        DaemonSettings settings;
        settings.options.customParam = true;
        settings.options.customLine =
            QStringLiteral("-b 127.0.0.1 -p %1 %2").arg(DaemonFixture::freePort()).arg(more);
        return settings;
    };
    const int stallSeconds = std::max(3, seconds / 4);
    struct Kind {
        const char* name;
        QByteArray background;
        QString more;
    };
    const Kind kinds[] = {{"plain", QByteArray(), QString()},
                          {"forked, in its session", QByteArray("session"), QString()},
                          {"detached (daemon(3): a session of its own, \"/\")", QByteArray(), QStringLiteral("-d")}};
    service.watch().begin(false);
    for (const Kind& kind : kinds) {
        if (kind.background.isEmpty())
            qunsetenv("RADURIR_BACKGROUND");
        else
            qputenv("RADURIR_BACKGROUND", kind.background);
        service.setSettings(settingsFor(kind.more));
        service.StartDaemon();
        if (!spin(30000, [&service] { return service.state() == DaemonService::State::Running; })) {
            std::printf("\nfollowing a daemon (%s): it did not start\n", kind.name);
            continue;
        }
        for (const int extra : {0, 500, 5000}) {
            const Crowd sleepers(extra);
            idleFor(2000);
            const double cpuBefore = processCpuMs();
            QElapsedTimer clock;
            clock.start();
            idleFor(seconds * 1000);
            const double percent = 100.0 * (processCpuMs() - cpuBefore) / msSince(clock);
            Heartbeat heartbeat;
            heartbeat.start();
            idleFor(stallSeconds * 1000);
            const double stall = heartbeat.longest();
            heartbeat.stop();
            const double goal = extra > 500 ? 0.1 : 0.05;
            const Limit limits[] = {
                {QStringLiteral("idle CPU following a daemon, %1, %2 more processes (% of a core)")
                     .arg(QLatin1String(kind.name))
                     .arg(extra),
                 percent, goal, QStringLiteral("%")},
                {QStringLiteral("stall following a daemon, %1, %2 more processes (ms)")
                     .arg(QLatin1String(kind.name))
                     .arg(extra),
                 stall, 50, QStringLiteral("ms")}};
            std::printf("\nfollowing a daemon, %s, its status loop ticking each second, %d s, %d more sleeping "
                        "processes (the daemon service in this process; step %s, pid %d)\n",
                        kind.name, seconds, sleepers.count(), QMetaEnum::fromType<DaemonService::Step>().valueToKey(
                                                                        int(service.step())),
                        service.GetPID());
            printLimit(QStringLiteral("% of one core, the whole process"), limits[0]);
            printLimit(QStringLiteral("longest main-thread stall over %1 s").arg(stallSeconds), limits[1]);
            g_limits.insert(g_limits.end(), std::begin(limits), std::end(limits));
        }
        service.StopDaemon();
        spin(30000, [&service] { return service.isStopped(); });
    }
    qunsetenv("RADURIR_BACKGROUND");

    // A start that takes 8 s (a loaded machine, a daemon reading many
    // accounts), 5,000 more processes beside it; then the same where the
    // kernel keeps no lists of children (played: platform::refuseChildLists),
    // where a look at the launch's lineage lists every process, on a worker.
    if (daemons.installSlowInto(home.workingDir(), 8.0)) {
        service.setSettings(settingsFor(QString()));
        const Crowd sleepers(5000);
        for (const bool lists : {true, false}) {
            platform::refuseChildLists(!lists);
            const QString kernel = lists ? QString() : QStringLiteral(", no lists of children");
            idleFor(2000);
            Heartbeat heartbeat;
            heartbeat.start();
            const double cpuBefore = processCpuMs();
            const double mainBefore = mainThreadCpuMs();
            const int listingsBefore = platform::childrenListings();
            QElapsedTimer clock;
            clock.start();
            // Asleep in the event loop until the start has ended, as the program is.
            QEventLoop loop;
            QObject::connect(&service, &DaemonService::stateChanged, &loop,
                             [&loop](DaemonService::State, DaemonService::State now) {
                                 if (now != DaemonService::State::Starting)
                                     loop.quit();
                             });
            QTimer::singleShot(60000, &loop, &QEventLoop::quit);
            service.StartDaemon();
            if (service.state() == DaemonService::State::Starting)
                loop.exec();
            const double took = msSince(clock);
            const double percent = 100.0 * (processCpuMs() - cpuBefore) / took;
            const double mainPercent = 100.0 * (mainThreadCpuMs() - mainBefore) / took;
            const double stall = heartbeat.longest();
            const int listings = platform::childrenListings() - listingsBefore;
            heartbeat.stop();
            // The main thread's share has a goal; the whole process's (the
            // finder's fresh look at the start and its looks at the daemon's
            // file being opened, and the listings without the kernel's lists,
            // on threads of their own) is shown beside it.
            const Limit limits[] = {
                {QStringLiteral("main-thread CPU during an 8-s start, 5000 more processes%1 (% of a core)").arg(kernel),
                 mainPercent, 1.0, QStringLiteral("%")},
                {QStringLiteral("stall during an 8-s start, 5000 more processes%1 (ms)").arg(kernel), stall, 50,
                 QStringLiteral("ms")}};
            std::printf("\na start that takes 8 s, %d more sleeping processes%s: %.1f s until %s\n", sleepers.count(),
                        qPrintable(kernel), took / 1000,
                        service.state() == DaemonService::State::Running ? "running" : "it ended");
            printLimit(QStringLiteral("% of one core, the main thread"), limits[0]);
            printLimit(QStringLiteral("longest main-thread stall"), limits[1]);
            std::printf("  (the whole process, the finder's thread and the workers included: %.3f %% of one core;\n"
                        "   listings of every process for the launch's lineage: %d, %.1f a second)\n",
                        percent, listings, 1000.0 * listings / took);
            g_limits.insert(g_limits.end(), std::begin(limits), std::end(limits));
            service.StopDaemon();
            spin(30000, [&service] { return service.isStopped(); });
        }
        platform::refuseChildLists(false);
    }
    service.watch().end();
    daemons.killAll();
}

// The program in this process for the rows that drive its windows.
int runInProcess(int argc, char** argv, int rounds, int cpuSeconds, const QStringList& only, const QString& display)
{
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    auto wanted = [&only](const char* name) { return only.isEmpty() || only.contains(QLatin1String(name)); };
#ifdef NDEBUG
    std::printf("build: optimised (Release)\n");
#else
    std::printf("build: not optimised; quote the figures of a Release build (build-release/)\n");
#endif
    g_platform = QGuiApplication::platformName() + QStringLiteral(", ") + display;
    std::printf("platform: %s\nmachine: %d cores, load %s", qPrintable(g_platform), QThread::idealThreadCount(), [] {
        static QByteArray text;
        text = readProcFile(QStringLiteral("/proc/loadavg"));
        return text.constData();
    }());
    std::printf("processes on the machine: %d\n", processesOnTheMachine());

    if (wanted("startup"))
        benchStartup(rounds);
    if (wanted("first"))
        benchFirstStart(rounds);

    if (wanted("report") || wanted("plugins") || wanted("download") || wanted("tick") || wanted("probe")
        || wanted("silent")) {
        TempHome home;
        RecordingDialogs dialogs;
        DaemonFixture daemons;
        App app;
        LocalizationModule::setLanguage(QStringLiteral("EN"));
        app.AppName = QStringLiteral("Tolvane");
        app.AppVersion = QStringLiteral("2.9");
        app.DisableDonationWindow = true;
        app.DaemonBinaryName = QStringLiteral("radurir");
        app.ModulesVersionCheckCommand = QStringLiteral("-e updater.lua php");
        app.WorkingMacDir = home.workingDir();
        app.WorkingUNIXDir = platform::ShellEscapePath(home.workingDir()) + QLatin1Char('/');
        app.placeDaemon();
        if (!daemons.installInto(home.workingDir()))
            return 1;
        if (wanted("report"))
            benchReport(app, rounds);
        WindowCtrl* window = WindowCtrl::instance();
        window->TimerControllo()->setMode(platform::Timer::ModeOff);
        window->CheckPorta()->setChecked(true);
        window->FieldPorta()->setText(QString::number(DaemonFixture::freePort()));
        spin(200);
        if (wanted("plugins"))
            benchPlugins(app, window, rounds);
        if (wanted("tick") || wanted("probe")) {
            window->StartDaemon();
            if (!DaemonFixture::waitForPids(home.workingDir()).isEmpty()) {
                // Found by the service (looked for off the main thread).
                spin(10000, [&app] { return app.Daemon().GetPID() > 1; });
                window->TimerControllo_Action();
                if (wanted("probe"))
                    benchProbe(app, rounds);
                if (wanted("tick"))
                    benchTick(app, window, rounds);
            }
            window->StopDaemon();
            daemons.killAll();
            if (wanted("probe")) {
                spin(2000, [&app] { return !app.Daemon().isRunning(); });
                benchProbeStopped(app, rounds);
            }
        }
        if (wanted("download"))
            benchDownload(app, rounds);
        if (wanted("silent"))
            benchSilentDaemon(app, window, dialogs);
        app.ReopenWindow = true;
        window->close();
    }
    if (wanted("updater"))
        benchUpdater(rounds);
    if (wanted("memory"))
        benchMemory();
    if (wanted("cpu") && cpuSeconds > 0)
        benchCpu(cpuSeconds);
    if (wanted("follow") && cpuSeconds > 0)
        benchFollow(std::max(10, cpuSeconds / 3));

    // The table of goals.
    std::printf("\nall goals, on %s\n%-70s %12s  %-22s %s\n", qPrintable(g_platform), "row", "figure", "goal", "");
    for (const Row& row : g_rows) {
        if (row.limitMs > 0)
            std::printf("%-70s %9.1f ms  %-22s %s\n", qPrintable(row.name.left(70)), rowFigure(row),
                        rowGoal(row).constData(), verdict(rowMet(row)));
        else if (row.goal > 0)
            std::printf("%-70s %10.3f x  %-22s %s\n", qPrintable(row.name.left(70)), rowRatio(row),
                        rowGoal(row).constData(), verdict(rowMet(row)));
        else
            std::printf("%-70s %10.3f x  %-22s\n", qPrintable(row.name.left(70)), rowRatio(row),
                        rowGoal(row).constData());
        if (row.stall >= 0)
            std::printf("%-70s %9.1f ms  %-22s %s\n", qPrintable((QStringLiteral("stall: ") + row.name).left(70)),
                        row.stall, "<= 50 ms", verdict(row.stall <= 50));
    }
    for (const Limit& limit : g_limits)
        std::printf("%-70s %12.3f  %-22s %s\n", qPrintable(limit.name.left(70)), limit.value,
                    qPrintable(QStringLiteral("<= %1 %2").arg(limit.goal).arg(limit.unit)),
                    verdict(limit.value <= limit.goal));
    return 0;
}

// A session bus of the bench's own, as a desktop has one (the menu bar and the
// tray ask it); ended by its id.
class SessionBus
{
public:
    bool start(QString* why)
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return fail(why, "no pipe");
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(fds[0]);
            ::dup2(fds[1], 1);
            const int null = ::open("/dev/null", O_WRONLY);
            if (null >= 0)
                ::dup2(null, 2);
            ::execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1",
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        if (m_pid < 0) {
            ::close(fds[0]);
            return fail(why, "cannot fork");
        }
        QByteArray address;
        pollfd wait{fds[0], POLLIN, 0};
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!address.contains('\n') && std::chrono::steady_clock::now() < deadline) {
            if (::poll(&wait, 1, 200) > 0) {
                char buffer[256];
                const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
                if (got <= 0)
                    break;
                address.append(buffer, int(got));
            }
        }
        ::close(fds[0]);
        if (!address.contains('\n'))
            return fail(why, "dbus-daemon did not start");
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address.trimmed().constData(), 1);
        return true;
    }
    ~SessionBus()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }

private:
    static bool fail(QString* why, const char* text)
    {
        *why = QString::fromLatin1(text);
        return false;
    }
    pid_t m_pid = -1;
};

} // namespace

int main(int argc, char** argv)
{
    g_sinceMain.start();
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--child")); at >= 0) {
        const QString mode = arguments.value(at + 1);
        const Child child = mode == QLatin1String("bare")    ? Child::Bare
                            : mode == QLatin1String("ticks")  ? Child::Ticks
                            : mode == QLatin1String("report") ? Child::Report
                                                               : Child::Start;
        return runChild(child, argc, argv);
    }
    int rounds = 7;
    int cpuSeconds = 60;
    QStringList only;
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--rounds")); at >= 0)
        rounds = std::max(1, arguments.value(at + 1).toInt());
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--cpu-seconds")); at >= 0)
        cpuSeconds = arguments.value(at + 1).toInt();
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--only")); at >= 0)
        only = arguments.value(at + 1).split(QLatin1Char(','), Qt::SkipEmptyParts);

    // A real display when one can be started: start-up and painting depend on it.
    XSession session;
    SessionBus bus;
    QString display;
    QString why;
    if (arguments.contains(QStringLiteral("--offscreen"))) {
        display = QStringLiteral("no display (--offscreen)");
    } else if (!session.start(false, &why)) {
        display = QStringLiteral("no display: ") + why;
    } else {
        display = QStringLiteral("Xvfb + openbox of its own on %1").arg(session.display());
        display += bus.start(&why) ? QStringLiteral(", a session bus of its own")
                                   : QStringLiteral(", no session bus (%1)").arg(why);
    }
    if (!display.startsWith(QLatin1String("Xvfb")))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const int result = runInProcess(argc, argv, rounds, cpuSeconds, only, display);
    return result;
}
