#pragma once

#include "core/DaemonService.h"

#include <QObject>
#include <QPointer>

#include <functional>

namespace platform {
class Timer;
}

// The status loop: once a second it probes the daemon, restarts it when it
// died and crash-safe is on, and decides when the display must follow (a
// change between running and stopped, or a start or stop that forced it) and
// when the program quits after a start. The main window only shows what it
// is told; its status-loop handler forwards here.
class DaemonWatch : public QObject
{
    Q_OBJECT
public:
    explicit DaemonWatch(DaemonService& service);
    ~DaemonWatch() override;

    // The application's options the watch reads at each run, and the state
    // of the background update check that a quit after start waits for.
    struct Inputs {
        bool crashSafe = false;
        bool quitAfterStart = false;
        bool updateCheckIdle = true;
        bool updatesFound = false;
    };
    // Read from source while owner lives; without one, all are off.
    void setInputs(QObject* owner, std::function<Inputs()> source);

    // The loop's timer: off until begin(); the first run comes 100 ms after
    // it, every run arms the next for 1000 ms. (The main window shows it as
    // its TimerControllo.)
    platform::Timer* timer() const { return m_timer; }
    static constexpr int FirstRun = 100;
    static constexpr int Period = 1000;

    // The loop's flags, under the names the main window's handlers use.
    bool LastDaemonStatus = false;      // the running state the display shows
    bool ForceStatusUpdate = false;     // the next run redraws whatever it finds
    bool ServerRunningBeforeAppOpen = false;   // a quit after start must not be armed
    bool WaitUpdateCheckBeforeQuit = false;    // a quit after start is pending
    // All false, as when a main window is made.
    void resetFlags();

    // The main window's opening, once it may watch: one probe, whether the
    // daemon already ran (for quitting after start), the automatic start,
    // the remembered state the opposite of what was found, the first run
    // armed. Takes the working folder's watch lock when it is free.
    void begin(bool autoStart);
    // One run of the loop (the timer's action).
    void tick();
    // The loop stops (its window is gone).
    void end();

    // A start or a stop that forces the next run to redraw.
    DaemonService::StartOutcome startDaemon(DaemonService::StartReason reason);
    void stopDaemon();

signals:
    // A quit after start is pending: the notice is shown.
    void quitWaiting();
    // It was dropped because the update check found updates: the user is told.
    void quitIgnored();
    // It is carried out: the window closes, which quits the program.
    void quitNow();
    // Every run that probed, with what it found.
    void ticked(bool running);
    // A crash-safe restart is being made.
    void restarting();
    // The display must show running, or stopped.
    void refresh(bool running);

private:
    Inputs inputs() const;
    bool ownerGone() const { return m_hadOwner && !m_owner; }
    void arm(int milliseconds);

    DaemonService& m_service;
    platform::Timer* m_timer = nullptr;
    QPointer<QObject> m_owner;
    bool m_hadOwner = false;
    std::function<Inputs()> m_inputs;
};
