#include "core/ReportFollower.h"

#include "platform/SafeFile.h"

#include <QFile>
#include <QList>

#include <cstring>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {
// Never destroyed: a reading left behind may still call it at the quit.
std::function<void(const QString&)>& openHook()
{
    static auto* hook = new std::function<void(const QString&)>;
    return *hook;
}

constexpr qint64 ChunkSize = 256 * 1024;
constexpr qint64 FingerprintSize = 64;
// Past this much new text a fresh read of the last lines is cheaper than
// appending everything and trimming it again.
constexpr qint64 LargestAppend = 8 * 1024 * 1024;
} // namespace

namespace {
// Where a line longer than keep bytes is cut: not inside a character
// (line[keep] must exist).
qsizetype cutPoint(const char* line, qsizetype keep)
{
    qsizetype at = keep;
    while (at > 0 && (static_cast<unsigned char>(line[at]) & 0xC0) == 0x80)
        --at;
    return at;
}
} // namespace

bool ReportFollower::lastLines(QFile& file, qint64 end, int lines, QByteArray& out, qint64* lastLineBytes,
                               const std::atomic<bool>* cancelled, std::vector<qsizetype>* lineStarts)
{
    out.resize(0);
    if (lineStarts)
        lineStarts->clear();
    if (lastLineBytes)
        *lastLineBytes = 0;
    if (end <= 0 || lines <= 0)
        return true;
    thread_local QByteArray chunk;
    chunk.resize(ChunkSize);
    qint64 chunkFrom = 0;
    qint64 chunkTo = 0;   // chunk holds the file's bytes [chunkFrom, chunkTo)
    auto byteAt = [&](qint64 at) -> int {
        if (at < chunkFrom || at >= chunkTo) {
            if (cancelled && *cancelled)
                return -1;
            chunkFrom = qMax<qint64>(0, at + 1 - ChunkSize);
            chunkTo = at + 1;
            if (!file.seek(chunkFrom) || file.read(chunk.data(), chunkTo - chunkFrom) != chunkTo - chunkFrom)
                return -1;
        }
        return static_cast<unsigned char>(chunk.at(at - chunkFrom));
    };

    // Backwards in large pieces, noting where each line starts and ends,
    // until enough lines or enough text are behind us...
    struct Line {
        qint64 start;
        qint64 end;   // its line end, or the file's end
    };
    thread_local std::vector<Line> found;
    found.clear();
    const int last = byteAt(end - 1);
    if (last < 0)
        return false;
    qint64 lineEnd = last == '\n' ? end - 1 : end;
    qint64 kept = 0;
    qint64 pos = lineEnd;   // the line end looked for lies before pos
    while (int(found.size()) < lines) {
        qint64 lineEndBefore = -1;
        while (pos > 0) {
            if (pos <= chunkFrom || pos > chunkTo) {
                if (byteAt(pos - 1) < 0)
                    return false;
            }
            const void* at = ::memrchr(chunk.constData(), '\n', size_t(pos - chunkFrom));
            if (at) {
                lineEndBefore = chunkFrom + (static_cast<const char*>(at) - chunk.constData());
                break;
            }
            pos = chunkFrom;
        }
        const qint64 start = lineEndBefore + 1;
        kept += qMin(lineEnd - start, MaxLineBytes) + qint64(sizeof(CutMark));
        if (kept > MaxTextBytes && !found.empty())
            break;
        found.push_back({start, lineEnd});
        if (lineEndBefore < 0)
            break;
        lineEnd = pos = lineEndBefore;
    }
    if (lastLineBytes && last != '\n')
        *lastLineBytes = found.front().end - found.front().start;

    // ...then forwards: whole lines that follow one another in one read, a
    // long line's beginning and the mark.
    const qsizetype markSize = qsizetype(sizeof(CutMark) - 1);
    for (size_t i = found.size(); i-- > 0;) {
        const Line& line = found[i];
        if (line.end - line.start > MaxLineBytes) {
            // One byte more tells whether the bound falls inside a character.
            const qsizetype at = out.size();
            if (lineStarts)
                lineStarts->push_back(at);
            out.resize(at + MaxLineBytes + 1);
            if (!file.seek(line.start) || file.read(out.data() + at, MaxLineBytes + 1) != MaxLineBytes + 1)
                return false;
            out.resize(at + cutPoint(out.constData() + at, MaxLineBytes));
            out.append(CutMark, markSize);
            if (line.end < end)
                out.append('\n');
            continue;
        }
        // The run of short lines from here on.
        size_t j = i;
        while (j > 0 && found[j - 1].end - found[j - 1].start <= MaxLineBytes)
            --j;
        const qint64 from = line.start;
        const qint64 to = qMin(end, found[j].end + 1);
        const qsizetype at = out.size();
        if (lineStarts) {
            for (size_t k = i + 1; k-- > j;)
                lineStarts->push_back(at + qsizetype(found[k].start - from));
        }
        out.resize(at + (to - from));
        if (!file.seek(from) || file.read(out.data() + at, to - from) != to - from)
            return false;
        i = j;
    }
    return true;
}

