#pragma once
// The HTTP side of the meeting client: one request as the client hands it over, the answer as
// a JSON object, the bearer token from the credential provider and the one retry after 401.
#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QNetworkAccessManager>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <utility>

#include "tesmo_meet/src/core/meet_credential_provider.h"
#include "tesmo_meet/src/core/meet_failure.h"

namespace tesmo::meet {

struct MeetTransportRequest {
  QByteArray method;  // GET, POST, PATCH, PUT, DELETE
  QUrl uri;           // the endpoint with its query
  // Extra headers of the caller (an "authorization" of its own when the call carries its own
  // bearer token); they replace built ones of the same name.
  QList<std::pair<QByteArray, QByteArray>> headers;
  std::optional<QJsonObject> body;
  bool authenticated = false;  // ask the credential provider for a token
  int timeoutMs = 20000;       // until the whole answer, head and body, has arrived
};

struct MeetTransportResponse {
  int statusCode = 0;
  // The body as a map: empty body -> empty map; a JSON object as it is; another JSON value
  // under "data"; anything else -> {"message": "Meeting service returned an invalid response."}.
  QJsonObject json;
  // The body was not JSON (or exceeded the size limit).
  bool invalidBody = false;
  // The body as it arrived (empty when it exceeded the size limit): readers that need the
  // order of an object's members read it from here.
  QByteArray text;
};

class MeetTransport {
 public:
  virtual ~MeetTransport() = default;
  // The answer, or a network or timeout failure when none came. The caller keeps the
  // transport alive until the task ends.
  virtual QCoro::Task<MeetResult<MeetTransportResponse>> send(MeetTransportRequest request,
                                                              std::shared_ptr<MeetCredentialProvider> credentials) = 0;
  // Releases the connections; in-flight requests end as network failures, later ones fail at once.
  virtual void close() = 0;
};

class HttpMeetTransport : public MeetTransport {
 public:
  // Answers larger than this are not read to the end (they count as not JSON).
  static constexpr qint64 kMaxBodyBytes = 16 * 1024 * 1024;
  // Answers larger than this are read on a worker thread.
  static constexpr qint64 kDecodeHereBytes = 256 * 1024;

  HttpMeetTransport();
  ~HttpMeetTransport() override;

  QCoro::Task<MeetResult<MeetTransportResponse>> send(MeetTransportRequest request,
                                                      std::shared_ptr<MeetCredentialProvider> credentials) override;
  void close() override;
  bool isClosed() const { return closed_; }

  // The body decoding rule (public for tests).
  static MeetTransportResponse decode(int status, const QByteArray& body, bool tooLarge = false);

 private:
  QCoro::Task<MeetResult<MeetTransportResponse>> sendOnce(MeetTransportRequest request,
                                                          std::optional<QString> token);

  std::unique_ptr<QNetworkAccessManager> network_;
  bool closed_ = false;
};

}  // namespace tesmo::meet
