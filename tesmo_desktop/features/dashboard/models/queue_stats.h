#pragma once
// One queue's wallboard counters and their sums over the counted queues.
#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QVariantMap>

namespace tesmo {

struct QueueStats {
  QString queue;  // the queue extension
  int waiting = 0;
  int answered = 0;
  int abandoned = 0;
  int total = 0;
  int missed = 0;

  // From a board row: `queue` (cut before the first "@"), `waiting_wallboard`,
  // `answered_wallboard`, `abandoned_wallboard`, `total_wallboard`, `missed_calls`, each
  // read leniently (0 when missing or unparsable). Never fails.
  static QueueStats fromJson(const QVariantMap& row);
  bool operator==(const QueueStats&) const = default;
};

inline size_t qHash(const QueueStats& s, size_t seed = 0) {
  return qHashMulti(seed, s.queue, s.waiting, s.answered, s.abandoned, s.total, s.missed);
}

struct AggregatedQueueStats {
  int waiting = 0;
  int active = 0;
  int abandoned = 0;
  int total = 0;
  int missed = 0;
  int queueCount = 0;

  // waiting, abandoned, total and missed summed; active = the sum of `answered`.
  static AggregatedQueueStats sum(const QList<QueueStats>& stats);
  static constexpr AggregatedQueueStats zero() { return {}; }
  bool operator==(const AggregatedQueueStats&) const = default;
};

inline size_t qHash(const AggregatedQueueStats& a, size_t seed = 0) {
  return qHashMulti(seed, a.waiting, a.active, a.abandoned, a.total, a.missed, a.queueCount);
}

}  // namespace tesmo
