#pragma once
// Keeps the participant list of the call's conference current: asks the exchange every 3 s
// while the call is in conference mode. One request at a time: the next look is planned when
// the answer is in. A look that gets no answer waits twice as long before the next (6, 12,
// 24 s, at most 30 s), so that a failing server is not asked every 3 s; an answer brings the
// 3 s back.
#include <QList>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

#include "socketio/scheduler.h"
#include "tesmo_desktop/core/telephony/conference_state.h"

namespace tesmo {

class ConferencePoller : public QObject {
  Q_OBJECT
 public:
  static constexpr std::chrono::milliseconds kInterval{3000};
  static constexpr std::chrono::milliseconds kMaxInterval{30000};

  using Fetch = std::function<QCoro::Task<std::optional<QList<ConferenceParticipant>>>(QString conferenceId)>;
  struct Hooks {
    // The conference to look at now (none: polling stops).
    std::function<std::optional<QString>()> conferenceId;
    Fetch fetch;
    // The participants of an answer that have not left, in the answer's order.
    std::function<void(const QList<ConferenceParticipant>& live)> onLive;
  };

  explicit ConferencePoller(Hooks hooks, socketio::Scheduler* scheduler = nullptr, QObject* parent = nullptr);

  // (Re)starts: the first look 3 s from now.
  void start();
  void stop();
  bool isRunning() const { return running_; }
  // The wait before the next look.
  std::chrono::milliseconds currentInterval() const { return interval_; }
  int failuresInARow() const { return failures_; }

 Q_SIGNALS:
  // One look finished (ok: an answer came).
  void polled(bool ok);

 private:
  void schedule();
  QCoro::Task<void> look(quint64 run);

  Hooks hooks_;
  socketio::OneShotTimer timer_;
  std::chrono::milliseconds interval_ = kInterval;
  int failures_ = 0;
  bool running_ = false;
  quint64 run_ = 0;  // grows with every start and stop: an answer of an older run is dropped
};

}  // namespace tesmo
