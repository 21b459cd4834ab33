// The room state's side of the participants panel and host control: the waiting list and the
// access requests change at once when the viewer decides, and the policy an update answered
// with is taken over.
#include "tesmo_meet/src/room/state/meet_room_state.h"

namespace tesmo::meet {

void MeetRoomState::dropWaitingGuest(const QString& participantId) {
  if (disposed_) return;
  if (waiting_.drop(participantId)) rebuild();
}

void MeetRoomState::restoreWaitingGuest(const WaitingGuest& guest) {
  if (disposed_) return;
  if (waiting_.restore(guest)) rebuild();
}

void MeetRoomState::dropAccessRequest(const QString& requestId) {
  if (disposed_) return;
  answeredAccessRequests_.insert(requestId);
  if (accessRequests_.removeIf([&](const MeetMediaAccessRequest& r) { return r.id == requestId; }) > 0) rebuild();
}

void MeetRoomState::reopenAccessRequest(const QString& requestId) { answeredAccessRequests_.remove(requestId); }

void MeetRoomState::adoptPolicy(const MeetMediaPolicy& policy) {
  if (disposed_ || policy.version < policy_.version) return;
  policy_ = policy;
  rebuild();
}

QCoro::Task<void> MeetRoomState::reloadCapture() { co_await loadCapture(false); }

}  // namespace tesmo::meet
