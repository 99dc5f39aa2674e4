#pragma once

#include <QLockFile>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

class QLocalServer;
class QLocalSocket;

// One program per user. The first launch listens on a local socket in
// $XDG_RUNTIME_DIR; a later launch hands its request ("Serv", "Wind", "Log",
// "Plug" or "raise") to it and ends. Only processes of the same user are
// heard.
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

    // Hands the request to a running program, else starts listening.
    Outcome Claim(const QString& request, int timeoutMs = 5000);

    // Requests are handed to the handler as they come; those that came before
    // the handler was set are handed over now, in order. A handler that answers
    // false cannot take the request yet: it is offered again a moment later.
    void setHandler(std::function<bool(const QString&)> handler);

    // The requests a running program accepts.
    static bool isRequest(const QString& text);

    // The socket's path: $XDG_RUNTIME_DIR (else the temporary folder) /
    // "tolvane-" + the user's id.
    static QString serverName();

private:
    bool send(const QString& request, int timeoutMs);
    void accept();
    void read(QLocalSocket* socket);
    void deliver();

    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
    std::function<bool(const QString&)> m_handler;
    QStringList m_pending;
    bool m_delivering = false;
};
