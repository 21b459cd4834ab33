/*
 * Runs callbacks once after a delay on Qt timers: OneShotTimer holds at most one pending handle,
 * and the scheduler maps each handle to its QTimer until it fires or is cancelled.
 */
#include "socketio/scheduler.h"

#include <QHash>
#include <QObject>
#include <QTimer>

namespace socketio {
namespace {

class QtScheduler : public Scheduler {
 public:
  Handle schedule(std::chrono::milliseconds delay, std::function<void()> fn) override {
    // Counting starts at 1, which leaves 0 free as OneShotTimer's mark for no pending timer.
    const Handle handle = ++next_;
    auto* timer = new QTimer(&owner_);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, &owner_, [this, handle, fn = std::move(fn)]() {
      // Taken out before fn runs, so a cancel of this handle from within fn finds nothing.
      QTimer* fired = timers_.take(handle);
      if (!fired) return;
      // The timer is still emitting here, so its deletion waits for the event loop.
      fired->deleteLater();
      fn();
    });
    timers_.insert(handle, timer);
    timer->start(int(std::max<qint64>(0, delay.count())));
    return handle;
  }

  void cancel(Handle handle) override {
    if (QTimer* timer = timers_.take(handle)) {
      timer->stop();
      timer->deleteLater();
    }
  }

 private:
  QObject owner_;
  QHash<Handle, QTimer*> timers_;
  Handle next_ = 0;
};

}  // namespace

Scheduler& Scheduler::system() {
  static QtScheduler* scheduler = new QtScheduler();  // lives as long as the process
  return *scheduler;
}

void OneShotTimer::start(std::chrono::milliseconds delay, std::function<void()> fn) {
  stop();
  // The handle is cleared before the callback runs, so the callback may start the timer again.
  handle_ = scheduler_->schedule(delay, [this, fn = std::move(fn)]() {
    handle_ = 0;
    fn();
  });
}

void OneShotTimer::stop() {
  if (handle_ == 0) return;
  scheduler_->cancel(handle_);
  handle_ = 0;
}

}  // namespace socketio
