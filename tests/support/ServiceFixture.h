#pragma once

#include "DaemonFixture.h"
#include "TempHome.h"

#include "core/AppBase.h"
#include "core/DaemonAnswers.h"
#include "core/DaemonService.h"
#include "platform/ShellQuote.h"

#include <QDir>
#include <QString>

#include <memory>

// The ground of the daemon service's tests: a home of the test's own, the
// stand-in's fixture, and the application state placed on the working
// folder with the daemon's file under a name of the test's own (so nothing
// there meets a daemon the user runs). Made afresh for each test function;
// taken down in the order that ends the program's questions and launches
// first, then the daemons, then the folder.
struct ServiceFixture {
    std::unique_ptr<TempHome> home;
    std::unique_ptr<DaemonFixture> daemons;
    std::unique_ptr<AppBase> app;

    // Places an application state on the folder, the daemon named binary
    // (also a second program's, beside the fixture's).
    static void place(AppBase& program, const QString& workingDir, const QString& binary)
    {
        program.AppName = QStringLiteral("Tolvane");
        program.DaemonBinaryName = binary;
        program.ModulesVersionCheckCommand = QStringLiteral("-e updater.lua php");
        program.WorkingMacDir = workingDir;
        program.WorkingUNIXDir = platform::ShellEscapePath(workingDir) + QLatin1Char('/');
        QDir().mkpath(workingDir);
        program.placeDaemon();
        // The stand-in answers when it answers: where its silence is what a
        // test looks at, the test sets the time-out it wants.
        program.Daemon().Answers().TimeOut = DaemonFixture::AnswerPatience;
    }

    void setUp(const QString& binary)
    {
        home = std::make_unique<TempHome>();
        daemons = std::make_unique<DaemonFixture>();
        app = std::make_unique<AppBase>();
        place(*app, workingDir(), binary);
    }

    void tearDown()
    {
        app.reset();       // ends every question and stop still under way
        daemons.reset();   // ends the daemons the test started
        home.reset();
    }

    QString workingDir() const { return home->workingDir(); }
    DaemonService& service() const { return app->Daemon(); }
};
