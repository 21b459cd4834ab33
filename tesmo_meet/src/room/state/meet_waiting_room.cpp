/*
 * Tracks who waits for admission and paces two timers, one for the next poll and one for the next
 * knock, where a zero handle means none is set. A server list is filtered by unanswered() against
 * the answers given here, while noteListed() compares a list with the previous one to spot
 * newcomers. drop() and restore() are opposites: one records an answer and removes the guest, the
 * other undoes both when the answer did not go through.
 */
#include "tesmo_meet/src/room/state/meet_waiting_room.h"

#include <algorithm>

namespace tesmo::meet {

MeetWaitingRoom::MeetWaitingRoom(socketio::Scheduler* scheduler) : scheduler_(scheduler) {}

MeetWaitingRoom::~MeetWaitingRoom() { cancelTimers(); }

void MeetWaitingRoom::schedulePoll(std::function<void()> poll) {
  if (poll_) scheduler_->cancel(poll_);
  poll_ = scheduler_->schedule(std::chrono::milliseconds(kPollMs), std::move(poll));
}

bool MeetWaitingRoom::cancelPoll() {
  scheduler_->cancel(poll_);
  poll_ = 0;
  if (guests_.isEmpty()) return false;
  guests_.clear();
  return true;
}

bool MeetWaitingRoom::stopPolling() {
  const bool emptied = cancelPoll();
  knownIds_.clear();
  primed_ = false;
  stopKnocking();
  return emptied;
}

void MeetWaitingRoom::stopForGood() {
  if (poll_) scheduler_->cancel(poll_);
  stopped_ = true;
}

void MeetWaitingRoom::cancelTimers() {
  for (auto* handle : {&poll_, &knockTimer_}) {
    if (*handle) scheduler_->cancel(*handle);
    *handle = 0;
  }
}

QList<WaitingGuest> MeetWaitingRoom::unanswered(QList<WaitingGuest> listed) {
  QSet<QString> ids;
  for (const WaitingGuest& g : listed) ids.insert(g.participantId);
  // Pruned before filtering, so a guest who left the list and asks again is shown: answered {A, B}
  // and listed {B, C} leave answered {B} and return {C}.
  answered_.intersect(ids);
  listed.removeIf([this](const WaitingGuest& g) { return answered_.contains(g.participantId); });
  return listed;
}

bool MeetWaitingRoom::noteListed(const QList<WaitingGuest>& guests) {
  QSet<QString> ids;
  for (const WaitingGuest& g : guests) ids.insert(g.participantId);
  const bool fresh = !(ids - knownIds_).isEmpty();
  knownIds_ = ids;
  if (!primed_) {
    primed_ = true;
    return false;
  }
  // A newcomer resets the count, so the next knock() starts a full round of repeats.
  if (guests.isEmpty() || fresh) stopKnocking();
  return !guests.isEmpty() && fresh;
}

bool MeetWaitingRoom::drop(const QString& participantId) {
  answered_.insert(participantId);
  const auto removed = guests_.removeIf([&](const WaitingGuest& g) { return g.participantId == participantId; });
  if (removed == 0) return false;
  if (guests_.isEmpty()) stopKnocking();
  return true;
}

bool MeetWaitingRoom::restore(const WaitingGuest& guest) {
  answered_.remove(guest.participantId);
  for (const WaitingGuest& g : guests_)
    if (g.participantId == guest.participantId) return false;
  guests_.append(guest);
  std::stable_sort(guests_.begin(), guests_.end(),
                   [](const WaitingGuest& a, const WaitingGuest& b) { return a.requestedAt < b.requestedAt; });
  return true;
}

bool MeetWaitingRoom::knock(int repeats, std::function<void()> again) {
  if (knockCount_ >= repeats) {
    stopKnocking();
    return false;
  }
  // With repeats 3 the calls at 0, 20 and 40 s return true and the third sets no timer; a further
  // call resets the count and returns false.
  ++knockCount_;
  if (knockTimer_) scheduler_->cancel(knockTimer_);
  knockTimer_ = 0;
  if (knockCount_ < repeats) {
    knockTimer_ = scheduler_->schedule(std::chrono::milliseconds(kKnockRepeatMs), [this, again = std::move(again)] {
      // Cleared first, so a knock() made from again() does not cancel the timer that is just
      // running.
      knockTimer_ = 0;
      again();
    });
  }
  return true;
}

void MeetWaitingRoom::stopKnocking() {
  if (knockTimer_) scheduler_->cancel(knockTimer_);
  knockTimer_ = 0;
  knockCount_ = 0;
}

}  // namespace tesmo::meet
