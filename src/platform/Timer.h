#pragma once

#include <QObject>
#include <QTimer>

namespace platform {

// A timer with the three modes the windows use: off, one action after the
// period, or an action every period. Setting the mode or the period (re)arms it.
class Timer : public QObject
{
    Q_OBJECT
public:
    enum { ModeOff = 0, ModeSingle = 1, ModeMultiple = 2 };

    explicit Timer(QObject* parent = nullptr);

    int Mode() const { return m_mode; }
    void setMode(int mode);
    int Period() const { return m_period; }
    void setPeriod(int milliseconds);
    // Restarts the countdown of a running timer.
    void Reset();
    bool isArmed() const { return m_timer.isActive(); }

    // Runs the action now, as a tick would (tests drive timers this way).
    void fire();

signals:
    void Action();

private:
    void arm();
    void tick();

    QTimer m_timer;
    int m_mode = ModeOff;
    int m_period = 1000;
};

} // namespace platform
