/*
 * Builds launch events and gives connection states their text names. The launch factory is defined
 * here because it reads the request's link, and the header only forward-declares that type.
 */
#include "tesmo_meet/src/core/meet_event.h"

#include "tesmo_meet/src/models/meet_room_records.h"

namespace tesmo::meet {

MeetEvent MeetEvent::launched(std::shared_ptr<const MeetLaunchRequest> request) {
  MeetEvent e;
  e.kind = MeetEventKind::launch;
  // Read before the move below empties the pointer; a null request leaves the id unset.
  if (request) e.meetingId = request->link;
  e.launch = std::move(request);
  return e;
}

QString meetConnectionStateName(MeetConnectionState state) {
  switch (state) {
    case MeetConnectionState::idle: return QStringLiteral("idle");
    case MeetConnectionState::connecting: return QStringLiteral("connecting");
    case MeetConnectionState::connected: return QStringLiteral("connected");
    case MeetConnectionState::reconnecting: return QStringLiteral("reconnecting");
    case MeetConnectionState::disconnected: return QStringLiteral("disconnected");
    case MeetConnectionState::failed: return QStringLiteral("failed");
  }
  return QStringLiteral("idle");
}

}  // namespace tesmo::meet
