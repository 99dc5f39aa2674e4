#include "core/ReportFollower.h"

#include <QFile>
#include <QList>

#include <cstring>

#include <sys/stat.h>

namespace {
constexpr qint64 ChunkSize = 256 * 1024;
constexpr qint64 FingerprintSize = 64;
// Past this much new text a fresh read of the last lines is cheaper than
// appending everything and trimming it again.
constexpr qint64 LargestAppend = 8 * 1024 * 1024;
} // namespace

bool ReportFollower::lastLines(QFile& file, qint64 end, int lines, QByteArray& out)
{
    out.resize(0);
    if (end <= 0 || lines <= 0)
        return true;
    // Backwards in large pieces until enough line ends are behind us...
    thread_local QByteArray chunk;
    chunk.resize(ChunkSize);
    qint64 pos = end;
    qint64 start = 0;
    int needed = lines;
    while (pos > 0) {
        const qint64 from = qMax<qint64>(0, pos - ChunkSize);
        if (!file.seek(from) || file.read(chunk.data(), pos - from) != pos - from)
            return false;
        // The line end of the last line does not start another one.
        size_t span = size_t(pos == end ? pos - from - 1 : pos - from);
        const void* at = nullptr;
        while (span > 0 && (at = ::memrchr(chunk.constData(), '\n', span))) {
            span = size_t(static_cast<const char*>(at) - chunk.constData());
            if (--needed == 0)
                break;
        }
        if (needed == 0) {
            start = from + qint64(span) + 1;
            break;
        }
        pos = from;
    }
    // ...then the lines in one read.
    out.resize(end - start);
    return file.seek(start) && file.read(out.data(), end - start) == end - start;
}

void ReportFollower::dropCarriageReturns(QByteArray& text)
{
    // Most reports hold none: looking costs less than removing.
    if (std::memchr(text.constData(), '\r', size_t(text.size())))
        text.removeIf([](char c) { return c == '\r'; });
}

void ReportFollower::reset()
{
    m_valid = false;
    m_fingerprint.clear();
}

void ReportFollower::remember(QFile& file, qint64 size)
{
    m_size = size;
    const qint64 take = qMin(FingerprintSize, size);
    m_fingerprint.clear();
    if (take > 0 && file.seek(size - take))
        m_fingerprint = file.read(take);
}

ReportFollower::Result ReportFollower::readWhole(QFile& file, qint64 size, int lines, QByteArray reuse)
{
    Result result;
    result.size = size;
    result.text = std::move(reuse);
    if (!lastLines(file, size, lines, result.text) || (size > 0 && result.text.isEmpty())) {
        // The file shrank or failed under us; try again next time.
        reset();
        result.change = Unreadable;
        result.spare = std::move(result.text);
        result.text = QByteArray();
        return result;
    }
    result.change = Replace;
    dropCarriageReturns(result.text);
    remember(file, size);
    m_valid = true;
    return result;
}

ReportFollower::Result ReportFollower::poll(const QString& path, int lines, QByteArray reuse)
{
    Result result;
    result.spare = std::move(reuse);
    struct stat info {};
    const QByteArray native = QFile::encodeName(path);
    if (::stat(native.constData(), &info) != 0) {
        reset();
        return result;
    }
    result.size = qint64(info.st_size);
    if (!S_ISREG(info.st_mode)) {
        reset();
        return result;
    }

    const bool sameFile = m_valid && path == m_path && lines == m_lines && info.st_dev == m_device
                          && info.st_ino == m_inode;
    const bool sameTime = info.st_mtim.tv_sec == m_mtimeSec && info.st_mtim.tv_nsec == m_mtimeNsec;
    if (sameFile && result.size == m_size && sameTime) {
        result.change = Unchanged;
        return result;
    }

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        reset();
        return result;
    }
    m_path = path;
    m_lines = lines;
    m_device = info.st_dev;
    m_inode = info.st_ino;
    m_mtimeSec = info.st_mtim.tv_sec;
    m_mtimeNsec = info.st_mtim.tv_nsec;

    const qint64 grown = result.size - m_size;
    if (sameFile && grown > 0 && grown <= LargestAppend) {
        // Only appended to, as long as the bytes before the old end are those we saw.
        const qint64 fpStart = m_size - m_fingerprint.size();
        if (file.seek(fpStart) && file.read(m_fingerprint.size()) == m_fingerprint) {
            const QByteArray added = file.read(grown);
            if (added.size() == grown && added.count('\n') < lines) {
                result.change = Append;
                result.text = added;
                dropCarriageReturns(result.text);
                remember(file, result.size);
                return result;
            }
        }
    }
    return readWhole(file, result.size, lines, std::move(result.spare));
}
