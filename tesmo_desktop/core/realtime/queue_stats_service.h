#pragma once
// Live queue totals for the agent's dashboard, from the real-time channel's queue boards:
// callers waiting in the user's queues, calls in progress, and the day's abandoned, total
// and missed counts. The dashboard's filters hide queues and agents from the totals.
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include "tesmo_desktop/features/dashboard/models/queue_stats.h"

namespace tesmo {

class SocketService;

class QueueStatsService : public QObject {
  Q_OBJECT
 public:
  explicit QueueStatsService(SocketService* socket, QObject* parent = nullptr);
  ~QueueStatsService() override;

  AggregatedQueueStats stats() const { return stats_; }
  bool hasUserQueues() const { return !userQueues_.isEmpty(); }
  QSet<QString> userQueueExtensions() const { return userQueues_; }
  QSet<QString> hiddenQueues() const { return hiddenQueues_; }
  // The agent extensions whose ring-progress rows are left out of `active`.
  QSet<QString> agentFilter() const { return agentFilter_; }

  void setUserQueueExtensions(const QSet<QString>& queues);
  void setQueueFilter(const QSet<QString>& hidden);
  void setAgentFilter(const QSet<QString>& agents);
  void clear();
  void dispose();

  // The two stream handlers (public so tests can feed frames without a socket).
  void onQueueConfigBoard(const QList<QVariantMap>& rows);
  void onRingProgress(const QList<QVariantMap>& rows);

 Q_SIGNALS:
  void changed();

 private:
  void recompute();

  QMetaObject::Connection boardSubscription_;
  QMetaObject::Connection ringSubscription_;
  QMap<QString, QueueStats> perQueue_;
  QSet<QString> userQueues_;
  QSet<QString> hiddenQueues_;
  QSet<QString> agentFilter_;
  QList<QVariantMap> ringRows_;
  AggregatedQueueStats stats_;
  bool boardReceived_ = false;
};

}  // namespace tesmo
