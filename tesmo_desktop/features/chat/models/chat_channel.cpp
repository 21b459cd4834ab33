/*
 * Answers the channel lookups from one table that holds each channel's wire text, code, event
 * names and labels. Going from channel to text indexes the table; going back walks values() and
 * compares the same texts, so both directions stay in step. Unknown backend text falls back to
 * website, while an unknown event name gives none.
 */
#include "tesmo_desktop/features/chat/models/chat_channel.h"

#include "tesmo_desktop/features/chat/models/chat_values.h"

namespace tesmo {
namespace {

struct Row {
  const char* wire;
  int code;
  const char* queueEvent;
  const char* sendEvent;
  const char* label;
  const char* name;
};

// The enum value is used as the index without a range check, so the rows must stay in the order of
// the enumerators. The code column is no index: facebook stands before whatsapp, yet has code 3
// against 2.
const Row& row(ChatChannel::Value value) {
  static const Row rows[] = {
      {"website", 1, "queue", "communicate", "Website", "website"},
      {"facebook", 3, "queue2", "communicate4", "Facebook", "facebook"},
      {"whatsapp", 2, "queue3", "communicate3", "WhatsApp", "whatsapp"},
      {"telnyx", 4, "queue5", "communicate5", "Telnyx", "telnyx"},
      {"twilio", 5, "queue6", "communicate6", "Twilio", "twilio"},
      {"telegram", 6, "queue7", "communicate7", "Telegram", "telegram"},
      {"line", 7, "queue8", "communicate8", "Line", "line"},
  };
  return rows[int(value)];
}

}  // namespace

QString ChatChannel::wireValue() const { return QString::fromLatin1(row(value_).wire); }
int ChatChannel::code() const { return row(value_).code; }
QString ChatChannel::queueEvent() const { return QString::fromLatin1(row(value_).queueEvent); }
QString ChatChannel::sendEvent() const { return QString::fromLatin1(row(value_).sendEvent); }
QString ChatChannel::label() const { return QString::fromLatin1(row(value_).label); }
QString ChatChannel::toString() const { return QStringLiteral("ChatChannel.") + QLatin1String(row(value_).name); }

// Both reverse lookups search this list, so a channel left out of it would never be found by its
// text or event.
const QList<ChatChannel>& ChatChannel::values() {
  static const QList<ChatChannel> all{website, facebook, whatsapp, telnyx, twilio, telegram, line};
  return all;
}

// Case and outer blanks are ignored: " WhatsApp " finds whatsapp.
ChatChannel ChatChannel::fromBackend(const QVariant& value) {
  const QString text = chatText(value).toLower().trimmed();
  for (const ChatChannel channel : values()) {
    if (channel.wireValue() == text) return channel;
  }
  return website;
}

std::optional<ChatChannel> ChatChannel::fromQueueEvent(const QString& name) {
  for (const ChatChannel channel : values()) {
    if (channel.queueEvent() == name) return channel;
  }
  // A second event name for website that the table does not hold, so it is tested apart; names are
  // compared exactly, case included.
  if (name == QLatin1String("queue_listener")) return ChatChannel(website);
  return std::nullopt;
}

}  // namespace tesmo
