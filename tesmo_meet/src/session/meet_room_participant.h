#pragma once
// One participant of a meeting room as the room session sees it at one moment, and the kinds
// of video a participant may show.
#include <QString>

#include "tesmo_meet/src/models/meet_room_records.h"

namespace tesmo::meet {

// Which video of a participant a view shows.
enum class MeetVideoSource { camera, screenShare };
QString meetVideoSourceName(MeetVideoSource source);

// Which way the local camera looks.
enum class MeetCameraFacing { user, environment, unknown };
QString meetCameraFacingName(MeetCameraFacing facing);

// An immutable snapshot, rebuilt on every read of the session's participants.
struct MeetRoomParticipant {
  QString sid;       // the media server's participant id
  QString identity;  // from the access token
  QString name;      // display name
  bool isLocal = false;
  bool speaking = false;
  bool mic = false;     // publishing an unmuted microphone
  bool camera = false;  // publishing an unmuted camera
  bool screen = false;  // sharing a screen
  MeetParticipantRole role = MeetParticipantRole::participant;
  QString avatarUrl;

  MeetRoomParticipant copyWith(const QString& newName) const {
    MeetRoomParticipant p = *this;
    p.name = newName;
    return p;
  }
  bool operator==(const MeetRoomParticipant&) const = default;
};

}  // namespace tesmo::meet
