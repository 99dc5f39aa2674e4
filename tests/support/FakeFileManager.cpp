/*
 * Runs a private dbus-daemon as the test's child and reads the address it prints. FakeFileManager
 * and FakeTrayHost each do the same in steps: create a Service object, move it onto their own
 * QThread, open a named connection to that bus, export the Service there and own a well-known
 * name. Their destructors undo this in reverse order: they drop the connection, stop the thread,
 * then delete the Service.
 */
#include "FakeFileManager.h"

#include "ChildProcesses.h"
#include "Patience.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QMutexLocker>
#include <QProcess>
#include <QStandardPaths>

PrivateSessionBus::PrivateSessionBus()
{
    // findExecutable searches PATH; when dbus-daemon is absent, m_address stays empty, so
    // isRunning() answers false.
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
    // The configuration makes a session bus listening on a socket in the temporary folder, with a
    // default policy that lets anyone send anywhere, own any name and eavesdrop.
    file.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig>\n  <type>session</type>\n");
    file.write("  <listen>unix:dir=" + m_dir.path().toUtf8() + "</listen>\n");
    file.write("  <policy context=\"default\">\n    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
               "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n  </policy>\n</busconfig>\n");
    file.close();

    // In the foreground, as the test's child: it ends with the test even
    // when the test is killed.
    m_daemon.setProgram(program);
    // --print-address=1 makes the daemon write its address, ending in a newline, to descriptor 1,
    // which is read below.
    m_daemon.setArguments({QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                           QStringLiteral("--print-address=1")});
    m_daemon.setProcessChannelMode(QProcess::SeparateChannels);
    childprocesses::endWithTest(m_daemon);
    m_daemon.start();
    if (!m_daemon.waitForStarted(Patience)) {
        m_error = QStringLiteral("dbus-daemon did not start: ") + m_daemon.errorString();
        return;
    }
    QByteArray printed;
    // Reading stops at the first newline, when the daemon exits, or after 60 seconds with no new
    // output, so a daemon that never prints cannot hang the test.
    while (!printed.contains('\n') && m_daemon.state() == QProcess::Running && m_daemon.waitForReadyRead(60000))
        printed += m_daemon.readAllStandardOutput();
    // An empty address is the only failure signal after start; the daemon's stderr is added to the
    // error to show why.
    m_address = QString::fromLocal8Bit(printed).trimmed();
    if (m_address.isEmpty())
        m_error = QStringLiteral("dbus-daemon printed no address: ")
            + QString::fromLocal8Bit(m_daemon.readAllStandardError());
}

PrivateSessionBus::~PrivateSessionBus()
{
    // When the constructor failed before starting, or the daemon already died, there is nothing to
    // stop.
    if (m_daemon.state() == QProcess::NotRunning)
        return;
    m_daemon.terminate();
    // SIGTERM first; only if the daemon is still there after 10 seconds is it killed.
    if (!m_daemon.waitForFinished(10000)) {
        m_daemon.kill();
        m_daemon.waitForFinished();
    }
}

class FakeFileManager::Service : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    // Slots run on the fake's thread while calls() reads from the test's thread, so both sides
    // take this lock.
    mutable QMutex mutex;
    QStringList calls;

public slots:
    // The second argument is ignored; only the method and its URIs are recorded.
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
    // With the Service living in m_thread, incoming calls are handled by that thread's event loop,
    // so a test thread blocked on its own call is still answered.
    m_service->moveToThread(&m_thread);
    m_thread.start();
    QDBusConnection bus = QDBusConnection::connectToBus(busAddress, QStringLiteral("fake-file-manager"));
    // The steps short-circuit, so a failed connection or export skips the rest and leaves
    // m_registered false.
    m_registered = bus.isConnected()
        && bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), m_service,
                              QDBusConnection::ExportAllSlots)
        && bus.registerService(QStringLiteral("org.freedesktop.FileManager1"));
}

FakeFileManager::~FakeFileManager()
{
    // Disconnecting first stops new calls from arriving; deleting the Service only after wait()
    // means no slot is running on it.
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-file-manager"));
    m_thread.quit();
    m_thread.wait();
    delete m_service;
}

QStringList FakeFileManager::calls() const
{
    // Returns a copy taken under the lock, so the caller keeps a snapshot.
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
    // Fixed answers: a host is always reported as registered, and the item list is always empty.
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList items() const { return {}; }

public slots:
    // Registrations are accepted but not kept.
    void RegisterStatusNotifierItem(const QString&) {}
    void RegisterStatusNotifierHost(const QString&) {}
};

FakeTrayHost::FakeTrayHost(const QString& busAddress)
{
    m_service = new Service;
    m_service->moveToThread(&m_thread);
    m_thread.start();
    QDBusConnection bus = QDBusConnection::connectToBus(busAddress, QStringLiteral("fake-tray-host"));
    // Properties are exported as well, so callers can read the three properties above over the
    // bus.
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
