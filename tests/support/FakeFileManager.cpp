#include "FakeFileManager.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QMutexLocker>
#include <QProcess>
#include <QStandardPaths>

#include <csignal>
#include <sys/types.h>

PrivateSessionBus::PrivateSessionBus()
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (program.isEmpty()) {
        m_error = QStringLiteral("dbus-daemon is not installed");
        return;
    }
    const QString config = m_dir.path() + QStringLiteral("/bus.conf");
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) {
        m_error = QStringLiteral("cannot write the bus configuration");
        return;
    }
    file.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig>\n  <type>session</type>\n");
    file.write("  <listen>unix:dir=" + m_dir.path().toUtf8() + "</listen>\n");
    file.write("  <policy context=\"default\">\n    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
               "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n  </policy>\n</busconfig>\n");
    file.close();

    QProcess daemon;
    daemon.start(program, {QStringLiteral("--config-file=") + config, QStringLiteral("--fork"),
                           QStringLiteral("--print-address=1"), QStringLiteral("--print-pid=1")});
    if (!daemon.waitForFinished(10000) || daemon.exitCode() != 0) {
        m_error = QStringLiteral("dbus-daemon did not start: ") + QString::fromLocal8Bit(daemon.readAllStandardError());
        return;
    }
    const QStringList lines = QString::fromLocal8Bit(daemon.readAllStandardOutput()).split(QLatin1Char('\n'),
                                                                                          Qt::SkipEmptyParts);
    if (lines.size() < 2) {
        m_error = QStringLiteral("dbus-daemon printed no address");
        return;
    }
    m_pid = lines.at(1).trimmed().toLongLong();
    m_address = lines.at(0).trimmed();
}

PrivateSessionBus::~PrivateSessionBus()
{
    if (m_pid > 1)
        ::kill(pid_t(m_pid), SIGTERM);
}

class FakeFileManager::Service : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    mutable QMutex mutex;
    QStringList calls;

public slots:
    void ShowItems(const QStringList& uris, const QString&) { record(QStringLiteral("ShowItems"), uris); }
    void ShowFolders(const QStringList& uris, const QString&) { record(QStringLiteral("ShowFolders"), uris); }

private:
    void record(const QString& method, const QStringList& uris)
    {
        QMutexLocker lock(&mutex);
        calls << (QStringList{method} + uris).join(QLatin1Char(' '));
    }
};

FakeFileManager::FakeFileManager(const QString& busAddress)
{
    m_service = new Service;
    m_service->moveToThread(&m_thread);
    m_thread.start();
    QDBusConnection bus = QDBusConnection::connectToBus(busAddress, QStringLiteral("fake-file-manager"));
    m_registered = bus.isConnected()
        && bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), m_service,
                              QDBusConnection::ExportAllSlots)
        && bus.registerService(QStringLiteral("org.freedesktop.FileManager1"));
}

FakeFileManager::~FakeFileManager()
{
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-file-manager"));
    m_thread.quit();
    m_thread.wait();
    delete m_service;
}

QStringList FakeFileManager::calls() const
{
    QMutexLocker lock(&m_service->mutex);
    return m_service->calls;
}

class FakeTrayHost::Service : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)

public:
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList items() const { return {}; }

public slots:
    void RegisterStatusNotifierItem(const QString&) {}
    void RegisterStatusNotifierHost(const QString&) {}
};

FakeTrayHost::FakeTrayHost(const QString& busAddress)
{
    m_service = new Service;
    m_service->moveToThread(&m_thread);
    m_thread.start();
    QDBusConnection bus = QDBusConnection::connectToBus(busAddress, QStringLiteral("fake-tray-host"));
    m_registered = bus.isConnected()
        && bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), m_service,
                              QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties)
        && bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
}

FakeTrayHost::~FakeTrayHost()
{
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-tray-host"));
    m_thread.quit();
    m_thread.wait();
    delete m_service;
}

#include "FakeFileManager.moc"
