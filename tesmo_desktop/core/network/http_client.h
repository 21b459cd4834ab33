#pragma once
// Low-level HTTP sending shared by the tenant REST client and the few requests that must
// bypass it (silent re-login, device sign-out report). Redirects are never followed,
// cookies are never stored or added automatically, TLS is always verified.
#include <QNetworkRequest>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include "tesmo_desktop/core/network/http_response.h"

namespace tesmo {

class HttpClient {
 public:
  // A request for url with manual redirects and manual cookies.
  static QNetworkRequest makeRequest(const QUrl& url);
  // Sends and reads the whole answer. timeoutMs 0 means no time limit of our own.
  static QCoro::Task<HttpResponse> send(QByteArray method, QNetworkRequest request, QByteArray body = {},
                                        int timeoutMs = 0);
  // Sends and returns as soon as the headers have arrived.
  static QCoro::Task<StreamedResponse> sendStreamed(QNetworkRequest request);
  // Form encoding of fields in their order (application/x-www-form-urlencoded, UTF-8).
  static QByteArray formEncode(const QList<std::pair<QString, QString>>& fields);
};

}  // namespace tesmo
