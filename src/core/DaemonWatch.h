#pragma once

#include "core/DaemonService.h"

#include <QObject>
#include <QPointer>

class GD_Updater;

namespace platform {
class Timer;
}

// The status loop: once a second it probes the daemon, restarts it when it
// died and crash-safe is on, and decides when the display must follow (a
// change between running and stopped, or a start or stop that forced it) and
// when the program quits after a start. It reads the service's settings and
// needs no window: windows only follow its signals.
//
// It runs from the first opening of a main window until the program quits;
// no window, box or rebuild turns it off. Only the update window pauses it,
// as designed. Its signals that lead to a box are meant for queued
// connections: a box never holds a run.
class DaemonWatch : public QObject
{
    Q_OBJECT
public:
    explicit DaemonWatch(DaemonService& service);
    ~DaemonWatch() override;

    // The background update check that a quit after start waits for (the
    // main window's engine); without one, a check is idle and found nothing.
    void setUpdateCheck(GD_Updater* engine);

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
    // All false, as when a main window is made; its button offers a start
    // (disabled until the first run), and the toggle's pace starts afresh.
    void resetFlags();

    // A main window's opening, once it may watch: one probe, whether the
    // daemon already ran (for quitting after start), the automatic start,
    // the remembered state the opposite of what was found, the first run
    // armed. Takes the working folder's watch lock when it is free. Goes on
    // once the daemon has first been looked for; begun() follows.
    void begin(bool autoStart);
    // Whether the loop runs (begun and not ended).
    bool isWatching() const { return m_watching; }
    // One run of the loop (the timer's action).
    void tick();
    // The program quits: the loop ends for good.
    void end();
    // The update window's pause: no run until resume(), which arms the next
    // run after the period in force.
    void pause();
    void resume();
    bool isPaused() const { return m_paused; }

    // A start or a stop that forces the next run to redraw.
    DaemonService::StartOutcome startDaemon(DaemonService::StartReason reason);
    DaemonService::StopOutcome stopDaemon(DaemonService::StopReason reason = DaemonService::StopReason::User);

    // --- The toggle's pace (docs/daemon-states.md)
    // A human's reaction time: the least time in which a user sees what the
    // start/stop toggle offers and means it. A toggle request (the button,
    // the menu bar, the tray, the dock menu, a desktop action) sooner than
    // this after what the toggle offers changed (Start to Stop or back), or
    // after the previous request, was not made in answer to what it would
    // do now: a key that bounced, a burst of presses, a press as the caption
    // turned. It does nothing, and the request before it stands.
    static constexpr qint64 ReactionTime = 400;
    // When the offer last changed and when the last request came (the
    // service's Clock), -1 for never.
    struct TogglePace {
        qint64 offerChangedAt = -1;
        qint64 requestedAt = -1;
    };
    // Whether a request at `now` is one to carry out.
    static bool answersTheOffer(const TogglePace& pace, qint64 now);
    // A toggle request comes now: it is counted (carried out or not, each
    // request starts the wait again), and the answer is whether it is
    // carried out.
    bool takeToggleRequest();
    const TogglePace& togglePace() const { return m_pace; }
    // What the display's toggle offers now: a stop (while the daemon starts
    // or runs), or a start.
    bool offersStop() const { return m_offersStop; }

signals:
    // begin() has done its probe and armed the first run.
    void begun();
    // A quit after start is pending: the notice is shown.
    void quitWaiting();
    // It was dropped because the update check found updates: the user is told
    // (the loop has gone on already).
    void quitIgnored();
    // It is carried out: the window closes, which quits the program.
    void quitNow();
    // Every run that probed, with what it found.
    void ticked(bool running);
    // A crash-safe restart is being made.
    void restarting();
    // The display must show running, or stopped; hide is the hide-after-start
    // box of the settings, for a running refresh.
    void refresh(bool running, bool hide);
    // The display must show a start under way (launched, not serving yet),
    // which the user may stop.
    void startingShown();

private:
    void finishBegin(bool autoStart);
    // The display is told to show a state: what the toggle offers there
    // (a stop, while the daemon starts or runs), and since when it does.
    void showing(bool offersStop);
    void arm(int milliseconds);
    bool updateCheckIdle() const;
    bool updatesFound() const;

    DaemonService& m_service;
    platform::Timer* m_timer = nullptr;
    QPointer<GD_Updater> m_updateCheck;
    bool m_watching = false;
    bool m_paused = false;
    bool m_inTick = false;
    bool m_startingShown = false;   // the display shows a start under way
    bool m_offersStop = false;   // what the display's toggle offers (a new window's button, a start)
    TogglePace m_pace;
    quint64 m_beginCount = 0;   // the begin() that the first look answers
};
