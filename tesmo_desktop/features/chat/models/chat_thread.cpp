/*
 * Builds a ChatThread from one server map and answers what to call it and whether it names a
 * customer. fromMap() looks for each value under several keys in order of preference, through
 * firstText() for texts and firstPresent() for times and lists, and composes the thread's id from
 * the fields it has just read. The whole map is kept in raw.
 */
#include "tesmo_desktop/features/chat/models/chat_thread.h"

#include <climits>

#include "tesmo_desktop/core/utils/safe_text.h"
#include "tesmo_desktop/features/chat/models/chat_values.h"

namespace tesmo {
namespace {

// The first key whose value is present and not blank, as its (untrimmed) text.
QString firstText(const QVariantMap& map, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    const QVariant v = map.value(QLatin1String(key));
    if (isAbsent(v)) continue;
    const QString text = chatText(v);
    // A blank value does not end the search: with "id" holding a space and "uid" holding "7", the
    // result is "7".
    if (!text.trimmed().isEmpty()) return text;
  }
  return {};
}

// The first key whose value is present and not null (an empty value counts).
QVariant firstPresent(const QVariantMap& map, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    const QVariant v = map.value(QLatin1String(key));
    if (!isAbsent(v)) return v;
  }
  return {};
}

}  // namespace

ChatThread ChatThread::fromMap(const QVariantMap& map, std::optional<ChatChannel> fallbackChannel) {
  ChatThread t;
  // With a fallback channel given, "messageType" is not looked at, even when it names another
  // channel.
  t.channel = fallbackChannel ? *fallbackChannel : ChatChannel::fromBackend(map.value(QStringLiteral("messageType")));
  t.clientId = firstText(map, {"id", "uid", "client_ID", "client_id", "sender_id"});
  t.email = firstText(map, {"email", "useremail", "client_email", "sender_email"});
  t.username = firstText(map, {"username", "name", "client_username", "facebook_name", "Agent_Name"});
  t.referenceName = firstText(map, {"referenceName", "referencename"});
  t.roomId = firstText(map, {"roomID", "roomId", "allocated_room_id"});
  // Channel whatsapp, client "15", no e-mail and room "7" give "whatsapp:15:7". Since empty parts
  // are left out, the same conversation read once with and once without its room gets two
  // different ids. Channel, clientId, email and roomId must therefore be filled before this point.
  QStringList idParts;
  for (const QString& part : {t.channel.wireValue(), t.clientId, t.email, t.roomId}) {
    if (!part.isEmpty()) idParts << part;
  }
  t.id = idParts.join(QLatin1Char(':'));
  t.pageId = firstText(map, {"pageId", "page_id"});
  t.appId = firstText(map, {"appId", "appid"});
  t.ourNumber = firstText(map, {"ourNumber", "our_number"});
  t.redisKey = firstText(map, {"rediskey", "redisKey"});
  t.phone = firstText(map, {"phonenumb", "phone"});
  t.ip = firstText(map, {"currentIp", "currentip", "current_ip", "pluginIframeIP", "plugin_iframe_ip", "ipAddress",
                         "ip_address", "client_ip", "clientIp", "ip"});
  t.roomStatus = ChatRoomStatus::fromBackend(map.value(QStringLiteral("allocated_room")));
  t.lastMessage = firstText(map, {"last_message", "message"});
  t.updatedAt = chatTime(firstPresent(map, {"chatUpdated", "time", "updatedAt"}));
  // A count that does not parse becomes 0, and one outside the range of int is clamped before the
  // cast: 3,000,000,000 becomes 2,147,483,647.
  t.unreadCount = int(qBound<qint64>(qint64(INT_MIN), chatWholeNumber(map.value(QStringLiteral("agent_unread"))).value_or(0), qint64(INT_MAX)));
  t.assignedAgents = chatList(map.value(QStringLiteral("assigned_agent")));
  t.seen = chatList(map.value(QStringLiteral("seen")));
  // An empty list under an earlier key ends the search, so an empty "matchedQueueIds" gives no
  // queues even when "queue" is filled.
  t.queueIds = chatList(firstPresent(map, {"matchedQueueIds", "matched_queue_ids", "queueIds", "queue_ids", "queue", "queue_id",
                                           "queueId", "queue_extension", "queueExtension"}));
  t.raw = map;
  return t;
}

QString ChatThread::title() const {
  // The first that still says something once cleaned of the characters that would hide it or
  // turn the text around it.
  for (const QString& candidate : {referenceName, username, email, clientId, phone}) {
    const QString t = safeName(candidate);
    if (!t.isEmpty()) return t;
  }
  return QStringLiteral("Unknown client");
}

bool ChatThread::hasConversationIdentity() const {
  // A room id or reference name alone is not enough, although title() would show the reference
  // name.
  return !clientId.trimmed().isEmpty() || !email.trimmed().isEmpty() || !username.trimmed().isEmpty() ||
         !phone.trimmed().isEmpty();
}

}  // namespace tesmo
