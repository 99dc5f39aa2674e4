#pragma once

#include "platform/FollowedProcess.h"

#include <QList>

#include <memory>

// A process the daemon service follows, played by the test: nothing runs and
// nothing is signalled. It records what it was sent, serves once the test
// says so, and ends when the test ends it (or, with endsAtSignal, at the
// first signal sent to it or to its session).
class FakeProcess : public platform::FollowedProcess
{
public:
    FakeProcess(qint64 pid, bool launch) : FollowedProcess(pid, launch) {}

    QList<int> signalsSent;          // to the process alone
    QList<int> sessionSignalsSent;   // to its whole session
    bool serving = false;
    bool endsAtSignal = false;

    bool sendSignal(int signal) override
    {
        if (hasEnded())
            return false;
        signalsSent << signal;
        if (endsAtSignal)
            finish(End{true, signal});
        return true;
    }
    void endSession(int signal) override
    {
        if (hasEnded() || !isLaunch())
            return;
        sessionSignalsSent << signal;
        if (endsAtSignal)
            finish(End{true, signal});
    }
    bool serves() const override { return serving && !hasEnded(); }
    bool waitForEnd(int) override { return hasEnded(); }
    bool checkEnd() override { return hasEnded(); }

    // It ends (a launch: with this status).
    void finish(End end = End{false, 0}) { takeEnd(isLaunch() ? std::optional<End>(end) : std::nullopt); }
};
