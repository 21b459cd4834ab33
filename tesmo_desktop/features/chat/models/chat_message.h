#pragma once
// One message of a customer conversation, read from a history page or a socket event, and a
// page of history.
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <optional>

#include "tesmo_desktop/features/chat/models/chat_attachment.h"

namespace tesmo {

enum class ChatMessageRole { agent, client, status, ai };
// "ChatMessageRole.agent"
QString toString(ChatMessageRole role);

struct ChatMessage {
  QString id;          // server id, history id, or "local_" + microseconds for a local echo
  QString senderKey;   // the sender tag before its first "-"
  QString senderName;  // senderKey, or "Unknown"
  ChatMessageRole role = ChatMessageRole::client;
  QString text;        // empty when the message carries an attachment
  QDateTime time;      // local time
  std::optional<ChatAttachment> attachment;

  bool operator==(const ChatMessage&) const = default;

  // A history chunk: five entries of which the third is the sender tag, the fourth the time
  // and the fifth the text; missing entries count as empty.
  static ChatMessage fromHistoryChunk(const QString& channel, const QVariantList& chunk, const QString& host,
                                      const QString& threadId);
  // The common builder: role from the AI flag or the tag's suffix ("-AI", "-Status", "-Agent",
  // case-sensitive), the attachment the text names, an id made from thread, time and text
  // when none is given, the time read from its text (now when it does not read).
  static ChatMessage fromParts(const QString& channel, const QString& host, const QString& id, const QString& text,
                               const QString& senderTag, const QString& threadId, const QString& timeText, bool isAi = false);
  // A customer message of a queue event.
  static ChatMessage fromSocketMap(const QString& domain, const QVariantMap& map, const QString& threadId);
  // The deterministic hash of a text in message ids, in decimal.
  static QString textHash(const QString& text);
};

struct ChatMessagePage {
  QList<ChatMessage> messages;  // oldest first
  bool hasMore = false;         // older history may exist
  QString cursor;               // always empty

  static ChatMessagePage empty() { return {}; }
};

}  // namespace tesmo
