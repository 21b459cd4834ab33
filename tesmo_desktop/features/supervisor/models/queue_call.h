#pragma once
// One live call of the supervisor's queue call board: the queue it came through, the caller,
// the agent serving it (none while it waits) and how far it has got.
#include <QString>
#include <QVariantMap>

namespace tesmo {

struct QueueCall {
  QString uuid;          // the exchange's id of the call; may be missing
  QString queue;         // as the board gives it, possibly "9001@domain"
  QString cidNumber;
  QString cidName;
  QString servingAgent;  // agent identifier or extension; empty while the call waits
  QString state = QStringLiteral("Trying");
  qint64 bridgeEpoch = 0;  // when the agent answered, seconds since 1970 (UTC); 0 when not

  // From a board row (`uuid`, `queue`, `cid_number`, `cid_name`, `serving_agent`, `state`,
  // `bridge_epoch`). Missing or null values take the defaults; never fails.
  static QueueCall fromJson(const QVariantMap& row);

  // Answered with a known answer time: a row that says "Answered" without one still rings.
  bool isAnswered() const { return state == QLatin1String("Answered") && bridgeEpoch > 0; }
  bool isAbandoned() const { return state == QLatin1String("Abandoned"); }
  bool isRinging() const { return !isAnswered() && !isAbandoned(); }

  // Seconds talked at the given time (seconds since 1970), 0 .. 999999; 0 unless answered.
  qint64 talkSeconds(qint64 nowSeconds) const;
  // The same at the current time.
  qint64 talkSeconds() const;
  // "mm:ss" under an hour, "hh:mm:ss" from then on (hours not wrapped).
  static QString formatSeconds(qint64 seconds);

  // The caller's name when it tells more than the number, else the number.
  QString callerDisplay() const { return !cidName.isEmpty() && cidName != cidNumber ? cidName : cidNumber; }
  // The queue's extension: the queue up to its first "@".
  QString queueExtension() const;
  // What names this call from one board frame to the next: its id, or, on a board without
  // ids, its queue, caller and answer time.
  QString callKey() const;
};

}  // namespace tesmo
