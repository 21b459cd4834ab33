/*
 * Turns scheduler callbacks into awaitable delays and uses them to space out the fetches of the
 * after-call poll. The activity reload works apart from that, on a timer of its own. Neither knows
 * the page: both reach it only through the callbacks they are given.
 */
#include "tesmo_desktop/features/call_logs/services/call_log_refresh.h"

#include <coroutine>

namespace tesmo {
namespace {

// Resumes the waiting coroutine from the scheduler's own callback.
struct SchedulerSleep {
  socketio::Scheduler* scheduler;
  std::chrono::milliseconds delay;
  bool await_ready() const noexcept { return false; }
  // The scheduler must outlive the wait: the coroutine continues only when this callback runs.
  void await_suspend(std::coroutine_handle<> waiting) const {
    scheduler->schedule(delay, [waiting] { waiting.resume(); });
  }
  void await_resume() const noexcept {}
};

QCoro::Task<void> sleepOn(socketio::Scheduler* scheduler, std::chrono::milliseconds delay) {
  co_await SchedulerSleep{scheduler, delay};
}

}  // namespace

HistoryDelay historyDelayOn(socketio::Scheduler* scheduler) {
  socketio::Scheduler* s = scheduler ? scheduler : &socketio::Scheduler::system();
  return [s](std::chrono::milliseconds delay) { return sleepOn(s, delay); };
}

QCoro::Task<int> pollForNewCallLog(CallLogPoll poll) {
  if (!poll.delay) poll.delay = historyDelayOn();
  int fetches = 0;
  for (int attempt = 0; attempt < CallLogPoll::kAttempts; ++attempt) {
    co_await poll.delay(CallLogPoll::kInterval);
    if (poll.isCancelled()) co_return fetches;
    const std::optional<CallLogResponse> page = co_await poll.fetch();
    ++fetches;
    if (poll.isCancelled()) co_return fetches;
    // A failed fetch uses up its attempt but does not end the poll.
    if (!page) continue;
    poll.apply(*page);
    // Either change is enough: a total going from 40 to 41, or a different newest start while the
    // total stays 40.
    if (newestEpochOf(page->callLogs) != poll.previousNewestEpoch || page->count != poll.previousTotal) {
      co_return fetches;
    }
  }
  co_return fetches;
}

CallActivityRefresher::CallActivityRefresher(std::function<bool()> isActive, std::function<void()> reload,
                                             socketio::Scheduler* scheduler, QObject* parent)
    : QObject(parent), isActive_(std::move(isActive)), reload_(std::move(reload)), timer_(scheduler) {}

void CallActivityRefresher::ping() {
  if (disposed_ || !isActive_()) return;
  // Pings at 0 and 1000 ms give one reload, at 2500 ms. Activity is tested again then, as the page
  // may have been left meanwhile.
  timer_.start(kDelay, [this] {
    if (!disposed_ && isActive_()) reload_();
  });
}

void CallActivityRefresher::dispose() {
  disposed_ = true;
  timer_.stop();

}

}  // namespace tesmo
