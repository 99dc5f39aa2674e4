#include "app/App.h"
#include "app/Startup.h"
#include "app/StatusBarItem.h"
#include "core/LocalizationModule.h"
#include "core/Paths.h"
#include "core/Preferences.h"
#include "platform/Dialogs.h"
#include "ui/common/DebugLog.h"
#include "ui/common/KTN_Debug.h"
#include "ui/control/WindowCtrl.h"
#include "ui/plugins/PluginsTab.h"
#include "ui/windows/WindowLog.h"

#include "DaemonFixture.h"
#include "FileModesHonoured.h"
#include "Patience.h"
#include "PlatformDoubles.h"
#include "TempHome.h"
#include "UserInput.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QPointer>
#include <QTreeView>
#include <QTextEdit>
#include <QtTest>

namespace {

// The program's windows that start hidden, by class.
const char* const hiddenWindows[] = {"KTN_Debug",           "WindowLog",     "WindowAboutBox", "WindowUpdate",
                                     "WindowPlugInInfo",    "WindowDonate",  "WindowClientSetting"};

QStringList builtWindows()
{
    QStringList built;
    for (QWidget* widget : QApplication::allWidgets())
        for (const char* name : hiddenWindows)
            if (widget->inherits(name))
                built << QLatin1String(name);
    return built;
}

} // namespace

// The program's own start-up, as main() runs it, in a home of its own: the
// daemon installed from the build's archive, no automatic start, no reminder.
class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void hiddenWindowsAreBuiltWhenFirstShown()
    {
        TempHome home;
        DaemonFixture daemons;
        RecordingDialogs dialogs;
        RecordingModal modal;
        LocalizationModule::setLanguage(QStringLiteral("EN"));
        Preferences::Values values;
        values.disableDonationWindow = true;
        values.notifyUpdates = false;
        QVERIFY(Preferences::Save(Paths::configHome() + QStringLiteral("/Preferenze Tolvane 2.9"),
                                  Preferences::Format(values).toUtf8()));
        daemons.watch(home.workingDir());

        Startup::run();
        App* app = App::instance();
        QVERIFY(app);
        QPointer<WindowCtrl> window = WindowCtrl::instance();
        // The Plug-ins tab is not in front: its list is set up once the
        // window has been painted.
        QVERIFY(!window->findChild<PluginsTab*>());
        QVERIFY(QTest::qWaitForWindowExposed(window, Patience));
        QTRY_VERIFY_WITH_TIMEOUT(window->findChild<PluginsTab*>(), Patience);
        QCOMPARE(window->ListBoxPlugIns()->model()->columnCount(), int(PluginsTab::ColumnCount));
        QTRY_VERIFY_WITH_TIMEOUT(!app->Daemon().isInstalling(), Patience);
        // Past the first tick: the stopped state is shown.
        QTRY_COMPARE_WITH_TIMEOUT(window->LabelStato()->text(),
                                  platform::displayText(LocalizationModule::LabelStatoOFF()), Patience);

        // Nothing of the windows that start hidden exists, nor the tray icon
        // (the status menu is off).
        QVERIFY(!KTN_Debug::exists());
        QCOMPARE(builtWindows(), QStringList());
        QVERIFY(!app->StatusItem->trayIcon());
        QVERIFY(modal.shown.isEmpty());

        // The log recorded all the same; its window, built when shown, shows
        // what came before it and follows what comes after.
        DebugLog* log = DebugLog::instance();
        QCOMPARE(log->logText(), QStringLiteral("Debug initialized\nLog enabled\n"));
        log->logMessage(QStringLiteral("before the window"), false, QStringLiteral("tag"));
        KTN_Debug* debug = KTN_Debug::instance();
        QVERIFY(KTN_Debug::exists());
        QVERIFY(!debug->isVisible());
        QCOMPARE(debug->Log()->toPlainText(), QStringLiteral("Debug initialized\nLog enabled\ntag\tbefore the window\n"));
        QVERIFY(debug->CheckBoxAbilitaDebug()->isChecked() && debug->CheckBoxAbilitaLog()->isChecked());
        log->logMessage(QStringLiteral("after"));
        QVERIFY(debug->Log()->toPlainText().endsWith(QStringLiteral("before the window\nafter\n")));
        QCOMPARE(builtWindows(), QStringList{QStringLiteral("KTN_Debug")});

        // The report viewer too is made by its command, typed in the window.
        QVERIFY(userinput::typeIn(window, Qt::Key_L, Qt::ControlModifier));
        QVERIFY(builtWindows().contains(QStringLiteral("WindowLog")));
        QVERIFY(WindowLog::instance()->isVisible());

        WindowLog::instance()->close();
        delete debug;
        app->ReopenWindow = true;   // put away without saving or quitting
        window->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        delete app;
    }

    // What the start tells comes one box after the other, each modal: the
    // settings that cannot be saved, then the missing status bar; nothing
    // reaches the main window behind them.
    void startUpBoxesComeOneAfterTheOther()
    {
        if (QSystemTrayIcon::isSystemTrayAvailable())
            QSKIP("this session has a system tray");
        TempHome home;
        DaemonFixture daemons;
        LocalizationModule::setLanguage(QStringLiteral("EN"));
        Preferences::Values values;
        values.disableDonationWindow = true;
        values.notifyUpdates = false;
        const QString preferences = Paths::configHome() + QStringLiteral("/Preferenze Tolvane 2.9");
        QVERIFY(Preferences::Save(preferences, Preferences::Format(values).toUtf8()));
        daemons.watch(home.workingDir());
        // The settings' folder takes no new file.
        QVERIFY(QFile::setPermissions(Paths::configHome(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        FileModesHonoured modes;

        Startup::run();
        App* app = App::instance();
        QPointer<WindowCtrl> window = WindowCtrl::instance();
        QSignalSpy pressed(window->BottoneControllo(), &QPushButton::clicked);
        auto boxes = [] {
            QStringList texts;
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<QMessageBox*>(top); box && box->isVisible())
                    texts << platform::withoutBreaks(box->text()).section(QLatin1Char('\n'), 0, 0);
            return texts;
        };
        for (const QString& told : {QStringLiteral("The settings cannot be saved in the file:"),
                                    QStringLiteral("The status menu cannot be used.")}) {
            QTRY_COMPARE_WITH_TIMEOUT(boxes(), QStringList{told}, Patience);
            QTRY_VERIFY_WITH_TIMEOUT(!app->Daemon().isInstalling() && window->BottoneControllo()->isEnabled(), Patience);
            // Two seconds on: still the one box, and the window behind it
            // takes no key.
            QTest::qWait(2000);
            QCOMPARE(boxes(), QStringList{told});
            QWidget* box = QApplication::activeModalWidget();
            QVERIFY(qobject_cast<QMessageBox*>(box));
            QTest::keyClick(window->windowHandle(), Qt::Key_Return);
            QTest::keyClick(window->windowHandle(), Qt::Key_Space);
            QCOMPARE(pressed.size(), 0);
            QTest::keyClick(box->windowHandle(), Qt::Key_Return);
        }
        QTRY_VERIFY_WITH_TIMEOUT(boxes().isEmpty(), Patience);
        QTest::qWait(200);
        QVERIFY(boxes().isEmpty());
        QVERIFY(DaemonFixture::servicePidsRunningFrom(home.workingDir()).isEmpty());

        QFile::setPermissions(Paths::configHome(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        app->ReopenWindow = true;   // put away without saving or quitting
        window->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        delete app;
    }
};

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
