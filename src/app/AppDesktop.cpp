#include "app/App.h"

#include "core/DaemonService.h"
#include "core/DaemonWatch.h"

#include "app/DockMenu.h"
#include "app/StatusBarItem.h"
#include "core/DesktopMenus.h"
#include "core/Installer.h"
#include "core/LocalizationModule.h"
#include "core/Paths.h"
#include "platform/Dialogs.h"
#include "platform/MaskedPicture.h"
#include "platform/WindowPlace.h"
#include "ui/common/DesktopOpen.h"
#include "ui/common/Pictures.h"
#include "ui/control/WindowCtrl.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMenu>

// --- Requests of later launches

bool App::HandleLaunchRequest(const QString& request, const QString& activationToken)
{
    // The plug-ins folder and the daemon are in place only once the
    // installation has ended; the main window is there from its opening on.
    if (!aevents || !WindowCtrl::exists() || Daemon().isInstalling())
        return false;
    // The program waits for the user (the start's notices, the reminder, a
    // question): a command from outside would act behind the box, where the
    // menu bar's shortcuts do nothing. It comes when the box has gone.
    if (platform::waitingForUser())
        return false;
    // A start or a stop carries out what the menu shows: it comes once the
    // daemon's state is shown.
    if (request == QLatin1String("Serv") && Daemon().watch().shown() == DesktopMenus::Shown::Nothing)
        return false;
    platform::setActivationToken(activationToken);
    aevents->HandleRequest(request);
    platform::setActivationToken(QString());
    return true;
}

// --- Status-bar item

void App::CreaMenuStato()
{
    WindowCtrl* window = WindowCtrl::instance();
    // What the main window shows, as it shows it.
    const DesktopMenus::Shown state = Daemon().watch().shown();
    const bool running = DesktopMenus::showsRunning(state);

    if (!window->CheckVisualizzaMenu()->isChecked() || !StatusItem)
        return;
    if (!StatusItem->Menu()) {
        StatusItem->CreateMenuRight(-1);
        StatusItem->HighlightMode = true;
    }
    const QSize size(22, 22);
    const QImage picture =
        running ? platform::maskedPicture(Pictures::statusitem_image_on(), Pictures::statusitem_image_on_mask(), size)
                : platform::maskedPicture(Pictures::statusitem_image_off(), Pictures::statusitem_image_off_mask(), size);
    // A light outline keeps the dark picture readable on a dark panel.
    StatusItem->setImage(QIcon(QPixmap::fromImage(platform::withOutline(picture, QColor(255, 255, 255)))));

    // Entries of the menus replaced before are gone by now; keep only the
    // first, empty element and the live ones.
    for (qsizetype i = StatusItemMenuitems.size() - 1; i > 0; --i)
        if (StatusItemMenuitems.at(i).isNull())
            StatusItemMenuitems.removeAt(i);

    auto* menu = new QMenu;
    const QList<DesktopMenus::Entry> entries = DesktopMenus::statusMenu(state, platform::isShown(window), AppName);
    // The state line is also the item's tooltip.
    StatusItem->setToolTip(entries.isEmpty() ? AppName : entries.first().text);
    for (const DesktopMenus::Entry& entry : entries) {
        auto* item = new StatusMenuItem(entry.text, menu);
        item->setSeparator(entry.separator);
        item->setEnabled(entry.enabled);
        item->setTag(entry.tag);
        item->setOffersStop(DesktopMenus::offersStop(state));
        StatusItemMenuitems.append(item);
        menu->addAction(item);
    }
    StatusItem->setMenu(menu);
    SelectWindow(window);
}

void App::SelectWindow(QWidget* window)
{
    // Bringing a window to the front neither shows a hidden one nor restores
    // a minimised one: the user put it away, and brings it back. Nor does it
    // take the keyboard: the status loop brings it up on its own, while the
    // user may be typing into another program (the commands the user gives
    // to bring it forward activate it themselves).
    if (!platform::isShown(window))
        return;
    window->raise();
}

// --- Showing files in the file manager

