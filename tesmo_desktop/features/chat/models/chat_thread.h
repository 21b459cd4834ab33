#pragma once
// One customer conversation as the server lists it (thread pages) or reports it (queue
// events). Every field is read leniently from several possible keys.
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>

#include "tesmo_desktop/features/chat/models/chat_channel.h"
#include "tesmo_desktop/features/chat/models/chat_room_status.h"

namespace tesmo {

struct ChatThread {
  QString id;  // channel, clientId, email and roomId: the non-empty ones joined by ":"
  ChatChannel channel;
  QString clientId;
  QString username;
  QString referenceName;
  QString email;  // the customer's e-mail, or their address or number on the channel
  QString roomId;
  QString pageId;
  QString appId;
  QString ourNumber;  // the tenant's own number on the SMS channels
  QString redisKey;
  QString phone;
  QString ip;
  ChatRoomStatus roomStatus = ChatRoomStatus::fresh;
  QString lastMessage;
  std::optional<QDateTime> updatedAt;
  int unreadCount = 0;
  QStringList assignedAgents;  // full agent keys or bare extensions, as the server writes them
  QStringList queueIds;
  QStringList seen;
  QVariantMap raw;  // the server map the thread was read from

  bool operator==(const ChatThread&) const = default;

  // The event's channel, when given, wins over "messageType".
  static ChatThread fromMap(const QVariantMap& map, std::optional<ChatChannel> fallbackChannel = std::nullopt);
  // The first of reference name, user name, e-mail, client id and phone that is not blank,
  // trimmed; "Unknown client" otherwise.
  QString title() const;
  // A client id, e-mail, user name or phone: without one the record names no conversation.
  bool hasConversationIdentity() const;
};

// One page of the thread list.
struct ChatThreadPage {
  QList<ChatThread> threads;
  int total = 0;
  bool hasMore = false;
};

}  // namespace tesmo
