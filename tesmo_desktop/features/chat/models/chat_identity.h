#pragma once
// The signed-in agent as the chat sees it, from the stored profile and the SIP account.
#include <QString>
#include <qcoro/qcorotask.h>

namespace tesmo {

class SipStatusSource;

struct ChatIdentity {
  QString extension;
  QString username;   // the login name
  QString email;
  QString agentName;  // the full name, or the extension
  QString domain;     // the tenant host

  bool operator==(const ChatIdentity&) const = default;

  // Extension and domain known: only then may the agent register on the chat server.
  bool isUsable() const { return !extension.isEmpty() && !domain.isEmpty(); }
  // extension + "-Agent-" + username + "-" + email + "-" + domain
  QString agentKey() const;

  // The SIP account's extension and domain (the stored "sip_extension" and "sip_domain" when
  // it has none), the stored names and e-mail, and the login name of the credential store.
  static QCoro::Task<ChatIdentity> load(const SipStatusSource* sip);
  // The same from given SIP values and login name (the stored profile read here).
  static ChatIdentity fromAccount(const QString& sipExtension, const QString& sipDomain, const QString& loginName);
};

}  // namespace tesmo
