#include "platform/Timer.h"

namespace platform {

Timer::Timer(QObject* parent)
    : QObject(parent)
{
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &Timer::tick);
}

void Timer::setMode(int mode)
{
    m_mode = (mode == ModeSingle || mode == ModeMultiple) ? mode : ModeOff;
    arm();
}

void Timer::setPeriod(int milliseconds)
{
    m_period = qMax(0, milliseconds);
    if (m_mode != ModeOff)
        arm();
}

void Timer::Reset()
{
    if (m_mode != ModeOff)
        arm();
}

void Timer::arm()
{
    m_timer.stop();
    if (m_mode == ModeOff)
        return;
    m_timer.setSingleShot(m_mode == ModeSingle);
    m_timer.start(m_period);
}

void Timer::tick()
{
    // A single action turns the timer off before it runs, so the action may arm it again.
    if (m_mode == ModeSingle) {
        m_mode = ModeOff;
        m_timer.stop();
    }
    emit Action();
}

void Timer::fire()
{
    tick();
}

} // namespace platform
