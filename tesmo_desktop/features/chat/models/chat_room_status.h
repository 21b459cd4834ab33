#pragma once
// The state of a customer conversation's room: what the server sends in "allocated_room" (and
// gets back as the previous state when a conversation is resolved), its number as the
// thread-list filter, and its label. "all" is only a filter.
#include <QList>
#include <QString>
#include <QVariant>

namespace tesmo {

class ChatRoomStatus {
 public:
  enum Value { all, fresh, active, closed };

  constexpr ChatRoomStatus(Value value = all) : value_(value) {}
  constexpr operator Value() const { return value_; }

  QString wireValue() const;  // "", "NEW", "ACTIVE", "CLOSED"
  int code() const;           // 0 to 3
  QString label() const;      // "All", "New", "Active", "Closed"
  // "ChatRoomStatus.fresh"
  QString toString() const;

  static const QList<ChatRoomStatus>& values();
  // The status whose wire value equals the text upper-cased and trimmed (an empty text is
  // all); a missing value or any other text is fresh.
  static ChatRoomStatus fromBackend(const QVariant& value);

 private:
  Value value_;
};

}  // namespace tesmo
