#pragma once
// The notices at the foot of the room (joins and leaves, a chat message out of sight, the host's
// decisions): the newest first, at most three at a time, each gone after 4 s.
#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include "socketio/scheduler.h"
#include "tesmo_meet/src/views/meet_presence_toasts.h"

namespace tesmo::meet {

class MeetNoticeQueue {
 public:
  static constexpr int kLifetimeMs = 4000;
  static constexpr int kLimit = 3;

  explicit MeetNoticeQueue(socketio::Scheduler* scheduler);
  ~MeetNoticeQueue();
  MeetNoticeQueue(const MeetNoticeQueue&) = delete;
  MeetNoticeQueue& operator=(const MeetNoticeQueue&) = delete;

  const QList<MeetPresenceNotice>& notices() const { return notices_; }
  // Puts a notice in front (a presence one with a kind, else a plain one) and drops the oldest
  // beyond three; `expired` runs when its 4 s are up while it still shows.
  void push(const QString& text, std::optional<MeetPresenceKind> kind, std::function<void()> expired);
  // Cancels the timers of the notices shown.
  void cancelTimers();

 private:
  socketio::Scheduler* scheduler_;
  QList<MeetPresenceNotice> notices_;
  QHash<int, socketio::Scheduler::Handle> timers_;
  int nextId_ = 0;
};

}  // namespace tesmo::meet
