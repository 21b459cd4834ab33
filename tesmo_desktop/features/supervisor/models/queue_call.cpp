/*
 * Builds a queue call from a loosely typed row and derives what a list needs from it: talk time,
 * its text form, the queue's extension and a key. Missing or malformed fields become defaults
 * instead of errors.
 */
#include "tesmo_desktop/features/supervisor/models/queue_call.h"

#include <QDateTime>

#include "tesmo_desktop/core/utils/lenient_json.h"

namespace tesmo {
namespace {

constexpr qint64 kMaxTalkSeconds = 999999;

QString textOr(const QVariantMap& row, const char* key, const QString& fallback) {
  const QVariant value = row.value(QLatin1String(key));
  if (!value.isValid() || value.isNull()) return fallback;
  return asText(value);
}

// A plain integer (optional sign, digits only); anything else gives 0.
qint64 plainInteger(const QString& text) {
  // Text that is no number, or one too large for 64 bits, also ends as 0.
  bool ok = false;
  const qint64 value = text.toLongLong(&ok);
  return ok ? value : 0;
}

}  // namespace

QueueCall QueueCall::fromJson(const QVariantMap& row) {
  QueueCall call;
  call.uuid = textOr(row, "uuid", QString());
  call.queue = textOr(row, "queue", QString());
  call.cidNumber = textOr(row, "cid_number", QString());
  call.cidName = textOr(row, "cid_name", QString());
  call.servingAgent = textOr(row, "serving_agent", QString());
  // Passing the member's own initial value as the fallback keeps it when the row has no state.
  call.state = textOr(row, "state", call.state);
  call.bridgeEpoch = plainInteger(textOr(row, "bridge_epoch", QString()).trimmed());
  return call;
}

qint64 QueueCall::talkSeconds(qint64 nowSeconds) const {
  if (!isAnswered()) return 0;
  const qint64 seconds = nowSeconds - bridgeEpoch;
  // A bridge time ahead of the local clock gives 0, not a negative duration.
  if (seconds < 0) return 0;
  return seconds > kMaxTalkSeconds ? kMaxTalkSeconds : seconds;
}

qint64 QueueCall::talkSeconds() const { return talkSeconds(QDateTime::currentSecsSinceEpoch()); }

QString QueueCall::formatSeconds(qint64 seconds) {
  if (seconds < 0) seconds = 0;
  const qint64 h = seconds / 3600;
  const qint64 m = (seconds % 3600) / 60;
  const qint64 s = seconds % 60;
  auto two = [](qint64 v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
  // Hours appear only when needed: 75 gives 01:15 and 3725 gives 01:02:05. Two digits are a
  // minimum, so 999999 gives 277:46:39.
  if (h == 0) return two(m) + QLatin1Char(':') + two(s);
  return two(h) + QLatin1Char(':') + two(m) + QLatin1Char(':') + two(s);
}

QString QueueCall::queueExtension() const {
  const qsizetype at = queue.indexOf(QLatin1Char('@'));
  return at < 0 ? queue : queue.left(at);
}

QString QueueCall::callKey() const {
  if (!uuid.isEmpty()) return uuid;
  // Without a uuid, calls with equal queue, number and bridge time share one key.
  return QStringLiteral("%1|%2|%3").arg(queue, cidNumber).arg(bridgeEpoch);
}

}  // namespace tesmo
