/*
 * Each look is one timer shot that fetches the participants and then plans the next, so requests
 * never overlap within a run. start() and stop() raise run_, and both the timer's callback and the
 * resumed coroutine compare it with their own copy to drop outdated work.
 */
#include "tesmo_desktop/features/call/services/conference_poller.h"

#include <QPointer>

namespace tesmo {

ConferencePoller::ConferencePoller(Hooks hooks, socketio::Scheduler* scheduler, QObject* parent)
    : QObject(parent), hooks_(std::move(hooks)), timer_(scheduler) {}

void ConferencePoller::start() {
  ++run_;
  running_ = true;
  interval_ = kInterval;
  failures_ = 0;
  schedule();
}

void ConferencePoller::stop() {
  ++run_;
  running_ = false;
  timer_.stop();
}

void ConferencePoller::schedule() {
  const quint64 run = run_;
  timer_.start(interval_, [this, run] {
    if (run != run_ || !running_) return;
    look(run);
  });
}

QCoro::Task<void> ConferencePoller::look(quint64 run) {
  const std::optional<QString> id = hooks_.conferenceId ? hooks_.conferenceId() : std::nullopt;
  if (!id || !hooks_.fetch) {
    stop();
    co_return;
  }
  QPointer<ConferencePoller> self(this);
  const std::optional<QList<ConferenceParticipant>> answer = co_await hooks_.fetch(*id);
  if (!self || run != self->run_ || !self->running_) co_return;
  if (!answer) {
    ++self->failures_;
    // Doubles from 3 s to 6, 12 and 24; the next would be 48 and is capped at 30.
    self->interval_ = std::min(self->interval_ * 2, kMaxInterval);
    // Planned before the signal, so a listener that calls stop() also cancels this timer.
    self->schedule();
    Q_EMIT self->polled(false);
    co_return;
  }
  self->failures_ = 0;
  self->interval_ = kInterval;
  QList<ConferenceParticipant> live;
  for (const ConferenceParticipant& p : *answer)
    if (p.status != ConferenceParticipantStatus::left) live.append(p);
  // The hook may stop the polling (the conference shrank back to a call).
  self->schedule();
  if (self->hooks_.onLive) self->hooks_.onLive(live);
  if (self) Q_EMIT self->polled(true);
}

}  // namespace tesmo
