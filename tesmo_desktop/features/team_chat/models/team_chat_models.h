#pragma once
// The value types of team chat (the agents' internal rooms): rooms, members, messages,
// search hits, the room a notification names, the signed-in agent's own extensions, and the
// notices the team chat service reports to the screens. All are plain immutable values; the
// readers take them out of the server's loosely typed maps without failing.
#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <optional>

#include "tesmo_desktop/core/utils/ordered_json.h"
#include "tesmo_desktop/features/chat/models/chat_agent.h"
#include "tesmo_desktop/features/chat/models/chat_attachment.h"
#include "tesmo_desktop/features/chat/models/chat_identity.h"

namespace tesmo {

class AppLocalizations;

// Lenient readers: every value of a team chat server map goes through them.
struct TeamChatValues {
  // Missing: empty; else the value's text form, trimmed.
  static QString text(const QVariant& value);
  // An integer as it is, another number truncated, else the trimmed text parsed as a decimal
  // (with sign) or a hexadecimal after "0x"; missing or unreadable gives fallback.
  static qint64 integer(const QVariant& value, qint64 fallback = 0);
  // Milliseconds since the epoch as local time; none for 0 or less or unreadable values.
  static std::optional<QDateTime> millis(const QVariant& value);
  // A list as it is; a text holding a JSON list, or a comma-separated text. Elements as texts
  // without double quotes, trimmed, empty ones dropped; order and repeats kept.
  static QStringList idList(const QVariant& value);
  // The map elements of a list, or of a text holding a JSON list.
  static QList<QVariantMap> mapList(const QVariant& value);
  // A map, or a text that holds a JSON object; none for anything else.
  static std::optional<QVariantMap> asMap(const QVariant& value);
};

// The extensions that mean "me" in team chat: the primary first.
struct TeamChatAliases {
  QString extension;
  QStringList extensions;

  bool operator==(const TeamChatAliases&) const = default;

  static TeamChatAliases resolve(const std::optional<ChatIdentity>& identity, const QList<ChatAgent>& agents);
  bool contains(const QString& value) const;
  bool containsAny(const QStringList& values) const;
};

// A room member as the server stores it.
struct TeamChatMember {
  QString extension;
  QString extension2;
  QString firstname;
  QString lastname;

  bool operator==(const TeamChatMember&) const = default;

  QString shortName() const { return firstname.isEmpty() ? extension : firstname; }
  static TeamChatMember fromAgent(const ChatAgent& agent);
  // The form a create request carries.
  OrderedJson toCreatePayload() const;
  // The form the server stores (and member updates carry): the two extensions swapped.
  OrderedJson toStoredPayload() const;
  static TeamChatMember fromStored(const QVariantMap& map);
};

struct TeamChatGroup {
  QString id;
  QString name;
  QString queue;
  QString groupKey;
  QString createdBy;
  QStringList memberIds;
  QList<TeamChatMember> members;
  qint64 storedMemberCount = 0;
  qint64 unreadCount = 0;
  QString lastMessage;
  std::optional<QDateTime> lastMessageAt;
  std::optional<QDateTime> createdAt;

  bool operator==(const TeamChatGroup&) const = default;

  static TeamChatGroup fromMap(const QVariantMap& map);
  // The first non-empty of "groupKey", "redisKey", "key".
  static QString keyOf(const QVariantMap& map);
  int memberCount() const;
  // "Ann, Bob" or "Ann, Bob +3" from the members' short names; empty without names.
  QString derivedName() const;
  bool matchesTarget(const QString& targetId, const QString& targetQueue, const QString& targetKey) const;
  // The activity rooms are sorted by: last message, else creation, else the epoch.
  qint64 activityMs() const;
};

struct TeamChatMessage {
  QString id;
  QString groupId;
  QString queue;
  QString senderExtension;
  QString senderName;
  QString message;  // as sent, not trimmed
  QDateTime timestamp;
  bool system = false;
  QString membershipAction;
  bool unreadIncrement = true;
  QList<ChatAttachment> attachments;
  QStringList seen;
  // The server stood in for a message larger than the channel takes ("tooLarge"): only its id,
  // sender, time and size ("size", bytes; 0 when not given) came.
  bool tooLarge = false;
  qint64 size = 0;

  bool operator==(const TeamChatMessage&) const = default;

  // host: the tenant host, for attachment addresses.
  static TeamChatMessage fromMap(const QVariantMap& map, const QString& host);
  static ChatAttachment attachmentFromMap(const QVariantMap& map, const QString& host);
  // An https address as it is (never one with user info), a path as https on the host with its
  // names percent-encoded; none for anything else (the file is named but offers no link).
  static std::optional<QString> attachmentUrl(const QString& host, const QString& path);
  // The text trimmed and cut to a preview's length, or the attachment label when it is empty.
  QString previewOr(const QString& attachmentLabel = QStringLiteral("Attachment")) const;
};

struct TeamChatSearchHit {
  TeamChatMessage message;
  TeamChatGroup group;

  bool operator==(const TeamChatSearchHit&) const = default;
  static TeamChatSearchHit fromMap(const QVariantMap& map, const QString& host);
};

// A room named by a notification or a toast.
struct TeamChatTarget {
  QString id;
  QString queue;
  QString groupKey;

  bool operator==(const TeamChatTarget&) const = default;
};

enum class TeamChatNoticeKind {
  loadGroups,
  loadMessages,
  send,
  sendTimeout,
  create,
  createTimeout,
  update,
  deleteRoom,
  search,
  disconnected,
  messageTooLong,
  attachmentTooLarge,
  extensionUnavailable,
  invalidName,
  noMembers,
  roomUnavailable,
  notInHistory,
};

struct TeamChatNotice {
  TeamChatNoticeKind kind = TeamChatNoticeKind::send;
  QString message;  // the server's own text, may be empty

  bool operator==(const TeamChatNotice&) const = default;
};

// The text a notice shows: the server's message when it has one, else the kind's text.
QString teamChatNoticeText(const AppLocalizations& l10n, const TeamChatNotice& notice);

}  // namespace tesmo

Q_DECLARE_METATYPE(tesmo::TeamChatNotice)
