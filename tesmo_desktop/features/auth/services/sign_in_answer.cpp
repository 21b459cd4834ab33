/*
 * Turns the JSON body of a sign-in into one checked SignInAnswer or a failure text, and lists the
 * preference keys of an account. read() goes through session id, user and SIP credentials in that
 * order and returns at the first fault, so a caller does not get a half-filled answer. The sign-in
 * and the account switch both call it before they store anything.
 */
#include "tesmo_desktop/features/auth/services/sign_in_answer.h"

// The reader only: it depends on nothing but Qt's JSON (the fuzz target builds it alone).
#include "tesmo_desktop/core/network/tenant_url.h"
#include "tesmo_desktop/core/utils/lenient_json.h"

namespace tesmo {

// The account switch removes these keys at its sign-out and after a failed store, so a new
// preference of the account must be listed here or it stays behind for the next one. The SIP
// password is not among them, as it is kept in the credential store.
QStringList accountPreferenceKeys() {
  return {QStringLiteral("sip_extension"), QStringLiteral("sip_username"), QStringLiteral("sip_domain"),
          QStringLiteral("user_email"),    QStringLiteral("first_name"),   QStringLiteral("last_name"),
          QStringLiteral("user_image"),    QStringLiteral("domain_uuid"),  QStringLiteral("server_version")};
}

std::variant<SignInAnswer, QString> SignInAnswer::read(const QJsonObject& body) {
  SignInAnswer answer;
  answer.body = body;
  const QJsonValue sid = body.value(QStringLiteral("session_id"));
  // An id of another type counts as absent and does not fail the answer.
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
      // Absent or null leaves the field empty, while a wrong type, say the number 5 as first_name,
      // fails the whole answer.
      if (v.isUndefined() || v.isNull()) continue;
      if (!v.isString()) return QStringLiteral("Invalid value for user.%1 in the answer").arg(QLatin1String(key));
      *target = v.toString();
    }
    // Kept out of the table because its target is an optional: unset stays distinct from empty.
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
  // Every later REST, SIP and Socket.IO address is built from this host: it must be a bare
  // host name or address, never a URL with a path, port or user.
  if (!isValidTenantHost(answer.sip.domain)) return invalidDomainText();
  return answer;
}

}  // namespace tesmo
