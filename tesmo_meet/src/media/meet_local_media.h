#pragma once
// The user's own media in a meeting: what audio processing is asked for and what the capture
// reports as applied, which way the camera faces, screen-share choices, and the publish
// permission that the media server grants the local participant.
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>

#include "tesmo_meet/src/session/meet_room_participant.h"

namespace tesmo::meet {

// What the user asks of the microphone capture.
struct MeetAudioProcessingOptions {
  bool ns = true;   // noise suppression
  bool ec = true;   // echo cancellation
  bool agc = true;  // automatic gain control
  bool vi = true;   // voice isolation
  bool tnd = true;  // typing-noise detection

  static MeetAudioProcessingOptions all(bool on) { return {on, on, on, on, on}; }
  // "MeetAudioProcessingOptions(ns: true, ec: true, agc: true, vi: true, tnd: true)".
  QString toString() const;
  bool operator==(const MeetAudioProcessingOptions&) const = default;
};
size_t qHash(const MeetAudioProcessingOptions& options, size_t seed = 0);

enum class MeetAudioProcessingState { unknown, applied, notApplied };
QString meetAudioProcessingStateName(MeetAudioProcessingState state);

// What the capture reports for the live microphone.
struct MeetAppliedAudioProcessing {
  MeetAudioProcessingState ns = MeetAudioProcessingState::unknown;
  MeetAudioProcessingState ec = MeetAudioProcessingState::unknown;
  MeetAudioProcessingState agc = MeetAudioProcessingState::unknown;

  // From a track's settings: "noiseSuppression", "echoCancellation", "autoGainControl" as
  // true/"true" (applied), false/"false" (not applied), anything else unknown.
  static MeetAppliedAudioProcessing fromSettings(const QVariantMap& settings);
  // The names of the asked-for switches reported as not applied, in the order ns, ec, agc.
  QStringList unappliedAgainst(const MeetAudioProcessingOptions& options) const;
  bool isUnknown() const { return *this == MeetAppliedAudioProcessing{}; }
  QString toString() const;
  bool operator==(const MeetAppliedAudioProcessing&) const = default;
};

// From a track's "facingMode" setting (user/front, environment/back/rear).
MeetCameraFacing meetCameraFacingFromSettings(const QVariantMap& settings);
// From a camera's label: only ever `environment` (back, rear, environment, world) or unknown.
MeetCameraFacing meetCameraFacingFromDeviceLabel(const QString& label);


// The screen or window the user picked to share.
struct MeetScreenShareSelection {
  QString sourceId;
  bool firstSwitch = false;   // handed to the capture settings; the picker leaves it off
  bool secondSwitch = false;  // unused
  bool operator==(const MeetScreenShareSelection&) const = default;
};

// The media server's publish permission of the local participant, as far as publishing goes.
struct MeetPublishPermission {
  bool canPublish = true;
  QStringList sources;  // protocol names ("CAMERA", "MICROPHONE", ...); empty: every source
};
// No permission known (none) allows; publishing off denies; an empty list allows; otherwise
// the list must hold the source ("MICROPHONE" or "CAMERA").
bool meetCanPublish(const std::optional<MeetPublishPermission>& permission, const QString& protocolSource);

// Capture settings of the screen share when the user picked a source.
struct MeetScreenCaptureSettings {
  int width = 1920;
  int height = 1080;
  int maxFramerate = 15;
  int maxBitrate = 2'500'000;
  QString sourceId;
  bool firstSwitch = false;
  bool audio = false;
};
MeetScreenCaptureSettings meetScreenCaptureSettingsFor(const MeetScreenShareSelection& selection);

}  // namespace tesmo::meet
