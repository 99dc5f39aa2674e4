#pragma once

#include "platform/FollowedProcess.h"

#include <QList>

#include <optional>

#include <memory>

// A process the daemon service follows, played by the test: nothing runs and
// nothing is signalled. It records what it was sent, serves once the test
// says so, and ends when the test ends it (or, with endsAtSignal, at the
// first signal sent to it). What a launch left is played by `leftInSession`
// (processes of its lineage that live on after its own end; the first of
// them is the one that listens while it serves, or that runs the daemon's
// file with `leftRunsDaemon`).
class FakeProcess : public platform::FollowedProcess
{
public:
    FakeProcess(qint64 pid, bool launch) : FollowedProcess(pid, launch) {}

    QList<int> signalsSent;          // to all of it
    Serving serving = Serving::No;
    bool endsAtSignal = false;
    bool deaf = false;               // no signal reaches it
    QList<qint64> leftInSession;     // processes of its lineage that live on
    bool leftRunsDaemon = false;     // the first of them runs the daemon's file

    bool sendSignal(int signal) override
    {
        if (hasEnded() || deaf)
            return false;
        signalsSent << signal;
        if (endsAtSignal) {
            leftInSession.clear();
            finish(End{true, signal});
        }
        return true;
    }
    int signalAll(int signal, qint64 = 0) override
    {
        if (deaf || !livesOn())
            return 0;
        const int reached = int(!hasEnded()) + int(isLaunch() ? leftInSession.size() : 0);
        if (hasEnded()) {
            signalsSent << signal;
            if (endsAtSignal)
                leftInSession.clear();
            return reached;
        }
        sendSignal(signal);
        return reached;
    }
    int signalNew(int, qint64 = 0) override { return 0; }
    std::optional<platform::ProcessInfo> listeningMember() const override
    {
        if (!isLaunch() || !hasEnded() || leftInSession.isEmpty() || serving != Serving::Yes)
            return std::nullopt;
        return left();
    }
    std::optional<platform::ProcessInfo> programMember() const override
    {
        if (!isLaunch() || !leftRunsDaemon || leftInSession.isEmpty())
            return std::nullopt;
        return left();
    }
    bool livesOn() override { return !hasEnded() || (isLaunch() && !leftInSession.isEmpty()); }
    QList<qint64> processes() const override
    {
        QList<qint64> pids;
        if (!hasEnded())
            pids << pid();
        return pids + leftInSession;
    }
    Serving serves() const override
    {
        return !hasEnded() || (isLaunch() && !leftInSession.isEmpty()) ? serving : Serving::No;
    }
    bool waitForEnd(int) override { return hasEnded(); }
    bool waitUntilGone(int) override { return !livesOn(); }
    bool checkEnd() override { return hasEnded(); }

    // It ends (a launch: with this status; another with it when it is a
    // child of the program's).
    void finish(End end = End{false, 0}) { takeEnd(isLaunch() || child ? std::optional<End>(end) : std::nullopt); }
    bool child = false;

private:
    platform::ProcessInfo left() const
    {
        platform::ProcessInfo process;
        process.pid = leftInSession.first();
        process.startTime = 1000 + process.pid;
        return process;
    }
};
