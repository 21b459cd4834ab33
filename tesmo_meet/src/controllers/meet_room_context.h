#pragma once
// What the in-meeting sync objects share: the facade of the control plane, the room's
// authority, the meeting, and the timers that time rules run on (a manual clock in tests).
#include <QObject>
#include <QString>
#include <chrono>
#include <optional>
#include <qcoro/qcorotask.h>

#include "socketio/scheduler.h"
#include "tesmo_meet/src/core/meet_api_service.h"

namespace tesmo::meet {

struct MeetRoomContext {
  MeetApiService api;
  // The participant's authority in the room; without one no room call is made.
  std::optional<MeetHostAuth> auth;
  QString meetingId;
  // One-shot timers and waits; the Qt timers when none.
  socketio::Scheduler* scheduler = nullptr;

  socketio::Scheduler& timers() const { return scheduler ? *scheduler : socketio::Scheduler::system(); }
};

// A fresh id for a write (client message, batch and action ids): a random UUID without braces.
QString meetNewClientId();

// Waits on the scheduler (the waiting coroutine resumes from the event loop). With an owner, the
// wait also ends when the owner is destroyed, at once and from its destruction: a wait on a clock
// that no longer runs (a manual one, or the program's at exit) would otherwise hold the waiting
// frames for ever. The waiting code checks its guard before it touches the owner again.
QCoro::Task<void> meetSleep(socketio::Scheduler& scheduler, std::chrono::milliseconds delay,
                            const QObject* owner = nullptr);

// What the user is shown for a failed call: the failure's own message, or the invalid-answer
// message for an answer that could not be read; none for a success.
template <typename T>
std::optional<QString> meetUserMessage(const MeetResult<T>& result) {
  if (result.ok()) return std::nullopt;
  if (const MeetFailure* failure = result.failure()) return failure->message;
  return MeetFailure::kInvalidResponseMessage;
}

}  // namespace tesmo::meet
