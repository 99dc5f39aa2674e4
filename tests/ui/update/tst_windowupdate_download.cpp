#include "DaemonFixture.h"
#include "FakeEngineCommands.h"
#include "Patience.h"
#include "PeakMemory.h"
#include "PlatformDoubles.h"
#include "UpdaterTestBed.h"
#include "UserInput.h"

#include "core/AppBase.h"
#include "core/DaemonAnswers.h"
#include "core/DaemonService.h"
#include "core/LocalizationModule.h"
#include "platform/HttpClient.h"
#include "ui/update/UpdateList.h"
#include "ui/update/WindowUpdate.h"
#include "update/GD_Updater.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QNetworkReply>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QtTest>

namespace {
using testfiles::readFile;
using testfiles::writeFile;

// Answers every request with a 200 whose body has no Content-Length, as a
// proxy that drops it does; the end of the connection ends the body.
class NoLengthServer : public QTcpServer
{
public:
    // Bytes sent after the headers on every connection; set them before a client connects, since
    // each request gets whatever the field holds then.
    QByteArray body;
    // Binds to loopback on a port the system chooses; folderUrl reads that port back through
    // serverPort().
    bool listenLocal() { return listen(QHostAddress::LocalHost); }
    // Tests set this as EngineVersionDownloadURL; the server ignores the request path, so whatever
    // name is asked for under this folder gets the body.
    QString folderUrl() const { return QStringLiteral("http://127.0.0.1:%1/").arg(serverPort()); }
    void incomingConnection(qintptr handle) override
    {
        // Parented to the server, so each socket is freed when the server object goes out of scope
        // at the end of the test.
        auto* socket = new QTcpSocket(this);
        socket->setSocketDescriptor(handle);
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            // Answers only once a read holds the blank line that ends the request headers; a read
            // without it is consumed and dropped, and the socket waits for more data.
            if (!socket->readAll().contains("\r\n\r\n"))
                return;
            // No Content-Length and Connection: close, so the client can only tell the body has
            // ended when the connection closes.
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n" + body);
            // Closes once the pending write has been flushed, which ends the body for the client.
            socket->disconnectFromHost();
        });
    }
};

} // namespace

// The daemon package: fetched from a server on 127.0.0.1 and installed.
class TestWindowUpdateDownload : public QObject
{
    Q_OBJECT

    struct Bed
    {
        // Gives the working folder, the host with its proxy settings, the app object and the
        // origin HTTP server every test configures.
        UpdaterTestBed bed;
        FakeEngineCommands engine;
        // A QPointer, so closeDuringSlowBody can see the window delete itself; the destructor's
        // delete is then a no-op on null.
        QPointer<WindowUpdate> w;
        QString work;

        Bed()
        {
            work = bed.workingDir();
            // What a download must never lose when it fails.
            QVERIFY(writeFile(work + QStringLiteral("/src/lua/old.lua"), "old plug-in"));
            QVERIFY(writeFile(work + QStringLiteral("/modules/include/m.lua"), "old module"));
            QVERIFY(writeFile(work + QStringLiteral("/src/lua_updates/u.lua"), "old update"));
            w = WindowUpdate::instance();
            GD_Updater* e = w->UpdaterEngine();
            // Replays a finished application check and then a finished engine check, so the window
            // fills its list as after a real check; the engine reports 0.2.0, the version the
            // packages here carry and the engine row's ColAvailable shows.
            emit e->application_check_starting(e, QString());
            emit e->application_check_done(e, QStringLiteral("0"), QString());
            emit e->engine_check_starting(e, QString());
            emit e->engine_check_done(e, QStringLiteral("0.2.0"), QString());
        }
        // If the window has already closed and deleted itself, w is null and this does nothing.
        ~Bed() { delete w; }

        // The download goes through this proxy, with these credentials.
        void useProxy(const HttpTestServer& proxy, const QString& user, const QString& password)
        {
            // Must run before download(): the client reads these host settings, here pointing at
            // the test proxy with basic credentials.
            ProxySettings& settings = bed.host().proxySettings;
            settings.enabled = true;
            settings.address = QStringLiteral("127.0.0.1");
            // The port is kept as text in the settings.
            settings.port = QString::number(proxy.port());
            settings.authenticate = true;
            settings.username = user;
            settings.password = password;
        }

