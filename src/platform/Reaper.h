#pragma once

#include "platform/ProcessList.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>

#include <optional>

class QSocketNotifier;

namespace platform {

// How a child of the program ended.
struct ProcessEnd {
    bool signalled = false;   // ended by a signal (else it exited)
    int code = 0;             // its exit code, or the signal's number
};

// What a launch of the program left, as the program's children see it: it
// takes as its own the children of the program that are its, and keeps the
// end of those of its own that end.
class Lineage
{
public:
    virtual ~Lineage() = default;
    // Children that came to the program (adopted: what ended before them was
    // their parent) since the last look, and the children that ended since:
    // the first are its own when all the second were.
    virtual void adopt(const QList<ProcessInfo>& appeared, const QList<ProcessInfo>& ended) = 0;
    // Whether a child of the program is one of its own.
    virtual bool isOwn(const ProcessInfo& child) const = 0;
    // A child of its own ended and was reaped: how.
    virtual void reaped(const ProcessInfo& child, const std::optional<ProcessEnd>& end) = 0;
};

// The program's children. The program is a child subreaper, as a desktop
// session's service manager is: whatever a launch of it leaves running when
// the process that started it ends (a daemon that forks and goes into the
// background, in a session and a folder of its own) comes back to it as its
// child, so it stays the program's to find and stop. Told by SIGCHLD when a
// child ends, it looks at its children (the kernel's lists, never every
// process of the machine), tells the lineages of its launches what came to
// them, and reaps by their ids the orphans it adopted that ended; never with
// a wait for any child, which would take the ends of Qt's own children. The
// children it leaves to others: those claimed (followed by their own
// follower), and those of its own session in their own process group or
// its own (Qt's processes, whose ends Qt takes).
class Reaper : public QObject
{
    Q_OBJECT
public:
    // The one, on the main thread (made on first use).
    static Reaper& instance();
    // Makes the program a child subreaper and has SIGCHLD tell it when a
    // child ends; once. Whether it is a subreaper.
    bool enable();
    bool isSubreaper() const { return m_subreaper; }

    // Looks at the program's children now (see above) and answers them,
    // live and ended ones not reaped.
    QList<ProcessInfo> look();
    // A child whose end its follower takes in itself, until released (then
    // reaped here once it has ended).
    void claim(qint64 pid);
    void release(qint64 pid);
    bool isClaimed(qint64 pid) const { return m_claims.contains(pid); }

    void addLineage(Lineage* lineage);
    void removeLineage(Lineage* lineage);
    // A session that orphans of no launch of ours came from: whatever else
    // comes from it is none of a launch's either.
    bool isForeignSession(qint64 session) const { return m_foreignSessions.contains(session); }
    // Whether a child of the program may be reaped here once it has ended:
    // not one of Qt's (in the program's session, leading its own group or
    // in the program's).
    static bool mayReap(const ProcessInfo& child, qint64 ownSession, qint64 ownGroup);
    // The program's own session and group.
    static qint64 ownSession();
    static qint64 ownGroup();

    // How many children it reaped (diagnostics, tests).
    int reapedCount() const { return m_reapedCount; }

signals:
    // A child ended (SIGCHLD), after the look it caused.
    void childEnded();

private:
    explicit Reaper(QObject* parent);
    void onSignal();

    bool m_enabled = false;
    bool m_subreaper = false;
    QSocketNotifier* m_notifier = nullptr;
    QHash<qint64, ProcessInfo> m_last;   // the children at the last look, by id
    QSet<qint64> m_claims;
    QList<Lineage*> m_lineages;
    QList<qint64> m_foreignSessions;     // the latest few
    int m_reapedCount = 0;
};

} // namespace platform
