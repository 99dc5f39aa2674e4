#include "core/DaemonWatch.h"

#include "platform/Timer.h"
#include "update/GD_Updater.h"

#include <QScopedValueRollback>

DaemonWatch::DaemonWatch(DaemonService& service)
    : m_service(service)
    , m_timer(new platform::Timer(this))
{
    connect(m_timer, &platform::Timer::Action, this, &DaemonWatch::tick);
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
    m_startingShown = false;
    m_offersStop = false;
    m_pace = TogglePace();
    LastDaemonStatus = false;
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
    const DaemonService::StartOutcome outcome = m_service.StartDaemon(reason);
    ForceStatusUpdate = true;
    return outcome;
}

DaemonService::StopOutcome DaemonWatch::stopDaemon(DaemonService::StopReason reason)
{
    const DaemonService::StopOutcome outcome = m_service.StopDaemon(reason);
    ForceStatusUpdate = true;
    return outcome;
}

bool DaemonWatch::answersTheOffer(const TogglePace& pace, qint64 now)
{
    const auto tooSoonAfter = [now](qint64 at) { return at >= 0 && now - at < ReactionTime; };
    return !tooSoonAfter(pace.offerChangedAt) && !tooSoonAfter(pace.requestedAt);
}

bool DaemonWatch::takeToggleRequest()
{
    const qint64 now = m_service.Clock();
    const bool answers = answersTheOffer(m_pace, now);
    m_pace.requestedAt = now;
    return answers;
}

void DaemonWatch::showing(bool offersStop)
{
    if (m_offersStop == offersStop)
        return;
    m_offersStop = offersStop;
    m_pace.offerChangedAt = m_service.Clock();
}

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
    if (autoStart && pid == -1)
        startDaemon(DaemonService::StartReason::Automatic);
    LastDaemonStatus = pid == -1;
    m_startingShown = false;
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
    const DaemonSettings settings = m_service.settings();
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
        const bool running = m_service.state() == DaemonService::State::Running;
        emit ticked(running);

        // One start at a time (a start under way is not repeated), not while
        // a stop is seen through, after a failed start only once its wait is
        // over, and only by the program that holds the working folder's
        // lock: another one only shows the state.
        DaemonService::State state = m_service.state();
        if (m_service.isStopped() && settings.crashSafe && m_service.mayRestart() && m_service.holdsWatchLock()) {
            emit restarting();
            startDaemon(DaemonService::StartReason::Automatic);
            LastDaemonStatus = false;
            // The run that restarts shows the stop it found; the start under
            // way shows from the next run on.
            if (m_service.state() != DaemonService::State::Starting)
                state = m_service.state();
        }

        switch (state) {
        case DaemonService::State::Stopping:
            // A stop under way: the display waits for its end (the daemon is
            // gone, or was killed), never showing it running meanwhile.
            break;
        case DaemonService::State::Starting:
            // Launched, not serving yet: neither running nor stopped; what
            // the user may do now is to stop it.
            if (!m_startingShown || ForceStatusUpdate) {
                ForceStatusUpdate = false;
                LastDaemonStatus = false;
                m_startingShown = true;
                showing(true);
                emit startingShown();
            }
            break;
        case DaemonService::State::Running:
            if (!LastDaemonStatus || ForceStatusUpdate || m_startingShown) {
                ForceStatusUpdate = false;
                LastDaemonStatus = true;
                m_startingShown = false;
                if (settings.quitAfterStart && !ServerRunningBeforeAppOpen)
                    WaitUpdateCheckBeforeQuit = true;
                showing(true);
                emit refresh(true, settings.hideAfterStart);
            }
            break;
        case DaemonService::State::Stopped:
        case DaemonService::State::Failed:
        case DaemonService::State::Retrying:
            if (LastDaemonStatus || ForceStatusUpdate || m_startingShown) {
                ForceStatusUpdate = false;
                LastDaemonStatus = false;
                m_startingShown = false;
                showing(false);
                emit refresh(false, false);
            }
            break;
        }
    }
    arm(Period);
}
