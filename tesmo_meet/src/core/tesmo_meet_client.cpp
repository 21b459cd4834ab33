/*
 * Sends the meeting requests and sorts each outcome into a JSON answer, a malformed-response
 * result or a failure. sendForAnswer() does the work: it builds the address and the request, hands
 * them to the transport and reads the status; send() is a thin layer over it that drops the
 * answer's text. Failures met while the client lives are also announced on events. dispose() sets
 * disposed_ and closes the transport, after which calls are refused and nothing is announced.
 */
#include "tesmo_meet/src/core/tesmo_meet_client.h"

#include <QPointer>
#include <QUrlQuery>
#include <chrono>

#include "platform/log.h"
#include "tesmo_meet/src/core/meet_record_results.h"
#include "tesmo_meet/src/core/meet_transport.h"
#include "tesmo_meet/src/core/tesmo_meet_attachment_delegate.h"

namespace tesmo::meet {
namespace {

const platform::Logger log(QStringLiteral("Tesmo Meet"));

qint64 nowMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// A null provider is replaced by NoMeetCredentialProvider, so the transport is handed an object
// either way.
TesmoMeetClient::TesmoMeetClient(TesmoMeetConfig config, std::shared_ptr<MeetCredentialProvider> credentials,
                                 std::shared_ptr<TesmoMeetAttachmentDelegate> attachmentDelegate)
    : config_(std::move(config)),
      credentials_(credentials ? std::move(credentials) : std::make_shared<NoMeetCredentialProvider>()),
      delegate_(std::move(attachmentDelegate)),
      transport_(std::make_shared<HttpMeetTransport>()) {
  // Lets MeetEvent travel through queued connections, which copy the argument by its registered
  // type.
  qRegisterMetaType<MeetEvent>();
}

TesmoMeetClient::~TesmoMeetClient() {
  // Requests still under way end as network failures; they keep the transport alive.
  transport_->close();
}

void TesmoMeetClient::emitEvent(const MeetEvent& event) {
  if (disposed_) return;
  Q_EMIT events(event);
}

void TesmoMeetClient::emitFailure(const MeetFailure& failure) { emitEvent(MeetEvent::failed(std::nullopt, failure)); }

QCoro::Task<void> TesmoMeetClient::dispose() {
  if (disposed_) co_return;
  disposed_ = true;
  transport_->close();
  // The stream ends: nobody hears from this client again.
  disconnect(this, &TesmoMeetClient::events, nullptr, nullptr);
  co_return;
}

QString TesmoMeetClient::encodeComponent(const QString& id) {
  // A slash in an id becomes %2F, so "a/b" stays one path segment; the listed marks are left as
  // they are.
  return QString::fromLatin1(QUrl::toPercentEncoding(id, "!~*'()"));
}

bool TesmoMeetClient::isSafeLink(const QUrl& url) const { return config_.isSafeLink(url); }

QString TesmoMeetClient::roomPath(const QString& meetingId, const QString& rest) const {
  QString path = QStringLiteral("rooms/") + encodeComponent(meetingId);
  // rest is appended as it stands: ids inside it must already have gone through encodeComponent().
  if (!rest.isEmpty()) path += QLatin1Char('/') + rest;
  return path;
}

QCoro::Task<MeetResult<QJsonObject>> TesmoMeetClient::send(QByteArray method, QString path, MeetSendOptions options) {
  const MeetResult<MeetAnswer> answer = co_await sendForAnswer(std::move(method), std::move(path), std::move(options));
  if (!answer.ok()) co_return answer.error<QJsonObject>();
  co_return QJsonObject(answer->json);
}

QCoro::Task<MeetResult<MeetAnswer>> TesmoMeetClient::sendForAnswer(QByteArray method, QString path,
                                                                   MeetSendOptions options) {
  QUrl uri = config_.endpoint(path);
  QUrlQuery query;
  for (const auto& [key, value] : options.queryParameters) query.addQueryItem(key, value);
  // The microsecond stamp gives repeated reads different addresses, so a cache keyed by address
  // finds no earlier answer.
  if (options.bypassCache) query.addQueryItem(QStringLiteral("_tesmoMeet"), QString::number(nowMicros()));
  // setQuery() replaces the whole query, so one already in the endpoint survives only when nothing
  // was added here.
  if (!query.isEmpty()) uri.setQuery(query);

  MeetTransportRequest request;
  request.method = method;
  request.uri = uri;
  request.headers = options.headers;
  request.body = options.body;
  request.authenticated = options.authenticated;
  request.timeoutMs = requestTimeoutMs_;

  // The transport and the provider stay alive for the whole call, even if the client goes.
  const std::shared_ptr<HttpMeetTransport> transport = transport_;
  const std::shared_ptr<MeetCredentialProvider> credentials = credentials_;
  QPointer<TesmoMeetClient> self(this);
  const QString where = QString::fromLatin1(method) + QLatin1Char(' ') + meetLoggableUrl(uri);

  if (disposed_) {
    // A caller still using a client after it was let go: said plainly, not as a network fault.
    log(QStringLiteral("%1 not sent: %2").arg(where, MeetFailure::kClosedCause));
    co_return MeetFailure::clientClosed();
  }
  MeetResult<MeetTransportResponse> outcome = co_await transport->send(request, credentials);
  // The client may have been disposed or destroyed during the wait: from here on its members are
  // reached only through self, after this check.
  const bool live = self && !self->disposed_;

  if (!outcome.ok()) {
    const MeetFailure failure = *outcome.failure();
    if (live) {
      log(QStringLiteral("%1 failed: %2 (%3)").arg(where, meetFailureCodeName(failure.code), failure.cause));
      // Directly connected handlers run inside this call and may dispose of the client, so only
      // locals are used after it.
      self->emitFailure(failure);
    } else if (failure.isClientClosed()) {
      log(QStringLiteral("%1 cut off: %2").arg(where, failure.cause));
    }
    co_return failure;
  }
  const MeetTransportResponse& response = outcome.value();
  // An empty body, as with 204, is a success with an empty object. The transport does not follow
  // redirects, so a 302 ends as a failure below.
  if (response.statusCode >= 200 && response.statusCode <= 299) {
    if (response.invalidBody) {
      if (live) log(QStringLiteral("%1: the answer is not JSON (HTTP %2)").arg(where).arg(response.statusCode));
      // Returned to the caller without an event, unlike the failures: the call got through and
      // only its content is unreadable.
      co_return MeetMalformedResponse{QStringLiteral("the answer is not JSON")};
    }
    co_return MeetAnswer{response.json, response.text};
  }
  const MeetFailure failure = MeetFailure::fromResponse(response.statusCode, response.json);
  if (live) {
    log(QStringLiteral("%1 failed: %2 (HTTP %3)").arg(where, meetFailureCodeName(failure.code)).arg(response.statusCode));
    self->emitFailure(failure);
  }
  co_return failure;
}

QCoro::Task<MeetResult<MeetCapabilities>> TesmoMeetClient::capabilities() {
  MeetSendOptions options;
  options.bypassCache = true;
  const auto answer = co_await send("GET", QStringLiteral("capabilities"), options);
  if (!answer.ok()) co_return answer.error<MeetCapabilities>();
  co_return MeetCapabilities::fromJson(answer.value());
}

}  // namespace tesmo::meet
