/*
 * Checks NetworkErrors, which turns a failed download into the words a user reads. curlFailure
 * maps a curl exit code, with the HTTP status when there is one, and httpStatusInCurlError pulls
 * that status out of curl's error output. downloadFailure maps a QNetworkReply error or one of
 * HttpClient's own codes. Each test sets the language first, since the texts follow the active
 * language, with a fresh TempHome pointing at the built tables.
 */
#include "TempHome.h"

#include "core/LocalizationModule.h"
#include "core/NetworkErrors.h"
#include "platform/HttpClient.h"

#include <QNetworkReply>
#include <QtTest>

// The words a user reads for a failed download, in both languages.
class TestNetworkErrors : public QObject
{
    Q_OBJECT

    TempHome* m_home = nullptr;   // points the texts at the built resources

private slots:
    void init() { m_home = new TempHome; }
    void cleanup()
    {
        // The override is cleared before the TempHome is deleted, so the next test starts from the
        // environment's choice.
        LocalizationModule::setLanguage(QString());
        delete m_home;
    }

    void curlFailures_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        // Builds one row from plain C strings; the texts go through fromUtf8 so the Italian
        // accented letters arrive intact.
        auto row = [](const char* name, const char* language, int code, int status, const char* text) {
            QTest::newRow(name) << QString::fromLatin1(language) << code << status << QString::fromUtf8(text);
        };
        // Each text ends with the exit code in parentheses, written "codice" in Italian, so the
        // number stays visible to the user.
        row("5 EN", "EN", 5, 0, "the proxy's name was not found (code 5)");
        row("5 IT", "IT", 5, 0, "il nome del proxy non è stato trovato (codice 5)");
        row("6 EN", "EN", 6, 0, "the server's name was not found (code 6)");
        row("6 IT", "IT", 6, 0, "il nome del server non è stato trovato (codice 6)");
        row("7 EN", "EN", 7, 0, "the connection was refused or could not be made (code 7)");
        row("7 IT", "IT", 7, 0, "la connessione è stata rifiutata o non è stato possibile stabilirla (codice 7)");
        // For code 22 the status picks the wording. 404 has its own explanation, another status
        // such as 418 is just named, and status 0 means no status was found, which gives the
        // general server-error text.
        row("22 404 EN", "EN", 22, 404, "the server answered 404: the file is not there (code 22)");
        row("22 404 IT", "IT", 22, 404, "il server ha risposto 404: il file non c'è (codice 22)");
        row("22 418 EN", "EN", 22, 418, "the server answered 418 (code 22)");
        row("22 without a status EN", "EN", 22, 0, "the server answered with an error (code 22)");
        row("22 without a status IT", "IT", 22, 0, "il server ha risposto con un errore (codice 22)");
        row("28 EN", "EN", 28, 0, "the server did not answer in time (code 28)");
        row("28 IT", "IT", 28, 0, "il server non ha risposto in tempo (codice 28)");
        row("60 EN", "EN", 60, 0, "the server's certificate could not be verified (code 60)");
        // An exit code with no text of its own, such as 99, gets the general failure text with its
        // number.
        row("unknown EN", "EN", 99, 0, "the download failed (code 99)");
    }

    void curlFailures()
    {
        QFETCH(QString, language);
        QFETCH(int, code);
        QFETCH(int, status);
        QFETCH(QString, text);
        LocalizationModule::setLanguage(language);
        QCOMPARE(NetworkErrors::curlFailure(code, status), text);
    }

    void statusFromCurlsErrorText_data()
    {
        QTest::addColumn<QString>("errorOutput");
        QTest::addColumn<int>("status");
        // Both forms of curl's message yield the status: with a reason phrase after the number, as
        // in 404 Not Found, and with the number alone, as in 503.
        QTest::newRow("older curl") << "curl: (22) The requested URL returned error: 404 Not Found\n" << 404;
        QTest::newRow("newer curl") << "curl: (22) The requested URL returned error: 503\n" << 503;
        // A failure other than an HTTP error, and empty output, both give 0, the same value
        // curlFailure takes as no status.
        QTest::newRow("other failure") << "curl: (7) Failed to connect to 127.0.0.1 port 9: Connection refused" << 0;
        QTest::newRow("nothing") << QString() << 0;
    }

    void statusFromCurlsErrorText()
    {
        QFETCH(QString, errorOutput);
        QFETCH(int, status);
        QCOMPARE(NetworkErrors::httpStatusInCurlError(errorOutput), status);
    }

    void downloadFailures_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("refused EN") << "EN" << int(QNetworkReply::ConnectionRefusedError)
                                    << "The server refused the connection.";
        QTest::newRow("proxy not found IT") << "IT" << int(QNetworkReply::ProxyNotFoundError)
                                            << QString::fromUtf8("Il nome del proxy non è stato trovato.");
        // HttpClient's own codes share the int parameter with QNetworkReply's errors, so both
        // kinds are looked up through one function.
        QTest::newRow("incomplete EN") << "EN" << int(platform::HttpClient::IncompleteError)
                                       << "The package arrived incomplete.";
        // A code matching neither kind, such as 12345, gets the general failure text.
        QTest::newRow("unknown IT") << "IT" << 12345 << QString::fromUtf8("Lo scaricamento non è riuscito.");
        // The limits passed are named, as the client holds them by default.
        QTest::newRow("stalled IT") << "IT" << int(platform::HttpClient::IdleTimeoutError)
                                    << QString::fromUtf8("Lo scaricamento si è fermato: per 60 secondi il server di "
                                                         "aggiornamento ha inviato meno di 1 KB al secondo.");
        QTest::newRow("unpacked too large IT")
            << "IT" << int(platform::HttpClient::UnpackedTooLargeError)
            << QString::fromUtf8("Il pacchetto è arrivato compresso e, decompresso, superava 256 MB: fermato come "
                                 "bomba di decompressione. Il server di aggiornamento deve inviarlo non compresso.");
        QTest::newRow("redirect loop EN") << "EN" << int(QNetworkReply::TooManyRedirectsError)
                                          << "The server redirected too many times.";
    }

    void downloadFailures()
    {
        QFETCH(QString, language);
        QFETCH(int, code);
        QFETCH(QString, text);
        LocalizationModule::setLanguage(language);
        QCOMPARE(NetworkErrors::downloadFailure(code), text);
    }
};

QTEST_MAIN(TestNetworkErrors)
#include "tst_networkerrors.moc"
