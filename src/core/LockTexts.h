#pragma once

#include "platform/LockFile.h"

#include <QString>

// What the user is told about a lock file that cannot be used, in the user's
// language: the one place that turns a lock's outcome into words.
namespace LockTexts {

// Why the lock file cannot be used, as the end of a sentence about it ("is a
// folder, not a file"); empty when nothing is wrong with it.
QString why(const platform::LockFile::Outcome& outcome);

// The working folder's watch lock: refused (this program starts nothing),
// or none can be made there (it goes on alone).
QString watchLock(const QString& path, const platform::LockFile::Outcome& outcome);

// A start refused because the watch lock cannot be used.
QString startRefused(const QString& path, const platform::LockFile::Outcome& outcome);

// The launch's lock: refused (this launch ends), or none can be made (it
// opens all the same).
QString launchLock(const QString& path, const platform::LockFile::Outcome& outcome);

// A launch that ends because the running program does not answer it.
QString launchNoAnswer();

// A text as one line for standard error: its line breaks become blanks.
QString oneLine(const QString& text);

} // namespace LockTexts
