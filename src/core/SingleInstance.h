#pragma once

#include "platform/LockFile.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

class QLocalSocket;
class QSocketNotifier;
class QTimer;

// One program per user. The first launch listens on a local socket in
// $XDG_RUNTIME_DIR (else in a private folder of the user's); a later launch
// hands its request ("Serv", "Wind", "Log", "Plug" or "raise") to it and
// ends. Both sides deal only with processes of the same user: the listener
// hears no one else, and a launch trusts no answer from anyone else. The
// listener holds a few connections at a time, ends those that stay silent,
// and keeps listening whatever a peer does.
//
// The first program is the one that holds the lock file beside the socket.
// The lock fails closed: a lock file that is no regular file of the user's,
// or that cannot be opened or locked, counts as held by another program.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    explicit SingleInstance(QObject* parent = nullptr);
    ~SingleInstance() override;

    enum Outcome {
        Forwarded,    // a running program took the request: end this launch
        Listening,    // this is the first program
        NoAnswer,     // another program holds the place but does not answer
        LockRefused,  // the lock file cannot be trusted (lockOutcome()) and nobody answers: end this launch
        Unavailable   // no socket could be made; go on alone
    };

    // Hands the request to a running program (once it has answered), else
    // starts listening. NoAnswer: the program holding the place did not
    // answer within the time given. LockRefused: no program could hold the
    // lock and none answered within RefusedWait. Listening without a lock
    // (none can be made there): lockOutcome() says why.
    Outcome Claim(const QString& request, int timeoutMs = 5000);
    // How long a launch that finds the lock file refused waits for an answer:
    // only a program that took the lock before it went bad may give one.
    static constexpr int RefusedWait = 1000;
    // The lock file's path and what taking it last gave.
    QString lockPath() const;
    platform::LockFile::Outcome lockOutcome() const { return m_lockOutcome; }

    // Requests are handed to the handler as they come; those that came before
    // the handler was set are handed over now, in order. A handler that answers
    // false cannot take the request yet: it is offered again a moment later.
    void setHandler(std::function<bool(const QString&)> handler);
    // Hands a request of this program's own to the handler, after those that
    // came before it. While the handler cannot take requests, one that is
    // already waiting is not queued again: it is carried out once.
    void post(const QString& request);

    // The requests a running program accepts.
    static bool isRequest(const QString& text);

    // The activation token that goes with this launch's request: the one the
    // desktop gave it (XDG_ACTIVATION_TOKEN), with which the running program
    // may bring its window to the front on Wayland.
    void setActivationToken(const QString& token);
    // While the handler carries out a request: the token that came with it
    // (empty when none).
    QString activationToken() const { return m_deliveringToken; }

    // The line a launch sends: the request, and a blank and the token when
    // there is one fit to send (printable ASCII without blanks, not too long).
    static QByteArray requestLine(const QString& request, const QString& token);
    // A line received: its request and token. False when the request is not
    // one a program accepts or the token is not fit; nothing is set then.
    static bool parseRequestLine(const QByteArray& line, QString* request, QString* token);
    static constexpr int MaxTokenLength = 400;

    // The socket's path: the runtime folder / "tolvane-" + the user's id;
    // empty when there is no runtime folder.
    static QString serverName();
    // $XDG_RUNTIME_DIR when it is a folder of the user's that nobody else
    // may write in; else "tolvane-" + the user's id in the temporary folder,
    // a folder of the user's with mode 0700, made (or made again in place of
    // a link, a file, or a folder that others could write in) when needed.
    // Empty when neither can be had (another user holds that name); `why`
    // then says why.
    static QString runtimeFolder(QString* why = nullptr);

    // Who the process at the other end of a connected local socket runs as
    // (its user id from SO_PEERCRED; -1 when unknown). Tests put a stand-in
    // here to play a peer of another user.
    using PeerUser = std::function<qint64(qintptr descriptor)>;
    void setPeerUser(PeerUser reader);

    // At most this many connections are open at once; the others wait in the
    // system's queue (of the same length) or are refused.
    static constexpr int MaxConnections = 16;
    // A connection that has sent no whole request after this long is closed.
    static constexpr int IdleTimeOut = 2000;
    // Why the last Claim answered Unavailable.
    QString problem() const { return m_problem; }
    // Connections open now (diagnostics, tests).
    int openConnections() const { return m_open; }
    bool isListening() const { return m_listener >= 0; }

private:
    bool listen(const QString& name);
    void accept();
    void closed();
    void read(QLocalSocket* socket);
    void queue(const QString& request, const QString& token);
    void deliver();
    bool isOurs(qintptr descriptor) const;

    QString m_name;
    QString m_problem;
    std::unique_ptr<platform::LockFile> m_lock;   // held while this is the first program
    platform::LockFile::Outcome m_lockOutcome;
    int m_listener = -1;
    QSocketNotifier* m_notifier = nullptr;
    QTimer* m_retry = nullptr;   // accepting again after the system ran out of descriptors
    int m_open = 0;
    std::function<bool(const QString&)> m_handler;
    struct Pending {
        QString request;
        QString token;
    };
    QList<Pending> m_pending;
    QString m_token;             // sent with this launch's request
    QString m_deliveringToken;   // came with the request carried out now
    bool m_delivering = false;
    bool m_refused = false;      // the handler could not take the last request offered
    PeerUser m_peerUser;
};
