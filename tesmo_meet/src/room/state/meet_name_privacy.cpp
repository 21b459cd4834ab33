/*
 * Picks the text shown for a participant by trying sources in an order that depends on the
 * viewer's policy, then cleans it. meetParticipantNameFor hands the choice to nameBeforeCleaning,
 * which turns to meetPublishedAlias once meetNamesHiddenFor says yes. The functions keep no state:
 * each answer comes from the viewer and the sources passed in.
 */
#include "tesmo_meet/src/room/state/meet_name_privacy.h"

#include "tesmo_meet/src/models/meet_json.h"

namespace tesmo::meet {

bool meetNamesHiddenFor(const MeetNameViewer& viewer) {
  switch (viewer.visibility) {
    case MeetNameVisibility::off:
      return false;
    case MeetNameVisibility::everyone:
      return true;
    case MeetNameVisibility::participants:
      return !viewer.moderator;
  }
  return false;
}

bool meetIsAliasedRole(const MeetNameSources& sources, const QString& participantId) {
  const auto live = sources.live.constFind(participantId);
  if (live != sources.live.constEnd()) return live->role == MeetParticipantRole::participant;
  const auto entry = sources.roster.constFind(participantId);
  // Someone in neither source counts as aliased, so an unknown person is not given a host's
  // treatment.
  if (entry == sources.roster.constEnd()) return true;
  return entry->role != QLatin1String("host") && entry->role != QLatin1String("cohost");
}

namespace {

// A name that says nothing of the person: blank, or the participant's internal id (what the
// media room reports for someone who published no name).
bool meetNameIsBlank(const QString& name, const QString& participantId) {
  return name.trimmed().isEmpty() || (!participantId.isEmpty() && name == participantId);
}

}  // namespace

std::optional<QString> meetPublishedAlias(const MeetNameSources& sources, const QString& participantId) {
  if (participantId.isEmpty()) return std::nullopt;
  std::optional<QString> sfuName;
  const auto live = sources.live.constFind(participantId);
  if (live != sources.live.constEnd() && !meetNameIsBlank(live->name, participantId)) sfuName = live->name;
  const auto entry = sources.roster.constFind(participantId);
  const bool hasEntry = entry != sources.roster.constEnd();
  if (meetIsAliasedRole(sources, participantId)) {
    // The roster's displayName is left out for an aliased role, as it would undo the hiding. With
    // alias "Guest 3" and live name "Blue Fox" the result is "Guest 3"; without an alias it is
    // "Blue Fox", and with neither it is none.
    if (hasEntry && entry->alias && !entry->alias->isEmpty()) return entry->alias;
    return sfuName;
  }
  if (sfuName) return sfuName;
  if (hasEntry && !meetNameIsBlank(entry->displayName, participantId)) return entry->displayName;
  return std::nullopt;
}

namespace {

QString nameBeforeCleaning(const MeetNameViewer& viewer, const MeetNameSources& sources, const QString& participantId,
                           const QString& givenName) {
  // Replaced up front, so the later returns of `given` cannot show an internal id.
  const QString given = meetNameIsBlank(givenName, participantId) ? kMeetHiddenName : givenName;
  if (!viewer.privacyControls || viewer.visibility == MeetNameVisibility::off) return given;
  // Comes before the hiding, so viewers still see their own name. Without the check for an empty
  // id, a record with no id would match a viewer with no id and take the viewer's name.
  if (!participantId.isEmpty() && participantId == viewer.selfParticipantId) {
    return viewer.selfDisplayName.trimmed().isEmpty() ? given : viewer.selfDisplayName;
  }
  if (meetNamesHiddenFor(viewer)) return meetPublishedAlias(sources, participantId).value_or(kMeetHiddenName);
  // Reached by a viewer who may see names, such as a moderator under "participants". The roster
  // goes first because the given name may be the published alias.
  const auto entry = sources.roster.constFind(participantId);
  if (entry != sources.roster.constEnd() && !meetNameIsBlank(entry->displayName, participantId)) return entry->displayName;
  return given;
}

}  // namespace

QString meetParticipantNameFor(const MeetNameViewer& viewer, const MeetNameSources& sources,
                               const QString& participantId, const QString& givenName) {
  // Whichever source the name came from (a record, the media room, the roster, an alias), it is
  // shown without characters that would hide it or turn the text around it.
  return meetSafeName(nameBeforeCleaning(viewer, sources, participantId, givenName), kMeetHiddenName);
}

}  // namespace tesmo::meet
