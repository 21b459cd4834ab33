/*
 * Turns the body of the start-up answer into typed parts and derives from it which agents and
 * queues belong to the user. read() fails only when the body is not a JSON object; a part that is
 * missing or of the wrong shape is left empty, or flagged in the case of the call profiles. The
 * other functions are static and keep no state, so they can be used on a decoded map without a
 * StartupData object. They rely on the small helpers at the top, which test the exact type of a
 * value and convert nothing.
 */
#include "tesmo_desktop/features/home/services/startup_data.h"

#include <QHash>
#include <QJsonDocument>

#include "tesmo_desktop/core/utils/lenient_json.h"

namespace tesmo {
namespace {

bool isMap(const QVariant& v) { return v.typeId() == QMetaType::QVariantMap; }
bool isList(const QVariant& v) { return v.typeId() == QMetaType::QVariantList; }

// An empty list still counts as a value, so the receiver can tell "no entries" from "not sent or
// not a list".
std::optional<QVariantList> listOf(const QVariant& v) {
  if (!isList(v)) return std::nullopt;
  return v.toList();
}

std::optional<QString> textOf(const QVariant& v) {
  if (!v.isValid() || v.isNull()) return std::nullopt;
  return asText(v);
}

// agents4: the first entry of each non-empty object, agent identifier -> queue extension;
// pairs with an empty side are skipped, a later item replaces an earlier one.
QHash<QString, QString> agentQueueMap(const QVariant& agents4) {
  QHash<QString, QString> out;
  if (!isList(agents4)) return out;
  for (const QVariant& item : agents4.toList()) {
    if (!isMap(item)) continue;
    const QVariantMap m = item.toMap();
    if (m.isEmpty()) continue;
    // QVariantMap is sorted by key, so "first" means the smallest key and not the first one in the
    // JSON text: {"b":"2","a":"1"} yields a with queue 1.
    const QString agent = m.firstKey();
    const QString queue = asText(m.first());
    if (agent.isEmpty() || queue.isEmpty()) continue;
    out.insert(agent, queue);
  }
  return out;
}

}  // namespace

std::variant<StartupData, QString> StartupData::read(const QByteArray& body) {
  QJsonParseError parseError;
  const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
  if (parseError.error != QJsonParseError::NoError) return QStringLiteral("body is not JSON: %1").arg(parseError.errorString());
  if (!doc.isObject()) return QStringLiteral("body is not a JSON object");
  StartupData d;
  d.object = doc.object();
  d.map = d.object.toVariantMap();
  const QVariantMap& m = d.map;

  // A key that is present with null lands in the invalid branch, because null is not a map. Only
  // an absent key leaves both fields untouched.
  if (m.contains(QStringLiteral("callprofiles"))) {
    const QVariant profiles = m.value(QStringLiteral("callprofiles"));
    if (isMap(profiles)) d.callProfiles = profiles.toMap();
    else d.callProfilesInvalid = true;
  }
  bool ok = false;
  // The text " 2 " gives 2, while "2x" leaves profileStatus empty, so that a bad value is not
  // mistaken for index 0.
  const int index = asText(m.value(QStringLiteral("profileStatus"))).trimmed().toInt(&ok);
  if (ok) d.profileStatus = index;
  d.supervisorValue = m.value(QStringLiteral("supervisor"));
  d.supervisor = supervisorFlag(d.supervisorValue);

  const auto entries = listOf(m.value(QStringLiteral("blfEntries")));
  const auto values = listOf(m.value(QStringLiteral("blfValues")));
  if (entries && values) d.blf = std::make_pair(*entries, *values);
  // The presence of content decides, not its shape: when it is null or not a list, the directory
  // stays empty even if extensions holds a list.
  d.directory = listOf(m.contains(QStringLiteral("content")) ? m.value(QStringLiteral("content")) : m.value(QStringLiteral("extensions")));
  d.favorites = listOf(m.value(QStringLiteral("favorites")));
  d.teams = listOf(m.value(QStringLiteral("teams")));
  d.outboundDids = listOf(m.value(QStringLiteral("outboundDids")));
  d.outboundCallerId = textOf(m.value(QStringLiteral("outboundCallerID")));

  d.agentUuid = asText(m.value(QStringLiteral("agentuuid")));
  d.agentUuid2 = m.value(QStringLiteral("agentuuid2"));
  d.agentUuid2List = listOf(d.agentUuid2);
  d.agents5 = listOf(m.value(QStringLiteral("agents5")));
  d.queues = listOf(m.value(QStringLiteral("queues")));
  d.auxStatus = textOf(m.value(QStringLiteral("auxcodeStatus")));
  d.queueScripts = listOf(m.value(QStringLiteral("queueScripts")));
  return d;
}

StartupUserSets StartupData::deriveUserSets(const QVariantMap& data, const QString& sipExtension) {
  StartupUserSets sets;
  // Drops empty items and duplicates and keeps the order of first appearance. An agentuuid of "a1"
  // with agentuuid2 ["a1","b2"] gives a1, b2.
  auto add = [](QStringList& list, const QString& item) {
    if (!item.isEmpty() && !list.contains(item)) list << item;
  };
  add(sets.userAgentUuids, asText(data.value(QStringLiteral("agentuuid"))));
  const QVariant further = data.value(QStringLiteral("agentuuid2"));
  if (isList(further)) {
    for (const QVariant& item : further.toList()) add(sets.userAgentUuids, asText(item));
  }
  const QVariant agents5 = data.value(QStringLiteral("agents5"));
  // The labels are consulted only when the direct identifiers gave nothing. The opening
  // parenthesis in the suffix keeps extensions apart: "(205)" matches "Desk (205)" but not "Desk
  // (1205)".
  if (sets.userAgentUuids.isEmpty() && !sipExtension.isEmpty() && isList(agents5)) {
    const QString suffix = QLatin1Char('(') + sipExtension + QLatin1Char(')');
    for (const QVariant& item : agents5.toList()) {
      if (!isMap(item)) continue;
      const QVariantMap m = item.toMap();
      if (m.isEmpty()) continue;
      if (asText(m.first()).trimmed().endsWith(suffix)) add(sets.userAgentUuids, m.firstKey());
    }
  }
  const QHash<QString, QString> queueOf = agentQueueMap(data.value(QStringLiteral("agents4")));
  // An agent without a queue yields an empty string, which add() drops, and two agents on one
  // queue yield one entry. The two lists can therefore differ in length and must not be paired by
  // index.
  for (const QString& agent : sets.userAgentUuids) add(sets.userQueueExtensions, queueOf.value(agent));
  return sets;
}

bool StartupData::supervisorFlag(const QVariant& value) {
  if (value.typeId() == QMetaType::Bool) return value.toBool();
  const QString text = asText(value);
  // The comparison is exact, so "TRUE" and "yes" count as false.
  return text == QLatin1String("true") || text == QLatin1String("1");
}

QVariantList StartupData::userQueues(const QVariantList& queues, const QStringList& userQueueExtensions) {
  QVariantList mine;
  for (const QVariant& item : queues) {
    // Matching items are passed on whole. An empty queue_extension finds no match in a list from
    // deriveUserSets(), which holds no empty entries.
    if (isMap(item) && userQueueExtensions.contains(asText(item.toMap().value(QStringLiteral("queue_extension"))))) {
      mine.append(item);
    }
  }
  return mine;
}

}  // namespace tesmo
