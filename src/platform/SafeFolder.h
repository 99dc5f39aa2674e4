#pragma once

#include "platform/SafeFile.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

#include <sys/types.h>

namespace platform {

// A folder opened once, whose entries are then named relative to it. Every
// operation goes down from its descriptor one name at a time (openat,
// renameat, unlinkat, O_NOFOLLOW on each), so a link anywhere below it is
// never passed, and a rename made meanwhile by another process cannot lead
// an operation out of the folder. A link is an entry like any other: moved
// or removed itself, never followed. Files are opened without waiting and
// used only when regular. Works on files alone: any thread.
class SafeFolder
{
public:
    // What stands at a relative name.
    enum class Kind {
        Missing,   // nothing there
        File,      // a regular file
        Folder,    // a real folder
        Link,      // a symbolic link
        Special,   // a pipe, device or socket
        Blocked,   // a part of the way there is a link or no folder
    };

    // How deep below an entry remove() goes: each level holds a descriptor
    // open, so a deeper tree is refused (Status::TooDeep), not followed.
    static constexpr int MaxDepth = 256;

    SafeFolder() = default;
    ~SafeFolder();
    SafeFolder(SafeFolder&& other) noexcept;
    SafeFolder& operator=(SafeFolder&& other) noexcept;
    SafeFolder(const SafeFolder&) = delete;
    SafeFolder& operator=(const SafeFolder&) = delete;

    // Opens the folder at an absolute path. The links on the way to it are
    // followed: that path is the user's choice of place (a working folder
    // that is a link, a data folder on another disk).
    static SafeFolder open(const QString& path, SafeFile::Outcome* outcome = nullptr);

    bool isOpen() const { return m_fd >= 0; }
    int descriptor() const { return m_fd; }
    // The path it was opened by, and below it the relative names: for
    // messages only, never for an operation.
    QString path() const { return m_path; }
    QString pathOf(const QString& rel) const;

    // Whether rel names something below the folder: not empty, not
    // absolute, no empty, "." or ".." part.
    static bool isPlainRelative(const QString& rel);

    // The sub-folder rel, every part of the way a real folder.
    SafeFolder folder(const QString& rel, SafeFile::Outcome* outcome = nullptr) const;
    Kind kindOf(const QString& rel) const;
    // The names in the folder (without "." and ".."), sorted.
    QStringList entries() const;

    // Removes the entry rel: a folder with everything in it (never through
    // a link inside it), a file, a link itself. Nothing there is no error.
    // On a failure, failedAt (when given) is the entry that could not be
    // removed, relative to this folder: rel itself or one below it.
    SafeFile::Outcome remove(const QString& rel, QString* failedAt = nullptr) const;
    // The first folder below rel nested more than `levels` levels under it,
    // relative to this folder; empty when there is none (or rel is no
    // folder). Reads no deeper than that.
    QString nestedDeeperThan(const QString& rel, int levels) const;
    // Moves the entry `from` to `to` inside `target` (this folder or
    // another one of the same disk), never over what stands at `to`: that
    // is refused (EEXIST), both stay. With makeParents the folders on the
    // way to `to` are made (0700).
    SafeFile::Outcome rename(const QString& from, const SafeFolder& target, const QString& to,
                             bool makeParents = false) const;
    // Tests take the way of a file system that refuses the system's
    // no-replace flag. Not used by the program.
    static void setNoReplaceFlag(bool use);
    // Tests give a rename the system's answer for a place they choose, as
    // another file system mounted there answers (EXDEV): the fault is asked
    // with both paths (as pathOf() gives them) and answers 0 to let the
    // rename go on, or the errno it fails with. Not used by the program.
    static void setRenameFault(std::function<int(const QString& from, const QString& to)> fault);
    // Makes the folder rel and those on the way (0700) when missing.
    SafeFile::Outcome makeFolder(const QString& rel, mode_t mode = 0700) const;
    // Removes the entry rel only when it is a file, a link (itself) or a
    // special file: never a folder, never through a link.
    SafeFile::Outcome removeFile(const QString& rel) const;
    // Removes the folder rel only when it holds nothing.
    SafeFile::Outcome removeEmptyFolder(const QString& rel) const;

    // Opens the regular file rel for reading, without waiting, no link
    // followed on the way or at its name; -1 and the outcome otherwise.
    int openFile(const QString& rel, SafeFile::Outcome* outcome = nullptr) const;
    // The target of the link rel, read as it is; a null string when rel is
    // no link.
    QString linkTarget(const QString& rel) const;

    // The whole regular file rel, when it holds at most maxBytes.
    SafeFile::Outcome readFile(const QString& rel, qint64 maxBytes, QByteArray* content) const;
    // Replaces the file rel whole or not at all: a new file beside it,
    // written and flushed, renamed over it, and its folder flushed. A failed
    // flush fails the write.
    SafeFile::Outcome writeAtomically(const QString& rel, const QByteArray& content, mode_t mode) const;

    // Flushes the folder's own entries to the disk (the renames made in
    // it), or those of its sub-folder rel.
    SafeFile::Outcome sync(const QString& rel = QString()) const;
    // Flushes the whole file system that holds the folder.
    SafeFile::Outcome syncFileSystem() const;

private:
    SafeFolder(int fd, const QString& path);
    // The folder that holds rel's last part, and that part.
    SafeFolder parentOf(const QString& rel, QString* name, SafeFile::Outcome* outcome) const;

    int m_fd = -1;
    QString m_path;
};

} // namespace platform
