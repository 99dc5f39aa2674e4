#pragma once

#include <QLockFile>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

class QLocalSocket;
class QSocketNotifier;
class QTimer;

// One program per user. The first launch listens on a local socket in
// $XDG_RUNTIME_DIR; a later launch hands its request ("Serv", "Wind", "Log",
// "Plug" or "raise") to it and ends. Only processes of the same user are
// heard. The listener holds a few connections at a time, ends those that
// stay silent, and keeps listening whatever a peer does.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    explicit SingleInstance(QObject* parent = nullptr);
    ~SingleInstance() override;

    enum Outcome {
        Forwarded,   // a running program took the request: end this launch
        Listening,   // this is the first program
        NoAnswer,    // another program holds the place but does not answer
        Unavailable  // no socket could be made; go on alone
    };

    // Hands the request to a running program (once it has answered), else
    // starts listening. NoAnswer: the program holding the place did not
    // answer within the time given.
    Outcome Claim(const QString& request, int timeoutMs = 5000);

    // Requests are handed to the handler as they come; those that came before
    // the handler was set are handed over now, in order. A handler that answers
    // false cannot take the request yet: it is offered again a moment later.
    void setHandler(std::function<bool(const QString&)> handler);
    // Hands a request of this program's own to the handler, after those that
    // came before it.
    void post(const QString& request);

    // The requests a running program accepts.
    static bool isRequest(const QString& text);

    // The socket's path: $XDG_RUNTIME_DIR (else the temporary folder) /
    // "tolvane-" + the user's id.
    static QString serverName();

    // At most this many connections are open at once; the others wait in the
    // system's queue (of the same length) or are refused.
    static constexpr int MaxConnections = 16;
    // A connection that has sent no whole request after this long is closed.
    static constexpr int IdleTimeOut = 2000;
    // Connections open now (diagnostics, tests).
    int openConnections() const { return m_open; }
    bool isListening() const { return m_listener >= 0; }

private:
    bool listen(const QString& name);
    void accept();
    void closed();
    void read(QLocalSocket* socket);
    void deliver();

    std::unique_ptr<QLockFile> m_lock;
    int m_listener = -1;
    QSocketNotifier* m_notifier = nullptr;
    QTimer* m_retry = nullptr;   // accepting again after the system ran out of descriptors
    int m_open = 0;
    std::function<bool(const QString&)> m_handler;
    QStringList m_pending;
    bool m_delivering = false;
};
