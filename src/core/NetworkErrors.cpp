/*
 * Builds the user-facing words for download failures in English or Italian, asking
 * LocalizationModule::isItalian on each call. A curl exit code goes through curlFailure, which
 * appends the code. For curl's HTTP-error case it hands httpStatus the status that
 * httpStatusInCurlError finds in curl's error output. The package download's own code goes through
 * downloadFailure, which returns a finished sentence. The helpers say, withCode and sentence are
 * shared by all of them.
 */
#include "core/NetworkErrors.h"

#include "core/LocalizationModule.h"
#include "platform/HttpClient.h"

#include <QLocale>
#include <QNetworkReply>
#include <QRegularExpression>

namespace NetworkErrors {

namespace {

// Both literals are read as UTF-8, so the Italian accents survive. The language is asked again on
// every call, so a change of language shows in the next message.
QString say(const char* english, const char* italian)
{
    return QString::fromUtf8(LocalizationModule::isItalian() ? italian : english);
}

QString withCode(const QString& reason, int code)
{
    // The suffix follows the language too: withCode("the file arrived incomplete", 18) gives "the
    // file arrived incomplete (code 18)".
    return reason + (LocalizationModule::isItalian() ? QStringLiteral(" (codice %1)") : QStringLiteral(" (code %1)")).arg(code);
}

QString sentence(const QString& reason)
{
    // An empty reason stays empty rather than becoming a lone ".".
    if (reason.isEmpty())
        return reason;
    // Only the first character is raised: "the file is not there" becomes "The file is not
    // there.".
    return reason.at(0).toUpper() + reason.mid(1) + QLatin1Char('.');
}

} // namespace

QString httpStatus(int status)
{
    QString what;
    // Only the statuses listed below get words of their own; any other status keeps just its
    // number.
    switch (status) {
    case 400: what = say("the request was not understood", "la richiesta non è stata compresa"); break;
    case 401: what = say("a login is required", "è richiesto l'accesso con credenziali"); break;
    case 403: what = say("access is forbidden", "l'accesso è vietato"); break;
    case 404: what = say("the file is not there", "il file non c'è"); break;
    case 407: what = say("the proxy requires a login", "il proxy richiede le credenziali"); break;
    case 410: what = say("the file is no longer there", "il file non c'è più"); break;
    case 500: what = say("internal server error", "errore interno del server"); break;
    case 502: what = say("a gateway got no valid answer", "un gateway non ha ricevuto una risposta valida"); break;
    case 503: what = say("the service is unavailable", "il servizio non è disponibile"); break;
    case 504: what = say("a gateway got no answer in time", "un gateway non ha ricevuto risposta in tempo"); break;
    default: break;
    }
    const QString answered = say("the server answered %1", "il server ha risposto %1").arg(status);
    // 404 gives "the server answered 404: the file is not there"; 418, which is not listed, gives
    // "the server answered 418".
    return what.isEmpty() ? answered : answered + QStringLiteral(": ") + what;
}

QString curlFailure(int exitCode, int httpStatusCode)
{
    QString reason;
    switch (exitCode) {
    case 1: reason = say("the address's protocol is not supported", "il protocollo dell'indirizzo non è supportato"); break;
    case 3: reason = say("the address is not valid", "l'indirizzo non è valido"); break;
    case 5: reason = say("the proxy's name was not found", "il nome del proxy non è stato trovato"); break;
    case 6: reason = say("the server's name was not found", "il nome del server non è stato trovato"); break;
    case 7:
        reason = say("the connection was refused or could not be made",
                     "la connessione è stata rifiutata o non è stato possibile stabilirla");
        break;
    case 18: reason = say("the file arrived incomplete", "il file è arrivato incompleto"); break;
    // With the status known, curlFailure(22, 503) gives "the server answered 503: the service is
    // unavailable (code 22)"; with 0 it gives the generic server-error words.
    case 22:
        reason = httpStatusCode > 0 ? httpStatus(httpStatusCode)
                                    : say("the server answered with an error", "il server ha risposto con un errore");
        break;
    case 23: reason = say("the answer could not be stored", "non è stato possibile salvare la risposta"); break;
    case 28: reason = say("the server did not answer in time", "il server non ha risposto in tempo"); break;
    case 35:
        reason = say("the secure connection could not be set up", "non è stato possibile stabilire la connessione sicura");
        break;
    case 47: reason = say("the server redirected too many times", "il server ha rimandato altrove troppe volte"); break;
    // Two codes share one set of words, as 126 and 127 do below; each still shows its own number
    // in the appended code.
    case 51:
    case 60:
        reason = say("the server's certificate could not be verified",
                     "non è stato possibile verificare il certificato del server");
        break;
    case 52: reason = say("the server sent no answer", "il server non ha inviato alcuna risposta"); break;
    case 55: reason = say("sending to the server failed", "l'invio dei dati al server non è riuscito"); break;
    case 56: reason = say("the connection broke while receiving", "la connessione si è interrotta durante la ricezione"); break;
    case 77:
        reason = say("the certificates that verify the server could not be read",
                     "non è stato possibile leggere i certificati che verificano il server");
        break;
    case 97: reason = say("the proxy refused the connection", "il proxy ha rifiutato la connessione"); break;
    case 126:
    case 127: reason = say("curl is not installed or cannot be run", "curl non è installato o non può essere eseguito"); break;
    // Any other code still names itself through withCode, e.g. "the download failed (code 9)".
    default: reason = say("the download failed", "lo scaricamento non è riuscito"); break;
    }
    return withCode(reason, exitCode);
}

int httpStatusInCurlError(const QString& errorOutput)
{
    // Compiled once. The three digits must start with 1 to 5 and end at a word boundary: "returned
    // error: 404" gives 404, while "returned error: 4040" matches nothing and gives 0.
    static const QRegularExpression returned(QStringLiteral("returned error: ([1-5][0-9][0-9])\\b"));
    const QRegularExpressionMatch match = returned.match(errorOutput);
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

QString downloadFailure(int clientCode, const DownloadLimits& limits)
{
    QString reason;
    switch (clientCode) {
    // The two limit cases return finished sentences, with a capital and a full stop, so they
    // bypass sentence() at the end.
    case platform::HttpClient::IdleTimeoutError:
        // The seconds come from the limit in milliseconds and are written with an English locale,
        // so the decimal mark is a point in both languages: 30000 gives "30", 2500 gives "2.5".
        return say("The download stalled: for %1 seconds the update server sent less than 1 KB a second.",
                   "Lo scaricamento si è fermato: per %1 secondi il server di aggiornamento ha inviato meno di 1 KB "
                   "al secondo.")
            .arg(QLocale(QLocale::English).toString(limits.idleTimeOutMs / 1000.0));
    case platform::HttpClient::UnpackedTooLargeError:
        // Bytes are shown in units of 1024 × 1024: 104857600 unpacked bytes give "100".
        return say("The package came compressed and unpacked to more than %1 MB: stopped as a decompression bomb. "
                   "The update server must send it uncompressed.",
                   "Il pacchetto è arrivato compresso e, decompresso, superava %1 MB: fermato come bomba di "
                   "decompressione. Il server di aggiornamento deve inviarlo non compresso.")
            .arg(QLocale(QLocale::English).toString(double(limits.unpackedBytes) / (1024.0 * 1024.0)));
    case QNetworkReply::ConnectionRefusedError:
        reason = say("the server refused the connection", "il server ha rifiutato la connessione");
        break;
    case QNetworkReply::RemoteHostClosedError:
        reason = say("the server closed the connection", "il server ha chiuso la connessione");
        break;
    case QNetworkReply::HostNotFoundError:
        reason = say("the server's name was not found", "il nome del server non è stato trovato");
        break;
    case QNetworkReply::TimeoutError:
        reason = say("the server did not answer in time", "il server non ha risposto in tempo");
        break;
    case QNetworkReply::OperationCanceledError: reason = say("the download was cancelled", "lo scaricamento è stato annullato"); break;
    case QNetworkReply::SslHandshakeFailedError:
        reason = say("the secure connection could not be set up", "non è stato possibile stabilire la connessione sicura");
        break;
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        reason = say("the network is not available", "la rete non è disponibile");
        break;
    case QNetworkReply::TooManyRedirectsError:
        reason = say("the server redirected too many times", "il server ha rimandato altrove troppe volte");
        break;
    case QNetworkReply::InsecureRedirectError:
        reason = say("the server redirected to an address that is not secure",
                     "il server ha rimandato a un indirizzo non sicuro");
        break;
    case QNetworkReply::ProxyConnectionRefusedError:
        reason = say("the proxy refused the connection", "il proxy ha rifiutato la connessione");
        break;
    case QNetworkReply::ProxyConnectionClosedError:
        reason = say("the proxy closed the connection", "il proxy ha chiuso la connessione");
        break;
    case QNetworkReply::ProxyNotFoundError:
        reason = say("the proxy's name was not found", "il nome del proxy non è stato trovato");
        break;
    case QNetworkReply::ProxyTimeoutError:
        reason = say("the proxy did not answer in time", "il proxy non ha risposto in tempo");
        break;
    case QNetworkReply::ProxyAuthenticationRequiredError:
        reason = say("the proxy did not accept the login", "il proxy non ha accettato le credenziali");
        break;
    case QNetworkReply::ContentAccessDenied: reason = say("access is forbidden", "l'accesso è vietato"); break;
    case QNetworkReply::ContentNotFoundError: reason = say("the file is not there", "il file non c'è"); break;
    case QNetworkReply::AuthenticationRequiredError:
        reason = say("the server requires a login", "il server richiede le credenziali");
        break;
    case QNetworkReply::ProtocolUnknownError:
        reason = say("the address's protocol is not supported", "il protocollo dell'indirizzo non è supportato");
        break;
    case QNetworkReply::ProtocolFailure:
        reason = say("the server's answer could not be understood", "non è stato possibile capire la risposta del server");
        break;
    // The download's own codes share this switch with the network layer's; two equal case labels
    // would not compile, so the values cannot collide unnoticed.
    case platform::HttpClient::FileError:
        reason = say("the package could not be written to disk", "non è stato possibile scrivere il pacchetto sul disco");
        break;
    case platform::HttpClient::IncompleteError:
        reason = say("the package arrived incomplete", "il pacchetto è arrivato incompleto");
        break;
    // Codes not listed above fall here, including those from 400 up to 499.
    default:
        if (clientCode >= 400 && clientCode < 500)   // the server's own errors, as the network layer numbers them
            reason = say("the server had an error", "il server ha avuto un errore");
        else
            reason = say("the download failed", "lo scaricamento non è riuscito");
        break;
    }
    // Every case that breaks out of the switch ends here, so each reason leaves as a capitalized
    // sentence with a full stop.
    return sentence(reason);
}

} // namespace NetworkErrors
