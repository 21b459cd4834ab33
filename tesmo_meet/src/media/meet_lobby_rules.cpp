#include "tesmo_meet/src/media/meet_lobby_rules.h"

#include <cmath>

namespace tesmo::meet {

QString meetTrackStatusName(MeetTrackStatus status) {
  switch (status) {
    case MeetTrackStatus::off: return QStringLiteral("off");
    case MeetTrackStatus::starting: return QStringLiteral("starting");
    case MeetTrackStatus::live: return QStringLiteral("live");
    case MeetTrackStatus::failed: return QStringLiteral("failed");
  }
  return {};
}

QString meetMediaFaultName(MeetMediaFault fault) {
  switch (fault) {
    case MeetMediaFault::denied: return QStringLiteral("denied");
    case MeetMediaFault::missing: return QStringLiteral("missing");
    case MeetMediaFault::inUse: return QStringLiteral("inUse");
    case MeetMediaFault::unavailable: return QStringLiteral("unavailable");
    case MeetMediaFault::unsupported: return QStringLiteral("unsupported");
    case MeetMediaFault::unknown: return QStringLiteral("unknown");
  }
  return {};
}

QString MeetTrackState::toString() const {
  QString out = QStringLiteral("MeetTrackState(") + meetTrackStatusName(status);
  if (fault) out += QStringLiteral(", ") + meetMediaFaultName(*fault);
  return out + QLatin1Char(')');
}

MeetMediaFault meetMediaFaultOf(const QString& error) {
  const QString text = error.toLower();
  auto any = [&text](std::initializer_list<const char*> words) {
    for (const char* w : words)
      if (text.contains(QLatin1String(w))) return true;
    return false;
  };
  // The browser's error names first, then what the desktop's capture says for the same fault:
  // EACCES and the portal's refusal; a device node that does not exist (V4L2 "Cannot identify
  // device", no source found at all); EBUSY; a device that went away (ENODEV "No such device")
  // or formats that cannot be negotiated; a missing GStreamer element.
  if (any({"notallowederror", "permissiondenied", "permission denied", "security", "portal.error.notallowed",
           "not authorized", "access denied"}))
    return MeetMediaFault::denied;
  if (any({"notfounderror", "devicesnotfound", "cannot identify device", "no such file or directory",
           "no device found", "no capture device"}))
    return MeetMediaFault::missing;
  if (any({"notreadableerror", "trackstarterror", "in use", "busy"})) return MeetMediaFault::inUse;
  if (any({"overconstrainederror", "constraintnotsatisfied", "no such device", "not-negotiated", "not negotiated",
           "could not negotiate"}))
    return MeetMediaFault::unavailable;
  if (any({"notsupportederror", "typeerror", "undefined is not", "no such element", "no element"}))
    return MeetMediaFault::unsupported;
  return MeetMediaFault::unknown;
}

namespace {
QString kindWord(MeetDeviceKind kind) { return meetDeviceKindName(kind); }
QString capitalised(const QString& word) { return word.left(1).toUpper() + word.mid(1); }
}  // namespace

QString meetMediaFaultHeadline(MeetDeviceKind kind, MeetMediaFault fault) {
  const QString k = kindWord(kind);
  switch (fault) {
    case MeetMediaFault::denied: return capitalised(k) + QStringLiteral(" access is blocked");
    case MeetMediaFault::missing: return QStringLiteral("No ") + k + QStringLiteral(" found");
    case MeetMediaFault::inUse: return capitalised(k) + QStringLiteral(" is in use by another app");
    case MeetMediaFault::unavailable: return QStringLiteral("That ") + k + QStringLiteral(" is no longer available");
    case MeetMediaFault::unsupported: return QStringLiteral("This computer cannot use your ") + k;
    case MeetMediaFault::unknown: break;
  }
  return QStringLiteral("Could not start your ") + k;
}

QString meetMediaFaultAdvice(MeetDeviceKind kind, MeetMediaFault fault) {
  const QString k = kindWord(kind);
  switch (fault) {
    case MeetMediaFault::denied:
      return QStringLiteral("Others will not see or hear you. Allow ") + k +
             QStringLiteral(" access in your system's privacy settings, then try again.");
    case MeetMediaFault::missing:
      return QStringLiteral("Connect a ") + k + QStringLiteral(" and try again. You can still join without one.");
    case MeetMediaFault::inUse:
      return QStringLiteral("Close the other app using your ") + k + QStringLiteral(", then try again.");
    case MeetMediaFault::unavailable:
      return QStringLiteral("Choose a different ") + k + QStringLiteral(" below, or try again.");
    case MeetMediaFault::unsupported:
      return QStringLiteral("Install the media support for your ") + k +
             QStringLiteral(" (GStreamer plug-ins or its driver) to use it. You can still join without one.");
    case MeetMediaFault::unknown: break;
  }
  return QStringLiteral("Check that no other app is using it, then try again. You can still join without one.");
}

void MeetLevelGate::start(qint64 nowUs) {
  lastSoundUs_ = nowUs;
  silent_ = false;
}

void MeetLevelGate::stop() {
  lastSoundUs_.reset();
  silent_ = false;
}

std::optional<MeetLevelGate::Publish> MeetLevelGate::onLevels(const QList<QVariant>& bands, qint64 nowUs) {
  double peak = 0;
  for (const QVariant& v : bands) {
    bool number = false;
    switch (v.typeId()) {
      case QMetaType::Double:
      case QMetaType::Float:
      case QMetaType::Int:
      case QMetaType::LongLong:
      case QMetaType::UInt:
      case QMetaType::ULongLong: number = true; break;
      default: break;
    }
    if (!number) continue;
    const double x = v.toDouble();
    if (std::isnan(x)) continue;
    peak = std::max(peak, std::abs(x));
  }
  const double level = std::clamp(peak, 0.0, 1.0);
  if (level >= kSoundThreshold) lastSoundUs_ = nowUs;
  const bool silent = lastSoundUs_ && nowUs - *lastSoundUs_ >= kSilenceUs;
  if (silent == silent_ && nowUs - lastPublishUs_ < kMinIntervalUs) return std::nullopt;
  silent_ = silent;
  lastPublishUs_ = nowUs;
  return Publish{level, silent};
}

}  // namespace tesmo::meet
