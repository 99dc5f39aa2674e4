#include "platform/DisplayPlatform.h"

#include <QtGlobal>

namespace platform {

DisplayEnvironment DisplayEnvironment::current(const QStringList& arguments)
{
    DisplayEnvironment environment;
    environment.qpaPlatform = qEnvironmentVariable("QT_QPA_PLATFORM");
    environment.waylandDisplay = qEnvironmentVariable("WAYLAND_DISPLAY");
    environment.display = qEnvironmentVariable("DISPLAY");
    environment.sessionType = qEnvironmentVariable("XDG_SESSION_TYPE");
    // Qt reads its own options anywhere on the line, in both spellings.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& word = arguments.at(i);
        if (word == QLatin1String("-platform") || word == QLatin1String("--platform")
            || word.startsWith(QLatin1String("-platform=")) || word.startsWith(QLatin1String("--platform=")))
            environment.platformArgument = true;
    }
    return environment;
}

QString chooseDisplayPlatform(const DisplayEnvironment& environment)
{
    // The user's choice wins.
    if (environment.platformArgument || !environment.qpaPlatform.trimmed().isEmpty())
        return QString();
    const bool wayland = !environment.waylandDisplay.trimmed().isEmpty()
        || environment.sessionType.trimmed().compare(QLatin1String("wayland"), Qt::CaseInsensitive) == 0;
    if (!wayland)
        return QString();
    // X first; natively on Wayland should X not answer after all.
    const bool x = !environment.display.trimmed().isEmpty();
    return x ? QStringLiteral("xcb;wayland") : QStringLiteral("wayland");
}

} // namespace platform
