#include "core/SingleInstance.h"

#include "TempHome.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QLocalSocket>
#include <QtTest>

#include <cstring>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// The first program's listener against peers that connect and say nothing.
class TestSingleListener : public QObject
{
    Q_OBJECT

    // Opens up to count connections that never send a byte; answers their descriptors.
    static QList<int> idlePeers(int count)
    {
        QList<int> fds;
        const QByteArray path = QFile::encodeName(SingleInstance::serverName());
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        for (int i = 0; i < count; ++i) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (fd < 0)
                break;
            if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno != EINPROGRESS) {
                ::close(fd);   // the queue is full: refused at once
                continue;
            }
            fds << fd;
        }
        return fds;
    }

    // A request as a second launch sends it, answered by the listener in this
    // same thread: the event loop runs while it waits.
    static bool request(const QString& text, int timeoutMs)
    {
        QLocalSocket socket;
        QByteArray answer;
        QObject::connect(&socket, &QLocalSocket::connected, [&] { socket.write(text.toLatin1() + '\n'); });
        QObject::connect(&socket, &QLocalSocket::readyRead, [&] { answer += socket.readAll(); });
        socket.connectToServer(SingleInstance::serverName());
        QDeadlineTimer deadline(timeoutMs);
        while (!answer.endsWith('\n') && !deadline.hasExpired()
               && socket.state() != QLocalSocket::UnconnectedState)
            QTest::qWait(20);
        return answer == "ok\n";
    }

private slots:
    void initTestCase()
    {
        // Room for the peers in this process besides the listener's own.
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }

    void idlePeersCannotStopTheListener()
    {
        TempHome home;
        SingleInstance instance;
        QCOMPARE(instance.Claim(QStringLiteral("raise"), 1000), SingleInstance::Listening);
        QStringList handled;
        instance.setHandler([&](const QString& r) {
            handled << r;
            return true;
        });

        const QList<int> peers = idlePeers(2000);
        QVERIFY(!peers.isEmpty());
        int most = 0;
        QElapsedTimer clock;
        clock.start();
        // A dock action gets through once the silent peers have been let go.
        bool served = false;
        while (!served && clock.elapsed() < 15000) {
            served = request(QStringLiteral("Serv"), 500);
            most = qMax(most, instance.openConnections());
        }
        QVERIFY2(served, qPrintable(QStringLiteral("no answer after %1 ms").arg(clock.elapsed())));
        qInfo("%lld peers connected; a request got through after %lld ms", qint64(peers.size()), clock.elapsed());
        // Requests that came in while the client had stopped waiting are carried out too.
        QTRY_VERIFY(!handled.isEmpty());
        QCOMPARE(handled.count(QStringLiteral("Serv")), handled.size());
        QVERIFY(most <= SingleInstance::MaxConnections);
        QVERIFY(instance.isListening());
        QVERIFY(QFile::exists(SingleInstance::serverName()));
        for (int fd : peers)
            ::close(fd);

        // A peer that sends garbage or too much is let go; the next request still comes.
        QLocalSocket rude;
        rude.connectToServer(SingleInstance::serverName());
        QVERIFY(rude.waitForConnected(1000));
        rude.write(QByteArray(200, 'x'));
        rude.waitForBytesWritten(500);
        QTRY_VERIFY(rude.state() == QLocalSocket::UnconnectedState);
        QVERIFY(request(QStringLiteral("Log"), 3000));
        QTRY_VERIFY(handled.contains(QStringLiteral("Log")));
    }
};

QTEST_GUILESS_MAIN(TestSingleListener)
#include "tst_singlelistener.moc"
