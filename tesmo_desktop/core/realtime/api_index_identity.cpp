/*
 * Turns the start-up data into an identity struct and hands its parts to the real-time channel and
 * the softphone. A number that does not parse becomes an empty optional, so a receiver can tell it
 * from a real 0.
 */
#include "tesmo_desktop/core/realtime/api_index_identity.h"

#include "tesmo_desktop/core/telephony/sip_status_source.h"
#include "tesmo_desktop/core/realtime/socket_service.h"
#include "tesmo_desktop/core/utils/lenient_json.h"

namespace tesmo {
namespace {

std::optional<int> integerOf(const QJsonValue& value) {
  bool ok = false;
  const qint64 n = asText(value).trimmed().toLongLong(&ok);
  // A value outside the int range counts as unparsable: 3000000000 gives none, where the cast
  // below would turn it into a different number.
  if (!ok || n > std::numeric_limits<int>::max() || n < std::numeric_limits<int>::min()) return std::nullopt;
  return int(n);
}

}  // namespace

ApiIndexIdentity ApiIndexIdentity::fromApiIndex(const QJsonObject& data) {
  ApiIndexIdentity id;
  id.walltoken = asText(data.value(QStringLiteral("walltoken")));
  id.agentuuid = asText(data.value(QStringLiteral("agentuuid")));
  id.chameleonMode = integerOf(data.value(QStringLiteral("chameleonMode")));
  id.permissionMode = integerOf(data.value(QStringLiteral("permissionMode")));
  id.missedCalls = integerOf(data.value(QStringLiteral("missedCalls")));
  return id;
}

void applyApiIndexIdentity(const QJsonObject& data, SipStatusSource* sip, SocketService* socket) {
  const ApiIndexIdentity id = ApiIndexIdentity::fromApiIndex(data);
  if (socket) {
    socket->setDashboardIdentity(id.agentuuid, id.walltoken);
    socket->seedModes(id.chameleonMode, id.permissionMode);
  }
  // Without a count the softphone keeps the one it has.
  if (sip && id.missedCalls) sip->setMissedCallsFromServer(*id.missedCalls);
}

}  // namespace tesmo
