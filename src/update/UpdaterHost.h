#pragma once

#include "core/DaemonCommands.h"

#include <QString>

#include <functional>

class QObject;

// What the update engine reads of the program: the proxy options and the
// installed daemon's version line. An engine asks its host at every command it
// builds, so a change of the proxy fields applies to the next command.
class UpdaterHost
{
public:
    virtual ~UpdaterHost() = default;
    virtual ProxySettings proxy() = 0;
    // The daemon's "-V" line without line ends, as known now; its second
    // word is the version.
    virtual QString daemonVersionLine() = 0;
    // Whether the daemon was asked and did not answer in time.
    virtual bool daemonSilent() { return false; }
    // Runs then, on the event loop, once daemonVersionLine() gives the
    // daemon's answer (or its silence), unless context has gone; nothing
    // waits meanwhile. At once when the answer is known.
    virtual void whenDaemonVersionKnown(QObject* context, std::function<void()> then)
    {
        (void)context;
        then();
    }
};

// The host of the program: the daemon service of the application's state,
// which owns the version line and reads the proxy from the options' owner.
// Without an application state, no proxy and no version line.
class DaemonServiceHost : public UpdaterHost
{
public:
    ProxySettings proxy() override;
    QString daemonVersionLine() override;
    bool daemonSilent() override;
    void whenDaemonVersionKnown(QObject* context, std::function<void()> then) override;
};
