#pragma once

#include "PlatformDoubles.h"
#include "core/App.h"
#include "ui/common/LocalizationModule.h"
#include "ui/control/WindowCtrl.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>

// The application object the window reads, and a way to close the main
// window without quitting (as the rebuild after an update does).
struct WindowFixture {
    App* app = nullptr;
    // No real message box, modal window or desktop call in a test.
    RecordingDialogs dialogs;
    RecordingModal modal;
    RecordingDesktop desktop;

    void setUp(const QString& language)
    {
        LocalizationModule::setLanguage(language);
        if (!app)
            app = new App;
        app->AppName = QStringLiteral("Tolvane");
        app->AppVersion = QStringLiteral("2.9");
        app->ReopenWindow = false;
        // No donation reminder in the way of the window's opening.
        app->DisableDonationWindow = true;
    }

    WindowCtrl* open(const QString& language = QStringLiteral("EN"))
    {
        setUp(language);
        return WindowCtrl::instance();
    }

    void closeWindow()
    {
        if (!WindowCtrl::exists())
            return;
        QPointer<WindowCtrl> window = WindowCtrl::instance();
        app->ReopenWindow = true;
        window->close();
        app->ReopenWindow = false;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};
