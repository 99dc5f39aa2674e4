// Opens every window of Tolvane in turn on the display it is given (Xvfb
// with openbox: scripts/window-screenshots.sh) and takes a picture of each
// one, frame and title included, with ImageMagick's import.
//   window_screenshots OUTPUT_DIR EN|IT light|dark
// Pictures are named WINDOW-LANGUAGE-PALETTE.png.

#include "app/App.h"
#include "core/DaemonAnswers.h"
#include "core/DaemonService.h"
#include "core/DaemonWatch.h"
#include "core/InstallFailure.h"
#include "core/InstallJournal.h"
#include "core/Installer.h"
#include "core/LocalizationModule.h"
#include "core/NetworkErrors.h"
#include "core/Preferences.h"
#include "core/SetAside.h"
#include "platform/Dialogs.h"
#include "platform/Drawer.h"
#include "platform/SafeFile.h"
#include "platform/SafeFolder.h"
#include "platform/Timer.h"
#include "ui/common/DeactivableControls.h"
#include "ui/common/Accessibility.h"
#include "ui/common/DesktopOpen.h"
#include "ui/common/KTN_Debug.h"
#include "ui/common/MenuBar1.h"
#include "ui/control/WindowCtrl.h"
#include "ui/plugins/WindowPlugInInfo.h"
#include "ui/update/UpdateList.h"
#include "ui/update/WindowUpdate.h"
#include "ui/windows/WindowAboutBox.h"
#include "ui/windows/WindowClientSetting.h"
#include "ui/windows/WindowDonate.h"
#include "ui/windows/ReportView.h"
#include "ui/windows/WindowLog.h"
#include "update/GD_Updater.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHelpEvent>
#include <QMenu>
#include <QMessageBox>
#include <QPalette>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QStyleFactory>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QTreeView>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <functional>

namespace {

QString outputDir;
QString suffix;

// The update dialog's engine stays still: the pictures show it as its
// checks leave it.
class StillEngine : public WindowUpdate::EngineCommands
{
public:
    void StartUpdateCheck(GD_Updater*) override {}
    void CheckUpdate_Engine(GD_Updater*) override {}
    void CheckUpdate_Modules(GD_Updater*) override {}
    void DownloadUpdate_Modules(GD_Updater*, const QString&) override {}
    void ResetUpdateProcess(GD_Updater* engine) override { emit engine->UpdateProcessStopped(engine); }
};

void settle(int milliseconds = 700)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(10);
    }
}

// The frames of the windows together, from the screen.
void shoot(const QString& name, const QList<QWidget*>& windows)
{
    settle();
    QRect area;
    for (QWidget* window : windows)
        if (window && window->isVisible())
            area |= window->frameGeometry();
    area = area.adjusted(-2, -2, 2, 2).intersected(QRect(0, 0, 1024, 768));
    const QString file = QStringLiteral("%1/%2-%3.png").arg(outputDir, name, suffix);
    QProcess::execute(QStringLiteral("import"),
                      {QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("-crop"),
                       QStringLiteral("%1x%2+%3+%4").arg(area.width()).arg(area.height()).arg(area.x()).arg(area.y()),
                       QStringLiteral("+repage"), file});
    std::printf("%s\n", qPrintable(file));
}

// Shoots the modal box that the call puts up (after `before`, given the box,
// has set it up), then closes it. The box may come after the call has
// returned (an answer that comes in the background).
void shootModal(const QString& name, const std::function<void()>& call,
                const std::function<void(QWidget*)>& before = {})
{
    bool shot = false;
    QTimer poll;
    poll.setInterval(100);
    QObject::connect(&poll, &QTimer::timeout, [&poll, &shot, name, before] {
        QWidget* box = QApplication::activeModalWidget();
        if (!box || !box->isVisible())
            return;
        poll.stop();
        if (before)
            before(box);
        shoot(name, {box});
        box->close();
        shot = true;
    });
    poll.start();
    call();
    QElapsedTimer clock;
    clock.start();
    while (!shot && clock.elapsed() < 15000)
        settle(100);
    if (!shot)
        std::fprintf(stderr, "no box for %s\n", qPrintable(name));
}

