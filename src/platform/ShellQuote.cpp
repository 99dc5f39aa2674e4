/*
 * Builds and takes apart /bin/sh words as plain text, without running or expanding anything.
 * ShellQuote wraps text in single quotes. ShellSplit reads a line once, switching between three
 * states (outside quotes, inside '...', inside "...") and adding characters to the current word.
 * ShellQuoteWords runs a line through ShellSplit and then ShellQuote. ShellEscapePath escapes with
 * backslashes instead of quoting.
 */
#include "platform/ShellQuote.h"

namespace platform {

QString ShellQuote(const QString& text)
{
    QString quoted;
    quoted.reserve(text.size() + 2);
    quoted += QLatin1Char('\'');
    // Each ' ends the quoted run, adds an escaped quote and starts a new run, so it's becomes
    // 'it'\''s'.
    for (const QChar c : text) {
        if (c == QLatin1Char('\''))
            quoted += QStringLiteral("'\\''");
        else
            quoted += c;
    }
    quoted += QLatin1Char('\'');
    return quoted;
}

QStringList ShellSplit(const QString& line, bool* ok)
{
    QStringList words;
    QString word;
    // Kept apart from word.isEmpty() so that a quoted empty word survives: "a '' b" splits into
    // three words, the middle one empty.
    bool inWord = false;
    enum { Plain, Single, Double } state = Plain;

    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        switch (state) {
        case Plain:
            if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
                if (inWord) {
                    words << word;
                    word.clear();
                    inWord = false;
                }
            } else if (c == QLatin1Char('\'')) {
                state = Single;
                inWord = true;
            } else if (c == QLatin1Char('"')) {
                state = Double;
                inWord = true;
            } else if (c == QLatin1Char('\\')) {
                inWord = true;
                // A backslash-newline joins the two lines and adds nothing. A backslash at the
                // very end of the line starts a word but adds no character.
                if (i + 1 < line.size()) {
                    ++i;
                    if (line.at(i) != QLatin1Char('\n'))
                        word += line.at(i);
                }
            } else {
                word += c;
                inWord = true;
            }
            break;
        case Single:
            if (c == QLatin1Char('\''))
                state = Plain;
            else
                word += c;
            break;
        case Double:
            if (c == QLatin1Char('"')) {
                state = Plain;
            } else if (c == QLatin1Char('\\') && i + 1 < line.size()
                       && QStringLiteral("\"\\$`\n").contains(line.at(i + 1))) {
                // Inside double quotes a backslash escapes only these five characters. Before any
                // other character it stays, so "a\b" gives a\b.
                ++i;
                if (line.at(i) != QLatin1Char('\n'))
                    word += line.at(i);
            } else {
                word += c;
            }
            break;
        }
    }
    if (inWord)
        words << word;
    // False only for a quote left open; a trailing backslash still counts as closed.
    if (ok)
        *ok = state == Plain;
    return words;
}

QString ShellQuoteWords(const QString& line)
{
    QStringList quoted;
    for (const QString& word : ShellSplit(line))
        quoted << ShellQuote(word);
    return quoted.join(QLatin1Char(' '));
}

QString ShellEscapePath(const QString& path)
{
    QString escaped;
    escaped.reserve(path.size() * 2);
    for (const QChar c : path) {
        const ushort u = c.unicode();
        const bool safe = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')
            || QStringLiteral("/._-+,:@%").contains(c) || u >= 0x80;
        // Turns a line end into a quoted line end: a, line end, b becomes a'<line end>'b.
        if (c == QLatin1Char('\n'))
            escaped += QStringLiteral("'\n'");
        else if (safe)
            escaped += c;
        else
            escaped += QLatin1Char('\\') + c;
    }
    return escaped;
}

} // namespace platform
