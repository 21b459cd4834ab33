/*
 * Decides whether a run may start now, after a delay or behind the current one, from two timer
 * handles, two flags and a generation number. A caller that gets true from request calls begin,
 * does its work and gives the number back to finish. A request that was put off comes back later
 * through run_.
 */
#include "tesmo_meet/src/room/state/meet_repair_loop.h"

#include <algorithm>

namespace tesmo::meet {

MeetRepairLoop::MeetRepairLoop(socketio::Scheduler* scheduler, int minIntervalMs, std::function<void()> run)
    : scheduler_(scheduler), minIntervalMs_(minIntervalMs), run_(std::move(run)) {
  clock_.start();
}

MeetRepairLoop::~MeetRepairLoop() { stop(); }

void MeetRepairLoop::startPeriodic(std::function<void()> tick) {
  if (stopped_) return;
  periodic_ = scheduler_->schedule(std::chrono::milliseconds(kIntervalMs), [this, tick = std::move(tick)] {
    if (stopped_) return;
    // Scheduled before `tick` runs, so a stop() made inside `tick` cancels the next period as
    // well.
    startPeriodic(tick);
    tick();
  });
}

bool MeetRepairLoop::request(bool atOnce) {
  if (atOnce) {
    // Back from an outage: a run still waiting on a request sent before it (or on anything
    // else) is not waited for, and no interval is kept; what it loads later does no harm.
    if (deferred_) scheduler_->cancel(deferred_);
    deferred_ = 0;
    pending_ = false;
    return true;
  }
  if (running_ || deferred_) {
    pending_ = true;
    return false;
  }
  const qint64 now = clock_.elapsed();
  if (lastStartMs_ && now - *lastStartMs_ < minIntervalMs_) {
    // With an interval of 2000 ms and a start 500 ms ago, the wait is 1500 ms.
    defer(int(minIntervalMs_ - (now - *lastStartMs_)));
    return false;
  }
  return true;
}

bool MeetRepairLoop::queueBehindRun() {
  if (!running_) return false;
  pending_ = true;
  return true;
}

quint64 MeetRepairLoop::begin() {
  running_ = true;
  pending_ = false;
  lastStartMs_ = clock_.elapsed();
  ++runs_;
  return ++generation_;
}

void MeetRepairLoop::finish(quint64 run) {
  // After an at-once request two runs can overlap. The older number no longer matches, so its end
  // cannot clear running_ under the newer run.
  if (run != generation_) return;
  running_ = false;
  if (pending_) {
    pending_ = false;
    const qint64 since = clock_.elapsed() - *lastStartMs_;
    defer(int(std::max<qint64>(0, minIntervalMs_ - since)));
  }
}

void MeetRepairLoop::defer(int delayMs) {
  if (deferred_ || stopped_) return;
  deferred_ = scheduler_->schedule(std::chrono::milliseconds(std::max(0, delayMs)), [this] {
    if (stopped_) return;
    // Cleared before run_, or a request made from there would find a run still waiting and be put
    // off.
    deferred_ = 0;
    pending_ = false;
    run_();
  });
}

bool MeetRepairLoop::noteParticipants(const QString& key) {
  if (key == participantKey_) return false;
  participantKey_ = key;
  return true;
}

void MeetRepairLoop::stop() {
  stopped_ = true;
  for (auto* handle : {&periodic_, &deferred_}) {
    if (*handle) scheduler_->cancel(*handle);
    *handle = 0;
  }
}

}  // namespace tesmo::meet
