#pragma once

#include "platform/FollowedProcess.h"
#include "platform/Launch.h"

#include <QList>
#include <QString>

#include <optional>

// A process the daemon service follows (a daemon found, or one a launch
// left), played by the test: nothing runs and nothing is signalled. It
// records what it was sent, serves once the test says so, and ends when the
// test ends it (or, with endsAtSignal, at the first signal sent to it).
class FakeProcess : public platform::FollowedProcess
{
public:
    explicit FakeProcess(qint64 pid) : FollowedProcess(pid) {}

    QList<int> signalsSent;
    Serving serving = Serving::No;
    bool endsAtSignal = false;
    bool deaf = false;      // no signal reaches it
    bool child = false;     // a child of the program's: its end comes with its status

    bool sendSignal(int signal) override
    {
        if (hasEnded() || deaf)
            return false;
        signalsSent << signal;
        if (endsAtSignal)
            finish(End{true, signal});
        return true;
    }
    Serving serves() const override { return hasEnded() ? Serving::No : serving; }
    bool waitForEnd(int) override { return hasEnded(); }
    bool checkEnd() override { return hasEnded(); }

    // It ends (with this status when it is a child of the program's).
    void finish(End end = End{false, 0}) { takeEnd(child ? std::optional<End>(end) : std::nullopt); }
};

// A launch, played by the test: its first process (pid) and what it leaves
// in its lineage after its own end (`leftInSession`, processes that live on;
// the first of them is the one that listens while the launch serves, or
// that runs the daemon's file with `leftRunsDaemon`).
class FakeLaunch : public platform::Launch
{
public:
    explicit FakeLaunch(qint64 pid) : Launch(pid) {}

    QList<int> signalsSent;          // to all of it
    Serving serving = Serving::No;
    bool endsAtSignal = false;
    bool deaf = false;               // no signal reaches it
    QList<qint64> leftInSession;     // processes of its lineage that live on
    bool leftRunsDaemon = false;     // the first of them runs the daemon's file
    QString daemonFile;              // ... which is this (the service's working folder's)

    void look() override {}
    QList<platform::ProcessInfo> members() const override
    {
        QList<platform::ProcessInfo> all;
        if (!hasEnded())
            all << process(pid());
        for (const qint64 left : leftInSession)
            all << process(left);
        return all;
    }
    Serving serves() const override { return livesOnNow() ? serving : Serving::No; }
    QList<Member> others() const override
    {
        if (!hasEnded() || leftInSession.isEmpty())
            return {};
        platform::ProcessInfo left = process(leftInSession.first());
        left.executable = leftRunsDaemon ? daemonFile : QStringLiteral("/usr/bin/helper");
        return {Member{left, serving}};
    }
    bool livesOn() override { return livesOnNow(); }
    int signalAll(int signal, qint64 = 0) override
    {
        if (deaf || !livesOnNow())
            return 0;
        const int reached = int(!hasEnded()) + int(leftInSession.size());
        signalsSent << signal;
        if (endsAtSignal) {
            leftInSession.clear();
            finish(End{true, signal});
        }
        return reached;
    }
    int signalNew(int, qint64 = 0) override { return 0; }
    bool waitForEnd(int) override { return hasEnded(); }
    bool checkEnd() override { return hasEnded(); }
    bool waitUntilGone(int) override { return !livesOnNow(); }

    // Its first process ends with this status.
    void finish(End end = End{false, 0}) { takeEnd(end); }

private:
    bool livesOnNow() const { return !hasEnded() || !leftInSession.isEmpty(); }
    static platform::ProcessInfo process(qint64 pid)
    {
        platform::ProcessInfo process;
        process.pid = pid;
        process.startTime = 1000 + pid;
        return process;
    }
};
