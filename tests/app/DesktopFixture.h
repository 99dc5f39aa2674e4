#pragma once

#include "app/App.h"
#include "app/DockMenu.h"
#include "app/StatusBarItem.h"
#include "app/Startup.h"
#include "core/DaemonAnswers.h"
#include "core/DaemonService.h"
#include "core/DaemonWatch.h"
#include "core/LocalizationModule.h"
#include "platform/ShellQuote.h"
#include "ui/control/WindowCtrl.h"

#include "DaemonFixture.h"
#include "Patience.h"
#include "PlatformDoubles.h"
#include "TempHome.h"
#include "UserInput.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QMenu>
#include <QPointer>
#include <QtTest>

// The application object as the opening leaves it (working folder, status-bar
// item, dock listener) and the main window, with the desktop, the message
// boxes and the modal windows recorded.
struct DesktopFixture {
    App* app = nullptr;
    RecordingDialogs dialogs;
    RecordingDesktop desktop;
    RecordingModal modal;

    ~DesktopFixture()
    {
        tearDown();
        delete app;
    }

    void setUp(const TempHome& home, const QString& language = QStringLiteral("EN"))
    {
        LocalizationModule::setLanguage(language);
        if (!app) {
            app = new App;
            // The menu bar's commands reach it, as from start-up on.
            Startup::_ApplicationAddMenuHandlers();
        }
        app->AppName = QStringLiteral("Tolvane");
        app->AppVersion = QStringLiteral("2.9");
        app->AppPreferencesFileName = QStringLiteral("Preferenze Tolvane 2.9");
        app->DaemonBinaryName = QStringLiteral("radurir");
        app->ModulesVersionCheckCommand = QStringLiteral("-e updater.lua php");
        app->ModulesFetchCommand = QStringLiteral("fetch_module");
        app->WorkingMacDir = home.workingDir();
        app->WorkingUNIXDir = platform::ShellEscapePath(home.workingDir()) + QLatin1Char('/');
        QDir().mkpath(home.workingDir());
        app->placeDaemon();
        // The stand-in answers when it answers; a test that looks at its
        // silence sets the time-out it wants.
        app->Daemon().Answers().TimeOut = DaemonFixture::AnswerPatience;
        app->ReopenWindow = false;
        if (!app->StatusItem)
            app->StatusItem = new StatusBarItem(app);
        if (!app->aevents) {
            app->aevents = new DockMenuListener(app);
            app->aevents->Listen();
        }
    }

    // The main window, once its opening has looked for the daemon and
    // armed the status loop.
    WindowCtrl* window()
    {
        WindowCtrl* w = WindowCtrl::instance();
        if (!QTest::qWaitFor([this] { return app->Daemon().watch().isWatching(); }, Patience))
            qWarning("the status loop did not begin");
        return w;
    }

    // Once the status loop's first run has shown the daemon's state, as the
    // window, the tray and the dock menu show it.
    bool stateShown()
    {
        return QTest::qWaitFor(
            [this] { return app->Daemon().watch().shown() != DaemonWatch::Shown::Nothing; }, Patience);
    }

    // The status-menu box ticked or cleared without its rule when it already
    // has that value.
    void showStatusMenu(bool on) { window()->CheckVisualizzaMenu()->setChecked(on); }

    static QStringList texts(const QMenu* menu)
    {
        QStringList list;
        for (const QAction* item : menu->actions())
            list << item->text();
        return list;
    }

    StatusMenuItem* entry(int tag)
    {
        if (!app->StatusItem->Menu())
            return nullptr;
        for (QAction* item : app->StatusItem->Menu()->actions())
            if (auto* entry = qobject_cast<StatusMenuItem*>(item); entry && entry->tag() == tag)
                return entry;
        return nullptr;
    }

    // The entry chosen as a user chooses it: the tray's menu open, the
    // entry clicked where it is drawn.
    // A menu put away by a rebuild is gone by the time a user opens the
    // tray again.
    bool choose(int tag)
    {
        // The menu is made anew whenever what it shows changes (the daemon's
        // state, the window shown or hidden): one that goes away while it
        // opens is opened again, as a user would. Its start/stop entry waits
        // for the daemon's state to be shown, as the user does.
        if (app && !stateShown())
            return false;
        for (int attempt = 0; attempt < 5; ++attempt) {
            QCoreApplication::processEvents();
            releaseDeleted();
            if (!app->StatusItem)
                return false;
            const QPointer<QMenu> menu = app->StatusItem->Menu();
            if (userinput::chooseFrom(menu, entry(tag)))
                return true;
            if (menu)
                return false;   // the menu stayed: the entry cannot be chosen
        }
        return false;
    }

    static void releaseDeleted() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // Closes the main window without quitting and takes the item away.
    void tearDown()
    {
        // The status loop goes on without a window: it ends with the test.
        if (app)
            app->Daemon().watch().end();
        if (WindowCtrl::exists()) {
            QPointer<WindowCtrl> w = WindowCtrl::instance();
            app->ReopenWindow = true;
            w->close();
            app->ReopenWindow = false;
        }
        if (app && app->StatusItem)
            app->StatusItem->Close();
        releaseDeleted();
    }
};
