#pragma once
// The waiting room as the room's moderators see it: the guests waiting to be admitted, the
// answers given here that the server may not have recorded yet, the handle of the 4 s poll and
// the join-request knock that repeats every 20 s up to the policy's count. The room drives the
// poll (it owns the control plane and the authority); this holds what the poll and the knock
// leave behind and the rules that only touch it.
#include <QList>
#include <QSet>
#include <QString>
#include <functional>

#include "socketio/scheduler.h"
#include "tesmo_meet/src/models/meet_room_records.h"

namespace tesmo::meet {

class MeetWaitingRoom {
 public:
  static constexpr int kPollMs = 4000;
  static constexpr int kKnockRepeatMs = 20000;

  explicit MeetWaitingRoom(socketio::Scheduler* scheduler);
  ~MeetWaitingRoom();
  MeetWaitingRoom(const MeetWaitingRoom&) = delete;
  MeetWaitingRoom& operator=(const MeetWaitingRoom&) = delete;

  const QList<WaitingGuest>& guests() const { return guests_; }
  // A poll is scheduled (the handle stays set once polling stopped for good).
  bool polling() const { return poll_ != 0; }
  // Stopped for good (fatal, review, leave): nothing polls again.
  bool stopped() const { return stopped_; }
  int knockCount() const { return knockCount_; }

  // ----- the poll -----
  // The next poll runs `poll` in 4 s; a scheduled one is replaced.
  void schedulePoll(std::function<void()> poll);
  // The server refused the viewer: no more polls until asked again; whether the list emptied.
  bool cancelPoll();
  // The viewer may no longer admit: the poll stops, the list and the guests seen are forgotten
  // and the knock stops; whether the list emptied.
  bool stopPolling();
  // Stops polling for good.
  void stopForGood();
  // Cancels every timer (the room is disposed).
  void cancelTimers();

  // ----- the list -----
  // The server's list without the guests answered here; an answer is forgotten once the server
  // no longer lists its guest.
  QList<WaitingGuest> unanswered(QList<WaitingGuest> listed);
  void setGuests(const QList<WaitingGuest>& guests) { guests_ = guests; }
  // Notes the guests a poll listed: whether someone new asks to join, so a knock starts. The
  // first list only primes what is known; an empty one stops the knock.
  bool noteListed(const QList<WaitingGuest>& guests);
  // The viewer answered a guest: out of the list at once, and lists loaded while the server may
  // still list the guest do not bring them back; the knock stops once nobody waits. Whether the
  // guest was listed.
  bool drop(const QString& participantId);
  // The answer failed: the guest goes back in queue order unless there already; whether the
  // list changed.
  bool restore(const WaitingGuest& guest);

  // ----- the knock -----
  // One knock of at most `repeats`: whether its sound plays now. Unless it was the last one,
  // `again` runs in 20 s for the next.
  bool knock(int repeats, std::function<void()> again);
  void stopKnocking();

 private:
  socketio::Scheduler* scheduler_;
  socketio::Scheduler::Handle poll_ = 0;
  bool stopped_ = false;
  QList<WaitingGuest> guests_;
  QSet<QString> answered_;
  QSet<QString> knownIds_;
  bool primed_ = false;
  int knockCount_ = 0;
  socketio::Scheduler::Handle knockTimer_ = 0;
};

}  // namespace tesmo::meet