QPalette darkPalette()
{
    QPalette p;
    const QColor window(45, 45, 48), base(30, 30, 32), text(230, 230, 230), button(60, 60, 64);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, button);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::red);
    p.setColor(QPalette::Highlight, QColor(42, 130, 218));
    p.setColor(QPalette::HighlightedText, Qt::black);
    p.setColor(QPalette::Light, QColor(80, 80, 84));
    p.setColor(QPalette::Midlight, QColor(70, 70, 74));
    p.setColor(QPalette::Mid, QColor(50, 50, 54));
    p.setColor(QPalette::Dark, QColor(25, 25, 27));
    p.setColor(QPalette::Shadow, Qt::black);
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, QColor(120, 120, 120));
    return p;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setApplicationName(QStringLiteral("Tolvane"));
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 4) {
        std::fprintf(stderr, "usage: window_screenshots OUTPUT_DIR EN|IT light|dark\n");
        return 2;
    }
    outputDir = arguments.at(1);
    QDir().mkpath(outputDir);
    const QString language = arguments.at(2);
    const bool dark = arguments.at(3) == QLatin1String("dark");
    suffix = language.toLower() + QLatin1Char('-') + (dark ? QStringLiteral("dark") : QStringLiteral("light"));
    LocalizationModule::setLanguage(language);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    accessibility::install();
    if (dark)
        QApplication::setPalette(darkPalette());

    auto* app = new App;
    app->setParent(&application);
    app->Event_Open();
    app->DisableDonationWindow = true;
    platform::Dialogs& dialogs = platform::dialogs();

    QTimer::singleShot(0, app, [app, &dialogs] {
        // No tray on this display: its notice, told once the main window
        // has been painted, is not one of the pictures.
        WindowCtrl* main = WindowCtrl::instance();
        settle(1500);
        for (QWidget* window : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox*>(window) && window->isVisible())
                window->close();
        settle(300);
        main->TimerControllo_Action();
        main->TimerControllo()->setMode(platform::Timer::ModeOff);
        main->move(40, 40);
        shoot(QStringLiteral("main"), {main});
        // A stop under way, as the window shows it (the watch tells it so).
        emit app->Daemon().watch().stoppingShown();
        shoot(QStringLiteral("main-stopping"), {main});
        emit app->Daemon().watch().refresh(false, false);
        // Where the keyboard is: on the options triangle (the main button,
        // the default one, without the focus), then on the main button.
        main->activateWindow();
        main->TriangoloOpzioni()->setFocus(Qt::TabFocusReason);
        shoot(QStringLiteral("focus-triangle"), {main});
        main->BottoneControllo()->setFocus(Qt::TabFocusReason);
        shoot(QStringLiteral("focus-button"), {main});

        main->TriangoloOpzioni()->setChecked(true);
        for (int tab = 0; tab < 3; ++tab) {
            main->TabPanel1()->setCurrentIndex(tab);
            shoot(QStringLiteral("main-tab%1").arg(tab + 1), {main});
        }
        // A plug-in chosen: its information drawer beside the list.
        if (main->ListBoxPlugIns()->model()->rowCount() > 0) {
            main->ListBoxPlugIns()->setCurrentIndex(main->ListBoxPlugIns()->model()->index(0, 0));
            settle(1000);   // the daemon's description comes in the background
            if (WindowPlugInInfo* info = WindowPlugInInfo::existing())
                shoot(QStringLiteral("plugin-info"), {main, info});
        }
        WindowPlugInInfo::closeIfOpen();
        main->TriangoloOpzioni()->setChecked(false);

        WindowClientSetting* drawer = WindowClientSetting::instance();
        drawer->ShowWithin(main, platform::Drawer::Bottom);
        shoot(QStringLiteral("client-settings"), {main, drawer});
        // The View menu's command (F6) that moves the keyboard into it, and
        // the keyboard there, on the server's address.
        QMenu* view = MenuBar1::instance()->menu(QStringLiteral("ViewMenu"));
        view->popup(main->mapToGlobal(QPoint(60, 24)));
        settle(300);
        shoot(QStringLiteral("menu-view"), {main, view});
        view->close();
        drawer->takeKeyboard();
        settle(300);
        drawer->FieldClientIndirizzo()->setFocus(Qt::TabFocusReason);
        shoot(QStringLiteral("focus-client-value"), {main, drawer});
        drawer->close();

        // The list shows once the daemon has answered, in the background.
        shootModal(QStringLiteral("parameters-list"), [main] {
            main->BottoneParametri_Action();
            settle(2000);
        });
        // A long address breaks at its separators.
        shootModal(QStringLiteral("message-address"), [&dialogs] {
            dialogs.MsgBox(DesktopOpen::CannotOpenAddress(
                               QStringLiteral("http://updates.tolvane.example/tolvane/online_update/version_2.1/"
                                              "download_page_for_the_new_version.html?from=2.9&lang=")
                               + LocalizationModule::AppLanguage().toLower()),
                           platform::Dialogs::Icon::Warning);
        });
        // A failed start quotes the daemon as it is read: its colours and
        // title sequences gone, a direction override without effect, and a
        // token with no place to break wrapped, its cut seen.
        shootModal(QStringLiteral("message-failed-start"), [&dialogs] {
            QByteArray written("\x1b]0;radurir\x07\x1b[1;31mradurir:\x1b[0m cannot read the key file of "
                               "\xe2\x80\xae'mario'\x1b[0m: bad key\n");
            for (int i = 0; written.size() < 480; ++i)
                written += QByteArray::number(0xdeadbeef + i * 7919, 16);
            written += '\n';
            DaemonService::StartFailure failure;
            failure.cause = DaemonService::StartFailure::Cause::DidNotStart;
            failure.detail = DaemonService::daemonWords(written, QStringLiteral("Tolvane"));
            dialogs.MsgBox(DaemonService::failureText(failure), platform::Dialogs::Icon::Critical);
        });
        // A start that failed because another program listens on the port:
        // what the daemon said, and what to do, in the window's words.
        shootModal(QStringLiteral("message-port-taken"), [&dialogs] {
            DaemonService::StartFailure failure;
            failure.cause = DaemonService::StartFailure::Cause::DidNotStart;
            failure.detail = DaemonService::daemonWords(
                "radurir: cannot listen on 0.0.0.0:2000: Address already in use\n", QStringLiteral("Tolvane"));
            failure.portHeld = 2000;
            dialogs.MsgBox(DaemonService::failureText(failure), platform::Dialogs::Icon::Critical);
        });
        // A daemon that no stop signal reaches, or that outlives SIGKILL,
        // runs on: the box names the process and what to do; at a quit, that
        // the program ends and the service keeps running.
        shootModal(QStringLiteral("message-cannot-stop"), [&dialogs] {
            dialogs.MsgBox(DaemonService::stopFailureText({48213, true}), platform::Dialogs::Icon::Warning);
        });
        shootModal(QStringLiteral("message-cannot-kill"), [&dialogs] {
            dialogs.MsgBox(DaemonService::stopFailureText({48213, false}), platform::Dialogs::Icon::Warning);
        });
        shootModal(QStringLiteral("message-quit-cannot-stop"), [&dialogs] {
            dialogs.MsgBox(DaemonService::stopFailureText({48213, true}, true), platform::Dialogs::Icon::Warning);
        });
        // No tray host: the notice in the user's language.
        shootModal(QStringLiteral("message-nostatusbar"), [&dialogs] {
            dialogs.MsgBox(LocalizationModule::MessaggioMenuStatoNonDisponibile(), platform::Dialogs::Icon::Warning);
        });
        // Settings that cannot be saved, told at start with the reason.
        shootModal(QStringLiteral("message-unsavable"), [&dialogs] {
            dialogs.MsgBox(Preferences::UnsavableMessage(QDir::homePath() + QStringLiteral("/.config/Preferenze Tolvane 2.9"),
                                                         QStringLiteral("Permission denied")),
                           platform::Dialogs::Icon::Warning);
        });
        // A full disk during an upgrade: named as such, nothing lost.
        shootModal(QStringLiteral("message-nospace"), [&dialogs] {
            Installer::Result result;
            result.outcome = Installer::Outcome::InstallFailed;
            result.failure.cause = InstallFailure::Cause::NoSpace;
            result.workingDir = QDir::homePath() + QStringLiteral("/.local/share/Tolvane");
            result.daemonInstalled = true;
            result.failure.path = result.workingDir;
            result.failure.needed = 48 * 1024 * 1024;
            result.failure.available = 3 * 1024 * 1024;
            dialogs.MsgBox(Installer::Message(result, LocalizationModule::AppLanguage()), platform::Dialogs::Icon::Critical);
        });
        // A daemon that could not run, repaired: what was wrong, in its own
        // words, and where the files it replaced are.
        shootModal(QStringLiteral("message-repair"), [&dialogs] {
            Installer::Result result;
            result.outcome = Installer::Outcome::Repaired;
            result.workingDir = QDir::homePath() + QStringLiteral("/.local/share/Tolvane");
            result.damage = Installer::Damage::Failed;
            result.damageWords = result.workingDir + QStringLiteral("/radurir: error while loading shared libraries: "
                                                                    "libgandry.so.1: cannot open shared object file: "
                                                                    "No such file or directory");
            result.archivedVersion = QStringLiteral("0.2.9");
            result.keptIn = result.workingDir + QStringLiteral("/set-aside/20250131-093000-repair");
            result.pluginsKept = true;
            dialogs.MsgBox(Installer::RepairMessage(result, LocalizationModule::AppLanguage()),
                           platform::Dialogs::Icon::Warning);
        });
        // A link at the daemon's name, replaced: told as a link.
        shootModal(QStringLiteral("message-repair-link"), [&dialogs] {
            Installer::Result result;
            result.outcome = Installer::Outcome::Repaired;
            result.workingDir = QDir::homePath() + QStringLiteral("/.local/share/Tolvane");
            result.damage = Installer::Damage::Link;
            result.archivedVersion = QStringLiteral("0.2.9");
            result.keptIn = result.workingDir + QStringLiteral("/set-aside/20250131-093000-repair");
            dialogs.MsgBox(Installer::RepairMessage(result, LocalizationModule::AppLanguage()),
                           platform::Dialogs::Icon::Warning);
        });
        // A repair that the set-aside place could not take: nothing replaced,
        // what stands in the way and what to do.
        shootModal(QStringLiteral("message-aside-blocked"), [&dialogs] {
            Installer::Result result;
            result.outcome = Installer::Outcome::InstallFailed;
            result.workingDir = QDir::homePath() + QStringLiteral("/.local/share/Tolvane");
            result.damage = Installer::Damage::NotExecutable;
            SetAside::Refusal refusal;
            refusal.obstacle = SetAside::Obstacle::File;
            refusal.place = result.workingDir + QStringLiteral("/set-aside");
            result.failure = InstallFailure::fromRefusal(refusal);
            dialogs.MsgBox(Installer::Message(result, LocalizationModule::AppLanguage()), platform::Dialogs::Icon::Critical);
        });
        // A first start that could not clear the folder.
        shootModal(QStringLiteral("message-not-cleared"), [&dialogs] {
            Installer::Result result;
            result.workingDir = QDir::homePath() + QStringLiteral("/.local/share/Tolvane");
            result.daemonInstalled = true;
            result.clearingRefused.obstacle = SetAside::Obstacle::Link;
            result.clearingRefused.place = result.workingDir + QStringLiteral("/set-aside");
            dialogs.MsgBox(Installer::ClearingMessage(result, LocalizationModule::AppLanguage()),
                           platform::Dialogs::Icon::Warning);
        });
        // No archive beside the program, and a daemon installed that may not
        // run: told as it is, not as missing, and how to bring either back.
        shootModal(QStringLiteral("message-cannot-run"), [&dialogs] {
            Installer::Result result;
            result.outcome = Installer::Outcome::ArchiveMissing;
            result.workingDir = QDir::homePath() + QStringLiteral("/.local/share/Tolvane");
            result.daemonPath = result.workingDir + QStringLiteral("/radurir");
            result.archivePath = QStringLiteral("/opt/tolvane/gandry_engine_osx.tar.gz");
            result.damage = Installer::Damage::NotExecutable;
            dialogs.MsgBox(Installer::Message(result, LocalizationModule::AppLanguage()), platform::Dialogs::Icon::Critical);
        });
        // No archive and no daemon: how to get the archive back.
        shootModal(QStringLiteral("message-no-archive"), [&dialogs] {
            Installer::Result result;
            result.outcome = Installer::Outcome::ArchiveMissing;
            result.workingDir = QDir::homePath() + QStringLiteral("/.local/share/Tolvane");
            result.archivePath = QStringLiteral("/opt/tolvane/gandry_engine_osx.tar.gz");
            dialogs.MsgBox(Installer::Message(result, LocalizationModule::AppLanguage()), platform::Dialogs::Icon::Critical);
        });
        // A set-aside place on another disk: a repair and an upgrade are in,
        // what they replaced is still in the hidden scratch folder; the next
        // start says so again, and the start once it is put right says where
        // the files went.
        const auto otherDisk = [] {
            Installer::Result result;
            result.workingDir = QDir::homePath() + QStringLiteral("/.local/share/Tolvane");
            result.archivedVersion = QStringLiteral("0.2.9");
            result.versionLine = QStringLiteral("radurir 0.2.9");
            result.daemonInstalled = true;
            result.pluginsKept = true;
            result.keepRefused.obstacle = SetAside::Obstacle::OtherDisk;
            result.keepRefused.outcome = platform::SafeFile::failure(EXDEV);
            result.keepRefused.place = result.workingDir + QStringLiteral("/set-aside");
            result.leftIn = {result.workingDir + QStringLiteral("/.install-old")};
            return result;
        };
        shootModal(QStringLiteral("message-repair-other-disk"), [&dialogs, otherDisk] {
            Installer::Result result = otherDisk();
            result.outcome = Installer::Outcome::Repaired;
            result.damage = Installer::Damage::NotExecutable;
            dialogs.MsgBox(Installer::RepairMessage(result, LocalizationModule::AppLanguage()),
                           platform::Dialogs::Icon::Warning);
        });
        shootModal(QStringLiteral("message-upgrade-other-disk"), [&dialogs, otherDisk] {
            Installer::Result result = otherDisk();
            result.outcome = Installer::Outcome::Upgraded;
            dialogs.MsgBox(Installer::NotSetAsideMessage(result, LocalizationModule::AppLanguage()),
                           platform::Dialogs::Icon::Warning);
        });
        shootModal(QStringLiteral("message-unsettled-other-disk"), [&dialogs, otherDisk] {
            Installer::Result result = otherDisk();
            result.outcome = Installer::Outcome::Kept;
            result.recovered = InstallJournal::Recovery::Unsettled;
            result.settledAs = InstallJournal::Recovery::RolledForward;
            result.asideRefusal = result.keepRefused;
            result.keepRefused = SetAside::Refusal();
            dialogs.MsgBox(Installer::RecoveryMessage(result, LocalizationModule::AppLanguage()),
                           platform::Dialogs::Icon::Warning);
        });
        shootModal(QStringLiteral("message-set-aside-late"), [&dialogs] {
            Installer::Result result;
            result.recovered = InstallJournal::Recovery::RolledForward;
            result.completedBefore = true;
            result.setAside = QDir::homePath() + QStringLiteral("/.local/share/Tolvane/set-aside/20250131-093000-repair");
            dialogs.MsgBox(Installer::RecoveryMessage(result, LocalizationModule::AppLanguage()),
                           platform::Dialogs::Icon::Information);
        });
        // Start with the proxy ticked but no address: the button says what is missing.
        main->CheckProxy()->setChecked(true);
        main->FieldProxyAddress()->clear();
        main->FieldProxyPort()->setText(QStringLiteral("3128"));
        shootModal(QStringLiteral("message-proxy"), [main] { main->BottoneControllo_Action(); });
        main->CheckProxy()->setChecked(false);
        main->FieldProxyPort()->clear();
        main->TimerControllo_Action();
        main->TimerControllo()->setMode(platform::Timer::ModeOff);
        shootModal(QStringLiteral("message-warning"), [&dialogs] {
            dialogs.MsgBox(LocalizationModule::isItalian()
                               ? QString::fromUtf8("Attenzione: impossibile arrestare il servizio mentre l'opzione "
                                                   "crash-safe è attiva")
                               : QStringLiteral("Warning: unable to stop the service while crash-safe option is enabled"),
                           platform::Dialogs::Icon::Warning);
        });
        // A question whose default is its cancel button, the keyboard moved
        // to the other one: the ring round it whole.
        shootModal(
            QStringLiteral("focus-box"),
            [&dialogs] {
                const bool it = LocalizationModule::isItalian();
                dialogs.Confirm(it ? QStringLiteral("Conferma operazione...") : QStringLiteral("Confirm operation..."),
                                it ? QStringLiteral("Confermi questa operazione?")
                                   : QStringLiteral("Do you confirm this operation?"),
                                {QStringLiteral("OK"), LocalizationModule::LabelAnnulla()}, 1);
            },
            [](QWidget* box) {
                for (QPushButton* button : box->findChildren<QPushButton*>())
                    if (button->text() == QLatin1String("OK"))
                        button->setFocus(Qt::TabFocusReason);
            });

        WindowAboutBox* about = WindowAboutBox::instance();
        about->move(80, 80);
        about->show();
        shoot(QStringLiteral("about"), {about});
        about->close();

        app->UseDonationTimer = true;
        WindowDonate* donate = WindowDonate::instance();
        donate->move(80, 80);
        donate->show();
        shoot(QStringLiteral("donation"), {donate});
        donate->ButtonLater()->setEnabled(true);
        donate->close();

        StillEngine still;
        WindowUpdate::setEngineCommands(&still);
        // A new update window whose application and daemon checks have
        // ended, the daemon's with `daemon` ("0": nothing newer).
        auto checked = [](const QString& daemon) {
            WindowUpdate* window = WindowUpdate::instance();
            GD_Updater* engine = window->UpdaterEngine();
            emit engine->application_check_starting(engine, QString());
            emit engine->application_check_done(engine, QStringLiteral("0"), QString());
            emit engine->engine_check_starting(engine, QString());
            emit engine->engine_check_done(engine, daemon, QString());
            return window;
        };
        // A new update window, shown, that lists a plug-in the updater says
        // cannot be updated, for `reason`.
        auto refused = [&](const QString& reason) {
            WindowUpdate* window = checked(QStringLiteral("0"));
            GD_Updater* engine = window->UpdaterEngine();
            emit engine->modules_check_starting(engine, QString());
            const QString name = QStringLiteral("webmail_demo");
            engine->ModulesArray_local_version[name] = QStringLiteral("0.1.0");
            engine->ModulesArray_available_version[name] = QStringLiteral("0.2.0");
            engine->ModulesArray_can_update[name] = QStringLiteral("false");
            engine->ModulesArray_why_cannont_update[name] = reason;
            emit engine->module_check_done(engine, name);
            engine->UpdateStage = QStringLiteral("idle");
            emit engine->modules_check_done(engine, name + QLatin1Char('\r'), QString());
            window->move(80, 80);
            window->show();
            return window;
        };
        WindowUpdate* update = checked(QStringLiteral("0.3.0"));
        GD_Updater* e = update->UpdaterEngine();
        update->move(80, 80);
        update->show();
        shoot(QStringLiteral("update"), {update});
        // The package refused by the server, a quarter in: the reason in words.
        update->BottoneOK()->setEnabled(false);
        update->ListBoxUpdate()->setEnabled(false);
        update->ProgressUpdateBar()->show();
        update->UpdateHTTPSocket_Connected();
        update->UpdateHTTPSocket_ReceiveProgress(51200, 204800);
        update->UpdateHTTPSocket_DownloadComplete(404, QString());
        shoot(QStringLiteral("update-refused"), {update});
        update->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        // Two plug-ins found, one of them unticked; the keyboard on the
        // ticked one's name, its row highlighted.
        update = checked(QStringLiteral("0"));
        e = update->UpdaterEngine();
        emit e->modules_check_starting(e, QString());
        for (const QString& name : {QStringLiteral("mailbox_example"), QStringLiteral("webmail_demo")}) {
            e->ModulesArray_local_version[name] = QStringLiteral("0.1.0");
            e->ModulesArray_available_version[name] = QStringLiteral("0.2.0");
            e->ModulesArray_can_update[name] = QStringLiteral("true");
            emit e->module_check_done(e, name);
        }
        e->UpdateStage = QStringLiteral("idle");
        emit e->modules_check_done(e, QStringLiteral("mailbox_example\rwebmail_demo\r"), QString());
        update->ListBoxUpdate()->clickBox(4);
        update->move(80, 80);
        update->show();
        update->activateWindow();
        update->ListBoxUpdate()->setFocus(Qt::TabFocusReason);
        update->ListBoxUpdate()->setCurrentCell(3, UpdateList::ColName);
        shoot(QStringLiteral("focus-update"), {update});
        // The ticked one being installed: the boxes locked as they were.
        update->BottoneOK()->click();
        emit e->modules_download_starting(e, QString());
        emit e->modules_download_running(e, QStringLiteral("mailbox_example"), 1, 1,
                                         QStringLiteral("mailbox_example.."));
        shoot(QStringLiteral("update-installing"), {update});
        update->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        // A check that could not reach the server: the whole sentence shows.
        update = WindowUpdate::instance();
        e = update->UpdaterEngine();
        emit e->application_check_starting(e, QString());
        emit e->UpdateProcessError(
            e, QStringLiteral("application_check_running"),
            (LocalizationModule::isItalian()
                 ? QString::fromUtf8("Errore nello scaricare i dati di versione dell'applicazione: ")
                 : QStringLiteral("Error while downloading application version data: "))
                + NetworkErrors::curlFailure(7));
        update->move(80, 80);
        update->show();
        shoot(QStringLiteral("update-error"), {update});
        update->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        // A plug-in of the user's own beside the ones a package brings.
        auto writeMine = [&] {
            QFile mine(app->WorkingMacDir + QStringLiteral("/src/lua/my_own.lua"));
            if (mine.open(QIODevice::WriteOnly))
                mine.write("PLUGIN_NAME = \"Mine\"\nPLUGIN_VERSION = \"1.0\"\n");
        };
        // The daemon's package downloaded into a new update window, and
        // installed.
        auto installPackage = [&] {
            WindowUpdate* window = checked(QStringLiteral("0.3.0"));
            const QString package = app->WorkingMacDir + QLatin1Char('/') + app->EngineVersionDownloadFileName;
            QFile::copy(QCoreApplication::applicationDirPath() + QLatin1Char('/') + app->BinaryDistributionArchiveName,
                        package);
            window->move(80, 80);
            window->show();
            window->BottoneOK()->setEnabled(false);
            window->ListBoxUpdate()->setEnabled(false);
            window->ProgressUpdateBar()->show();
            window->UpdateHTTPSocket_Connected();
            window->UpdateHTTPSocket_ReceiveProgress(204800, 204800);
            window->UpdateHTTPSocket_DownloadComplete(200, package);
            QElapsedTimer clock;
            clock.start();
            while (window->isInstallingPackage() && clock.elapsed() < 15000)
                settle(100);
            return window;
        };
        // A package installed over a plug-in of the user's: the status line
        // says where it is kept.
        writeMine();
        update = installPackage();
        shoot(QStringLiteral("update-installed"), {update});
        update->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        // The same package, with a file where the set-aside place belongs:
        // nothing replaced, and the status line says why and what to do.
        {
            const QString place = app->WorkingMacDir + QStringLiteral("/set-aside");
            const QString moved = app->WorkingMacDir + QStringLiteral("/set-aside.shots");
            QFile::rename(place, moved);
            QFile blocker(place);
            if (blocker.open(QIODevice::WriteOnly))
                blocker.write("mine\n");
            blocker.close();
            update = installPackage();
            shoot(QStringLiteral("update-aside-blocked"), {update});
            QFile::remove(place);
            QFile::rename(moved, place);
        }
        update->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        // The same package, with the set-aside place on another disk: in,
        // and the status line says where what it replaced still is. Put
        // right afterwards, as the next start would.
        writeMine();
        platform::SafeFolder::setRenameFault([](const QString& from, const QString& to) {
            const QString place = QStringLiteral("/set-aside/");
            return to.contains(place) && !from.contains(place) ? EXDEV : 0;
        });
        update = installPackage();
        shoot(QStringLiteral("update-other-disk"), {update});
        platform::SafeFolder::setRenameFault(nullptr);
        InstallJournal::Recover(app->WorkingMacDir);
        update->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        // A plug-in the updater says cannot be updated, its reason in
        // colours and reversed: shown as written, in order.
        update = refused(QStringLiteral("\x1b[1;31mneeds\x1b[0m \u202Eradurir 9.0\u202C first"));
        shoot(QStringLiteral("update-reason"), {update});
        update->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        // A reason that is one endless token: its tooltip cut, the cut
        // marked, and broken into lines that stay on the screen.
        update = refused(QStringLiteral("session=") + QStringLiteral("3f9a0c7e").repeated(625));
        settle();
        {
            UpdateList* list = update->ListBoxUpdate();
            const QRect cell = list->visualItemRect(list->item(list->LastIndex(), UpdateList::ColName));
            QHelpEvent help(QEvent::ToolTip, cell.center(), list->viewport()->mapToGlobal(cell.center()));
            QCoreApplication::sendEvent(list->viewport(), &help);
            QList<QWidget*> shown{update};
            for (QWidget* window : QApplication::topLevelWidgets())
                if (window->inherits("QTipLabel") && window->isVisible())
                    shown << window;
            shoot(QStringLiteral("update-long-reason"), shown);
            QToolTip::hideText();
        }
        update->close();
        WindowUpdate::setEngineCommands(nullptr);

        QFile report(app->WorkingMacDir + QStringLiteral("/radurir.log"));
        if (report.open(QIODevice::Append))
            report.write("radurir 0.2.9 (stand-in build) listening on 127.0.0.1:2000\n"
                         "serving mailbox_example, webmail_demo, future_portal\n");
        report.close();
        WindowLog* log = WindowLog::instance();
        log->move(80, 80);
        log->Show();
        settle(2500);
        shoot(QStringLiteral("report"), {log});
        log->activateWindow();
        log->FieldLog()->setFocus(Qt::TabFocusReason);
        shoot(QStringLiteral("focus-report"), {log});
        log->close();

        KTN_Debug* debug = KTN_Debug::instance();
        debug->move(20, 20);
        debug->show();
        shoot(QStringLiteral("debug-log"), {debug});
        debug->hide();

        // A daemon that does not answer: the about box says so in its one
        // pair of brackets. (A new stamp on the daemon's file makes it be asked again.)
        qputenv("RADURIR_ANSWER_SLEEP", "30");
        const QByteArray daemonFile = QFile::encodeName(app->WorkingMacDir + QLatin1Char('/') + app->DaemonBinaryName);
        ::utimensat(AT_FDCWD, daemonFile.constData(), nullptr, 0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        about = WindowAboutBox::instance();
        about->move(80, 80);
        about->show();
        // The question is asked in the background; the box follows its silence.
        while (app->Daemon().Answers().versionPending())
            settle(100);
        shoot(QStringLiteral("about-noanswer"), {about});
        about->close();
        qunsetenv("RADURIR_ANSWER_SLEEP");

        app->ReopenWindow = true;   // put away without saving or quitting
        main->close();
        QCoreApplication::quit();
    });
    return QApplication::exec();
}
