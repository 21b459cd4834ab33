/*
 * Maps the video source, track source and camera facing enums to fixed names for use in keys and
 * text.
 */
#include "tesmo_meet/src/session/meet_room_participant.h"

namespace tesmo::meet {

QString meetVideoSourceName(MeetVideoSource source) {
  // The name ends MeetTileSpec::key, so the two must differ, or a pin on a participant's camera
  // would also match their share.
  return source == MeetVideoSource::screenShare ? QStringLiteral("screenShare") : QStringLiteral("camera");
}

QString meetTrackSourceName(MeetTrackSource source) {
  switch (source) {
    case MeetTrackSource::microphone: return QStringLiteral("microphone");
    case MeetTrackSource::camera: return QStringLiteral("camera");
    case MeetTrackSource::screenShare: return QStringLiteral("screenShare");
    case MeetTrackSource::screenShareAudio: return QStringLiteral("screenShareAudio");
    // Leaves the switch for the return below, which also covers values outside the enum.
    case MeetTrackSource::unknown: break;
  }
  return QStringLiteral("unknown");
}

QString meetCameraFacingName(MeetCameraFacing facing) {
  switch (facing) {
    case MeetCameraFacing::user: return QStringLiteral("user");
    case MeetCameraFacing::environment: return QStringLiteral("environment");
    case MeetCameraFacing::unknown: break;
  }
  return QStringLiteral("unknown");
}

}  // namespace tesmo::meet
