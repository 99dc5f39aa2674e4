#include "core/DaemonWatch.h"

#include "platform/Timer.h"
#include "update/GD_Updater.h"

#include <QScopedValueRollback>

DaemonWatch::DaemonWatch(DaemonService& service)
    : m_service(service)
    , m_timer(new platform::Timer(this))
{
    connect(m_timer, &platform::Timer::Action, this, &DaemonWatch::tick);
    // The display follows the state at its change, not at the next run.
    connect(&m_service, &DaemonService::stateChanged, this, [this] { follow(); });
}

DaemonWatch::~DaemonWatch() = default;

void DaemonWatch::setUpdateCheck(GD_Updater* engine)
{
    m_updateCheck = engine;
}

bool DaemonWatch::updateCheckIdle() const
{
    return !m_updateCheck || m_updateCheck->isIdle();
}

bool DaemonWatch::updatesFound() const
{
    return m_updateCheck && m_updateCheck->SomeUpdatesAvailables;
}

void DaemonWatch::resetFlags()
{
    m_shown = Shown::Nothing;
    m_restarting = false;
    m_pace = TogglePace();
    ForceStatusUpdate = false;
    ServerRunningBeforeAppOpen = false;
    WaitUpdateCheckBeforeQuit = false;
}

void DaemonWatch::arm(int milliseconds)
{
    m_timer->setPeriod(milliseconds);
    if (!m_paused)
        m_timer->setMode(platform::Timer::ModeSingle);
}

void DaemonWatch::end()
{
    m_watching = false;
    m_paused = false;
    ++m_beginCount;
    m_timer->setMode(platform::Timer::ModeOff);
}

void DaemonWatch::pause()
{
    m_paused = true;
    m_timer->setMode(platform::Timer::ModeOff);
}

void DaemonWatch::resume()
{
    if (!m_paused)
        return;
    m_paused = false;
    if (m_watching)
        m_timer->setMode(platform::Timer::ModeSingle);
}

DaemonService::StartOutcome DaemonWatch::startDaemon(DaemonService::StartReason reason)
{
    // First: a start that changes the state shows at once, which clears it.
    ForceStatusUpdate = true;
    return m_service.StartDaemon(reason);
}

DaemonService::StopOutcome DaemonWatch::stopDaemon(DaemonService::StopReason reason)
{
    ForceStatusUpdate = true;
    return m_service.StopDaemon(reason);
}

// --- The user's requests

bool DaemonWatch::answersTheOffer(const TogglePace& pace, qint64 now)
{
    const auto tooSoonAfter = [now](qint64 at) { return at >= 0 && now - at < ReactionTime; };
    return !tooSoonAfter(pace.carriedOutAt) && !tooSoonAfter(pace.unseenTurnAt);
}

DaemonWatch::Verdict DaemonWatch::judge(Wanted wanted) const
{
    if (m_service.isInstalling())
        return Verdict::Installing;
    if (m_shown == Shown::Nothing)
        return Verdict::NotShown;
    if (!answersTheOffer(m_pace, m_service.Clock()))
        return Verdict::TooSoon;
    using State = DaemonService::State;
    const State state = m_service.state();
    if (wanted == Wanted::Start) {
        // While a stop is under way, a start follows it.
        if (m_service.isStopped() || state == State::Stopping)
            return Verdict::Start;
        return Verdict::AlreadySo;
    }
    if (state != State::Starting && state != State::Running)
        return Verdict::AlreadySo;
    return m_service.settings().crashSafe ? Verdict::CrashSafeRefuses : Verdict::Stop;
}

void DaemonWatch::carryOut(Verdict verdict)
{
    if (verdict != Verdict::Start && verdict != Verdict::Stop && verdict != Verdict::CrashSafeRefuses)
        return;
    m_pace.carriedOutAt = m_service.Clock();
    if (verdict == Verdict::CrashSafeRefuses)
        return;
    // What the display turns to now is the request's outcome, seen as it is made.
    const QScopedValueRollback<bool> carrying(m_carryingOut, true);
    if (verdict == Verdict::Start) {
        m_restarting = false;
        startDaemon(DaemonService::StartReason::User);
    } else {
        stopDaemon();
    }
}

// --- The display

namespace {
DaemonWatch::Shown shownFor(DaemonService::State state)
{
    using Shown = DaemonWatch::Shown;
    switch (state) {
    case DaemonService::State::Starting:
        return Shown::Starting;
    case DaemonService::State::Running:
        return Shown::Running;
    case DaemonService::State::Stopping:
        return Shown::Stopping;
    case DaemonService::State::Stopped:
    case DaemonService::State::Failed:
    case DaemonService::State::Retrying:
        break;
    }
    return Shown::Stopped;
}
} // namespace

