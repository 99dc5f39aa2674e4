/*
 * Builds the shell command lines that start, version-check, find and stop the daemon, and parses
 * the process-list output that the probe command produces. parameterLine() feeds launchCommand();
 * probeCommand()'s output goes to pidFromProbe(), and the pid found there goes to stopCommand().
 * Option values and file names pass through ShellQuote, or ShellQuoteWords for a custom line.
 */
#include "ui/control/DaemonCommands.h"

#include "platform/ShellQuote.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>

using platform::ShellQuote;

namespace DaemonCommands {

// A custom line replaces all other options. Otherwise each enabled option adds a space, its flag
// and a quoted value, so the result is either empty or starts with a space; for example, setting
// only the port to "8080" gives " -p " followed by the quoted 8080. The identity is left out while
// it still equals its placeholder, and logFormatRow 0 selects -v while any other row selects -w.
QString parameterLine(const Options& o)
{
    if (o.customParam)
        return platform::ShellQuoteWords(o.customLine);

    QString line;
    if (o.address)
        line += QStringLiteral(" -b ") + ShellQuote(o.addressText);
    if (o.port)
        line += QStringLiteral(" -p ") + ShellQuote(o.portText);
    if (o.maxConnections)
        line += QStringLiteral(" -t ") + ShellQuote(o.maxConnectionsText);
    if (o.identity && o.identityText != o.identityPlaceholder)
        line += QStringLiteral(" -u ") + ShellQuote(o.identityText);
    if (o.logFormat)
        line += o.logFormatRow == 0 ? QStringLiteral(" -v ") : QStringLiteral(" -w ");
    if (o.proxy) {
        line += QStringLiteral(" -P ") + ShellQuote(o.proxyAddress + QLatin1Char(':') + o.proxyPort);
        if (o.proxyAuth)
            line += QStringLiteral(" -A ") + ShellQuote(o.proxyUser + QLatin1Char(':') + o.proxyPassword);
    }
    return line;
}

// Changes to the working folder, then starts ./binary under nohup in the background, appending its
// output to binary.log in that folder.
QString launchCommand(const QString& workingUnixDir, const QString& binary, const QString& parameters)
{
    return QStringLiteral("cd ") + workingUnixDir + QStringLiteral(" ;nohup ./") + ShellQuote(binary)
        + QLatin1Char(' ') + parameters + QStringLiteral(" >> ") + ShellQuote(binary + QStringLiteral(".log"))
        + QStringLiteral(" &");
}

// The folder is joined to the binary with nothing in between, so it must end with a slash.
QString versionCommand(const QString& workingUnixDir, const QString& binary)
{
    return workingUnixDir + ShellQuote(binary) + QStringLiteral(" -V");
}

// Every CR and LF is removed, not just trailing ones, so output spanning several lines runs
// together into one.
QString versionLine(const QString& output)
{
    QString line = output;
    line.remove(QLatin1Char('\r'));
    line.remove(QLatin1Char('\n'));
    return line;
}

// Lists the pid and command of the user's processes, keeps the lines containing the binary name,
// drops grep's own line, and drops lines with the binary followed by the updater arguments.
QString probeCommand(const QString& binary, const QString& updaterArguments)
{
    return QStringLiteral("ps -x -o pid -o command | grep ") + ShellQuote(binary)
        + QStringLiteral(" | grep -v grep | grep -v ") + ShellQuote(binary + QLatin1Char(' ') + updaterArguments);
}

namespace {

// In /proc/<pid>/stat the state letter comes one space after the closing parenthesis of the
// command name; using lastIndexOf copes with a name that itself contains ')'.
bool isZombie(int pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;   // no /proc entry to judge by: trust the process list
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close >= 0 && close + 2 < text.size() && text.at(close + 2) == 'Z';
}

} // namespace

int pidFromProbe(const QString& output, const QString& binary, const QString& updaterArguments)
{
    const QStringList updaterWords = updaterArguments.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Each row must be a pid followed by a command; header lines such as "PID" fail the match and
    // are skipped.
    static const QRegularExpression line(QStringLiteral("^\\s*(\\d+)\\s+(\\S.*)$"));
    for (const QString& row : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch m = line.match(row);
        if (!m.hasMatch())
            continue;
        bool ok = false;
        const int pid = m.captured(1).toInt(&ok);
        // Pids 0 and 1 never count as the daemon.
        if (!ok || pid <= 1)
            continue;
        const QStringList words = m.captured(2).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // The program itself must be the daemon, whatever folder it was started from.
        const QString program = words.value(0);
        // Compares only the last path component, so /opt/x/d and ./d both match the binary "d".
        if (program.section(QLatin1Char('/'), -1) != binary)
            continue;
        // The updater's runs, with or without options before its arguments.
        if (!updaterWords.isEmpty()) {
            bool updater = false;
            // Looks for the updater words as a contiguous run anywhere after the program name.
            // Example: with updater arguments "-x y" and the command "d -q -x y", the run matches
            // at i=2 and the row is skipped.
            for (qsizetype i = 1; i + updaterWords.size() <= words.size() && !updater; ++i)
                updater = words.mid(i, updaterWords.size()) == updaterWords;
            if (updater)
                continue;
        }
        if (isZombie(pid))
            continue;
        return pid;
    }
    // -1 means no live daemon process was found.
    return -1;
}

QString stopCommand(int pid)
{
    // A pid of 1 or less, including pidFromProbe's -1, gives an empty command instead of a kill.
    if (pid <= 1)
        return QString();
    return QStringLiteral("kill ") + QString::number(pid);
}

} // namespace DaemonCommands
