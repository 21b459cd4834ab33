#pragma once
// One configured busy-lamp-field key: what kind of key it is and its value (an extension,
// a number, a park slot or a status code, depending on the kind).
#include <QString>
#include <optional>

namespace tesmo {

enum class BlfType { blf, speedDial, sharedParking, agentStatus, changeStatus };

struct BlfEntry {
  BlfType type = BlfType::blf;
  QString value;

  bool operator==(const BlfEntry&) const = default;
};

// The key kind of a configured type name ("BLF", "Speed Dial", "Shared Parking",
// "Agent Status", "Change Status", compared after trimming); none for any other name.
std::optional<BlfType> blfTypeFromName(const QString& name);

}  // namespace tesmo
