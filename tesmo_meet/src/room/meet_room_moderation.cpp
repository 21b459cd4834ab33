// The room state's side of the participants panel and host control: the waiting list and the
// access requests change at once when the viewer decides, and the policy an update answered
// with is taken over.
#include <algorithm>

#include "tesmo_meet/src/room/meet_room_state.h"

namespace tesmo::meet {

void MeetRoomState::dropWaitingGuest(const QString& participantId) {
  if (disposed_) return;
  answeredWaitingGuests_.insert(participantId);
  const auto removed = waitingGuests_.removeIf([&](const WaitingGuest& g) { return g.participantId == participantId; });
  if (removed == 0) return;
  if (waitingGuests_.isEmpty()) stopJoinRequestKnocking();
  rebuild();
}

void MeetRoomState::restoreWaitingGuest(const WaitingGuest& guest) {
  if (disposed_) return;
  answeredWaitingGuests_.remove(guest.participantId);
  for (const WaitingGuest& g : waitingGuests_)
    if (g.participantId == guest.participantId) return;
  waitingGuests_.append(guest);
  std::stable_sort(waitingGuests_.begin(), waitingGuests_.end(),
                   [](const WaitingGuest& a, const WaitingGuest& b) { return a.requestedAt < b.requestedAt; });
  rebuild();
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
