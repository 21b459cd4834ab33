#include "tesmo_desktop/features/auth/services/sign_in_answer.h"

#include "platform/credential_store.h"
#include "platform/preferences.h"
#include "tesmo_desktop/core/network/api_client.h"
#include "tesmo_desktop/core/session/session_service.h"
#include "tesmo_desktop/core/utils/lenient_json.h"
#include "tesmo_desktop/features/auth/services/sip_engine_control.h"

namespace tesmo {

QStringList accountPreferenceKeys() {
  return {QStringLiteral("sip_extension"), QStringLiteral("sip_username"), QStringLiteral("sip_domain"),
          QStringLiteral("user_email"),    QStringLiteral("first_name"),   QStringLiteral("last_name"),
          QStringLiteral("user_image"),    QStringLiteral("domain_uuid"),  QStringLiteral("server_version")};
}

std::variant<SignInAnswer, QString> SignInAnswer::read(const QJsonObject& body) {
  SignInAnswer answer;
  answer.body = body;
  const QJsonValue sid = body.value(QStringLiteral("session_id"));
  if (sid.isString() || sid.isDouble()) answer.sessionId = asText(sid);

  const QJsonValue user = body.value(QStringLiteral("user"));
  if (!user.isUndefined() && !user.isNull()) {
    if (!user.isObject()) return QStringLiteral("Invalid value for user in the answer");
    const QJsonObject u = user.toObject();
    SignInUser parsed;
    const std::pair<const char*, QString*> fields[] = {{"user_email", &parsed.userEmail},
                                                       {"first_name", &parsed.firstName},
                                                       {"last_name", &parsed.lastName},
                                                       {"image", &parsed.image},
                                                       {"domain_uuid", &parsed.domainUuid}};
    for (const auto& [key, target] : fields) {
      const QJsonValue v = u.value(QLatin1String(key));
      if (v.isUndefined() || v.isNull()) continue;
      if (!v.isString()) return QStringLiteral("Invalid value for user.%1 in the answer").arg(QLatin1String(key));
      *target = v.toString();
    }
    const QJsonValue version = u.value(QStringLiteral("server_version"));
    if (!version.isUndefined() && !version.isNull()) {
      if (!version.isString()) return QStringLiteral("Invalid value for user.server_version in the answer");
      parsed.serverVersion = version.toString();
    }
    answer.user = parsed;
  }

  const QJsonValue creds = body.value(QStringLiteral("sip_credentials"));
  if (creds.isUndefined() || creds.isNull()) return missingCredentialsText();
  if (!creds.isObject()) return incompleteCredentialsText();
  const QJsonObject c = creds.toObject();
  answer.sip = SipCredentials{asText(c.value(QStringLiteral("extension"))), asText(c.value(QStringLiteral("sip_password"))),
                              asText(c.value(QStringLiteral("sip_username"))), asText(c.value(QStringLiteral("domain")))};
  if (answer.sip.extension.isEmpty() || answer.sip.sipPassword.isEmpty() || answer.sip.sipUsername.isEmpty() ||
      answer.sip.domain.isEmpty()) {
    return incompleteCredentialsText();
  }
  return answer;
}

QCoro::Task<std::optional<QString>> storeSignIn(HttpResponse response, SignInAnswer answer, QString reloginHost,
                                                QString reloginUser, QString reloginPassword, SipEngineControl* sip) {
  auto& store = platform::CredentialStore::instance();
  auto& prefs = platform::Preferences::instance();
  if (!co_await store.write(QString::fromLatin1(kSipPasswordKey), answer.sip.sipPassword)) {
    co_return QStringLiteral("The system's credential store cannot be reached");
  }
  co_await ApiClient::extractAndSaveCookie(response);
  if (answer.sessionId) co_await ApiClient::saveSessionCookie(*answer.sessionId);
  if (answer.user) {
    prefs.setString(QStringLiteral("user_email"), answer.user->userEmail);
    prefs.setString(QStringLiteral("first_name"), answer.user->firstName);
    prefs.setString(QStringLiteral("last_name"), answer.user->lastName);
    prefs.setString(QStringLiteral("user_image"), answer.user->image);
    prefs.setString(QStringLiteral("domain_uuid"), answer.user->domainUuid);
    if (answer.user->serverVersion) {
      prefs.setString(QStringLiteral("server_version"), *answer.user->serverVersion);
      if (sip) sip->setServerVersion(*answer.user->serverVersion);
    }
  }
  co_await SessionService::saveCredentials(reloginHost, reloginUser, reloginPassword);
  prefs.setString(QStringLiteral("sip_extension"), answer.sip.extension);
  prefs.setString(QStringLiteral("sip_username"), answer.sip.sipUsername);
  prefs.setString(QStringLiteral("sip_domain"), answer.sip.domain);
  co_return std::nullopt;
}

}  // namespace tesmo