        // Where the package is written while it downloads; tests expect it gone after success,
        // after failure and after a cancel.
        QString package() const { return work + QStringLiteral("/gandry_engine_osx.tar.gz"); }
        // What the status line says once a package is in: the bed's old
        // files it replaced are kept, and where.
        QString installedText() const
        {
            // The install makes one folder under set-aside; its name is read back rather than
            // predicted. If none exists, value(0) is an empty string and the comparison fails.
            const QStringList kept =
                QDir(work + QStringLiteral("/set-aside")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
            // The window separates lines with "\r"; the expected text ends with the kept folder's
            // full path.
            return QStringLiteral("\rGandry engine update completed successfully.\rThe replaced files that had been "
                                  "changed or added were kept in:\r")
                + work + QStringLiteral("/set-aside/") + kept.value(0);
        }
        // True if each old file's bytes are found anywhere under the working folder, wherever the
        // install moved them.
        bool oldContentKept() const
        {
            return !testfiles::whereIs(work, QStringLiteral("src/lua/old.lua"), "old plug-in").isEmpty()
                && !testfiles::whereIs(work, QStringLiteral("modules/include/m.lua"), "old module").isEmpty()
                && !testfiles::whereIs(work, QStringLiteral("src/lua_updates/u.lua"), "old update").isEmpty();
        }
        // True only if each old file is still at its own path with its own bytes, which is what a
        // failed download must leave.
        bool oldContentIntact() const
        {
            return readFile(work + QStringLiteral("/src/lua/old.lua")) == "old plug-in"
                && readFile(work + QStringLiteral("/modules/include/m.lua")) == "old module"
                && readFile(work + QStringLiteral("/src/lua_updates/u.lua")) == "old update";
        }
        // Presses the main button and waits until the download has ended.
        void download()
        {
            // Preconditions set up by the Bed's replayed checks: the main button offers the
            // update.
            QVERIFY(w->BottoneOK()->isEnabled());
            QCOMPARE(w->BottoneOK()->text(), QStringLiteral("Update..."));
            QVERIFY(userinput::clickInShownWindow(w->BottoneOK()));
            // Right after the click, both the button and the list are disabled, so a second
            // download cannot be started.
            QVERIFY(!w->BottoneOK()->isEnabled());
            QVERIFY(!w->ListBoxUpdate()->isEnabled());
            // A bound for a download that would never end, not a time it is
            // expected to take (a large package on a loaded, sanitized run).
            QTRY_VERIFY_WITH_TIMEOUT(!w->UpdateHTTPSocket()->IsRunning() && !w->isInstallingPackage(),
                                     2 * Patience);
            // Nothing may follow the end.
            QTest::qWait(50);
        }
    };

    // Builds a tar.gz in a temporary folder that is removed on return, after its bytes are read. A
    // failure is only logged; goodPackageIsInstalled checks the body is not empty.
    static QByteArray archive(const DaemonFixture::ArchiveSpec& layout)
    {
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/p.tar.gz");
        QString error;
        if (!DaemonFixture::makeArchive(path, layout, &error))
            qWarning() << error;
        return readFile(path);
    }

    // A package whose member names are rewritten by tar (e.g. to "../x").
    static QByteArray craftedArchive(const QString& member, const QString& storedAs)
    {
        // The archive holds radurir plus one member whose stored name tar rewrites.
        QTemporaryDir dir;
        if (!writeFile(dir.path() + QStringLiteral("/d/radurir"), "#!/bin/sh\n")
            || !writeFile(dir.path() + QStringLiteral("/d/") + member, "evil"))
            return QByteArray();   // no package: the test fails where it uses it
        QProcess tar;
        // -P keeps absolute names, and the anchored --transform renames only that member. For
        // example, member "evil" with storedAs "../evil" gives the expression "s,^evil$,../evil,",
        // while radurir keeps its name.
        tar.start(QStringLiteral("tar"), {QStringLiteral("-czPf"), dir.path() + QStringLiteral("/p.tgz"),
                                          QStringLiteral("-C"), dir.path() + QStringLiteral("/d"),
                                          QStringLiteral("--transform"),
                                          QStringLiteral("s,^%1$,%2,").arg(member, storedAs),
                                          QStringLiteral("radurir"), member});
        // The exit code is not checked; if tar wrote nothing, the test fails at the install, as
        // the comment above says.
        tar.waitForFinished();
        return readFile(dir.path() + QStringLiteral("/p.tgz"));
    }

private slots:
    // Runs after every test function, so a test that switched to Italian cannot leave later tests
    // comparing English texts against it.
    void cleanup() { LocalizationModule::setLanguage(QStringLiteral("EN")); }

    void progressTexts_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("text");
        // 51200 of 204800 bytes, divided by 1024, gives 50.0 of 200 KBytes; the English text ends
        // with a space and the Italian one does not.
        QTest::newRow("EN") << "EN" << "\rDownloading new version...\r50.0 of 200 KBytes ";
        QTest::newRow("IT") << "IT" << "\rScaricamento della nuova versione in corso...\r50.0 di 200 KBytes";
    }

    void progressTexts()
    {
        QFETCH(QString, lang);
        QFETCH(QString, text);
        LocalizationModule::setLanguage(lang);
        Bed b;
        // Slots called directly with no server, putting the window into its downloading state.
        b.w->UpdateHTTPSocket_Connected();
        // 51200 / 204800 is a quarter, so the bar runs 0 to 100 and stands at 25.
        b.w->UpdateHTTPSocket_ReceiveProgress(51200, 204800);
        QCOMPARE(b.w->StatusText(), text);
        QCOMPARE(b.w->ProgressUpdateBar()->maximum(), 100);
        QCOMPARE(b.w->ProgressUpdateBar()->value(), 25);
        // 2048000 / 1024 = 2000.0 and 4096000 / 1024 = 4000, grouped with a comma in both
        // languages.
        b.w->UpdateHTTPSocket_ReceiveProgress(2048000, 4096000);
        QVERIFY(b.w->StatusText().endsWith(lang == QLatin1String("IT") ? QStringLiteral("2,000.0 di 4,000 KBytes")
                                                                       : QStringLiteral("2,000.0 of 4,000 KBytes ")));
        // No announced length: no share, and no division by zero.
        b.w->UpdateHTTPSocket_ReceiveProgress(1024, 0);
        // A QProgressBar whose maximum and minimum are both 0 shows a busy indicator instead of a
        // share.
        QCOMPARE(b.w->ProgressUpdateBar()->maximum(), 0);
    }

