#include "tesmo_desktop/core/network/http_client.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QSaveFile>
#include <QThread>
#include <QThreadStorage>
#include <QTimer>
#include <qcoro/coroutine.h>

#include "platform/log.h"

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

const platform::Logger log(QStringLiteral("HttpClient"));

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

namespace {

QString tooLargeText(qint64 maxBytes) { return QStringLiteral("the answer is larger than %1 bytes").arg(maxBytes); }

// Sends and reads the body as it arrives: into the answer (at most maxBytes), or, for a 2xx
// answer when path is given, into that file (at most maxBytes; committed only when complete).
QCoro::Task<HttpResponse> transfer(QByteArray method, QNetworkRequest request, QByteArray body, int timeoutMs,
                                   qint64 maxBytes, QString path) {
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
  // The body waits in a bounded buffer: the network is read no faster than we take it.
  raw->setReadBufferSize(kStreamBufferBytes);

  QString failure;  // our own reason to end the request
  bool headSeen = false;
  std::unique_ptr<QSaveFile> file;
  qint64 received = 0;
  qint64 limit = maxBytes;
  const auto stop = [&failure, raw](const QString& why) {
    if (!failure.isEmpty()) return;
    failure = why;
    raw->abort();
  };
  const auto head = [&] {
    if (headSeen) return;
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) return;
    headSeen = true;
    const bool toFile = !path.isEmpty() && status.toInt() >= 200 && status.toInt() <= 299;
    if (!toFile && !path.isEmpty()) limit = std::min(maxBytes, kMaxAnswerBytes);  // an error page, into memory
    bool ok = false;
    const qint64 announced = raw->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
    if (ok && announced > limit) {
      stop(tooLargeText(limit));
      return;
    }
    if (toFile) {
      file = std::make_unique<QSaveFile>(path);
      if (!file->open(QIODevice::WriteOnly)) stop(QStringLiteral("cannot write the file: ") + file->errorString());
    }
  };
  const auto take = [&] {
    head();
    if (!headSeen || !failure.isEmpty()) return;
    for (;;) {
      const QByteArray chunk = raw->read(kStreamBufferBytes);
      if (chunk.isEmpty()) return;
      received += chunk.size();
      if (received > limit) {
        stop(tooLargeText(limit));
        return;
      }
      if (file) {
        if (file->write(chunk) != chunk.size()) {
          stop(QStringLiteral("cannot write the file: ") + file->errorString());
          return;
        }
      } else {
        response.body += chunk;
      }
    }
  };
  QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, head);
  QObject::connect(raw, &QNetworkReply::readyRead, raw, take);
  // What the reply has taken in, read by us or not: it may run ahead of our reading.
  QObject::connect(raw, &QNetworkReply::downloadProgress, raw, [&limit, &headSeen, &stop](qint64 bytesReceived, qint64) {
    if (headSeen && bytesReceived > limit) stop(tooLargeText(limit));
  });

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
  if (failure.isEmpty() && !timedOut) take();
  QObject::disconnect(raw, nullptr, nullptr, nullptr);

  const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  const QString where = url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo | QUrl::RemoveFragment);
  if (timedOut) {
    response.error = QStringLiteral("timed out after %1 ms").arg(timeoutMs);
    response.timedOut = true;
    response.body.clear();
    co_return response;
  }
  if (!failure.isEmpty()) {
    log(QStringLiteral("%1 %2 ended: %3").arg(QString::fromLatin1(method), where, failure));
    response.error = failure;
    response.body.clear();
    co_return response;
  }
  if (!status.isValid()) {
    response.error = raw->errorString().isEmpty() ? QStringLiteral("request failed") : raw->errorString();
    response.body.clear();
    co_return response;
  }
  response.status = status.toInt();
  response.headers = headersOf(*raw);
  if (file) {
    if (raw->error() != QNetworkReply::NoError) {
      response.error = raw->errorString();  // the body broke off
      co_return response;
    }
    if (!file->commit()) {
      response.error = QStringLiteral("cannot write the file: ") + file->errorString();
      co_return response;
    }
  }
  co_return response;
}

}  // namespace

QCoro::Task<HttpResponse> HttpClient::send(QByteArray method, QNetworkRequest request, QByteArray body,
                                           int timeoutMs, qint64 maxBytes) {
  co_return co_await transfer(std::move(method), std::move(request), std::move(body), timeoutMs, maxBytes, QString());
}

QCoro::Task<HttpResponse> HttpClient::download(QNetworkRequest request, QString path, qint64 maxBytes, int timeoutMs) {
  if (path.isEmpty()) {
    HttpResponse response;
    response.error = QStringLiteral("no file to write to");
    co_return response;
  }
  co_return co_await transfer("GET", std::move(request), {}, timeoutMs, maxBytes, std::move(path));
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
  raw->setReadBufferSize(kStreamBufferBytes);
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
