#pragma once

#include <QByteArray>
#include <QFile>

// How much more memory this process took at its peak than when the watch
// began: the peak resident size is reset at the start (Linux keeps it per
// process, /proc/self/clear_refs) and read again at the end.
class PeakMemory
{
public:
    PeakMemory()
    {
        QFile reset(QStringLiteral("/proc/self/clear_refs"));
        if (reset.open(QIODevice::WriteOnly))
            m_resetWorks = reset.write("5") == 1;
        m_start = statusKb("VmRSS:");
    }

    // The peak's growth in megabytes; -1 when the system cannot tell.
    qint64 growthMb() const
    {
        const qint64 peak = statusKb("VmHWM:");
        if (!m_resetWorks || peak < 0 || m_start < 0)
            return -1;
        return qMax<qint64>(0, peak - m_start) / 1024;
    }

    // The address sanitizer keeps freed memory aside, so a figure taken
    // under it says nothing of what the program holds.
    static bool meaningful()
    {
#if defined(__SANITIZE_ADDRESS__)
        return false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
        return false;
#else
        return true;
#endif
#else
        return true;
#endif
    }

private:
    static qint64 statusKb(const char* key)
    {
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith(key))
                return line.mid(qstrlen(key)).trimmed().split(' ').value(0).toLongLong();
        }
        return -1;
    }

    qint64 m_start = -1;
    bool m_resetWorks = false;
};