QByteArray ReportFollower::cutLines(const QByteArray& added, qint64& openBytes)
{
    QByteArray out;
    out.reserve(qMin<qsizetype>(added.size(), MaxLineBytes * 2));
    qsizetype i = 0;
    while (i < added.size()) {
        const qsizetype lineEnd = added.indexOf('\n', i);
        const qsizetype segmentEnd = lineEnd < 0 ? added.size() : lineEnd;
        const qint64 segment = segmentEnd - i;
        if (openBytes <= MaxLineBytes) {
            // Still short: what fits, and the mark when the line goes past the bound.
            const qint64 room = MaxLineBytes - openBytes;
            if (segment > room) {
                out.append(added.constData() + i, cutPoint(added.constData() + i, qsizetype(room)));
                out.append(CutMark, qsizetype(sizeof(CutMark) - 1));
            } else {
                out.append(added.constData() + i, qsizetype(segment));
            }
        }
        openBytes += segment;
        if (lineEnd < 0)
            break;
        out.append('\n');
        openBytes = 0;
        i = lineEnd + 1;
    }
    return out;
}

bool ReportFollower::dropCarriageReturns(QByteArray& text)
{
    // Most reports hold none: looking costs less than removing.
    if (!std::memchr(text.constData(), '\r', size_t(text.size())))
        return false;
    text.removeIf([](char c) { return c == '\r'; });
    return true;
}

void ReportFollower::setOpenHook(std::function<void(const QString&)> hook)
{
    openHook() = std::move(hook);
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

ReportFollower::Result ReportFollower::readWhole(QFile& file, qint64 size, int lines, QByteArray reuse,
                                                 std::vector<qsizetype>* lineStarts)
{
    Result result;
    result.size = size;
    result.text = std::move(reuse);
    qint64 openLine = 0;
    if (!lastLines(file, size, lines, result.text, &openLine, &m_cancelled, lineStarts)
        || (size > 0 && result.text.isEmpty())) {
        // The file shrank or failed under us; try again next time.
        reset();
        result.change = Unreadable;
        result.spare = std::move(result.text);
        result.text = QByteArray();
        return result;
    }
    result.change = Replace;
    if (dropCarriageReturns(result.text) && lineStarts) {
        // The lines moved: found again.
        lineStarts->clear();
        const char* data = result.text.constData();
        const qsizetype length = result.text.size();
        if (length > 0)
            lineStarts->push_back(0);
        for (const char* at = static_cast<const char*>(std::memchr(data, '\n', size_t(length)));
             at && at + 1 < data + length;
             at = static_cast<const char*>(std::memchr(at + 1, '\n', size_t(data + length - at - 1))))
            lineStarts->push_back(at + 1 - data);
    }
    remember(file, size);
    m_openLine = openLine;
    m_valid = true;
    return result;
}

ReportFollower::Result ReportFollower::poll(const QString& path, int lines, QByteArray reuse,
                                            std::vector<qsizetype>* lineStarts)
{
    Result result;
    result.spare = std::move(reuse);
    if (m_cancelled)
        return result;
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

    // The name may have changed hands since the look above: the file is
    // opened without waiting (a pipe put there meanwhile would hold the
    // reading for ever) and judged by what was opened.
    if (openHook())
        openHook()(path);
    const int fd = platform::SafeFile::openForReading(path);
    struct stat opened {};
    if (fd < 0 || ::fstat(fd, &opened) != 0) {
        if (fd >= 0)
            ::close(fd);
        reset();
        result.size = -1;
        return result;
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        reset();
        result.size = -1;
        return result;
    }
    // What was opened counts, not what was looked at (its number may even
    // be the old file's, given again to a new one).
    info = opened;
    result.size = qint64(info.st_size);
    const bool sameOpened = m_valid && path == m_path && lines == m_lines && info.st_dev == m_device
                            && info.st_ino == m_inode;
    m_path = path;
    m_lines = lines;
    m_device = info.st_dev;
    m_inode = info.st_ino;
    m_mtimeSec = info.st_mtim.tv_sec;
    m_mtimeNsec = info.st_mtim.tv_nsec;

    const qint64 grown = result.size - m_size;
    if (sameFile && sameOpened && grown > 0 && grown <= LargestAppend) {
        // Only appended to, as long as the bytes before the old end are those we saw.
        const qint64 fpStart = m_size - m_fingerprint.size();
        if (file.seek(fpStart) && file.read(m_fingerprint.size()) == m_fingerprint) {
            const QByteArray added = file.read(grown);
            if (added.size() == grown && added.count('\n') < lines) {
                result.change = Append;
                result.text = cutLines(added, m_openLine);
                dropCarriageReturns(result.text);
                remember(file, result.size);
                return result;
            }
        }
    }
    return readWhole(file, result.size, lines, std::move(result.spare), lineStarts);
}
