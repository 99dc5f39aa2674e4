#include "core/BackgroundJob.h"

#include "platform/Workers.h"

#include <QMetaObject>

#include <chrono>
#include <condition_variable>
#include <mutex>

// What the job and its worker share; the worker keeps it alive when the job
// has gone.
struct BackgroundJob::Shared {
    std::mutex mutex;
    std::condition_variable ended;
    BackgroundJob* job = nullptr;   // cleared when the job goes
    bool working = false;
};

BackgroundJob::BackgroundJob(QObject* parent)
    : QObject(parent)
    , m_shared(std::make_shared<Shared>())
{
    m_shared->job = this;
}

BackgroundJob::~BackgroundJob()
{
    // A work still running is left to end alone; nothing of it reaches us.
    std::lock_guard lock(m_shared->mutex);
    m_shared->job = nullptr;
}

bool BackgroundJob::start(std::function<void()> work, std::function<void()> done)
{
    return start([work = std::move(work)](std::stop_token) { work(); }, std::move(done));
}

void BackgroundJob::requestStop()
{
    m_stop.request_stop();
}

bool BackgroundJob::start(std::function<void(std::stop_token)> work, std::function<void()> done)
{
    if (m_busy)
        return false;
    m_stop = std::stop_source();
    m_busy = true;
    m_done = std::move(done);
    const quint64 run = ++m_run;
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->working = true;
    }
    platform::Workers::start([shared = m_shared, work = std::move(work), run, token = m_stop.get_token()] {
        work(token);
        std::lock_guard lock(shared->mutex);
        shared->working = false;
        shared->ended.notify_all();
        // Posted under the lock: the job cannot go meanwhile, and a posted
        // call to a job that goes later is dropped with it.
        if (BackgroundJob* job = shared->job)
            QMetaObject::invokeMethod(job, [job, run] { job->finished(run); }, Qt::QueuedConnection);
    });
    return true;
}

void BackgroundJob::finished(quint64 run)
{
    if (run != m_run || !m_busy)
        return;
    m_busy = false;
    const std::function<void()> done = std::exchange(m_done, {});
    if (done)
        done();
}

bool BackgroundJob::wait(int milliseconds)
{
    std::unique_lock lock(m_shared->mutex);
    return m_shared->ended.wait_for(lock, std::chrono::milliseconds(qMax(0, milliseconds)),
                                    [this] { return !m_shared->working; });
}
