#pragma once
// The meeting library's ways to await: a task started and left to run on its own, a task awaited
// on behalf of an object that may go while it waits, and a task awaited for at most a time limit
// on an injected scheduler (so that tests drive the limit with a manual clock).
#include <QObject>
#include <QPointer>
#include <chrono>
#include <memory>
#include <optional>
#include <type_traits>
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

// What a guarded await gives: the task's result, or none when its guard went meanwhile; for a
// task without a result, whether the guard still stands.
template <typename T>
using MeetGuarded = std::conditional_t<std::is_void_v<T>, bool, std::optional<T>>;

// Awaits a task on behalf of `guard`, an object whose coroutine goes on after the await: the
// task's result, or none when `guard` was destroyed while it waited, or when `stopped` (asked
// only while `guard` lives) says it is done with, e.g. disposed. On none the caller returns
// without touching `guard`. The caller always resumes, so its frame is freed as usual. A result
// dropped this way is only destroyed: one that must be closed when nobody takes it (a session)
// is awaited directly and checked by hand.
//   const auto answer = co_await meetGuarded(this, api.lookupRoom(code));
//   if (!answer) co_return;
template <typename T, typename Stopped>
  requires std::is_invocable_r_v<bool, Stopped&>
QCoro::Task<MeetGuarded<T>> meetGuarded(const QObject* guard, QCoro::Task<T> task, Stopped stopped) {
  const QPointer<const QObject> alive(guard);
  if constexpr (std::is_void_v<T>) {
    co_await std::move(task);
    co_return alive && !stopped();
  } else {
    T value = co_await std::move(task);
    if (!alive || stopped()) co_return std::nullopt;
    co_return std::optional<T>(std::move(value));
  }
}

template <typename T>
QCoro::Task<MeetGuarded<T>> meetGuarded(const QObject* guard, QCoro::Task<T> task) {
  return meetGuarded(guard, std::move(task), [] { return false; });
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
