/*
 * Gives connection and call states as text, spelled like their enumerators. The switches have no
 * default branch, so a compiler that checks enum switches can point out a new enumerator that has
 * no text yet.
 */
#include "tesmo_desktop/core/telephony/call_types.h"

namespace tesmo {

QString toString(AppConnectionStatus status) {
  switch (status) {
    case AppConnectionStatus::notLoggedIn: return QStringLiteral("notLoggedIn");
    case AppConnectionStatus::connecting: return QStringLiteral("connecting");
    case AppConnectionStatus::online: return QStringLiteral("online");
    case AppConnectionStatus::offline: return QStringLiteral("offline");
    case AppConnectionStatus::reconnecting: return QStringLiteral("reconnecting");
  }
  // Reached only by a value outside the enumerators, for example one cast from a number; the
  // result is a null string.
  return {};
}

QString toString(CallStatus status) {
  switch (status) {
    case CallStatus::idle: return QStringLiteral("idle");
    case CallStatus::incoming: return QStringLiteral("incoming");
    case CallStatus::calling: return QStringLiteral("calling");
    case CallStatus::connecting: return QStringLiteral("connecting");
    case CallStatus::connected: return QStringLiteral("connected");
    case CallStatus::held: return QStringLiteral("held");
    case CallStatus::ended: return QStringLiteral("ended");
    case CallStatus::failed: return QStringLiteral("failed");
  }
  // As above, a value that names no call state gives a null string.
  return {};
}

}  // namespace tesmo
