#pragma once

#include "DaemonFixture.h"
#include "HttpTestServer.h"
#include "TempHome.h"
#include "UpdaterCatalog.h"

#include "update/UpdaterHost.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

class AppBase;

// Stands in for the main window as the update engine's host: proxy options
// and the daemon's version line are whatever the test sets.
class TestUpdaterHost : public UpdaterHost
{
public:
    ProxySettings proxySettings;
    QString versionLine;
    bool silent = false;
    int versionQueries = 0;

    ProxySettings proxy() override { return proxySettings; }
    QString daemonVersionLine() override
    {
        ++versionQueries;
        return versionLine;
    }
    bool daemonSilent() override { return silent; }
};

// Everything an update test needs, made fresh and torn down again: a temporary
// home, an App whose update properties point at a local HTTP server and at a
// working folder holding the stand-in daemon, an updater catalog the stand-in
// reads (RADURIR_CATALOG), and a TestUpdaterHost installed as every engine's
// default host. Processes started from the working folder are killed at the end.
class UpdaterTestBed
{
public:
    static constexpr const char* kFolder = "/tolvane/online_update/version_2.1/";

    UpdaterTestBed();
    ~UpdaterTestBed();
    UpdaterTestBed(const UpdaterTestBed&) = delete;
    UpdaterTestBed& operator=(const UpdaterTestBed&) = delete;

    bool isValid() const { return m_valid; }

    AppBase* app() const { return m_app; }
    TempHome& home() { return m_home; }
    DaemonFixture& daemon() { return m_daemon; }
    HttpTestServer& server() { return m_server; }
    UpdaterCatalog& catalog() { return m_catalog; }
    TestUpdaterHost& host() { return m_host; }
    QString workingDir() const;

    // The update server's files: "Tolvane_version.txt", "gandry_engine_osx_version.txt",
    // "gandry_engine_osx.tar.gz" in kFolder.
    void setAppVersionFile(const HttpTestServer::Route& route);
    void setEngineVersionFile(const HttpTestServer::Route& route);
    void setDaemonPackage(const HttpTestServer::Route& route);
    static QString appVersionPath();
    static QString engineVersionPath();
    static QString daemonPackagePath();

    // Sets an environment variable for the rest of the test (restored at the end),
    // e.g. RADURIR_UPDATER_SLEEP or RADURIR_UPDATER_FAIL; an empty value unsets it.
    void setEnv(const char* name, const QByteArray& value);

    // A file in the working folder, or an empty array when missing.
    QByteArray workingFile(const QString& relativePath) const;

private:
    TempHome m_home;
    DaemonFixture m_daemon;
    HttpTestServer m_server;
    UpdaterCatalog m_catalog;
    TestUpdaterHost m_host;
    AppBase* m_app = nullptr;
    bool m_ownsApp = false;
    bool m_valid = false;
    QList<QPair<QByteArray, QByteArray>> m_savedEnv;   // name, old value (null: unset)
};
