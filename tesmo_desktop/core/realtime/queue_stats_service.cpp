/*
 * Keeps the latest queue board and ring-progress rows and derives one set of dashboard totals from
 * them. Frames and setters store their input and then run the same recompute, which signals only
 * when the totals differ. A new frame replaces the previous one of its kind, so counts do not
 * build up across frames. The setters also signal when the totals stay equal, because the
 * selection itself is part of what listeners show.
 */
#include "tesmo_desktop/core/realtime/queue_stats_service.h"

#include <algorithm>

#include "platform/log.h"
#include "tesmo_desktop/core/realtime/socket_service.h"
#include "tesmo_desktop/core/utils/lenient_json.h"

namespace tesmo {
namespace {

const platform::Logger log(QStringLiteral("QueueStatsService"));

// Sorted because a QSet has no stable order; the same queues then give the same log text.
QString sortedList(const QSet<QString>& set) {
  QStringList list(set.begin(), set.end());
  list.sort();
  return QLatin1Char('{') + list.join(QStringLiteral(", ")) + QLatin1Char('}');
}

}  // namespace

QueueStatsService::QueueStatsService(SocketService* socket, QObject* parent) : QObject(parent) {
  if (!socket) return;
  boardSubscription_ = connect(socket, &SocketService::queueConfigBoard, this, &QueueStatsService::onQueueConfigBoard);
  ringSubscription_ = connect(socket, &SocketService::ringProgress, this, &QueueStatsService::onRingProgress);
}

QueueStatsService::~QueueStatsService() { dispose(); }

void QueueStatsService::dispose() {
  QObject::disconnect(boardSubscription_);
  QObject::disconnect(ringSubscription_);
}

void QueueStatsService::onQueueConfigBoard(const QList<QVariantMap>& rows) {
  // The board is taken as a full picture: a queue absent from this frame drops out of the totals.
  perQueue_.clear();
  for (const QVariantMap& row : rows) {
    const QueueStats s = QueueStats::fromJson(row);
    if (s.queue.isEmpty()) continue;
    perQueue_.insert(s.queue, s);  // a later row for the same queue wins
  }
  QStringList parsed;
  for (const QueueStats& s : std::as_const(perQueue_)) {
    parsed << QStringLiteral("%1(w=%2 a=%3 ab=%4 t=%5)").arg(s.queue).arg(s.waiting).arg(s.answered).arg(s.abandoned).arg(s.total);
  }
  log(QStringLiteral("queueConfigBoard frame — %1 rows; parsed=%2; userQueues=%3")
          .arg(rows.size())
          .arg(parsed.join(QLatin1Char(' ')), sortedList(userQueues_)));
  const bool first = !boardReceived_;
  boardReceived_ = true;
  const AggregatedQueueStats before = stats_;
  recompute();
  // The first frame is news even when every total stays 0 (recompute notified otherwise).
  if (first && before == stats_) Q_EMIT changed();
}

void QueueStatsService::onRingProgress(const QList<QVariantMap>& rows) {
  log(QStringLiteral("ringProgress frame — %1 rows").arg(rows.size()));
  ringRows_ = rows;
  recompute();
}

void QueueStatsService::recompute() {
  QList<QueueStats> counted;
  // With no user queues known nothing is counted, so the queue totals are 0 and not those of every
  // queue on the board.
  if (!userQueues_.isEmpty()) {
    for (const QueueStats& s : std::as_const(perQueue_)) {
      if (userQueues_.contains(s.queue) && !hiddenQueues_.contains(s.queue)) counted.append(s);
    }
  }
  AggregatedQueueStats next;
  for (const QueueStats& s : counted) {
    next.waiting += s.waiting;
    next.abandoned += s.abandoned;
    next.total += s.total;
    next.missed += s.missed;
  }
  next.queueCount = int(counted.size());
  // Ring rows are counted apart from the queue selection. With 101 in the agent filter and rows
  // for 101, 102 and 102, active is 2.
  next.active = int(std::count_if(ringRows_.cbegin(), ringRows_.cend(), [this](const QVariantMap& row) {
    return agentFilter_.isEmpty() || !agentFilter_.contains(asText(row.value(QStringLiteral("dest"))));
  }));
  if (next == stats_) return;
  stats_ = next;
  Q_EMIT changed();
}

void QueueStatsService::setUserQueueExtensions(const QSet<QString>& queues) {
  if (queues == userQueues_) return;
  userQueues_ = queues;
  const AggregatedQueueStats before = stats_;
  recompute();
  // recompute has already signalled if the totals moved; this covers the case where they did not.
  if (before == stats_) Q_EMIT changed();
}

void QueueStatsService::setQueueFilter(const QSet<QString>& hidden) {
  hiddenQueues_ = hidden;
  const AggregatedQueueStats before = stats_;
  recompute();
  if (before == stats_) Q_EMIT changed();
}

void QueueStatsService::setAgentFilter(const QSet<QString>& agents) {
  agentFilter_ = agents;
  const AggregatedQueueStats before = stats_;
  recompute();
  if (before == stats_) Q_EMIT changed();
}

// Goes back to the state before the first frame, so the next board signals even if its totals are
// all 0. The socket subscriptions stay in place.
void QueueStatsService::clear() {
  perQueue_.clear();
  userQueues_.clear();
  hiddenQueues_.clear();
  agentFilter_.clear();
  ringRows_.clear();
  stats_ = AggregatedQueueStats::zero();
  boardReceived_ = false;
  Q_EMIT changed();
}

}  // namespace tesmo
