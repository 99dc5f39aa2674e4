// Every figure of the program's performance goals, each measured beside its
// anchor in the same run, the two alternated round by round so a change of
// load hits both alike. Prints the medians, their ratio, the longest stall
// of the main thread (the longest gap between two beats of a 10 ms timer)
// and whether each row meets its goal.
//
// Usage: bench_all [--rounds N] [--cpu-seconds N] [--only NAME[,NAME...]]
//   NAME: startup, first, report, plugins, download, tick, cpu, memory, updater
// Build it in Release (build-release/) for figures worth quoting.

#include "app/App.h"
#include "app/Startup.h"
#include "core/DaemonService.h"
#include "core/LocalizationModule.h"
#include "core/Paths.h"
#include "core/Preferences.h"
#include "core/SingleInstance.h"
#include "platform/Dialogs.h"
#include "platform/HttpClient.h"
#include "platform/Shell.h"
#include "platform/ShellQuote.h"
#include "platform/Timer.h"
#include "ui/common/DeactivableControls.h"
#include "ui/control/WindowCtrl.h"
#include "ui/plugins/PluginListModel.h"
#include "ui/plugins/PluginsTab.h"
#include "ui/update/WindowUpdate.h"
#include "ui/windows/ReportView.h"
#include "ui/windows/WindowLog.h"
#include "update/GD_Updater.h"

#include "DaemonFixture.h"
#include "HttpTestServer.h"
#include "PlatformDoubles.h"
#include "UpdaterTestBed.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QIcon>
#include <QLabel>
#include <QLocale>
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

void printRow(const Row& row)
{
    const double ours = median(row.ours);
    const double anchor = median(row.anchor);
    const double ratio = anchor > 0 ? ours / anchor : 0;
    std::printf("\n%s (%zu alternated rounds, medians)\n", qPrintable(row.name), row.ours.size());
    std::printf("  %-52s %10.1f ms\n", "ours", ours);
    if (!row.anchorName.isEmpty())
        std::printf("  %-52s %10.1f ms\n", qPrintable(row.anchorName), anchor);
    if (row.goal > 0)
        std::printf("  %-52s %10.2f    goal <= %.1f  %s\n", "ratio", ratio, row.goal,
                    ratio <= row.goal ? "MET" : "NOT MET");
    if (row.stall >= 0)
        std::printf("  %-52s %10.1f ms goal <= 50   %s\n", "longest main-thread stall", row.stall,
                    row.stall <= 50 ? "MET" : "NOT MET");
    if (!row.note.isEmpty())
        std::printf("  %s\n", qPrintable(row.note));
    std::fflush(stdout);
}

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
    PaintWatch(QWidget* label, QStringList texts, std::function<void()> painted)
        : m_label(label), m_texts(std::move(texts)), m_painted(std::move(painted))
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

