// Storing a validated sign-in answer (see sign_in_answer.h).
#include "platform/credential_store.h"
#include "platform/preferences.h"
#include "tesmo_desktop/core/network/api_client.h"
#include "tesmo_desktop/core/session/session_service.h"
#include "tesmo_desktop/features/auth/services/sign_in_answer.h"
#include "tesmo_desktop/features/auth/services/sip_engine_control.h"

namespace tesmo {

// The password goes first because this is the one write whose failure is reported: the caller then
// gets the error text, and neither cookies nor preferences have been touched. An empty optional
// means the answer was stored. The arguments are taken by value because the coroutine still needs
// them after its awaits.
QCoro::Task<std::optional<QString>> storeSignIn(HttpResponse response, SignInAnswer answer, QString reloginHost,
                                                QString reloginUser, QString reloginPassword, SipEngineControl* sip) {
  auto& store = platform::CredentialStore::instance();
  auto& prefs = platform::Preferences::instance();
  if (!co_await store.write(QString::fromLatin1(kSipPasswordKey), answer.sip.sipPassword)) {
    co_return QStringLiteral("The system's credential store cannot be reached");
  }
  co_await ApiClient::extractAndSaveCookie(response);
  // Follows the response's own cookie, so a session id named in the answer is written last.
  if (answer.sessionId) co_await ApiClient::saveSessionCookie(*answer.sessionId);
  if (answer.user) {
    prefs.setString(QStringLiteral("user_email"), answer.user->userEmail);
    prefs.setString(QStringLiteral("first_name"), answer.user->firstName);
    prefs.setString(QStringLiteral("last_name"), answer.user->lastName);
    prefs.setString(QStringLiteral("user_image"), answer.user->image);
    prefs.setString(QStringLiteral("domain_uuid"), answer.user->domainUuid);
    if (answer.user->serverVersion) {
      prefs.setString(QStringLiteral("server_version"), *answer.user->serverVersion);
      // Without an engine the version is still kept in the preferences.
      if (sip) sip->setServerVersion(*answer.user->serverVersion);
    }
  }
  // The relogin values come from the caller, separate from the SIP account of the answer, which is
  // stored under its own keys below.
  co_await SessionService::saveCredentials(reloginHost, reloginUser, reloginPassword);
  prefs.setString(QStringLiteral("sip_extension"), answer.sip.extension);
  prefs.setString(QStringLiteral("sip_username"), answer.sip.sipUsername);
  prefs.setString(QStringLiteral("sip_domain"), answer.sip.domain);
  co_return std::nullopt;
}

}  // namespace tesmo
