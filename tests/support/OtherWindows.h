#pragma once

#include "ui/common/KTN_Debug.h"
#include "ui/plugins/WindowPlugInInfo.h"
#include "ui/update/WindowUpdate.h"
#include "ui/windows/WindowAboutBox.h"
#include "ui/windows/WindowClientSetting.h"
#include "ui/windows/WindowDonate.h"
#include "ui/windows/WindowLog.h"

#include <QString>
#include <QStringList>
#include <QWidget>

// The program's windows beside the main one, by their class names, for
// tests that look at every window the same way.
namespace otherwindows {

inline QStringList names()
{
    return {QStringLiteral("WindowAboutBox"),   QStringLiteral("WindowDonate"),     QStringLiteral("WindowLog"),
            QStringLiteral("WindowClientSetting"), QStringLiteral("WindowPlugInInfo"), QStringLiteral("WindowUpdate"),
            QStringLiteral("KTN_Debug")};
}

// The window of that name as the program makes it (not shown yet); nullptr
// for a name that is none of them.
inline QWidget* open(const QString& name)
{
    if (name == QLatin1String("WindowAboutBox"))
        return WindowAboutBox::instance();
    if (name == QLatin1String("WindowDonate"))
        return WindowDonate::instance();
    if (name == QLatin1String("WindowLog"))
        return WindowLog::instance();
    if (name == QLatin1String("WindowClientSetting"))
        return WindowClientSetting::instance();
    if (name == QLatin1String("WindowPlugInInfo"))
        return WindowPlugInInfo::instance();
    if (name == QLatin1String("WindowUpdate"))
        return WindowUpdate::instance();
    if (name == QLatin1String("KTN_Debug"))
        return KTN_Debug::instance();
    return nullptr;
}

} // namespace otherwindows
