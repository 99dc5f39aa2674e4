/*
 * Builds and rebuilds the status-bar item's menu from the daemon's running state and the main
 * window's visibility. It also shows plug-in and report files in the file manager, reads values
 * out of plug-in texts, and fetches a module through the daemon's updater with the proxy settings
 * the main window holds. It resets the program by deleting its working folder after a
 * confirmation. Messages come in Italian when the application's language is "IT", in English
 * otherwise.
 */
#include "core/App.h"

#include "core/DesktopMenus.h"
#include "core/StatusBarItem.h"
#include "platform/Desktop.h"
#include "platform/Dialogs.h"
#include "platform/MaskedPicture.h"
#include "platform/Shell.h"
#include "platform/ShellQuote.h"
#include "ui/common/DeactivableControls.h"
#include "ui/common/LocalizationModule.h"
#include "ui/common/Pictures.h"
#include "ui/control/WindowCtrl.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMenu>

#include <pugixml.hpp>


namespace {

bool italian()
{
    return LocalizationModule::AppLanguage() == QLatin1String("IT");
}

} // namespace

// --- Status-bar item

void App::CreaMenuStato()
{
    WindowCtrl* window = WindowCtrl::instance();
    // A PID of -1 is read as "not running", and the picture and the entries follow it.
    const bool running = window->GetPID() != -1;

    // Nothing is built while the window's show-menu checkbox is unchecked, or before the status
    // item exists.
    if (!window->CheckVisualizzaMenu()->isChecked() || !StatusItem)
        return;
    // No menu means the item was never placed or was closed since, so it is placed again; later
    // rebuilds keep the placement.
    if (!StatusItem->Menu()) {
        StatusItem->CreateMenuRight(-1);
        StatusItem->HighlightMode = true;
    }
    // The 22×22 picture is the "on" one while the daemon runs, the "off" one otherwise, each cut
    // out by its mask.
    const QSize size(22, 22);
    StatusItem->setImage(QIcon(QPixmap::fromImage(
        running ? platform::maskedPicture(Pictures::statusitem_image_on(), Pictures::statusitem_image_on_mask(), size)
                : platform::maskedPicture(Pictures::statusitem_image_off(), Pictures::statusitem_image_off_mask(),
                                          size))));

    // Entries of the menus replaced before are gone by now; keep only the
    // first, empty element and the live ones.
    for (qsizetype i = StatusItemMenuitems.size() - 1; i > 0; --i)
        if (StatusItemMenuitems.at(i).isNull())
            StatusItemMenuitems.removeAt(i);

    // The menu has no parent: setMenu takes it over and releases the previous menu with its
    // entries later.
    auto* menu = new QMenu;
    for (const DesktopMenus::Entry& entry : DesktopMenus::statusMenu(running, window->isVisible(), AppName)) {
        // Entries are children of the menu, so they go with it; their pointers in
        // StatusItemMenuitems then turn null and are pruned at the next build.
        auto* item = new StatusMenuItem(entry.text, menu);
        item->setSeparator(entry.separator);
        item->setEnabled(entry.enabled);
        item->setTag(entry.tag);
        StatusItemMenuitems.append(item);
        menu->addAction(item);
    }
    StatusItem->setMenu(menu);
    // Raises the main window only when it is visible.
    SelectWindow(window);
}

void App::SelectWindow(QWidget* window)
{
    // Bringing a hidden window to the front must not show it.
    if (!window || !window->isVisible())
        return;
    window->raise();
    window->activateWindow();
}

// --- Showing files in the file manager

void App::MostraCartellaPlugins()
{
    const QString folder = WorkingMacDir + QStringLiteral("/src/lua/");
    // An empty WorkingMacDir would make the path "/src/lua/", so it is refused before the folder
    // is checked.
    if (!WorkingMacDir.isEmpty() && QFileInfo(folder).isDir()) {
        platform::desktop().OpenFolder(folder);
        return;
    }
    platform::dialogs().MsgBox(italian() ? QStringLiteral("Impossibile localizzare la cartella dei plug-ins.")
                                         : QStringLiteral("The plug-ins folder could not be found."));
}

