/*
 * Keeps the wire name, label and printed name of each room status in one table, which the
 * accessors read and fromBackend() searches by way of values().
 */
#include "tesmo_desktop/features/chat/models/chat_room_status.h"

#include "tesmo_desktop/features/chat/models/chat_values.h"

namespace tesmo {
namespace {

struct Row {
  const char* wire;
  const char* label;
  const char* name;
};

const Row& row(ChatRoomStatus::Value value) {
  static const Row rows[] = {
      {"", "All", "all"},
      {"NEW", "New", "fresh"},
      {"ACTIVE", "Active", "active"},
      {"CLOSED", "Closed", "closed"},
  };
  // The enum's number is the index, so the rows must stay in the order of Value: active is 2 and
  // reads the third row.
  return rows[int(value)];
}

}  // namespace

QString ChatRoomStatus::wireValue() const { return QString::fromLatin1(row(value_).wire); }
int ChatRoomStatus::code() const { return int(value_); }
QString ChatRoomStatus::label() const { return QString::fromLatin1(row(value_).label); }
QString ChatRoomStatus::toString() const { return QStringLiteral("ChatRoomStatus.") + QLatin1String(row(value_).name); }

const QList<ChatRoomStatus>& ChatRoomStatus::values() {
  static const QList<ChatRoomStatus> list{all, fresh, active, closed};
  return list;
}

ChatRoomStatus ChatRoomStatus::fromBackend(const QVariant& value) {
  // Must come before the search: a missing value reads as empty text, which would match the wire
  // name of all.
  if (!value.isValid() || value.isNull()) return fresh;
  const QString text = chatText(value).toUpper().trimmed();
  for (const ChatRoomStatus status : values()) {
    if (status.wireValue() == text) return status;
  }
  return fresh;
}

}  // namespace tesmo
