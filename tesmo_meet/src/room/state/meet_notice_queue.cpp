/*
 * Keeps a short list in which each notice gets its own expiry timer, the two tied together by an
 * increasing id.
 */
#include "tesmo_meet/src/room/state/meet_notice_queue.h"

namespace tesmo::meet {

MeetNoticeQueue::MeetNoticeQueue(socketio::Scheduler* scheduler) : scheduler_(scheduler) {}

// The timer callbacks capture `this`, so none may outlive the queue.
MeetNoticeQueue::~MeetNoticeQueue() { cancelTimers(); }

void MeetNoticeQueue::push(const QString& text, std::optional<MeetPresenceKind> kind, std::function<void()> expired) {
  const int id = nextId_++;
  notices_.prepend(kind ? MeetPresenceNotice::presence(id, text, kind) : MeetPresenceNotice::chat(id, text));
  while (notices_.size() > kLimit) notices_.removeLast();
  // A notice dropped by the limit keeps its timer. When that fires, no id matches, the size stays
  // the same and `expired` is not run.
  timers_.insert(id, scheduler_->schedule(std::chrono::milliseconds(kLifetimeMs), [this, id, expired = std::move(expired)] {
    timers_.remove(id);
    const auto before = notices_.size();
    notices_.removeIf([id](const MeetPresenceNotice& n) { return n.id == id; });
    if (notices_.size() != before) expired();
  }));
}

void MeetNoticeQueue::cancelTimers() {
  for (const auto handle : std::as_const(timers_)) scheduler_->cancel(handle);
  timers_.clear();
}

}  // namespace tesmo::meet