void App::MostraFilePlugin(const QString& fileName)
{
    // The file name is joined to the plug-ins folder; an empty name or a missing file gives the
    // message instead.
    const QFileInfo file(WorkingMacDir + QStringLiteral("/src/lua/") + fileName);
    if (!WorkingMacDir.isEmpty() && !fileName.isEmpty() && file.exists()) {
        platform::desktop().Reveal(file.absoluteFilePath());
        return;
    }
    platform::dialogs().MsgBox(italian() ? QStringLiteral("Impossibile localizzare il file del plug-in.")
                                         : QStringLiteral("The plug-in file could not be found."));
}

void App::MostraFileResoconto(const QString& fileName)
{
    // Report files lie directly in the working folder, not under src/lua.
    const QFileInfo file(WorkingMacDir + QLatin1Char('/') + fileName);
    if (!WorkingMacDir.isEmpty() && !fileName.isEmpty() && file.exists()) {
        platform::desktop().Reveal(file.absoluteFilePath());
        return;
    }
    platform::dialogs().MsgBox(italian() ? QStringLiteral("Impossibile localizzare il file del resoconto.")
                                         : QStringLiteral("The log file could not be found."));
}

// --- Plug-in file readers

QString App::GetPlugInFileValue(const QString& text, const QString& key)
{
    // The key is found case-insensitively at its first occurrence, and the value is the text
    // between the next two double quotes. For example, `name = "Foo"` with key "name" gives at 0,
    // open 7, close 11 and returns "Foo".
    const qsizetype at = text.indexOf(key, 0, Qt::CaseInsensitive);
    // An empty key gives the empty text.
    if (key.isEmpty() || at < 0)
        return QString();
    const qsizetype open = text.indexOf(QLatin1Char('"'), at);
    if (open < 0)
        return QString();
    const qsizetype close = text.indexOf(QLatin1Char('"'), open + 1);
    if (close < 0)
        return QString();
    return text.mid(open + 1, close - open - 1);
}

// The key is an XPath query, and the answer is the text of the first child of the first node it
// selects. For example, "/plugin/version" on <plugin><version>1.2</version></plugin> gives "1.2".
QString App::GetPluginXMLValue(const QString& text, const QString& key)
{
    // XML that does not load, a query that selects nothing or a node without
    // a child give the empty text.
    pugi::xml_document document;
    const QByteArray xml = text.toUtf8();
    if (!document.load_buffer(xml.constData(), size_t(xml.size())))
        return QString();
    try {
        // A malformed query throws pugi::xpath_exception, which the catch below turns into the
        // empty text.
        const pugi::xpath_node found = document.select_node(key.toUtf8().constData());
        return QString::fromUtf8(found.node().first_child().value());
    } catch (const pugi::xpath_exception&) {
        return QString();
    }
}

// --- Module fetch

QString App::GetModule(const QString& moduleName)
{
    WindowCtrl* window = WindowCtrl::instance();
    QString proxy;
    // The proxy arguments are added only when the proxy box is checked: " -P" with address:port
    // quoted, then " -A" with username:password quoted when authentication is checked too.
    if (window->CheckProxy()->isChecked()) {
        proxy += QStringLiteral(" -P ")
            + platform::ShellQuote(window->FieldProxyAddress()->text() + QLatin1Char(':')
                                   + window->FieldProxyPort()->text());
        if (window->CheckProxyAuth()->isChecked())
            proxy += QStringLiteral(" -A ")
                + platform::ShellQuote(window->FieldProxyUsername()->text() + QLatin1Char(':')
                                       + window->FieldProxyPassword()->text());
    }

    platform::Shell shell;
    shell.Mode = platform::Shell::Synchronous;
    // The module's name comes from the network: one quoted word.
    shell.Execute(QStringLiteral("cd ") + WorkingUNIXDir + QStringLiteral(";./") + DaemonBinaryName
                  + QLatin1Char(' ') + proxy + QLatin1Char(' ') + ModulesVersionCheckCommand + QLatin1Char(' ')
                  + ModulesFetchCommand + QLatin1Char(' ') + platform::ShellQuote(moduleName));
    QString result;
    // The output is kept only when the command exits with 0 and the output mentions MODULE_VERSION
    // or PLUGIN_VERSION; otherwise the result stays empty.
    if (shell.ErrorCode() == 0) {
        const QString output = shell.Result();
        if (output.contains(QLatin1String("MODULE_VERSION"), Qt::CaseInsensitive)
            || output.contains(QLatin1String("PLUGIN_VERSION"), Qt::CaseInsensitive))
            result = output;
    }
    shell.Close();
    return result;
}

