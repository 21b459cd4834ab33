/*
 * Turns loosely typed maps, whose values may be numbers, text or JSON held in text, into the
 * rooms, members, messages and search hits of the team chat. The TeamChatValues readers come first
 * and answer a missing or malformed value with a fallback, an empty list or nullopt, so the
 * fromMap functions built on them need no error path. TeamChatAliases gathers the extensions that
 * count as the user's own. The last function picks the text shown for a notice.
 */
#include "tesmo_desktop/features/team_chat/models/team_chat_models.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <algorithm>

#include "tesmo_desktop/core/l10n/app_localizations_scope.h"
#include "tesmo_desktop/core/utils/safe_text.h"
#include "tesmo_desktop/features/chat/models/chat_values.h"

namespace tesmo {
namespace {

// A QVariant can hold either list type, and toList() converts both.
bool isList(const QVariant& v) { return v.typeId() == QMetaType::QVariantList || v.typeId() == QMetaType::QStringList; }

// Gives a list for a JSON array and a map for an object, so callers still check which one they
// got. Broken JSON gives nullopt.
std::optional<QVariant> tryDecode(const QString& text) {
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError || doc.isNull()) return std::nullopt;
  return doc.isArray() ? QVariant(doc.array().toVariantList()) : QVariant(doc.object().toVariantMap());
}

}  // namespace

// Values -------------------------------------------------------------------------------------

QString TeamChatValues::text(const QVariant& value) { return chatText(value).trimmed(); }

// Takes whole numbers as they are, cuts doubles towards zero and parses the rest as text. The two
// ways differ for fractions: the double 12.5 gives 12, the text "12.5" gives the fallback.
qint64 TeamChatValues::integer(const QVariant& value, qint64 fallback) {
  if (isAbsent(value)) return fallback;
  switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
      return value.toLongLong();
    case QMetaType::Double:
    case QMetaType::Float: {
      const double d = value.toDouble();
      // Converting a double outside the range of qint64 is undefined behaviour. The bound lies
      // just below the limit of about 9.22e18.
      if (!std::isfinite(d) || d > 9.0e18 || d < -9.0e18) return fallback;
      return qint64(d);
    }
    case QMetaType::Bool:
      // A boolean is not a number here; without this case it would go on to the text parsing
      // below.
      return fallback;
    default:
      break;
  }
  QString t = chatText(value).trimmed();
  bool ok = false;
  qint64 n = 0;
  bool negative = false;
  QString digits = t;
  // The sign is taken off so that a hex prefix behind it is seen: "-0x1F" leaves "0x1F", which is
  // read as 31 and negated to -31. Decimal text is parsed from t, with its sign still on.
  if (digits.startsWith(QLatin1Char('-')) || digits.startsWith(QLatin1Char('+'))) {
    negative = digits.startsWith(QLatin1Char('-'));
    digits = digits.mid(1);
  }
  if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
    n = digits.mid(2).toLongLong(&ok, 16);
    if (ok && negative) n = -n;
  } else {
    n = t.toLongLong(&ok, 10);
  }
  return ok ? n : fallback;
}

