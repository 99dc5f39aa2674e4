#include "core/DaemonWatch.h"

#include "platform/Timer.h"

DaemonWatch::DaemonWatch(DaemonService& service)
    : m_service(service)
    , m_timer(new platform::Timer(this))
{
    connect(m_timer, &platform::Timer::Action, this, &DaemonWatch::tick);
}

DaemonWatch::~DaemonWatch() = default;

void DaemonWatch::setInputs(QObject* owner, std::function<Inputs()> source)
{
    m_owner = owner;
    m_hadOwner = owner != nullptr;
    m_inputs = std::move(source);
}

DaemonWatch::Inputs DaemonWatch::inputs() const
{
    if (!m_inputs || ownerGone())
        return Inputs();
    return m_inputs();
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
    m_timer->setMode(platform::Timer::ModeSingle);
}

void DaemonWatch::end()
{
    m_timer->setMode(platform::Timer::ModeOff);
}

DaemonService::StartOutcome DaemonWatch::startDaemon(DaemonService::StartReason reason)
{
    const DaemonService::StartOutcome outcome = m_service.StartDaemon(reason);
    ForceStatusUpdate = true;
    return outcome;
}

void DaemonWatch::stopDaemon()
{
    m_service.StopDaemon();
    ForceStatusUpdate = true;
}

void DaemonWatch::begin(bool autoStart)
{
    // The first program that watches this working folder is the one that
    // starts its daemon.
    m_service.holdsWatchLock();
    const int pid = m_service.GetPID();
    ServerRunningBeforeAppOpen = inputs().quitAfterStart && pid != -1;
    if (autoStart && pid == -1)
        startDaemon(DaemonService::StartReason::Automatic);
    LastDaemonStatus = pid == -1;
    arm(FirstRun);
}

void DaemonWatch::tick()
{
    const Inputs in = inputs();
    if (WaitUpdateCheckBeforeQuit) {
        emit quitWaiting();
        if (in.updateCheckIdle) {
            if (in.updatesFound) {
                emit quitIgnored();
                if (ownerGone())
                    return;
                WaitUpdateCheckBeforeQuit = false;
                ForceStatusUpdate = true;
                ServerRunningBeforeAppOpen = true;
            } else {
                // The window closes and the program ends: no next run.
                emit quitNow();
                return;
            }
        }
    } else {
        const bool running = m_service.GetPID() != -1;
        emit ticked(running);
        if (ownerGone())
            return;

        // One start at a time (a start under way is not repeated), while a
        // stop is not seen through, and only by the program that holds the
        // working folder's lock: another one only shows the state.
        if (!running && in.crashSafe && !m_service.isStarting()
            && m_service.state() != DaemonService::State::Stopping && m_service.holdsWatchLock()) {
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
            emit refresh(true);
            if (ownerGone())
                return;
            if (in.quitAfterStart && !ServerRunningBeforeAppOpen)
                WaitUpdateCheckBeforeQuit = true;
        } else if (!running && (LastDaemonStatus || ForceStatusUpdate)) {
            ForceStatusUpdate = false;
            LastDaemonStatus = false;
            emit refresh(false);
            if (ownerGone())
                return;
        }
    }
    arm(Period);
}
