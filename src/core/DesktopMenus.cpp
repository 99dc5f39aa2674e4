/*
 * Builds the text and entry lists of the status menu and the dock menu from a Shown value, the
 * main window's visibility and whether LocalizationModule::isItalian() holds. offersStop is the
 * one rule both menus use for the start/stop caption, and DaemonWatch uses it too, so every
 * surface agrees on what the toggle offers. statusMenu gives its actionable entries tags 1 to 4
 * and keeps the toggle disabled until a state is shown; dockMenu leaves every tag at 0, names its
 * entries by a short code and enables all of them.
 */
#include "core/DesktopMenus.h"

#include "core/LocalizationModule.h"

namespace DesktopMenus {

namespace {

// The caption follows offersStop: Starting, Running and Stopping take LabelBottoneControlloON's
// text, while Nothing and Stopped take LabelBottoneControlloOFF's.
QString startStopText(Shown state)
{
    return offersStop(state) ? LocalizationModule::LabelBottoneControlloON()
                             : LocalizationModule::LabelBottoneControlloOFF();
}

} // namespace

// Nothing and Stopped are the only values that offer a start; a stop under way still offers a
// stop, so the caption does not flip back until the stop is seen through.
bool offersStop(Shown state)
{
    return state == Shown::Starting || state == Shown::Running || state == Shown::Stopping;
}

// Unlike offersStop, Starting is not counted here while Stopping is, so a start under way does not
// show the running pictures yet, but a stop under way still does.
bool showsRunning(Shown state)
{
    return state == Shown::Running || state == Shown::Stopping;
}

QString showHideText(bool windowVisible, const QString& appName)
{
    // Any language other than Italian gets the English wording, with the name between the verb and
    // "Window".
    if (LocalizationModule::isItalian())
        return (windowVisible ? QStringLiteral("Nascondi Finestra ") : QStringLiteral("Mostra Finestra ")) + appName;
    return (windowVisible ? QStringLiteral("Hide ") : QStringLiteral("Show ")) + appName + QStringLiteral(" Window");
}

// Failed and Retrying never arrive here as such, because DaemonWatch maps them to Stopped, which
// falls through to the return after the switch.
QString stateLine(Shown state)
{
    const bool it = LocalizationModule::isItalian();
    switch (state) {
    case Shown::Running:
        return it ? QStringLiteral("Servizio gandryd: attivo") : QStringLiteral("radurir service: running");
    case Shown::Starting:
        return it ? QStringLiteral("Servizio gandryd: in avvio") : QStringLiteral("radurir service: starting");
    case Shown::Stopping:
        return it ? QStringLiteral("Servizio gandryd: in arresto") : QStringLiteral("radurir service: stopping");
    case Shown::Nothing:
        return it ? QStringLiteral("Verifico lo stato di gandryd...") : QStringLiteral("Checking for gandryd status...");
    case Shown::Stopped:
        break;
    }
    return it ? QStringLiteral("Servizio gandryd: disattivo") : QStringLiteral("radurir service: not running");
}

QList<Entry> statusMenu(Shown state, bool windowVisible, const QString& appName)
{
    QList<Entry> entries;
    // The fields are text, tag, enabled, separator and code in that order: the state line is a
    // disabled, untagged entry, and the next one is a separator with no text.
    entries << Entry{stateLine(state), 0, false, false, QString()};
    entries << Entry{QString(), 0, false, true, QString()};
    // The toggle waits for the state to be shown, as the main button does.
    entries << Entry{startStopText(state), 1, state != Shown::Nothing, false, QString()};
    // Tags 2 to 4 are enabled in every state, including Nothing.
    entries << Entry{showHideText(windowVisible, appName), 2, true, false, QString()};
    entries << Entry{LocalizationModule::LabelMenuResoconto(), 3, true, false, QString()};
    entries << Entry{LocalizationModule::LabelMenuCartellaPlugin(), 4, true, false, QString()};
    return entries;
}

QList<Entry> dockMenu(Shown state, bool windowVisible, const QString& appName)
{
    QList<Entry> entries;
    // Every dock entry is enabled, the toggle too, even while nothing has been shown yet.
    entries << Entry{startStopText(state), 0, true, false, QStringLiteral("Serv")};
    entries << Entry{showHideText(windowVisible, appName), 0, true, false, QStringLiteral("Wind")};
    entries << Entry{LocalizationModule::LabelMenuResoconto(), 0, true, false, QStringLiteral("Log")};
    entries << Entry{LocalizationModule::LabelMenuCartellaPlugin(), 0, true, false, QStringLiteral("Plug")};
    return entries;
}

} // namespace DesktopMenus
