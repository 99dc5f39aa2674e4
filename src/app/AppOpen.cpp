#include "app/App.h"

#include "app/DockMenu.h"
#include "app/StatusBarItem.h"
#include "core/DaemonService.h"
#include "core/InstallJournal.h"
#include "core/Installer.h"
#include "core/LocalizationModule.h"
#include "core/Paths.h"
#include "core/Preferences.h"
#include "core/ProgramVersion.h"
#include "core/Settings.h"
#include "platform/Dialogs.h"
#include "platform/SafeFile.h"
#include "platform/Shell.h"
#include "ui/common/DebugLog.h"
#include "ui/common/FirstPaint.h"
#include "update/GD_Updater.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <memory>

namespace {

QString donationLink(const QString& language)
{
    return Settings::donationBase() + QStringLiteral("/cgi-bin/webscr?cmd=_xclick&business=")
        + Settings::donationAccount()
        + QStringLiteral("&item_name=Tolvane&item_number=1&page_style=Tolvane&no_shipping=1"
                         "&cn=Commento%20su%20Tolvane&tax=0&currency_code=EUR&lc=")
        + language + QStringLiteral("&bn=PP%2dDonationsBF&charset=UTF%2d8");
}

} // namespace

void App::Event_Open()
{
    // The log records from here on; its window is built only if shown.
    DebugLog::instance()->enableLog();

    DaemonBinaryName = QStringLiteral("radurir");

    // The system's product version; a system without sw_vers (this one) keeps
    // the name, as its failing command would.
    if (!QStandardPaths::findExecutable(QStringLiteral("sw_vers")).isEmpty()) {
        // Only a reader of key-and-value text; it runs no check.
        GD_Updater reader;
        platform::Shell probe;
        probe.Mode = platform::Shell::Synchronous;
        probe.Execute(QStringLiteral("sw_vers"));
        if (probe.ErrorCode() == 0) {
            QString output = probe.Result();
            output.remove(QLatin1Char('\t'));
            if (reader.GetModuleMetaDataValue(output, QStringLiteral("ProductVersion")).contains(QLatin1String("10.3.")))
                DaemonBinaryName = QStringLiteral("radurir-osx10.3");
        }
    }

    AppVersion = QLatin1String(ProgramVersion);
    AppName = QLatin1String(ProgramName);
    AppPreferencesFileName = QStringLiteral("Preferenze Tolvane 2.9");
    BinaryDistributionArchiveName = QStringLiteral("gandry_engine_osx.tar.gz");
    DisableDonationWindow = false;
    DonationURL = donationLink(LocalizationModule::isItalian() ? QStringLiteral("IT") : QStringLiteral("EN"));
    const QString updateFolder = Settings::updateBase() + QStringLiteral("/tolvane/online_update/version_2.1/");
    AppVersionCheckURL = updateFolder + QStringLiteral("Tolvane_version.txt");
    EngineVersionCheckURL = updateFolder;
    EngineVersionCheckFileName = QStringLiteral("gandry_engine_osx_version.txt");
    EngineVersionDownloadURL = updateFolder;
    EngineVersionDownloadFileName = QStringLiteral("gandry_engine_osx.tar.gz");
    ModulesVersionCheckCommand = QStringLiteral("-e updater.lua php");
    ModulesFetchDataCommand = QStringLiteral("fetch_modules_metadata");
    ModulesFetchCommand = QStringLiteral("fetch_module");

    delete MyShell;
    MyShell = new platform::Shell(this);
    MyShell->Mode = platform::Shell::Synchronous;

    const QString dataHome = Paths::dataHome();
    platform::SafeFile::makeFolder(dataHome, 0700);
    WorkingMacDir = QDir::cleanPath(dataHome + QLatin1Char('/') + AppName);
    // The daemon's report names the user's accounts: the folder is his
    // alone. A link the user put in its place leads to a folder of his
    // choice, whose mode stays his.
    platform::SafeFile::makeFolder(WorkingMacDir, 0700);
    if (!QFileInfo(WorkingMacDir).isSymLink())
        QFile::setPermissions(WorkingMacDir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    WorkingUNIXDir = Installer::UNIXDirOf(WorkingMacDir);
    // What the daemon's finder has to say (its folder's watch failing) goes
    // to the debug log.
    connect(&Daemon().finder(), &DaemonFinder::note, this,
            [](const QString& line) { DebugLog::instance()->logMessage(line); });
    // The daemon service is given its place; it reads no property after.
    placeDaemon();

    // Settings that cannot be saved are told once, now; without them every
    // start would look like this version's first, so the working folder's
    // own mark tells whether that start has been.
    QString problem;
    m_preferencesUnsavable = !Preferences::CanSave(PreferencesFilePath(), &problem);
    m_preferencesTold = m_preferencesUnsavable;
    if (m_preferencesUnsavable)
        platform::dialogs().Notice(Preferences::UnsavableMessage(PreferencesFilePath(), problem),
                                   platform::Dialogs::Icon::Warning);

    // The folder's clearing at a first start and the installation run on a
    // thread of their own, in this order; the main window shows its status
    // line meanwhile and goes on with the daemon once they have ended.
    // Only a preferences file that is plainly not there makes a first start
    // (a link to a disk not mounted, a folder that cannot be read, is not),
    // and only once per version: a first session that ended before it saved
    // its preferences does not clear the folder again.
    const bool firstStart = Preferences::presenceOf(PreferencesFilePath()) == Preferences::Presence::Absent
        && !Installer::FirstStartDone(WorkingMacDir, AppVersion);
    const QString folder = WorkingMacDir;
    const QString daemon = DaemonBinaryName;
    const QString version = AppVersion;
    const QString archive = Paths::executableDir() + QLatin1Char('/') + BinaryDistributionArchiveName;
    connect(this, &AppBase::installationEnded, this, [this] {
        const QString language = LocalizationModule::AppLanguage();
        if (!installation().recovery.isEmpty())
            DebugLog::instance()->logMessage(QStringLiteral("Installation: ") + installation().recovery);
        if (!installation().clearing.isEmpty())
            DebugLog::instance()->logMessage(QStringLiteral("First start: ") + installation().clearing);
        if (!installation().clearedTo.isEmpty())
            DebugLog::instance()->logMessage(QStringLiteral("First start: the folder's earlier content is kept in ")
                                             + installation().clearedTo);
        if (!installation().keptIn.isEmpty())
            DebugLog::instance()->logMessage(QStringLiteral("Installation: what it replaced is kept in ")
                                             + installation().keptIn);
        if (installation().keepRefused.refused())
            DebugLog::instance()->logMessage(QStringLiteral("Installation: what it replaced could not be set aside (")
                                             + installation().keepRefused.outcome.detail() + QStringLiteral("); it stays in ")
                                             + installation().leftIn.join(QStringLiteral(", ")));
        if (!installation().failure.detail.isEmpty())
            DebugLog::instance()->logMessage(QStringLiteral("Installation failed: ") + installation().failure.detail);
        // Nothing was replaced for want of an answer; the next start asks again.
        if (installation().installedUnanswered || installation().archiveUnanswered)
            DebugLog::instance()->logMessage(QStringLiteral("Installation: nothing replaced, the %1 daemon did not answer "
                                                            "its version: %2")
                                                 .arg(installation().archiveUnanswered ? QStringLiteral("archive's")
                                                                                       : QStringLiteral("installed"),
                                                      installation().detail));
        const QString recovered = Installer::RecoveryMessage(installation(), language);
        // Files left as they were stop the next installations: the user acts.
        const bool leftInTheWay = installation().recovered == InstallJournal::Recovery::NotSetAside
            || installation().recovered == InstallJournal::Recovery::Unsettled;
        if (!recovered.isEmpty())
            platform::dialogs().Notice(recovered, leftInTheWay ? platform::Dialogs::Icon::Warning
                                                               : platform::Dialogs::Icon::Information);
        // Told in turn with the other boxes of the start, not over them.
        if (installation().failed())
            platform::dialogs().Notice(Installer::Message(installation(), language), platform::Dialogs::Icon::Critical);
        // A first start that cleared nothing: what stood in the way.
        const QString notCleared = Installer::ClearingMessage(installation(), language);
        if (!notCleared.isEmpty())
            platform::dialogs().Notice(notCleared, platform::Dialogs::Icon::Warning);
        // A daemon that could not run works again: what was wrong, and
        // where the earlier files are.
        const QString repaired = Installer::RepairMessage(installation(), language);
        if (!repaired.isEmpty())
            platform::dialogs().Notice(repaired, platform::Dialogs::Icon::Warning);
        // An installation that is in, whose replaced files stay where it
        // moved them first: where they are, and what to do.
        const QString notSetAside = Installer::NotSetAsideMessage(installation(), language);
        if (!notSetAside.isEmpty())
            platform::dialogs().Notice(notSetAside, platform::Dialogs::Icon::Warning);
    });
    startInstallation(
        [firstStart, folder, daemon, archive, version, timeOut = InstallAnswerTimeOut](std::stop_token stop) {
            // No preferences of this version: start from an empty working folder.
            Installer installer(folder, daemon, archive);
            installer.setAnswers(timeOut, stop);
            return installer.StartUp(firstStart, version);
        },
        // The set-aside place may hold many folders: looked through once
        // the window shows the installation's outcome.
        [folder](std::stop_token stop) { Installer::Tidy(folder, std::move(stop)); });

    // The shell that starts the daemon makes the report readable by all; it
    // names the user's accounts, so it is made his alone once the daemon runs.
    connect(&Daemon(), &DaemonService::stateChanged, this, [this] {
        platform::SafeFile::restrictMode(WorkingMacDir + QLatin1Char('/') + DaemonBinaryName + QStringLiteral(".log"), 0600);
    });

    ListenDockMenu();
    PrepareStatusItem();
}

void App::ListenDockMenu()
{
    // The dock menu's commands come as the desktop entry's actions, handed
    // over by later launches.
    delete aevents;
    aevents = new DockMenuListener(this);
    aevents->Listen();
}

void App::PrepareStatusItem()
{
    // The item reaches the tray at the first status-menu build with its
    // option ticked.
    delete StatusItem;
    StatusItem = new StatusBarItem(this);
    // Asking the desktop for its tray takes a while: asked, and told without
    // holding anything up, once the main window has been painted.
    FirstPaint::after(this, [] {
        if (!StatusBarItem::Available())
            platform::dialogs().Notice(LocalizationModule::MessaggioMenuStatoNonDisponibile(),
                                       platform::Dialogs::Icon::Warning);
    });
}
