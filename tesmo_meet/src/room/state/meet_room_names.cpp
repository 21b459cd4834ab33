// The name-privacy rule (meet_name_privacy.h) applied to the room's own records: the viewer is
// this user under the room's current policy, the sources are the session's participants and the
// server roster.
#include "tesmo_meet/src/room/state/meet_room_state.h"

namespace tesmo::meet {

// Built afresh on each call, so the policy and the user's role are read as they stand now. A
// co-host counts as a moderator just as the host does.
MeetNameViewer MeetRoomState::nameViewer() const {
  MeetNameViewer viewer;
  viewer.privacyControls = params_.features.hostPrivacyControls;
  viewer.visibility = policy_.hideParticipantNames;
  viewer.selfParticipantId = params_.token.participantId;
  viewer.selfDisplayName = params_.displayName;
  viewer.moderator = isHost() || isCoHost();
  return viewer;
}

MeetNameSources MeetRoomState::nameSources() const {
  MeetNameSources sources;
  if (session_) {
    for (const MeetRoomParticipant& p : session_->participants()) {
      // The map is keyed by identity. A participant without one is skipped, since all such entries
      // would share the empty key and overwrite each other.
      if (!p.identity.isEmpty()) sources.live.insert(p.identity, MeetLiveName{p.name, p.role});
    }
  }
  sources.roster = roster_;
  return sources;
}

bool MeetRoomState::namesHiddenForViewer() const { return meetNamesHiddenFor(nameViewer()); }

// The single path for one name: rosterName, accessRequestName and captionSpeaker pass their
// record's id and name through here, so a person is named by the same rule everywhere.
QString MeetRoomState::participantNameFor(const QString& participantId, const QString& givenName) const {
  return meetParticipantNameFor(nameViewer(), nameSources(), participantId, givenName);
}

QString MeetRoomState::rosterName(const MeetRoomParticipant& participant) const {
  return participantNameFor(participant.identity, participant.name);
}

QString MeetRoomState::accessRequestName(const MeetMediaAccessRequest& request) const {
  return participantNameFor(request.participantId, request.participantName);
}

QString MeetRoomState::captionSpeaker(const MeetTranscriptSegment& segment) const {
  return participantNameFor(segment.participantId, segment.participantName);
}

QList<MeetRoomParticipant> MeetRoomState::shownParticipants() const {
  QList<MeetRoomParticipant> shown;
  if (!session_) return shown;
  // Viewer and sources are built once before the loop. Calling participantNameFor for each person
  // would copy the whole participant list and roster every time.
  const MeetNameViewer viewer = nameViewer();
  const MeetNameSources sources = nameSources();
  for (const MeetRoomParticipant& p : session_->participants()) {
    shown.append(p.copyWith(meetParticipantNameFor(viewer, sources, p.identity, p.name)));
  }
  return shown;
}

}  // namespace tesmo::meet
