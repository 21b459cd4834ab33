#include "tesmo_desktop/core/network/http_client.h"

#include <QNetworkAccessManager>
#include <QPointer>
#include <QThreadStorage>
#include <QTimer>
#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorosignal.h>

namespace tesmo {

QByteArray HttpResponse::header(const QByteArray& name) const {
  QByteArray joined;
  for (const auto& [key, value] : headers) {
    if (key.compare(name, Qt::CaseInsensitive) != 0) continue;
    if (!joined.isEmpty()) joined += ',';
    joined += value;
  }
  return joined;
}

bool HttpResponse::hasHeader(const QByteArray& name) const {
  for (const auto& entry : headers) {
    if (entry.first.compare(name, Qt::CaseInsensitive) == 0) return true;
  }
  return false;
}

namespace {

QNetworkAccessManager& manager() {
  // One manager per thread; all App logic runs on the main thread.
  static QThreadStorage<QNetworkAccessManager*> storage;
  if (!storage.hasLocalData()) {
    auto* nam = new QNetworkAccessManager();
    nam->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    nam->setCookieJar(nullptr);  // nothing is stored behind our back
    storage.setLocalData(nam);
  }
  return *storage.localData();
}

HeaderList headersOf(const QNetworkReply& reply) {
  HeaderList list;
  for (const auto& pair : reply.rawHeaderPairs()) {
    if (pair.first.compare("set-cookie", Qt::CaseInsensitive) == 0) {
      // Qt joins several Set-Cookie headers with a line break; keep them as separate entries.
      for (const QByteArray& part : pair.second.split('\n')) list.append({pair.first, part});
    } else {
      list.append(pair);
    }
  }
  return list;
}

}  // namespace

QNetworkRequest HttpClient::makeRequest(const QUrl& url) {
  QNetworkRequest request(url);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
  request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
  return request;
}

QCoro::Task<HttpResponse> HttpClient::send(QByteArray method, QNetworkRequest request, QByteArray body,
                                           int timeoutMs) {
  HttpResponse response;
  const QUrl url = request.url();
  if (!url.isValid() || url.host().isEmpty()) {
    response.error = QStringLiteral("invalid URL");
    co_return response;
  }
  QNetworkReply* raw = body.isEmpty() && method == "GET"
                           ? manager().get(request)
                           : manager().sendCustomRequest(request, method, body);
  std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(raw, [](QNetworkReply* r) { r->deleteLater(); });
  bool timedOut = false;
  QTimer timer;
  if (timeoutMs > 0) {
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, raw, [&timedOut, raw] {
      timedOut = true;
      raw->abort();
    });
    timer.start(timeoutMs);
  }
  if (!raw->isFinished()) co_await qCoro(raw, &QNetworkReply::finished);
  timer.stop();
  const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (timedOut) {
    response.error = QStringLiteral("timed out after %1 ms").arg(timeoutMs);
    co_return response;
  }
  if (!status.isValid()) {
    response.error = raw->errorString().isEmpty() ? QStringLiteral("request failed") : raw->errorString();
    co_return response;
  }
  response.status = status.toInt();
  response.headers = headersOf(*raw);
  response.body = raw->readAll();
  co_return response;
}

QCoro::Task<StreamedResponse> HttpClient::sendStreamed(QNetworkRequest request) {
  StreamedResponse response;
  const QUrl url = request.url();
  if (!url.isValid() || url.host().isEmpty()) {
    response.error = QStringLiteral("invalid URL");
    co_return response;
  }
  QNetworkReply* raw = manager().get(request);
  std::shared_ptr<QNetworkReply> reply(raw, [](QNetworkReply* r) { r->deleteLater(); });
  if (!raw->isFinished() && !raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
    // Headers arrive with metaDataChanged; a failure only finishes the reply, so let
    // finishing wake the same wait.
    const auto wake = QObject::connect(raw, &QNetworkReply::finished, raw, [raw] { Q_EMIT raw->metaDataChanged(); });
    co_await qCoro(raw, &QNetworkReply::metaDataChanged);
    QObject::disconnect(wake);
  }
  const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (!status.isValid()) {
    response.error = raw->errorString().isEmpty() ? QStringLiteral("request failed") : raw->errorString();
    co_return response;
  }
  response.status = status.toInt();
  response.headers = headersOf(*raw);
  response.body = reply;
  co_return response;
}

QByteArray HttpClient::formEncode(const QList<std::pair<QString, QString>>& fields) {
  QByteArray out;
  for (const auto& [key, value] : fields) {
    if (!out.isEmpty()) out += '&';
    out += QUrl::toPercentEncoding(key);
    out += '=';
    out += QUrl::toPercentEncoding(value);
  }
  return out;
}

}  // namespace tesmo
