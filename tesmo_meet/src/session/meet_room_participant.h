#pragma once
// One participant of a meeting room as the room session sees it at one moment, and the kinds
// of video a participant may show.
#include <QSize>
#include <QString>

#include "tesmo_meet/src/models/meet_room_records.h"

namespace tesmo::meet {

// Which video of a participant a view shows.
enum class MeetVideoSource { camera, screenShare };
QString meetVideoSourceName(MeetVideoSource source);

// What a published track carries.
enum class MeetTrackSource { microphone, camera, screenShare, screenShareAudio, unknown };
QString meetTrackSourceName(MeetTrackSource source);

// One track of a remote participant, as the session's track events name it.
struct MeetRemoteTrack {
  QString participantIdentity;
  QString participantSid;
  QString trackSid;
  MeetTrackSource source = MeetTrackSource::unknown;
  bool operator==(const MeetRemoteTrack&) const = default;
};

// What the screen does with one remote participant's camera or screen share; the room
// session turns it into what it asks of the media server for that track.
struct MeetRemoteVideoSettings {
  // On screen now. A video that is off screen (scrolled away, on another page, behind another
  // view) is paused at the server: it costs nothing and comes back at once.
  bool visible = true;
  // The size it is drawn at, in device pixels: the server sends the smallest simulcast layer
  // that covers it. Empty: not known (the server's default layer).
  QSize size;
  // The user paused this video: its track is unsubscribed (the participant shows without it)
  // until it is unpaused.
  bool paused = false;
  bool operator==(const MeetRemoteVideoSettings&) const = default;
};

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
