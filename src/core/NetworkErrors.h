#pragma once

#include "platform/HttpClient.h"

#include <QString>

// What went wrong with a download, in words of the user's language. The one
// place that turns curl's exit codes, HTTP statuses and the package
// download's error codes into text.
namespace NetworkErrors {

// Why curl failed, as the end of a sentence with curl's code in brackets:
// "the proxy's name was not found (code 5)". httpStatus is the status the
// server answered when curl gave up on an HTTP error (its code 22), 0 when
// not known.
QString curlFailure(int exitCode, int httpStatus = 0);

// The status in curl's own error text ("...returned error: 404"), 0 when
// the text holds none.
int httpStatusInCurlError(const QString& errorOutput);

// What an HTTP status says, as the end of a sentence: "the server answered
// 404: the file is not there".
QString httpStatus(int status);

// The limits the package download was held to (the client's), which the
// words for passing one of them name.
struct DownloadLimits {
    int idleTimeOutMs = platform::HttpClient::DefaultIdleTimeOut;
    qint64 unpackedBytes = platform::HttpClient::DefaultMaxUnpackedSize;
};

// Why the package download failed, as a sentence of its own ("The proxy's
// name was not found."): a network error code, or one of the download's
// own (platform::HttpClient::ClientError). The caller shows the code.
QString downloadFailure(int clientCode, const DownloadLimits& limits = {});

} // namespace NetworkErrors
