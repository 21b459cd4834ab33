/*
 * Sends the tenant's REST requests and repeats one after a successful re-login. get, post and
 * postForm pass withSessionRecovery a sender that builds the request anew on each call, so the
 * resend reads the cookie the re-login has stored; download and getPublic bypass that path. The
 * hook, the recovery flag and the resend limit are static state shared by all calls. The code also
 * takes the session cookie from answers and clears the session's data at sign-out.
 */
#include "tesmo_desktop/core/network/api_client.h"

#include <algorithm>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "platform/credential_store.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "tesmo_desktop/core/network/http_client.h"
#include "tesmo_desktop/core/network/tenant_url.h"
#include "tesmo_desktop/core/session/device_registration_service.h"
#include "tesmo_desktop/core/session/meet_schedule_access.h"
#include "tesmo_desktop/core/session/session_service.h"

namespace tesmo {
namespace {

const platform::Logger log(QStringLiteral("ApiClient"));

// A function-local static is built on first use, so the hook can be set whatever the order in
// which static objects are initialised.
ApiClient::ReloginHook& reloginHook() {
  static ApiClient::ReloginHook hook;
  return hook;
}

// The shorter of two time limits, where 0 or less means none.
int tighterLimit(int a, int b) {
  // With limits 0 and 30000 the result is 30000, with 10000 and 30000 it is 10000, and with 0 and
  // 0 there is no limit.
  if (a <= 0) return b;
  if (b <= 0) return a;
  return std::min(a, b);
}

// Stays up through the hook and the resend, so a 401 met by the hook's own requests cannot start a
// second recovery.
bool& recoveryFlag() {
  static bool flag = false;
  return flag;
}

std::chrono::milliseconds& resendLimit() {
  static std::chrono::milliseconds limit = ApiClient::kResendTimeLimit;
  return limit;
}

}  // namespace

bool ApiClient::cookieAllowedFor(const QUrl& url) {
  const QString tenant = platform::Preferences::instance().getString(QStringLiteral("sip_domain")).trimmed();
  if (tenant.isEmpty()) return false;
  // A URL without a port counts as 443 and so gets no cookie. The host must be equal apart from
  // case; a subdomain of the tenant does not match.
  return url.scheme() == QLatin1String("https") && url.port(443) == kTenantRestPort &&
         url.host().compare(tenant, Qt::CaseInsensitive) == 0;
}

// Written by hand because QJsonObject sorts its keys and would lose the caller's order.
QByteArray ApiClient::encodeJson(const JsonFields& body) {
  QByteArray out = "{";
  bool first = true;
  for (const auto& [key, value] : body) {
    if (!first) out += ',';
    first = false;
    // A one-element array renders the key and the value with Qt's own escaping.
    out += QJsonDocument(QJsonArray{key}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
    out += ':';
    // The value 5 is rendered as [5], and cutting the first and last character leaves 5.
    out += QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
  }
  out += '}';
  return out;
}

// A URL that may not have the cookie still gets a request, just without it. The URL is taken by
// value so that it outlives the wait for the store.
QCoro::Task<QNetworkRequest> ApiClient::requestWithCookie(QUrl url, bool withSession) {
  QNetworkRequest request = HttpClient::makeRequest(url);
  if (withSession && cookieAllowedFor(url)) {
    const auto cookie = co_await platform::CredentialStore::instance().read(QString::fromLatin1(kSessionCookieKey));
    if (cookie && !cookie->isEmpty()) request.setRawHeader("Cookie", cookie->toUtf8());
  }
  co_return request;
}

QCoro::Task<HttpResponse> ApiClient::get(QUrl url, int timeoutMs) {
  // The lambda is a coroutine that reads its captures after suspending; they stay valid because
  // withSessionRecovery holds the function object through both sends.
  co_return co_await withSessionRecovery(url, [url, timeoutMs](int resendLimitMs) -> QCoro::Task<HttpResponse> {
    QNetworkRequest request = co_await requestWithCookie(url, true);
    co_return co_await HttpClient::send("GET", request, {}, tighterLimit(timeoutMs, resendLimitMs));
  });
}

QCoro::Task<HttpResponse> ApiClient::getPublic(QUrl url, int timeoutMs) {
  co_return co_await HttpClient::send("GET", HttpClient::makeRequest(url), {}, timeoutMs);
}

QCoro::Task<HttpResponse> ApiClient::post(QUrl url, JsonFields body, bool withSession, int timeoutMs) {
  // Encoded once, so a resend carries the same bytes.
  const QByteArray payload = encodeJson(body);
  co_return co_await withSessionRecovery(
      url, [url, payload, withSession, timeoutMs](int resendLimitMs) -> QCoro::Task<HttpResponse> {
        QNetworkRequest request = co_await requestWithCookie(url, withSession);
        request.setRawHeader("Content-Type", "application/json");
        co_return co_await HttpClient::send("POST", request, payload, tighterLimit(timeoutMs, resendLimitMs));
      });
}

QCoro::Task<HttpResponse> ApiClient::postForm(QUrl url, FormFields fields) {
  const QByteArray payload = HttpClient::formEncode(fields);
  // The first send has no time limit here; only the resend gets one.
  co_return co_await withSessionRecovery(url, [url, payload](int timeoutMs) -> QCoro::Task<HttpResponse> {
    QNetworkRequest request = co_await requestWithCookie(url, true);
    request.setRawHeader("Content-Type", "application/x-www-form-urlencoded");
    co_return co_await HttpClient::send("POST", request, payload, timeoutMs);
  });
}

QCoro::Task<StreamedResponse> ApiClient::download(QUrl url) {
  QNetworkRequest request = co_await requestWithCookie(url, true);
  co_return co_await HttpClient::sendStreamed(request);
}

QCoro::Task<HttpResponse> ApiClient::withSessionRecovery(QUrl url, Sender send) {
  HttpResponse first = co_await send(0);
  if (first.failed()) co_return first;
  const QString text = url.toString();
  // The flag is read after the first send, so a request that went out earlier but gets its 401
  // during a recovery is handed back too. On the login addresses a 401 answers the sign-in itself.
  if (recoveryFlag() || text.contains(QLatin1String("/desktop/login")) ||
      text.contains(QLatin1String("/desktop/autologin")) || first.status != 401 || !reloginHook()) {
    co_return first;
  }
  log(QStringLiteral("Session lost detected (HTTP %1) on %2").arg(first.status).arg(url.toString(QUrl::RemoveQuery)));
  // No wait lies between the test above and this line, so on one thread two 401 answers cannot
  // both start a recovery.
  recoveryFlag() = true;
  // A copy, so that replacing the hook during the wait does not destroy the function being run.
  ReloginHook hook = reloginHook();
  const bool recovered = co_await hook();
  if (!recovered) {
    // Lowered on failure as well, otherwise no later 401 would be recovered.
    recoveryFlag() = false;
    co_return first;
  }
  log(QStringLiteral("Session recovered. Retrying request: %1").arg(url.toString(QUrl::RemoveQuery)));
  // Whatever this returns is final, a second 401 included.
  HttpResponse second = co_await send(int(resendTimeLimit().count()));
  recoveryFlag() = false;
  if (second.failed()) log(QStringLiteral("Resend after re-login failed: %1").arg(second.error));
  co_return second;
}

QCoro::Task<void> ApiClient::saveSessionCookie(QString sessionId) {
  if (sessionId.isEmpty()) co_return;
  co_await platform::CredentialStore::instance().write(QString::fromLatin1(kSessionCookieKey),
                                                        QStringLiteral("TESMO=") + sessionId);
}

QString ApiClient::sessionCookieFromSetCookie(const QString& headerValue) {
  QString value = headerValue;
  // From "a=1; Path=/" and "TESMO=abc; Path=/" on two lines the result is "TESMO=abc". A comma
  // inside an Expires attribute only adds a piece without the prefix, which is passed over.
  value.replace(QLatin1Char('\n'), QLatin1Char(','));
  for (const QString& piece : value.split(QLatin1Char(','))) {
    const QString cookie = piece.section(QLatin1Char(';'), 0, 0).trimmed();
    if (cookie.startsWith(QLatin1String("TESMO="))) return cookie;
  }
  return {};
}

QCoro::Task<void> ApiClient::extractAndSaveCookie(HttpResponse response) {
  QByteArray header;
  for (const auto& [key, value] : response.headers) {
    if (key == "set-cookie") header += (header.isEmpty() ? "" : ",") + value;
  }
  // The loop matches only the lower-case name; header() ignores case and joins repeated headers
  // with commas, which the parser splits again.
  if (header.isEmpty()) header = response.header("Set-Cookie");
  if (header.isEmpty()) co_return;
  const QString cookie = sessionCookieFromSetCookie(QString::fromUtf8(header));
  // An answer without the cookie leaves the stored one as it is.
  if (cookie.isEmpty()) co_return;
  co_await platform::CredentialStore::instance().write(QString::fromLatin1(kSessionCookieKey), cookie);
  log(QStringLiteral("Stored the session cookie from Set-Cookie."));
}

QStringList ApiClient::logoutKeys() {
  return {QString::fromLatin1(kSessionCookieKey), QStringLiteral("user_email"),   QStringLiteral("first_name"),
          QStringLiteral("last_name"),            QStringLiteral("user_image"),   QStringLiteral("domain_uuid"),
          QStringLiteral("wl_logo_url"),          QStringLiteral("wl_about_url"), QStringLiteral("sip_extension"),
          QStringLiteral("sip_password"),         QStringLiteral("sip_username"), QStringLiteral("sip_domain"),
          QStringLiteral("tesmo_aux_code_uuid"),  QStringLiteral("tesmo_agent_uuids")};
}

bool ApiClient::isCredentialStoreKey(const QString& key) {
  // Must agree with where each key is written: a credential-store key not listed here would be
  // removed from the preferences instead and stay stored.
  return key == QLatin1String(kSessionCookieKey) || key == QLatin1String("sip_password");
}

QCoro::Task<void> ApiClient::logout() {
  // Comes first, while the cookie and sip_domain are still stored; once they are removed, no
  // request can carry the session.
  co_await DeviceRegistrationService::reportSignedOut();
  MeetScheduleAccess::instance().reset();
  auto& store = platform::CredentialStore::instance();
  auto& prefs = platform::Preferences::instance();
  for (const QString& key : logoutKeys()) {
    if (isCredentialStoreKey(key)) {
      co_await store.remove(key);
    } else {
      prefs.remove(key);
    }
  }
  // These keys end in a varying part, so they are found by prefix and not listed in logoutKeys.
  for (const QString& key : prefs.keys()) {
    if (key.startsWith(QLatin1String("tesmo_aux_code_queue_"))) prefs.remove(key);
  }
  co_await SessionService::clearCredentials();
}

void ApiClient::setResendTimeLimit(std::chrono::milliseconds limit) {
  // A limit of 0 would mean none to tighterLimit, and a hanging resend would then keep the
  // recovery flag up.
  resendLimit() = limit.count() > 0 ? limit : kResendTimeLimit;
}

std::chrono::milliseconds ApiClient::resendTimeLimit() { return resendLimit(); }

// Replaces the earlier hook; an empty one turns recovery off, and 401 answers go straight to the
// caller.
void ApiClient::setReloginHook(ReloginHook hook) { reloginHook() = std::move(hook); }
bool ApiClient::hasReloginHook() { return bool(reloginHook()); }
bool ApiClient::isRecovering() { return recoveryFlag(); }

}  // namespace tesmo
