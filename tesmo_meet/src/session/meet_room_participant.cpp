#include "tesmo_meet/src/session/meet_room_participant.h"

namespace tesmo::meet {

QString meetVideoSourceName(MeetVideoSource source) {
  return source == MeetVideoSource::screenShare ? QStringLiteral("screenShare") : QStringLiteral("camera");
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
