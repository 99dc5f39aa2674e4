/*
 * Passes the given signals to the event loop. The handler writes each signal number as one byte
 * into one end of a socket pair. A notifier on the other end reads these bytes and emits
 * quitRequested. The socket pair is file-level state, so only the first instance installs
 * handlers. Its destructor resets those signals to their default action and closes both ends.
 */
#include "platform/QuitSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {

// The write end is all a signal handler may touch.
int pipeEnds[2] = {-1, -1};

void onSignal(int number)
{
    // Restoring errno keeps the write from changing what the interrupted code sees.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    // After the destructor closes the ends, a late signal writes nothing. Because the socket is
    // nonblocking, a full buffer drops the byte instead of stalling the handler.
    if (pipeEnds[0] >= 0)
        [[maybe_unused]] const ssize_t written = ::write(pipeEnds[0], &byte, 1);
    errno = saved;
}

} // namespace

QuitSignals::QuitSignals(const QList<int>& signalNumbers, QObject* parent)
    : QObject(parent)
    , m_signals(signalNumbers)
{
    // A second instance, or a failed socketpair, installs nothing and leaves isListening() false.
    if (pipeEnds[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM, 0, pipeEnds) != 0)
        return;
    for (const int end : pipeEnds) {
        ::fcntl(end, F_SETFD, FD_CLOEXEC);
        ::fcntl(end, F_SETFL, ::fcntl(end, F_GETFL) | O_NONBLOCK);
    }
    m_notifier = new QSocketNotifier(pipeEnds[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitSignals::readSignal);

    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : m_signals)
        ::sigaction(number, &action, nullptr);
}

QuitSignals::~QuitSignals()
{
    if (!m_notifier)
        return;
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int number : m_signals)
        ::sigaction(number, &action, nullptr);
    delete m_notifier;
    m_notifier = nullptr;
    for (int& end : pipeEnds) {
        ::close(end);
        end = -1;
    }
}

void QuitSignals::readSignal()
{
    unsigned char byte = 0;
    // Several signals may arrive before one wakeup. The nonblocking read fails once the socket is
    // empty, which ends the loop.
    while (::read(pipeEnds[1], &byte, 1) == 1)
        emit quitRequested(int(byte));
}

} // namespace platform
