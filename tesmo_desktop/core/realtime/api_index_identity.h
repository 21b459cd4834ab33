#pragma once
// The account's identity on the real-time channel, its dialer and permission modes and its
// count of unseen missed calls, as the start-up data (/api/index) carries them.
#include <QJsonObject>
#include <QString>
#include <QVariantMap>
#include <optional>

namespace tesmo {

class SipStatusSource;
class SocketService;

struct ApiIndexIdentity {
  QString walltoken;
  QString agentuuid;
  std::optional<int> chameleonMode;
  std::optional<int> permissionMode;
  std::optional<int> missedCalls;

  // Reads `walltoken`, `agentuuid` (as text), `chameleonMode`, `permissionMode` and
  // `missedCalls` (their text parsed as an integer, none when that fails). Never fails.
  static ApiIndexIdentity fromApiIndex(const QJsonObject& data);
  static ApiIndexIdentity fromApiIndex(const QVariantMap& data) { return fromApiIndex(QJsonObject::fromVariantMap(data)); }
};

// Hands the identity of a successful start-up data load to the real-time channel (identity,
// then modes) and the missed-call count to the softphone.
void applyApiIndexIdentity(const QJsonObject& data, SipStatusSource* sip, SocketService* socket);

}  // namespace tesmo
