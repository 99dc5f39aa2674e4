#pragma once

#include "platform/ProcessList.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

class QProcess;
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
    // their parent) since the last look, and the children that ended since.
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
// process of the machine; where the kernel keeps no such lists, one listing
// of every process made on a worker, never on the event loop's thread),
// tells the lineages of its launches what came to them, and reaps by their
// ids the orphans it adopted that ended; never with a wait for any child.
// The children it leaves to others are known by their ids: those it started
// itself whose end another takes in (Qt's processes, which the program's
// shells register: startedHere()), and those claimed by their follower.
class Reaper : public QObject
{
    Q_OBJECT
public:
    // The one, on the main thread (made on first use).
    static Reaper& instance();
    ~Reaper() override;
    // Makes the program a child subreaper and has SIGCHLD tell it when a
    // child ends; once. Whether it is a subreaper.
    bool enable();
    bool isSubreaper() const { return m_subreaper; }

    // Looks at the program's children (see above): with the kernel's lists,
    // now; without them, a listing of every process is asked of a worker (one
    // at a time), and the look is made when it comes (listed()).
    void look();
    // The children seen at the last look, live and ended ones not reaped, by
    // rising id.
    QList<ProcessInfo> children() const;
    // A process and every process below it, each read from its stat line, at
    // most `most` of them; zombies are left in. With the kernel's lists, read
    // now; without them, the children come from the last listing, each read
    // again (still there, still that parent's child).
    QList<ProcessInfo> tree(const ProcessInfo& root, int most = 256) const;
    // A look made now, on this thread, whatever it costs: without the
    // kernel's lists, with a listing made here (the program's end, which
    // waits without the event loop).
    void lookNow();

    // A child whose end its follower takes in itself, until released (then
    // reaped here once it has ended).
    void claim(qint64 pid);
    void release(qint64 pid);

    void addLineage(Lineage* lineage);
    void removeLineage(Lineage* lineage);
    // A session that orphans of no launch of ours came from: whatever else
    // comes from it is none of a launch's either.
    bool isForeignSession(qint64 session) const { return m_foreignSessions.contains(session); }

    // Children the program starts itself whose ends another takes in (a
    // QProcess: Qt waits for it by its id). beginStart() before the start,
    // endStart() with its id once it is known (0: nothing started); nothing
    // that is not known is reaped meanwhile. forgetStart() once its end has
    // been taken in. Any thread.
    static void beginStart();
    static void endStart(qint64 pid);
    static void forgetStart(qint64 pid);
    static bool isStartedHere(qint64 pid);
    // Starts a QProcess so: known from before its start until the object is
    // gone (Qt has taken its end in by then). Any thread.
    static void start(QProcess& process, const QString& program, const QStringList& arguments);

signals:
    // A child ended (SIGCHLD), after the look it caused where that is made now.
    void childEnded();
    // A listing made on a worker came, and the look it was for was made.
    void listed();

private:
    explicit Reaper(QObject* parent);
    void onSignal();
    // The look itself, over the program's children as read.
    void lookAt(const QList<ProcessInfo>& children);
    void askListing();
    void takeListing(const ChildrenIndex& index);

    bool m_enabled = false;
    bool m_subreaper = false;
    QSocketNotifier* m_notifier = nullptr;
    QHash<qint64, ProcessInfo> m_last;   // the children at the last look, by id
    QSet<qint64> m_claims;
    QList<Lineage*> m_lineages;
    QList<qint64> m_foreignSessions;     // the latest few
    // Without the kernel's lists of children: the last listing, and whether
    // one is under way (and another asked meanwhile).
    ChildrenIndex m_index;
    bool m_listing = false;
    bool m_listAgain = false;
};

} // namespace platform
