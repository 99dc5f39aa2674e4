#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <stop_token>

// Runs one piece of slow work (unpacking, moving folders, reading a file) on
// one of the program's workers (platform::Workers), so the window goes on
// meanwhile; `done` then runs on the job's own thread (the one that made it).
//
// Nothing ever waits for the work without a bound: destroying the job (a
// window closing) abandons a work still running, which goes on alone and
// whose `done` is dropped; the end of the program gives it a grace and then
// ends with it. So the work must own what it uses (values, shared pointers),
// never the job's owner, and touch no widget.
class BackgroundJob : public QObject
{
    Q_OBJECT
public:
    explicit BackgroundJob(QObject* parent = nullptr);
    ~BackgroundJob() override;

    // Starts the work; false (and nothing started) while an earlier one runs.
    bool start(std::function<void()> work, std::function<void()> done = {});
    // The same for a work that heeds a stop: its token is asked to stop by
    // requestStop() (a quit), and the work ends as soon as it can.
    bool start(std::function<void(std::stop_token)> work, std::function<void()> done);
    void requestStop();
    // From start() until `done` has run (or would have).
    bool isRunning() const { return m_busy; }
    // Waits at most `milliseconds` for the work to end (quitting, tests);
    // true when it has. `done` still follows from the event loop.
    bool wait(int milliseconds);

private:
    struct Shared;
    void finished(quint64 run);

    std::shared_ptr<Shared> m_shared;
    std::function<void()> m_done;
    std::stop_source m_stop;
    quint64 m_run = 0;
    bool m_busy = false;
};
