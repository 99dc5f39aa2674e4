#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <vector>

#include <sys/types.h>

class QFile;

// Follows a report file that another process appends to, handing out what a
// viewer of its last N lines must change. It reads only the lines asked for,
// and after a first read only what was appended since; an untouched file
// costs one stat().
//
// The file is opened without ever waiting and used only when what was
// opened is a regular file (platform::SafeFile): whatever takes the report's
// name, a poll ends.
//
// Texts come as the file's bytes (UTF-8) with carriage returns dropped, so
// each "\n" in a text ends exactly one line of the viewer. Everything here
// works on the file alone: a poll may run on a thread of its own.
//
// Whatever the report holds, a text stays bounded: a line longer than
// MaxLineBytes shows its beginning and CutMark, and when the lines asked for
// hold more than MaxTextBytes the oldest of them are left out.
class ReportFollower
{
public:
    // A line is laid out whole when shown: longer ones would hold the
    // window up.
    static constexpr qint64 MaxLineBytes = 16 * 1024;
    static constexpr qint64 MaxTextBytes = 24 * 1024 * 1024;
    // Ends a line that was cut.
    static constexpr const char CutMark[] = " [\xE2\x80\xA6]";

    enum Change {
        Unreadable, // missing or unreadable: the viewer shows nothing
        Unchanged,  // same file, same size and time, same line count
        Replace,    // text is the whole new content (the last N lines)
        Append      // text follows what was shown; trim to N lines afterwards
    };

    struct Result {
        Change change = Unreadable;
        QByteArray text;
        qint64 size = -1; // the file's size in bytes, -1 when it cannot be read
        QByteArray spare; // the buffer given to poll, when a whole text did not need it
    };

    // reuse: a buffer to read a whole new text into, so a refresh of many
    // lines needs no new memory (it comes back as text or spare).
    // lineStarts, when given, gets with a whole new text where each of its
    // lines starts (a final line end opens none), found on the way.
    Result poll(const QString& path, int lines, QByteArray reuse = QByteArray(),
                std::vector<qsizetype>* lineStarts = nullptr);

    // Forgets the file: the next poll reads it whole again.
    void reset();

    // Tests: called with the report's path just before a poll opens it
    // (after it has looked at what stands there). Not used by the program.
    static void setOpenHook(std::function<void(const QString&)> hook);

    // Ends a poll under way on another thread soon (it reports Unreadable),
    // and every later one at once: for a viewer that goes.
    void cancel() { m_cancelled = true; }

    // The last `lines` lines of the first `end` bytes of an open file, as
    // `tail -n` counts them (an unterminated last line is a line too), into
    // out (its memory kept where it is large enough), long lines cut and at
    // most MaxTextBytes of them. False when the file could not be read as
    // far. *lastLineBytes: the length in the file of an unterminated last
    // line (0 when the text ends with a line end).
    // cancelled, looked at between pieces of the file, ends the read early
    // (false).
    // lineStarts, when given, gets where each line starts in out.
    static bool lastLines(QFile& file, qint64 end, int lines, QByteArray& out, qint64* lastLineBytes = nullptr,
                          const std::atomic<bool>* cancelled = nullptr, std::vector<qsizetype>* lineStarts = nullptr);

    // Text that follows a line of openBytes bytes (in the file), with long
    // lines cut as lastLines cuts them; openBytes then counts the line that
    // is open after it.
    static QByteArray cutLines(const QByteArray& added, qint64& openBytes);

private:
    // Whether there were any.
    static bool dropCarriageReturns(QByteArray& text);
    Result readWhole(QFile& file, qint64 size, int lines, QByteArray reuse, std::vector<qsizetype>* lineStarts);
    void remember(QFile& file, qint64 size);

    std::atomic<bool> m_cancelled{false};
    bool m_valid = false;
    QString m_path;
    int m_lines = 0;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    qint64 m_size = 0;
    qint64 m_mtimeSec = 0;
    long m_mtimeNsec = 0;
    QByteArray m_fingerprint; // the bytes just before m_size, to spot a rewrite
    qint64 m_openLine = 0;    // the bytes of the file's last line when it has no line end yet
};
