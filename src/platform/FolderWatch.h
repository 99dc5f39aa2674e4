#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QSocketNotifier;

namespace platform {

// Tells when one file of a folder is opened, as running a program file opens
// it (inotify on the folder). Nothing is read on a timer: the kernel wakes the
// program only for the folder's events.
class FolderWatch : public QObject
{
    Q_OBJECT
public:
    explicit FolderWatch(QObject* parent = nullptr);
    ~FolderWatch() override;

    // Watches folder for openings of the file fileName in it, in place of
    // what was watched before; false when the folder cannot be watched (it
    // is missing, or the user's watches are used up).
    bool watch(const QString& folder, const QString& fileName);
    void stop();
    bool isWatching() const { return m_fd >= 0; }
    // Why the last watch() failed, in the system's words.
    QString errorString() const { return m_error; }

signals:
    // The file was opened, or events were lost (too many at once) and it may
    // have been.
    void opened();
    // The folder went (removed or moved): nothing is watched any more.
    void lost();

private:
    void readEvents();

    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr;
    QByteArray m_name;
    QString m_error;
};

} // namespace platform
