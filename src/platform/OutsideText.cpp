#include "platform/OutsideText.h"

#include <QChar>
#include <QLatin1String>
#include <QList>
#include <QStringList>
#include <QStringView>

#include <algorithm>

namespace OutsideText {

namespace {

constexpr char32_t Esc = 0x1B;
constexpr char32_t Bel = 0x07;
constexpr char32_t Can = 0x18;
constexpr char32_t Sub = 0x1A;
constexpr char32_t Csi8 = 0x9B;   // CSI, OSC, ST... as one character (C1)
constexpr char32_t Osc8 = 0x9D;
constexpr char32_t Dcs8 = 0x90;
constexpr char32_t Sos8 = 0x98;
constexpr char32_t Pm8 = 0x9E;
constexpr char32_t Apc8 = 0x9F;
constexpr char32_t St8 = 0x9C;
constexpr char32_t LineTabulation = 0x0B;   // VT
constexpr char32_t FormFeed = 0x0C;
constexpr char32_t NextLine = 0x85;         // NEL
constexpr char32_t LineSeparator = 0x2028;
constexpr char32_t ParagraphSeparator = 0x2029;
constexpr char32_t ZeroWidthNonJoiner = 0x200C;
constexpr char32_t ZeroWidthJoiner = 0x200D;

bool between(char32_t c, char32_t low, char32_t high)
{
    return c >= low && c <= high;
}

// The breaks a text may hold besides "\n" and "\r": they end a line as those
// do, and are shown as "\n" (dropped, they would run words together).
bool isOtherLineBreak(char32_t c)
{
    return c == LineTabulation || c == FormFeed || c == NextLine || c == LineSeparator || c == ParagraphSeparator;
}

bool isLineBreak(char32_t c)
{
    return c == U'\n' || c == U'\r' || isOtherLineBreak(c);
}

using Text = QList<uint>;   // what QString::toUcs4() gives

// Past a control sequence's parameters, intermediates and final, from `at`
// (just after its introducer). One cut short ends before the character
// that cannot belong to it.
qsizetype pastControlSequence(const Text& text, qsizetype at)
{
    while (at < text.size() && between(text.at(at), 0x30, 0x3F))
        ++at;
    while (at < text.size() && between(text.at(at), 0x20, 0x2F))
        ++at;
    if (at < text.size() && between(text.at(at), 0x40, 0x7E))
        ++at;
    return at;
}

// Past a command string (OSC, DCS, SOS, PM, APC) from `at`, just after its
// introducer: through BEL or ST, else to its line's end (the line break
// stays), or to an ESC that begins something else, or through CAN or SUB,
// which cancel it.
qsizetype pastString(const Text& text, qsizetype at)
{
    while (at < text.size()) {
        const char32_t c = text.at(at);
        if (c == Bel || c == St8 || c == Can || c == Sub)
            return at + 1;
        if (c == Esc)
            return at + 1 < text.size() && text.at(at + 1) == U'\\' ? at + 2 : at;
        if (isLineBreak(c))
            return at;
        ++at;
    }
    return at;
}

bool isStringIntroducer(char32_t c)
{
    return c == U']' || c == U'P' || c == U'X' || c == U'^' || c == U'_';
}

// Past the escape sequence that begins with the ESC at `at`.
qsizetype pastEscape(const Text& text, qsizetype at)
{
    const qsizetype next = at + 1;
    if (next >= text.size())
        return next;
    const char32_t c = text.at(next);
    if (c == U'[')
        return pastControlSequence(text, next + 1);
    if (isStringIntroducer(c))
        return pastString(text, next + 1);
    if (between(c, 0x20, 0x2F)) {
        qsizetype end = next;
        while (end < text.size() && between(text.at(end), 0x20, 0x2F))
            ++end;
        if (end < text.size() && between(text.at(end), 0x30, 0x7E))
            ++end;
        return end;
    }
    // A two-character sequence (ST, a keypad mode, a reset...).
    if (between(c, 0x30, 0x7E))
        return next + 1;
    // An ESC before anything else stands alone.
    return next;
}

bool kept(char32_t c)
{
    if (c == U'\t' || c == U'\n' || c == U'\r')
        return true;
    // C0, DEL and C1 controls.
    if (c < 0x20 || between(c, 0x7F, 0x9F))
        return false;
    if (QChar::isNonCharacter(c) || QChar::isSurrogate(c))
        return false;
    // Format characters act on the text around them, unseen: the joiners
    // only join what stands beside them.
    if (QChar::category(c) == QChar::Other_Format)
        return c == ZeroWidthNonJoiner || c == ZeroWidthJoiner;
    return true;
}

} // namespace

QString shown(const QString& text)
{
    // Lone surrogates come out as the replacement character.
    const Text characters = text.toUcs4();
    QString result;
    result.reserve(text.size());
    qsizetype at = 0;
    while (at < characters.size()) {
        const char32_t c = characters.at(at);
        if (c == 0) {
            // Between two words a NUL parts them as a blank does (a run of
            // them, once): dropped, the words would run together.
            if (at == 0 || characters.at(at - 1) != 0)
                result += QLatin1Char(' ');
            ++at;
        } else if (c == Esc) {
            at = pastEscape(characters, at);
        } else if (c == Csi8) {
            at = pastControlSequence(characters, at + 1);
        } else if (c == Osc8 || c == Dcs8 || c == Sos8 || c == Pm8 || c == Apc8) {
            at = pastString(characters, at + 1);
        } else {
            if (isOtherLineBreak(c))
                result += QLatin1Char('\n');
            else if (kept(c))
                result += QChar::fromUcs4(c);
            ++at;
        }
    }
    return result;
}

QString line(const QString& text, qsizetype limit)
{
    QString one;
    for (const QChar c : shown(text))
        one += c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r') ? QChar(QLatin1Char(' ')) : c;
    one = one.trimmed();
    if (limit < 0 || one.size() <= limit)
        return one;
    qsizetype keep = limit - 1;
    if (keep > 0 && one.at(keep - 1).isHighSurrogate())
        --keep;
    return one.left(std::max<qsizetype>(keep, 0)) + QChar(0x2026);
}

QString quoted(const QByteArray& output, const QString& ownSigner, int maxLines, int maxLineLength)
{
    const QString signature = ownSigner + QStringLiteral(": ");
    QString text = shown(QString::fromUtf8(output));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList written;
    for (const QString& whole : text.split(QLatin1Char('\n'))) {
        const QString said = line(whole, maxLineLength);
        if (said.isEmpty() || (!ownSigner.isEmpty() && said.startsWith(signature)))
            continue;
        // A usage text after a complaint ("NAME: invalid port", then
        // "Usage: ...") is no part of it.
        if (said.startsWith(QLatin1String("Usage:"), Qt::CaseInsensitive) && !written.isEmpty())
            break;
        written << said;
    }
    if (written.size() <= maxLines)
        return written.join(QLatin1Char('\r'));
    // Too many: the first line (where a complaint begins), a mark where
    // lines are left out, and the last ones.
    QStringList kept{written.first(), QString(QChar(0x2026))};
    kept << written.mid(written.size() - std::max(maxLines - 1, 0));
    return kept.join(QLatin1Char('\r'));
}

} // namespace OutsideText
