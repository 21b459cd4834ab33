/*
 * Signs a user in by saved credentials, by the form or by the token of a link. Form and link send
 * a request, check the answer with SignInAnswer, store it, remember the host and start the
 * softphone; saved credentials go straight to the softphone. busy_ admits one form or link sign-in
 * at a time, and finish() ends it with signedIn or signInFailed. The controller may be destroyed
 * during a wait, so a QPointer to it is tested before its members are used again.
 */
#include "tesmo_desktop/features/auth/services/sign_in_controller.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "platform/credential_store.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "tesmo_desktop/core/network/api_client.h"
#include "tesmo_desktop/core/network/tenant_url.h"
#include "tesmo_desktop/core/session/deep_link_service.h"
#include "tesmo_desktop/core/meet/meet_service.h"
#include "tesmo_desktop/features/auth/services/sign_in_answer.h"
#include "tesmo_desktop/features/auth/services/sip_engine_control.h"

namespace tesmo {
namespace {

const platform::Logger log(QStringLiteral("LoginScreen"));

}  // namespace

SignInController::SignInController(SipEngineControl* sip, MeetService* meet, DeepLinkService* links, QObject* parent)
    : QObject(parent), sip_(sip), meet_(meet), links_(links) {
  qRegisterMetaType<SignInOutcome>();
}

SignInController::~SignInController() {
  if (linkSubscription_) disconnect(linkSubscription_);
}

// Listeners must be connected before this call, since savedHostsChanged is sent from within it.
void SignInController::start() {
  loadSavedHosts();
  QPointer<SignInController> self(this);
  // The result is not passed on: autoLoginChecked comes whether or not the saved credentials were
  // used, and on success signedIn comes before it.
  QCoro::connect(checkSavedCredentials(), this, [self](bool) {
    if (self) Q_EMIT self->autoLoginChecked();
  });
  // A second start() must not subscribe again, or one link would be handled twice.
  if (links_ && !linkSubscription_) {
    linkSubscription_ = connect(links_, &DeepLinkService::events, this, [this](const AutoLoginDeepLink& link) {
      loginWithToken(link.token, link.domain);
    });
  }
}

void SignInController::setBusy(bool busy) {
  if (busy_ == busy) return;
  busy_ = busy;
  Q_EMIT busyChanged(busy);
}

// Once busy_ is set, an exit with a living controller has to pass through here, or later sign-ins
// would be dropped. Busy is cleared before the outcome signal, so a slot can start a new attempt
// at once, and no member is read after that signal.
SignInOutcome SignInController::finish(SignInOutcome outcome) {
  setBusy(false);
  if (outcome.kind == SignInOutcome::Kind::signedIn) {
    Q_EMIT signedIn();
  } else {
    Q_EMIT signInFailed(outcome);
  }
  return outcome;
}

// The parameters are copies because the coroutine can outlive the caller's strings. Members are
// used only before the wait, so the controller may go while the guest is disposed of; callers test
// for that themselves.
QCoro::Task<void> SignInController::startSoftphone(QString extension, QString password, QString username,
                                                   QString domain) {
  if (sip_) {
    sip_->setLoggedIn(true);
    sip_->connect(extension, password, username, domain);
  }
  QPointer<MeetService> meet = meet_;
  if (meet) co_await meet->disposeGuest();
}

QCoro::Task<bool> SignInController::checkSavedCredentials() {
  auto& prefs = platform::Preferences::instance();
  const auto extension = prefs.getOptionalString(QStringLiteral("sip_extension"));
  const auto username = prefs.getOptionalString(QStringLiteral("sip_username"));
  const auto domain = prefs.getOptionalString(QStringLiteral("sip_domain"));
  QPointer<SignInController> self(this);
  const auto password = co_await platform::CredentialStore::instance().read(QString::fromLatin1(kSipPasswordKey));
  if (!self) co_return false;
  const auto serverVersion = prefs.getOptionalString(QStringLiteral("server_version"));
  // Given to the engine even when the credentials below turn out incomplete, and in any case
  // before connect().
  if (serverVersion && sip_) sip_->setServerVersion(*serverVersion);
  // All four must have been stored. One missing ends the silent sign-in with false and no
  // signInFailed.
  if (!extension || !username || !domain || !password) co_return false;
  if (!domain->isEmpty() && !isValidTenantHost(*domain)) {
    // Stored by an older version that did not check the sign-in answer: sign in again.
    log(QStringLiteral("Saved SIP domain is not a valid host; the saved sign-in is not used"));
    co_return false;
  }
  platform::logLine(QStringLiteral("Auto-login"),
                    QStringLiteral("Found saved credentials for %1@%2. Connecting...").arg(*extension, *domain));
  co_await startSoftphone(*extension, *password, *username, *domain);
  // The softphone has been started by now, so the result is true although no signal can be sent.
  if (!self) co_return true;
  // Sent directly and not through finish(), because this path does not set busy_.
  Q_EMIT signedIn();
  co_return true;
}

QCoro::Task<SignInOutcome> SignInController::login(QString hostInput, QString usernameInput, QString password) {
  // This exit and the next send no signal: busy_ belongs to the sign-in already running, and
  // finish() would clear it.
  if (busy_) co_return SignInOutcome{SignInOutcome::Kind::dropped, {}};
  if (hostInput.isEmpty() || usernameInput.isEmpty() || password.isEmpty()) {
    co_return SignInOutcome{SignInOutcome::Kind::invalidForm, QStringLiteral("Required")};
  }
  setBusy(true);
  QPointer<SignInController> self(this);
  // Host and user name lose surrounding spaces; the password is sent exactly as typed.
  const QString host = hostInput.trimmed();
  const QString username = usernameInput.trimmed();
  using Kind = SignInOutcome::Kind;

  const auto url = tenantUrl(host, QStringLiteral("/desktop/login"));
  if (!url) {
    log(QStringLiteral("Sign-in refused before sending: invalid host"));
    co_return finish({Kind::failed, invalidTenantHostMessage(host)});
  }
  log(QStringLiteral("Signing in %1 at %2").arg(username, host));
  // No stored cookie goes with it: it may belong to another tenant.
  const HttpResponse response = co_await ApiClient::post(
      *url, {{QStringLiteral("domain"), host}, {QStringLiteral("username"), username}, {QStringLiteral("password"), password}},
      false, timeLimitMs_);
  // finish() must not be called here, as it would use the destroyed controller.
  if (!self) co_return SignInOutcome{Kind::failed, QStringLiteral("cancelled")};
  // Tested before failed(), so that a timeout keeps its own kind. The log shows seconds: a limit
  // of 1500 ms reads 1.5 s.
  if (response.timedOut) {
    log(QStringLiteral("Sign-in request failed: %1 did not answer within %2 s").arg(host).arg(timeLimitMs_ / 1000.0));
    co_return finish({Kind::timedOut, response.error});
  }
  if (response.failed()) {
    log(QStringLiteral("Sign-in request failed: %1").arg(response.error));
    co_return finish({Kind::failed, response.error});
  }
  log(QStringLiteral("Sign-in answer: HTTP %1").arg(response.status));
  QJsonParseError parseError;
  const QJsonDocument doc = QJsonDocument::fromJson(response.body, &parseError);
  // Comes before the status test, so a 502 with an HTML page is reported as failed with "(HTTP
  // 502)" and not as a refusal.
  if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
    co_return finish({Kind::failed, QStringLiteral("The server's answer is not a JSON object (HTTP %1)").arg(response.status)});
  }
  const QJsonObject body = doc.object();
  // Status and result must both agree: a 302 with result "success" goes on, a 200 with another
  // result is refused.
  const bool statusOk = (response.status >= 200 && response.status <= 299) || response.status == 302;
  if (!statusOk || body.value(QStringLiteral("result")).toString() != QLatin1String("success")) {
    const QJsonValue message = body.value(QStringLiteral("message"));
    log(QStringLiteral("Sign-in refused (HTTP %1)").arg(response.status));
    // A 403 without a message gives "Login failed (403)"; a text message is shown as the server
    // wrote it.
    if (message.isUndefined() || message.isNull()) {
      co_return finish({Kind::refused, QStringLiteral("Login failed (%1)").arg(response.status)});
    }
    if (!message.isString()) co_return finish({Kind::failed, QStringLiteral("Invalid value for message in the answer")});
    co_return finish({Kind::refused, message.toString()});
  }
  auto read = SignInAnswer::read(body);
  if (const QString* error = std::get_if<QString>(&read)) {
    log(QStringLiteral("Sign-in answer unusable: %1").arg(*error));
    co_return finish({Kind::failed, *error});
  }
  const SignInAnswer answer = std::get<SignInAnswer>(read);
  // A set value is the failure text. The typed host, user name and password go along as the
  // re-login values.
  const auto stored = co_await storeSignIn(response, answer, host, username, password, sip_);
  if (!self) co_return SignInOutcome{Kind::failed, QStringLiteral("cancelled")};
  if (stored) co_return finish({Kind::failed, *stored});
  // Remembered only after the answer was stored, so a mistyped host does not enter the list. It is
  // the host typed, not the SIP domain of the answer.
  saveHost(host);
  co_await startSoftphone(answer.sip.extension, answer.sip.sipPassword, answer.sip.sipUsername, answer.sip.domain);
  if (!self) co_return SignInOutcome{Kind::signedIn, {}};
  log(QStringLiteral("Signed in as %1 on %2").arg(answer.sip.extension, answer.sip.domain));
  co_return finish({Kind::signedIn, {}});
}

