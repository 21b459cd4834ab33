#pragma once
// The customer-chat channels and what each is called on the wire: its name in server data and
// conversation keys, its number in history addresses, the socket event that brings its
// traffic, the socket event an agent's message to it goes out on, and its badge text.
#include <QList>
#include <QString>
#include <QVariant>
#include <optional>

namespace tesmo {

class ChatChannel {
 public:
  // In declaration order; the numbers and send events follow their own table (whatsapp 2 and
  // "communicate3", facebook 3 and "communicate4").
  enum Value { website, facebook, whatsapp, telnyx, twilio, telegram, line };

  constexpr ChatChannel(Value value = website) : value_(value) {}
  constexpr operator Value() const { return value_; }

  QString wireValue() const;   // "website", "facebook", ...
  int code() const;            // number in history addresses
  QString queueEvent() const;  // inbound socket event ("queue", "queue2", ...)
  QString sendEvent() const;   // outbound socket event of an agent's message
  QString label() const;       // badge text
  // "ChatChannel.website"
  QString toString() const;

  static const QList<ChatChannel>& values();
  // The channel whose wire value equals the value's text, lower-cased and trimmed; website
  // for anything else.
  static ChatChannel fromBackend(const QVariant& value);
  // The channel whose queue event this is ("queue_listener" counts as website); none for
  // other names ("queue4" belongs to no channel).
  static std::optional<ChatChannel> fromQueueEvent(const QString& name);

 private:
  Value value_;
};

}  // namespace tesmo
