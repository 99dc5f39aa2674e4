#pragma once

#include <QString>

// What the update engine reads of the main window: the proxy options and the
// installed daemon's version line. An engine asks its host at every command it
// builds, so a change of the proxy fields applies to the next command.
struct ProxySettings
{
    bool enabled = false;       // CheckProxy
    QString address;            // FieldProxyAddress
    QString port;               // FieldProxyPort
    bool authenticate = false;  // CheckProxyAuth (read only when enabled)
    QString username;           // FieldProxyUsername
    QString password;           // FieldProxyPassword
};

class UpdaterHost
{
public:
    virtual ~UpdaterHost() = default;
    virtual ProxySettings proxy() = 0;
    // The daemon's "-V" line without line ends; its second word is the version.
    virtual QString daemonVersionLine() = 0;
};

// The host of the program: the main window's proxy controls and ParseVersion().
class WindowCtrlUpdaterHost : public UpdaterHost
{
public:
    ProxySettings proxy() override;
    QString daemonVersionLine() override;
};
