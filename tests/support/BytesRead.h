#pragma once

#include <QByteArray>
#include <QFile>

// How many bytes this process (all its threads) has read through the system
// since the watch began, files, pipes and sockets alike (/proc/self/io).
class BytesRead
{
public:
    BytesRead() : m_start(total()) {}

    // -1 when the system cannot tell.
    qint64 sinceStart() const
    {
        const qint64 now = total();
        return now < 0 || m_start < 0 ? -1 : now - m_start;
    }
    static bool meaningful() { return total() >= 0; }

private:
    static qint64 total()
    {
        QFile io(QStringLiteral("/proc/self/io"));
        if (!io.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray& line : io.readAll().split('\n')) {
            if (line.startsWith("rchar:"))
                return line.mid(6).trimmed().toLongLong();
        }
        return -1;
    }

    qint64 m_start;
};
