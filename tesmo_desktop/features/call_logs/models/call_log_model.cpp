/*
 * Reads a page of the call history from JSON into CallLogResponse and its CallLogModel entries.
 * Single fields are read leniently, with odd values turned into 0 or text, while a wrong structure
 * around them fails the whole page with a reason.
 */
#include "tesmo_desktop/features/call_logs/models/call_log_model.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QVariant>
#include <cmath>

namespace tesmo {

qint64 parseHistoryInt(const QJsonValue& value) {
  if (value.isNull() || value.isUndefined()) return 0;
  // The variant's type tells whole numbers from others: 12 arrives as an integer, 1.5 as a double
  // that falls through to 0.
  const QVariant v = value.toVariant();
  if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int) return v.toLongLong();
  if (value.isString()) {
    bool ok = false;
    // The whole trimmed text must be a number in range: " 42 " gives 42, "12abc" gives 0.
    const qint64 n = value.toString().trimmed().toLongLong(&ok);
    return ok ? n : 0;
  }
  // A number with a fraction part or exponent, a boolean, a list or an object.
  return 0;
}

QString historyText(const QJsonValue& value) {
  switch (value.type()) {
    case QJsonValue::String:
      return value.toString();
    case QJsonValue::Bool:
      return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
      const QVariant v = value.toVariant();
      if (v.typeId() == QMetaType::LongLong) return QString::number(v.toLongLong());
      // 17 significant digits are enough to restore the same double: 1.5 stays "1.5", 0.1 becomes
      // "0.10000000000000001".
      return QString::number(value.toDouble(), 'g', 17);
    }
    case QJsonValue::Array:
    case QJsonValue::Object:
      return QString::fromUtf8(QJsonDocument::fromVariant(value.toVariant()).toJson(QJsonDocument::Compact));
    default:
      return {};
  }
}

// Keeps a missing or null field apart from an empty text, which historyText() alone would merge.
std::optional<QString> historyOptionalText(const QJsonValue& value) {
  if (value.isNull() || value.isUndefined()) return std::nullopt;
  return historyText(value);
}

CallLogModel CallLogModel::fromJson(const QJsonObject& json) {
  CallLogModel m;
  m.startEpoch = parseHistoryInt(json.value(QLatin1String("start_epoch")));
  m.callerIdName = historyText(json.value(QLatin1String("caller_id_name")));
  m.callerIdNumber = historyText(json.value(QLatin1String("caller_id_number")));
  m.callerDestination = historyText(json.value(QLatin1String("caller_destination")));
  const QJsonValue duration = json.value(QLatin1String("duration"));
  // A missing or null duration leaves the model's default; one that is present but unreadable
  // becomes 0.
  if (!duration.isNull() && !duration.isUndefined()) m.duration = parseHistoryInt(duration);
  const QJsonValue missed = json.value(QLatin1String("missed_call"));
  // Only a JSON true or the exact text "true" counts; "True" and 1 do not.
  m.missedCall = (missed.isBool() && missed.toBool()) || (missed.isString() && missed.toString() == QLatin1String("true"));
  m.sourceNumber = historyOptionalText(json.value(QLatin1String("source_number")));
  m.lastArg = historyOptionalText(json.value(QLatin1String("last_arg")));
  return m;
}

// A missing or null content, or list within it, gives an empty list and no error. The error text
// is written only on failure and may be null.
std::optional<CallLogResponse> CallLogResponse::fromJson(const QJsonObject& json, QString* error) {
  auto fail = [error](const QString& why) -> std::optional<CallLogResponse> {
    if (error) *error = why;
    return std::nullopt;
  };
  const QJsonValue contentValue = json.value(QLatin1String("content"));
  QJsonObject content;
  if (contentValue.isObject()) {
    content = contentValue.toObject();
  } else if (!contentValue.isNull() && !contentValue.isUndefined()) {
    return fail(QStringLiteral("content is not an object"));
  }
  CallLogResponse page;
  const QJsonValue list = content.value(QLatin1String("callLogs"));
  if (list.isArray()) {
    const QJsonArray entries = list.toArray();
    page.callLogs.reserve(entries.size());
    for (const QJsonValue& entry : entries) {
      // One bad entry rejects the page, including the entries already read.
      if (!entry.isObject()) return fail(QStringLiteral("an entry is not an object"));
      page.callLogs.append(CallLogModel::fromJson(entry.toObject()));
    }
  } else if (!list.isNull() && !list.isUndefined()) {
    return fail(QStringLiteral("callLogs is not a list"));
  }
  // Taken as sent, not compared with the number of entries in the list.
  page.count = parseHistoryInt(content.value(QLatin1String("count")));
  return page;
}

}  // namespace tesmo
