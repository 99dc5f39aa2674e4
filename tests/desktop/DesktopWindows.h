#pragma once

// The program's own windows in this test process, on the test's display:
// the application object over a test bed, the main window opened from a
// preferences file (or none, as at a first start), and the X tools that
// read the window manager's places and type as the user does.

#include "Patience.h"
#include "XSession.h"

#include "app/App.h"
#include "app/Startup.h"
#include "app/StatusBarItem.h"
#include "core/LocalizationModule.h"
#include "ui/control/WindowCtrl.h"
#include "ui/windows/WindowLog.h"

#include "DaemonFixture.h"
#include "UpdaterTestBed.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QWidget>
#include <QtTest>

namespace desktopwindows {

inline QByteArray idOf(const QWidget* window)
{
    return QByteArray::number(quint64(window->winId()));
}

inline QPoint frameOnScreen(const QWidget* window)
{
    const auto place = XSession::framePlace(idOf(window));
    return {place.first, place.second};
}

inline bool near(QPoint a, QPoint b)
{
    return qAbs(a.x() - b.x()) <= 1 && qAbs(a.y() - b.y()) <= 1;
}

// Waits until the window's frame has stood still at one place.
inline QPoint settledFrame(const QWidget* window)
{
    QPoint last(-100000, -100000);
    int still = 0;
    XSession::waitFor(
        [&] {
            QCoreApplication::processEvents();
            const QPoint now = frameOnScreen(window);
            still = now == last ? still + 1 : 0;
            last = now;
            return still >= 6;
        },
        10000);
    return last;
}

// Minimised, as the window manager has it.
inline bool minimisedForTheWindowManager(const QWidget* window)
{
    return XSession::output("xprop -id " + idOf(window) + " _NET_WM_STATE").contains("_NET_WM_STATE_HIDDEN");
}

inline bool activate(const QWidget* window)
{
    XSession::output("timeout 10 xdotool windowactivate --sync " + idOf(window));
    return QTest::qWaitFor([&] { return window->isActiveWindow(); }, Patience);
}

// A click where the user clicks, through the X server (the pointer first
// away, so the move is one the window sees), in the screen's own pixels.
inline void clickAt(const QWidget* widget, QPoint at)
{
    const qreal scale = widget->devicePixelRatioF();
    const QPoint global = (QPointF(widget->mapToGlobal(at)) * scale).toPoint();
    XSession::output("timeout 10 xdotool mousemove --sync 5 5");
    XSession::output(QByteArray("timeout 10 xdotool mousemove --sync ") + QByteArray::number(global.x()) + ' '
                     + QByteArray::number(global.y()) + " click 1");
}

inline void type(const char* keys)
{
    XSession::output(QByteArray("timeout 10 xdotool key --clearmodifiers ") + keys);
    QTest::qWait(100);
}

// The application object with its menu handlers over a fresh test bed (a
// home of its own, the stand-in daemon installed); no window yet.
class Program
{
public:
    Program()
    {
        LocalizationModule::setLanguage(QStringLiteral("EN"));
        app = new App;
        Startup::_ApplicationAddMenuHandlers();
        bed = new UpdaterTestBed;
        app->AppPreferencesFileName = QStringLiteral("Preferenze Tolvane 2.9");
        app->StatusItem = new StatusBarItem(app);
        app->DisableDonationWindow = true;
        app->ReopenWindow = false;
        bed->setAppVersionFile(HttpTestServer::Route::text("2.9->https://tolvane.example/download\n"));
    }

    ~Program()
    {
        // A daemon the test started ends with it, whatever the test found.
        if (WindowCtrl::exists() && WindowCtrl::instance()->GetPID() != -1)
            WindowCtrl::instance()->StopDaemon();
        DaemonFixture::waitForNoPids(bed->workingDir(), Patience);
        if (WindowLog::exists())
            WindowLog::instance()->close();
        if (WindowCtrl::exists()) {
            app->ReopenWindow = true;
            WindowCtrl::instance()->close();
            app->ReopenWindow = false;
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        delete bed;
        delete app;
    }

    bool isValid() const { return bed->isValid(); }

    // Preferences that place the window and keep the daemon on a port of its
    // own, without the reminder or the update check.
    void writePreferences(QPoint place, const QString& more = QString())
    {
        const QString text = QStringLiteral("<Win_X=%1><Win_Y=%2><AutoStart=0><AutoCloseApp=0><AutoStop=0>"
                                            "<CrashSafe=0><HideWin=0><MenuBar=0><DisableAutoUpdateCheck=1>"
                                            "<DisableDonationWindow=1><Address=127.0.0.1><Port=%3>"
                                            "<UserAgent=(a random browser)><MaxConnections=5><UseLog=0>"
                                            "<LogFormat=-v>%4\n")
                                 .arg(place.x())
                                 .arg(place.y())
                                 .arg(DaemonFixture::freePort())
                                 .arg(more);
        QDir().mkpath(bed->home().configHome());
        QFile file(app->PreferencesFilePath());
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(text.toUtf8());
    }

    QString preferences() const
    {
        QFile file(app->PreferencesFilePath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    App* app = nullptr;
    UpdaterTestBed* bed = nullptr;
};

} // namespace desktopwindows