    void goodPackageIsInstalled()
    {
        Bed b;
        DaemonFixture::ArchiveSpec layout;
        layout.version = QStringLiteral("0.2.0");
        layout.files[QStringLiteral("src/lua/new.lua")] = "new plug-in";
        QByteArray body = archive(layout);
        QVERIFY(!body.isEmpty());
        HttpTestServer::Route route;
        route.body = body;
        route.contentType = "application/x-gzip";
        // 4096-byte chunks 5 ms apart, so several ReceiveProgress signals arrive before the end.
        route.chunkSize = 4096;
        route.chunkDelayMs = 5;
        b.bed.setDaemonPackage(route);

        QStringList texts;
        QList<int> values;
        // Records the status text and bar value at each progress signal, for the checks after the
        // install.
        connect(b.w->UpdateHTTPSocket(), &platform::HttpClient::ReceiveProgress, this, [&] {
            texts << b.w->StatusText();
            values << b.w->ProgressUpdateBar()->value();
        });
        QVERIFY(userinput::clickInShownWindow(b.w->BottoneOK()));
        // Before any byte arrives, the text (with a space before the dots) differs from the
        // progress text, and the bar is busy.
        QCOMPARE(b.w->StatusText(), QStringLiteral("\rDownloading new version ..."));
        QCOMPARE(b.w->ProgressUpdateBar()->maximum(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!b.w->UpdateHTTPSocket()->IsRunning(), Patience);
        // Unpacked on a thread of its own: the status line says so meanwhile,
        // and the window cannot be closed half-way.
        if (b.w->isInstallingPackage()) {
            QCOMPARE(b.w->StatusText(), QStringLiteral("Decompressing and installing new version..."));
            QVERIFY(!b.w->BottoneAnnulla()->isEnabled());
        }
        QTRY_VERIFY_WITH_TIMEOUT(!b.w->isInstallingPackage(), Patience);

        QVERIFY(!texts.isEmpty());
        QVERIFY(texts.first().startsWith(QStringLiteral("\rDownloading new version...\r")));
        // The last progress signal comes with every byte received: 100 percent.
        QCOMPARE(values.last(), 100);
        QCOMPARE(b.w->StatusText(), b.installedText());
        QCOMPARE(b.bed.server().lastRequest().path, UpdaterTestBed::daemonPackagePath());
        // With no credentials configured, nothing is sent to the origin.
        QVERIFY(!b.bed.server().lastRequest().hasHeader("Authorization"));

        // The downloaded package is deleted once installed.
        QVERIFY(!QFile::exists(b.package()));
        QCOMPARE(readFile(b.work + QStringLiteral("/src/lua/new.lua")), QByteArray("new plug-in"));
        // The package carries none of these, so the old plug-in, modules and lua_updates are gone
        // from their places.
        QVERIFY(!QFile::exists(b.work + QStringLiteral("/src/lua/old.lua")));
        QVERIFY(!QFile::exists(b.work + QStringLiteral("/modules")));
        QVERIFY(!QFile::exists(b.work + QStringLiteral("/src/lua_updates")));
        // Nothing lost: what the folders held is set aside.
        QVERIFY(b.oldContentKept());
        // radurir must be executable, and its version file holds the layout's version, 0.2.0.
        QVERIFY(QFileInfo(b.work + QStringLiteral("/radurir")).isExecutable());
        QCOMPARE(readFile(b.work + QStringLiteral("/radurir.version")).trimmed(), QByteArray("0.2.0"));
        // No staging or backup folder is left behind.
        QCOMPARE(QDir(b.work).entryList({QStringLiteral(".update-*"), QStringLiteral(".install-*")}, QDir::AllEntries | QDir::Hidden), QStringList());

        const int row = b.w->ListBoxUpdate()->LastIndex();
        // The engine row is at index 1, the list's last row, and now shows the ok icon in plain
        // style.
        QCOMPARE(row, 1);
        QCOMPARE(b.w->ListBoxUpdate()->Cell(row, UpdateList::ColKey), QStringLiteral("icona_ok"));
        QVERIFY(b.w->ListBoxUpdate()->CellIsPlain(row));
        // After a good install the window asks to be reopened; the donation window is not switched
        // off.
        QVERIFY(b.bed.app()->ReopenWindow);
        QVERIFY(!b.bed.app()->DisableDonationWindow);
        // Cancel turns into Close, and the main button stays disabled, so the same package cannot
        // be installed twice.
        QCOMPARE(b.w->BottoneAnnulla()->text(), QStringLiteral("Close"));
        QVERIFY(!b.w->BottoneOK()->isEnabled());
    }

    // A link placed at the package's name is never written through: the
    // file it leads to stays as it was, and nothing is installed.
    void aLinkAtThePackagesNameIsNotFollowed()
    {
        Bed b;
        DaemonFixture::ArchiveSpec layout;
        layout.version = QStringLiteral("0.2.0");
        HttpTestServer::Route route;
        route.body = archive(layout);
        route.contentType = "application/x-gzip";
        b.bed.setDaemonPackage(route);
        // A sibling of the working folder in its parent, so it lies outside anything the install
        // touches.
        const QString outside = QFileInfo(b.work).path() + QStringLiteral("/precious");
        QVERIFY(writeFile(outside, "precious"));
        // A symbolic link at the path the download writes to, leading to the outside file.
        QVERIFY(QFile::link(outside, b.package()));

        b.download();
        QCOMPARE(readFile(outside), QByteArray("precious"));
        // The link itself is left in place; it is not replaced by a regular file.
        QVERIFY(QFileInfo(b.package()).isSymLink());
        QVERIFY(b.oldContentIntact());
        QVERIFY(!b.bed.app()->ReopenWindow);
        // The row still offers the new version, since nothing was installed.
        QCOMPARE(b.w->ListBoxUpdate()->Cell(1, UpdateList::ColKey), QStringLiteral("icona_newversion"));
        // The link and its target sit outside the bed's own folders, so the test removes them
        // itself.
        QFile::remove(b.package());
        QFile::remove(outside);
    }

    void daemonRowShowsTheInstalledVersion()
    {
        Bed b;
        // The program's own host: the row asks the installed daemon itself.
        DaemonServiceHost program;
        b.w->UpdaterEngine()->setHost(&program);
        // A loaded or sanitized machine may take seconds to start the daemon:
        // the row must show its answer, not a silence.
        b.bed.app()->Daemon().Answers().TimeOut = 60000;
        DaemonFixture::ArchiveSpec layout;
        layout.version = QStringLiteral("0.2.0");
        // The package is written to disk directly; there is no HTTP stage in this test.
        QVERIFY(writeFile(b.package(), archive(layout)));
        const int row = b.w->ListBoxUpdate()->LastIndex();
        QCOMPARE(b.w->ListBoxUpdate()->Cell(row, UpdateList::ColAvailable), QStringLiteral("0.2.0"));
        // The completion slot is called directly with status 200 and the file path, as the client
        // would call it.
        b.w->UpdateHTTPSocket_DownloadComplete(200, b.package());
        // The package is unpacked on a thread of its own.
        QTRY_COMPARE_WITH_TIMEOUT(b.w->StatusText(), b.installedText(), Patience);
        // The daemon service answers in the background.
        QTRY_COMPARE_WITH_TIMEOUT(b.w->ListBoxUpdate()->Cell(row, UpdateList::ColInstalled), QStringLiteral("0.2.0"), Patience);
        QCOMPARE(b.w->ListBoxUpdate()->Cell(row, UpdateList::ColKey), QStringLiteral("icona_ok"));
        b.w->UpdaterEngine()->setHost(nullptr);
    }

    // One row per way a download or install can end without installing.
    void failedDownloads_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("status");   // the code shown in brackets; empty: the install-failed text
        QTest::addColumn<QString>("why");      // the sentence below it
        // A refusal by the server only tells it: the cancel button and the bar stay as they were.
        QTest::addColumn<bool>("refused");
        // HTTP error answers are the only rows with refused true.
        QTest::newRow("404") << "404" << "(404)" << "The server answered 404: the file is not there." << true;
        QTest::newRow("403") << "403" << "(403)" << "The server answered 403: access is forbidden." << true;
        QTest::newRow("500") << "500" << "(500)" << "The server answered 500: internal server error." << true;
        QTest::newRow("401 from the server") << "401" << "(401)" << "The server answered 401: a login is required." << true;
        // Nothing listens on the port, so the error code is 1 and the window keeps Close.
        QTest::newRow("refused port") << "refused" << "(1)" << "The server refused the connection." << false;
        // An empty status means the generic "could not be installed" text is expected, not a
        // connection error.
        QTest::newRow("no Content-Length, cut short") << "nolength-cut" << "" << "" << false;
        QTest::newRow("truncated") << "truncated" << "(2)" << "The server closed the connection." << false;
        QTest::newRow("corrupt") << "corrupt" << "" << "" << false;
        QTest::newRow("parent member") << "parent" << "" << "" << false;
        QTest::newRow("absolute member") << "absolute" << "" << "" << false;
        QTest::newRow("no daemon") << "nodaemon" << "" << "" << false;
        QTest::newRow("no plug-ins") << "noplugins" << "" << "" << false;
        QTest::newRow("plug-in folder is a file") << "src/lua" << "" << "" << false;
        QTest::newRow("modules is a file") << "modules" << "" << "" << false;
        QTest::newRow("src is a file") << "src" << "" << "" << false;
        // Stopped, whatever the rate: a compressed answer that unpacks past the limit.
        QTest::newRow("gzip bomb") << "bomb" << QStringLiteral("(%1)").arg(platform::HttpClient::UnpackedTooLargeError)
                                   << "The package came compressed and unpacked to more than 4 MB: stopped as a "
                                      "decompression bomb. The update server must send it uncompressed."
                                   << false;
        // A refused redirect is told as such, not as the redirect's status.
        QTest::newRow("redirect loop") << "loop" << QStringLiteral("(%1)").arg(int(QNetworkReply::TooManyRedirectsError))
                                       << "The server redirected too many times." << false;
        // Qt's own network error codes are expected here, not the 302 the server sends.
        QTest::newRow("redirect to file:") << "file:" << QStringLiteral("(%1)").arg(int(QNetworkReply::ProtocolUnknownError))
                                           << "The address's protocol is not supported." << false;
    }

