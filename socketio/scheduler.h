#pragma once
// One-shot timers behind an interface, so that code whose rules are about time can be
// driven by a manual clock in tests. The default runs on Qt timers of the current thread.
#include <QtGlobal>
#include <chrono>
#include <functional>

namespace socketio {

class Scheduler {
 public:
  using Handle = quint64;
  virtual ~Scheduler() = default;
  // Runs fn once after delay on the event loop; returns a non-zero handle.
  virtual Handle schedule(std::chrono::milliseconds delay, std::function<void()> fn) = 0;
  // Forgets a pending timer; an unknown or fired handle is ignored.
  virtual void cancel(Handle handle) = 0;

  // The process-wide Qt-timer scheduler.
  static Scheduler& system();
};

// One restartable one-shot timer on a scheduler; cancelled when destroyed.
class OneShotTimer {
 public:
  explicit OneShotTimer(Scheduler* scheduler = nullptr) : scheduler_(scheduler ? scheduler : &Scheduler::system()) {}
  ~OneShotTimer() { stop(); }
  OneShotTimer(const OneShotTimer&) = delete;
  OneShotTimer& operator=(const OneShotTimer&) = delete;

  void setScheduler(Scheduler* scheduler) {
    stop();
    scheduler_ = scheduler ? scheduler : &Scheduler::system();
  }
  // (Re)starts the timer; a running one is cancelled first.
  void start(std::chrono::milliseconds delay, std::function<void()> fn);
  void stop();
  bool isActive() const { return handle_ != 0; }

 private:
  Scheduler* scheduler_;
  Scheduler::Handle handle_ = 0;
};

}  // namespace socketio
