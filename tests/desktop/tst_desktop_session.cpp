#include "DesktopWindows.h"
#include "Patience.h"
#include "XSession.h"

#include "app/App.h"
#include "app/Startup.h"
#include "app/StatusBarItem.h"
#include "core/DaemonService.h"
#include "core/DaemonWatch.h"
#include "core/LocalizationModule.h"
#include "platform/Timer.h"
#include "platform/WindowPlace.h"
#include "ui/common/MenuBar1.h"
#include "ui/control/WindowCtrl.h"
#include "ui/update/WindowUpdate.h"
#include "ui/windows/WindowDonate.h"
#include "ui/windows/WindowLog.h"

#include "DaemonFixture.h"
#include "UpdaterTestBed.h"
#include "UserInput.h"
#include "UserPace.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QtTest>

using namespace desktopwindows;

// The program's own windows on a real display with a window manager and a
// tray: the update dialog minimised and back, the main window rebuilt after
// daemon updates where it stood, the menu bar's shortcuts with the main
// window hidden, and the tray item's left click.
class TestDesktopSession : public QObject
{
    Q_OBJECT

    App* m_app = nullptr;
    UpdaterTestBed* m_bed = nullptr;

    void writePreferences(QPoint place, quint16 port)
    {
        const QString text = QStringLiteral(
                                 "<Win_X=%1><Win_Y=%2><AutoStart=0><AutoCloseApp=0><AutoStop=0><CrashSafe=0>"
                                 "<HideWin=0><MenuBar=0><DisableAutoUpdateCheck=1><DisableDonationWindow=1>"
                                 "<Address=127.0.0.1><Port=%3><UserAgent=(a random browser)><MaxConnections=5>"
                                 "<UseLog=0><LogFormat=-v>\n")
                                 .arg(place.x())
                                 .arg(place.y())
                                 .arg(port);
        QDir().mkpath(m_bed->home().configHome());
        QFile file(m_app->PreferencesFilePath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
    }

    WindowCtrl* openMainWindow(QPoint place)
    {
        writePreferences(place, DaemonFixture::freePort());
        WindowCtrl* w = WindowCtrl::instance();
        // Its opening arms the status loop once the daemon has been looked
        // for; the loop's first run shows the daemon's state, which the
        // start/stop commands act on.
        if (!QTest::qWaitFor([this] { return m_app->Daemon().watch().shown() != DaemonWatch::Shown::Nothing; },
                             Patience))
            qWarning("the status loop did not show the daemon's state");
        w->TimerControllo()->setMode(platform::Timer::ModeOff);
        return w;
    }

private slots:
    void initTestCase()
    {
        QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), Patience);
    }

    void init()
    {
        LocalizationModule::setLanguage(QStringLiteral("EN"));
        m_app = new App;
        Startup::_ApplicationAddMenuHandlers();
        m_bed = new UpdaterTestBed;
        QVERIFY(m_bed->isValid());
        m_app->AppPreferencesFileName = QStringLiteral("Preferenze Tolvane 2.9");
        m_app->StatusItem = new StatusBarItem(m_app);
        m_app->DisableDonationWindow = true;
        m_app->ReopenWindow = false;
        m_bed->setAppVersionFile(HttpTestServer::Route::text("2.9->https://tolvane.example/download\n"));
    }

    void cleanup()
    {
        if (WindowLog::exists())
            WindowLog::instance()->close();
        if (WindowCtrl::exists()) {
            m_app->ReopenWindow = true;
            WindowCtrl::instance()->close();
            m_app->ReopenWindow = false;
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        delete m_bed;
        m_bed = nullptr;
        delete m_app;
        m_app = nullptr;
    }

    void minimisedUpdateDialogThenThreeDaemonUpdates()
    {
        const QPoint place(250, 120);
        QPointer<WindowCtrl> w = openMainWindow(place);
        QVERIFY(near(settledFrame(w), place));

        // The rebuilt window's opening shows the donation reminder again;
        // it is put away as soon as it is up.
        QTimer reminders;
        connect(&reminders, &QTimer::timeout, this, [] {
            if (WindowDonate::exists() && WindowDonate::instance()->isVisible())
                WindowDonate::instance()->close();
        });
        reminders.start(100);

        const QStringList versions{QStringLiteral("0.3.0"), QStringLiteral("0.4.0"), QStringLiteral("0.5.0")};
        QString installed = DaemonFixture::builtVersion();
        for (int round = 0; round < versions.size(); ++round) {
            const QString version = versions.at(round);
            m_bed->host().versionLine = QStringLiteral("radurir ") + installed + QStringLiteral(" (stand-in build)");
            m_bed->setEngineVersionFile(HttpTestServer::Route::text((version + QLatin1Char('\n')).toUtf8()));
            DaemonFixture::ArchiveSpec layout;
            layout.version = version;
            QTemporaryDir dir;
            const QString path = dir.path() + QStringLiteral("/p.tar.gz");
            QVERIFY(DaemonFixture::makeArchive(path, layout));
            QFile package(path);
            QVERIFY(package.open(QIODevice::ReadOnly));
            HttpTestServer::Route route;
            route.body = package.readAll();
            route.contentType = "application/x-gzip";
            m_bed->setDaemonPackage(route);

            bool waited = false;
            bool stillWaitingWhenRestored = false;
            QPointer<WindowUpdate> dialog;
            // Presses the main button, waits for the new daemon, closes. The
            // dialog is closed whatever happens, so a failure cannot hold the
            // request's wait for ever; the checks after it tell.
            auto install = [&] {
                if (!dialog)
                    return;
                if (!userinput::clickOn(dialog->BottoneOK()))
                    qWarning("the main button could not be clicked");
                const bool installed = QTest::qWaitFor(
                    [&] { return !dialog || (m_app->ReopenWindow && dialog->BottoneAnnulla()->isEnabled()); }, Patience);
                if (!installed)
                    qWarning("the daemon package was not installed");
                if (dialog)
                    dialog->close();
            };
            QTimer::singleShot(0, this, [&] {
                dialog = WindowUpdate::instance();
                if (!QTest::qWaitFor([&] { return dialog && dialog->BottoneOK()->isEnabled(); }, Patience)) {
                    if (dialog)
                        dialog->close();
                    return;
                }
                if (round > 0) {
                    install();
                    return;
                }
                // Minimised, with the event loop free to end the wait if it
                // would; then back, and on with the update.
                dialog->showMinimized();
                QTimer::singleShot(700, this, [&] {
                    stillWaitingWhenRestored = !waited && dialog && dialog->isMinimized();
                    if (!dialog)
                        return;
                    dialog->showNormal();
                    XSession::output("timeout 10 xdotool windowactivate --sync " + idOf(dialog));
                    install();
                });
            });
            m_app->CheckUpdate();
            waited = true;
            if (round == 0)
                QVERIFY(stillWaitingWhenRestored);

            // A new main window, where the old one stood.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QVERIFY(w.isNull());
            w = WindowCtrl::instance();
            QVERIFY(!m_app->ReopenWindow);
            const QPoint shown = settledFrame(w);
            QVERIFY2(near(shown, place), qPrintable(QStringLiteral("round %1: frame at %2,%3")
                                                         .arg(round + 1)
                                                         .arg(shown.x())
                                                         .arg(shown.y())));
            installed = version;
        }
        reminders.stop();

        // Quitting afterwards closes, saves and quits as always.
        MenuBar1::Quit();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!WindowCtrl::exists());
        QFile saved(m_app->PreferencesFilePath());
        QVERIFY(saved.open(QIODevice::ReadOnly));
        const QByteArray text = saved.readAll();
        QVERIFY(text.contains("<Win_X=250>"));
        QVERIFY(text.contains("<Win_Y=120>"));
    }

    void shortcutsWithTheMainWindowHidden()
    {
        WindowCtrl* w = openMainWindow(QPoint(150, 150));
        const QPoint place = settledFrame(w);
        QVERIFY(activate(w));
        type("ctrl+l");
        QTRY_VERIFY_WITH_TIMEOUT(WindowLog::exists() && WindowLog::instance()->isVisible(), Patience);
        WindowLog* log = WindowLog::instance();
        // Our icon in the tray, from where a hidden window comes back.
        w->CheckVisualizzaMenu()->setChecked(true);
        QTRY_VERIFY_WITH_TIMEOUT(m_app->StatusItemShown(), Patience);

        QVERIFY(activate(w));
        type("ctrl+e");
        QTRY_VERIFY_WITH_TIMEOUT(!w->isVisible(), Patience);

        // From the report viewer: the service's command and the window's.
        QVERIFY(activate(log));
        type("ctrl+s");
        QVERIFY(!DaemonFixture::waitForPids(m_bed->workingDir(), Patience).isEmpty());
        QVERIFY(activate(log));
        type("ctrl+e");
        QTRY_VERIFY_WITH_TIMEOUT(w->isVisible(), Patience);
        // Back where it was.
        QVERIFY(near(settledFrame(w), place));
        userpace::later(m_app->Daemon());   // not a second press of the first one's keys
        QVERIFY(activate(log));
        type("ctrl+s");
        QVERIFY(DaemonFixture::waitForNoPids(m_bed->workingDir(), Patience));
    }

    void trayLeftClickOpensTheMenu()
    {
        WindowCtrl* w = openMainWindow(QPoint(150, 150));
        w->CheckVisualizzaMenu()->setChecked(true);
        QSystemTrayIcon* tray = m_app->StatusItem->trayIcon();
        QVERIFY(tray);
        // Docked in the tray host: it has a place of its own there.
        QTRY_VERIFY_WITH_TIMEOUT(tray->isVisible() && !tray->geometry().topLeft().isNull(), Patience);
        QCOMPARE(tray->toolTip(), QStringLiteral("radurir service: not running"));
        QMenu* menu = m_app->StatusItem->Menu();
        QVERIFY(menu && !menu->isVisible());

        QSignalSpy activated(tray, &QSystemTrayIcon::activated);
        const QPoint centre = tray->geometry().center();
        XSession::output(QByteArray("timeout 10 xdotool mousemove --sync ") + QByteArray::number(centre.x()) + ' '
                         + QByteArray::number(centre.y()) + " click 1");
        QTRY_VERIFY_WITH_TIMEOUT(!activated.isEmpty(), Patience);
        QTRY_VERIFY_WITH_TIMEOUT(menu->isVisible(), Patience);
        QCOMPARE(menu->actions().first()->text(), QStringLiteral("radurir service: not running"));
        menu->close();
    }
};

TOLVANE_DESKTOP_TEST_MAIN(TestDesktopSession, true)
#include "tst_desktop_session.moc"
