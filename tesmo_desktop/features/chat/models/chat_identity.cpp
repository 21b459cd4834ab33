/*
 * Assembles the signed-in agent's identity from the softphone, the credential store and the stored
 * preferences. load() collects the softphone's values and the login name, suspending once for the
 * credential store, then passes them to fromAccount(), which fills the gaps from the preferences
 * without waiting.
 */
#include "tesmo_desktop/features/chat/models/chat_identity.h"

#include "platform/credential_store.h"
#include "platform/preferences.h"
#include "tesmo_desktop/core/telephony/sip_status_source.h"

namespace tesmo {

QString ChatIdentity::agentKey() const {
  return extension + QStringLiteral("-Agent-") + username + QLatin1Char('-') + email + QLatin1Char('-') + domain;
}

QCoro::Task<ChatIdentity> ChatIdentity::load(const SipStatusSource* sip) {
  // The softphone is read before the wait: only the values travel on.
  const QString extension = sip ? sip->extension() : QString();
  const QString domain = sip ? sip->domain() : QString();
  const std::optional<QString> login = co_await platform::CredentialStore::instance().read(QStringLiteral("login_username"));
  co_return fromAccount(extension, domain, login.value_or(QString()));
}

ChatIdentity ChatIdentity::fromAccount(const QString& sipExtension, const QString& sipDomain, const QString& loginName) {
  auto& prefs = platform::Preferences::instance();
  const QString firstName = prefs.getString(QStringLiteral("first_name"));
  const QString lastName = prefs.getString(QStringLiteral("last_name"));
  const QString email = prefs.getString(QStringLiteral("user_email"));

  ChatIdentity id;
  // Extension and domain fall back separately, so a softphone that knows only its extension is
  // paired with the stored domain.
  id.extension = sipExtension.isEmpty() ? prefs.getString(QStringLiteral("sip_extension")) : sipExtension;
  id.domain = sipDomain.isEmpty() ? prefs.getString(QStringLiteral("sip_domain")) : sipDomain;
  const QString fullName = (firstName + QLatin1Char(' ') + lastName).trimmed();
  // A blank login name gives way to the full name and then to the extension; the username is empty
  // only when all three are.
  id.username = loginName.trimmed();
  if (id.username.isEmpty()) id.username = fullName;
  if (id.username.isEmpty()) id.username = id.extension;
  id.email = email;
  id.agentName = fullName.isEmpty() ? id.extension : fullName;
  return id;
}

}  // namespace tesmo