std::optional<QDateTime> TeamChatValues::millis(const QVariant& value) {
  // The fallback of -1 fails the check below, so a missing value, zero and a negative number all
  // mean that there is no time.
  const qint64 ms = integer(value, -1);
  // About 275,000 years either side of 1970: the range QDateTime holds.
  if (ms <= 0 || ms > 8'640'000'000'000'000LL) return std::nullopt;
  return QDateTime::fromMSecsSinceEpoch(ms);
}

// Accepts a list, a JSON array in text, or ids separated by commas; other types give an empty
// list. The text "101", 102, with its quotes and last comma becomes 101 and 102. Order and
// duplicates are kept.
QStringList TeamChatValues::idList(const QVariant& value) {
  QVariantList items;
  if (isList(value)) {
    items = value.toList();
  } else if (value.typeId() == QMetaType::QString) {
    const QString t = value.toString().trimmed();
    std::optional<QVariant> decoded;
    // Only text that opens with a bracket is tried as JSON. If it does not decode, it is split at
    // the commas like the rest.
    if (t.startsWith(QLatin1Char('['))) decoded = tryDecode(t);
    if (decoded && isList(*decoded)) {
      items = decoded->toList();
    } else {
      for (const QString& piece : t.split(QLatin1Char(','))) items << piece;
    }
  } else {
    return {};
  }
  QStringList out;
  for (const QVariant& item : std::as_const(items)) {
    QString s = chatText(item);
    // Removes the quotes that ids in comma-separated text may carry, before the trim, so that
    // spaces inside them go too.
    s.remove(QLatin1Char('"'));
    s = s.trimmed();
    if (!s.isEmpty()) out << s;
  }
  return out;
}

// Accepts a list or a JSON array in text. A single object does not count as a list and gives an
// empty result, and items that are not maps are skipped.
QList<QVariantMap> TeamChatValues::mapList(const QVariant& value) {
  QVariant v = value;
  if (v.typeId() == QMetaType::QString) {
    const QString t = v.toString().trimmed();
    if (t.isEmpty()) return {};
    const std::optional<QVariant> decoded = tryDecode(t);
    if (!decoded) return {};
    v = *decoded;
  }
  QList<QVariantMap> out;
  if (!isList(v)) return out;
  for (const QVariant& item : v.toList()) {
    if (item.typeId() == QMetaType::QVariantMap) out << item.toMap();
  }
  return out;
}

std::optional<QVariantMap> TeamChatValues::asMap(const QVariant& value) {
  if (value.typeId() == QMetaType::QVariantMap) return value.toMap();
  if (value.typeId() == QMetaType::QString || value.typeId() == QMetaType::QByteArray) {
    const QString t = value.toString().trimmed();
    // Only an object can become a map, so other text is turned away without parsing it.
    if (!t.startsWith(QLatin1Char('{'))) return std::nullopt;
    const std::optional<QVariant> decoded = tryDecode(t);
    if (decoded && decoded->typeId() == QMetaType::QVariantMap) return decoded->toMap();
  }
  return std::nullopt;
}

// Aliases ------------------------------------------------------------------------------------

TeamChatAliases TeamChatAliases::resolve(const std::optional<ChatIdentity>& identity, const QList<ChatAgent>& agents) {
  // Looks for the user's agent entry by extension first and by email second. With no identity the
  // result holds no extension, so contains() is false for everything.
  if (!identity) return {};
  const QString own = identity->extension.trimmed();
  const QString mail = identity->email.trimmed().toLower();
  const ChatAgent* agent = nullptr;
  // The user's number may be either of an agent's two extensions; the first agent in list order
  // wins.
  if (!own.isEmpty()) {
    for (const ChatAgent& a : agents) {
      if (a.extension == own || a.extension2 == own) {
        agent = &a;
        break;
      }
    }
  }
  // The email is used only when the extension found nobody. Both sides are in lower case, so
  // capitals do not matter.
  if (!agent && !mail.isEmpty()) {
    for (const ChatAgent& a : agents) {
      if (a.email.toLower() == mail) {
        agent = &a;
        break;
      }
    }
  }
  const QString agentExt = agent ? agent->extension.trimmed() : QString();
  TeamChatAliases out;
  // The agent's main extension goes before the identity's own. If the user has 2001 and the agent
  // entry holds 101 and 2001, extension becomes 101 and extensions becomes 101, 2001: the loop
  // drops repeats and blanks.
  out.extension = agentExt.isEmpty() ? own : agentExt;
  for (const QString& v : {out.extension, own, agentExt, agent ? agent->extension2.trimmed() : QString()}) {
    if (!v.isEmpty() && !out.extensions.contains(v)) out.extensions << v;
  }
  return out;
}

bool TeamChatAliases::contains(const QString& value) const {
  const QString v = value.trimmed();
  // A blank value never matches, so an entry without a sender or id is not taken for the user's.
  return !v.isEmpty() && extensions.contains(v);
}

bool TeamChatAliases::containsAny(const QStringList& values) const {
  for (const QString& v : values) {
    if (contains(v)) return true;
  }
  return false;
}

// Members ------------------------------------------------------------------------------------

TeamChatMember TeamChatMember::fromAgent(const ChatAgent& agent) {
  return {agent.extension.trimmed(), agent.extension2.trimmed(), agent.firstname.trimmed(), agent.lastname.trimmed()};
}

OrderedJson TeamChatMember::toCreatePayload() const {
  return {{QStringLiteral("extension"), extension},
          {QStringLiteral("extension2"), extension2},
          {QStringLiteral("firstname"), firstname},
          {QStringLiteral("lastname"), lastname}};
}

// The stored form has the two extensions swapped: a member with extension 101 and extension2 2001
// is written as extension 2001 and extension2 101. fromStored swaps them back, so the two
// functions must change together.
OrderedJson TeamChatMember::toStoredPayload() const {
  return {{QStringLiteral("extension"), extension2},
          {QStringLiteral("extension2"), extension},
          {QStringLiteral("firstname"), firstname},
          {QStringLiteral("lastname"), lastname}};
}

// Reads extension from "extension2" and the other way round, undoing toStoredPayload. A map made
// by toCreatePayload is not swapped and would come out with its numbers exchanged.
TeamChatMember TeamChatMember::fromStored(const QVariantMap& map) {
  return {TeamChatValues::text(map.value(QStringLiteral("extension2"))), TeamChatValues::text(map.value(QStringLiteral("extension"))),
          TeamChatValues::text(map.value(QStringLiteral("firstname"))), TeamChatValues::text(map.value(QStringLiteral("lastname")))};
}

// Rooms --------------------------------------------------------------------------------------

QString TeamChatGroup::keyOf(const QVariantMap& map) {
  // The key may come under any of three names. They are tried in this order, and a blank one does
  // not stop the search.
  for (const char* key : {"groupKey", "redisKey", "key"}) {
    const QString v = TeamChatValues::text(map.value(QLatin1String(key)));
    if (!v.isEmpty()) return v;
  }
  return {};
}

TeamChatGroup TeamChatGroup::fromMap(const QVariantMap& map) {
  TeamChatGroup g;
  g.id = TeamChatValues::text(map.value(QStringLiteral("id")));
  g.name = map.contains(QStringLiteral("name")) ? TeamChatValues::text(map.value(QStringLiteral("name")))
                                                 : TeamChatValues::text(map.value(QStringLiteral("groupName")));
  // Covers a "name" that is present but blank; the line above covers one that is absent.
  if (g.name.isEmpty()) g.name = TeamChatValues::text(map.value(QStringLiteral("groupName")));
  g.queue = TeamChatValues::text(map.value(QStringLiteral("queue")));
  g.groupKey = keyOf(map);
  g.createdBy = TeamChatValues::text(map.value(QStringLiteral("createdBy")));
  g.memberIds = TeamChatValues::idList(map.value(QStringLiteral("memberIds")));
  // Members in a room map are in the stored form, hence fromStored.
  for (const QVariantMap& m : TeamChatValues::mapList(map.value(QStringLiteral("members")))) g.members << TeamChatMember::fromStored(m);
  g.storedMemberCount = TeamChatValues::integer(map.value(QStringLiteral("memberCount")));
  g.unreadCount = TeamChatValues::integer(map.value(QStringLiteral("unreadCount")));
  // A preview: only what a room tile can show is kept, however long the message was.
  g.lastMessage = clipForDisplay(chatText(map.value(QStringLiteral("lastMessage"))), kPreviewChars).trimmed();
  g.lastMessageAt = TeamChatValues::millis(map.value(QStringLiteral("lastMessageAt")));
  g.createdAt = TeamChatValues::millis(map.value(QStringLiteral("createdAt")));
  return g;
}

int TeamChatGroup::memberCount() const {
  // The stored count goes first, then the ids, then the members. Zero or less counts as unknown,
  // and the cap keeps the narrowing to int from overflowing.
  if (storedMemberCount > 0) return int(std::min<qint64>(storedMemberCount, INT_MAX));
  if (!memberIds.isEmpty()) return int(memberIds.size());
  // The member list counts one person more than it holds, so three entries give 4. With nothing
  // known the room still counts one.
  if (!members.isEmpty()) return int(members.size()) + 1;
  return 1;
}

// Names a room after its first two members and counts the others: A, B, C and D give "A, B +2".
// Members without a short name are neither shown nor counted.
QString TeamChatGroup::derivedName() const {
  QStringList names;
  for (const TeamChatMember& m : members) {
    const QString n = m.shortName();
    if (!n.isEmpty()) names << n;
  }
  if (names.isEmpty()) return {};
  if (names.size() <= 2) return names.join(QStringLiteral(", "));
  return names.mid(0, 2).join(QStringLiteral(", ")) + QStringLiteral(" +") + QString::number(names.size() - 2);
}

// The id must be equal, but the other two parts are looser. A target without a queue fits any
// queue, while a target with one does not fit a room without. Keys are compared only when both
// sides have one.
bool TeamChatGroup::matchesTarget(const QString& targetId, const QString& targetQueue, const QString& targetKey) const {
  if (targetId != id) return false;
  if (!targetQueue.isEmpty() && targetQueue != queue) return false;
  return targetKey.isEmpty() || groupKey.isEmpty() || targetKey == groupKey;
}

// A room without a last message counts from its creation, and one with neither time gives 0.
qint64 TeamChatGroup::activityMs() const {
  if (lastMessageAt) return lastMessageAt->toMSecsSinceEpoch();
  if (createdAt) return createdAt->toMSecsSinceEpoch();
  return 0;
}

// Messages -----------------------------------------------------------------------------------

std::optional<QString> TeamChatMessage::attachmentUrl(const QString& host, const QString& path) {
  // Gives a full address for a path on the tenant host, or checks one that is already complete.
  // For a path, one leading slash is dropped before uploadUrl joins it to the host.
  const QString p = path.trimmed();
  // An address starting with two slashes names a host but no scheme, so it is sent to the check
  // below, where the missing https refuses it, and is not taken for a path.
  if (p.contains(QLatin1String("://")) || p.startsWith(QLatin1String("//"))) {
    // An address of its own: only https, and never with a user name or password in it (a link
    // that reads like the tenant's but logs in somewhere else).
    const QUrl url(p, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty() || !url.userInfo().isEmpty()) {
      return std::nullopt;
    }
    return url.toString(QUrl::FullyEncoded);
  }
  // A path on the tenant host: built as a customer's file is.
  return ChatAttachment::uploadUrl(host, p.startsWith(QLatin1Char('/')) ? p.mid(1) : p);
}

ChatAttachment TeamChatMessage::attachmentFromMap(const QVariantMap& map, const QString& host) {
  QString path = TeamChatValues::text(map.value(QStringLiteral("url")));
  if (path.isEmpty()) path = TeamChatValues::text(map.value(QStringLiteral("path")));
  QString name = TeamChatValues::text(map.value(QStringLiteral("fileName")));
  if (name.isEmpty()) name = TeamChatValues::text(map.value(QStringLiteral("name")));
  // The name falls back to the last part of the path: files/a/scan.pdf gives scan.pdf. Without a
  // slash lastIndexOf gives -1, and mid(0) keeps the whole path.
  if (name.isEmpty()) name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
  QString mime = TeamChatValues::text(map.value(QStringLiteral("mimeType")));
  const QString kind = TeamChatValues::text(map.value(QStringLiteral("type"))).toLower();
  // "type" may hold a full MIME type such as image/png or just a kind such as image; the slash
  // tells them apart. Failing that, the type follows from the file name.
  if (mime.isEmpty()) mime = kind.contains(QLatin1Char('/')) ? kind : ChatAttachment::mimeFromName(name.isEmpty() ? path : name);
  // An entry marked as an image stays one even if its MIME type says otherwise, for example
  // application/octet-stream.
  if (kind == QLatin1String("image") && !mime.startsWith(QLatin1String("image/"))) mime = QStringLiteral("image/*");
  ChatAttachment a;
  const QString shown = ChatAttachment::cleanName(name);
  // The cleaned name can be empty even when the given one was not, so the default is chosen after
  // the cleaning.
  a.name = shown.isEmpty() ? QStringLiteral("attachment") : shown;
  a.size = TeamChatValues::integer(map.value(QStringLiteral("size")));
  a.mimeType = mime;
  // Without a path, or with an address that attachmentUrl refuses, the attachment keeps its name
  // and size but has no url.
  if (!path.isEmpty()) a.url = attachmentUrl(host, path);
  return a;
}

TeamChatMessage TeamChatMessage::fromMap(const QVariantMap& map, const QString& host) {
  TeamChatMessage m;
  m.id = TeamChatValues::text(map.value(QStringLiteral("id")));
  if (m.id.isEmpty()) m.id = TeamChatValues::text(map.value(QStringLiteral("uniqueId")));
  m.groupId = TeamChatValues::text(map.value(QStringLiteral("groupId")));
  m.queue = TeamChatValues::text(map.value(QStringLiteral("queue")));
  m.senderExtension = TeamChatValues::text(map.value(QStringLiteral("senderExtension")));
  // Shown as it is given, without the characters that would hide it or turn the text around it.
  m.senderName = safeName(TeamChatValues::text(map.value(QStringLiteral("senderName"))));
  // Not trimmed, unlike the other fields, so spaces and line breaks at the ends of a message
  // survive.
  m.message = chatText(map.value(QStringLiteral("message")));
  // A message without a usable time gets the moment it is read here, so reading the same entry
  // again gives another time.
  m.timestamp = TeamChatValues::millis(map.value(QStringLiteral("timestamp"))).value_or(QDateTime::currentDateTime());
  m.system = TeamChatValues::text(map.value(QStringLiteral("messageType"))) == QLatin1String("system");
  m.membershipAction = TeamChatValues::text(map.value(QStringLiteral("membershipAction")));
  const QVariant inc = map.value(QStringLiteral("unreadIncrement"));
  // True unless the entry says false, as a boolean or as text; a missing value therefore counts as
  // unread.
  m.unreadIncrement = !((inc.typeId() == QMetaType::Bool && !inc.toBool()) || (!isAbsent(inc) && chatText(inc) == QLatin1String("false")));
  for (const QVariantMap& a : TeamChatValues::mapList(map.value(QStringLiteral("attachments")))) m.attachments << attachmentFromMap(a, host);
  m.seen = TeamChatValues::idList(map.value(QStringLiteral("seen")));
  const QVariant tooLarge = map.value(QStringLiteral("tooLarge"));
  // The default is the other way round here: only true, as a boolean or as text, sets the flag.
  m.tooLarge = (tooLarge.typeId() == QMetaType::Bool && tooLarge.toBool()) || TeamChatValues::text(tooLarge) == QLatin1String("true");
  if (m.tooLarge) {
    // Nothing of its content is taken, whatever else the entry holds.
    m.message.clear();
    m.attachments.clear();
    // The size is read only for these entries, and a negative one becomes 0.
    m.size = std::max<qint64>(0, TeamChatValues::integer(map.value(QStringLiteral("size"))));
  }
  return m;
}

QString TeamChatMessage::previewOr(const QString& attachmentLabel) const {
  // Clipped first, so a very long message is not trimmed as a whole. Text of nothing but spaces
  // gives the label, as a message with only attachments does.
  const QString t = clipForDisplay(message, kPreviewChars).trimmed();
  return t.isEmpty() ? attachmentLabel : t;
}

// Reads the message and its room from the same flat map. The room is only partly filled: its
// members, unread count, last message and times keep their defaults, so it can identify the room
// but not replace a full entry.
TeamChatSearchHit TeamChatSearchHit::fromMap(const QVariantMap& map, const QString& host) {
  TeamChatSearchHit hit;
  hit.message = TeamChatMessage::fromMap(map, host);
  hit.group.id = hit.message.groupId;
  hit.group.name = TeamChatValues::text(map.value(QStringLiteral("groupName")));
  hit.group.queue = hit.message.queue;
  hit.group.groupKey = TeamChatGroup::keyOf(map);
  hit.group.memberIds = TeamChatValues::idList(map.value(QStringLiteral("memberIds")));
  hit.group.storedMemberCount = TeamChatValues::integer(map.value(QStringLiteral("memberCount")));
  return hit;
}

// Notices ------------------------------------------------------------------------------------

QString teamChatNoticeText(const AppLocalizations& l10n, const TeamChatNotice& notice) {
  // A notice that carries its own text shows it as it is; the kind matters only without one.
  if (!notice.message.isEmpty()) return notice.message;
  // No default case, so a compiler that checks enum switches can report a kind added without a
  // text. The empty string at the end is for values outside the enum.
  switch (notice.kind) {
    case TeamChatNoticeKind::loadGroups:
      return l10n.teamChatErrorLoadRooms();
    case TeamChatNoticeKind::loadMessages:
      return l10n.teamChatErrorLoadMessages();
    case TeamChatNoticeKind::send:
      return l10n.teamChatErrorSend();
    case TeamChatNoticeKind::sendTimeout:
      return l10n.teamChatErrorSendTimeout();
    case TeamChatNoticeKind::create:
      return l10n.teamChatErrorCreate();
    case TeamChatNoticeKind::createTimeout:
      return l10n.teamChatErrorCreateTimeout();
    case TeamChatNoticeKind::update:
      return l10n.teamChatErrorUpdate();
    case TeamChatNoticeKind::deleteRoom:
      return l10n.teamChatErrorDelete();
    case TeamChatNoticeKind::search:
      return l10n.teamChatErrorSearch();
    case TeamChatNoticeKind::disconnected:
      return l10n.teamChatErrorDisconnected();
    case TeamChatNoticeKind::messageTooLong:
      return l10n.teamChatErrorTooLong();
    case TeamChatNoticeKind::attachmentTooLarge:
      return l10n.teamChatErrorTooLarge();
    case TeamChatNoticeKind::extensionUnavailable:
      return l10n.teamChatErrorNoExtension();
    case TeamChatNoticeKind::invalidName:
      return l10n.teamChatNameInvalid();
    case TeamChatNoticeKind::noMembers:
      return l10n.teamChatErrorNoMembers();
    case TeamChatNoticeKind::roomUnavailable:
      return l10n.teamChatErrorUnavailable();
    case TeamChatNoticeKind::notInHistory:
      return l10n.teamChatErrorNotInHistory();
  }
  return {};
}

}  // namespace tesmo
