#include "platform/DisplayPlatform.h"

#include <QLatin1String>
#include <QtGlobal>

#include <algorithm>

namespace platform {

// Index 0 is the program's name and is skipped. A trailing "-platform" with no word after it keeps
// the value found earlier, so "prog -platform xcb --platform=wayland" ends with "wayland".
DisplayEnvironment DisplayEnvironment::current(const QStringList& arguments)
{
    DisplayEnvironment environment;
    environment.qpaPlatform = qEnvironmentVariable("QT_QPA_PLATFORM");
    environment.waylandDisplay = qEnvironmentVariable("WAYLAND_DISPLAY");
    environment.display = qEnvironmentVariable("DISPLAY");
    environment.sessionType = qEnvironmentVariable("XDG_SESSION_TYPE");
    // Qt reads its own options anywhere on the line, in both spellings; the
    // last one counts.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& word = arguments.at(i);
        if (word == QLatin1String("-platform") || word == QLatin1String("--platform")) {
            if (i + 1 < arguments.size())
                environment.platformArgument = arguments.at(++i);
        } else if (word.startsWith(QLatin1String("-platform=")) || word.startsWith(QLatin1String("--platform="))) {
            // Only the first '=' splits, so "--platform=wayland:opt=1" keeps "wayland:opt=1".
            environment.platformArgument = word.mid(word.indexOf(QLatin1Char('=')) + 1);
        }
    }
    return environment;
}

QString chooseDisplayPlatform(const DisplayEnvironment& environment)
{
    // The user's choice wins.
    if (!environment.platformArgument.trimmed().isEmpty() || !environment.qpaPlatform.trimmed().isEmpty())
        return QString();
    // A variable holding only spaces counts as unset; the session type matches in any case.
    const bool wayland = !environment.waylandDisplay.trimmed().isEmpty()
        || environment.sessionType.trimmed().compare(QLatin1String("wayland"), Qt::CaseInsensitive) == 0;
    if (!wayland)
        return QString();
    // X first; natively on Wayland should X not answer after all.
    const bool x = !environment.display.trimmed().isEmpty();
    return x ? QStringLiteral("xcb;wayland") : QStringLiteral("wayland");
}

namespace {

// The plug-in names of a platform list ("xcb;wayland:arg" → xcb, wayland).
QStringList pluginNames(const QString& platforms)
{
    QStringList names;
    // Empty entries are dropped, and each name is the part before its first ':', so
    // "xcb;;wayland:x" gives xcb and wayland.
    for (const QString& entry : platforms.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        names << entry.section(QLatin1Char(':'), 0, 0).trimmed();
    return names;
}

} // namespace

DisplayRequest displayRequest(const DisplayEnvironment& environment)
{
    DisplayRequest request;
    request.named = environment.platformArgument.trimmed();
    if (request.named.isEmpty())
        request.named = environment.qpaPlatform.trimmed();
    QString platforms = request.named;
    if (platforms.isEmpty())
        platforms = chooseDisplayPlatform(environment);
    if (platforms.isEmpty())
        platforms = QStringLiteral("xcb");
    const QStringList names = pluginNames(platforms);
    // For "xcb;wayland" this gives "xcb;wayland;offscreen" with standIn set; a user who named
    // "offscreen" gets it unchanged.
    request.standIn = !names.contains(QLatin1String(NoDisplayPlatform));
    request.platforms = request.standIn ? platforms + QLatin1Char(';') + QLatin1String(NoDisplayPlatform) : platforms;
    const bool x = names.contains(QLatin1String("xcb"));
    // A prefix match also counts variants such as "wayland-egl".
    const bool wayland = std::any_of(names.cbegin(), names.cend(),
                                     [](const QString& name) { return name.startsWith(QLatin1String("wayland")); });
    if (x && !environment.display.trimmed().isEmpty())
        request.displays << environment.display.trimmed();
    // Wayland's own default when none is named.
    if (wayland)
        request.displays << (environment.waylandDisplay.trimmed().isEmpty() ? QStringLiteral("wayland-0")
                                                                           : environment.waylandDisplay.trimmed());
    return request;
}

bool DisplayRequest::reached(const QString& platformName) const
{
    return !standIn || platformName != QLatin1String(NoDisplayPlatform);
}

} // namespace platform
