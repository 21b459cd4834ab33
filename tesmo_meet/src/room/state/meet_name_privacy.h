#pragma once
// The one rule for the name a viewer sees for another participant of the room, whatever view
// shows it (tiles, roster, chat senders, notices, captions, requests). The room may hide names
// (the policy's hideParticipantNames); hosts and co-hosts keep their published names, others
// show their alias, and an internal participant id is never shown.
#include <QHash>
#include <QString>
#include <optional>

#include "tesmo_meet/src/models/meet_policy.h"
#include "tesmo_meet/src/models/meet_room_records.h"

namespace tesmo::meet {

// Who looks, and under which policy.
struct MeetNameViewer {
  bool privacyControls = false;  // the room policy is in use at all
  MeetNameVisibility visibility = MeetNameVisibility::off;
  QString selfParticipantId;
  QString selfDisplayName;
  bool moderator = false;  // the viewer is the host or a co-host
};

// A participant live in the media room: the name published there and the role.
struct MeetLiveName {
  QString name;
  MeetParticipantRole role = MeetParticipantRole::participant;
};

// What is known of the others: the media room's participants by identity, the server roster
// by participant id.
struct MeetNameSources {
  QHash<QString, MeetLiveName> live;
  QHash<QString, MeetRosterEntry> roster;
};

inline const QString kMeetHiddenName = QStringLiteral("Participant");

// Names are hidden from this viewer: "everyone" always, "participants" unless a moderator.
bool meetNamesHiddenFor(const MeetNameViewer& viewer);
// Not a host or co-host: the live role when the participant is in the room, else the roster's.
bool meetIsAliasedRole(const MeetNameSources& sources, const QString& participantId);
// The name shown while names are hidden: the roster alias for aliased roles, else the
// published name; none when nothing is known.
std::optional<QString> meetPublishedAlias(const MeetNameSources& sources, const QString& participantId);
// The name the viewer sees for a participant id and the name a record gave for it. A blank
// given name, or one that is only the participant id, reads as "Participant": an internal id
// is never shown.
QString meetParticipantNameFor(const MeetNameViewer& viewer, const MeetNameSources& sources,
                               const QString& participantId, const QString& givenName);

}  // namespace tesmo::meet
