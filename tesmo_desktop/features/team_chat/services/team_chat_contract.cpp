/*
 * Turns rooms, members and texts into the payloads of team chat requests, and rooms into
 * notification ids and back. A builder starts from the request type, mostly through roomRequest
 * with the room's id and queue, and addIdentity puts the agent's extensions beside it. The
 * functions keep no state and send nothing: the caller refreshes the aliases, checks limits and
 * connection, and emits the result.
 */
#include "tesmo_desktop/features/team_chat/services/team_chat_contract.h"

#include <QRegularExpression>

#include "socketio/client.h"

namespace tesmo {
namespace {

const QString kType = QStringLiteral("type");

// Changes the payload in place and returns the same object, so a builder can end with this call.
// The primary extension goes in alone, and again as part of the full list.
OrderedJson& addIdentity(OrderedJson& payload, const TeamChatAliases& aliases) {
  std::vector<OrderedJson> all;
  for (const QString& e : aliases.extensions) all.emplace_back(e);
  payload.set(QStringLiteral("extension"), aliases.extension);
  payload.set(QStringLiteral("extensions"), OrderedJson::array(std::move(all)));
  return payload;
}

// withKey is true for loading history, marking read and searching in a room; sending, changing
// members and leaving pass false and name the room by id and queue alone.
OrderedJson roomRequest(const QString& type, const TeamChatGroup& room, bool withKey) {
  OrderedJson p{{kType, type}, {QStringLiteral("id"), room.id}, {QStringLiteral("queue"), room.queue}};
  // The key is only sent when the room has one; the server treats an empty key as another room.
  if (withKey && !room.groupKey.isEmpty()) p.set(QStringLiteral("groupKey"), room.groupKey);
  return p;
}

OrderedJson stringArray(const QStringList& values) {
  std::vector<OrderedJson> items;
  for (const QString& v : values) items.emplace_back(v);
  return OrderedJson::array(std::move(items));
}

}  // namespace

OrderedJson TeamChatContract::buildGetGroups(const TeamChatAliases& aliases) {
  OrderedJson p{{kType, QStringLiteral("getgroupchats")}};
  addIdentity(p, aliases);
  p.set(kMaxMessageBytesKey, qint64(socketio::kMaxMessageBytes));
  return p;
}

OrderedJson TeamChatContract::buildGetMessages(const TeamChatAliases& aliases, const TeamChatGroup& room) {
  OrderedJson p = roomRequest(QStringLiteral("getgroupchatmessages"), room, true);
  addIdentity(p, aliases);
  p.set(kMaxMessageBytesKey, qint64(socketio::kMaxMessageBytes));
  return p;
}

OrderedJson TeamChatContract::buildRead(const TeamChatAliases& aliases, const TeamChatGroup& room) {
  OrderedJson p = roomRequest(QStringLiteral("readgroupchat"), room, true);
  return addIdentity(p, aliases);
}

// "Plan.v2.PDF" that is no image gives "file/pdf", as only the part after the last dot counts. A
// name without a dot gives "file/" with nothing behind it.
QString TeamChatContract::attachmentWireType(const ChatAttachment& attachment) {
  const int dot = attachment.name.lastIndexOf(QLatin1Char('.'));
  const QString ext = dot < 0 ? QString() : attachment.name.mid(dot + 1).toLower();
  return (attachment.isImage() ? QStringLiteral("image/") : QStringLiteral("file/")) + ext;
}

OrderedJson TeamChatContract::buildSend(const std::optional<ChatAttachment>& attachment, const TeamChatGroup& room,
                                        const TeamChatAliases& aliases, const QString& message, const QString& senderName) {
  OrderedJson p = roomRequest(QStringLiteral("sendgroupchatmessage"), room, false);
  addIdentity(p, aliases);
  p.set(QStringLiteral("senderName"), senderName);
  p.set(QStringLiteral("message"), message);
  // The description and the Base64 content are set together or not at all, each as an array of one
  // element. Without loaded bytes the payload carries the text alone.
  if (attachment && attachment->bytes) {
    OrderedJson info{{QStringLiteral("name"), attachment->name},
                     {QStringLiteral("size"), attachment->size},
                     {QStringLiteral("type"), attachmentWireType(*attachment)}};
    p.set(QStringLiteral("fileInfo"), OrderedJson::array({info}));
    p.set(QStringLiteral("fileBuffer"), OrderedJson::array({QString::fromLatin1(attachment->bytes->toBase64())}));
  }
  return p;
}

OrderedJson TeamChatContract::buildCreate(const QString& id, const TeamChatAliases& aliases, const QList<TeamChatMember>& members,
                                          const QString& name) {
  OrderedJson p{{kType, QStringLiteral("creategroupchat")},
                {QStringLiteral("id"), id},
                {QStringLiteral("name"), name.trimmed()},
                {QStringLiteral("queue"), QStringLiteral("team")},
                {QStringLiteral("memberFormat"), QStringLiteral("extensions")},
                {QStringLiteral("createdBy"), aliases.extension}};
  addIdentity(p, aliases);
  QStringList ids;
  std::vector<OrderedJson> payloads;
  // A member without an extension adds nothing to memberIds but would still appear in members, so
  // the caller passes members that have one, as membersFor in the service ensures.
  for (const TeamChatMember& m : members) {
    if (!m.extension.isEmpty()) ids << m.extension;
    payloads.push_back(m.toCreatePayload());
  }
  p.set(QStringLiteral("memberIds"), stringArray(ids));
  p.set(QStringLiteral("members"), OrderedJson::array(std::move(payloads)));
  return p;
}

OrderedJson TeamChatContract::buildUpdateMembers(const TeamChatGroup& room, const TeamChatAliases& aliases,
                                                 const QStringList& chosenIds, const QList<TeamChatMember>& members) {
  QStringList ids;
  // Ids are trimmed before they are compared, and the first of equal ones keeps its place: " 101",
  // "102", "101" become "101", "102".
  for (const QString& raw : chosenIds) {
    const QString id = raw.trimmed();
    if (!id.isEmpty() && !ids.contains(id)) ids << id;
  }
  // The agent stays in the room unless one of their own extensions is already chosen.
  if (!aliases.containsAny(ids) && !aliases.extension.isEmpty()) ids << aliases.extension;
  std::vector<OrderedJson> payloads;
  for (const TeamChatMember& m : members) {
    // The agent's own entry is left out of the member details, while their extension stays in
    // memberIds above. Both extensions are compared because either may be the one listed among the
    // aliases.
    if (aliases.contains(m.extension) || aliases.contains(m.extension2)) continue;
    payloads.push_back(m.toStoredPayload());
  }
  OrderedJson p = roomRequest(QStringLiteral("updategroupchat"), room, false);
  p.set(QStringLiteral("memberIds"), stringArray(ids));
  p.set(QStringLiteral("members"), OrderedJson::array(std::move(payloads)));
  return addIdentity(p, aliases);
}

OrderedJson TeamChatContract::buildLeave(const TeamChatAliases& aliases, const TeamChatGroup& room) {
  OrderedJson p = roomRequest(QStringLiteral("leavegroupchat"), room, false);
  return addIdentity(p, aliases);
}

OrderedJson TeamChatContract::buildSearchInGroup(const TeamChatAliases& aliases, const TeamChatGroup& room, const QString& term) {
  OrderedJson p = roomRequest(QStringLiteral("searchgroupchatmessages"), room, true);
  p.set(QStringLiteral("searchTerm"), term.trimmed());
  return addIdentity(p, aliases);
}

OrderedJson TeamChatContract::buildGlobalSearch(const TeamChatAliases& aliases, const QString& term) {
  OrderedJson p{{kType, QStringLiteral("agentgroupglobalsearch")}, {QStringLiteral("searchTerm"), term.trimmed()}};
  return addIdentity(p, aliases);
}

bool TeamChatContract::isValidName(const QString& name) {
  static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9 ]+$"));
  // Trimming comes before the match because "$" also matches just before a final line break. It
  // also makes the length limit apply to the text buildCreate sends, which is trimmed the same
  // way.
  const QString n = name.trimmed();
  return !n.isEmpty() && n.size() <= kMaxNameLength && pattern.match(n).hasMatch();
}

