#include "app/Startup.h"

#include "app/App.h"
#include "ui/common/MenuBar1.h"
#include "ui/control/WindowCtrl.h"

#include "platform/QuitSignals.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QSessionManager>

#include <csignal>

namespace Startup {

void _InitFileTypes()
{
    // The program registers one plain-text file type and never uses it; the
    // desktop entry carries what the desktop needs to know.
}

void _NewAppInstance()
{
    auto* app = new App;
    app->setParent(QCoreApplication::instance());
    MenuBar1::instance();
}

void _ApplicationAddMenuHandlers()
{
    App* app = App::instance();
    MenuBar1* bar = MenuBar1::instance();
    bar->bind(QStringLiteral("AppleAboutBox"), [app] { return app->_AppleAboutBox_Action(); });
    bar->bind(QStringLiteral("MenuResoconto"), [app] { return app->_MenuResoconto_Action(); });
    bar->bind(QStringLiteral("MenuAvviaArrestaServer"), [app] { return app->_MenuAvviaArrestaServer_Action(); });
    bar->bind(QStringLiteral("MenuFinestra"), [app] { return app->_MenuFinestra_Action(); });
    bar->bind(QStringLiteral("MenuCartellaPlugins"), [app] { return app->_MenuCartellaPlugins_Action(); });
    bar->bind(QStringLiteral("MenuMakeDonation"), [app] { return app->_MenuMakeDonation_Action(); });
}

void _MakeDefaultView()
{
    WindowCtrl::instance();
}

void run()
{
    _InitFileTypes();
    _NewAppInstance();
    _ApplicationAddMenuHandlers();
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, App::instance(), [] {
        if (App::instance())
            App::instance()->Event_Close();
    });
    // A logout, a kill or the terminal's Ctrl+C quit as the Quit command
    // does: the automatic stop runs and the preferences are saved.
    auto* quitSignals = new platform::QuitSignals({SIGTERM, SIGINT, SIGHUP}, App::instance());
    QObject::connect(quitSignals, &platform::QuitSignals::quitRequested, App::instance(), [] {
        App::instance()->setQuittingBySignal();
        MenuBar1::Quit();
    });
    QObject::connect(
        qApp, &QGuiApplication::commitDataRequest, App::instance(),
        [](QSessionManager&) {
            App::instance()->setQuittingBySignal();
            MenuBar1::Quit();
        },
        Qt::DirectConnection);
    App::instance()->Event_Open();
    _MakeDefaultView();
}

} // namespace Startup
