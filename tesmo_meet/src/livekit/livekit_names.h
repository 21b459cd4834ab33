#pragma once
// How the room shows participants: display names, the local name the application publishes,
// roles and avatars from the participant metadata.
#include <QString>
#include <optional>

#include "tesmo_meet/src/models/meet_room_records.h"

namespace tesmo::meet {

enum class MeetLocalNameAction { none, publish, blockedByToken };

// The application's name for the local participant when it has one, else the server's name,
// else the identity.
QString resolveMeetDisplayName(const QString& identity, bool isLocal, const std::optional<QString>& applicationName,
                               const QString& serverName);
MeetLocalNameAction meetLocalNameAction(const QString& identity, bool mayUpdateMetadata, const QString& serverName,
                                        const QString& applicationName);
// A UUID in its 8-4-4-4-12 form (blanks around it allowed): the server's name stands in for a
// real one.
bool meetNameIsPlaceholder(const QString& name);
// The https "avatarUrl" of the metadata object, trimmed; empty otherwise.
QString meetAvatarUrlFromMetadata(const std::optional<QString>& metadata);
// "host" or "cohost" in the metadata object's "role" (exact); participant otherwise.
MeetParticipantRole meetParticipantRoleFromMetadata(const std::optional<QString>& metadata);

}  // namespace tesmo::meet
