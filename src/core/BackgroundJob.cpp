#include "core/BackgroundJob.h"

#include <QThread>

BackgroundJob::BackgroundJob(QObject* parent)
    : QObject(parent)
{
}

BackgroundJob::~BackgroundJob()
{
    if (m_thread) {
        m_thread->disconnect(this);
        m_thread->wait();
        delete m_thread;
    }
}

bool BackgroundJob::start(std::function<void()> work, std::function<void()> done)
{
    if (m_thread)
        return false;
    m_thread = QThread::create(std::move(work));
    // Emitted on the worker's thread; delivered here through the event loop.
    connect(m_thread, &QThread::finished, this, [this, done = std::move(done)] {
        QThread* thread = m_thread;
        m_thread = nullptr;
        thread->wait();
        delete thread;
        if (done)
            done();
    });
    m_thread->start();
    return true;
}

void BackgroundJob::wait()
{
    if (m_thread)
        m_thread->wait();
}
