#include "core/DesktopMenus.h"

#include "core/LocalizationModule.h"

namespace DesktopMenus {

namespace {


QString startStopText(bool running)
{
    return running ? LocalizationModule::LabelBottoneControlloON() : LocalizationModule::LabelBottoneControlloOFF();
}

} // namespace

QString showHideText(bool windowVisible, const QString& appName)
{
    if (LocalizationModule::isItalian())
        return (windowVisible ? QStringLiteral("Nascondi Finestra ") : QStringLiteral("Mostra Finestra ")) + appName;
    return (windowVisible ? QStringLiteral("Hide ") : QStringLiteral("Show ")) + appName + QStringLiteral(" Window");
}

QString stateLine(bool running)
{
    if (LocalizationModule::isItalian())
        return running ? QStringLiteral("Servizio gandryd: attivo") : QStringLiteral("Servizio gandryd: disattivo");
    return running ? QStringLiteral("radurir service: running") : QStringLiteral("radurir service: not running");
}

QList<Entry> statusMenu(bool running, bool windowVisible, const QString& appName)
{
    QList<Entry> entries;
    entries << Entry{stateLine(running), 0, false, false, QString()};
    entries << Entry{QString(), 0, false, true, QString()};
    entries << Entry{startStopText(running), 1, true, false, QString()};
    entries << Entry{showHideText(windowVisible, appName), 2, true, false, QString()};
    entries << Entry{LocalizationModule::LabelMenuResoconto(), 3, true, false, QString()};
    entries << Entry{LocalizationModule::LabelMenuCartellaPlugin(), 4, true, false, QString()};
    return entries;
}

QList<Entry> dockMenu(bool running, bool windowVisible, const QString& appName)
{
    QList<Entry> entries;
    entries << Entry{startStopText(running), 0, true, false, QStringLiteral("Serv")};
    entries << Entry{showHideText(windowVisible, appName), 0, true, false, QStringLiteral("Wind")};
    entries << Entry{LocalizationModule::LabelMenuResoconto(), 0, true, false, QStringLiteral("Log")};
    entries << Entry{LocalizationModule::LabelMenuCartellaPlugin(), 0, true, false, QStringLiteral("Plug")};
    return entries;
}

} // namespace DesktopMenus