int runChild(Child mode, int argc, char** argv)
{
    QApplication application(argc, argv);
    Heartbeat heartbeat;
    heartbeat.startAtFirstBeat();
    if (mode == Child::Bare) {
        QWidget window;
        window.resize(404, 120);
        QLabel label(QStringLiteral("Stato: servizio attivo"), &window);
        label.move(90, 20);
        PaintWatch watch(&label, {}, [] {
            say("status");
            QCoreApplication::quit();
        });
        window.show();
        return QApplication::exec();
    }

    // As main() does, with the archive and resources of the build.
    Paths::setExecutableDir(QStringLiteral(TOLVANE_BIN_DIR));
    QApplication::setApplicationName(QStringLiteral("Tolvane"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tolvane"));
    QApplication::setDesktopFileName(QStringLiteral("tolvane"));
    QApplication::setWindowIcon(QIcon(Paths::resourcesDir() + QStringLiteral("/tolvane.png")));
    QApplication::setQuitOnLastWindowClosed(false);
    SingleInstance instance;
    instance.Claim(QStringLiteral("raise"));
    Startup::run();
    WindowCtrl* window = WindowCtrl::instance();
    const QStringList statusTexts{platform::displayText(LocalizationModule::LabelStatoON()),
                                  platform::displayText(LocalizationModule::LabelStatoOFF())};
    auto leave = [window] {
        App::instance()->ReopenWindow = true;   // no automatic stop, no preferences written
        window->close();
        QCoreApplication::quit();
    };
    PaintWatch shown(window->LabelStato(), {}, [] { say("window"); });
    PaintWatch watch(window->LabelStato(), statusTexts, [&] {
        say("status");
        // Past the opening: the installation, the probe and the first tick.
        spin(1000);
        say("stall " + QByteArray::number(heartbeat.longest(), 'f', 1));
        say("preloop " + QByteArray::number(heartbeat.firstGap(), 'f', 1));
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
        leave();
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

ChildRun runChildProcess(const QString& mode, const QProcessEnvironment& env)
{
    ChildRun run;
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProgram(QCoreApplication::applicationFilePath());
    child.setArguments({QStringLiteral("--child"), mode});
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
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(end).trimmed();
            pending.remove(0, end + 1);
            if (line == "status")
                run.statusMs = msSince(clock);
            if (line == "window")
                run.windowMs = msSince(clock);
            const qsizetype blank = line.indexOf(' ');
            if (blank > 0)
                run.values[line.left(blank)] = line.mid(blank + 1);
        }
        if (clock.elapsed() > 120000)
            break;
    }
    child.waitForFinished(10000);
    return run;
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
    const ChildRun warm = runChildProcess(QStringLiteral("start"), home.environment());
    if (DaemonFixture::waitForPids(home.working(), 10000).isEmpty()) {
        std::printf("\nstart-up: the daemon did not start\n");
        return;
    }
    runChildProcess(QStringLiteral("start"), home.environment());   // warm caches

    Row row{QStringLiteral("main() to the first painted status (running), installed"),
            QStringLiteral("a bare Qt Widgets window shown"), 2.0, {}, {}, 0, {}};
    Row shown{QStringLiteral("main() to the main window painted with its status line, installed (not a goal)"),
              QStringLiteral("a bare Qt Widgets window shown"), 0, {}, {}, -1, {}};
    std::vector<double> stalls, rss, preloop;
    for (int round = 0; round < rounds; ++round) {
        const ChildRun ours = runChildProcess(QStringLiteral("start"), home.environment());
        const ChildRun bare = runChildProcess(QStringLiteral("bare"), home.environment());
        row.ours.push_back(ours.statusMs);
        row.anchor.push_back(bare.statusMs);
        shown.ours.push_back(ours.windowMs);
        shown.anchor.push_back(bare.statusMs);
        stalls.push_back(ours.values.value("stall").toDouble());
        rss.push_back(ours.values.value("rss").toDouble() / 1024);
        preloop.push_back(ours.values.value("preloop").toDouble());
    }
    row.stall = *std::max_element(stalls.begin(), stalls.end());
    row.note = QStringLiteral("(the first status comes with the first tick, 100 ms after the opening, as designed;\n"
                              "   stall: the worst round, from the event loop's start to 1 s after that paint;\n"
                              "   before the event loop first ran (application object, window built and shown): "
                              "%1 ms, median)")
                   .arg(median(preloop), 0, 'f', 1);
    g_rows.push_back(row);
    printRow(row);
    shown.note = QStringLiteral("(ratio %1)").arg(median(shown.ours) / std::max(1e-9, median(shown.anchor)), 0, 'f', 2);
    printRow(shown);
    g_limits.push_back({QStringLiteral("RSS after start (MB)"), median(rss), 40, QStringLiteral("MB")});
    (void)warm;
    daemons.killAll();
}

void benchFirstStart(int rounds)
{
    ProgramHome home;
    if (!home.prepare(false))
        return;
    const QString archive = TempHome::binDir() + QStringLiteral("/gandry_engine_osx.tar.gz");
    QTemporaryDir tarDir;
    Row row{QStringLiteral("first start with installation, to the first painted status"),
            QStringLiteral("tar xzf of the archive + a bare window"), 3.0, {}, {}, 0, {}};
    std::vector<double> stalls;
    DaemonFixture daemons;
    daemons.watch(home.working());
    row.note = QStringLiteral("(stall: the worst round, from the event loop's start to 1 s after that paint)");
    for (int round = 0; round < rounds + 1; ++round) {
        QDir(home.working()).removeRecursively();
        const ChildRun ours = runChildProcess(QStringLiteral("start"), home.environment());

        QDir(tarDir.path()).removeRecursively();
        QDir().mkpath(tarDir.path());
        QElapsedTimer clock;
        clock.start();
        QProcess::execute(QStringLiteral("tar"), {QStringLiteral("xzf"), archive, QStringLiteral("-C"), tarDir.path()});
        const double tar = msSince(clock);
        const ChildRun bare = runChildProcess(QStringLiteral("bare"), home.environment());
        if (round == 0)
            continue;   // warm-up
        row.ours.push_back(ours.statusMs);
        row.anchor.push_back(tar + bare.statusMs);
        stalls.push_back(ours.values.value("stall").toDouble());
    }
    row.stall = *std::max_element(stalls.begin(), stalls.end());
    g_rows.push_back(row);
    printRow(row);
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

// One probe of the daemon (the user's processes read from /proc) beside the
// "ps | grep" pipeline that did the job before and beside a shell doing
// nothing, with the process list as it is and with 500 more sleeping processes.
void benchProbe(App& app, int rounds)
{
    platform::Shell shell;
    const QString binary = app.DaemonBinaryName;
    const QString pipeline = QStringLiteral("ps -x -o pid -o command | grep ") + platform::ShellQuote(binary)
                             + QStringLiteral(" | grep -v grep | grep -v ")
                             + platform::ShellQuote(binary + QLatin1Char(' ') + app.ModulesVersionCheckCommand);
    auto measure = [&](const QString& name) {
        Row row{name, QStringLiteral("the ps | grep pipeline it replaces"), 0.1, {}, {}, -1, {}};
        std::vector<double> shellAlone;
        for (int round = 0; round < rounds * 5; ++round) {
            QElapsedTimer clock;
            clock.start();
            app.Daemon().GetPID();
            row.ours.push_back(msSince(clock));
            clock.restart();
            shell.Execute(pipeline);
            row.anchor.push_back(msSince(clock));
            clock.restart();
            shell.Execute(QStringLiteral("true"));
            shellAlone.push_back(msSince(clock));
        }
        row.note = QStringLiteral("/bin/sh -c true: %1 ms").arg(median(shellAlone), 0, 'f', 2);
        g_rows.push_back(row);
        printRow(row);
    };
    measure(QStringLiteral("one process probe, the process list as it is"));
    QList<qint64> sleepers;
    for (int i = 0; i < 500; ++i) {
        qint64 pid = 0;
        if (QProcess::startDetached(QStringLiteral("sleep"), {QStringLiteral("600")}, QString(), &pid))
            sleepers << pid;
    }
    measure(QStringLiteral("one process probe, with 500 more sleeping processes"));
    for (qint64 pid : std::as_const(sleepers))
        if (pid > 1)
            ::kill(pid_t(pid), SIGKILL);
}

void benchTick(App& app, WindowCtrl* window, int rounds)
{
    Heartbeat heartbeat;
    platform::Shell shell;
    const QString pipeline = QStringLiteral("ps -x -o pid -o command | grep ") + platform::ShellQuote(app.DaemonBinaryName)
                             + QStringLiteral(" | grep -v grep");
    Row row{QStringLiteral("status-loop tick, daemon running (one probe of /proc)"),
            QStringLiteral("the ps | grep pipeline it replaces"), 0, {}, {}, 0, {}};
    for (int round = 0; round < rounds * 5; ++round) {
        heartbeat.start();
        QElapsedTimer clock;
        clock.start();
        window->TimerControllo_Action();
        const double ours = msSince(clock);
        spin(12);
        row.stall = std::max(row.stall, heartbeat.longest());
        heartbeat.stop();
        clock.restart();
        shell.Execute(pipeline);
        row.ours.push_back(ours);
        row.anchor.push_back(msSince(clock));
    }
    row.ours.erase(row.ours.begin());
    row.anchor.erase(row.anchor.begin());
    g_rows.push_back(row);
    printRow(row);
}

// utime + stime of a process and of its waited-for children, in clock ticks.
long long cpuTicks(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return fields.value(11).toLongLong() + fields.value(12).toLongLong() + fields.value(13).toLongLong()
           + fields.value(14).toLongLong();
}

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
    QThread::sleep(2);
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
    QProcess toggle;
    toggle.setProcessEnvironment(home.environment());
    toggle.start(TempHome::binDir() + QStringLiteral("/tolvane"), {QStringLiteral("--action"), QStringLiteral("Wind")});
    toggle.waitForFinished(10000);
    const double hidden = measure(seconds - half);
    ::kill(pid_t(program.processId()), SIGTERM);
    if (!program.waitForFinished(5000))
        program.kill();
    daemons.killAll();
    std::printf("\nidle CPU, daemon running, %d s shown + %d s hidden (children included)\n", half, seconds - half);
    std::printf("  %-52s %10.3f %% of one core\n", "window shown", shown);
    std::printf("  %-52s %10.3f %% of one core\n", "window hidden", hidden);
    g_limits.push_back({QStringLiteral("idle CPU, window shown (% of one core)"), shown, 0.5, QStringLiteral("%")});
    g_limits.push_back({QStringLiteral("idle CPU, window hidden (% of one core)"), hidden, 0.5, QStringLiteral("%")});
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
    std::printf("  %-52s %10.1f MB\n", "after start", atStart);
    std::printf("  %-52s %10.1f MB (growth %+.1f MB)\n", "after 3,600 ticks", afterTicks, afterTicks - atStart);
    std::printf("  %-52s %10.1f MB (%s lines shown)\n", "with a 100,000-line report open", withReport,
                report.values.value("lines").constData());
    g_limits.push_back({QStringLiteral("RSS growth over 3,600 ticks (MB)"), afterTicks - atStart, 1.0, QStringLiteral("MB")});
    g_limits.push_back({QStringLiteral("RSS with a 100,000-line report open (MB)"), withReport, 80, QStringLiteral("MB")});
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

// The program in this process for the rows that drive its windows.
int runInProcess(int argc, char** argv, int rounds, int cpuSeconds, const QStringList& only)
{
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    auto wanted = [&only](const char* name) { return only.isEmpty() || only.contains(QLatin1String(name)); };
#ifdef NDEBUG
    std::printf("build: optimised (Release)\n");
#else
    std::printf("build: not optimised; quote the figures of a Release build (build-release/)\n");
#endif
    std::printf("platform: %s, %d cores, load %s", qPrintable(QGuiApplication::platformName()),
                QThread::idealThreadCount(), [] {
                    QFile load(QStringLiteral("/proc/loadavg"));
                    load.open(QIODevice::ReadOnly);
                    static QByteArray text;
                    text = load.readAll();
                    return text.constData();
                }());

    if (wanted("startup"))
        benchStartup(rounds);
    if (wanted("first"))
        benchFirstStart(rounds);

    if (wanted("report") || wanted("plugins") || wanted("download") || wanted("tick") || wanted("probe")) {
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
                window->TimerControllo_Action();
                if (wanted("probe"))
                    benchProbe(app, rounds);
                if (wanted("tick"))
                    benchTick(app, window, rounds);
            }
            window->StopDaemon();
            daemons.killAll();
        }
        if (wanted("download"))
            benchDownload(app, rounds);
        app.ReopenWindow = true;
        window->close();
    }
    if (wanted("updater"))
        benchUpdater(rounds);
    if (wanted("memory"))
        benchMemory();
    if (wanted("cpu") && cpuSeconds > 0)
        benchCpu(cpuSeconds);

    // The table of goals.
    std::printf("\n%-66s %10s %10s  %s\n", "goal", "figure", "goal", "");
    for (const Row& row : g_rows) {
        if (row.goal > 0) {
            const double ratio = median(row.ours) / std::max(1e-9, median(row.anchor));
            std::printf("%-66s %10.2f %8s%.1f  %s\n", qPrintable(row.name.left(66)), ratio, "<= ", row.goal,
                        ratio <= row.goal ? "MET" : "NOT MET");
        }
        if (row.stall >= 0)
            std::printf("%-66s %8.1fms %8s50ms %s\n", qPrintable((QStringLiteral("stall: ") + row.name).left(66)),
                        row.stall, "<= ", row.stall <= 50 ? "MET" : "NOT MET");
    }
    for (const Limit& limit : g_limits)
        std::printf("%-66s %10.2f %8s%.1f  %s\n", qPrintable(limit.name.left(66)), limit.value, "<= ", limit.goal,
                    limit.value <= limit.goal ? "MET" : "NOT MET");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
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
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int rounds = 7;
    int cpuSeconds = 60;
    QStringList only;
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--rounds")); at >= 0)
        rounds = std::max(1, arguments.value(at + 1).toInt());
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--cpu-seconds")); at >= 0)
        cpuSeconds = arguments.value(at + 1).toInt();
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--only")); at >= 0)
        only = arguments.value(at + 1).split(QLatin1Char(','), Qt::SkipEmptyParts);
    return runInProcess(argc, argv, rounds, cpuSeconds, only);
}
