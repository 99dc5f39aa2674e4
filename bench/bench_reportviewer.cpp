// Times the report viewer on a 20 MB report with "all lines" (100,000)
// chosen, beside `tail -n 100000` of the same file in the same run.
// Run: build/bench/bench_reportviewer   (offscreen unless QT_QPA_PLATFORM is set)

#include "TempHome.h"

#include "app/App.h"
#include "platform/Shell.h"
#include "platform/ShellQuote.h"
#include "platform/Timer.h"
#include "ui/windows/ReportView.h"
#include "ui/windows/WindowLog.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Takes the vector by value so sorting leaves the caller's list alone, then returns the element at
// index size/2, which is the exact middle for the odd run counts used here: 9 runs give index 4,
// and 1 run gives index 0.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Median wall time of `runs` runs, in milliseconds; `before` runs untimed.
double timeIt(int runs, const std::function<void()>& work, const std::function<void()>& before = {})
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        if (before)
            before();
        QElapsedTimer clock;
        clock.start();
        work();
        QCoreApplication::processEvents(); // layout and painting that the change causes
        // Nanoseconds divided by 1e6 give milliseconds with fractions, so 2,500,000 ns is recorded
        // as 2.5 ms.
        times.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    return median(times);
}

QByteArray logLine(qint64 n)
{
    // The counter n makes every line distinct, so appended or rewritten text never matches what
    // the viewer already shows.
    return QByteArray("2024-05-01 12:34:56 [radurir] pop3 session ") + QByteArray::number(n)
           + " from 127.0.0.1: user someone@example.org, RETR 1 (4711 octets) ok\n";
}

} // namespace

int main(int argc, char** argv)
{
    // The platform is set only when the variable is empty, so one given by the caller is kept; it
    // has to be set before QApplication is built.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    TempHome home;
    App app;
    const QString folder = home.workingDir();
    QDir().mkpath(folder);
    app.WorkingMacDir = folder;
    // WorkingUNIXDir is the shell-escaped folder with a trailing slash, while WorkingMacDir keeps
    // the plain path.
    app.WorkingUNIXDir = platform::ShellEscapePath(folder) + QLatin1Char('/');
    app.DaemonBinaryName = QStringLiteral("radurir");
    const QString path = folder + QStringLiteral("/radurir.log");
    const QString quoted = platform::ShellQuote(path);

    // A 20 MB report.
    qint64 next = 0;
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        QByteArray block;
        // file.size() counts bytes already flushed and block counts pending bytes, so the report
        // stops just under 20 MiB; a block is written once it passes 1 MiB (1 << 20), which bounds
        // memory use.
        while (file.size() + block.size() < 20 * 1024 * 1024) {
            block += logLine(next++);
            if (block.size() > 1 << 20) {
                file.write(block);
                block.clear();
            }
        }
        // Writes the last block, which stayed under the flush threshold.
        file.write(block);
    }
    // Numbering continues from next, so the line total stays consistent; the file is reopened in
    // append mode and closed when file goes out of scope, so each append is on disk before the
    // timed refresh.
    auto append = [&](int lines) {
        QFile file(path);
        file.open(QIODevice::Append);
        for (int i = 0; i < lines; ++i)
            file.write(logLine(next++));
    };
#ifdef NDEBUG
    std::printf("build: optimised\n");
#else
    std::printf("build: debug (figures of an optimised build are lower)\n");
#endif
    // next equals the number of lines written, since each logLine call increments it exactly once.
    std::printf("report: %.1f MB, %lld lines\n", double(QFile(path).size()) / (1024 * 1024), (long long)next);

    platform::Shell shell;
    // The first command discards the output inside the shell and the second lets Shell capture it,
    // so the difference between the two is the cost of capturing.
    const double tailAlone = timeIt(5, [&] { shell.Execute(QStringLiteral("tail -n 100000 ") + quoted + " >/dev/null"); });
    const double tailCaptured = timeIt(5, [&] { shell.Execute(QStringLiteral("tail -n 100000 ") + quoted); });

    // What a refresh cost when it ran du and tail and replaced the whole text.
    QPlainTextEdit wholeText;
    // A fixed size and show() make the layout and painting comparable, and processEvents in timeIt
    // pays for them.
    wholeText.resize(398, 269);
    wholeText.setReadOnly(true);
    // With undo off, setPlainText keeps no copy of the text it replaces.
    wholeText.setUndoRedoEnabled(false);
    wholeText.show();
    const double replaceEveryTime = timeIt(3, [&] {
        shell.Execute(QStringLiteral("du -h ") + quoted);
        shell.Execute(QStringLiteral("tail -100000 ") + quoted);
        wholeText.setPlainText(shell.Result());
    });

    WindowLog* viewer = WindowLog::instance();
    // With the timer off, the viewer refreshes only when the bench calls it.
    viewer->TimerResoconto()->setMode(platform::Timer::ModeOff);
    // Selects the menu entry whose item data is 100000, the "all lines" choice.
    viewer->PopupMenuLinee()->setCurrentIndex(viewer->PopupMenuLinee()->findData(100000));
    auto refresh = [&] {
        viewer->TimerResoconto_Action();
        // The timer is set off again after every action, so no timed refresh can run between
        // measurements whatever mode the action leaves.
        viewer->TimerResoconto()->setMode(platform::Timer::ModeOff);
    };
    // Pending events such as the window's first layout run here, so they are not counted in the
    // first refresh.
    QCoreApplication::processEvents();

    // A single run, because only the first refresh reads the whole file from an empty view.
    const double first = timeIt(1, refresh);
    const double appended = timeIt(9, refresh, [&] { append(20); });
    const double unchanged = timeIt(9, refresh);
    const double rewritten = timeIt(3, refresh, [&] {
        // Same file, rewritten: the whole text is read again.
        QFile file(path);
        // ReadWrite without Truncate keeps the length, so only the first byte changes while the
        // size stays the same.
        file.open(QIODevice::ReadWrite);
        file.seek(0);
        file.write("X");
    });

    std::printf("\n%-62s %9s\n", "medians", "ms");
    std::printf("%-62s %9.1f\n", "tail -n 100000 (output to /dev/null)", tailAlone);
    std::printf("%-62s %9.1f\n", "tail -n 100000 (output captured by the shell)", tailCaptured);
    std::printf("%-62s %9.1f\n", "du -h + tail + replace the whole text (every refresh, before)", replaceEveryTime);
    std::printf("%-62s %9.1f\n", "viewer: first refresh (reads 100,000 lines)", first);
    std::printf("%-62s %9.1f\n", "viewer: refresh, file changed (20 lines appended)", appended);
    std::printf("%-62s %9.1f\n", "viewer: refresh, file not changed", unchanged);
    std::printf("%-62s %9.1f\n", "viewer: refresh, file rewritten in place (reads all again)", rewritten);
    // The line count of the viewer's text field shows how many lines ended up displayed.
    std::printf("\nlines shown: %d\n", viewer->FieldLog()->lineCount());
    delete viewer;
    return 0;
}
