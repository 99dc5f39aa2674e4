#include "core/DaemonCommands.h"

#include "core/LocalizationModule.h"
#include "platform/OutsideText.h"
#include "platform/ShellQuote.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <climits>

using platform::ShellQuote;

namespace DaemonCommands {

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
    // The random-browser text is no identity, in whichever language it stands.
    if (o.identity && o.identityText != o.identityPlaceholder
        && !LocalizationModule::textInEveryLanguage("ValueUnBrowserCasuale").contains(o.identityText))
        line += QStringLiteral(" -u ") + ShellQuote(o.identityText);
    if (o.logFormat)
        line += o.logFormatRow == 0 ? QStringLiteral(" -v ") : QStringLiteral(" -w ");
    line += proxyOptions(o.proxy);
    return line;
}

namespace {
// What the daemon uses when the line does not say.
const QString DefaultAddress = QStringLiteral("127.0.0.1");
const QString DefaultPort = QStringLiteral("2000");
} // namespace

QString optionValue(const QString& line, const QString& letter, bool* found)
{
    const QString padded = line + QLatin1Char(' ');
    const QString inner = QStringLiteral(" -") + letter + QLatin1Char(' ');
    const QString leading = QStringLiteral("-") + letter + QLatin1Char(' ');
    qsizetype from = -1;
    const qsizetype at = padded.indexOf(inner);
    if (at >= 0)
        from = at + inner.size();
    else if (padded.startsWith(leading))
        from = leading.size();
    if (found)
        *found = from >= 0;
    if (from < 0)
        return QString();
    const qsizetype end = padded.indexOf(QLatin1Char(' '), from);
    return padded.mid(from, end - from);
}

QString serverAddress(const Options& values)
{
    if (values.customParam) {
        bool found = false;
        const QString value = optionValue(values.customLine, QStringLiteral("b"), &found);
        // Without -b the daemon listens on every address.
        return found ? value : DefaultAddress;
    }
    return values.addressText == QLatin1String("0.0.0.0") ? DefaultAddress : values.addressText;
}

QString serverPort(const Options& values)
{
    if (values.customParam) {
        bool found = false;
        const QString value = optionValue(values.customLine, QStringLiteral("p"), &found);
        return found ? value : DefaultPort;
    }
    return values.portText;
}

QString noAnswerText(const QString& binary)
{
    return titleText(binary, TitleAnswer::Silent, QString(),
                     LocalizationModule::isItalian() ? QStringLiteral("IT") : QStringLiteral("EN"));
}

Missing missingParameter(const Options& o)
{
    if (o.customParam) {
        bool ok = true;
        platform::ShellSplit(o.customLine, &ok);
        return ok ? Missing::Nothing : Missing::ClosingQuote;
    }
    if (!o.proxy.enabled)
        return Missing::Nothing;
    const bool noAddress = o.proxy.address.trimmed().isEmpty();
    const bool noPort = o.proxy.port.trimmed().isEmpty();
    if (noAddress && noPort)
        return Missing::ProxyAddressAndPort;
    if (noAddress)
        return Missing::ProxyAddress;
    return noPort ? Missing::ProxyPort : Missing::Nothing;
}

bool parametersComplete(const Options& o)
{
    return missingParameter(o) == Missing::Nothing;
}

QString proxyOptions(const ProxySettings& proxy)
{
    if (!proxy.enabled)
        return QString();
    QString options = QStringLiteral(" -P ") + ShellQuote(proxy.address + QLatin1Char(':') + proxy.port);
    if (proxy.authenticate)
        options += QStringLiteral(" -A ") + ShellQuote(proxy.username + QLatin1Char(':') + proxy.password);
    return options;
}

QString launchCommand(const QString& workingUnixDir, const QString& binary, const QString& parameters)
{
    return QStringLiteral("cd ") + workingUnixDir + QStringLiteral(" ;exec nohup ./") + ShellQuote(binary)
        + QLatin1Char(' ') + parameters + QStringLiteral(" >> ") + ShellQuote(binary + QStringLiteral(".log"))
        + QStringLiteral(" 2>&1");
}

QString versionCommand(const QString& workingUnixDir, const QString& binary)
{
    return workingUnixDir + ShellQuote(binary) + QStringLiteral(" -V");
}

QString helpCommand(const QString& workingUnixDir, const QString& binary)
{
    return workingUnixDir + ShellQuote(binary) + QStringLiteral(" -h");
}

QString descriptionCommand(const QString& workingUnixDir, const QString& binary, const QString& fileName)
{
    return QStringLiteral("cd ") + workingUnixDir + QStringLiteral(";./") + ShellQuote(binary)
        + QStringLiteral(" -x ") + ShellQuote(fileName);
}

