/*
 * Opens, reads, writes and flushes files by their paths so that nothing but a regular file is ever
 * used, and turns every errno met on the way into an Outcome of a Status, the errno and whether a
 * flush failed. Each open is made without blocking, the descriptor is checked with fstat, and only
 * then is it made blocking or truncated. An atomic write puts a new file beside the old one, fills
 * and flushes it, renames it over the old name and then flushes the folder. Every flush goes
 * through flush(), where tests can arm a failure with setFlushFailure() from any thread.
 */
#include "platform/SafeFile.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <atomic>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::SafeFile {

namespace {

// The errno that armed flushes fail with; 0 means none is armed. It is atomic because flushes run
// on any thread.
std::atomic<int> injectedFlushFailure{0};
// How many flushes still go through before the armed failure begins; each flush takes one off, so
// it goes below zero and stays there.
std::atomic<int> flushesBeforeFailure{0};

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

// Callers may pass no outcome at all, so every report goes through here.
void tell(Outcome* outcome, const Outcome& value)
{
    if (outcome)
        *outcome = value;
}

Outcome of(Status status)
{
    Outcome outcome;
    outcome.status = status;
    return outcome;
}

// A descriptor opened without waiting waits again like any other.
void makeBlocking(int fd)
{
    // When F_GETFL fails, the descriptor stays non-blocking, and reads simply return EAGAIN
    // instead of waiting.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

Status typeStatus(mode_t mode)
{
    if (S_ISREG(mode))
        return Status::Ok;
    if (S_ISLNK(mode))
        return Status::Link;
    return Status::NotRegular;
}

} // namespace

// The errno's own words come before the status, so a Failed outcome still names its cause.
QString Outcome::detail() const
{
    if (errorNumber != 0)
        return QString::fromLocal8Bit(::strerror(errorNumber));
    switch (status) {
    case Status::Ok:
        return QString();
    case Status::Missing:
        return QStringLiteral("missing");
    case Status::Link:
        return QStringLiteral("a link stands there");
    case Status::NotRegular:
        return QStringLiteral("not a regular file");
    case Status::TooLarge:
        return QStringLiteral("too large");
    case Status::TooDeep:
        return QStringLiteral("folders nested too deeply");
    case Status::NoSpace:
        return QStringLiteral("no space left");
    case Status::Permission:
        return QStringLiteral("permission denied");
    case Status::Failed:
        break;
    }
    return QStringLiteral("failed");
}

// 0 maps to Ok, which is why failure() has to guard against it.
Status statusOf(int errorNumber)
{
    switch (errorNumber) {
    case 0:
        return Status::Ok;
    case ENOENT:
    case ENOTDIR:
        return Status::Missing;
    case ELOOP:
        return Status::Link;
    case ENXIO:        // a pipe without a reader, a device without its unit
    case EISDIR:
    case ENODEV:
    case ETXTBSY:
        return Status::NotRegular;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return Status::NoSpace;
    case EACCES:
    case EPERM:
    case EROFS:
        return Status::Permission;
    default:
        return Status::Failed;
    }
}

// A call that failed but left errno at 0 would map to Ok; it is made Failed here so that a failure
// is never ok().
Outcome failure(int errorNumber)
{
    Outcome outcome;
    outcome.status = statusOf(errorNumber);
    if (outcome.status == Status::Ok)
        outcome.status = Status::Failed;
    outcome.errorNumber = errorNumber;
    return outcome;
}

Status kindOf(const QString& path)
{
    struct stat info;
    // lstat reports a link at the path as Link rather than what it leads to.
    if (::lstat(native(path).constData(), &info) != 0)
        return errno == ENOENT || errno == ENOTDIR ? Status::Missing : statusOf(errno);
    return typeStatus(info.st_mode);
}

// What an open gave is used only when it is a regular file; else it is closed.
static bool keptRegular(int fd, Outcome* outcome)
{
    // fstat checks what was really opened, not what stood at the path a moment earlier, so a file
    // swapped in between is still caught.
    struct stat info;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
        return true;
    ::close(fd);
    tell(outcome, of(Status::NotRegular));
    return false;
}

int openForReading(const QString& path, Outcome* outcome, Links links)
{
    // O_NONBLOCK keeps an open of a pipe that has no writer from hanging; O_NOFOLLOW, given only
    // with Links::Refuse, makes a link at the name fail with ELOOP, which statusOf turns into
    // Link.
    const int fd = ::open(native(path).constData(),
                          O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (links == Links::Refuse ? O_NOFOLLOW : 0));
    if (fd < 0) {
        tell(outcome, failure(errno));
        return -1;
    }
    if (!keptRegular(fd, outcome))
        return -1;
    makeBlocking(fd);
    tell(outcome, Outcome());
    return fd;
}

Outcome readAll(const QString& path, qint64 maxBytes, QByteArray* content)
{
    Outcome outcome;
    // The path is opened with the default Links::Follow.
    const int fd = openForReading(path, &outcome);
    if (fd < 0)
        return outcome;
    return readAndClose(fd, maxBytes, content);
}

Outcome readAndClose(int fd, qint64 maxBytes, QByteArray* content)
{
    Outcome outcome;
    QByteArray bytes;
    // One byte more than allowed tells a file that is (or grew) too large.
    bytes.resize(qMax<qint64>(0, maxBytes) + 1);
    qint64 got = 0;
    // The loop stops when the buffer is full or at end of file. For example, with maxBytes 10 the
    // buffer holds 11 bytes: a 10-byte file ends with got 10, while an 11-byte or larger one fills
    // it and gets TooLarge.
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            outcome = failure(errno);
            break;
        }
        if (n == 0)
            break;
        got += n;
    }
    ::close(fd);
    if (!outcome.ok())
        return outcome;
    // A negative maxBytes gives a buffer of one byte, so only an empty file passes.
    if (got > maxBytes)
        return of(Status::TooLarge);
    // The content is written only on success; on every failure the caller's buffer is left
    // untouched.
    bytes.resize(got);
    if (content)
        *content = bytes;
    return outcome;
}

