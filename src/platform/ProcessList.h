#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace platform {

// A process of the user, as the process list shows it.
struct ProcessInfo {
    qint64 pid = 0;
    QStringList arguments;   // its command line, word by word
    QString workingDir;      // where it runs; empty when that cannot be read
    bool zombie = false;     // ended, not yet reaped
};

// The current user's processes by rising process id, as
// "ps -x -o pid -o command" lists them, read from /proc without starting a
// process. With a program name, only the processes running a program file
// of that name (the kernel keeps its first 15 characters) are read in full;
// the others cost one small read each.
QList<ProcessInfo> userProcesses(const QString& programName = QString());

// Whether a process of the process group still runs (a zombie does not
// count). Group 0 and 1 never do.
bool processGroupAlive(qint64 group);

// Where a probe reads the process list; tests give a list of their own.
using ProcessSource = std::function<QList<ProcessInfo>(const QString& programName)>;

} // namespace platform