QString updaterCommand(const QString& workingUnixDir, const QString& binary, const ProxySettings& proxy,
                       const QString& updaterArguments, const QString& arguments)
{
    QString options = proxyOptions(proxy);
    if (!options.isEmpty())
        options += QLatin1Char(' ');
    return QStringLiteral("cd ") + workingUnixDir + QStringLiteral(";./") + ShellQuote(binary) + QLatin1Char(' ')
        + options + updaterArguments + QLatin1Char(' ') + arguments;
}

QString updaterModuleArgument(const QString& fetchCommand, const QString& moduleName)
{
    return fetchCommand + QLatin1Char(' ') + ShellQuote(moduleName);
}

QString moduleFetchCommand(const QString& workingUnixDir, const QString& binary, const ProxySettings& proxy,
                           const QString& updaterArguments, const QString& fetchCommand,
                           const QString& moduleName)
{
    return QStringLiteral("cd ") + workingUnixDir + QStringLiteral(";./") + ShellQuote(binary) + QLatin1Char(' ')
        + proxyOptions(proxy) + QLatin1Char(' ') + updaterArguments + QLatin1Char(' ')
        + updaterModuleArgument(fetchCommand, moduleName);
}

QString versionLine(const QString& output)
{
    QString line = output;
    line.remove(QLatin1Char('\r'));
    line.remove(QLatin1Char('\n'));
    return line;
}

QString versionWord(const QString& versionLine)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    return versionLine.split(blanks, Qt::SkipEmptyParts).value(1);
}

bool isVersionWord(const QString& word)
{
    // "1:" (an error text's second word) or "version" is none.
    static const QRegularExpression pattern(QStringLiteral("^[0-9]+\\.[0-9]+"));
    return pattern.match(word).hasMatch();
}

QString versionReplyWords(const VersionReply& reply)
{
    QStringList lines;
    for (const QString& text : {reply.output, reply.errors}) {
        for (const QString& raw : text.split(QLatin1Char('\n'))) {
            const QString line = OutsideText::line(raw, VersionWordsLineLength);
            if (!line.isEmpty() && lines.size() < VersionWordsLines)
                lines << line;
        }
    }
    return lines.join(QLatin1Char('\r'));
}

QString titleText(const QString& binary, TitleAnswer answer, const QString& line, const QString& language)
{
    const bool it = language == QLatin1String("IT");
    if (answer == TitleAnswer::Asking)
        return it ? QStringLiteral("(richiesta della versione a %1…)").arg(binary)
                  : QStringLiteral("(asking %1 for its version…)").arg(binary);
    if (answer == TitleAnswer::Silent)
        return it ? QStringLiteral("(%1 non risponde)").arg(binary) : QStringLiteral("(%1 did not answer)").arg(binary);
    if (answer == TitleAnswer::CannotRun)
        return it ? QStringLiteral("(%1 non può essere avviato)").arg(binary)
                  : QStringLiteral("(%1 cannot be run)").arg(binary);
    if (answer == TitleAnswer::NotInstalled)
        return it ? QStringLiteral("(%1 non è installato)").arg(binary)
                  : QStringLiteral("(%1 is not installed)").arg(binary);
    const QString said = OutsideText::line(versionLine(line), TitleLineLimit);
    if (isVersionWord(versionWord(said)))
        return said;
    if (said.isEmpty())
        return it ? QStringLiteral("(%1 non ha indicato la versione)").arg(binary)
                  : QStringLiteral("(%1 gave no version)").arg(binary);
    // Words that are no banner: shown, within the same bound.
    const QString head = it ? QStringLiteral("(%1 non ha indicato la versione: ").arg(binary)
                            : QStringLiteral("(%1 gave no version: ").arg(binary);
    return head + OutsideText::line(said, std::max<qsizetype>(TitleLineLimit - head.size() - 1, 8)) + QLatin1Char(')');
}

VersionAnswer judgeVersionReply(const VersionReply& reply)
{
    if (isVersionWord(versionWord(versionLine(reply.output))))
        return VersionAnswer::Banner;
    // Ended by us before it had said anything that counts.
    if (reply.timedOut || reply.stopped)
        return VersionAnswer::NoAnswer;
    // Silent (whatever its exit), killed on its way without a word on its
    // output (by a signal, from outside), or a question that could not be
    // run: nothing was said either way.
    const bool killed = reply.exitCode < 0 || reply.exitCode > 128;
    if (reply.output.trimmed().isEmpty() && (killed || reply.errors.trimmed().isEmpty()))
        return VersionAnswer::NoAnswer;
    // Words, and no banner: an error of the daemon, or of the shell that
    // could not run it.
    return VersionAnswer::NotABanner;
}