int openForWriting(const QString& path, WriteMode how, mode_t mode, Outcome* outcome)
{
    // There is no O_TRUNC, because emptying happens only after keptRegular. O_NOFOLLOW is always
    // set, so a link at the name fails instead of being written through.
    int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    if (how == Append)
        flags |= O_APPEND;
    const int fd = ::open(native(path).constData(), flags, mode);
    if (fd < 0) {
        tell(outcome, failure(errno));
        return -1;
    }
    if (!keptRegular(fd, outcome))
        return -1;
    // Truncate empties only what is known to be a regular file; Append leaves the content and
    // writes at its end.
    if (how == Truncate && ::ftruncate(fd, 0) != 0) {
        const int error = errno;
        ::close(fd);
        tell(outcome, failure(error));
        return -1;
    }
    makeBlocking(fd);
    tell(outcome, Outcome());
    return fd;
}

Outcome writeAll(int fd, const QByteArray& bytes)
{
    const char* data = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return failure(errno);
        // A write that takes nothing cannot go on, and it is reported as a full disk.
        if (n == 0)
            return failure(ENOSPC);
        data += n;
        left -= n;
    }
    return Outcome();
}

Outcome writeAtomically(const QString& path, const QByteArray& content, mode_t mode)
{
    const QFileInfo info(path);
    // The new file sits in the same folder as the target, so the rename stays within one file
    // system. It is hidden behind a dot, and a random hex suffix keeps two writers apart.
    const QString temporary = info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".new-")
        + QString::number(QRandomGenerator::global()->generate(), 16);
    const int fd = ::open(native(temporary).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode);
    if (fd < 0)
        return failure(errno);
    Outcome outcome = writeAll(fd, content);
    // The mode given to open is cut by the umask; fchmod sets it exactly.
    if (outcome.ok() && ::fchmod(fd, mode) != 0)
        outcome = failure(errno);
    if (outcome.ok())
        outcome = flush(fd);
    // A failing close can mean lost data, so it counts too, unless an earlier error is already
    // kept.
    if (::close(fd) != 0 && outcome.ok())
        outcome = failure(errno);
    // rename replaces whatever stands at the path, including a link, and never follows it.
    if (outcome.ok() && ::rename(native(temporary).constData(), native(path).constData()) != 0)
        outcome = failure(errno);
    if (!outcome.ok()) {
        ::unlink(native(temporary).constData());
        return outcome;
    }
    // The new name reaches the disk too, or the write is not done.
    return syncFolder(info.absolutePath());
}

