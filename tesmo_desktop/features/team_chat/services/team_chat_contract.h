#pragma once
// The team chat wire format: every request goes out on the real-time channel as "communicate"
// with one of these payloads (members in the order the server reads them), every answer comes
// back as a "group chat ..." event. Also the room-name rule, new room ids and the ids that lead
// from a notification or toast back to a room ("team:" id "|" queue "|" key).
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "tesmo_desktop/core/utils/ordered_json.h"
#include "tesmo_desktop/features/team_chat/models/team_chat_models.h"

namespace tesmo {

struct TeamChatContract {
  static constexpr int kMaxNameLength = 50;
  // The room list and a room's history are asked for with the largest message the channel
  // takes: the server sends such an answer again after every reconnect, so one that did not
  // fit would drop the channel each time. It cuts long previews and stands in for each
  // message that does not fit with a short entry (its id, "tooLarge" true and its size).
  static inline const QString kMaxMessageBytesKey = QStringLiteral("maxMessageBytes");

  static OrderedJson buildGetGroups(const TeamChatAliases& aliases);
  static OrderedJson buildGetMessages(const TeamChatAliases& aliases, const TeamChatGroup& room);
  static OrderedJson buildRead(const TeamChatAliases& aliases, const TeamChatGroup& room);
  static OrderedJson buildSend(const std::optional<ChatAttachment>& attachment, const TeamChatGroup& room,
                               const TeamChatAliases& aliases, const QString& message, const QString& senderName);
  // "image/" or "file/" followed by the lower-case extension of the name.
  static QString attachmentWireType(const ChatAttachment& attachment);
  static OrderedJson buildCreate(const QString& id, const TeamChatAliases& aliases, const QList<TeamChatMember>& members,
                                 const QString& name);
  static OrderedJson buildUpdateMembers(const TeamChatGroup& room, const TeamChatAliases& aliases, const QStringList& chosenIds,
                                        const QList<TeamChatMember>& members);
  static OrderedJson buildLeave(const TeamChatAliases& aliases, const TeamChatGroup& room);
  static OrderedJson buildSearchInGroup(const TeamChatAliases& aliases, const TeamChatGroup& room, const QString& term);
  static OrderedJson buildGlobalSearch(const TeamChatAliases& aliases, const QString& term);

  // 1 to 50 ASCII letters, digits and spaces after trimming.
  static bool isValidName(const QString& name);
  // "agent-group-" and the time's epoch milliseconds.
  static QString newGroupId(const QDateTime& now);
  static QString notificationId(const TeamChatGroup& room);
  static bool isNotificationId(const QString& text);
  static std::optional<TeamChatTarget> parseNotificationId(const QString& text);
};

}  // namespace tesmo
