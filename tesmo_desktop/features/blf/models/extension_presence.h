#pragma once
// The presence lamp of one extension.
#include <QString>
#include <optional>

namespace tesmo {

enum class PresenceStatus { available, away, busy, custom1, custom2, unknown };

// "0" available, "1" away, "2" busy, "3" custom1, "4" custom2, anything else unknown.
PresenceStatus presenceStatusFromCode(const QString& code);

struct ExtensionPresence {
  QString extension;
  PresenceStatus status = PresenceStatus::unknown;
  std::optional<QString> status2;  // the status text; none when empty
  QString color;                   // the custom status colour as the tenant sends it
  bool ringing = false;

  bool operator==(const ExtensionPresence&) const = default;
};

}  // namespace tesmo
