/*
 * Turns what the media server reports about a participant into what the room shows, and decides
 * whether the local user's own name has to be sent to the server. The functions keep no state
 * between calls and report no errors: unusable metadata gives an empty avatar or the plain
 * participant role.
 */
#include "tesmo_meet/src/livekit/livekit_names.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include "tesmo_meet/src/models/meet_json.h"

namespace tesmo::meet {

namespace {
// Absent, empty, malformed and non-object metadata (such as "[1]") all come back as nullopt, so
// callers need a single check before falling back to their default.
std::optional<QJsonObject> metadataObject(const std::optional<QString>& metadata) {
  if (!metadata || metadata->isEmpty()) return std::nullopt;
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(metadata->toUtf8(), &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
  return doc.object();
}
}  // namespace

QString resolveMeetDisplayName(const QString& identity, bool isLocal, const std::optional<QString>& applicationName,
                               const QString& serverName) {
  // The application's own name is returned as it is; only the server's name and the identity pass
  // through meetSafeName.
  if (isLocal && applicationName && !applicationName->isEmpty()) return *applicationName;
  // What the media server says of someone is shown without characters that hide it or turn the
  // text around it, at a length a name plate can take.
  const QString name = meetSafeName(serverName);
  if (!name.isEmpty()) return name;
  return meetSafeName(identity);
}

MeetLocalNameAction meetLocalNameAction(const QString& identity, bool mayUpdateMetadata, const QString& serverName,
                                        const QString& applicationName) {
  if (applicationName.isEmpty()) return MeetLocalNameAction::none;
  // Tested before the permission, so blockedByToken is reported only when a name really needs
  // publishing.
  if (serverName == applicationName) return MeetLocalNameAction::none;
  // A real name already on the server is kept: with identity "u1", a server name "Ann" stops here,
  // while "", "u1" or a UUID may be replaced.
  if (!serverName.isEmpty() && serverName != identity && !meetNameIsPlaceholder(serverName))
    return MeetLocalNameAction::none;
  return mayUpdateMetadata ? MeetLocalNameAction::publish : MeetLocalNameAction::blockedByToken;
}

bool meetNameIsPlaceholder(const QString& name) {
  static const QRegularExpression uuid(
      QStringLiteral("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$"));
  return uuid.match(name.trimmed()).hasMatch();
}

QString meetAvatarUrlFromMetadata(const std::optional<QString>& metadata) {
  const auto object = metadataObject(metadata);
  if (!object) return {};
  const QJsonValue value = object->value(QStringLiteral("avatarUrl"));
  if (!value.isString()) return {};
  const QString url = value.toString().trimmed();
  return url.startsWith(QLatin1String("https://")) ? url : QString();
}

MeetParticipantRole meetParticipantRoleFromMetadata(const std::optional<QString>& metadata) {
  const auto object = metadataObject(metadata);
  if (!object) return MeetParticipantRole::participant;
  const QJsonValue role = object->value(QStringLiteral("role"));
  if (!role.isString()) return MeetParticipantRole::participant;
  if (role.toString() == QLatin1String("host")) return MeetParticipantRole::host;
  if (role.toString() == QLatin1String("cohost")) return MeetParticipantRole::cohost;
  return MeetParticipantRole::participant;
}

}  // namespace tesmo::meet
