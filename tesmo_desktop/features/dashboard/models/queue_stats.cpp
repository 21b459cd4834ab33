/*
 * Reads one queue's counters out of a loosely typed board row and adds up the counters of several
 * queues.
 */
#include "tesmo_desktop/features/dashboard/models/queue_stats.h"

#include "tesmo_desktop/core/utils/lenient_json.h"

namespace tesmo {
namespace {

int counter(const QVariantMap& row, const char* key) {
  const std::optional<qint64> value = asInt(row.value(QLatin1String(key)));
  // The range is checked before narrowing, since a value such as 3000000000 fits qint64 but not
  // int; it counts as 0.
  if (!value || *value > std::numeric_limits<int>::max() || *value < std::numeric_limits<int>::min()) return 0;
  return int(*value);
}

}  // namespace

QueueStats QueueStats::fromJson(const QVariantMap& row) {
  QueueStats s;
  s.queue = asText(row.value(QStringLiteral("queue")));
  const qsizetype at = s.queue.indexOf(QLatin1Char('@'));
  // "200@pbx" becomes "200"; text without an "@" stays whole.
  if (at >= 0) s.queue.truncate(at);
  s.waiting = counter(row, "waiting_wallboard");
  s.answered = counter(row, "answered_wallboard");
  s.abandoned = counter(row, "abandoned_wallboard");
  s.total = counter(row, "total_wallboard");
  s.missed = counter(row, "missed_calls");
  return s;
}

AggregatedQueueStats AggregatedQueueStats::sum(const QList<QueueStats>& stats) {
  AggregatedQueueStats a;
  for (const QueueStats& s : stats) {
    a.waiting += s.waiting;
    a.active += s.answered;
    a.abandoned += s.abandoned;
    a.total += s.total;
    a.missed += s.missed;
  }
  // An empty list gives all zeros, the same as zero().
  a.queueCount = int(stats.size());
  return a;
}

}  // namespace tesmo