// Follows the steps of login() with the token in place of user name and password. Its own failures
// are autoLoginFailed with a prefixed text, and it stores empty re-login user and password.
QCoro::Task<SignInOutcome> SignInController::loginWithToken(QString token, QString domain) {
  using Kind = SignInOutcome::Kind;
  if (busy_) co_return SignInOutcome{Kind::dropped, {}};
  setBusy(true);
  QPointer<SignInController> self(this);
  const auto url = tenantUrl(domain, QStringLiteral("/desktop/autologin"));
  if (!url) {
    log(QStringLiteral("Auto-login refused before sending: invalid host"));
    co_return finish({Kind::autoLoginFailed, QStringLiteral("Auto-login failed: ") + invalidTenantHostMessage(domain)});
  }
  log(QStringLiteral("Auto-login at %1").arg(domain));
  const HttpResponse response = co_await ApiClient::post(*url, {{QStringLiteral("token"), token}}, false, timeLimitMs_);
  if (!self) co_return SignInOutcome{Kind::autoLoginFailed, QStringLiteral("cancelled")};
  if (response.timedOut) {
    log(QStringLiteral("Auto-login failed: %1 did not answer within %2 s").arg(domain).arg(timeLimitMs_ / 1000.0));
    co_return finish({Kind::timedOut, response.error});
  }
  if (response.failed()) {
    co_return finish({Kind::autoLoginFailed, QStringLiteral("Auto-login failed: ") + response.error});
  }
  log(QStringLiteral("Auto-login answer: HTTP %1").arg(response.status));
  QJsonParseError parseError;
  const QJsonDocument doc = QJsonDocument::fromJson(response.body, &parseError);
  if (parseError.error != QJsonParseError::NoError) {
    co_return finish({Kind::autoLoginFailed, QStringLiteral("Auto-login failed: the server's answer is not JSON")});
  }
  // A body that is not JSON has ended above as autoLoginFailed; valid JSON without success, even a
  // bare array, counts as an expired link.
  if (response.status == 401 || !doc.isObject() ||
      doc.object().value(QStringLiteral("result")).toString() != QLatin1String("success")) {
    co_return finish({Kind::linkExpired, linkExpiredText()});
  }
  auto read = SignInAnswer::read(doc.object());
  if (const QString* error = std::get_if<QString>(&read)) {
    co_return finish({Kind::autoLoginFailed, QStringLiteral("Auto-login failed: ") + *error});
  }
  const SignInAnswer answer = std::get<SignInAnswer>(read);
  const auto stored = co_await storeSignIn(response, answer, domain, QString(), QString(), sip_);
  if (!self) co_return SignInOutcome{Kind::autoLoginFailed, QStringLiteral("cancelled")};
  if (stored) co_return finish({Kind::autoLoginFailed, QStringLiteral("Auto-login failed: ") + *stored});
  saveHost(domain);
  co_await startSoftphone(answer.sip.extension, answer.sip.sipPassword, answer.sip.sipUsername, answer.sip.domain);
  if (!self) co_return SignInOutcome{Kind::signedIn, {}};
  log(QStringLiteral("Signed in as %1 on %2 by link").arg(answer.sip.extension, answer.sip.domain));
  co_return finish({Kind::signedIn, {}});
}

