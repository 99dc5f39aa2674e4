#include "platform/Workers.h"

#include "platform/Shell.h"

#include <QThreadPool>

#include <cstdio>
#include <mutex>

#include <unistd.h>

namespace platform::Workers {

namespace {

std::mutex poolMutex;
QThreadPool* thePool = nullptr;   // made at the first work, let go by finish()

QThreadPool* pool()
{
    std::lock_guard lock(poolMutex);
    if (!thePool) {
        thePool = new QThreadPool;
        // A work that hangs (a disk that does not answer) keeps its thread:
        // the others must not queue behind it.
        thePool->setMaxThreadCount(64);
    }
    return thePool;
}

} // namespace

void start(std::function<void()> work)
{
    pool()->start(std::move(work));
}

bool waitForDone(int milliseconds)
{
    QThreadPool* workers = nullptr;
    {
        std::lock_guard lock(poolMutex);
        workers = thePool;
    }
    return !workers || workers->waitForDone(qMax(0, milliseconds));
}

int finish(int exitCode, int graceMs)
{
    if (!waitForDone(graceMs)) {
        // What the program had to write is written (the preferences are
        // saved before the event loop ends); the busy work ends with us, and
        // so does every command a shell of ours still runs.
        Shell::EndEveryCommand();
        std::fflush(nullptr);
        ::_exit(exitCode);
    }
    std::lock_guard lock(poolMutex);
    delete thePool;   // its idle threads end with it
    thePool = nullptr;
    return exitCode;
}

} // namespace platform::Workers
