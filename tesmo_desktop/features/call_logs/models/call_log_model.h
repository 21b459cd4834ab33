#pragma once
// One entry of the call history as the tenant delivers it, and one page of entries. The
// readers are lenient: odd values take defaults; only a page whose shape is wrong fails.
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <optional>

namespace tesmo {

// Integer of a history value: a JSON integer as it is; null or missing 0; anything else by its
// text form ("42" gives 42; 12.5, "12.5", 37.0 and true give 0).
qint64 parseHistoryInt(const QJsonValue& value);
// Text form of a history value: text as it is, numbers in decimal, missing or null empty.
QString historyText(const QJsonValue& value);
// The same, but nothing for a missing or null value.
std::optional<QString> historyOptionalText(const QJsonValue& value);

struct CallLogModel {
  qint64 startEpoch = 0;
  QString callerIdName;
  QString callerIdNumber;
  QString callerDestination;
  std::optional<qint64> duration;
  bool missedCall = false;
  std::optional<QString> sourceNumber;
  std::optional<QString> lastArg;

  static CallLogModel fromJson(const QJsonObject& json);
  bool operator==(const CallLogModel&) const = default;
};

struct CallLogResponse {
  QList<CallLogModel> callLogs;
  qint64 count = 0;

  // Nothing (with the reason in error) when "content" is not an object, "callLogs" is not a
  // list or one entry is not an object.
  static std::optional<CallLogResponse> fromJson(const QJsonObject& json, QString* error = nullptr);
};

// Server list types.
enum class CallLogFilter { all, missed };
inline int serverListType(CallLogFilter filter) { return filter == CallLogFilter::all ? 1 : 2; }

}  // namespace tesmo
