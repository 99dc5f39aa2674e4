#pragma once

#include <QString>
#include <QStringList>

// Unpacks a gzip-compressed tar archive into a folder in one pass, with
// every member checked before anything of it is written: its name relative,
// without "..", and no deeper than a removal goes (SafeFolder::MaxDepth), a
// link's target inside the folder, and only files, folders and links (no
// devices, pipes or sockets). The first member that fails a check stops the
// unpacking; what was written so far stays for the caller to remove (unpack
// into a folder of its own). The archive is read only when a regular file
// stands at its name: opened without waiting, no link followed.
namespace ArchiveExtractor {

struct Result {
    bool ok = false;
    QString detail;        // why it failed: the member or the reading error
    QStringList members;   // the member names, as stored, in order
    // The folder, not the archive, failed: a member could not be written.
    bool writeFailed = false;
    int errorNumber = 0;   // the system's errno of that write
    // The members' sizes added up: all of them when the unpacking ended or
    // failed for lack of space (the rest is then counted without writing).
    qint64 totalBytes = 0;
};

enum class Members {
    All,
    TopLevelFiles,   // only the regular files at the archive's top (the daemon and its own files)
};

// folder must exist. Safe to call from any thread.
Result Extract(const QString& archivePath, const QString& folder, Members which = Members::All);

// Whether a member name stays inside the folder it is unpacked into.
bool SafeMember(const QString& name);

// Whether a link stored as `member` pointing to `target` stays inside the folder.
bool SafeLink(const QString& member, const QString& target);

// The names at the archive's top level (read from its headers, nothing
// unpacked); empty when it cannot be read.
QStringList TopLevelNames(const QString& archivePath);

// The member name without its leading "./" parts.
QString PlainName(const QString& member);

} // namespace ArchiveExtractor
