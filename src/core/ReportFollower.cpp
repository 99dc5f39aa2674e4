#include "core/ReportFollower.h"

#include <QFile>
#include <QList>

#include <cstring>

#include <sys/stat.h>

namespace {
constexpr qint64 ChunkSize = 1024 * 1024;
constexpr qint64 FingerprintSize = 64;
// Past this much new text a fresh read of the last lines is cheaper than
// appending everything and trimming it again.
constexpr qint64 LargestAppend = 8 * 1024 * 1024;
} // namespace

QByteArray ReportFollower::lastLines(QFile& file, qint64 end, int lines)
{
    if (end <= 0 || lines <= 0)
        return {};
    // Backwards in large chunks until enough line ends are behind us; the
    // chunks then become the text in one copy.
    QList<QByteArray> chunks; // from the end backwards
    qint64 pos = end;
    qint64 start = 0;
    int needed = lines;
    bool found = false;
    while (pos > 0 && !found) {
        const qint64 from = qMax<qint64>(0, pos - ChunkSize);
        if (!file.seek(from))
            return {};
        QByteArray chunk = file.read(pos - from);
        if (chunk.size() != pos - from)
            return {};
        // The line end of the last line does not start another one.
        size_t span = size_t(pos == end ? chunk.size() - 1 : chunk.size());
        while (span > 0) {
            const void* at = ::memrchr(chunk.constData(), '\n', span);
            if (!at)
                break;
            span = size_t(static_cast<const char*>(at) - chunk.constData());
            if (--needed == 0) {
                start = from + qint64(span) + 1;
                found = true;
                break;
            }
        }
        chunks.append(found ? chunk.mid(start - from) : chunk);
        pos = from;
    }
    if (chunks.size() == 1)
        return chunks.first();
    QByteArray text;
    text.reserve(end - start);
    for (qsizetype i = chunks.size() - 1; i >= 0; --i)
        text.append(chunks.at(i));
    return text;
}

QString ReportFollower::decode(const QByteArray& bytes)
{
    QString text = m_decoder.decode(bytes);
    // Most reports hold no carriage return: looking costs less than removing.
    if (text.contains(QLatin1Char('\r')))
        text.remove(QLatin1Char('\r'));
    return text;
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

ReportFollower::Result ReportFollower::readWhole(QFile& file, qint64 size, int lines)
{
    Result result;
    result.size = size;
    const QByteArray bytes = lastLines(file, size, lines);
    if (size > 0 && bytes.isEmpty()) {
        // The file shrank or failed under us; try again next time.
        reset();
        result.change = Unreadable;
        return result;
    }
    m_decoder = QStringDecoder(QStringDecoder::Utf8);
    result.change = Replace;
    result.text = decode(bytes);
    remember(file, size);
    m_valid = true;
    return result;
}

ReportFollower::Result ReportFollower::poll(const QString& path, int lines)
{
    Result result;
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
                result.text = decode(added);
                remember(file, result.size);
                return result;
            }
        }
    }
    return readWhole(file, result.size, lines);
}
