#pragma once

#include "platform/ProcessList.h"

#include <QList>
#include <QString>

// The proxy the daemon and the update engine go through, as the main
// window's proxy options hold it.
struct ProxySettings {
    bool enabled = false;       // CheckProxy
    QString address;            // FieldProxyAddress
    QString port;               // FieldProxyPort
    bool authenticate = false;  // CheckProxyAuth (read only when enabled)
    QString username;           // FieldProxyUsername
    QString password;           // FieldProxyPassword
};

// Where the daemon lives, as the application's opening placed it.
struct DaemonPlace {
    QString folder;             // the working folder, absolute, without a trailing "/"
    QString shellFolder;        // its shell path, escaped, ending in "/"
    QString binary;             // the daemon's file name in it
    QString updaterArguments;   // the updater's arguments ("-e updater.lua php")
    QString appName;            // who signs the lines the program adds to the daemon's report
};

// The command lines that start, stop and identify the daemon, and the rules
// of its process probe. Every value that comes from a field enters a line as
// one quoted shell word.
namespace DaemonCommands {

// How long a window waits for the daemon's answers ("-V", "-h", "-x"): a
// daemon that says nothing for so long is taken as not answering.
inline constexpr int AnswerTimeOut = 2000;

// What a window shows in place of the answer of a daemon that did not
// answer, in the user's language.
QString noAnswerText(const QString& binary);

// The daemon's options: filled from the main window's controls while it is
// open, from the preferences otherwise. Every command line that carries
// them is built here.
struct Options {
    bool customParam = false;
    QString customLine;
    bool address = false;
    QString addressText = QStringLiteral("0.0.0.0");
    bool port = false;
    QString portText = QStringLiteral("2000");
    bool maxConnections = false;
    QString maxConnectionsText = QStringLiteral("5");
    bool identity = false;
    QString identityText;
    QString identityPlaceholder;   // row 0 of the identity menu, "(a random browser)"
    bool logFormat = false;
    int logFormatRow = -1;         // selected row of the format menu, -1 for none
    ProxySettings proxy;
};

// The daemon's parameters: the custom line split into words as the shell
// would and each word quoted, or the standard options in their order.
QString parameterLine(const Options& options);
// The value of an option "-LETTER VALUE" in a parameter line (only blanks
// separate words; the first " -x " wins over a "-x " at the start); empty,
// and found false, when the line has none.
QString optionValue(const QString& line, const QString& letter, bool* found = nullptr);
// Where a mail client reaches the daemon started with these options: the
// address it listens on (127.0.0.1 when it listens on all) and its port (the
// daemon's default, 2000, when the line does not say).
QString serverAddress(const Options& options);
QString serverPort(const Options& options);

// What the parameters lack to be built as the user meant them: a custom line
// with a quote left open (its last word would be a guess), or a proxy ticked
// without its address or port (the daemon would get " -P ':port'").
enum class Missing { Nothing, ClosingQuote, ProxyAddress, ProxyPort, ProxyAddressAndPort };
Missing missingParameter(const Options& options);
bool parametersComplete(const Options& options);

// The daemon's proxy options: " -P 'address:port'", then " -A 'user:password'"
// when the proxy asks for credentials; empty without a proxy.
QString proxyOptions(const ProxySettings& proxy);

// "cd W ;exec nohup ./B P >> B.log 2>&1": the shell becomes the daemon (the
// process launched is the daemon, which the program follows), immune to
// hang-ups, its standard output and error both going to its report.
QString launchCommand(const QString& workingUnixDir, const QString& binary, const QString& parameters);

// "W B -V"
QString versionCommand(const QString& workingUnixDir, const QString& binary);
// "W B -h"
QString helpCommand(const QString& workingUnixDir, const QString& binary);
// "cd W;./B -x 'FILE'": the daemon's description of a plug-in file of its
// plug-ins folder.
QString descriptionCommand(const QString& workingUnixDir, const QString& binary, const QString& fileName);
// "cd W;./B [PROXY ]UPDATER ARGUMENTS": a run of the daemon's updater
// script, arguments already quoted (a module's name is, by
// updaterModuleArgument).
QString updaterCommand(const QString& workingUnixDir, const QString& binary, const ProxySettings& proxy,
                       const QString& updaterArguments, const QString& arguments);
// "FETCH 'NAME'": the updater's arguments that fetch one module.
QString updaterModuleArgument(const QString& fetchCommand, const QString& moduleName);
// "cd W;./B PROXY UPDATER FETCH 'NAME'", the module fetch of the
// application object (a blank on each side of the proxy options).
QString moduleFetchCommand(const QString& workingUnixDir, const QString& binary, const ProxySettings& proxy,
                           const QString& updaterArguments, const QString& fetchCommand,
                           const QString& moduleName);
// The version banner with every line end removed.
QString versionLine(const QString& output);

// The most of a "-V" answer that is read: a banner is one short line, and a
// daemon that writes more is ended there.
inline constexpr qint64 VersionOutputLimit = 64 * 1024;

// What a "-V" question got back.
struct VersionReply {
    QString output;           // standard output, as far as it was read
    QString errors;           // standard error
    int exitCode = 0;         // -1 when it could not run, was killed or ended by us
    bool timedOut = false;    // nothing came within its time: ended
    bool stopped = false;     // ended because the program quits
    bool cut = false;         // longer than VersionOutputLimit: ended there
};
// What it tells of the daemon: a banner with a version; plainly no banner
// (an error text of the daemon or of the shell that ran it); or no answer
// at all (silence, a time-out, a question that could not run or was ended,
// a process killed before it said a word), which tells nothing of what is
// installed.
enum class VersionAnswer { Banner, NotABanner, NoAnswer };
VersionAnswer judgeVersionReply(const VersionReply& reply);
// Whether a version word is one ("major.minor" at least, digits).
bool isVersionWord(const QString& word);
// What a "-V" question got instead of a banner, as a box quotes it: the
// first non-empty lines of its standard output, then of its standard error
// (at most VersionWordsLines, each cut at VersionWordsLineLength), control
// characters dropped, joined by "\r"; empty when it said nothing.
QString versionReplyWords(const VersionReply& reply);
inline constexpr int VersionWordsLines = 4;
inline constexpr int VersionWordsLineLength = 240;

// What the window's title shows of the daemon after "NAME VERSION - ": its
// "-V" line while it is a banner, never empty, never longer than
// TitleLineLimit characters. Asking: the question is under way; Answered:
// the line it gave (a banner, words that are none, or nothing); Silent: it
// did not answer in time; CannotRun: what stands at its name cannot run (it
// says nothing, being no daemon); NotInstalled: nothing stands there. In
// Italian when language is "IT".
enum class TitleAnswer { Asking, Answered, Silent, CannotRun, NotInstalled };
inline constexpr int TitleLineLimit = 100;
QString titleText(const QString& binary, TitleAnswer answer, const QString& line, const QString& language);
// The daemon's version in its "-V" line: the second word, words being
// separated by any run of white space ("radurir \t1.2.0" gives "1.2.0");
// empty when there is none.
QString versionWord(const QString& versionLine);

// The daemon among the user's processes (as the process list gives them, by
// rising process id): the first one whose command line holds the daemon's
// file name, not "grep" and not the updater's run ("B -e updater.lua php"),
// whose program, or the script it runs, is named as the daemon, that is no
// zombie and that is the working folder's daemon (isDaemon). A viewer of the
// report file, an updater run with proxy options before its arguments, a
// question to the daemon ("-V", "-h", "-x"), another folder's daemon running
// elsewhere and a program only named like it elsewhere do not count. -1 when
// none; never 0 or 1.
int pidFromProcesses(const QList<platform::ProcessInfo>& processes, const QString& binary,
                     const QString& updaterArguments, const QString& workingDir);
// Whether a process is the working folder's daemon (kernelFolder: that folder
// as the kernel spells it): it runs the daemon file (its executable, as /proc
// shows it, " (deleted)" once the file was removed or replaced), wherever it
// runs; or an interpreter runs that file as its script (the process named
// after it, as the kernel names a script's process), the script's word naming
// it by its path, absolute or from the folder it runs in or was started in;
// or its program (or script) is named as the daemon and it runs in the
// working folder, also once that folder was removed: a copy kept elsewhere
// run there, or a process whose files cannot be read (its name tells). Its
// arguments and folders are read where what it runs is not the daemon file.
bool isDaemon(const platform::ProcessInfo& process, const QString& kernelFolder, const QString& binary);

// The working folder as the kernel shows a process's folder: links resolved
// (the folder as it is spelt when it is gone).
QString folderAsKernelShows(const QString& workingDir);
// Whether a process's folder (/proc/PID/cwd) is that folder, also when it was
// removed under the process (made again or not): the kernel then shows it
// with " (deleted)" after it.
bool runsInFolder(const QString& processDir, const QString& kernelFolder);

} // namespace DaemonCommands
