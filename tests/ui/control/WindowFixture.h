#pragma once

#include "core/AppBase.h"
#include "core/DaemonAnswers.h"
#include "core/DaemonService.h"
#include "core/DaemonWatch.h"
#include "core/LocalizationModule.h"
#include "DaemonFixture.h"
#include "Patience.h"
#include "PlatformDoubles.h"
#include "ui/control/WindowCtrl.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QtTest>

// The application state the window reads, doubles for the application's
// commands and the desktop, and a way to close the main window without
// quitting (as the rebuild after an update does).
struct WindowFixture {
    AppBase* app = nullptr;
    bool ownsApp = false;   // made by setUp (a test may hand its own in)
    // No real message box, modal window or desktop call in a test.
    RecordingDialogs dialogs;
    RecordingModal modal;
    RecordingDesktop desktop;
    RecordingAppCommands commands;

    WindowFixture() = default;
    WindowFixture(const WindowFixture&) = delete;
    WindowFixture& operator=(const WindowFixture&) = delete;
    // The application state it made goes with it, and with it every question
    // and launch of the daemon still under way: nothing outlives the test.
    ~WindowFixture()
    {
        if (!ownsApp)
            return;
        closeWindow();
        delete app;
    }

    void setUp(const QString& language)
    {
        LocalizationModule::setLanguage(language);
        if (!app) {
            app = new AppBase;
            ownsApp = true;
        }
        app->AppName = QStringLiteral("Tolvane");
        app->AppVersion = QStringLiteral("2.9");
        app->ReopenWindow = false;
        // No donation reminder in the way of the window's opening.
        app->DisableDonationWindow = true;
        // The window's daemon runs nowhere: its probe reads an empty process list.
        app->Daemon().setProcessSource([](const QString&) { return QList<platform::ProcessInfo>(); });
        // The stand-in answers when it answers; a test that looks at its
        // silence sets the time-out it wants.
        app->Daemon().Answers().TimeOut = DaemonFixture::AnswerPatience;
    }

    WindowCtrl* open(const QString& language = QStringLiteral("EN"))
    {
        setUp(language);
        WindowCtrl* window = WindowCtrl::instance();
        // The opening goes on once the daemon has been looked for.
        if (!QTest::qWaitFor([this] { return app->Daemon().watch().isWatching(); }, Patience))
            qWarning("the status loop did not begin");
        return window;
    }

    // Closes the main window without quitting; the status loop, which would
    // go on without it, ends too (it would otherwise run into the next test).
    void closeWindow()
    {
        app->Daemon().watch().end();
        // A start a test asked for (its launch ends at once) has ended before
        // the next window opens on the same service and shows its state.
        if (!QTest::qWaitFor([this] { return app->Daemon().GetPID(), !app->Daemon().isStarting(); }, Patience))
            qWarning("a start was still under way");
        if (!WindowCtrl::exists())
            return;
        QPointer<WindowCtrl> window = WindowCtrl::instance();
        app->ReopenWindow = true;
        window->close();
        app->ReopenWindow = false;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};
