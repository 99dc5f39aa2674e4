#pragma once

#include <QString>

// The command lines that start, probe, stop and identify the daemon. Every
// value that comes from a field enters a line as one quoted shell word.
namespace DaemonCommands {

// The daemon options as the main window's controls hold them.
struct Options {
    bool customParam = false;
    QString customLine;
    bool address = false;
    QString addressText;
    bool port = false;
    QString portText;
    bool maxConnections = false;
    QString maxConnectionsText;
    bool identity = false;
    QString identityText;
    QString identityPlaceholder;   // row 0 of the identity menu, "(a random browser)"
    bool logFormat = false;
    int logFormatRow = -1;         // selected row of the format menu, -1 for none
    bool proxy = false;
    QString proxyAddress;
    QString proxyPort;
    bool proxyAuth = false;
    QString proxyUser;
    QString proxyPassword;
};

// The daemon's parameters: the custom line split into words as the shell
// would and each word quoted, or the standard options in their order.
QString parameterLine(const Options& options);

// "cd W ;nohup ./B P >> B.log &"
QString launchCommand(const QString& workingUnixDir, const QString& binary, const QString& parameters);

// "W B -V"
QString versionCommand(const QString& workingUnixDir, const QString& binary);
// The version banner with every line end removed.
QString versionLine(const QString& output);

// The process probe: the user's processes whose command line holds the
// daemon's name, without grep and without the updater's runs.
QString probeCommand(const QString& binary, const QString& updaterArguments);

// The daemon's process id from the probe's output, -1 when none. Only a line
// that begins with a process id (above 1) and whose program is the daemon
// itself counts: a viewer of its report file, a run of its updater (with or
// without proxy options) and a defunct process do not.
int pidFromProbe(const QString& output, const QString& binary, const QString& updaterArguments);

// "kill PID"; empty for a pid that must never be signalled.
QString stopCommand(int pid);

} // namespace DaemonCommands
