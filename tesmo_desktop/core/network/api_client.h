#pragma once
// The tenant REST client. Every request to the tenant goes through these static calls:
// they attach the stored session cookie (only to the signed-in tenant host, https, port
// 8443), never follow redirects, and on HTTP 401 sign in again silently once and resend.
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <qcoro/qcorotask.h>
#include <utility>

#include "tesmo_desktop/core/network/http_response.h"

namespace tesmo {

// A JSON object body whose members are sent in the order given.
using JsonFields = QList<std::pair<QString, QJsonValue>>;
// Form fields, sent in the order given.
using FormFields = QList<std::pair<QString, QString>>;

// Credential-store keys of the session.
inline constexpr const char* kSessionCookieKey = "tesmo_session_cookie";

class ApiClient {
 public:
  using ReloginHook = std::function<QCoro::Task<bool>()>;

  // The resend after a silent re-login has a time limit of its own: while it runs, every
  // other 401 is handed back without recovery, so it must not run for ever.
  static constexpr std::chrono::milliseconds kResendTimeLimit{30000};
  // Tests shorten it; zero or less gives back the default.
  static void setResendTimeLimit(std::chrono::milliseconds limit);
  static std::chrono::milliseconds resendTimeLimit();

  // timeoutMs: the longest wait for the whole answer (0: no limit of our own; a resend after a
  // re-login keeps the shorter of it and the resend limit).
  static QCoro::Task<HttpResponse> get(QUrl url, int timeoutMs = 0);
  static QCoro::Task<HttpResponse> post(QUrl url, JsonFields body, bool withSession = true, int timeoutMs = 0);
  static QCoro::Task<HttpResponse> postForm(QUrl url, FormFields fields);
  // GET with the cookie, no session recovery; returns once the headers have arrived.
  static QCoro::Task<StreamedResponse> download(QUrl url);
  // GET without cookie and without session recovery (addresses outside the tenant's REST).
  static QCoro::Task<HttpResponse> getPublic(QUrl url, int timeoutMs = 0);

  // Stores "TESMO=" + id; an empty id is ignored.
  static QCoro::Task<void> saveSessionCookie(QString sessionId);
  // Stores the first "TESMO=" cookie of the answer's Set-Cookie header(s).
  static QCoro::Task<void> extractAndSaveCookie(HttpResponse response);
  // The TESMO cookie text of a Set-Cookie value, or empty (pure; used by the above).
  static QString sessionCookieFromSetCookie(const QString& headerValue);
  // The sign-out clean-up.
  static QCoro::Task<void> logout();

  // True when the session cookie may go to this URL.
  static bool cookieAllowedFor(const QUrl& url);

  // Serialises a body in member order.
  static QByteArray encodeJson(const JsonFields& body);

  static void setReloginHook(ReloginHook hook);
  static bool hasReloginHook();
  static bool isRecovering();

  // Keys removed by logout, in order; each from the store that holds it.
  static QStringList logoutKeys();
  static bool isCredentialStoreKey(const QString& key);

 private:
  // Builds and sends the request; timeoutMs 0 means no limit of this client's own.
  using Sender = std::function<QCoro::Task<HttpResponse>(int timeoutMs)>;
  static QCoro::Task<HttpResponse> withSessionRecovery(QUrl url, Sender send);
  static QCoro::Task<QNetworkRequest> requestWithCookie(QUrl url, bool withSession);
};

}  // namespace tesmo
