/*
 * Turns an extension's presence into what a lamp draws: a status, a colour and a label. blfLamp
 * joins the steps: it first settles the status, then asks blfStatusColor for the colour of that
 * status, and last picks the label. The functions keep no state, so a lamp has to be built again
 * whenever the presence or the language changes.
 */
#include "tesmo_desktop/features/blf/models/blf_presentation.h"

#include "tesmo_desktop/core/l10n/app_localizations.h"

namespace tesmo {
namespace {

const QColor kGreen = QColor::fromRgba(0xFF4CAF50);
const QColor kOrange = QColor::fromRgba(0xFFFF9800);
const QColor kGrey = QColor::fromRgba(0xFF9E9E9E);

bool containsAny(const QString& text, std::initializer_list<const char*> needles) {
  for (const char* n : needles) {
    if (text.contains(QLatin1String(n))) return true;
  }
  return false;
}

}  // namespace

// The tests run in order and the first match wins, so text naming two states takes the earlier
// one: "On call, back from lunch" gives busy, not away. Matching is by substring and ignores case.
// Text that matches nothing, such as "Training", leaves the coded status in place.
PresenceStatus blfEffectiveStatus(PresenceStatus status, const std::optional<QString>& status2) {
  if (!status2 || status2->isEmpty()) return status;
  const QString s = status2->toLower();
  if (containsAny(s, {"logged out", "logout"})) return PresenceStatus::custom2;
  if (containsAny(s, {"offline", "unregistered"})) return PresenceStatus::unknown;
  if (containsAny(s, {"on call", "busy"})) return PresenceStatus::busy;
  if (containsAny(s, {"away", "break", "lunch", "meeting", "dnd", "do not disturb"})) return PresenceStatus::away;
  if (containsAny(s, {"available", "ready"})) return PresenceStatus::available;
  return status;
}

QColor blfStatusColor(PresenceStatus status, const QString& colorText) {
  switch (status) {
    case PresenceStatus::available:
      return kGreen;
    case PresenceStatus::away:
    case PresenceStatus::busy:
      return kOrange;
    case PresenceStatus::custom1: {
      if (colorText.size() < 6) return kGrey;
      QString hex = colorText;
      if (const int at = hex.indexOf(QLatin1Char('#')); at >= 0) hex.remove(at, 1);
      bool ok = false;
      const quint64 value = hex.toULongLong(&ok, 16);
      if (!ok || hex.isEmpty()) return kGrey;
      // Six digits carry no alpha, so adding 0xFF000000 makes the colour opaque: "#00FF80" becomes
      // 0x00FF80 and then 0xFF00FF80.
      return QColor::fromRgba(QRgb((value + 0xFF000000ULL) & 0xFFFFFFFFULL));
    }
    case PresenceStatus::custom2:
    case PresenceStatus::unknown:
      break;
  }
  return kGrey;
}

BlfLamp blfLamp(const ExtensionPresence* presence, const AppLocalizations& l10n) {
  BlfLamp lamp;
  lamp.ringing = presence && presence->ringing;
  // Ringing outranks both the code and the status text: the lamp borrows away for its orange
  // colour, yet its label says on call.
  if (lamp.ringing) {
    lamp.status = PresenceStatus::away;
  } else {
    lamp.status = presence ? blfEffectiveStatus(presence->status, presence->status2) : PresenceStatus::unknown;
  }
  lamp.color = blfStatusColor(lamp.status, presence ? presence->color : QString());
  if (lamp.ringing) {
    lamp.label = l10n.blfOnCall();
    return lamp;
  }
  // The server's own wording wins over the translated word, except for unknown, which shows
  // offline whatever the text says.
  const QString status2 = presence && presence->status2 ? *presence->status2 : QString();
  auto orElse = [&status2](const QString& fallback) { return status2.isEmpty() ? fallback : status2; };
  switch (lamp.status) {
    case PresenceStatus::available:
      lamp.label = orElse(l10n.blfAvailable());
      break;
    case PresenceStatus::away:
      lamp.label = orElse(l10n.blfAway());
      break;
    case PresenceStatus::busy:
      lamp.label = orElse(l10n.blfBusy());
      break;
    case PresenceStatus::custom1:
      lamp.label = orElse(l10n.blfCustom());
      break;
    case PresenceStatus::custom2:
      lamp.label = orElse(l10n.blfLoggedOut());
      break;
    case PresenceStatus::unknown:
      lamp.label = l10n.blfOffline();
      break;
  }
  return lamp;
}

QString blfTypeBadge(BlfType type) {
  switch (type) {
    case BlfType::speedDial:
      return QStringLiteral("SD");
    case BlfType::sharedParking:
      return QStringLiteral("PK");
    case BlfType::agentStatus:
      return QStringLiteral("AS");
    case BlfType::changeStatus:
      return QStringLiteral("CS");
    case BlfType::blf:
      break;
  }
  return {};
}

}  // namespace tesmo
