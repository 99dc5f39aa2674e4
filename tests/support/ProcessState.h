#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// What a test reads of a process the program started or left.
namespace processstate {

// The process's state letter ("S", "Z"...), or nothing once it is gone
// (reaped).
inline QByteArray stateOf(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return QByteArray();
    const QByteArray line = stat.readAll();
    return line.mid(line.lastIndexOf(')') + 2, 1);
}

// The id a process wrote into a file ("echo $$ > FILE"), once the whole line
// is there; 0 before.
inline qint64 idIn(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = file.readAll();
    return text.endsWith('\n') ? text.trimmed().toLongLong() : 0;
}

} // namespace processstate
