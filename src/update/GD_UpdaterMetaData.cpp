/*
 * Reads one key's value from module metadata; wrapping the text in line ends lets a key on the
 * first line match and a value on the last line end like any other.
 */
#include "update/GD_Updater.h"

QString GD_Updater::GetModuleMetaDataValue(const QString& text, const QString& key)
{
    const QString wrapped = QLatin1Char('\n') + text + QLatin1Char('\n');
    const QString needle = QLatin1Char('\n') + key + QLatin1Char(':');
    const qsizetype at = wrapped.indexOf(needle);
    if (at < 0)
        return QString();
    const qsizetype start = at + needle.size();
    const qsizetype end = wrapped.indexOf(QLatin1Char('\n'), start);
    return wrapped.mid(start, end - start).trimmed();
}
