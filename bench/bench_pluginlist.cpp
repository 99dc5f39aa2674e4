// Time to rebuild the plug-in list from 1,000 plug-in files, beside reading
// the same files with `grep -l PLUGIN_VERSION`, in the same run.
#include "TempHome.h"

#include "app/App.h"
#include "platform/ShellQuote.h"
#include "ui/plugins/PluginsTab.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int Plugins = 1000;
constexpr int Others = 50;
constexpr int Rounds = 7;

// Each plug-in gets four header lines and then 60 filler lines; the versions cycle with i, so i =
// 13 gives "1.3.0" and requires "0.1.0".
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

// Takes a copy and sorts it, then picks the element at size/2; with Rounds = 7 that is index 3,
// the fourth smallest.
double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

} // namespace

int main(int argc, char** argv)
{
    // A platform the caller already set stays; it must be set before QApplication is built, which
    // reads it.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    TempHome home;
    App app;
    app.WorkingMacDir = home.workingDir();
    app.WorkingUNIXDir = platform::ShellEscapePath(home.workingDir()) + QLatin1Char('/');
    const QString folder = home.workingDir() + QStringLiteral("/src/lua");
    QDir().mkpath(folder);
    qint64 bytes = 0;
    // Only the first Plugins files contain PLUGIN_VERSION; the Others modules lack it, so both the
    // list and grep should find exactly 1000.
    for (int i = 0; i < Plugins + Others; ++i) {
        const bool plugin = i < Plugins;
        // The index is zero-padded to four digits, so i = 7 gives plugin_0007.lua and modules run
        // from module_1000.lua to module_1049.lua.
        QFile file(folder + QStringLiteral("/%1%2.lua").arg(plugin ? "plugin_" : "module_").arg(i, 4, 10, QLatin1Char('0')));
        const QByteArray text = plugin ? pluginText(i) : QByteArray("-- a module\nreturn {}\n");
        // A failed open or a short write ends the run with status 1 before any timing.
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
            return 1;
        }
        bytes += text.size();
    }

    QTreeWidget list;
    PluginsTab tab(&list, [] { return QStringLiteral("radurir 0.2.9 (bench)"); });

    QList<double> fills, greps;
    int listed = 0, grepped = 0;
    for (int round = 0; round < Rounds; ++round) {
        QElapsedTimer clock;
        clock.start();
        tab.TabPanel1_Change(2);
        // Nanoseconds divided by 1e6 give milliseconds.
        fills << clock.nsecsElapsed() / 1e6;
        listed = list.topLevelItemCount();

        QProcess grep;
        clock.restart();
        // The cd lets grep print bare file names, and the -- keeps those names from being read as
        // options.
        grep.start(QStringLiteral("/bin/sh"),
                   {QStringLiteral("-c"),
                    QStringLiteral("cd ") + platform::ShellQuote(folder) + QStringLiteral(" && grep -l PLUGIN_VERSION -- *")});
        grep.waitForFinished(-1);
        greps << clock.nsecsElapsed() / 1e6;
        // grep -l prints one name per line, so counting newlines counts the matching files.
        grepped = grep.readAllStandardOutput().count('\n');
    }

    std::printf("plug-in list: %d files (%d plug-ins, %.1f MB) in %s\n", Plugins + Others, Plugins, bytes / 1e6,
                qPrintable(folder));
    std::printf("  rebuild the list          median %8.2f ms  best %8.2f ms  (%d rows)\n", median(fills),
                *std::min_element(fills.begin(), fills.end()), listed);
    std::printf("  grep -l PLUGIN_VERSION    median %8.2f ms  best %8.2f ms  (%d files)\n", median(greps),
                *std::min_element(greps.begin(), greps.end()), grepped);
    // Exits with 0 only when both counts equal Plugins, so a wrong result fails the run as well as
    // timing it.
    return listed == Plugins && grepped == Plugins ? 0 : 1;
}
