/*
 * Carries one account switch from a sign-in link to a running softphone. A link enters through
 * attach() or handleAccountSwitch(), which admits one switch at a time and reports it through
 * finished(); run() does the steps in a fixed order. Up to the local sign-out no stored value of
 * the current account is removed, so an earlier end leaves the user signed in, while a failure
 * after it is failedSignedOut. The steps wait for the network, the user and the stores.
 */
#include "tesmo_desktop/features/auth/services/account_switch_controller.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <memory>
#include <optional>
#include <qcoro/qcorosignal.h>

#include "platform/credential_store.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "tesmo_desktop/core/desktop/leave_guard.h"
#include "tesmo_desktop/core/network/api_client.h"
#include "tesmo_desktop/core/network/tenant_url.h"
#include "tesmo_desktop/core/telephony/call_types.h"
#include "tesmo_desktop/core/session/deep_link_service.h"
#include "tesmo_desktop/core/session/session_service.h"
#include "tesmo_desktop/features/auth/services/auto_login_target.h"
#include "tesmo_desktop/features/auth/services/sign_in_answer.h"
#include "tesmo_desktop/features/auth/services/sip_engine_control.h"

namespace tesmo {
namespace {

const platform::Logger log(QStringLiteral("AccountSwitch"));

}  // namespace

AccountSwitchController::AccountSwitchController(SipEngineControl* sip, CallEventSource* calls, QObject* parent)
    : QObject(parent), sip_(sip), calls_(calls) {
  qRegisterMetaType<AccountSwitchOutcome>();
}

AccountSwitchController::~AccountSwitchController() {
  if (subscription_) disconnect(subscription_);
}

// Replaces the earlier subscription, so a link is not handled twice after a second attach; null
// only detaches.
void AccountSwitchController::attach(DeepLinkService* links) {
  if (subscription_) disconnect(subscription_);
  links_ = links;
  if (!links) return;
  // The returned task is dropped here: the switch runs on by itself and its outcome is told
  // through finished().
  subscription_ = connect(links, &DeepLinkService::events, this,
                          [this](const AutoLoginDeepLink& link) { handleAccountSwitch(link); });
}

QCoro::Task<AccountSwitchOutcome> AccountSwitchController::handleAccountSwitch(AutoLoginDeepLink link) {
  // A second link while a switch runs is ignored, so the stored account is that of one link.
  if (running_) {
    log(QStringLiteral("A switch is already running; link ignored"));
    co_return AccountSwitchOutcome{AccountSwitchOutcome::Kind::ignored, {}};
  }
  // Set before the first wait, because another link can arrive while run() is suspended.
  running_ = true;
  QPointer<AccountSwitchController> self(this);
  const AccountSwitchOutcome outcome = co_await run(link);
  if (!self) co_return outcome;
  // Cleared before the signal, so a slot of finished() can already start the next switch.
  running_ = false;
  Q_EMIT finished(outcome);
  co_return outcome;
}

// The answer can come in three ways: check() returns true, a callback runs before check() returns,
// or a callback runs later. The first two end without waiting; the last arrives as the answered
// signal.
QCoro::Task<bool> AccountSwitchController::unsavedInputLetGo() {
  auto answer = std::make_unique<UnsavedInputAnswer>();
  // The answer, also when it comes before the wait for it begins.
  auto given = std::make_shared<std::optional<bool>>();
  // The callbacks can outlive this coroutine and its UnsavedInputAnswer. The shared value and the
  // QPointer let a late one run without touching freed memory.
  QPointer<UnsavedInputAnswer> to(answer.get());
  auto tell = [given, to](bool letGo) {
    // The first answer counts; a later callback changes nothing.
    if (*given) return;
    *given = letGo;
    if (to) Q_EMIT to->answered(letGo);
  };
  const bool now = LeaveGuard::check([tell] { tell(true); }, [tell] { tell(false); });
  if (now) co_return true;
  // Must be tested before the wait: a signal that was sent already does not come again, and the
  // wait would not end.
  if (*given) co_return **given;
  co_return co_await qCoro(answer.get(), &UnsavedInputAnswer::answered);
}

QCoro::Task<void> AccountSwitchController::signOutLocally() {
  QPointer<AccountSwitchController> self(this);
  if (sip_) sip_->disconnect();
  co_await ApiClient::logout();
  // The hook is a member, so the controller must still exist here. The removals after it use only
  // shared stores and need no further check.
  if (!self) co_return;
  if (localSignOutHook_) co_await localSignOutHook_();
  auto& prefs = platform::Preferences::instance();
  for (const QString& key : accountPreferenceKeys()) prefs.remove(key);
  co_await platform::CredentialStore::instance().remove(QString::fromLatin1(kSipPasswordKey));
  co_await SessionService::clearCredentials();
}

QCoro::Task<AccountSwitchOutcome> AccountSwitchController::run(AutoLoginDeepLink link) {
  using Kind = AccountSwitchOutcome::Kind;
  if (calls_ && calls_->hasCurrentCall()) {
    log(QStringLiteral("Refused: a call is running"));
    co_return AccountSwitchOutcome{Kind::refusedDuringCall, duringCallText()};
  }
  const auto url = tenantUrl(link.domain, QStringLiteral("/desktop/autologin"));
  if (!url) co_return AccountSwitchOutcome{Kind::failedUnchanged, failedText(invalidTenantHostMessage(link.domain))};
  log(QStringLiteral("Redeeming a sign-in link at %1").arg(link.domain));
  // The final false keeps the current account's stored cookie out of the request.
  const HttpResponse response = co_await ApiClient::post(*url, {{QStringLiteral("token"), link.token}}, false);
  if (response.failed()) co_return AccountSwitchOutcome{Kind::failedUnchanged, failedText(response.error)};
  QJsonParseError parseError;
  const QJsonDocument doc = QJsonDocument::fromJson(response.body, &parseError);
  // Parsing comes before the status: a 401 with an HTML page ends here as failedUnchanged, a 401
  // with a JSON body ends below as linkExpired.
  if (parseError.error != QJsonParseError::NoError) {
    co_return AccountSwitchOutcome{Kind::failedUnchanged, failedText(QStringLiteral("the server's answer is not JSON"))};
  }
  log(QStringLiteral("Sign-in link answer: HTTP %1").arg(response.status));
  if (response.status == 401 || !doc.isObject() ||
      doc.object().value(QStringLiteral("result")).toString() != QLatin1String("success")) {
    co_return AccountSwitchOutcome{Kind::linkExpired, expiredText()};
  }
  auto& prefs = platform::Preferences::instance();
  const QString currentDomain = prefs.getString(QStringLiteral("sip_domain"));
  const QString currentExtension = prefs.getString(QStringLiteral("sip_extension"));
  const auto target = AutoLoginTarget::fromResponse(doc.object());
  // Without a readable target the comparison is skipped and the switch goes on. With extension 101
  // on "PBX" stored, a link for 101 on "pbx" ends here.
  if (target && target->isSignedInAs(currentDomain, currentExtension)) {
    co_return AccountSwitchOutcome{Kind::alreadySignedIn,
                                   alreadySignedInText(currentExtension.trimmed(), currentDomain.trimmed())};
  }

  // The other windows' unsaved input (a wrap-up form) belongs to this account: the user lets it
  // go first, or keeps it and stays signed in.
  QPointer<AccountSwitchController> self(this);
  const bool letGo = co_await unsavedInputLetGo();
  if (!self) co_return AccountSwitchOutcome{Kind::ignored, {}};
  if (!letGo) {
    log(QStringLiteral("Not switched: another window's unsaved input was kept"));
    co_return AccountSwitchOutcome{Kind::keptUnsavedInput, {}};
  }
  // A call may have come in while the user was asked.
  if (calls_ && calls_->hasCurrentCall()) {
    log(QStringLiteral("Refused: a call is running"));
    co_return AccountSwitchOutcome{Kind::refusedDuringCall, duringCallText()};
  }

  log(QStringLiteral("Signing the current account out for the switch"));
  co_await signOutLocally();
  if (!self) co_return AccountSwitchOutcome{Kind::ignored, {}};

  // Nothing of an unusable answer is stored: it is checked whole first.
  auto read = SignInAnswer::read(doc.object());
  if (const QString* error = std::get_if<QString>(&read)) {
    // The reader's two credential texts are shortened for the notice, which then reads "Account
    // switch failed: SIP credentials missing"; other texts pass unchanged.
    const QString text = *error == SignInAnswer::missingCredentialsText() ? QStringLiteral("SIP credentials missing")
                          : *error == SignInAnswer::incompleteCredentialsText() ? QStringLiteral("Incomplete SIP credentials")
                                                                                 : *error;
    log(QStringLiteral("Switch failed after sign-out: %1").arg(text));
    co_return AccountSwitchOutcome{Kind::failedSignedOut, failedText(text)};
  }
  const SignInAnswer answer = std::get<SignInAnswer>(read);
  // A set value is the failure text; success is the empty optional. The link brings no user name
  // or password, hence the two empty re-login values.
  const auto stored = co_await storeSignIn(response, answer, link.domain, QString(), QString(), sip_);
  if (stored) {
    // Leave no half-stored account behind.
    for (const QString& key : accountPreferenceKeys()) prefs.remove(key);
    co_await platform::CredentialStore::instance().remove(QString::fromLatin1(kSessionCookieKey));
    co_await SessionService::clearCredentials();
    co_return AccountSwitchOutcome{Kind::failedSignedOut, failedText(*stored)};
  }
  if (sip_) {
    sip_->setLoggedIn(true);
    // All four arguments are strings and the password comes before the user name, so a swapped
    // pair would still compile.
    sip_->connect(answer.sip.extension, answer.sip.sipPassword, answer.sip.sipUsername, answer.sip.domain);
  }
  log(QStringLiteral("Switched to %1 on %2").arg(answer.sip.extension, answer.sip.domain));
  co_return AccountSwitchOutcome{Kind::switched, {}};
}

}  // namespace tesmo
