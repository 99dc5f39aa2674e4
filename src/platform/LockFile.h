#pragma once

#include <QMetaType>
#include <QString>

namespace platform {

// A lock that one program of the user holds at a time: an flock on a file,
// which the system lets go with the process however it ends. The file is
// opened without blocking and never through a link, and only a regular file
// of the user's is locked. Whatever else stands at its name, or a file that
// cannot be opened or locked, counts as held by another program: a lock
// fails closed, never open.
class LockFile
{
public:
    enum class Status {
        Held,         // this process holds it
        Busy,         // another process holds it
        Refused,      // something there is no lock of ours (see Problem): taken as held elsewhere
        CannotExist,  // nothing there and none can be made (a read-only folder): nobody can hold it
        NoFolder,     // the folder it belongs in is missing
    };
    // Why a lock was refused or cannot exist.
    enum class Problem {
        None,
        Folder,        // a folder stands at its name
        Link,          // a link stands at its name
        Special,       // a pipe, device or socket stands at its name
        OtherOwner,    // a file of another user
        CannotOpen,    // it is there but cannot be opened (errorNumber says why)
        CannotLock,    // it was opened but the system refuses to lock it
        CannotCreate,  // it is not there and cannot be made
    };
    struct Outcome {
        Status status = Status::NoFolder;
        Problem problem = Problem::None;
        int errorNumber = 0;   // errno of the call that failed, 0 when none did
        bool operator==(const Outcome&) const = default;
    };

    explicit LockFile(const QString& path);
    ~LockFile();
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;

    QString path() const { return m_path; }

    // Takes the lock when it can; held already, checks that it still holds
    // the lock of the file at its name. When that file was removed, or a new
    // regular file of the user's stands there, the new file is locked, and
    // only then the old lock let go (a folder made again has a new file);
    // when another program holds the new file, this one has lost the lock
    // (Busy). Whatever else happens to the name (a folder, a link, another
    // user's file, a file nobody can open or lock, none that can be made),
    // the lock in hand is kept: no other program can hold it.
    Outcome tryLock();
    bool isHeld() const { return m_fd >= 0; }
    // Lets go of the lock; the file stays (removing it while another
    // program waits on it would let a third lock another file).
    void release();
    // The held file's descriptor (-1 when not held).
    int descriptor() const { return m_fd; }

    // The system's words for an outcome's error number, empty when none.
    static QString systemWords(const Outcome& outcome);

private:
    enum class Held { Ours, Replaced };
    // Whether the file at the name is still the one locked.
    Held heldNow() const;
    // Opens and locks the file at the name (none held).
    Outcome lockNew();

    QString m_path;
    int m_fd = -1;
};

} // namespace platform

Q_DECLARE_METATYPE(platform::LockFile::Outcome)
