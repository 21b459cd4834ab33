/*
 * Turns a presence code sent as text into a status by exact comparison after trimming, so " 2 " is
 * busy while "02" and an empty code are unknown.
 */
#include "tesmo_desktop/features/blf/models/extension_presence.h"

namespace tesmo {

PresenceStatus presenceStatusFromCode(const QString& code) {
  const QString c = code.trimmed();
  if (c == QLatin1String("0")) return PresenceStatus::available;
  if (c == QLatin1String("1")) return PresenceStatus::away;
  if (c == QLatin1String("2")) return PresenceStatus::busy;
  if (c == QLatin1String("3")) return PresenceStatus::custom1;
  if (c == QLatin1String("4")) return PresenceStatus::custom2;
  return PresenceStatus::unknown;
}

}  // namespace tesmo
