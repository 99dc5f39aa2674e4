#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

namespace platform {

// Opening the files of the working folder, where anything may stand in a
// file's place: a pipe (an open would wait for a writer forever), a device,
// a socket, or a link that leads elsewhere. Every open here is made without
// blocking, a file is used only when it is a regular one, and a write never
// follows a link at the file's own name. Works on files alone: any thread.
namespace SafeFile {

enum class Status {
    Ok,
    Missing,      // nothing at the path (or a folder of it missing)
    Link,         // a link stands at the path, where it is not followed
    NotRegular,   // a folder, pipe, device or socket
    TooLarge,     // larger than the caller's bound
    TooDeep,      // folders nested deeper than the program goes (SafeFolder::MaxDepth)
    NoSpace,      // the disk (or the user's quota or file-size limit) is full
    Permission,   // denied, or a read-only file system
    Failed,       // any other error; errorNumber tells which
};

struct Outcome {
    Status status = Status::Ok;
    int errorNumber = 0;   // errno of the call that failed, 0 when none did
    bool flushFailed = false;   // it was a flush to the disk that failed

    bool ok() const { return status == Status::Ok; }
    // The system's words for errorNumber, else a short English phrase for
    // the status (for logs and for the details under a message).
    QString detail() const;
};

// What an errno of an open, a write or a rename stands for.
Status statusOf(int errorNumber);
Outcome failure(int errorNumber);

// What stands at the path, without following a link there.
Status kindOf(const QString& path);

// Whether a link at the file's own name is followed when it is opened.
enum class Links {
    Follow,   // a plug-in the user linked in is his choice
    Refuse,   // the daemon's own files: a link there is a damaged installation
};

// Opens a regular file for reading, never waiting: -1 and the outcome
// otherwise (Status::Link for a link at its name that is refused). The
// descriptor is blocking again once the file is known to be regular.
int openForReading(const QString& path, Outcome* outcome = nullptr, Links links = Links::Follow);

// The whole file, when it is regular and holds at most maxBytes.
Outcome readAll(const QString& path, qint64 maxBytes, QByteArray* content);
// The same of a file opened already; the descriptor is closed.
Outcome readAndClose(int fd, qint64 maxBytes, QByteArray* content);

enum WriteMode { Truncate, Append };
// Opens a regular file for writing: made with `mode` when missing, never
// through a link at its name, never waiting. A file that is there keeps its
// content until the caller writes (no O_TRUNC at open: a pipe or device
// learnt of only afterwards is left as it was); Truncate empties it once it
// is known to be regular.
int openForWriting(const QString& path, WriteMode how, mode_t mode, Outcome* outcome = nullptr);

// Writes every byte, going on after interruptions.
Outcome writeAll(int fd, const QByteArray& bytes);

// Replaces a file whole or not at all: a new file beside it, written,
// flushed to the disk, then renamed over the old name (a link standing there
// is replaced, never followed), and the folder flushed.
Outcome writeAtomically(const QString& path, const QByteArray& content, mode_t mode);

// Replaces the content of a regular file in place (its mode and owner stay).
Outcome replaceContent(const QString& path, const QByteArray& content);

// Sets the mode of a regular file that is there; a link, a pipe or a device
// at the path is left alone (its outcome tells), a missing one is no error.
Outcome restrictMode(const QString& path, mode_t mode);

// Makes a folder with `mode` when it is missing (its parents with 0700);
// one that is there keeps its mode.
Outcome makeFolder(const QString& path, mode_t mode);

// Flushes the file system that holds path (new files' data before a rename
// that publishes them).
Outcome syncFileSystem(const QString& path);

// Flushes a folder's own entries (the renames made in it).
Outcome syncFolder(const QString& path);

// Flushes an open file's or folder's data to the disk (fsync, syncfs with
// wholeFileSystem). Every flush of the program goes through here.
Outcome flush(int fd, bool wholeFileSystem = false);

// Tests: every flush after the next `after` ones fails with this errno
// (0: none do).
void setFlushFailure(int errorNumber, int after = 0);

} // namespace SafeFile
} // namespace platform
