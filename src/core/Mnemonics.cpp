#include "core/Mnemonics.h"

#include <QSet>

namespace Mnemonics {

namespace {

// Where the mark goes in text (a plain text, no marks yet): the first free
// letter beginning a word, else the first free letter; -1 when none is free.
qsizetype choose(const QString& text, const QSet<QChar>& taken)
{
    qsizetype anyFree = -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (!c.isLetterOrNumber() || taken.contains(c.toLower()))
            continue;
        if (i == 0 || !text.at(i - 1).isLetterOrNumber())
            return i;
        if (anyFree < 0)
            anyFree = i;
    }
    return anyFree;
}

} // namespace

QStringList assign(const QStringList& texts)
{
    QSet<QChar> taken;
    QStringList marked;
    marked.reserve(texts.size());
    for (const QString& text : texts) {
        QString escaped = text;
        escaped.replace(QLatin1Char('&'), QLatin1String("&&"));
        const qsizetype at = text == QLatin1String("-") ? -1 : choose(text, taken);
        if (at < 0) {
            marked << escaped;
            continue;
        }
        taken.insert(text.at(at).toLower());
        // The same place in the escaped text: every "&" before it doubled.
        const qsizetype shift = text.left(at).count(QLatin1Char('&'));
        escaped.insert(at + shift, QLatin1Char('&'));
        marked << escaped;
    }
    return marked;
}

QString shown(const QString& text)
{
    QString plain;
    plain.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('&') && i + 1 < text.size())
            ++i;   // "&&" is one "&"; "&x" is x
        plain += text.at(i);
    }
    return plain;
}

QChar letter(const QString& text)
{
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text.at(i) != QLatin1Char('&'))
            continue;
        if (text.at(i + 1) != QLatin1Char('&'))
            return text.at(i + 1).toLower();
        ++i;
    }
    return QChar();
}

} // namespace Mnemonics