// --- Reset

void App::ResetTolvane()
{
    const bool it = italian();
    const QString title = it ? QStringLiteral("Conferma operazione...") : QStringLiteral("Confirm operation...");
    const QString message = it
        ? QStringLiteral("Questo comando consente di eliminare tutti i file di supporto (servizio gandryd) che Tolvane "
                         "ha installato nel sistema.\rConfermi questa l'operazione?\r\r- Se vuoi resettare Tolvane, "
                         "conferma l'operazione e poi riaprilo nuovamente (tutti gli eventuali aggiornamenti dovranno "
                         "essere nuovamente scaricati).\r\r- Se vuoi disinstallare Tolvane, conferma l'operazione e "
                         "cestina la cartella che lo contiene.\r\r\r")
        : QStringLiteral("This command allow to delete all support files (gandryd service) that Tolvane has installed "
                         "into the system.\r Do you confirm this operation?\r\r- If you wish to reset Tolvane, "
                         "confirm the operation and reopen it (all eventual updates shall be re-downloaded).\r\r- If "
                         "you wish to uninstall Tolvane, confirm the operation and trash its folder.\r\r\r");
    // Cancel answers Return and Escape alike; only OK goes on.
    const int answer = platform::dialogs().Confirm(
        title, message, {QStringLiteral("OK"), LocalizationModule::LabelAnnulla()}, 1);
    // Index 0 is OK; the Cancel label, at index 1, is the default choice.
    if (answer != 0)
        return;

    // Exactly the working folder: named by its own path, quoted, and never
    // through its parent, which a link in place of the folder would change.
    // rm does not follow the links inside it, and takes a link in its place
    // away without touching what it points to.
    const QString folder = QDir::cleanPath(WorkingMacDir);
    // The folder is deleted only when its path is absolute, its last component equals AppName and
    // AppName is not empty; otherwise the error box shows the path, and nothing is removed.
    if (!QDir::isAbsolutePath(folder) || QFileInfo(folder).fileName() != AppName || AppName.isEmpty()) {
        platform::dialogs().MsgBox((italian() ? QStringLiteral("Si è verificato un errore imprevisto.")
                                              : QStringLiteral("An unexpected error occurred."))
                                   + QLatin1Char('\r') + folder);
        return;
    }
    platform::Shell shell;
    shell.Mode = platform::Shell::Synchronous;
    shell.Execute(QStringLiteral("rm -rf -- ") + platform::ShellQuote(folder));
    // A non-zero exit shows the shell's output with the error, and the program keeps running.
    if (shell.ErrorCode() != 0) {
        platform::dialogs().MsgBox((italian() ? QStringLiteral("Si è verificato un errore imprevisto.")
                                              : QStringLiteral("An unexpected error occurred."))
                                   + QLatin1Char('\r') + shell.Result());
        shell.Close();
        return;
    }
    // Success is announced before the quit, which follows once the box is dismissed.
    platform::dialogs().MsgBox(italian()
                                   ? QStringLiteral("L'operazione è stata eseguita con successo. Tolvane verrà ora chiuso.")
                                   : QStringLiteral("The operation was successfull. Now Tolvane will be closed."));
    shell.Close();
    // Quitting goes through the main window's close, as the quit item does.
    if (WindowCtrl::exists())
        WindowCtrl::instance()->close();
    else
        QCoreApplication::quit();
}
