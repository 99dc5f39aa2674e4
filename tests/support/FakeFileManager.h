#pragma once

#include <QMutex>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

// A private D-Bus session bus for one test: its own dbus-daemon, with a
// configuration that activates no service, a child of the test that ends on
// destruction (or with the test).
class PrivateSessionBus
{
public:
    PrivateSessionBus();
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    bool isRunning() const { return !m_address.isEmpty(); }
    QString address() const { return m_address; }
    QString error() const { return m_error; }

private:
    QTemporaryDir m_dir;
    QString m_address;
    QString m_error;
    QProcess m_daemon;
};

// A file manager on a bus: org.freedesktop.FileManager1 at
// /org/freedesktop/FileManager1, answering ShowItems and ShowFolders from its
// own thread, so a caller that blocks on the call is answered. Records each
// call as "Method uri1 uri2...".
class FakeFileManager
{
public:
    explicit FakeFileManager(const QString& busAddress);
    ~FakeFileManager();

    bool isRegistered() const { return m_registered; }
    QStringList calls() const;

private:
    class Service;
    QThread m_thread;
    Service* m_service = nullptr;
    bool m_registered = false;
};

// A tray host on a bus, as far as a program asks for one: a
// StatusNotifierWatcher (org.kde.StatusNotifierWatcher at
// /StatusNotifierWatcher) that tells a host is there, answering from its own
// thread. A program of Qt's on Wayland then has a system tray.
class FakeTrayHost
{
public:
    explicit FakeTrayHost(const QString& busAddress);
    ~FakeTrayHost();
    FakeTrayHost(const FakeTrayHost&) = delete;
    FakeTrayHost& operator=(const FakeTrayHost&) = delete;

    bool isRegistered() const { return m_registered; }

private:
    class Service;
    QThread m_thread;
    Service* m_service = nullptr;
    bool m_registered = false;
};
