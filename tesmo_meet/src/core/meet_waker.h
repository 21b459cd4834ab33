#pragma once
// A coroutine waits on a MeetWaker until something calls wake(): several sources (a reply's
// signals, a timer) may wake it, any number of times, and each wait resumes exactly once,
// from the event loop. A wake while nobody waits is kept for the next wait. The waker must
// live as long as the waiting coroutine (keep it in the coroutine's frame).
#include <QObject>
#include <QPointer>
#include <coroutine>
#include <utility>
#include <qcoro/qcorotask.h>

namespace tesmo::meet {

class MeetWaker : public QObject {
 public:
  void wake() {
    if (!waiting_) {
      pending_ = true;
      return;
    }
    const std::coroutine_handle<> handle = waiting_;
    waiting_ = {};
    QMetaObject::invokeMethod(this, [handle] { handle.resume(); }, Qt::QueuedConnection);
  }
  // Like wake(), but resumes the waiting coroutine at once, from the caller's stack.
  void wakeNow() {
    if (!waiting_) {
      pending_ = true;
      return;
    }
    std::exchange(waiting_, {}).resume();
  }

  struct Awaiter {
    MeetWaker* waker;
    bool await_ready() const noexcept {
      if (!waker->pending_) return false;
      waker->pending_ = false;
      return true;
    }
    void await_suspend(std::coroutine_handle<> handle) noexcept { waker->waiting_ = handle; }
    void await_resume() const noexcept {}
  };
  // Suspends until the next wake (or returns at once when one is pending).
  Awaiter wait() { return Awaiter{this}; }

 private:
  std::coroutine_handle<> waiting_;
  bool pending_ = false;
};

// Waits for the next emission of a sender's signal, or for the sender's destruction, whichever
// comes first. (QCoro's own signal wait aims its queued resume at the sender: when the sender
// goes first, the resume is dropped and the waiting frame is never freed.) The arguments are
// not kept: callers read the state the signal announces.
template <typename Sender, typename Signal>
QCoro::Task<void> meetNextSignal(Sender* sender, Signal signal) {
  if (!sender) co_return;
  MeetWaker waker;
  bool done = false;
  const auto settle = [&done, &waker](auto&&...) {
    if (done) return;
    done = true;
    waker.wake();
  };
  QObject::connect(sender, signal, &waker, settle);
  QObject::connect(sender, &QObject::destroyed, &waker, settle);
  co_await waker.wait();
}

}  // namespace tesmo::meet
