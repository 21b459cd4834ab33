#pragma once
// The two automatic reloads of the call history: the poll after one of the user's calls ends
// (page one up to 5 times, 3 s apart, until a new entry shows) and the reload 1500 ms after
// the last burst of call activity on the user's own extension.
#include <QObject>
#include <chrono>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

#include "socketio/scheduler.h"
#include "tesmo_desktop/features/call_logs/models/call_log_model.h"

namespace tesmo {

using HistoryDelay = std::function<QCoro::Task<void>(std::chrono::milliseconds)>;
// A delay on the scheduler (the process-wide one when none is given).
HistoryDelay historyDelayOn(socketio::Scheduler* scheduler = nullptr);

struct CallLogPoll {
  static constexpr int kAttempts = 5;
  static constexpr std::chrono::milliseconds kInterval{3000};

  std::function<void(const CallLogResponse&)> apply;
  qint64 previousTotal = 0;
  qint64 previousNewestEpoch = -1;
  std::function<bool()> isCancelled;
  std::function<QCoro::Task<std::optional<CallLogResponse>>()> fetch;
  HistoryDelay delay;
};

// Runs the poll; answers the number of fetches made.
QCoro::Task<int> pollForNewCallLog(CallLogPoll poll);

// The newest entry's start (-1 for an empty list).
inline qint64 newestEpochOf(const QList<CallLogModel>& items) { return items.isEmpty() ? -1 : items.first().startEpoch; }

class CallActivityRefresher : public QObject {
  Q_OBJECT
 public:
  static constexpr std::chrono::milliseconds kDelay{1500};

  CallActivityRefresher(std::function<bool()> isActive, std::function<void()> reload,
                        socketio::Scheduler* scheduler = nullptr, QObject* parent = nullptr);
  // No reload follows.
  void dispose();
  bool isPending() const { return timer_.isActive(); }

 public Q_SLOTS:
  // One activity ping: (re)starts the 1500 ms wait while the page is active.
  void ping();

 private:
  std::function<bool()> isActive_;
  std::function<void()> reload_;
  socketio::OneShotTimer timer_;
  bool disposed_ = false;
};

}  // namespace tesmo
