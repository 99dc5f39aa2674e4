#pragma once

#include "platform/ProcessList.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class QThread;
class QTimer;

namespace platform {
class FolderWatch;
}

// Looks for the daemon's process while none is known, without the main
// thread ever reading the process table: a look runs on a thread of its own
// and its answer arrives on the event loop. While searching, a look follows
// every opening of the daemon's file in the working folder (a daemon started
// from there) and a slow safety look comes every SafetyInterval (one started
// any other way); in between nothing runs at all. Where the folder cannot be
// watched, the safety looks come every UnwatchedInterval instead. However a
// daemon came to be (a process that exec'd it long after it began
// included), the looks find it within ExecInterval.
class DaemonFinder : public QObject
{
    Q_OBJECT
public:
    explicit DaemonFinder(QObject* parent = nullptr);
    ~DaemonFinder() override;

    // What a look saw.
    struct Look {
        QList<platform::ProcessInfo> named;   // the user's processes running a program of the daemon's name
        int number = 0;                       // which look (looks() when it began)
    };

    // The working folder and the daemon's file name in it.
    void setProgram(const QString& folder, const QString& binary);
    // A test's table: looks read it at once, on this thread (not owned;
    // nullptr: /proc, on the finder's thread).
    void setTable(platform::ProcessTable* table);
    // Where the finder's thread reads the process table (tests: a folder
    // laid out as /proc).
    void setProcessRoot(const QString& root);
    // Searching: the folder watched and the safety looks made. Off while the
    // daemon is known (its one process is read instead).
    void setSearching(bool on);
    bool isSearching() const { return m_searching; }
    // One look as soon as may be; looks asked while one runs make one more.
    // A full look reads every process again.
    void look(bool full = false);
    // Whether a look has answered since the program was set.
    bool hasLooked() const { return m_looked; }
    // Whether the folder is being watched for openings of the daemon's file.
    bool watchesFolder() const;
    // How many looks were begun; a look's number is this count once it has
    // begun, so a look numbered above an earlier count began after that moment.
    int looks() const { return m_looks; }
    // How often the safety looks come now.
    int lookInterval() const;

    int SafetyInterval = 10000;
    // Without the folder's watch: a daemon started from the folder is a new
    // process, which these looks read (few processes each, so often is cheap).
    int UnwatchedInterval = 1000;
    // How long, at most, between two looks at a process for an exec: one
    // read of its program link, in turn with the others (the looks share
    // them out), the steady cost of finding a daemon that a process exec'd
    // long after it began.
    int ExecInterval = 50000;
    // After an opening, another full look this much later (the process may
    // not be named like its new program yet when the first one runs).
    int FollowUp = 300;

signals:
    void looked(const DaemonFinder::Look& look);
    // A line for the debug log: the folder's watch failed (why), or works again.
    void note(const QString& line);

private:
    void deliver(const Look& look);
    void watchFolder();
    void arm();
    void armTimer();

    QString m_folder;
    QString m_binary;
    platform::ProcessTable* m_table = nullptr;
    bool m_searching = false;
    bool m_looked = false;
    bool m_running = false;     // a look is under way on the thread
    bool m_again = false;       // ... and another was asked meanwhile
    bool m_againFull = false;
    bool m_watchFailed = false; // told that the folder cannot be watched
    int m_looks = 0;
    quint64 m_generation = 0;   // bumped when the program changes: older answers are dropped
    platform::FolderWatch* m_watch = nullptr;
    QTimer* m_safety = nullptr;
    QTimer* m_followUp = nullptr;
    QThread* m_thread = nullptr;
    QObject* m_worker = nullptr;   // lives on m_thread
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};

Q_DECLARE_METATYPE(DaemonFinder::Look)
