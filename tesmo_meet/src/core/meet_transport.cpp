#include "tesmo_meet/src/core/meet_transport.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include "tesmo_meet/src/core/meet_waker.h"

namespace tesmo::meet {
namespace {

// Headers in sending order; a later one replaces an earlier one of the same name.
void setHeader(QList<std::pair<QByteArray, QByteArray>>& headers, const QByteArray& name, const QByteArray& value) {
  for (auto it = headers.begin(); it != headers.end(); ++it) {
    if (it->first.compare(name, Qt::CaseInsensitive) == 0) {
      headers.erase(it);
      break;
    }
  }
  headers.append({name, value});
}

// Errors of the connection itself (refused, TLS, dropped, proxy), as opposed to the HTTP
// status errors that Qt also reports for answers outside 2xx.
bool isTransportError(QNetworkReply::NetworkError error) {
  return error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied;
}

}  // namespace

HttpMeetTransport::HttpMeetTransport() : network_(std::make_unique<QNetworkAccessManager>()) {
  network_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
  network_->setCookieJar(nullptr);  // no cookies: the bearer token is the only credential
}

HttpMeetTransport::~HttpMeetTransport() = default;

void HttpMeetTransport::close() {
  if (closed_) return;
  closed_ = true;
  for (QNetworkReply* reply : network_->findChildren<QNetworkReply*>()) reply->abort();
}

MeetTransportResponse HttpMeetTransport::decode(int status, const QByteArray& body, bool tooLarge) {
  MeetTransportResponse response;
  response.statusCode = status;
  const auto invalid = [&response] {
    response.json = QJsonObject{{QStringLiteral("message"), MeetFailure::kInvalidResponseMessage}};
    response.invalidBody = true;
  };
  if (tooLarge) {
    invalid();
    return response;
  }
  if (body.trimmed().isEmpty()) return response;
  response.text = body;
  // Wrapped in an array so that any JSON value parses, not only objects and arrays.
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson("[" + body + "]", &error);
  if (error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1) {
    invalid();
    return response;
  }
  const QJsonValue value = doc.array().at(0);
  if (value.isObject()) {
    response.json = value.toObject();
  } else {
    response.json = QJsonObject{{QStringLiteral("data"), value}};
  }
  return response;
}

QCoro::Task<MeetResult<MeetTransportResponse>> HttpMeetTransport::send(
    MeetTransportRequest request, std::shared_ptr<MeetCredentialProvider> credentials) {
  std::optional<QString> token;
  if (request.authenticated && credentials) token = co_await credentials->accessToken(false);
  MeetResult<MeetTransportResponse> first = co_await sendOnce(request, token);
  // One more attempt with a fresh token, only for the provider's own token.
  if (!first.ok() || first->statusCode != 401 || !request.authenticated || !credentials) co_return first;
  token = co_await credentials->accessToken(true);
  co_return co_await sendOnce(request, token);
}

QCoro::Task<MeetResult<MeetTransportResponse>> HttpMeetTransport::sendOnce(MeetTransportRequest request,
                                                                          std::optional<QString> token) {
  if (closed_) co_return MeetFailure::clientClosed();

  QNetworkRequest http(request.uri);
  http.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  http.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
  http.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
  http.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  http.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);

  QList<std::pair<QByteArray, QByteArray>> headers;
  setHeader(headers, "accept", "application/json");
  setHeader(headers, "content-type",
            request.body ? QByteArrayLiteral("application/json; charset=utf-8") : QByteArrayLiteral("application/json"));
  const QByteArray method = request.method.toUpper();
  if (method == "GET") {
    setHeader(headers, "cache-control", "no-cache, no-store");
    setHeader(headers, "pragma", "no-cache");
  }
  if (token && !token->isEmpty()) setHeader(headers, "authorization", "Bearer " + token->toUtf8());
  for (const auto& [name, value] : request.headers) setHeader(headers, name, value);
  for (const auto& [name, value] : headers) http.setRawHeader(name, value);

  const QByteArray payload = request.body ? QJsonDocument(*request.body).toJson(QJsonDocument::Compact) : QByteArray();
  QNetworkReply* reply = network_->sendCustomRequest(http, method, payload);
  // Read as it arrives, so that Qt never buffers much more than the limit.
  reply->setReadBufferSize(256 * 1024);
  std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owned(reply, [](QNetworkReply* r) {
    r->disconnect();
    r->abort();
    r->deleteLater();
  });

  MeetWaker waker;
  QObject::connect(reply, &QNetworkReply::metaDataChanged, &waker, [&waker] { waker.wake(); });
  QObject::connect(reply, &QNetworkReply::readyRead, &waker, [&waker] { waker.wake(); });
  QObject::connect(reply, &QNetworkReply::finished, &waker, [&waker] { waker.wake(); });
  // One deadline for the whole answer, head and body: a server that sends its answer a
  // little at a time cannot hold a call for longer than the limit.
  bool timedOut = false;
  QTimer deadline;
  deadline.setSingleShot(true);
  QObject::connect(&deadline, &QTimer::timeout, &waker, [&waker, &timedOut] {
    timedOut = true;
    waker.wake();
  });
  deadline.start(request.timeoutMs);

  const auto headArrived = [reply] { return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid(); };
  while (!reply->isFinished() && !headArrived() && !timedOut) co_await waker.wait();
  if (timedOut && !headArrived() && !reply->isFinished()) {
    co_return MeetFailure::timedOut(QStringLiteral("no answer within %1 ms").arg(request.timeoutMs));
  }

  // The body, up to the size limit (a larger one is not kept), within the same deadline.
  QByteArray body;
  bool tooLarge = false;
  while (true) {
    body += reply->readAll();
    if (body.size() > kMaxBodyBytes) {
      tooLarge = true;
      break;
    }
    if (reply->isFinished()) break;
    if (timedOut) co_return MeetFailure::timedOut(QStringLiteral("the answer was not complete within %1 ms").arg(request.timeoutMs));
    co_await waker.wait();
  }
  deadline.stop();
  // Cut off by the client's disposal.
  if (closed_) co_return MeetFailure::clientClosed();

  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (!tooLarge) {
    if (!status.isValid() || isTransportError(reply->error())) {
      co_return MeetFailure::network(reply->errorString().isEmpty() ? QStringLiteral("request failed")
                                                                    : reply->errorString());
    }
  }
  if (!tooLarge && body.size() > kDecodeHereBytes) {
    // A large answer is read on a worker thread, the window's thread free meanwhile.
    auto decoded = std::make_shared<MeetTransportResponse>();
    MeetWaker waker;
    QPointer<MeetWaker> wake(&waker);
    QThreadPool::globalInstance()->start([decoded, wake, code = status.toInt(), body] {
      *decoded = decode(code, body);
      QMetaObject::invokeMethod(
          QCoreApplication::instance(), [wake] {
            if (wake) wake->wake();
          },
          Qt::QueuedConnection);
    });
    co_await waker.wait();
    co_return std::move(*decoded);
  }
  co_return decode(status.toInt(), body, tooLarge);
}

}  // namespace tesmo::meet
