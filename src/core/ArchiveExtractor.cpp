/*
 * Unpacks a gzip-compressed tar archive into a folder with libarchive, reading from a descriptor
 * opened through SafeFile and writing through libarchive's disk writer. OpenedArchive owns the
 * reader and that descriptor, and records a problem text when either cannot be set up. Extract
 * walks the headers once, checking each member's name, depth, link target and type, then rewrites
 * its path to an absolute one under the folder before writing its header and data blocks.
 * writeFailure fills the Result when the writer fails and, on a full disk, counts the remaining
 * sizes by skipping. TopLevelNames reads only headers, through the same opening path.
 */
#include "core/ArchiveExtractor.h"

#include "core/InstallJournal.h"
#include "platform/SafeFile.h"
#include "platform/SafeFolder.h"

#include <QDir>
#include <QFile>

#include <archive.h>
#include <archive_entry.h>

#include <memory>

#include <unistd.h>

namespace ArchiveExtractor {

namespace {

// Deleters that let unique_ptr free the reader and the writer with their matching libarchive
// calls.
struct ReadCloser {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteCloser {
    void operator()(archive* a) const { archive_write_free(a); }
};

// libarchive can hold no message (a null string), so a fixed text stands in for it.
QString errorOf(archive* a)
{
    const char* text = archive_error_string(a);
    return text ? QString::fromLocal8Bit(text) : QStringLiteral("unknown error");
}

// A null pointer, as for a member that is no hard link, becomes an empty string; Extract reads an
// empty hard-link name as "none".
QString nameOf(const char* raw)
{
    return raw ? QFile::decodeName(raw) : QString();
}

// The archive, opened without waiting and only when a regular file stands
// at its name (no link followed), read from that one descriptor.
struct OpenedArchive {
    std::unique_ptr<archive, ReadCloser> in;
    int fd = -1;
    QString problem;   // why it could not be opened

    // Every failure sets problem and returns early; when the open fails, fd stays -1, so the
    // destructor closes nothing.
    explicit OpenedArchive(const QString& path)
        : in(archive_read_new())
    {
        if (!in) {
            problem = QStringLiteral("out of memory");
            return;
        }
        archive_read_support_filter_gzip(in.get());
        archive_read_support_format_tar(in.get());
        platform::SafeFile::Outcome outcome;
        // With links refused, a symbolic link at the path fails here and is reported as "a link or
        // no regular file" below.
        fd = platform::SafeFile::openForReading(path, &outcome, platform::SafeFile::Links::Refuse);
        if (fd < 0) {
            problem = outcome.status == platform::SafeFile::Status::Link
                    || outcome.status == platform::SafeFile::Status::NotRegular
                ? QStringLiteral("a link or no regular file: ") + path
                : path + QStringLiteral(": ") + outcome.detail();
            return;
        }
        // The reader pulls the descriptor in blocks of 1 << 20 bytes (1 MiB).
        if (archive_read_open_fd(in.get(), fd, 1 << 20) != ARCHIVE_OK)
            problem = errorOf(in.get());
    }
    // The reader goes first, so it never holds a descriptor that has already been closed.
    ~OpenedArchive()
    {
        in.reset();   // the reader leaves its descriptor open
        if (fd >= 0)
            ::close(fd);
    }
    bool ok() const { return problem.isEmpty(); }
};

// A write failed: what the folder said, and, when it is full, how much the
// whole archive needs (the rest counted from its headers, nothing written).
void writeFailure(Result& result, archive* in, archive* out, const QString& name)
{
    using platform::SafeFile::Status;
    // The writer's errno; it is 0 when libarchive refused the entry itself rather than the system
    // refusing the write.
    result.errorNumber = archive_errno(out);
    result.detail = name.isEmpty() ? errorOf(out) : name + QStringLiteral(": ") + errorOf(out);
    // A member the writer refuses (through a link, say) is the archive's
    // fault; a disk that is full, read-only or failing is the folder's.
    const Status status = platform::SafeFile::statusOf(result.errorNumber);
    // Only a positive errno with a folder-side status marks the folder as failing; a zero errno or
    // any other status leaves writeFailed false.
    result.writeFailed = result.errorNumber > 0
        && (status == Status::NoSpace || status == Status::Permission || status == Status::Failed);
    if (status != Status::NoSpace)
        return;
    // The reader stands just after the failed member, whose size is already counted, so this adds
    // only the rest. Example: members of 10, 20 and 30 bytes failing at the second give 10 + 20,
    // then 30 here, 60 in all.
    archive_entry* entry = nullptr;
    while (archive_read_next_header(in, &entry) == ARCHIVE_OK) {
        result.totalBytes += qMax<la_int64_t>(0, archive_entry_size(entry));
        if (archive_read_data_skip(in) != ARCHIVE_OK)
            break;
    }
}

} // namespace

// Rejects empty, absolute, backslashed or NUL-holding names and any ".." part, even one that would
// stay inside ("a/../b"). Empty parts are skipped, so "a//b" passes and "/" alone fails on its
// leading slash.
bool SafeMember(const QString& name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))
        || name.contains(QChar(0)))
        return false;
    const QStringList parts = name.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return !parts.isEmpty() && !parts.contains(QStringLiteral(".."));
}

