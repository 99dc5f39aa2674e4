/*
 * Each opener first asks the platform's desktop. Only when that call returns false does it show a
 * warning box built by one of the two message functions, and then it returns false. Each message
 * is a phrase in the user's language, a carriage return, and then the address or path.
 */
#include "ui/common/DesktopOpen.h"

#include "core/LocalizationModule.h"
#include "platform/Desktop.h"
#include "platform/Dialogs.h"

namespace DesktopOpen {

QString CannotOpenAddress(const QString& url)
{
    return (LocalizationModule::isItalian() ? QStringLiteral("Impossibile aprire l'indirizzo nel browser:")
                                            : QStringLiteral("The address could not be opened in a web browser:"))
           + QLatin1Char('\r') + url;
}

QString CannotShowPath(const QString& path)
{
    return (LocalizationModule::isItalian() ? QStringLiteral("Impossibile mostrare nel file manager:")
                                            : QStringLiteral("The file manager could not show:"))
           + QLatin1Char('\r') + path;
}

bool OpenAddress(const QString& url)
{
    if (platform::desktop().OpenURL(url))
        return true;
    // The warning is already shown when false comes back, so a caller only needs the result to
    // decide what to do next.
    platform::dialogs().MsgBox(CannotOpenAddress(url), platform::Dialogs::Icon::Warning);
    return false;
}

bool RevealPath(const QString& path)
{
    if (platform::desktop().Reveal(path))
        return true;
    platform::dialogs().MsgBox(CannotShowPath(path), platform::Dialogs::Icon::Warning);
    return false;
}

bool OpenFolderPath(const QString& path)
{
    if (platform::desktop().OpenFolder(path))
        return true;
    // A folder that cannot be opened gets the same message as a path that cannot be revealed.
    platform::dialogs().MsgBox(CannotShowPath(path), platform::Dialogs::Icon::Warning);
    return false;
}

} // namespace DesktopOpen