void App::MostraCartellaPlugins()
{
    const QString folder = WorkingMacDir + QStringLiteral("/src/lua/");
    if (!WorkingMacDir.isEmpty() && QFileInfo(folder).isDir()) {
        DesktopOpen::OpenFolderPath(folder);
        return;
    }
    platform::dialogs().MsgBox(LocalizationModule::isItalian() ? QStringLiteral("Impossibile localizzare la cartella dei plug-ins.")
                                         : QStringLiteral("The plug-ins folder could not be found."),
                               platform::Dialogs::Icon::Warning);
}

void App::MostraFilePlugin(const QString& fileName)
{
    const QFileInfo file(WorkingMacDir + QStringLiteral("/src/lua/") + fileName);
    if (!WorkingMacDir.isEmpty() && !fileName.isEmpty() && file.exists()) {
        DesktopOpen::RevealPath(file.absoluteFilePath());
        return;
    }
    platform::dialogs().MsgBox(LocalizationModule::isItalian() ? QStringLiteral("Impossibile localizzare il file del plug-in.")
                                         : QStringLiteral("The plug-in file could not be found."),
                               platform::Dialogs::Icon::Warning);
}

void App::MostraFileResoconto(const QString& fileName)
{
    const QFileInfo file(WorkingMacDir + QLatin1Char('/') + fileName);
    if (!WorkingMacDir.isEmpty() && !fileName.isEmpty() && file.exists()) {
        DesktopOpen::RevealPath(file.absoluteFilePath());
        return;
    }
    platform::dialogs().MsgBox(LocalizationModule::isItalian() ? QStringLiteral("Impossibile localizzare il file del resoconto.")
                                         : QStringLiteral("The log file could not be found."),
                               platform::Dialogs::Icon::Warning);
}

// --- Reset

bool App::refuseResetWhileRunning()
{
    // The daemon's folder is in use while it runs, starts or stops: it stays,
    // and the user is told why nothing happened.
    if (!Daemon().isRunning() && Daemon().GetPID() == -1)
        return false;
    platform::dialogs().MsgBox(LocalizationModule::MessaggioResetServizioAttivo(), platform::Dialogs::Icon::Warning);
    return true;
}

void App::ResetTolvane()
{
    if (refuseResetWhileRunning())
        return;
    const bool it = LocalizationModule::isItalian();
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
    if (answer != 0)
        return;
    // Also when it was started while the question was up (the tray, a
    // desktop action).
    if (refuseResetWhileRunning())
        return;

    // Exactly the working folder: named by its own path, quoted, and never
    // through its parent, which a link in place of the folder would change.
    // rm does not follow the links inside it.
    const QString folder = QDir::cleanPath(WorkingMacDir);
    if (!QDir::isAbsolutePath(folder) || QFileInfo(folder).fileName() != AppName || AppName.isEmpty()) {
        platform::dialogs().MsgBox((LocalizationModule::isItalian() ? QStringLiteral("Si è verificato un errore imprevisto.")
                                              : QStringLiteral("An unexpected error occurred."))
                                   + QLatin1Char('\r') + folder,
                                   platform::Dialogs::Icon::Critical);
        return;
    }
    // A working folder that is a link keeps the link and the user's files.
    const Installer::Removal removal =
        Installer(folder, DaemonBinaryName, Paths::executableDir() + QLatin1Char('/') + BinaryDistributionArchiveName)
            .RemoveWorkingFolder();
    if (!removal.ok) {
        platform::dialogs().MsgBox(Installer::RemovalMessage(removal, LocalizationModule::AppLanguage()),
                                   platform::Dialogs::Icon::Critical);
        return;
    }
    platform::dialogs().MsgBox(LocalizationModule::isItalian()
                                   ? QStringLiteral("L'operazione è stata eseguita con successo. Tolvane verrà ora chiuso.")
                                   : QStringLiteral("The operation was successfull. Now Tolvane will be closed."));
    // Quitting goes through the main window's close, as the quit item does.
    if (WindowCtrl::exists())
        WindowCtrl::instance()->close();
    else
        QCoreApplication::quit();
}
