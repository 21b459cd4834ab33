#pragma once
// Low-level HTTP sending shared by the tenant REST client and the few requests that must
// bypass it (silent re-login, device sign-out report). Redirects are never followed,
// cookies are never stored or added automatically, TLS is always verified.
#include <QNetworkRequest>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include "tesmo_desktop/core/network/http_response.h"

namespace tesmo {

// The largest answer body read into memory. The tenant's REST answers are JSON (the start-up
// data of a large tenant is a few megabytes) or small images; a larger body fails the request.
inline constexpr qint64 kMaxAnswerBytes = 32 * 1024 * 1024;
// The largest body a download writes to its file.
inline constexpr qint64 kMaxDownloadBytes = 512 * 1024 * 1024;
// How much of a streamed body waits in memory for its reader.
inline constexpr qint64 kStreamBufferBytes = 1024 * 1024;

class HttpClient {
 public:
  // A request for url with manual redirects and manual cookies.
  static QNetworkRequest makeRequest(const QUrl& url);
  // Sends and reads the whole answer. timeoutMs 0 means no time limit of our own. A body
  // larger than maxBytes (announced or received) ends the request with an error.
  static QCoro::Task<HttpResponse> send(QByteArray method, QNetworkRequest request, QByteArray body = {},
                                        int timeoutMs = 0, qint64 maxBytes = kMaxAnswerBytes);
  // GET whose body goes to the file at path as it arrives (written whole or not at all; the
  // file is only created for a 2xx answer). The answer's body stays empty. A body larger than
  // maxBytes, a write error or the time limit end the request with an error.
  static QCoro::Task<HttpResponse> download(QNetworkRequest request, QString path, qint64 maxBytes = kMaxDownloadBytes,
                                            int timeoutMs = 0);
  // Sends and returns as soon as the headers have arrived; at most kStreamBufferBytes of the
  // body wait in memory until the reader takes them.
  static QCoro::Task<StreamedResponse> sendStreamed(QNetworkRequest request);
  // Form encoding of fields in their order (application/x-www-form-urlencoded, UTF-8).
  static QByteArray formEncode(const QList<std::pair<QString, QString>>& fields);
};

}  // namespace tesmo
