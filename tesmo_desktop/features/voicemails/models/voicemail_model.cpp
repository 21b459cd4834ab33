/*
 * Turns the voicemail JSON into plain values and derives the names a row shows. The page reader
 * checks the shape of the list and hands each element to the message reader, which reports no
 * errors of its own and leaves odd field values to the parsers of the call history.
 */
#include "tesmo_desktop/features/voicemails/models/voicemail_model.h"

#include <QJsonArray>

#include "tesmo_desktop/features/call_logs/models/call_log_model.h"

namespace tesmo {

VoicemailModel VoicemailModel::fromJson(const QJsonObject& json) {
  VoicemailModel m;
  m.createdEpoch = parseHistoryInt(json.value(QLatin1String("created_epoch")));
  const QJsonValue read = json.value(QLatin1String("read_epoch"));
  // A null or missing value leaves the message unread; any other value marks it read, even one
  // that parses to 0.
  if (!read.isNull() && !read.isUndefined()) m.readEpoch = parseHistoryInt(read);
  m.voicemailMessageUuid = historyText(json.value(QLatin1String("voicemail_message_uuid")));
  m.callerIdName = historyText(json.value(QLatin1String("caller_id_name")));
  m.callerIdNumber = historyText(json.value(QLatin1String("caller_id_number")));
  m.calleeIdName = historyOptionalText(json.value(QLatin1String("callee_id_name")));
  m.calleeIdNumber = historyOptionalText(json.value(QLatin1String("callee_id_number")));
  m.duration = parseHistoryInt(json.value(QLatin1String("duration")));
  return m;
}

// The original stays as it is, and a read time already present is replaced.
VoicemailModel VoicemailModel::copyAsRead(qint64 epochSeconds) const {
  VoicemailModel copy = *this;
  copy.readEpoch = epochSeconds;
  return copy;
}

std::optional<VoicemailResponse> VoicemailResponse::fromJson(const QJsonObject& json, QString* error) {
  auto fail = [error](const QString& why) -> std::optional<VoicemailResponse> {
    if (error) *error = why;
    return std::nullopt;
  };
  VoicemailResponse page;
  const QJsonValue list = json.value(QLatin1String("content"));
  if (list.isArray()) {
    const QJsonArray items = list.toArray();
    page.content.reserve(items.size());
    for (const QJsonValue& item : items) {
      // One bad element rejects the whole page, including the messages already read from it.
      if (!item.isObject()) return fail(QStringLiteral("a voicemail is not an object"));
      page.content.append(VoicemailModel::fromJson(item.toObject()));
    }
  } else if (!list.isNull() && !list.isUndefined()) {
    // A missing or null list is accepted as an empty page, and its counts are still read.
    return fail(QStringLiteral("content is not a list"));
  }
  page.count = parseHistoryInt(json.value(QLatin1String("count")));
  page.unreadCount = parseHistoryInt(json.value(QLatin1String("count2")));
  return page;
}

// Both parts are trimmed before they are compared: " Ann " with "100" gives "Ann 100", while "100
// " with "100" gives just "100".
QString voicemailDisplayName(const VoicemailModel& voicemail) {
  const QString name = voicemail.callerIdName.trimmed();
  const QString number = voicemail.callerIdNumber.trimmed();
  if (name.isEmpty()) return number;
  if (name == number) return name;
  return name + QLatin1Char(' ') + number;
}

QString voicemailAvatarName(const VoicemailModel& voicemail) {
  const QString name = voicemail.callerIdName.trimmed();
  // A name of nothing but spaces counts as missing.
  return name.isEmpty() ? voicemail.callerIdNumber.trimmed() : name;
}

}  // namespace tesmo
