/*
 * Watches one folder through a nonblocking inotify descriptor and turns its events into the opened
 * and lost signals. watch() clears any earlier watch, adds a folder-only watch for openings and
 * for the folder going, and hands the descriptor to a QSocketNotifier, which calls readEvents()
 * when it is readable. stop() deletes the notifier before closing the descriptor.
 */
#include "platform/FolderWatch.h"

#include <QFile>
#include <QSocketNotifier>

#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/inotify.h>
#include <unistd.h>

namespace platform {

FolderWatch::FolderWatch(QObject* parent)
    : QObject(parent)
{
}

FolderWatch::~FolderWatch()
{
    stop();
}

bool FolderWatch::watch(const QString& folder, const QString& fileName)
{
    // Releases the earlier descriptor and notifier before new ones replace them.
    stop();
    m_error.clear();
    if (folder.isEmpty() || fileName.isEmpty())
        return false;
    m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // The folder as the user named it: a link to a folder leads to that one.
    if (::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(),
                            IN_OPEN | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR)
        < 0) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        ::close(m_fd);
        m_fd = -1;
        return false;
    }
    m_name = QFile::encodeName(fileName);
    m_notifier = new QSocketNotifier(qintptr(m_fd), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &FolderWatch::readEvents);
    return true;
}

void FolderWatch::stop()
{
    delete m_notifier;
    m_notifier = nullptr;
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

void FolderWatch::readEvents()
{
    // Room for sixteen events with the longest names; the loop below keeps reading until the queue
    // is empty.
    alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
    bool open = false;
    bool gone = false;
    for (;;) {
        const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        // With IN_NONBLOCK an empty queue gives -1 with EAGAIN, which ends the loop.
        if (got <= 0)
            break;
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // An overflow may have dropped an opening, so it counts as one.
            if (event->mask & IN_Q_OVERFLOW)
                open = true;
            if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT))
                gone = true;
            // The name comes padded with NULs to its length.
            if ((event->mask & IN_OPEN) && !(event->mask & IN_ISDIR) && event->len > 0
                && ::strnlen(event->name, event->len) < event->len
                && std::strcmp(event->name, m_name.constData()) == 0)
                open = true;
            // Each record is its header plus len bytes of padded name: a 16-byte header with len
            // 16 moves at by 32.
            at += ssize_t(sizeof(inotify_event)) + ssize_t(event->len);
        }
    }
    // Stopping before emitting means a slot that calls watch() again keeps its new watch.
    if (gone)
        stop();
    if (open)
        emit opened();
    if (gone)
        emit lost();
}

} // namespace platform
