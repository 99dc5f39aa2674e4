#pragma once

#include <QByteArray>
#include <QString>

// Text that comes from outside the program (what the daemon or a command
// wrote, a file or folder name, a server's answer) as the program shows it:
// its characters as written, in the order written, and nothing that would
// act on the screen or on the text around it.
namespace OutsideText {

// The text as a box shows it:
// - terminal escape sequences removed whole: CSI (ESC [ or U+009B, with its
//   parameters and final), OSC (ESC ] or U+009D) up to BEL or ST, DCS, SOS,
//   PM and APC strings up to ST (or BEL), and every other ESC sequence with
//   its intermediates and final; a string that is not ended runs to the end
//   of its line, a sequence cut short ends where it is cut;
// - other control characters dropped, but for tabs and line breaks: "\n"
//   and "\r" stay, the other breaks (vertical tab, form feed, next line
//   U+0085, the line and paragraph separators) become "\n"; a NUL (a run of
//   them) becomes a blank, so the words it parts stay apart;
// - Unicode format characters dropped (direction overrides, embeddings,
//   isolates and marks, invisible separators, the byte order mark, tags),
//   but for the zero-width joiner and non-joiner, which scripts and emoji
//   need to be drawn right; so are non-characters. A lone surrogate (no
//   character at all) shows as the replacement character.
QString shown(const QString& text);

// The text on one line, as a title, a list's cell or its tooltip shows it:
// shown(), each tab and line break a blank, blanks trimmed at both ends;
// cut at `limit` characters (an ellipsis in place of the rest) when limit
// is not negative.
QString line(const QString& text, qsizetype limit = -1);

// What a program wrote (UTF-8), as a box quotes it: its lines that say
// something, joined by "\r", each shown(), with tabs made blanks, its blanks
// trimmed and cut at maxLineLength characters (an ellipsis in place of the
// rest). More than maxLines: the first (where a complaint begins), a line
// "…" in place of those left out, and the last maxLines - 1. Lines break at every line break that
// shown() keeps ("\n", "\r" and those it makes "\n"); empty lines are
// left out, and so are lines signed by ownSigner ("NAME: ...", this
// program's own, when not empty) and a usage text that follows what was
// said (from a line that begins "Usage:"). Empty when it wrote nothing.
QString quoted(const QByteArray& output, const QString& ownSigner, int maxLines, int maxLineLength);

} // namespace OutsideText
