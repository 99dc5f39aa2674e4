#include "app/App.h"
#include "app/Startup.h"
#include "app/StartupTrace.h"
#include "core/AppBase.h"
#include "core/CommandLine.h"
#include "core/Paths.h"
#include "core/ProgramVersion.h"
#include "core/SingleInstance.h"
#include "platform/DisplayPlatform.h"
#include "platform/QuitSignals.h"
#include "platform/Workers.h"
#include "ui/common/Accessibility.h"
#include "ui/common/FirstPaint.h"
#include "ui/common/MenuBar1.h"

#include <QApplication>
#include <QByteArray>
#include <QGuiApplication>
#include <QIcon>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <csignal>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

// Every way out of main() once the workers may run: a stop the quit began
// is seen through, then they get the quit's grace, and one still busy then
// ends with the process before the application object or anything static is
// taken down under it.
int end(int exitCode)
{
    return AppBase::End(exitCode, platform::Workers::finish);
}

} // namespace

int main(int argc, char* argv[])
{
    StartupTrace::begin();
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    // The command line is read whole before any window system is asked for:
    // help, version and a wrong option or action are answered on the
    // terminal, over ssh and in scripts too, without a display.
    const CommandLine::Reading line = CommandLine::read(arguments);
    switch (line.request) {
    case CommandLine::Request::Help:
        std::fputs(CommandLine::helpText(arguments.value(0)).toLocal8Bit().constData(), stdout);
        return 0;
    case CommandLine::Request::HelpAll:
        std::fputs(CommandLine::helpAllText(arguments.value(0)).toLocal8Bit().constData(), stdout);
        return 0;
    case CommandLine::Request::Version:
        std::fputs(CommandLine::versionText().toLocal8Bit().constData(), stdout);
        return 0;
    case CommandLine::Request::Wrong:
        std::fputs(CommandLine::usageError(line, arguments.value(0)).toLocal8Bit().constData(), stderr);
        return CommandLine::UsageExitCode;
    case CommandLine::Request::Run:
        break;
    }
    // The window system is chosen before the application object exists: on a
    // Wayland session with X beside it, X, where the program places its
    // windows and drawers. Where no display answers, Qt falls back to a
    // platform that shows nothing, and the launch says so in words instead
    // of ending in Qt's abort. It goes on the command line (last, so it is
    // the one Qt takes), not into the environment, which the browser and the
    // daemon inherit.
    const platform::DisplayRequest display =
        platform::displayRequest(platform::DisplayEnvironment::current(arguments));
    QByteArray platforms = display.platforms.toLocal8Bit();
    char platformOption[] = "-platform";
    std::vector<char*> words(argv, argv + argc);
    words.insert(words.end(), {platformOption, platforms.data()});
    words.push_back(nullptr);
    int wordCount = int(words.size()) - 1;
    Startup::warmFonts();
    Startup::HeldMessages qtMessages;
    QApplication application(wordCount, words.data());
    qtMessages.stop();
    const bool onScreen = display.reached(QGuiApplication::platformName());
    if (onScreen)
        qtMessages.passOn();
    StartupTrace::watchEventLoop();
    QApplication::setApplicationName(QLatin1String(ProgramName));
    // No display name: the window system would append it to every title,
    // and the titles are exact as designed.
    QApplication::setDesktopFileName(QStringLiteral("tolvane"));
    // The program's own icon, once the first window is painted (decoding it
    // and handing it to the window system is not needed for that); the dock
    // tile's pictures replace it while the daemon's state is shown.
    FirstPaint::after(&application, [] {
        if (QApplication::windowIcon().isNull())
            QApplication::setWindowIcon(QIcon(Paths::applicationIconFile()));
    });
    // The program lives on while its main window is hidden; quitting goes
    // through the main window's close.
    QApplication::setQuitOnLastWindowClosed(false);
    // A logout, a kill or the terminal's Ctrl+C quit as the Quit command
    // does, whenever they come: the automatic stop runs and the preferences
    // are saved once the main window is there.
    platform::QuitSignals quitSignals({SIGTERM, SIGINT, SIGHUP});
    QObject::connect(&quitSignals, &platform::QuitSignals::quitRequested, &application, [] {
        if (App* app = App::instance()) {
            app->setQuittingBySignal();
        } else if (QWidget* box = QApplication::activeModalWidget()) {
            // Before the program is there: the box of a launch that ends
            // goes, and so does the launch.
            box->close();
        }
        MenuBar1::Quit();
    });

    const QString action = line.action;

    SingleInstance instance;
    // What the desktop gave this launch to bring a window forward with: the
    // running program's window, when this launch hands its request over.
    instance.setActivationToken(qEnvironmentVariable("XDG_ACTIVATION_TOKEN"));
    if (const std::optional<int> ended = Startup::claimLaunch(instance, action, onScreen)) {
        // Handed over, or refused for a reason of its own, which it told.
        qtMessages.drop();
        return end(*ended);
    }
    // No running program took the request, and this one cannot show it:
    // why the platforms did not start (Qt's words), then what it means.
    if (!onScreen) {
        qtMessages.passOn();
        const QString said = CommandLine::noDisplayError(arguments.value(0), display.named, display.displays);
        std::fputs(said.toLocal8Bit().constData(), stderr);
        return end(CommandLine::NoDisplayExitCode);
    }
    // For keyboard and screen-reader users: drop-down lists named by their
    // labels, the focus marked wherever it is.
    accessibility::install();
    Startup::warmImageFormats();

    // Requests of later launches wait until the program can carry them out:
    // the application object says when.
    instance.setHandler([&instance](const QString& request) {
        App* app = App::instance();
        return app && app->HandleLaunchRequest(request, instance.activationToken());
    });

    // A first launch with an action carries it out as a later launch's would
    // be (the opening may hold a window modally meanwhile).
    if (!action.isEmpty())
        instance.post(action);

    // The start-up runs inside the event loop: a quit asked while one of its
    // windows waits (the donation reminder) ends every wait and the program.
    QTimer::singleShot(0, &application, [] { Startup::run(); });
    return end(QApplication::exec());
}
