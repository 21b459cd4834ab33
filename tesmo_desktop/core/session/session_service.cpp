/*
 * Signs in again with the stored credentials when ApiClient asks for it, and ends the session when
 * that fails. attemptRelogin lets one attempt run at a time and spaces attempts out, while
 * doRelogin does the exchange with the server. A failure goes to logoutWhenIdle, which logs out at
 * once or waits for the call to end. All logouts finish in performLogout, which hands over to the
 * callback, so that has to be set for anything to happen.
 */
#include "tesmo_desktop/core/session/session_service.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <qcoro/qcorosignal.h>

#include "platform/credential_store.h"
#include "platform/log.h"
#include "tesmo_desktop/core/network/api_client.h"
#include "tesmo_desktop/core/network/http_client.h"
#include "tesmo_desktop/core/network/tenant_url.h"

namespace tesmo {
namespace {

const platform::Logger log(QStringLiteral("SessionService"));

const QString kHostKey = QStringLiteral("login_host");
const QString kUserKey = QStringLiteral("login_username");
const QString kPasswordKey = QStringLiteral("login_password");

}  // namespace

SessionService::SessionService(CallEventSource* sip, QObject* parent)
    : QObject(parent), sip_(sip), clock_([] { return QDateTime::currentDateTime(); }) {}

SessionService::~SessionService() { dispose(); }

void SessionService::initialize() {
  // The hook is held by ApiClient, not by this object, so it keeps a guarded pointer and answers
  // false once the service is gone.
  QPointer<SessionService> self(this);
  ApiClient::setReloginHook([self]() -> QCoro::Task<bool> {
    if (!self) co_return false;
    co_return co_await self->attemptRelogin();
  });
}

// Also run by the destructor, so it has to stay harmless when called a second time.
void SessionService::dispose() {
  cancelDeferred();
  ApiClient::setReloginHook(nullptr);
}

QCoro::Task<bool> SessionService::attemptRelogin() {
  // Callers that arrive during an attempt wait for its signal and share its result, so several
  // requests failing together cause one sign-in.
  if (reloginRunning_) {
    const auto result = co_await qCoro(this, &SessionService::reloginFinished);
    co_return result;
  }
  const QDateTime now = clock_();
  // Counted from the start of the last attempt, whether it succeeded or not: after a start at
  // 12:00:00, a call at 12:00:59 gets false and one at 12:01:00 tries again. A false from here
  // does not log the user out.
  if (lastAttemptStart_ && lastAttemptStart_->msecsTo(now) < kCooldownMs) {
    log(QStringLiteral("Cooldown active, skipping re-login attempt."));
    co_return false;
  }
  reloginRunning_ = true;
  lastAttemptStart_ = now;
  QPointer<SessionService> self(this);
  const bool ok = co_await doRelogin();
  // The service may be destroyed during the wait, so no member may be touched before this check.
  // doRelogin itself uses no members and can finish without the object.
  if (!self) co_return ok;
  // Cleared before the signal: a slot that calls attemptRelogin then meets the cooldown instead of
  // waiting for a signal that has already gone out.
  reloginRunning_ = false;
  Q_EMIT reloginFinished(ok);
  if (!ok) handleReloginFailure();
  co_return ok;
}

QCoro::Task<bool> SessionService::doRelogin() {
  auto& store = platform::CredentialStore::instance();
  const auto host = co_await store.read(kHostKey);
  const auto user = co_await store.read(kUserKey);
  const auto password = co_await store.read(kPasswordKey);
  // All three values are needed; a partly saved or partly cleared set counts as none.
  if (!host || !user || !password) {
    log(QStringLiteral("No saved credentials — cannot re-login."));
    co_return false;
  }
  log(QStringLiteral("Attempting silent re-login for %1@%2").arg(*user, *host));
  const auto url = tenantUrl(host->trimmed(), QStringLiteral("/desktop/login"));
  if (!url) {
    log(QStringLiteral("Re-login network error: %1").arg(invalidTenantHostMessage(*host)));
    co_return false;
  }
  QNetworkRequest request = HttpClient::makeRequest(*url);
  request.setRawHeader("Content-Type", "application/json");
  const QByteArray body = ApiClient::encodeJson(
      {{QStringLiteral("domain"), *host}, {QStringLiteral("username"), *user}, {QStringLiteral("password"), *password}});
  const HttpResponse response = co_await HttpClient::send("POST", request, body, kReloginTimeoutMs);
  if (response.failed()) {
    log(QStringLiteral("Re-login network error: %1").arg(response.error));
    co_return false;
  }
  QJsonParseError parseError;
  const QJsonDocument doc = QJsonDocument::fromJson(response.body, &parseError);
  if (parseError.error != QJsonParseError::NoError) {
    log(QStringLiteral("Re-login network error: answer is not JSON (HTTP %1)").arg(response.status));
    co_return false;
  }
  const QJsonObject answer = doc.object();
  // Both the HTTP status and the "result" field must report success. JSON that is not an object
  // gives an empty one here and so fails.
  if (response.isSuccess() && answer.value(QStringLiteral("result")).toString() == QLatin1String("success")) {
    co_await ApiClient::extractAndSaveCookie(response);
    const QJsonValue sessionId = answer.value(QStringLiteral("session_id"));
    if (!sessionId.isUndefined() && !sessionId.isNull()) {
      // A numeric id is written with up to 17 significant digits: 1234567 stays "1234567", where
      // the default of 6 would give "1.23457e+06".
      co_await ApiClient::saveSessionCookie(sessionId.isString() ? sessionId.toString()
                                                                 : QString::number(sessionId.toDouble(), 'g', 17));
    }
    log(QStringLiteral("Silent re-login successful."));
    co_return true;
  }
  log(QStringLiteral("Re-login failed (HTTP %1).").arg(response.status));
  co_return false;
}

void SessionService::handleReloginFailure() { logoutWhenIdle(QStringLiteral("session loss")); }

void SessionService::logoutWhenIdle(const QString& reason) {
  // sip_ turns null when the call source is destroyed, which counts as having no call.
  if (!sip_ || !sip_->hasCurrentCall()) {
    performLogout(std::nullopt);
    return;
  }
  log(QStringLiteral("Active call detected. Deferring logout (%1) until call ends.").arg(reason));
  pendingLogout_ = true;
  // Drops the subscription of an earlier request, so two requests during one call still end in a
  // single logout.
  cancelDeferred();
  pendingLogout_ = true;
  deferredSubscription_ = connect(sip_, &CallEventSource::callEvent, this, [this](const CallEvent& event) {
    if (event.status != CallStatus::ended && event.status != CallStatus::failed) return;
    if (!pendingLogout_) return;
    // Cleared and disconnected before the logout, so the callback finds nothing pending and later
    // call events cannot start it again.
    pendingLogout_ = false;
    QObject::disconnect(deferredSubscription_);
    performLogout(std::nullopt);
  });
}

// Does not wait for a running call. A deferred logout is dropped first, otherwise the end of that
// call would log out a second time.
void SessionService::logoutNow(const std::optional<QString>& message) {
  log(QStringLiteral("Signing out now (server sign-out)."));
  pendingLogout_ = false;
  cancelDeferred();
  performLogout(message);
}

void SessionService::cancelDeferred() {
  if (deferredSubscription_) QObject::disconnect(deferredSubscription_);
  deferredSubscription_ = {};
}

void SessionService::performLogout(const std::optional<QString>& message) {
  log(QStringLiteral("Performing forced logout."));
  if (forcedLogout_) forcedLogout_(message);
}

// The strings are taken by value because the coroutine still needs them after its first wait, when
// a caller's references could be gone.
QCoro::Task<void> SessionService::saveCredentials(QString host, QString username, QString password) {
  auto& store = platform::CredentialStore::instance();
  co_await store.write(kHostKey, host);
  co_await store.write(kUserKey, username);
  co_await store.write(kPasswordKey, password);
}

QCoro::Task<void> SessionService::clearCredentials() {
  auto& store = platform::CredentialStore::instance();
  co_await store.remove(kHostKey);
  co_await store.remove(kUserKey);
  co_await store.remove(kPasswordKey);
}

}  // namespace tesmo
