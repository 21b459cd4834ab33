#pragma once
// The meeting library's ways to await: a task started and left to run on its own, and a task
// awaited for at most a time limit on an injected scheduler (so that tests drive the limit with
// a manual clock).
#include <QObject>
#include <chrono>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "socketio/scheduler.h"
#include "tesmo_meet/src/core/meet_waker.h"

namespace tesmo::meet {

// Starts a task and lets it run on its own; its result is dropped. Nothing of it runs on after
// `context` is gone.
template <typename T>
void meetDetach(QCoro::Task<T>&& task, QObject* context) {
  QCoro::connect(std::move(task), context, [](auto&&...) {});
}

// Awaits a task for at most `limit` on `scheduler`: its result, or none when the limit passed
// first. A task still running at the limit runs on with its result dropped (while `context`
// lives; a task whose context went first only settles by the limit).
template <typename T>
QCoro::Task<std::optional<T>> meetWithin(QCoro::Task<T> task, std::chrono::milliseconds limit,
                                         socketio::Scheduler& scheduler, QObject* context) {
  // Shared by the task's continuation and the limit, either of which may come after the other
  // (or after this frame is gone).
  struct Race {
    MeetWaker waker;
    bool settled = false;
    std::optional<T> result;
  };
  auto race = std::make_shared<Race>();
  QCoro::connect(std::move(task), context, [race](const T& result) {
    if (race->settled) return;
    race->settled = true;
    race->result = result;
    race->waker.wake();
  });
  const socketio::Scheduler::Handle timer = scheduler.schedule(limit, [race] {
    if (race->settled) return;
    race->settled = true;
    race->waker.wake();
  });
  co_await race->waker.wait();
  scheduler.cancel(timer);
  co_return std::move(race->result);
}

}  // namespace tesmo::meet
