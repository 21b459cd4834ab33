#pragma once
// A scheduler driven by hand: advance() moves its clock and runs the timers that fall due,
// in time order. Lets tests check rules about seconds without waiting for them.
#include <QList>
#include <algorithm>
#include <functional>

#include "socketio/scheduler.h"

namespace testenv {

class ManualScheduler : public socketio::Scheduler {
 public:
  Handle schedule(std::chrono::milliseconds delay, std::function<void()> fn) override {
    const Handle h = ++next_;
    pending_.append({h, now_ + delay.count(), std::move(fn)});
    return h;
  }
  void cancel(Handle handle) override {
    pending_.removeIf([handle](const Entry& e) { return e.handle == handle; });
  }
  // Moves the clock forward by ms, running every timer that is due on the way.
  void advance(qint64 ms) {
    const qint64 target = now_ + ms;
    for (;;) {
      auto it = std::min_element(pending_.begin(), pending_.end(),
                                 [](const Entry& a, const Entry& b) { return a.due < b.due || (a.due == b.due && a.handle < b.handle); });
      if (it == pending_.end() || it->due > target) break;
      Entry e = *it;
      pending_.erase(it);
      now_ = e.due;
      e.fn();
    }
    now_ = target;
  }
  qint64 now() const { return now_; }
  int pendingCount() const { return int(pending_.size()); }
  // Delays (from now) of the pending timers, soonest first.
  QList<qint64> pendingDelays() const {
    QList<qint64> out;
    for (const Entry& e : pending_) out << e.due - now_;
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  struct Entry {
    Handle handle;
    qint64 due;
    std::function<void()> fn;
  };
  QList<Entry> pending_;
  qint64 now_ = 0;
  Handle next_ = 0;
};

}  // namespace testenv
