#pragma once

#include "../control/WindowFixture.h"
#include "DaemonFixture.h"
#include "TempHome.h"

#include "core/AppBase.h"
#include "core/LocalizationModule.h"
#include "platform/ShellQuote.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include <memory>

// Places the application state on a working folder where the stand-in
// daemon is installed (the daemon's place itself is left to the caller).
inline void placeOnWorkingFolder(AppBase* app, const QString& folder)
{
    app->DaemonBinaryName = QStringLiteral("radurir");
    app->WorkingMacDir = folder;
    app->WorkingUNIXDir = platform::ShellEscapePath(folder) + QLatin1Char('/');
    app->DonationURL = QStringLiteral("https://tolvane.example/donate");
}

// Closes the fixture's main window and every window that goes when closed,
// and lets them go.
inline void closeAllWindows(WindowFixture& fixture)
{
    fixture.closeWindow();
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->testAttribute(Qt::WA_DeleteOnClose))
            window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A working folder of its own with the stand-in daemon and the sample
// plug-ins installed, and the application state placed on it, for tests that
// open every window; closed and taken away again after each test.
struct InstalledWindows {
    std::unique_ptr<TempHome> home;
    std::unique_ptr<DaemonFixture> daemon;
    WindowFixture fixture;

    bool setUp()
    {
        home = std::make_unique<TempHome>();
        daemon = std::make_unique<DaemonFixture>();
        if (!daemon->installInto(home->workingDir()) || !DaemonFixture::copySamplePlugins(home->workingDir()))
            return false;
        fixture.setUp(QStringLiteral("EN"));
        placeOnWorkingFolder(fixture.app, home->workingDir());
        fixture.app->placeDaemon();
        return true;
    }

    void tearDown()
    {
        closeAllWindows(fixture);
        daemon.reset();
        home.reset();
        LocalizationModule::setLanguage(QStringLiteral("EN"));
    }
};
