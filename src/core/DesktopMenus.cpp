#include "core/DesktopMenus.h"

#include "core/DaemonService.h"
#include "core/LocalizationModule.h"

namespace DesktopMenus {

namespace {

QString startStopText(Shown state)
{
    return state == Shown::Stopped ? LocalizationModule::LabelBottoneControlloOFF()
                                   : LocalizationModule::LabelBottoneControlloON();
}

} // namespace

Shown shown(const DaemonService& service)
{
    switch (service.state()) {
    case DaemonService::State::Starting:
        return Shown::Starting;
    case DaemonService::State::Running:
    case DaemonService::State::Stopping:
        return Shown::Running;
    case DaemonService::State::Stopped:
    case DaemonService::State::Failed:
    case DaemonService::State::Retrying:
        break;
    }
    return Shown::Stopped;
}

QString showHideText(bool windowVisible, const QString& appName)
{
    if (LocalizationModule::isItalian())
        return (windowVisible ? QStringLiteral("Nascondi Finestra ") : QStringLiteral("Mostra Finestra ")) + appName;
    return (windowVisible ? QStringLiteral("Hide ") : QStringLiteral("Show ")) + appName + QStringLiteral(" Window");
}

QString stateLine(Shown state)
{
    const bool it = LocalizationModule::isItalian();
    switch (state) {
    case Shown::Running:
        return it ? QStringLiteral("Servizio gandryd: attivo") : QStringLiteral("radurir service: running");
    case Shown::Starting:
        return it ? QStringLiteral("Servizio gandryd: in avvio") : QStringLiteral("radurir service: starting");
    case Shown::Stopped:
        break;
    }
    return it ? QStringLiteral("Servizio gandryd: disattivo") : QStringLiteral("radurir service: not running");
}

QList<Entry> statusMenu(Shown state, bool windowVisible, const QString& appName)
{
    QList<Entry> entries;
    entries << Entry{stateLine(state), 0, false, false, QString()};
    entries << Entry{QString(), 0, false, true, QString()};
    entries << Entry{startStopText(state), 1, true, false, QString()};
    entries << Entry{showHideText(windowVisible, appName), 2, true, false, QString()};
    entries << Entry{LocalizationModule::LabelMenuResoconto(), 3, true, false, QString()};
    entries << Entry{LocalizationModule::LabelMenuCartellaPlugin(), 4, true, false, QString()};
    return entries;
}

QList<Entry> dockMenu(Shown state, bool windowVisible, const QString& appName)
{
    QList<Entry> entries;
    entries << Entry{startStopText(state), 0, true, false, QStringLiteral("Serv")};
    entries << Entry{showHideText(windowVisible, appName), 0, true, false, QStringLiteral("Wind")};
    entries << Entry{LocalizationModule::LabelMenuResoconto(), 0, true, false, QStringLiteral("Log")};
    entries << Entry{LocalizationModule::LabelMenuCartellaPlugin(), 0, true, false, QStringLiteral("Plug")};
    return entries;
}

} // namespace DesktopMenus