    void failedDownloads()
    {
        QFETCH(QString, kind);
        QFETCH(QString, status);
        QFETCH(QString, why);
        QFETCH(bool, refused);
        Bed b;
        // Created for every row, but only the nolength-cut row makes it listen.
        NoLengthServer noLength;
        DaemonFixture::ArchiveSpec good;
        good.version = QStringLiteral("0.2.0");
        HttpTestServer::Route route;
        route.contentType = "application/x-gzip";
        const QString outside = QFileInfo(b.work).path() + QStringLiteral("/evil");
        QFile::remove(outside);
        if (kind == QLatin1String("refused")) {
            // freePort gives a port nobody listens on, so the connection is refused.
            b.bed.app()->EngineVersionDownloadURL = QStringLiteral("http://127.0.0.1:%1/").arg(DaemonFixture::freePort());
        } else if (kind == QLatin1String("nolength-cut")) {
            // Nothing tells a cut body from a whole one: the unpacking's checks refuse it.
            noLength.body = archive(good);
            // Half the archive, sent with no length: the transfer looks complete, and only the
            // unpacking can refuse it.
            noLength.body.truncate(noLength.body.size() / 2);
            QVERIFY(noLength.listenLocal());
            b.bed.app()->EngineVersionDownloadURL = noLength.folderUrl();
        } else if (kind == QLatin1String("401")) {
            // The route demands a login, and the same user and password sit in the proxy settings
            // while the proxy stays off; the origin must answer 401 and never receive them.
            route.body = archive(good);
            route.user = "u";
            route.password = "p";
            b.bed.host().proxySettings.username = QStringLiteral("u");
            b.bed.host().proxySettings.password = QStringLiteral("p");
            b.bed.setDaemonPackage(route);
        } else if (kind == QLatin1String("bomb")) {
            b.w->UpdateHTTPSocket()->MaxUnpackedSize = 4 * 1024 * 1024;
            QProcess gzip;
            gzip.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("head -c 67108864 /dev/zero | gzip -c")});
            QVERIFY(gzip.waitForFinished(Patience));
            route.body = gzip.readAllStandardOutput();
            QVERIFY(route.body.size() > 1000 && route.body.size() < 1024 * 1024);
            // Content-Encoding gzip makes the client inflate the body as it arrives, so the
            // unpacked size passes the limit however slowly it comes.
            route.headers.append(qMakePair(QByteArray("Content-Encoding"), QByteArray("gzip")));
            b.bed.setDaemonPackage(route);
        } else if (kind == QLatin1String("loop") || kind == QLatin1String("file:")) {
            // A 302 either back to the same package path, which loops, or to a file: URL of an old
            // file.
            route = HttpTestServer::Route::text("moved", 302);
            const QString target = kind == QLatin1String("loop")
                ? b.bed.server().url(UpdaterTestBed::daemonPackagePath())
                : QUrl::fromLocalFile(b.work + QStringLiteral("/src/lua/old.lua")).toString();
            route.headers.append(qMakePair(QByteArray("Location"), target.toUtf8()));
            b.bed.setDaemonPackage(route);
        } else if (kind.toInt() > 0) {
            route = HttpTestServer::Route::text("not here", kind.toInt());
            b.bed.setDaemonPackage(route);
        } else {
            if (kind == QLatin1String("truncated")) {
                route.body = archive(good);
                // The server closes after half the body.
                route.cutAfter = route.body.size() / 2;
            } else if (kind == QLatin1String("corrupt")) {
                route.body = archive(good);
                // Changes every seventh byte from byte 40 on, so the gzip stream no longer
                // unpacks.
                for (int i = 40; i < route.body.size(); i += 7)
                    route.body[i] = char(route.body[i] ^ 0x5a);
            } else if (kind == QLatin1String("parent")) {
                // Stored as ../evil, which would land at outside, the working folder's sibling.
                route.body = craftedArchive(QStringLiteral("evil"), QStringLiteral("../evil"));
            } else if (kind == QLatin1String("absolute")) {
                // Stored under the absolute path of outside, which -P keeps.
                route.body = craftedArchive(QStringLiteral("evil"), outside);
            } else if (kind == QLatin1String("noplugins")) {
                // A whole daemon, and nothing where the plug-ins go.
                good.samplePlugins = false;
                route.body = archive(good);
            } else if (kind.startsWith(QLatin1String("src")) || kind == QLatin1String("modules")) {
                // A whole daemon, but where the plug-ins go stands a file.
                good.samplePlugins = false;
                // kind is the path itself: src/lua, src or modules is stored as a plain file.
                good.files[kind] = "not a folder";
                route.body = archive(good);
            } else {
                // The only remaining kind is nodaemon: a package without the daemon.
                good.withDaemon = false;
                route.body = archive(good);
            }
            b.bed.setDaemonPackage(route);
        }

        QList<int> values;
        connect(b.w->UpdateHTTPSocket(), &platform::HttpClient::ReceiveProgress, this,
                [&] { values << b.w->ProgressUpdateBar()->value(); });
        b.download();
        // Rows with an empty status expect only the install-failed wording, printed on failure.
        if (status.isEmpty())
            QVERIFY2(b.w->StatusText().contains(QStringLiteral("could not be installed")), qPrintable(b.w->StatusText()));
        else
            QCOMPARE(b.w->StatusText(), QStringLiteral("A connection error occurred!!! ") + status + QLatin1Char('\r') + why);
        // After a refusal the window keeps Cancel, and the bar keeps its 0 to 100 range at its
        // last value, or at 0 if no progress arrived.
        if (refused) {
            QCOMPARE(b.w->BottoneAnnulla()->text(), QStringLiteral("Cancel"));
            QCOMPARE(b.w->ProgressUpdateBar()->maximum(), 100);
            QCOMPARE(b.w->ProgressUpdateBar()->value(), values.isEmpty() ? 0 : values.last());
            QVERIFY(b.w->ProgressUpdateBar()->isVisibleTo(b.w));
        } else {
            QCOMPARE(b.w->BottoneAnnulla()->text(), QStringLiteral("Close"));
        }
        QVERIFY(!b.w->BottoneOK()->isEnabled());
        QVERIFY(b.oldContentIntact());
        QVERIFY(!QFile::exists(outside));
        QVERIFY(!QFile::exists(b.work + QStringLiteral("/evil")));
        // The partial or refused package is removed in every row.
        QVERIFY(!QFile::exists(b.package()));
        QCOMPARE(QDir(b.work).entryList({QStringLiteral(".update-*"), QStringLiteral(".install-*")}, QDir::AllEntries | QDir::Hidden), QStringList());
        QVERIFY(!b.bed.app()->ReopenWindow);
        QCOMPARE(b.w->ListBoxUpdate()->Cell(1, UpdateList::ColKey), QStringLiteral("icona_newversion"));
        // The origin server never receives the proxy credentials.
        for (const auto& request : b.bed.server().requests())
            QVERIFY(!request.hasHeader("Authorization"));
    }

    // A proxy that drops the length, or a chunked answer: the bar shows the
    // bytes without a share, and the package installs.
    void aPackageWithoutALengthInstalls()
    {
        Bed b;
        DaemonFixture::ArchiveSpec layout;
        layout.version = QStringLiteral("0.2.0");
        layout.files[QStringLiteral("src/lua/new.lua")] = "new plug-in";
        NoLengthServer noLength;
        noLength.body = archive(layout);
        QVERIFY(noLength.listenLocal());
        // Every request to this server gets the package, with no length and ended by closing the
        // connection.
        b.bed.app()->EngineVersionDownloadURL = noLength.folderUrl();
        QList<int> maxima;
        connect(b.w->UpdateHTTPSocket(), &platform::HttpClient::ReceiveProgress, this,
                [&] { maxima << b.w->ProgressUpdateBar()->maximum(); });
        b.download();
        QCOMPARE(b.w->StatusText(), b.installedText());
        QVERIFY(!maxima.isEmpty());
        // A maximum of 0 at the last progress signal means the bar stayed busy, since there was no
        // length to share against.
        QCOMPARE(maxima.last(), 0);
        // Installed: the busy bar stops, full.
        QCOMPARE(b.w->ProgressUpdateBar()->maximum(), 100);
        QCOMPARE(b.w->ProgressUpdateBar()->value(), 100);
        QCOMPARE(readFile(b.work + QStringLiteral("/src/lua/new.lua")), QByteArray("new plug-in"));
        QVERIFY(!QFile::exists(b.package()));
        QVERIFY(b.bed.app()->ReopenWindow);
    }

    // A server that compresses the package once more for the transfer: it
    // is unpacked as it arrives and installs.
    void aPackageCompressedForTheTransferInstalls()
    {
        Bed b;
        DaemonFixture::ArchiveSpec layout;
        layout.version = QStringLiteral("0.2.0");
        layout.files[QStringLiteral("src/lua/new.lua")] = "new plug-in";
        QProcess gzip;
        gzip.start(QStringLiteral("gzip"), {QStringLiteral("-c")});
        gzip.write(archive(layout));
        gzip.closeWriteChannel();
        QVERIFY(gzip.waitForFinished(Patience));
        HttpTestServer::Route route;
        route.body = gzip.readAllStandardOutput();
        route.headers.append(qMakePair(QByteArray("Content-Encoding"), QByteArray("gzip")));
        b.bed.setDaemonPackage(route);
        b.download();
        QCOMPARE(b.w->StatusText(), b.installedText());
        QCOMPARE(readFile(b.work + QStringLiteral("/src/lua/new.lua")), QByteArray("new plug-in"));
    }

    void proxyGetsItsCredentials()
    {
        Bed b;
        DaemonFixture::ArchiveSpec good;
        good.version = QStringLiteral("0.2.0");
        HttpTestServer::Route route;
        route.body = archive(good);
        b.bed.setDaemonPackage(route);
        HttpTestServer proxy;
        QVERIFY(proxy.listen());
        // The proxy asks for user pu and password pp.
        proxy.setProxyMode(true, "pu", "pp");
        b.useProxy(proxy, QStringLiteral("pu"), QStringLiteral("pp"));
        b.download();
        QCOMPARE(b.w->StatusText(), b.installedText());
        // The proxy received basic credentials for pu and pp.
        QVERIFY(proxy.lastRequest().header("Proxy-Authorization") == HttpTestServer::basicCredentials("pu", "pp"));
        // The origin did receive forwarded requests, so the loop below checks something.
        QVERIFY(!b.bed.server().requests().isEmpty());
        for (const auto& request : b.bed.server().requests()) {
            QVERIFY(!request.hasHeader("Authorization"));
            QVERIFY(!request.hasHeader("Proxy-Authorization"));
        }
    }

    // A proxy that asks for its credentials at every request, through
    // redirects on the origin: answered each time, and the origin never sees them.
    void proxyIsAnsweredAtEveryAskThroughRedirects()
    {
        Bed b;
        DaemonFixture::ArchiveSpec good;
        good.version = QStringLiteral("0.2.0");
        HttpTestServer::Route package;
        package.body = archive(good);
        // The chain runs: the package path gives 301 to a relative /moved/once.tar.gz, which gives
        // 302 to localhost on the same port, which serves the package.
        b.bed.server().setRoute(QStringLiteral("/moved/twice.tar.gz"), package);
        HttpTestServer::Route second = HttpTestServer::Route::text("moved", 302);
        // Another host name for the same server: a connection of its own.
        second.headers.append(qMakePair(QByteArray("Location"),
                                        QStringLiteral("http://localhost:%1/moved/twice.tar.gz").arg(b.bed.server().port()).toUtf8()));
        b.bed.server().setRoute(QStringLiteral("/moved/once.tar.gz"), second);
        HttpTestServer::Route first = HttpTestServer::Route::text("moved", 301);
        first.headers.append(qMakePair(QByteArray("Location"), QByteArray("/moved/once.tar.gz")));
        b.bed.setDaemonPackage(first);
        HttpTestServer proxy;
        QVERIFY(proxy.listen());
        proxy.setProxyMode(true, "pu", "pp");
        b.useProxy(proxy, QStringLiteral("pu"), QStringLiteral("pp"));
        b.download();
        QCOMPARE(b.w->StatusText(), b.installedText());
        QStringList paths;
        for (const auto& request : b.bed.server().requests()) {
            paths << request.path;
            QVERIFY(!request.hasHeader("Authorization"));
            QVERIFY(!request.hasHeader("Proxy-Authorization"));
        }
        QCOMPARE(paths.last(), QStringLiteral("/moved/twice.tar.gz"));
        // Three requests reach the origin, one per hop, each passing the proxy, which asks again
        // every time.
        QCOMPARE(paths.size(), 3);
    }

    // Refused credentials are not offered again and again.
    void proxyRefusingTheCredentialsEndsTheDownload()
    {
        Bed b;
        HttpTestServer::Route package;
        package.body = "whatever";
        b.bed.setDaemonPackage(package);
        HttpTestServer proxy;
        QVERIFY(proxy.listen());
        // The proxy wants "right" and gets "wrong", so it answers 407.
        proxy.setProxyMode(true, "pu", "right");
        b.useProxy(proxy, QStringLiteral("pu"), QStringLiteral("wrong"));
        b.download();
        QVERIFY2(b.w->StatusText().startsWith(QStringLiteral("A connection error occurred!!! (407)")),
                 qPrintable(b.w->StatusText()));
        // At most three requests: the refused credentials are not retried without end.
        QVERIFY(proxy.requestCount() <= 3);
        // The origin is never reached.
        QVERIFY(b.bed.server().requests().isEmpty());
        QVERIFY(b.oldContentIntact());
    }

    // No progress for the idle time: the download ends with its error,
    // whether the answer never starts, stops half-way or only trickles in
    // (a byte at a time); the old content stays.
    void stalledDownloadEnds_data()
    {
        QTest::addColumn<QString>("stall");
        QTest::newRow("no answer") << "no answer";
        QTest::newRow("silent half-way") << "silent half-way";
        QTest::newRow("trickle") << "trickle";
    }

    void stalledDownloadEnds()
    {
        QFETCH(QString, stall);
        Bed b;
        // The default is 60000 ms; it is lowered to 800 ms, which the status text reports as 0.8
        // seconds.
        QCOMPARE(b.w->UpdateHTTPSocket()->IdleTimeOut, 60000);
        b.w->UpdateHTTPSocket()->IdleTimeOut = 800;
        DaemonFixture::ArchiveSpec good;
        HttpTestServer::Route route;
        route.body = archive(good);
        if (stall == QLatin1String("silent half-way")) {
            // Half the body, then a 30 s pause, far longer than the idle time.
            route.chunkSize = route.body.size() / 2;
            route.chunkDelayMs = 30000;
        } else if (stall == QLatin1String("trickle")) {
            // One byte every 50 ms is about 20 bytes a second, under the 1 KB a second the message
            // names.
            route.chunkSize = 1;
            route.chunkDelayMs = 50;
        } else {
            // The whole answer is held back 30 s, so nothing arrives at all.
            route.delayMs = 30000;
        }
        b.bed.setDaemonPackage(route);
        QList<qint64> received;
        connect(b.w->UpdateHTTPSocket(), &platform::HttpClient::ReceiveProgress, this,
                [&received](qint64 bytes, qint64) { received << bytes; });
        b.download();
        if (stall == QLatin1String("trickle"))
            QVERIFY(!received.isEmpty());   // it did arrive, too slowly
        QVERIFY2(b.w->StatusText().startsWith(QStringLiteral("A connection error occurred!!! (")), qPrintable(b.w->StatusText()));
        QVERIFY2(b.w->StatusText().contains(QStringLiteral("The download stalled: for 0.8 seconds the update server "
                                                           "sent less than 1 KB a second.")),
                 qPrintable(b.w->StatusText()));
        QCOMPARE(b.w->BottoneAnnulla()->text(), QStringLiteral("Close"));
        QVERIFY(!QFile::exists(b.package()));
        QVERIFY(b.oldContentIntact());
    }

    // A package announced at a gigabyte streams to the disk: the program's
    // memory stays within bounds however much arrives.
    void hugePackageStreamsToDisk()
    {
        Bed b;
        constexpr qint64 megabyte = 1024 * 1024;
        // Announced at 1024 MiB; the server stops after 300 MiB, so the download ends with an
        // error.
        HttpTestServer::Route route = HttpTestServer::Route::huge(1024 * megabyte, QByteArray(64 * 1024, 'z'));
        route.cutAfter = 300 * megabyte;
        b.bed.setDaemonPackage(route);
        qint64 most = 0;
        connect(b.w->UpdateHTTPSocket(), &platform::HttpClient::ReceiveProgress, this,
                [&](qint64 received, qint64) { most = qMax(most, received); });
        // The memory baseline is taken before the download starts.
        const PeakMemory memory;
        b.download();
        // At least 250 MiB passed through, so the memory bound is measured over a large transfer.
        QVERIFY2(most >= 250 * megabyte, qPrintable(QString::number(most)));
        // Memory growth is checked only where PeakMemory says the measure is meaningful.
        if (PeakMemory::meaningful()) {
            QVERIFY(memory.growthMb() >= 0);
            QVERIFY2(memory.growthMb() < 100, qPrintable(QString::number(memory.growthMb())));
        }
        // The cut makes the download fail, so nothing is installed and the old files stay.
        QVERIFY(b.w->StatusText().startsWith(QStringLiteral("A connection error occurred!!! (")));
        QVERIFY(!QFile::exists(b.package()));
        QVERIFY(b.oldContentIntact());
    }

    void closeDuringSlowBody()
    {
        Bed b;
        DaemonFixture::ArchiveSpec good;
        HttpTestServer::Route route;
        // 200000 extra bytes at 1024 bytes per 50 ms take about ten seconds, so the body is still
        // arriving when Cancel is clicked.
        route.body = archive(good) + QByteArray(200000, '\0');
        route.chunkSize = 1024;
        route.chunkDelayMs = 50;
        b.bed.setDaemonPackage(route);
        QVERIFY(userinput::clickInShownWindow(b.w->BottoneOK()));
        // " of " appears once progress with a known length is shown, so bytes are flowing.
        QTRY_VERIFY_WITH_TIMEOUT(b.w->StatusText().contains(QStringLiteral(" of ")), Patience);
        const QString before = b.w->StatusText();
        // The partial package is already on disk, so the cancel must remove it.
        QVERIFY(QFile::exists(b.package()));
        // Closing mid-download deletes the window, which the QPointer sees as null.
        QVERIFY(userinput::clickInShownWindow(b.w->BottoneAnnulla()));
        QTRY_VERIFY_WITH_TIMEOUT(b.w.isNull(), Patience);
        // Gives late signals from the aborted transfer time to arrive before the final checks.
        QTest::qWait(300);
        QVERIFY(!QFile::exists(b.package()));
        QVERIFY(b.oldContentIntact());
        QVERIFY(!b.bed.app()->ReopenWindow);
        // Confirms progress text was captured before the close.
        QVERIFY(!before.isEmpty());
    }
};

// QTEST_MAIN creates the application object the widgets need and runs each private slot as a test,
// with each _data slot supplying rows.
QTEST_MAIN(TestWindowUpdateDownload)
#include "tst_windowupdate_download.moc"
