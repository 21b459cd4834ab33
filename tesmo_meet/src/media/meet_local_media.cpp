/*
 * Translates between loosely typed capture settings and the typed values that the meeting uses for
 * the user's own media. Audio processing is handled as a pair: the options say what was asked for,
 * fromSettings() reads what the track reports, and unappliedAgainst() compares the two. The
 * remaining functions are independent decisions on camera direction, publish permission and screen
 * capture settings. Nothing here keeps state, and a camera or audio setting that cannot be read
 * becomes unknown, not an error.
 */
#include "tesmo_meet/src/media/meet_local_media.h"

#include <QHash>

namespace tesmo::meet {

namespace {
QString boolText(bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); }

// The stored type is checked because QVariant would convert other values to a boolean too. A
// missing key gives an invalid variant and so unknown, as do the number 1 and the text "True",
// since the comparison is case-sensitive.
MeetAudioProcessingState stateOf(const QVariantMap& settings, const QString& key) {
  const QVariant v = settings.value(key);
  if (v.typeId() == QMetaType::Bool) return v.toBool() ? MeetAudioProcessingState::applied : MeetAudioProcessingState::notApplied;
  if (v.typeId() == QMetaType::QString) {
    if (v.toString() == QLatin1String("true")) return MeetAudioProcessingState::applied;
    if (v.toString() == QLatin1String("false")) return MeetAudioProcessingState::notApplied;
  }
  return MeetAudioProcessingState::unknown;
}
}  // namespace

QString MeetAudioProcessingOptions::toString() const {
  return QStringLiteral("MeetAudioProcessingOptions(ns: %1, ec: %2, agc: %3, vi: %4, tnd: %5)")
      .arg(boolText(ns), boolText(ec), boolText(agc), boolText(vi), boolText(tnd));
}

// Covers the same five fields as the defaulted operator==, so equal options hash alike, as QHash
// needs.
size_t qHash(const MeetAudioProcessingOptions& o, size_t seed) { return qHashMulti(seed, o.ns, o.ec, o.agc, o.vi, o.tnd); }

QString meetAudioProcessingStateName(MeetAudioProcessingState state) {
  switch (state) {
    case MeetAudioProcessingState::applied: return QStringLiteral("applied");
    case MeetAudioProcessingState::notApplied: return QStringLiteral("notApplied");
    case MeetAudioProcessingState::unknown: break;
  }
  return QStringLiteral("unknown");
}

MeetAppliedAudioProcessing MeetAppliedAudioProcessing::fromSettings(const QVariantMap& settings) {
  return {stateOf(settings, QStringLiteral("noiseSuppression")), stateOf(settings, QStringLiteral("echoCancellation")),
          stateOf(settings, QStringLiteral("autoGainControl"))};
}

// Unknown is not reported as a failure. With everything asked for and the settings
// noiseSuppression false and echoCancellation "true", the result is just "noiseSuppression", as
// the missing autoGainControl is unknown. The options vi and tnd have no reported counterpart and
// are not compared.
QStringList MeetAppliedAudioProcessing::unappliedAgainst(const MeetAudioProcessingOptions& options) const {
  QStringList out;
  if (options.ns && ns == MeetAudioProcessingState::notApplied) out << QStringLiteral("noiseSuppression");
  if (options.ec && ec == MeetAudioProcessingState::notApplied) out << QStringLiteral("echoCancellation");
  if (options.agc && agc == MeetAudioProcessingState::notApplied) out << QStringLiteral("autoGainControl");
  return out;
}

QString MeetAppliedAudioProcessing::toString() const {
  return QStringLiteral("MeetAppliedAudioProcessing(ns: %1, ec: %2, agc: %3)")
      .arg(meetAudioProcessingStateName(ns), meetAudioProcessingStateName(ec), meetAudioProcessingStateName(agc));
}

MeetCameraFacing meetCameraFacingFromSettings(const QVariantMap& settings) {
  const QVariant v = settings.value(QStringLiteral("facingMode"));
  // A missing setting ends here too, because its variant is invalid.
  if (v.typeId() != QMetaType::QString) return MeetCameraFacing::unknown;
  const QString mode = v.toString().trimmed().toLower();
  if (mode == QLatin1String("user") || mode == QLatin1String("front")) return MeetCameraFacing::user;
  if (mode == QLatin1String("environment") || mode == QLatin1String("back") || mode == QLatin1String("rear"))
    return MeetCameraFacing::environment;
  return MeetCameraFacing::unknown;
}

// "Back Camera" gives environment, but "Front Camera" gives unknown: a label is never taken as
// proof of a user-facing camera.
MeetCameraFacing meetCameraFacingFromDeviceLabel(const QString& label) {
  if (label.isEmpty()) return MeetCameraFacing::unknown;
  const QString lower = label.toLower();
  for (const char* word : {"back", "rear", "environment", "world"})
    if (lower.contains(QLatin1String(word))) return MeetCameraFacing::environment;
  return MeetCameraFacing::unknown;
}

// A false canPublish wins over the list, even when the list names the source. The comparison is
// exact: with the list holding "MICROPHONE", both "CAMERA" and "microphone" are refused.
bool meetCanPublish(const std::optional<MeetPublishPermission>& permission, const QString& protocolSource) {
  if (!permission) return true;
  if (!permission->canPublish) return false;
  if (permission->sources.isEmpty()) return true;
  return permission->sources.contains(protocolSource);
}

// Size, frame rate and bitrate keep the defaults of the struct; just the source and firstSwitch
// come from the selection.
MeetScreenCaptureSettings meetScreenCaptureSettingsFor(const MeetScreenShareSelection& selection) {
  MeetScreenCaptureSettings s;
  s.sourceId = selection.sourceId;
  s.firstSwitch = selection.firstSwitch;
  // Set explicitly, so the share stays without sound even if the default of the struct changes.
  s.audio = false;
  return s;
}

}  // namespace tesmo::meet
