#pragma once

#include "core/DaemonService.h"
#include "core/DesktopMenus.h"

#include <QObject>
#include <QPointer>

class GD_Updater;

namespace platform {
class Timer;
}

// The status loop: once a second it probes the daemon, restarts it when it
// died and crash-safe is on, and carries out the quit after a start. It
// keeps what the display shows (the main window, the tray, the dock menu) as
// one value, and tells the display whenever the service's state differs from
// it: at the state change itself, and at the loop's first run whatever came
// before. It reads the service's settings and needs no window: windows only
// follow its signals.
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

    // --- What the display shows
    using Shown = DesktopMenus::Shown;
    // Nothing until the loop's first run after begin(); then the service's
    // state as last told.
    Shown shown() const { return m_shown; }
    // The running state the display shows (the loop's remembered state).
    bool LastDaemonStatus() const { return m_shown == Shown::Running; }
    // What the display's toggle offers now: a stop, or a start.
    bool offersStop() const { return DesktopMenus::offersStop(m_shown); }
    // The start under way is crash-safe's restart (its display says so).
    bool restartUnderWay() const { return m_restarting; }

    // The loop's flags, under the names the main window's handlers use.
    bool ForceStatusUpdate = false;     // the next run shows whatever it finds, even unchanged
    bool ServerRunningBeforeAppOpen = false;   // a quit after start must not be armed
    bool WaitUpdateCheckBeforeQuit = false;    // a quit after start is pending
    // As when a main window is made: nothing shown yet (its button offers a
    // start, disabled until the first run), the flags false, the toggle's
    // pace afresh.
    void resetFlags();

    // A main window's opening, once it may watch: one probe, whether the
    // daemon already ran (for quitting after start), the automatic start,
    // the first run armed. Takes the working folder's watch lock when it is
    // free. Goes on once the daemon has first been looked for; begun()
    // follows.
    void begin(bool autoStart);
    // Whether the loop runs (begun and not ended).
    bool isWatching() const { return m_watching; }
    // One run of the loop (the timer's action).
    void tick();
    // The program quits: the loop ends for good.
    void end();
    // The update window's pause: no run until resume(), which arms the next
    // run after the period in force. The display still follows the state.
    void pause();
    void resume();
    bool isPaused() const { return m_paused; }

    // A start or a stop made by the program (the automatic start, crash-safe,
    // the quit's automatic stop); the next run shows what it finds, also
    // when the state did not change.
    DaemonService::StartOutcome startDaemon(DaemonService::StartReason reason);
    DaemonService::StopOutcome stopDaemon(DaemonService::StopReason reason = DaemonService::StopReason::User);

    // --- The user's requests (docs/daemon-states.md)
    // A request carries out what its surface showed the user when it was
    // made: the main button and its keys their caption, a menu entry its own
    // text.
    enum class Wanted { Start, Stop };
    // What a request comes to now.
    enum class Verdict {
        TooSoon,            // nothing: made before the user could see what it would do
        NotShown,           // nothing: no state has been shown yet
        AlreadySo,          // nothing: started or starting, stopped or stopping
        Installing,         // nothing: the daemon is being installed
        CrashSafeRefuses,   // the stop is refused while crash-safe is on (the user is told)
        Start,              // the daemon is started
        Stop,               // the daemon, or the start under way, is stopped
    };
    Verdict judge(Wanted wanted) const;
    // Carries out a request judged so: a start or a stop (the caption turns
    // with it), or a refusal that the caller tells. The wait for the next
    // request begins now; a verdict of nothing changes nothing.
    void carryOut(Verdict verdict);

    // The toggle's pace. A human's reaction time: the least time in which a
    // user sees what the start/stop toggle offers and means it. A request
    // sooner than this after the last request carried out (a key that
    // bounced, a burst of presses), or after a turn of what the toggle
    // offers that the program made on its own (a daemon found, a daemon
    // ended, a start that failed, a stop seen through: the user could not
    // yet have seen it), does nothing, and does not start the wait again.
    static constexpr qint64 ReactionTime = 400;
    // When the last request was carried out, and when the program last
    // turned the offer on its own (the service's Clock), -1 for never.
    struct TogglePace {
        qint64 carriedOutAt = -1;
        qint64 unseenTurnAt = -1;
    };
    // Whether a request at `now` is one to carry out.
    static bool answersTheOffer(const TogglePace& pace, qint64 now);
    const TogglePace& togglePace() const { return m_pace; }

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
    // The display must show a start under way (not serving yet), which the
    // user may stop.
    void startingShown();
    // The display must show a stop under way: a second stop is already so.
    void stoppingShown();

private:
    void finishBegin(bool autoStart);
    // The display follows the service's state, when it shows another (or a
    // run must show it again).
    void follow();
    // The display is told to show this.
    void show(Shown state);
    void arm(int milliseconds);
    bool updateCheckIdle() const;
    bool updatesFound() const;

    DaemonService& m_service;
    platform::Timer* m_timer = nullptr;
    QPointer<GD_Updater> m_updateCheck;
    bool m_watching = false;
    bool m_paused = false;
    bool m_inTick = false;
    Shown m_shown = Shown::Nothing;
    bool m_following = false;     // the display is being told: a change meanwhile is followed after
    bool m_followAgain = false;
    bool m_carryingOut = false;   // a user's request is being carried out: what the display turns to is seen
    bool m_restarting = false;
    TogglePace m_pace;
    quint64 m_beginCount = 0;   // the begin() that the first look answers
};
