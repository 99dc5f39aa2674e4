#include "core/SingleInstance.h"

#include "EnvironmentValue.h"
#include "Patience.h"
#include "TempHome.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QLockFile>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cstring>
#include <thread>

#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

// A stand-in for what may sit on the socket when a launch starts: it takes
// connections on its own thread, counts the requests, and answers them after
// a delay (never, when negative). Closes the connections it does not answer
// when `dropUnanswered` is set, as a listener whose program was just killed.
class RawListener
{
public:
    RawListener(int answerAfterMs, bool dropUnanswered)
        : m_answerAfter(answerAfterMs)
        , m_drop(dropUnanswered)
    {
        const QByteArray path = QFile::encodeName(SingleInstance::serverName());
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        ::unlink(path.constData());
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(m_fd, 16) != 0) {
            ::close(m_fd);
            m_fd = -1;
            return;
        }
        m_thread = std::thread([this] { run(); });
    }

    ~RawListener()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        for (int fd : m_peers + m_answered)
            ::close(fd);
        if (m_fd >= 0)
            ::close(m_fd);
    }

    bool isListening() const { return m_fd >= 0; }
    int requests() const { return m_requests; }

private:
    void run()
    {
        QElapsedTimer clock;
        clock.start();
        while (!m_stop) {
            pollfd entry{m_fd, POLLIN, 0};
            if (::poll(&entry, 1, 20) == 1) {
                const int peer = ::accept(m_fd, nullptr, nullptr);
                char line[64] = {};
                if (peer >= 0 && ::read(peer, line, sizeof line) > 0)
                    ++m_requests;
                if (m_drop && m_answerAfter < 0)
                    ::close(peer);
                else
                    m_peers << peer;
            }
            if (m_answerAfter >= 0 && clock.elapsed() >= m_answerAfter) {
                for (int fd : std::as_const(m_peers))
                    [[maybe_unused]] const ssize_t n = ::write(fd, "ok\n", 3);
                m_answered << m_peers;
                m_peers.clear();
            }
        }
    }

    int m_fd = -1;
    const int m_answerAfter;
    const bool m_drop;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_requests{0};
    QList<int> m_peers;
    QList<int> m_answered;
};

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

    // A launch counts as handed over only once a running program answered;
    // what is left of a killed one, holding no lock, is taken over.
    void claimAgainstWhatListens_data()
    {
        QTest::addColumn<int>("answerAfterMs");
        QTest::addColumn<bool>("dropUnanswered");
        QTest::addColumn<bool>("lockHeld");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<int>("requests");
        QTest::newRow("running program answers") << 0 << false << true << int(SingleInstance::Forwarded) << 1;
        QTest::newRow("busy program answers late, asked once")
            << 1500 << false << true << int(SingleInstance::Forwarded) << 1;
        QTest::newRow("program that never answers") << -1 << false << true << int(SingleInstance::NoAnswer) << 1;
        QTest::newRow("leftover taking connections, no lock")
            << -1 << false << false << int(SingleInstance::Listening) << 1;
        QTest::newRow("leftover closing connections, no lock")
            << -1 << true << false << int(SingleInstance::Listening) << 1;
    }

    void claimAgainstWhatListens()
    {
        QFETCH(int, answerAfterMs);
        QFETCH(bool, dropUnanswered);
        QFETCH(bool, lockHeld);
        QFETCH(int, outcome);
        QFETCH(int, requests);
        TempHome home;
        QLockFile owner(SingleInstance::serverName() + QStringLiteral(".lock"));
        if (lockHeld)
            QVERIFY(owner.tryLock(0));
        RawListener listener(answerAfterMs, dropUnanswered);
        QVERIFY(listener.isListening());

        SingleInstance instance;
        QCOMPARE(int(instance.Claim(QStringLiteral("Plug"), 3000)), outcome);
        if (outcome == SingleInstance::Listening) {
            QVERIFY(instance.isListening());
            QVERIFY(request(QStringLiteral("raise"), Patience));
        }
        QCOMPARE(listener.requests(), requests);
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
        while (!served && clock.elapsed() < Patience) {
            served = request(QStringLiteral("Serv"), 500);
            most = qMax(most, instance.openConnections());
        }
        QVERIFY2(served, qPrintable(QStringLiteral("no answer after %1 ms").arg(clock.elapsed())));
        qInfo("%lld peers connected; a request got through after %lld ms", qint64(peers.size()), clock.elapsed());
        // Requests that came in while the client had stopped waiting are carried out too.
        QTRY_VERIFY_WITH_TIMEOUT(!handled.isEmpty(), Patience);
        QCOMPARE(handled.count(QStringLiteral("Serv")), handled.size());
        QVERIFY(most <= SingleInstance::MaxConnections);
        QVERIFY(instance.isListening());
        QVERIFY(QFile::exists(SingleInstance::serverName()));
        for (int fd : peers)
            ::close(fd);

        // A peer that sends garbage or too much is let go; the next request still comes.
        QLocalSocket rude;
        rude.connectToServer(SingleInstance::serverName());
        QVERIFY(rude.waitForConnected(Patience));
        rude.write(QByteArray(200, 'x'));
        rude.waitForBytesWritten(500);
        QTRY_VERIFY_WITH_TIMEOUT(rude.state() == QLocalSocket::UnconnectedState, Patience);
        QVERIFY(request(QStringLiteral("Log"), Patience));
        QTRY_VERIFY_WITH_TIMEOUT(handled.contains(QStringLiteral("Log")), Patience);
    }

    // Without a runtime folder of the session's own (unset, missing, or open
    // to others), the socket and the lock live in a private folder of the
    // user in the temporary folder; what stood in its place is not used.
    void privateFolderWithoutRuntimeDir_data()
    {
        QTest::addColumn<QString>("runtime");
        QTest::addColumn<QString>("before");
        QTest::newRow("unset") << "unset" << "nothing";
        QTest::newRow("missing") << "missing" << "nothing";
        QTest::newRow("open to others") << "shared" << "nothing";
        QTest::newRow("own folder readable by others") << "unset" << "readable";
        QTest::newRow("own folder writable by others") << "unset" << "writable";
        QTest::newRow("link to another folder") << "unset" << "link";
        QTest::newRow("file") << "unset" << "file";
    }

    void privateFolderWithoutRuntimeDir()
    {
        QFETCH(QString, runtime);
        QFETCH(QString, before);
        TempHome home;
        QTemporaryDir temporary;
        QVERIFY(temporary.isValid());
        const EnvironmentValue tmpdir("TMPDIR", QFile::encodeName(temporary.path()));
        const QString shared = temporary.path() + QStringLiteral("/shared");
        QByteArray runtimeValue;
        if (runtime == QLatin1String("missing"))
            runtimeValue = QFile::encodeName(temporary.path() + QStringLiteral("/gone"));
        if (runtime == QLatin1String("shared")) {
            QVERIFY(QDir().mkdir(shared));
            QVERIFY(::chmod(QFile::encodeName(shared).constData(), 0777) == 0);
            runtimeValue = QFile::encodeName(shared);
        }
        const EnvironmentValue xdg("XDG_RUNTIME_DIR", runtimeValue);

        const QString folder = temporary.path() + QStringLiteral("/tolvane-") + QString::number(::getuid());
        const QByteArray native = QFile::encodeName(folder);
        const QString elsewhere = temporary.path() + QStringLiteral("/elsewhere");
        QVERIFY(QDir().mkdir(elsewhere));
        QFile keep(elsewhere + QStringLiteral("/keep"));
        QVERIFY(keep.open(QIODevice::WriteOnly));
        keep.close();
        if (before == QLatin1String("readable") || before == QLatin1String("writable")) {
            QVERIFY(QDir().mkdir(folder));
            QFile planted(folder + QStringLiteral("/tolvane-") + QString::number(::getuid()) + QStringLiteral(".lock"));
            QVERIFY(planted.open(QIODevice::WriteOnly));
            planted.write("999999\nplanted\n");
            planted.close();
            QVERIFY(::chmod(native.constData(), before == QLatin1String("readable") ? 0755 : 0777) == 0);
        } else if (before == QLatin1String("link")) {
            QVERIFY(QFile::link(elsewhere, folder));
        } else if (before == QLatin1String("file")) {
            QFile file(folder);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }

        QCOMPARE(SingleInstance::runtimeFolder(), folder);
        SingleInstance instance;
        QCOMPARE(instance.Claim(QStringLiteral("raise"), 1000), SingleInstance::Listening);
        QCOMPARE(SingleInstance::serverName(), folder + QStringLiteral("/tolvane-") + QString::number(::getuid()));
        struct stat info{};
        QVERIFY(::lstat(native.constData(), &info) == 0);
        QVERIFY(S_ISDIR(info.st_mode));
        QCOMPARE(info.st_uid, ::getuid());
        QCOMPARE(info.st_mode & 07777, mode_t(0700));
        QVERIFY(QFile::exists(SingleInstance::serverName()));
        QVERIFY(request(QStringLiteral("raise"), Patience));
        // Nothing was made in the folder a link pointed to, nor in one open to others.
        QCOMPARE(QDir(elsewhere).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{QStringLiteral("keep")});
        if (runtime == QLatin1String("shared"))
            QVERIFY(QDir(shared).isEmpty());
    }

    // A launch tells nothing to, and takes no answer from, a program of
    // another user on its socket: it becomes the first. The listener in turn
    // hears no request of another user.
    void peersOfAnotherUserAreNotTrusted()
    {
        TempHome home;
        const auto stranger = [](qintptr) { return qint64(::getuid()) + 1; };
        {
            RawListener listener(0, false);
            QVERIFY(listener.isListening());
            SingleInstance instance;
            instance.setPeerUser(stranger);
            QCOMPARE(instance.Claim(QStringLiteral("Plug"), 3000), SingleInstance::Listening);
            QVERIFY(instance.isListening());
            QCOMPARE(listener.requests(), 0);
        }

        SingleInstance first;
        QCOMPARE(first.Claim(QStringLiteral("raise"), 1000), SingleInstance::Listening);
        QStringList handled;
        first.setHandler([&](const QString& r) {
            handled << r;
            return true;
        });
        first.setPeerUser(stranger);
        QVERIFY(!request(QStringLiteral("Serv"), 3000));
        first.setPeerUser({});
        QVERIFY(request(QStringLiteral("Log"), Patience));
        QTRY_COMPARE_WITH_TIMEOUT(handled, QStringList{QStringLiteral("Log")}, Patience);
    }

    // A launch hands its activation token over with its request; the program
    // sees it while it carries that request out, and only then.
    void requestLines_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("token");
        QTest::newRow("request alone") << QByteArray("Wind") << true << "Wind" << "";
        QTest::newRow("with a token") << QByteArray("Wind kwin-1234_5:abc/+=") << true << "Wind" << "kwin-1234_5:abc/+=";
        QTest::newRow("raise with a token") << QByteArray("raise gnome-shell/Tolvane/1/_TIME0") << true << "raise"
                                            << "gnome-shell/Tolvane/1/_TIME0";
        QTest::newRow("line end and blanks around") << QByteArray(" Serv t0k \n") << true << "Serv" << "t0k";
        QTest::newRow("unknown request") << QByteArray("Quit t0k") << false << "" << "";
        QTest::newRow("two words of token") << QByteArray("Wind a b") << false << "" << "";
        QTest::newRow("control character in the token") << QByteArray("Wind a\x01b") << false << "" << "";
        QTest::newRow("not ASCII") << QByteArray("Wind caf\xe9") << false << "" << "";
        QTest::newRow("token too long") << QByteArray("Wind ") + QByteArray(SingleInstance::MaxTokenLength + 1, 'x')
                                        << false << "" << "";
        QTest::newRow("longest token") << QByteArray("Log ") + QByteArray(SingleInstance::MaxTokenLength, 'x') << true
                                       << "Log" << QString(SingleInstance::MaxTokenLength, QLatin1Char('x'));
    }

    void requestLines()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, accepted);
        QFETCH(QString, request);
        QFETCH(QString, token);
        QString gotRequest = QStringLiteral("untouched");
        QString gotToken = QStringLiteral("untouched");
        QCOMPARE(SingleInstance::parseRequestLine(line, &gotRequest, &gotToken), accepted);
        if (!accepted) {
            QCOMPARE(gotRequest, QStringLiteral("untouched"));
            return;
        }
        QCOMPARE(gotRequest, request);
        QCOMPARE(gotToken, token);
        // What a launch sends reads back the same; a token unfit to send is left out.
        QCOMPARE(SingleInstance::parseRequestLine(SingleInstance::requestLine(request, token), &gotRequest, &gotToken),
                 true);
        QCOMPARE(gotToken, token);
        QCOMPARE(SingleInstance::requestLine(request, QStringLiteral("a b")), request.toLatin1());
    }

    void tokenReachesTheHandler()
    {
        TempHome home;
        SingleInstance instance;
        QCOMPARE(instance.Claim(QStringLiteral("raise"), 1000), SingleInstance::Listening);
        QStringList handled;
        instance.setHandler([&](const QString& r) {
            handled << r + QLatin1Char('|') + instance.activationToken();
            return true;
        });
        QVERIFY(request(QStringLiteral("Wind tok-1"), 3000));
        QVERIFY(request(QStringLiteral("Wind"), 3000));
        QVERIFY(!request(QStringLiteral("Wind tok 2"), 3000));
        instance.post(QStringLiteral("Log"));
        QTRY_COMPARE_WITH_TIMEOUT(handled, (QStringList{QStringLiteral("Wind|tok-1"), QStringLiteral("Wind|"), QStringLiteral("Log|")}),
                                  Patience);
        QCOMPARE(instance.activationToken(), QString());
    }

    // Requests that come while the program cannot take them (a box waits)
    // are carried out in order once it can, each one once: the actions
    // toggle, so the same one asked three times must not act three times.
    void theSameRequestBehindABoxIsCarriedOutOnce()
    {
        TempHome home;
        SingleInstance instance;
        QCOMPARE(instance.Claim(QStringLiteral("raise"), 1000), SingleInstance::Listening);
        bool boxUp = true;
        QStringList handled;
        int offered = 0;
        instance.setHandler([&](const QString& r) {
            ++offered;
            if (boxUp)
                return false;
            handled << r + QLatin1Char('|') + instance.activationToken();
            return true;
        });
        QVERIFY(request(QStringLiteral("Wind tok-1"), 3000));
        QTRY_VERIFY_WITH_TIMEOUT(offered > 0, Patience);
        QVERIFY(request(QStringLiteral("Wind"), 3000));
        QVERIFY(request(QStringLiteral("Log"), 3000));
        QVERIFY(request(QStringLiteral("Wind tok-3"), 3000));
        instance.post(QStringLiteral("Log"));
        QTest::qWait(300);
        QVERIFY(handled.isEmpty());
        boxUp = false;
        QTRY_COMPARE_WITH_TIMEOUT(handled, (QStringList{QStringLiteral("Wind|tok-3"), QStringLiteral("Log|")}), Patience);
        // Once it takes them again, each request is carried out as it comes.
        QVERIFY(request(QStringLiteral("Wind"), 3000));
        QTRY_COMPARE_WITH_TIMEOUT(handled.size(), 3, Patience);
        QVERIFY(request(QStringLiteral("Wind"), 3000));
        QTRY_COMPARE_WITH_TIMEOUT(handled.size(), 4, Patience);
    }
};

QTEST_GUILESS_MAIN(TestSingleListener)
#include "tst_singlelistener.moc"
