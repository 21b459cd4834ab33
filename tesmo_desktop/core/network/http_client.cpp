#include "tesmo_desktop/core/network/http_client.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QThread>
#include <QThreadStorage>
#include <QTimer>
#include <qcoro/coroutine.h>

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

// The manager of one thread. It goes when its thread ends (the main thread's with the
// application object); requests still running then end as cancelled, so the coroutines
// waiting on them finish instead of waiting for ever.
class Manager : public QNetworkAccessManager {
 public:
  ~Manager() override {
    for (QNetworkReply* reply : findChildren<QNetworkReply*>(Qt::FindDirectChildrenOnly)) {
      if (!reply->isFinished()) reply->abort();
    }
  }
};

QThreadStorage<QNetworkAccessManager*>& managers() {
  static QThreadStorage<QNetworkAccessManager*> storage;
  return storage;
}

QNetworkAccessManager& manager() {
  // One manager per thread; all App logic runs on the main thread.
  auto& storage = managers();
  if (!storage.hasLocalData()) {
    auto* nam = new Manager();
    nam->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    nam->setCookieJar(nullptr);  // nothing is stored behind our back
    storage.setLocalData(nam);
    static bool cleanupAdded = false;
    const QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread() && !std::exchange(cleanupAdded, true)) {
      // The main thread's manager goes while the application object still exists (as its
      // first clean-up): its network thread closes its TLS connections then, and not after
      // the application object is gone, where Qt's TLS clean-up still reaches for it.
      qAddPostRoutine([] { managers().setLocalData(nullptr); });
    }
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

// Waits until the reply has finished (an abort included), or with headersSuffice until its
// headers have arrived, and resumes right then, inside the reply's signal: a resume posted
// for later would never run once the event loop has ended.
class ReplyWait {
 public:
  ReplyWait(QNetworkReply* reply, bool headersSuffice) : reply_(reply), headersSuffice_(headersSuffice) {}
  bool await_ready() const noexcept {
    return reply_->isFinished() ||
           (headersSuffice_ && reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid());
  }
  void await_suspend(std::coroutine_handle<> waiting) {
    auto wake = [this, waiting] {
      QObject::disconnect(finished_);
      QObject::disconnect(headers_);
      waiting.resume();
    };
    finished_ = QObject::connect(reply_, &QNetworkReply::finished, wake);
    if (headersSuffice_) headers_ = QObject::connect(reply_, &QNetworkReply::metaDataChanged, wake);
  }
  void await_resume() const noexcept {}

 private:
  QNetworkReply* reply_;
  bool headersSuffice_;
  QMetaObject::Connection finished_;
  QMetaObject::Connection headers_;
};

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
  co_await ReplyWait(raw, false);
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
  // The manager frees a reply still running when it goes itself (at the end of the program).
  std::shared_ptr<QNetworkReply> reply(raw, [guard = QPointer<QNetworkReply>(raw)](QNetworkReply*) {
    if (guard) guard->deleteLater();
  });
  // Headers arrive with metaDataChanged; a failure only finishes the reply.
  co_await ReplyWait(raw, true);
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
