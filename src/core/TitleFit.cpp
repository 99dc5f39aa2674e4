/*
 * Shortens a window title to fit a pixel width by cutting the version line from its end, trying
 * each shorter length down to the end of its second word, with an ellipsis marking the cut. All
 * measuring is done by the caller's width function.
 */
#include "core/TitleFit.h"

namespace TitleFit {

QString Fit(const QString& head, const QString& line, int room, const std::function<int(const QString&)>& width)
{
    const QString whole = head + line;
    if (room < 0 || !width || width(whole) <= room)
        return whole;
    // The shortest cut keeps the line's first two words (name and version).
    qsizetype keep = 0;
    for (int words = 0; keep < line.size() && words < 2; ++words) {
        while (keep < line.size() && line.at(keep) == QLatin1Char(' '))
            ++keep;
        while (keep < line.size() && line.at(keep) != QLatin1Char(' '))
            ++keep;
    }
    const QChar ellipsis(0x2026);
    QString cut;
    for (qsizetype length = line.size() - 1; length >= keep; --length) {
        // A surrogate pair stays whole.
        if (length > 0 && line.at(length - 1).isHighSurrogate())
            continue;
        cut = head + line.left(length).trimmed() + ellipsis;
        if (width(cut) <= room)
            return cut;
    }
    // If the first two words already fill the whole line, no cut was tried and the title comes
    // back whole; otherwise the last cut tried is returned, even when it is still too wide.
    return keep >= line.size() ? whole : cut;
}

} // namespace TitleFit
