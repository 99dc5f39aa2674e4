/*
 * Works inside a folder held open by its descriptor, so that every path below it is walked one
 * part at a time with O_NOFOLLOW and O_DIRECTORY, and no link or file standing in a folder's place
 * can lead outside. parentOf() opens the folder that holds an entry, and the other methods act on
 * the entry's last name relative to that descriptor with the *at calls. SafeFolder owns its
 * descriptor: it is moved, never copied, and closed when the object goes. Renames never replace
 * what stands at the target, falling back from RENAME_NOREPLACE to link-and-unlink. Tests can turn
 * that flag off or inject rename errors, and both settings are shared across threads.
 */
#include "platform/SafeFolder.h"

#include <QFile>
#include <QRandomGenerator>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

using SafeFile::Outcome;
using SafeFile::Status;

namespace {

// Each folder opened below the root refuses a link at its name (ELOOP) and a non-folder (ENOTDIR).
constexpr int FolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

QByteArray native(const QString& name)
{
    return QFile::encodeName(name);
}

Outcome of(Status status, int error = 0)
{
    Outcome outcome;
    outcome.status = status;
    outcome.errorNumber = error;
    return outcome;
}

// A folder entry met on the way that is no real folder: a link (ELOOP) or
// a file (ENOTDIR) stands there.
Outcome blockedBy(int error)
{
    // ENOENT becomes Missing; ELOOP and ENOTDIR, meaning a link or a file stands where a folder
    // was expected, become Link; any other errno goes through statusOf.
    return of(error == ENOENT ? Status::Missing : error == ELOOP || error == ENOTDIR ? Status::Link
                                                                                      : SafeFile::statusOf(error),
              error);
}

// It is cleared only by setNoReplaceFlag, and while it is false every rename takes the fallback
// below.
std::atomic<bool> useNoReplaceFlag{true};

// The tests' fault for renames. Never destroyed: a worker left running at
// a quit may still rename when the program's statics go.
struct RenameFault {
    std::mutex mutex;
    std::function<int(const QString&, const QString&)> fault;
};

RenameFault& renameFault()
{
    static auto* theFault = new RenameFault;
    return *theFault;
}

// The tests' answer for this rename: 0 lets it go on.
int faultOf(const QString& from, const QString& to)
{
    // The fault is called under the mutex, so a test may swap it while renames run on workers.
    RenameFault& held = renameFault();
    const std::lock_guard lock(held.mutex);
    return held.fault ? held.fault(from, to) : 0;
}

// Renames without ever replacing what stands at the new name: 0 or an
// errno (EEXIST when something stands there).
int renameNoReplace(int fromFd, const char* from, int toFd, const char* to)
{
    // This part tries the atomic no-replace rename first and lets any error other than a missing
    // flag through unchanged, EEXIST included.
    if (useNoReplaceFlag) {
        if (::renameat2(fromFd, from, toFd, to, RENAME_NOREPLACE) == 0)
            return 0;
        // A file system (or kernel) without the flag says EINVAL (ENOSYS).
        if (errno != EINVAL && errno != ENOSYS)
            return errno;
    }
    struct stat info;
    // fstatat with AT_SYMLINK_NOFOLLOW looks at the entry itself, so a link is moved as a link and
    // is never taken for a folder.
    if (::fstatat(fromFd, from, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    if (!S_ISDIR(info.st_mode)) {
        // A second name, which the system never makes over another, then
        // the first one goes.
        if (::linkat(fromFd, from, toFd, to, 0) != 0)
            return errno;
        // When the old name cannot go, the new one is taken back so the entry is not left under
        // two names.
        if (::unlinkat(fromFd, from, 0) != 0) {
            const int error = errno;
            ::unlinkat(toFd, to, 0);
            return error;
        }
        return 0;
    }
    // A folder cannot be linked: renamed where nothing stands. A plain
    // rename replaces no file and no folder that holds anything, so at
    // worst an empty folder made at that name in between.
    if (::fstatat(toFd, to, &info, AT_SYMLINK_NOFOLLOW) == 0)
        return EEXIST;
    if (errno != ENOENT)
        return errno;
    return ::renameat(fromFd, from, toFd, to) == 0 ? 0 : errno;
}

SafeFolder::Kind kindOfMode(mode_t mode)
{
    if (S_ISREG(mode))
        return SafeFolder::Kind::File;
    if (S_ISDIR(mode))
        return SafeFolder::Kind::Folder;
    if (S_ISLNK(mode))
        return SafeFolder::Kind::Link;
    return SafeFolder::Kind::Special;
}

// Removes `name` in the folder fd: a real folder with its content, else
// the entry itself. Answers 0, an errno, or DepthRefused for a folder
// deeper than MaxDepth; *failedAt is then the path (below the removal's
// start) of the first entry that stayed.
constexpr int DepthRefused = -1;

// The path argument is the entry's path for reports only; all work goes through fd and name. It is
// first called with depth 0 on the entry itself.
int removeAt(int fd, const QByteArray& name, int depth, const QByteArray& path, QByteArray* failedAt)
{
    // Only the first entry that stayed is recorded; later failures keep their error code but not
    // their path.
    auto failed = [&](int error) {
        if (failedAt->isEmpty())
            *failedAt = path;
        return error;
    };
    struct stat info;
    if (::fstatat(fd, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? 0 : failed(errno);
    if (!S_ISDIR(info.st_mode))
        return ::unlinkat(fd, name.constData(), 0) == 0 || errno == ENOENT ? 0 : failed(errno);
    if (depth > SafeFolder::MaxDepth)
        return failed(DepthRefused);
    const int sub = ::openat(fd, name.constData(), FolderFlags);
    if (sub < 0)
        return failed(errno);
    DIR* dir = ::fdopendir(sub);
    if (!dir) {
        const int error = errno;
        ::close(sub);
        return failed(error);
    }
    QList<QByteArray> names;
    // All names are read before any is removed, so removing entries does not disturb the listing.
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray child(entry->d_name);
        if (child != "." && child != "..")
            names << child;
    }
    int error = 0;
    // One child failing does not stop the others: as much as possible is removed, and the first
    // error is returned.
    for (const QByteArray& child : std::as_const(names))
        if (const int failure = removeAt(::dirfd(dir), child, depth + 1, path + '/' + child, failedAt);
            failure && !error)
            error = failure;
    ::closedir(dir);
    // The folder itself is left in place while anything below it stayed.
    if (error)
        return error;
    return ::unlinkat(fd, name.constData(), AT_REMOVEDIR) == 0 || errno == ENOENT ? 0 : failed(errno);
}

// The first folder below the folder fd (at `path`) nested more than `left`
// levels under it; empty when none.
QByteArray deeperThan(int fd, const QByteArray& path, int left)
{
    // The folder is opened again as ".", because closedir closes the descriptor it was given, and
    // the caller still owns fd.
    const int own = ::openat(fd, ".", FolderFlags);
    if (own < 0)
        return QByteArray();
    DIR* dir = ::fdopendir(own);
    if (!dir) {
        ::close(own);
        return QByteArray();
    }
    QByteArray found;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray child(entry->d_name);
        if (child == "." || child == "..")
            continue;
        bool isFolder = entry->d_type == DT_DIR;
        // Some file systems fill no d_type, and fstatat tells instead without following a link.
        if (entry->d_type == DT_UNKNOWN) {
            struct stat info;
            isFolder = ::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0
                && S_ISDIR(info.st_mode);
        }
        if (!isFolder)
            continue;
        // left counts the levels still allowed. With left 2, a/b/c under path is the first one
        // found: a and b recurse with left 1 and 0, and c is then reported.
        if (left <= 0) {
            found = path + '/' + child;
            break;
        }
        const int sub = ::openat(::dirfd(dir), entry->d_name, FolderFlags);
        // A subfolder that cannot be opened, or that became a link meanwhile, is skipped, not
        // reported.
        if (sub < 0)
            continue;
        found = deeperThan(sub, path + '/' + child, left - 1);
        ::close(sub);
        if (!found.isEmpty())
            break;
    }
    ::closedir(dir);
    return found;
}

} // namespace

SafeFolder::SafeFolder(int fd, const QString& path)
    : m_fd(fd)
    , m_path(path)
{
}

SafeFolder::~SafeFolder()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

// The source is left holding -1, so only one object ever closes the descriptor.
SafeFolder::SafeFolder(SafeFolder&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
    , m_path(std::move(other.m_path))
{
}

SafeFolder& SafeFolder::operator=(SafeFolder&& other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_path = std::move(other.m_path);
    }
    return *this;
}

// Only this top path is opened without O_NOFOLLOW, so a link there is followed; everything below
// it is walked without following links.
SafeFolder SafeFolder::open(const QString& path, Outcome* outcome)
{
    const int fd = ::open(native(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (outcome)
        *outcome = fd < 0 ? SafeFile::failure(errno) : Outcome();
    return fd < 0 ? SafeFolder() : SafeFolder(fd, path);
}

QString SafeFolder::pathOf(const QString& rel) const
{
    return rel.isEmpty() ? m_path : m_path + QLatin1Char('/') + rel;
}

bool SafeFolder::isPlainRelative(const QString& rel)
{
    // Absolute paths, empty parts (such as "a//b" or a trailing slash), "." and ".." are all
    // refused, so a walk can never climb above the folder.
    if (rel.isEmpty() || rel.startsWith(QLatin1Char('/')) || rel.contains(QChar(0)))
        return false;
    for (const QString& part : rel.split(QLatin1Char('/')))
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
    return true;
}

SafeFolder SafeFolder::folder(const QString& rel, Outcome* outcome) const
{
    if (!isOpen() || !isPlainRelative(rel)) {
        if (outcome)
            *outcome = of(Status::Failed, EINVAL);
        return SafeFolder();
    }
    // The folder's own descriptor is duplicated, so each step can close the one before it without
    // touching m_fd.
    int fd = ::dup(m_fd);
    for (const QString& part : rel.split(QLatin1Char('/'))) {
        if (fd < 0)
            break;
        const int next = ::openat(fd, native(part).constData(), FolderFlags);
        // errno is kept before close, which may change it.
        const int error = errno;
        ::close(fd);
        fd = next;
        if (fd < 0) {
            if (outcome)
                *outcome = blockedBy(error);
            return SafeFolder();
        }
    }
    // Reaching this with fd below 0 means the first dup failed, and errno is still dup's.
    if (outcome)
        *outcome = fd < 0 ? SafeFile::failure(errno) : Outcome();
    return fd < 0 ? SafeFolder() : SafeFolder(fd, pathOf(rel));
}

// name must not be null: it is written whenever rel is valid. For "a/b/c" the name is "c" and the
// parent is folder("a/b"); for "c" it is a duplicate of this folder.
SafeFolder SafeFolder::parentOf(const QString& rel, QString* name, Outcome* outcome) const
{
    if (!isOpen() || !isPlainRelative(rel)) {
        if (outcome)
            *outcome = of(Status::Failed, EINVAL);
        return SafeFolder();
    }
    const qsizetype slash = rel.lastIndexOf(QLatin1Char('/'));
    *name = rel.mid(slash + 1);
    if (slash < 0) {
        const int fd = ::dup(m_fd);
        if (outcome)
            *outcome = fd < 0 ? SafeFile::failure(errno) : Outcome();
        return fd < 0 ? SafeFolder() : SafeFolder(fd, m_path);
    }
    return folder(rel.left(slash), outcome);
}

SafeFolder::Kind SafeFolder::kindOf(const QString& rel) const
{
    QString name;
    Outcome way;
    const SafeFolder parent = parentOf(rel, &name, &way);
    if (!parent.isOpen())
        return way.status == Status::Missing ? Kind::Missing : Kind::Blocked;
    struct stat info;
    if (::fstatat(parent.m_fd, native(name).constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? Kind::Missing : Kind::Blocked;
    return kindOfMode(info.st_mode);
}

QStringList SafeFolder::entries() const
{
    QStringList names;
    if (!isOpen())
        return names;
    // Opening "." gives fdopendir a descriptor of its own, since closedir closes it and m_fd has
    // to stay open.
    const int fd = ::openat(m_fd, ".", FolderFlags);
    if (fd < 0)
        return names;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return names;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names << QFile::decodeName(name);
    }
    ::closedir(dir);
    // Names come back sorted, not in the directory's order.
    names.sort();
    return names;
}

Outcome SafeFolder::remove(const QString& rel, QString* failedAt) const
{
    QString name;
    Outcome way;
    const SafeFolder parent = parentOf(rel, &name, &way);
    if (!parent.isOpen()) {
        // A missing path counts as already removed; any other blocked way reports the whole rel as
        // the entry that stayed.
        if (failedAt)
            *failedAt = way.status == Status::Missing ? QString() : rel;
        return way.status == Status::Missing ? Outcome() : way;
    }
    QByteArray where;
    // The report path starts at rel, so failedAt is relative to this folder. TooDeep is kept apart
    // from errors, because DepthRefused is no errno.
    const int error = removeAt(parent.m_fd, native(name), 0, native(rel), &where);
    if (failedAt)
        *failedAt = error ? QFile::decodeName(where) : QString();
    if (error == DepthRefused)
        return of(Status::TooDeep);
    return error ? SafeFile::failure(error) : Outcome();
}

QString SafeFolder::nestedDeeperThan(const QString& rel, int levels) const
{
    // An empty string is returned both when nothing is deeper and when rel cannot be opened.
    const SafeFolder top = folder(rel);
    return top.isOpen() ? QFile::decodeName(deeperThan(top.m_fd, native(rel), levels)) : QString();
}

Outcome SafeFolder::makeFolder(const QString& rel, mode_t mode) const
{
    if (!isOpen() || !isPlainRelative(rel))
        return of(Status::Failed, EINVAL);
    int fd = ::dup(m_fd);
    const QStringList parts = rel.split(QLatin1Char('/'));
    for (qsizetype i = 0; i < parts.size() && fd >= 0; ++i) {
        const QByteArray part = native(parts.at(i));
        // Folders in between are made with 0700 and only the last with mode. EEXIST is accepted,
        // so a folder that is already there keeps its mode.
        if (::mkdirat(fd, part.constData(), i + 1 == parts.size() ? mode : 0700) != 0 && errno != EEXIST) {
            const int error = errno;
            ::close(fd);
            return SafeFile::failure(error);
        }
        // Opening each part with O_NOFOLLOW after mkdirat refuses a link or file that already
        // stood at that name, which blockedBy reports as Link.
        const int next = ::openat(fd, part.constData(), FolderFlags);
        const int error = errno;
        ::close(fd);
        fd = next;
        if (fd < 0)
            return blockedBy(error);
    }
    if (fd < 0)
        return SafeFile::failure(errno);
    ::close(fd);
    return Outcome();
}

Outcome SafeFolder::removeFile(const QString& rel) const
{
    QString name;
    Outcome outcome;
    const SafeFolder parent = parentOf(rel, &name, &outcome);
    if (!parent.isOpen())
        return outcome;
    struct stat info;
    // AT_SYMLINK_NOFOLLOW makes a link removable as itself; a missing entry is an error here,
    // unlike in remove().
    if (::fstatat(parent.m_fd, native(name).constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return SafeFile::failure(errno);
    if (S_ISDIR(info.st_mode))
        return of(Status::NotRegular, EISDIR);
    return ::unlinkat(parent.m_fd, native(name).constData(), 0) == 0 ? Outcome() : SafeFile::failure(errno);
}

Outcome SafeFolder::removeEmptyFolder(const QString& rel) const
{
    QString name;
    Outcome outcome;
    const SafeFolder parent = parentOf(rel, &name, &outcome);
    if (!parent.isOpen())
        return outcome;
    // The system refuses a folder that holds anything, and a link.
    return ::unlinkat(parent.m_fd, native(name).constData(), AT_REMOVEDIR) == 0 ? Outcome() : SafeFile::failure(errno);
}

int SafeFolder::openFile(const QString& rel, Outcome* outcome) const
{
    QString name;
    Outcome way;
    const SafeFolder parent = parentOf(rel, &name, &way);
    if (!parent.isOpen()) {
        if (outcome)
            *outcome = way;
        return -1;
    }
    // O_NONBLOCK keeps a pipe at the name from hanging the open; O_NOFOLLOW makes a link fail with
    // ELOOP, which is reported as Link.
    const int fd = ::openat(parent.m_fd, native(name).constData(),
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (outcome)
            *outcome = errno == ELOOP ? of(Status::Link, ELOOP) : SafeFile::failure(errno);
        return -1;
    }
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        if (outcome)
            *outcome = of(Status::NotRegular);
        return -1;
    }
    // A regular file: reads may block again.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (outcome)
        *outcome = Outcome();
    return fd;
}

QString SafeFolder::linkTarget(const QString& rel) const
{
    QString name;
    const SafeFolder parent = parentOf(rel, &name, nullptr);
    if (!parent.isOpen())
        return QString();
    // readlinkat writes no terminator, and a result that fills the buffer may be cut off, so it
    // yields an empty string just like a non-link or a missing entry.
    QByteArray target(4096, '\0');
    const ssize_t length = ::readlinkat(parent.m_fd, native(name).constData(), target.data(), target.size());
    if (length < 0 || length >= target.size())
        return QString();
    target.truncate(length);
    return QFile::decodeName(target);
}

Outcome SafeFolder::rename(const QString& from, const SafeFolder& target, const QString& to, bool makeParents) const
{
    QString fromName;
    QString toName;
    Outcome outcome;
    const SafeFolder fromParent = parentOf(from, &fromName, &outcome);
    if (!fromParent.isOpen())
        return outcome;
    if (makeParents) {
        // Only the target's parent folders are made; a slash at position 0 cannot occur, because
        // rel paths starting with one are refused.
        const qsizetype slash = to.lastIndexOf(QLatin1Char('/'));
        if (slash > 0) {
            outcome = target.makeFolder(to.left(slash));
            if (!outcome.ok())
                return outcome;
        }
    }
    const SafeFolder toParent = target.parentOf(to, &toName, &outcome);
    if (!toParent.isOpen())
        return outcome;
    // A test's nonzero answer is reported as that errno, and nothing is renamed.
    if (const int fault = faultOf(fromParent.pathOf(fromName), toParent.pathOf(toName)))
        return SafeFile::failure(fault);
    if (const int error =
            renameNoReplace(fromParent.m_fd, native(fromName).constData(), toParent.m_fd, native(toName).constData()))
        return SafeFile::failure(error);
    return Outcome();
}

void SafeFolder::setNoReplaceFlag(bool use)
{
    useNoReplaceFlag = use;
}

void SafeFolder::setRenameFault(std::function<int(const QString& from, const QString& to)> fault)
{
    RenameFault& held = renameFault();
    const std::lock_guard lock(held.mutex);
    held.fault = std::move(fault);
}

Outcome SafeFolder::readFile(const QString& rel, qint64 maxBytes, QByteArray* content) const
{
    QString name;
    Outcome outcome;
    const SafeFolder parent = parentOf(rel, &name, &outcome);
    if (!parent.isOpen())
        return outcome;
    const int fd = ::openat(parent.m_fd, native(name).constData(),
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return SafeFile::failure(errno);
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return of(Status::NotRegular);
    }
    return SafeFile::readAndClose(fd, maxBytes, content);
}

Outcome SafeFolder::writeAtomically(const QString& rel, const QByteArray& content, mode_t mode) const
{
    QString name;
    Outcome outcome;
    const SafeFolder parent = parentOf(rel, &name, &outcome);
    if (!parent.isOpen())
        return outcome;
    // The temporary name sits in the same parent, hidden behind a dot with random hex, so that
    // renameat stays within one folder.
    const QByteArray temporary = native(QLatin1Char('.') + name + QStringLiteral(".new-")
                                        + QString::number(QRandomGenerator::global()->generate(), 16));
    // O_EXCL refuses anything already at the temporary name; fchmod below then sets the mode
    // exactly, whatever the umask took away.
    const int fd = ::openat(parent.m_fd, temporary.constData(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode);
    if (fd < 0)
        return SafeFile::failure(errno);
    outcome = SafeFile::writeAll(fd, content);
    if (outcome.ok() && ::fchmod(fd, mode) != 0)
        outcome = SafeFile::failure(errno);
    if (outcome.ok())
        outcome = SafeFile::flush(fd);
    if (::close(fd) != 0 && outcome.ok())
        outcome = SafeFile::failure(errno);
    // Here renameat, unlike rename(), does replace what stands at the name, including a link,
    // which is replaced and never followed.
    if (outcome.ok() && ::renameat(parent.m_fd, temporary.constData(), parent.m_fd, native(name).constData()) != 0)
        outcome = SafeFile::failure(errno);
    if (!outcome.ok()) {
        ::unlinkat(parent.m_fd, temporary.constData(), 0);
        return outcome;
    }
    // The parent's own entries are flushed, so the rename reaches the disk before success is
    // reported.
    return SafeFile::flush(parent.m_fd);
}

Outcome SafeFolder::sync(const QString& rel) const
{
    // An empty rel flushes this folder itself; a folder that is not open gives EBADF.
    if (rel.isEmpty())
        return isOpen() ? SafeFile::flush(m_fd) : of(Status::Failed, EBADF);
    Outcome outcome;
    const SafeFolder sub = folder(rel, &outcome);
    return sub.isOpen() ? SafeFile::flush(sub.m_fd) : outcome;
}

Outcome SafeFolder::syncFileSystem() const
{
    // syncfs flushes the whole file system that holds this folder.
    return isOpen() ? SafeFile::flush(m_fd, true) : of(Status::Failed, EBADF);
}

} // namespace platform