// Resolves the target from the link's own folder, part by part, and fails as soon as a ".." would
// climb above the top. Example: member "lib/x" with target "../y" starts from [lib], pops to [],
// then appends y, so it passes; "../../y" meets its second ".." with the path empty and fails.
bool SafeLink(const QString& member, const QString& target)
{
    if (target.isEmpty() || target.startsWith(QLatin1Char('/')) || target.contains(QLatin1Char('\\')))
        return false;
    // Walk from the link's folder; never above the top.
    QStringList path = PlainName(member).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (!path.isEmpty())
        path.removeLast();
    for (const QString& part : target.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            if (path.isEmpty())
                return false;
            path.removeLast();
        } else {
            path.append(part);
        }
    }
    return true;
}

// Repeated prefixes go too: "././a" becomes "a", and "./" alone becomes empty.
QString PlainName(const QString& member)
{
    QString name = member;
    while (name.startsWith(QLatin1String("./")))
        name = name.mid(2);
    return name;
}

// Keeps the first path part of each member, in order of first appearance and without duplicates. A
// bare "./" member yields an empty part that SafeMember rejects, and "." is dropped explicitly.
QStringList TopLevelNames(const QString& archivePath)
{
    QStringList names;
    OpenedArchive opened(archivePath);
    if (!opened.ok())
        return names;
    archive* in = opened.in.get();
    archive_entry* entry = nullptr;
    while (archive_read_next_header(in, &entry) == ARCHIVE_OK) {
        const QString name = PlainName(nameOf(archive_entry_pathname(entry))).section(QLatin1Char('/'), 0, 0);
        if (SafeMember(name) && name != QLatin1String(".") && !names.contains(name))
            names << name;
        // A read error ends the walk; the names gathered so far are still returned.
        if (archive_read_data_skip(in) != ARCHIVE_OK)
            break;
    }
    return names;
}

