#pragma once
// What a REST call hands back: status, headers and body; or a transport error
// (no connection, TLS failure, time limit) with status 0.
#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QString>
#include <memory>
#include <utility>

namespace tesmo {

using HeaderList = QList<std::pair<QByteArray, QByteArray>>;

struct HttpResponse {
  int status = 0;
  HeaderList headers;
  QByteArray body;
  // Non-empty when the request failed before an HTTP answer arrived.
  QString error;
  // The request failed because its time limit passed.
  bool timedOut = false;

  bool failed() const { return !error.isEmpty(); }
  bool isSuccess() const { return !failed() && status >= 200 && status <= 299; }
  QString text() const { return QString::fromUtf8(body); }
  // All values of a header (case-insensitive name), joined with ","; empty when absent.
  QByteArray header(const QByteArray& name) const;
  bool hasHeader(const QByteArray& name) const;
};

// A response whose body is read by the caller as it arrives.
struct StreamedResponse {
  int status = 0;
  HeaderList headers;
  std::shared_ptr<QNetworkReply> body;  // readable device; finished() tells the end
  QString error;
  bool failed() const { return !error.isEmpty(); }
};

}  // namespace tesmo