Outcome replaceContent(const QString& path, const QByteArray& content)
{
    Outcome outcome;
    const int fd = openForWriting(path, Truncate, 0600, &outcome);
    if (fd < 0)
        return outcome;
    outcome = writeAll(fd, content);
    if (::close(fd) != 0 && outcome.ok())
        outcome = failure(errno);
    return outcome;
}

// The file is opened rather than chmod'ed by its path, so the mode is set on the very file that
// fstat checked. O_NONBLOCK keeps a pipe at the path from hanging the open.
Outcome restrictMode(const QString& path, mode_t mode)
{
    const int fd = ::open(native(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return errno == ENOENT ? Outcome() : failure(errno);
    struct stat info;
    Outcome outcome;
    if (::fstat(fd, &info) != 0)
        outcome = failure(errno);
    else if (!S_ISREG(info.st_mode))
        outcome = of(Status::NotRegular);
    else if ((info.st_mode & 07777) != mode && ::fchmod(fd, mode) != 0)
        outcome = failure(errno);
    ::close(fd);
    return outcome;
}

Outcome makeFolder(const QString& path, mode_t mode)
{
    struct stat info;
    // stat follows links, so a folder reached through a link at the path counts as already there.
    // Anything else at the path gives NotRegular with ENOTDIR.
    if (::stat(native(path).constData(), &info) == 0)
        return S_ISDIR(info.st_mode) ? Outcome() : Outcome{Status::NotRegular, ENOTDIR, false};
    const QString parent = QFileInfo(path).absolutePath();
    // The recursion stops at the root, whose absolutePath is itself. For example, "/a/b" makes
    // "/a" first, after checking "/".
    if (parent != path) {
        const Outcome made = makeFolder(parent, 0700);
        if (!made.ok())
            return made;
    }
    // EEXIST means the folder was made meanwhile, and that is no error.
    if (::mkdir(native(path).constData(), mode) != 0 && errno != EEXIST)
        return failure(errno);
    return Outcome();
}

Outcome flush(int fd, bool wholeFileSystem)
{
    int error = 0;
    // The armed failure counts down. For example, setFlushFailure(EIO, 2) lets the first two
    // flushes through (fetch_sub returns 2, then 1), and from the third on (0, -1, …) every flush
    // fails with EIO.
    if (const int injected = injectedFlushFailure.load(); injected && flushesBeforeFailure.fetch_sub(1) <= 0)
        error = injected;
    if (!error && (wholeFileSystem ? ::syncfs(fd) : ::fsync(fd)) != 0)
        error = errno;
    if (!error)
        return Outcome();
    Outcome outcome = failure(error);
    // flushFailed tells a failed flush apart from a failed write that carries the same errno.
    outcome.flushFailed = true;
    return outcome;
}

void setFlushFailure(int errorNumber, int after)
{
    // The count is set before the errno, so a flush on another thread that sees the new errno also
    // sees the new count.
    flushesBeforeFailure = after;
    injectedFlushFailure = errorNumber;
}

static Outcome flushFolder(const QString& path, bool wholeFileSystem)
{
    // A folder is opened read-only, which fsync and syncfs accept on a directory.
    const int fd = ::open(native(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return failure(errno);
    const Outcome outcome = flush(fd, wholeFileSystem);
    ::close(fd);
    return outcome;
}

Outcome syncFolder(const QString& path)
{
    return flushFolder(path, false);
}

Outcome syncFileSystem(const QString& path)
{
    return flushFolder(path, true);
}

} // namespace platform::SafeFile