// Returns at the first failing member or read error with ok false; members and totalBytes then
// hold what had been seen up to it.
Result Extract(const QString& archivePath, const QString& folder, Members which)
{
    Result result;
    // Made absolute so that every rewritten member path below is absolute as well.
    const QString root = QDir(folder).absolutePath();
    OpenedArchive opened(archivePath);
    std::unique_ptr<archive, WriteCloser> out(archive_write_disk_new());
    if (!out) {
        result.detail = QStringLiteral("out of memory");
        return result;
    }
    if (!opened.ok()) {
        result.detail = opened.problem;
        return result;
    }
    std::unique_ptr<archive, ReadCloser>& in = opened.in;
    // Never through a link, never above the folder; the names are checked
    // before this as well. Modes as stored less the user's mask, no owners.
    archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS
                                                  | ARCHIVE_EXTRACT_SECURE_NODOTDOT);

    // Every member path and hard-link target is prefixed with this, in the local file-name
    // encoding, so the writer places them under the folder.
    const QByteArray base = QFile::encodeName(root) + '/';
    for (;;) {
        archive_entry* entry = nullptr;
        const int status = archive_read_next_header(in.get(), &entry);
        if (status == ARCHIVE_EOF)
            break;
        // A warning still yields a usable header, so only worse statuses stop the unpacking.
        if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
            result.detail = errorOf(in.get());
            return result;
        }
        const QString name = nameOf(archive_entry_pathname(entry));
        // Recorded before the checks, so a refused member is the last one listed.
        result.members << name;
        result.totalBytes += qMax<la_int64_t>(0, archive_entry_size(entry));
        // A journal step every 1000 members (the 1000th, 2000th, and so on).
        if (result.members.size() % 1000 == 0)
            InstallJournal::step("unpacking");
        if (!SafeMember(name)) {
            result.detail = QStringLiteral("member outside the folder: ") + name;
            return result;
        }
        // What is unpacked must be removable again (a failed installation's
        // staging folder, an upgrade's old plug-ins).
        if (PlainName(name).split(QLatin1Char('/'), Qt::SkipEmptyParts).size() > platform::SafeFolder::MaxDepth) {
            // The depth counts the non-empty path parts after the leading "./" parts are stripped.
            result.detail = QStringLiteral("member nested too deeply: ") + name.left(200) + QStringLiteral("...");
            return result;
        }
        // In TopLevelFiles mode, folders, links, hard links and nested names are skipped
        // unwritten; they have still passed the name and depth checks above.
        if (which == Members::TopLevelFiles
            && (archive_entry_filetype(entry) != AE_IFREG || archive_entry_hardlink(entry) != nullptr
                || PlainName(name).contains(QLatin1Char('/')))) {
            if (archive_read_data_skip(in.get()) != ARCHIVE_OK) {
                result.detail = name + QStringLiteral(": ") + errorOf(in.get());
                return result;
            }
            continue;
        }
        const QString hardlink = nameOf(archive_entry_hardlink(entry));
        const mode_t type = archive_entry_filetype(entry);
        // A hard link's target must be a checked member name too, and is made absolute under the
        // folder like the member's own path.
        if (!hardlink.isEmpty()) {
            if (!SafeMember(hardlink)) {
                result.detail = QStringLiteral("link outside the folder: ") + name;
                return result;
            }
            archive_entry_set_hardlink(entry, (base + QFile::encodeName(hardlink)).constData());
        } else if (type == AE_IFLNK) {
            // A symbolic link keeps its stored relative target; SafeLink has checked where it
            // leads.
            if (!SafeLink(name, nameOf(archive_entry_symlink(entry)))) {
                result.detail = QStringLiteral("link outside the folder: ") + name;
                return result;
            }
        } else if (type != AE_IFREG && type != AE_IFDIR) {
            result.detail = QStringLiteral("not a file, folder or link: ") + name;
            return result;
        }
        // The header now carries the absolute path inside the folder, which the writer creates.
        archive_entry_set_pathname(entry, (base + QFile::encodeName(name)).constData());

        if (archive_write_header(out.get(), entry) != ARCHIVE_OK) {
            writeFailure(result, in.get(), out.get(), name);
            return result;
        }
        // Folders, links and empty files carry no data, so only members with a positive size go
        // through the block loop.
        if (archive_entry_size(entry) > 0) {
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            for (;;) {
                const int read = archive_read_data_block(in.get(), &block, &size, &offset);
                if (read == ARCHIVE_EOF)
                    break;
                if (read != ARCHIVE_OK) {
                    result.detail = name + QStringLiteral(": ") + errorOf(in.get());
                    return result;
                }
                // The offset is passed along so that each block is written at its place within the
                // file.
                if (archive_write_data_block(out.get(), block, size, offset) != ARCHIVE_OK) {
                    writeFailure(result, in.get(), out.get(), name);
                    return result;
                }
            }
        }
        if (archive_write_finish_entry(out.get()) != ARCHIVE_OK) {
            writeFailure(result, in.get(), out.get(), name);
            return result;
        }
    }
    // Closing completes whatever the writer still holds back; a failure here names no member, so
    // the detail is the writer's error alone.
    if (archive_write_close(out.get()) != ARCHIVE_OK) {
        writeFailure(result, in.get(), out.get(), QString());
        return result;
    }
    // A readable archive without a single member still fails.
    if (result.members.isEmpty()) {
        result.detail = QStringLiteral("empty archive");
        return result;
    }
    result.ok = true;
    return result;
}

} // namespace ArchiveExtractor
