/*
 * Maps a configured type name to its key kind by exact, case-sensitive comparison after trimming:
 * " BLF " gives BlfType::blf, "blf" gives nullopt.
 */
#include "tesmo_desktop/features/blf/models/blf_entry.h"

namespace tesmo {

std::optional<BlfType> blfTypeFromName(const QString& name) {
  const QString n = name.trimmed();
  if (n == QLatin1String("BLF")) return BlfType::blf;
  if (n == QLatin1String("Speed Dial")) return BlfType::speedDial;
  if (n == QLatin1String("Shared Parking")) return BlfType::sharedParking;
  if (n == QLatin1String("Agent Status")) return BlfType::agentStatus;
  if (n == QLatin1String("Change Status")) return BlfType::changeStatus;
  return std::nullopt;
}

}  // namespace tesmo
