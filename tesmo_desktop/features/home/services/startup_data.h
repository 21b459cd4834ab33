#pragma once
// The start-up data (/api/index) as the layouts read it: the answer decoded once, and the
// parts the loader hands out, each taken only when it has the shape the hand-out needs. The
// receivers read the insides of their parts themselves. Pure (Qt Core only), so that the fuzz
// target can build it alone.
#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <optional>
#include <variant>

namespace tesmo {

// The two sets derived from the answer.
struct StartupUserSets {
  // agentuuid, then the items of agentuuid2; without any, the agents5 identifiers whose
  // label ends with the signed-in extension in parentheses.
  QStringList userAgentUuids;
  // The agents4 queue extension of each user agent identifier, in that order.
  QStringList userQueueExtensions;

  bool operator==(const StartupUserSets&) const = default;
};

struct StartupData {
  QJsonObject object;  // whole: identity, branding, schedule access and chat settings read it
  QVariantMap map;

  // callprofiles: present and an object, or present and of another kind (the load fails there).
  std::optional<QVariantMap> callProfiles;
  bool callProfilesInvalid = false;
  std::optional<int> profileStatus;  // the integer text of profileStatus
  QVariant supervisorValue;
  bool supervisor = false;
  // blfEntries and blfValues, only when both are lists.
  std::optional<std::pair<QVariantList, QVariantList>> blf;
  // content, or extensions when content is absent; only when that is a list.
  std::optional<QVariantList> directory;
  std::optional<QVariantList> favorites;
  std::optional<QVariantList> teams;
  std::optional<QVariantList> outboundDids;
  std::optional<QString> outboundCallerId;  // text of outboundCallerID, none when null or absent
  QString agentUuid;
  QVariant agentUuid2;
  std::optional<QVariantList> agentUuid2List;
  std::optional<QVariantList> agents5;
  std::optional<QVariantList> queues;
  std::optional<QString> auxStatus;  // text of auxcodeStatus, none when null or absent
  std::optional<QVariantList> queueScripts;

  // The answer's parts, or the failure text when the body is not a JSON object.
  static std::variant<StartupData, QString> read(const QByteArray& body);

  static StartupUserSets deriveUserSets(const QVariantMap& data, const QString& sipExtension);
  // true for the boolean true and for the texts "true" and "1" (numbers by their text).
  static bool supervisorFlag(const QVariant& value);
  // The queue items that are objects whose queue_extension is one of the user's, in order.
  static QVariantList userQueues(const QVariantList& queues, const QStringList& userQueueExtensions);
};

}  // namespace tesmo