void DaemonWatch::follow()
{
    // Nothing is told before the first run (the window says it is
    // checking), nor once the program quits.
    if (!m_watching || m_shown == Shown::Nothing)
        return;
    // What a listener does while it is told (a probe that finds the daemon
    // gone) is followed once it is done.
    if (m_following) {
        m_followAgain = true;
        return;
    }
    const QScopedValueRollback<bool> following(m_following, true);
    do {
        m_followAgain = false;
        const Shown now = shownFor(m_service.state());
        if (now != m_shown || ForceStatusUpdate)
            show(now);
    } while (m_followAgain);
}

void DaemonWatch::show(Shown state)
{
    const Shown before = m_shown;
    m_shown = state;
    ForceStatusUpdate = false;
    // A turn of the toggle's offer that no request of the user's made now:
    // the user has yet to see it.
    if (DesktopMenus::offersStop(before) != DesktopMenus::offersStop(state) && !m_carryingOut)
        m_pace.unseenTurnAt = m_service.Clock();
    const DaemonSettings& settings = m_service.settings();
    switch (state) {
    case Shown::Running:
        if (settings.quitAfterStart && !ServerRunningBeforeAppOpen)
            WaitUpdateCheckBeforeQuit = true;
        emit refresh(true, settings.hideAfterStart);
        break;
    case Shown::Stopped:
        emit refresh(false, false);
        break;
    case Shown::Starting:
        emit startingShown();
        break;
    case Shown::Stopping:
        emit stoppingShown();
        break;
    case Shown::Nothing:
        break;
    }
}

// --- The loop

void DaemonWatch::begin(bool autoStart)
{
    // The first program that watches this working folder is the one that
    // starts its daemon.
    m_service.holdsWatchLock();
    const quint64 count = ++m_beginCount;
    m_service.afterFirstLook(this, [this, autoStart, count] {
        if (count == m_beginCount)
            finishBegin(autoStart);
    });
}

void DaemonWatch::finishBegin(bool autoStart)
{
    const int pid = m_service.GetPID();
    ServerRunningBeforeAppOpen = m_service.settings().quitAfterStart && pid != -1;
    m_restarting = false;
    if (autoStart && pid == -1)
        startDaemon(DaemonService::StartReason::Automatic);
    // The first run shows the state it finds, whatever came before.
    m_shown = Shown::Nothing;
    m_watching = true;
    arm(FirstRun);
    emit begun();
}

void DaemonWatch::tick()
{
    // A run never runs inside another (a listener that waits on a box
    // would otherwise let the next one in): it only comes again later.
    if (m_inTick) {
        arm(Period);
        return;
    }
    const QScopedValueRollback<bool> inTick(m_inTick, true);
    if (WaitUpdateCheckBeforeQuit) {
        emit quitWaiting();
        if (updateCheckIdle()) {
            if (updatesFound()) {
                // Dropped: the loop goes on while the user reads why.
                WaitUpdateCheckBeforeQuit = false;
                ForceStatusUpdate = true;
                ServerRunningBeforeAppOpen = true;
                arm(Period);
                emit quitIgnored();
                return;
            }
            // The window closes and the program ends: no next run.
            m_timer->setMode(platform::Timer::ModeOff);
            emit quitNow();
            return;
        }
    } else {
        m_service.GetPID();   // a daemon found is read again
        if (m_shown == Shown::Nothing) {
            // The first run: the state, whatever came before it.
            const QScopedValueRollback<bool> following(m_following, true);
            show(shownFor(m_service.state()));
        }
        // What no change told (a run forced to show it again), and what a
        // listener's probe found meanwhile.
        follow();

        // One start at a time (a start under way is not repeated), not while
        // a stop is seen through, after a failed start only once its wait is
        // over, and only by the program that holds the working folder's
        // lock: another one only shows the state. The start shows at once.
        const DaemonSettings settings = m_service.settings();
        if (m_service.isStopped() && settings.crashSafe && m_service.mayRestart() && m_service.holdsWatchLock()) {
            emit restarting();
            m_restarting = true;
            startDaemon(DaemonService::StartReason::Automatic);
        }
        emit ticked(m_service.state() == DaemonService::State::Running);
    }
    arm(Period);
}
