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

DaemonService::StopOutcome DaemonWatch::stopDaemon()
{
    const DaemonService::StopOutcome outcome = m_service.StopDaemon();
    ForceStatusUpdate = true;
    return outcome;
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
        const bool running = m_service.GetPID() != -1;
        emit ticked(running);

        // One start at a time (a start under way is not repeated), not while
        // a stop is seen through, after a failed start only once its wait is
        // over, and only by the program that holds the working folder's
        // lock: another one only shows the state.
        if (!running && settings.crashSafe && m_service.mayRestart() && m_service.holdsWatchLock()) {
            emit restarting();
            startDaemon(DaemonService::StartReason::Automatic);
            LastDaemonStatus = false;
        }

        if (m_service.state() == DaemonService::State::Stopping) {
            // A stop under way: the display waits for its end (the daemon is
            // gone, or was killed), never showing it running meanwhile.
        } else if (running && (!LastDaemonStatus || ForceStatusUpdate)) {
            ForceStatusUpdate = false;
            LastDaemonStatus = true;
            if (settings.quitAfterStart && !ServerRunningBeforeAppOpen)
                WaitUpdateCheckBeforeQuit = true;
            emit refresh(true, settings.hideAfterStart);
        } else if (!running && (LastDaemonStatus || ForceStatusUpdate)) {
            ForceStatusUpdate = false;
            LastDaemonStatus = false;
            emit refresh(false, false);
        }
    }
    arm(Period);
}
