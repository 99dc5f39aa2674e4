#pragma once

#include <QObject>

#include <functional>

class QThread;

// Runs one piece of slow work (unpacking, moving folders, a command waited
// for) on a thread of its own, so the window goes on meanwhile; `done` then
// runs on the job's own thread (the one that made it). The work must not
// touch widgets or objects of other threads. Destroying the job waits for
// the work to end, and `done` is then skipped.
class BackgroundJob : public QObject
{
    Q_OBJECT
public:
    explicit BackgroundJob(QObject* parent = nullptr);
    ~BackgroundJob() override;

    // Starts the work; false (and nothing started) while an earlier one runs.
    bool start(std::function<void()> work, std::function<void()> done = {});
    bool isRunning() const { return m_thread != nullptr; }
    // Blocks until the work has ended (for quitting, and for tests); `done`
    // still follows from the event loop.
    void wait();

private:
    QThread* m_thread = nullptr;
};
