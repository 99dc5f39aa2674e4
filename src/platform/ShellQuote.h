#pragma once

#include <QString>
#include <QStringList>

namespace platform {

// Turns any text into exactly one /bin/sh word: 'text', with each ' written
// as '\''. Every value from a field, a file, a plug-in, the daemon or the
// network enters a command line through this.
QString ShellQuote(const QString& text);

// Splits a line into words as the shell would (blanks separate words; '...',
// "..." and backslash quote), without any expansion. Sets *ok to false when a
// quote is left open; the words found are still returned.
QStringList ShellSplit(const QString& line, bool* ok = nullptr);

// ShellSplit, then each word quoted, joined by blanks: a line the user typed
// passes parameters to a program, never shell code.
QString ShellQuoteWords(const QString& line);

// A path for a command line with every character the shell treats specially
// escaped by a backslash (a line end, which a backslash cannot escape, is
// quoted instead).
QString ShellEscapePath(const QString& path);

} // namespace platform
