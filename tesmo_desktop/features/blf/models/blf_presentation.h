#pragma once
// How a presence lamp looks: the status a lamp shows (the server's status text can override
// the presence code), its colour, its label and the badge of a key type.
#include <QColor>
#include <QString>
#include <optional>

#include "tesmo_desktop/features/blf/models/blf_entry.h"
#include "tesmo_desktop/features/blf/models/extension_presence.h"

namespace tesmo {

class AppLocalizations;

// The status a lamp shows: the presence code, unless the status text names another state
// ("logged out", "offline", "on call", "lunch", "available", ...).
PresenceStatus blfEffectiveStatus(PresenceStatus status, const std::optional<QString>& status2);
// Green for available, orange for away and busy, grey otherwise; a custom status takes the
// server's colour when it is six or more hexadecimal digits (grey when it is not).
QColor blfStatusColor(PresenceStatus status, const QString& colorText);

struct BlfLamp {
  PresenceStatus status = PresenceStatus::unknown;  // the effective status
  QColor color;
  QString label;
  bool ringing = false;
};
// The lamp of an extension (no presence: "Offline" in grey).
BlfLamp blfLamp(const ExtensionPresence* presence, const AppLocalizations& l10n);

// "SD", "PK", "AS", "CS"; none for BLF keys.
QString blfTypeBadge(BlfType type);
// BLF and speed-dial keys call their extension when tapped; the others do nothing.
inline bool blfTypeCallable(BlfType type) { return type == BlfType::blf || type == BlfType::speedDial; }

}  // namespace tesmo