namespace {

// The daemon's options that ask it something instead of running it.
bool isQuestion(const QString& firstArgument)
{
    return firstArgument == QLatin1String("-V") || firstArgument == QLatin1String("-h")
        || firstArgument == QLatin1String("-x");
}

QString withoutDeleted(const QString& path)
{
    // A file or folder removed under a running process reads " (deleted)".
    static const QString deleted = QStringLiteral(" (deleted)");
    return path.endsWith(deleted) ? path.chopped(deleted.size()) : path;
}

// The word of a command line that names the daemon's program: its first (the
// program it runs), or, where an interpreter runs a script, the script's (the
// first word after the interpreter that is no option); -1 when neither is
// named as the daemon.
qsizetype daemonWord(const QStringList& arguments, const QString& binary)
{
    if (arguments.isEmpty())
        return -1;
    if (arguments.first().section(QLatin1Char('/'), -1) == binary)
        return 0;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments.at(i).startsWith(QLatin1Char('-')))
            continue;
        return arguments.at(i).section(QLatin1Char('/'), -1) == binary ? i : -1;
    }
    return -1;
}

} // namespace

QString folderAsKernelShows(const QString& workingDir)
{
    if (workingDir.isEmpty())
        return QString();
    const QString canonical = QFileInfo(workingDir).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QDir(workingDir).absolutePath()) : canonical;
}

bool runsInFolder(const QString& processDir, const QString& kernelFolder)
{
    if (processDir.isEmpty() || kernelFolder.isEmpty())
        return false;
    return QDir::cleanPath(withoutDeleted(processDir)) == kernelFolder;
}

bool isDaemon(const platform::ProcessInfo& process, const QString& kernelFolder, const QString& binary)
{
    if (kernelFolder.isEmpty() || binary.isEmpty())
        return false;
    const QString file = kernelFolder + QLatin1Char('/') + binary;
    // What it runs, wherever it runs.
    if (!process.executable.isEmpty() && withoutDeleted(process.executable) == file)
        return true;
    const qsizetype word = daemonWord(process.arguments, binary);
    // The script an interpreter runs (the kernel names the process after
    // it; a viewer of the file is named otherwise), by its path: as it
    // stands, or from where it runs or was started.
    const bool script = word > 0 && process.name == binary.left(15);
    if (script) {
        const QString script = process.arguments.at(word);
        if (QDir::isAbsolutePath(script)) {
            if (QDir::cleanPath(script) == file)
                return true;
        } else {
            for (const QString& base : {withoutDeleted(process.workingDir), process.startFolder})
                if (!base.isEmpty() && QDir::cleanPath(base + QLatin1Char('/') + script) == file)
                    return true;
        }
    }
    // Named as the daemon, in the working folder: a copy kept elsewhere run
    // there (or one whose files cannot be read: its name tells).
    const bool named = word == 0 || script || (process.arguments.isEmpty() && process.name == binary.left(15));
    return named && runsInFolder(process.workingDir, kernelFolder);
}

int pidFromProcesses(const QList<platform::ProcessInfo>& processes, const QString& binary,
                     const QString& updaterArguments, const QString& workingDir)
{
    if (binary.isEmpty())
        return -1;
    const QString ours = folderAsKernelShows(workingDir);
    const QStringList updaterWords = updaterArguments.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QString updaterRun = binary + QLatin1Char(' ') + updaterArguments;
    for (const platform::ProcessInfo& process : processes) {
        if (process.pid <= 1 || process.pid > INT_MAX || process.zombie || process.arguments.isEmpty())
            continue;
        // The three filters of the process list, on the line as ps shows it.
        const QString line = process.arguments.join(QLatin1Char(' '));
        if (!line.contains(binary) || line.contains(QLatin1String("grep"))
            || (!updaterArguments.isEmpty() && line.contains(updaterRun)))
            continue;
        // The program itself must be the daemon, or the script it runs.
        const qsizetype word = daemonWord(process.arguments, binary);
        if (word < 0)
            continue;
        // A question to the daemon ("-V", "-h", "-x FILE") answers and ends:
        // it is no service.
        if (process.arguments.size() > word + 1 && isQuestion(process.arguments.at(word + 1)))
            continue;
        // The updater's runs, also with options before its arguments.
        if (!updaterWords.isEmpty()) {
            bool updater = false;
            for (qsizetype i = word + 1; i + updaterWords.size() <= process.arguments.size() && !updater; ++i)
                updater = process.arguments.mid(i, updaterWords.size()) == updaterWords;
            if (updater)
                continue;
        }
        if (isDaemon(process, ours, binary))
            return int(process.pid);
    }
    return -1;
}

} // namespace DaemonCommands