QString TeamChatContract::newGroupId(const QDateTime& now) { return QStringLiteral("agent-group-") + QString::number(now.toMSecsSinceEpoch()); }

// Id "7", queue "team" and key "a|b" give "team:7|team|a|b". The key stands last because it may
// hold the separator itself; an id or queue with "|" in it would not be read back correctly.
QString TeamChatContract::notificationId(const TeamChatGroup& room) {
  return QStringLiteral("team:") + room.id + QLatin1Char('|') + room.queue + QLatin1Char('|') + room.groupKey;
}

bool TeamChatContract::isNotificationId(const QString& text) { return text.startsWith(QLatin1String("team:")); }

std::optional<TeamChatTarget> TeamChatContract::parseNotificationId(const QString& text) {
  if (!isNotificationId(text)) return std::nullopt;
  // Skips the five characters of "team:", already checked above. In the pieces, value() gives an
  // empty text for a missing position, so "team:7" is read as id "7" with no queue and no key.
  const QStringList pieces = text.mid(5).split(QLatin1Char('|'));
  TeamChatTarget t;
  t.id = pieces.value(0).trimmed();
  // Without an id no room can be named, so "team:" or "team:|team" gives no target.
  if (t.id.isEmpty()) return std::nullopt;
  t.queue = pieces.value(1).trimmed();
  // Everything after the second separator belongs to the key, so the pieces are joined again:
  // "7|team|a|b" gives the key "a|b".
  if (pieces.size() >= 3) t.groupKey = pieces.mid(2).join(QLatin1Char('|')).trimmed();
  return t;
}

}  // namespace tesmo
