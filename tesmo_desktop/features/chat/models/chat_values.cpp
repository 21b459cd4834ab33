/*
 * Converts the loosely typed values of chat records into text, whole numbers, times and lists.
 * chatText() is the base the other readers fall back on for values that are not already of a
 * fitting type; input that cannot be read gives an empty result or none.
 */
#include "tesmo_desktop/features/chat/models/chat_values.h"

#include <QJsonDocument>
#include <QJsonValue>

#include "tesmo_desktop/core/utils/lenient_json.h"

namespace tesmo {

QString chatText(const QVariant& value) {
  if (isAbsent(value)) return {};
  const int type = value.typeId();
  if (type == QMetaType::QVariantList || type == QMetaType::QVariantMap || type == QMetaType::QStringList) {
    return QString::fromUtf8(QJsonDocument::fromVariant(value).toJson(QJsonDocument::Compact));
  }
  return asText(value);
}

std::optional<qint64> chatWholeNumber(const QVariant& value) {
  if (isAbsent(value)) return std::nullopt;
  switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
      return value.toLongLong();
    default:
      break;
  }
  bool ok = false;
  const qint64 n = chatText(value).trimmed().toLongLong(&ok);
  if (!ok) return std::nullopt;
  return n;
}

std::optional<QDateTime> chatTime(const QVariant& value) {
  if (isAbsent(value)) return std::nullopt;
  // The range of times the program accepts: about 275,000 years either side of 1970.
  constexpr qint64 kMaxMs = 8'640'000'000'000'000LL;
  // Numbers are tried before dates, so a text made only of digits is taken as an epoch time, not
  // as a date.
  if (const std::optional<qint64> n = chatWholeNumber(value)) {
    qint64 ms = *n;
    // Size decides the unit: 1,700,000,000 counts as seconds and is multiplied by 1000. Every
    // negative number counts as seconds too.
    if (ms <= 999'999'999'999LL) {
      // Checked before multiplying, because a large negative number times 1000 would overflow
      // qint64.
      if (ms > kMaxMs / 1000 || ms < -kMaxMs / 1000) return std::nullopt;
      ms *= 1000;
    }
    if (ms > kMaxMs || ms < -kMaxMs) return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(ms);
  }
  const QString text = chatText(value).trimmed();
  if (text.isEmpty()) return std::nullopt;
  const QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
  if (!parsed.isValid()) return std::nullopt;
  return parsed.toLocalTime();
}

QStringList chatList(const QVariant& value) {
  QStringList out;
  if (isAbsent(value)) return out;
  if (value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList) {
    for (const QVariant& item : value.toList()) {
      // A null element reads as the text "null", the way the server's own lists print it.
      const QString text = isAbsent(item) ? QStringLiteral("null") : chatText(item);
      if (!text.isEmpty()) out << text;
    }
    return out;
  }
  QString text = chatText(value);
  if (text.startsWith(QLatin1Char('['))) text.remove(0, 1);
  if (text.endsWith(QLatin1Char(']'))) text.chop(1);
  // The text ["101", "102",] gives 101 and 102; the empty piece after the last comma is dropped.
  // Quotes go after the trimming, so spaces inside them stay.
  for (QString piece : text.split(QLatin1Char(','))) {
    piece = piece.trimmed().remove(QLatin1Char('"'));
    if (!piece.isEmpty()) out << piece;
  }
  return out;
}

}  // namespace tesmo
