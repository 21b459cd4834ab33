/*
 * Serves the pre-join preview with printable track states, fault diagnosis and a gate for
 * microphone levels. Error text from the capture goes through meetMediaFaultOf(); the fault it
 * gives, together with the device kind, picks an English sentence that meetText() turns into the
 * headline or the advice. These functions keep no changing state. MeetLevelGate does: it remembers
 * the last sound, the last publication and the last silence flag, so start() and onLevels() must
 * be given times from one clock.
 */
#include "tesmo_meet/src/media/meet_lobby_rules.h"

#include <cmath>

#include "tesmo_meet/src/views/meet_texts.h"

namespace tesmo::meet {

// The switch has no default, so a compiler with switch warnings can point out a new status that
// has no name yet. A value outside the enum leaves the switch and gives a null string.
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
  // The fault is printed whenever it is set, whatever the status; a failed state without one
  // prints as "MeetTrackState(failed)".
  if (fault) out += QStringLiteral(", ") + meetMediaFaultName(*fault);
  return out + QLatin1Char(')');
}

// The text is lowercased once and searched for fragments, so a fragment in the lists must be lower
// case or it could never match. The order of the groups decides when a text fits two: "Permission
// denied, device busy" gives denied, not inUse. Text that fits no group, the empty text included,
// gives unknown.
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
  // "Cannot identify device '/dev/video0'" ends here, while "No such device" contains none of
  // these fragments and falls through to unavailable below.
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

// Whole sentences for each device so that every language can write its own (a word put into an
// English sentence cannot be translated). The package's translator answers each by its English.
struct FaultTexts {
  // The tables below fill these fields by position. All have the same type, so reordering them
  // would compile and silently swap the sentences.
  const char* denied;
  const char* missing;
  const char* inUse;
  const char* unavailable;
  const char* unsupported;
  const char* unknown;
};

// The tables are function statics, built on the first call and kept until the program ends, so the
// returned reference stays valid.
const FaultTexts& headlines(MeetDeviceKind kind) {
  static const FaultTexts microphone{"Microphone access is blocked", "No microphone found",
                                     "Microphone is in use by another app", "That microphone is no longer available",
                                     "This computer cannot use your microphone", "Could not start your microphone"};
  static const FaultTexts camera{"Camera access is blocked", "No camera found", "Camera is in use by another app",
                                 "That camera is no longer available", "This computer cannot use your camera",
                                 "Could not start your camera"};
  static const FaultTexts speaker{"Speaker access is blocked", "No speaker found", "Speaker is in use by another app",
                                  "That speaker is no longer available", "This computer cannot use your speaker",
                                  "Could not start your speaker"};
  switch (kind) {
    case MeetDeviceKind::microphone: return microphone;
    case MeetDeviceKind::camera: return camera;
    case MeetDeviceKind::speaker: break;
  }
  return speaker;
}

const FaultTexts& advices(MeetDeviceKind kind) {
  // One text for all three kinds, since it names no device.
  static constexpr char kUnknown[] = "Check that no other app is using it, then try again. You can still join without one.";
  static const FaultTexts microphone{
      "Others will not see or hear you. Allow microphone access in your system's privacy settings, then try again.",
      "Connect a microphone and try again. You can still join without one.",
      "Close the other app using your microphone, then try again.",
      "Choose a different microphone below, or try again.",
      "Install the media support for your microphone (GStreamer plug-ins or its driver) to use it. You can still join "
      "without one.",
      kUnknown};
  static const FaultTexts camera{
      "Others will not see or hear you. Allow camera access in your system's privacy settings, then try again.",
      "Connect a camera and try again. You can still join without one.",
      "Close the other app using your camera, then try again.",
      "Choose a different camera below, or try again.",
      "Install the media support for your camera (GStreamer plug-ins or its driver) to use it. You can still join "
      "without one.",
      kUnknown};
  static const FaultTexts speaker{
      "Others will not see or hear you. Allow speaker access in your system's privacy settings, then try again.",
      "Connect a speaker and try again. You can still join without one.",
      "Close the other app using your speaker, then try again.",
      "Choose a different speaker below, or try again.",
      "Install the media support for your speaker (GStreamer plug-ins or its driver) to use it. You can still join "
      "without one.",
      kUnknown};
  switch (kind) {
    case MeetDeviceKind::microphone: return microphone;
    case MeetDeviceKind::camera: return camera;
    case MeetDeviceKind::speaker: break;
  }
  return speaker;
}

// Any value gets a sentence: one outside the enum ends at the unknown text, so meetText() never
// receives a null pointer from here.
const char* faultText(const FaultTexts& texts, MeetMediaFault fault) {
  switch (fault) {
    case MeetMediaFault::denied: return texts.denied;
    case MeetMediaFault::missing: return texts.missing;
    case MeetMediaFault::inUse: return texts.inUse;
    case MeetMediaFault::unavailable: return texts.unavailable;
    case MeetMediaFault::unsupported: return texts.unsupported;
    case MeetMediaFault::unknown: break;
  }
  return texts.unknown;
}

}  // namespace

QString meetMediaFaultHeadline(MeetDeviceKind kind, MeetMediaFault fault) { return meetText(faultText(headlines(kind), fault)); }

QString meetMediaFaultAdvice(MeetDeviceKind kind, MeetMediaFault fault) { return meetText(faultText(advices(kind), fault)); }

// Counting the start as a sound gives a new microphone the full 5 s before it can be called
// silent. lastPublishUs_ is left alone, so the 100 ms spacing carries over a restart.
void MeetLevelGate::start(qint64 nowUs) {
  lastSoundUs_ = nowUs;
  silent_ = false;
}

// Without a last sound, quiet events cannot add up to silence until start() or a level over the
// threshold sets one again.
void MeetLevelGate::stop() {
  lastSoundUs_.reset();
  silent_ = false;
}

// Takes the largest magnitude of the bands, so -0.2 counts as 0.2 and an empty list as 0. Then it
// updates the silence clock and last decides whether to publish; the bands {0.01, -0.2, "x"} give
// the level 0.2.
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
  // This comes before the rate limit, so a sound in an event that is not published still postpones
  // silence.
  if (level >= kSoundThreshold) lastSoundUs_ = nowUs;
  // With the last sound at 1,000,000, a quiet event at 5,999,999 is not yet silence and one at
  // 6,000,000 is.
  const bool silent = lastSoundUs_ && nowUs - *lastSoundUs_ >= kSilenceUs;
  // A flip goes out at once, even 20 ms after the last publication; an unchanged flag waits for
  // the interval. A dropped event leaves both remembered values as they were, so the spacing is
  // measured between publications, not between events.
  if (silent == silent_ && nowUs - lastPublishUs_ < kMinIntervalUs) return std::nullopt;
  silent_ = silent;
  lastPublishUs_ = nowUs;
  return Publish{level, silent};
}

}  // namespace tesmo::meet
