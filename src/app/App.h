#pragma once

#include "core/AppBase.h"
#include "platform/WindowPlace.h"
#include "ui/common/AppCommands.h"

#include <QList>
#include <QPointer>
#include <QString>

class QAction;
class QWidget;
class StatusBarItem;
class DockMenuListener;

// The one application object: the shared state (AppBase) and the
// application-level commands. Reached through App::instance().
class App : public AppBase, public AppCommands
{
    Q_OBJECT
public:
    App();
    ~App() override;

    // The global accessor; nullptr before start-up has made the object.
    static App* instance();

    // --- Events
    void Event_Close();
    void Event_Open();

    // --- Menu handlers bound at start-up (answer whether they handled it)
    bool _AppleAboutBox_Action();
    bool _MenuResoconto_Action();
    bool _MenuAvviaArrestaServer_Action();
    bool _MenuFinestra_Action();
    bool _MenuCartellaPlugins_Action();
    bool _MenuMakeDonation_Action();

    // --- Preferences
    void RegistraPreferenze() override;
    void LeggiPreferenze() override;
    void CheckUpdate() override;

    // --- Status-bar item, files
    void CreaMenuStato() override;
    void CloseStatusItem() override;
    bool StatusItemShown() const override;
    void MostraCartellaPlugins() override;
    void MostraFilePlugin(const QString& fileName) override;
    void MostraFileResoconto(const QString& fileName) override;
    void ResetTolvane() override;
    void SelectWindow(QWidget* window);

    // --- A request of a later launch ("Serv", "Wind", "Log", "Plug" or
    // "raise"; this launch's own action too), with the activation token that
    // came with it. It is carried out once the main window is there and the
    // daemon's installation has ended, and never while a box or a modal
    // window waits for the user: it waits its turn and is carried out when
    // the user has answered. Answers false while it must wait (it is offered
    // again later), true once it has been carried out, exactly once.
    bool HandleLaunchRequest(const QString& request, const QString& activationToken = QString());

    // --- The last steps of the opening: start listening for the dock
    // tile's menu, and make the status-bar item (telling the user when no
    // status bar can be used).
    void ListenDockMenu();
    void PrepareStatusItem();

    // --- Properties of the application object that hold desktop pieces
    DockMenuListener* aevents = nullptr;  // owned
    StatusBarItem* StatusItem = nullptr;  // owned

    // Every status-menu entry ever made; starts with one empty entry.
    QList<QPointer<QAction>> StatusItemMenuitems;

    // The quit under way was asked by a signal or the desktop's logout:
    // nothing may wait on a box then.
    void setQuittingBySignal(bool on = true) { m_quittingBySignal = on; }
    // The quit's stop could not end the daemon: standard error and the debug
    // log say so, and a box too unless a signal or a logout quit.
    void tellLeftRunning(const DaemonLeftRunning& left) override;
    // The opening found that the settings cannot be saved (and said so).
    bool preferencesUnsavable() const { return m_preferencesUnsavable; }

private:
    // Tells the user that Reset waits for the daemon to be stopped, when it
    // runs (or is starting or stopping); answers whether it did.
    bool refuseResetWhileRunning();

    bool m_quittingBySignal = false;
    bool m_preferencesUnsavable = false;
    // The user has been told that the settings cannot be saved (at start, or
    // by a failed save): no second box says it again.
    bool m_preferencesTold = false;
    // The preferences file could not be read at the start: it is never saved
    // over (the window holds the defaults, not the user's settings) until it
    // has been moved away.
    bool m_preferencesRefused = false;
    // Every window and box of the program stays inside the screen.
    platform::ScreenKeeper m_screenKeeper;
};
