// Opens Tolvane with its status-menu option ticked, pops the tray menu up
// under the tray icon and takes a picture of the screen with ImageMagick's
// import. Run under a tray host: scripts/tray-screenshot.sh.
//   tray_screenshot OUTPUT.png [EN|IT] [hidden|starting|stopping]
// "starting" starts the daemon first, and the picture shows the start under
// way (run with a daemon slow to serve: RADURIR_FAIL_AFTER=SEC); "stopping"
// starts it and stops it, and the picture shows the stop under way (run with
// a daemon that ignores the stop signal: RADURIR_IGNORE_SIGTERM=1).

#include "app/App.h"
#include "app/StatusBarItem.h"
#include "core/LocalizationModule.h"
#include "ui/control/WindowCtrl.h"

#include <QApplication>
#include <QCheckBox>
#include <QMenu>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 2) {
        std::fprintf(stderr, "usage: tray_screenshot OUTPUT.png [EN|IT] [hidden|starting|stopping]\n");
        return 2;
    }
    const QString output = arguments.at(1);
    LocalizationModule::setLanguage(arguments.value(2, QStringLiteral("EN")));
    const bool hidden = arguments.value(3) == QLatin1String("hidden");
    const bool stopping = arguments.value(3) == QLatin1String("stopping");
    const bool starting = stopping || arguments.value(3) == QLatin1String("starting");

    auto* app = new App;
    app->setParent(&application);
    app->Event_Open();
    if (!StatusBarItem::Available())
        std::fprintf(stderr, "tray_screenshot: no system tray\n");
    WindowCtrl* window = WindowCtrl::instance();
    window->move(40, 60);
    window->CheckVisualizzaMenu()->setChecked(true);
    if (hidden)
        app->_MenuFinestra_Action();
    if (starting)
        QTimer::singleShot(1000, window, [window] { window->StartStopServer(); });
    if (stopping)
        QTimer::singleShot(2000, window, [window] { window->StartStopServer(); });

    QTimer::singleShot(2500, app, [app] {
        const QRect icon = app->StatusItem->trayIcon()->geometry();
        app->StatusItem->Menu()->popup(QPoint(icon.x(), icon.bottom() + 2));
    });
    QTimer::singleShot(4500, app, [output] {
        const int code = QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), output});
        QCoreApplication::exit(code == 0 ? 0 : 1);
    });
    const int code = QApplication::exec();
    // While the application's event loop is still there: a stop under way
    // is seen through (as the program's own end does).
    delete app;
    return code;
}