void SignInController::loadSavedHosts() {
  // A longer stored list is cut in memory only; the preference is rewritten at the next save or
  // removal.
  savedHosts_ = platform::Preferences::instance().getStringList(QString::fromLatin1(kSavedLoginHostsKey)).mid(0, kMaxSavedHosts);
  Q_EMIT savedHostsChanged(savedHosts_);
}

// Moves the host to the front without a duplicate: with a, b, c saved, saving b gives b, a, c. A
// new host at the full limit pushes out the last one. Case matters, so "PBX" and "pbx" are two
// entries.
void SignInController::saveHost(const QString& hostInput) {
  const QString host = hostInput.trimmed();
  if (host.isEmpty()) return;
  savedHosts_.removeAll(host);
  savedHosts_.prepend(host);
  savedHosts_ = savedHosts_.mid(0, kMaxSavedHosts);
  platform::Preferences::instance().setStringList(QString::fromLatin1(kSavedLoginHostsKey), savedHosts_);
  Q_EMIT savedHostsChanged(savedHosts_);
}

// Trims as saveHost() does, so the entry matches. The list is written and signalled even when
// nothing was removed.
void SignInController::removeHost(const QString& host) {
  savedHosts_.removeAll(host.trimmed());
  platform::Preferences::instance().setStringList(QString::fromLatin1(kSavedLoginHostsKey), savedHosts_);
  Q_EMIT savedHostsChanged(savedHosts_);
}

// Finds the text anywhere in a host, ignoring case: "BX" finds "pbx1". Empty text matches every
// host, and the order stays latest first.
QStringList SignInController::hostSuggestions(const QString& text) const {
  const QString needle = text.toLower();
  QStringList out;
  for (const QString& host : savedHosts_) {
    if (host.toLower().contains(needle)) out.append(host);
  }
  return out;
}

}  // namespace tesmo
