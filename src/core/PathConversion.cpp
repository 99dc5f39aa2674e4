/*
 * Turns colon-separated paths ("Volume:folder:file") into backslash-escaped shell paths.
 * MacToUNIXPath takes the volume before the first colon, escapes the rest with escapeForShell and
 * swaps the separators. It then roots the result at "/" for the boot volume or under "/Volumes/"
 * for any other. BootVolumeName reads a test override before asking the system for its root
 * volume.
 */
#include "core/PathConversion.h"

#include <QStorageInfo>

namespace {

QString escapeForShell(const QString& text)
{
    QString escaped = text;
    // The backslash first, so the ones added for the others are not doubled.
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    for (const QChar c : QStringLiteral(" \"'|&;()<>$"))
        escaped.replace(c, QStringLiteral("\\") + c);
    return escaped;
}

// One process-wide name; empty means no override.
QString& bootVolumeOverride()
{
    static QString name;
    return name;
}

} // namespace

namespace PathConversion {

QString BootVolumeName()
{
    if (!bootVolumeOverride().isEmpty())
        return bootVolumeOverride();
    const QString name = QStorageInfo::root().name();
    return name.isEmpty() ? QStringLiteral("root") : name;
}

void setBootVolumeName(const QString& name)
{
    bootVolumeOverride() = name;
}

QString MacToUNIXPath(const QString& path)
{
    const qsizetype colon = path.indexOf(QLatin1Char(':'));
    const QString volume = colon < 0 ? path : path.left(colon);
    const QString rest = colon < 0 ? QString() : path.mid(colon + 1);

    // A slash inside a name becomes "\:" and the ":" separators become "/".
    QString converted;
    for (const QChar c : escapeForShell(rest)) {
        if (c == QLatin1Char('/'))
            converted += QStringLiteral("\\:");
        else if (c == QLatin1Char(':'))
            converted += QLatin1Char('/');
        else
            converted += c;
    }

    if (volume.compare(BootVolumeName(), Qt::CaseInsensitive) == 0)
        return QLatin1Char('/') + converted;
    return QStringLiteral("/Volumes/") + escapeForShell(volume) + QLatin1Char('/') + converted;
}

} // namespace PathConversion
