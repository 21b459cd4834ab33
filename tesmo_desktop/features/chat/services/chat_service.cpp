#include "tesmo_desktop/features/chat/services/chat_service.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

#include "platform/preferences.h"
#include "tesmo_desktop/core/utils/lenient_json.h"

namespace tesmo {
namespace {

bool isMap(const QVariant& v) { return v.typeId() == QMetaType::QVariantMap; }
bool isList(const QVariant& v) { return v.typeId() == QMetaType::QVariantList; }

bool isNumber(const QVariant& v) {
  switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
      return true;
    default:
      return false;
  }
}

bool flagOf(const QVariant& v) {
  if (v.typeId() == QMetaType::Bool) return v.toBool();
  if (isNumber(v)) return v.toDouble() != 0;
  const QString t = asText(v).trimmed().toLower();
  return t == QLatin1String("true") || t == QLatin1String("1") || t == QLatin1String("yes");
}

QString chatSoundOf(const QVariant& v) {
  if (isNumber(v)) {
    const double d = v.toDouble();
    if (d == std::trunc(d) && d >= 0 && d <= 3) return QStringLiteral("sounds/chat%1.mp3").arg(int(d) + 1);
    return ChatService::kDefaultChatSound;
  }
  const QString t = asText(v).trimmed();
  if (t.isEmpty()) return ChatService::kDefaultChatSound;
  if (t.startsWith(QLatin1String("sounds/"))) return t;
  bool ok = false;
  const qint64 n = t.toLongLong(&ok);
  if (ok) return n >= 0 && n <= 3 ? QStringLiteral("sounds/chat%1.mp3").arg(n + 1) : ChatService::kDefaultChatSound;
  return t;
}

// An object, or a text holding one; anything else is empty.
QVariantMap objectOf(const QVariant& v) {
  if (isMap(v)) return v.toMap();
  if (v.typeId() == QMetaType::QString) {
    const QJsonDocument doc = QJsonDocument::fromJson(v.toString().toUtf8());
    if (doc.isObject()) return doc.object().toVariantMap();
  }
  return {};
}

// The first entry of each non-empty object item: key -> value, both as text.
QList<std::pair<QString, QString>> firstEntries(const QVariant& list) {
  QList<std::pair<QString, QString>> out;
  if (!isList(list)) return out;
  for (const QVariant& item : list.toList()) {
    if (!isMap(item)) continue;
    const QVariantMap map = item.toMap();
    if (map.isEmpty()) continue;
    out.append({map.firstKey(), asText(map.first())});
  }
  return out;
}

}  // namespace

const QStringList& ChatService::channelNames() {
  static const QStringList names{QStringLiteral("facebook"), QStringLiteral("whatsapp"), QStringLiteral("website"),
                                 QStringLiteral("telegram"), QStringLiteral("line"),     QStringLiteral("telnyx"),
                                 QStringLiteral("twilio")};
  return names;
}

QStringList ChatService::cleanQueueIds(const QStringList& ids) {
  QStringList out;
  for (const QString& id : ids) {
    const QString t = id.trimmed();
    if (!t.isEmpty() && !out.contains(t)) out << t;
  }
  std::sort(out.begin(), out.end(), extensionLessThan);
  return out;
}

void ChatService::loadSettings(const QVariantMap& data) {
  if (data.contains(QStringLiteral("enableOwnerManagerAssign"))) {
    enableOwnerManagerAssign_ = flagOf(data.value(QStringLiteral("enableOwnerManagerAssign")));
  }
  // The tenant names this flag either way.
  const QString everyAgentKey =
      data.contains(QStringLiteral("enableEveryAgentQueue")) ? QStringLiteral("enableEveryAgentQueue") : QStringLiteral("enableEveryAgentQ");
  if (data.contains(everyAgentKey)) enableEveryAgentQ_ = flagOf(data.value(everyAgentKey));
  if (data.contains(QStringLiteral("enableRoundRobin"))) enableRoundRobin_ = flagOf(data.value(QStringLiteral("enableRoundRobin")));
  if (data.contains(QStringLiteral("defaultChatSound"))) defaultChatSound_ = chatSoundOf(data.value(QStringLiteral("defaultChatSound")));

  const QString webKey =
      data.contains(QStringLiteral("callcenterWebChats")) ? QStringLiteral("callcenterWebChats") : QStringLiteral("callcenterWebsiteChats");
  const QList<std::pair<QString, QString>> keys{
      {QStringLiteral("facebook"), QStringLiteral("callcenterFacebookChats")},
      {QStringLiteral("whatsapp"), QStringLiteral("callcenterWhatsappChats")},
      {QStringLiteral("website"), webKey},
      {QStringLiteral("telegram"), QStringLiteral("callcenterTelegramChats")},
      {QStringLiteral("line"), QStringLiteral("callcenterLineChats")},
      {QStringLiteral("telnyx"), QStringLiteral("callcenterTelnyxChats")},
      {QStringLiteral("twilio"), QStringLiteral("callcenterTwilioChats")},
  };
  QMap<QString, QVariantMap> refs;
  for (const auto& [channel, key] : keys) refs.insert(channel, objectOf(data.value(key)));
  channelRefs_ = refs;

  QStringList userIds;
  const QString own = asText(data.value(QStringLiteral("agentuuid"))).trimmed();
  if (!own.isEmpty()) userIds << own;
  const QVariant further = data.value(QStringLiteral("agentuuid2"));
  if (isList(further)) {
    for (const QVariant& item : further.toList()) userIds << asText(item).trimmed();
  }
  QStringList queues;
  for (const auto& [agent, queue] : firstEntries(data.value(QStringLiteral("agents4")))) {
    if (!agent.isEmpty() && userIds.contains(agent)) queues << queue;
  }
  assignedQueueIds_ = cleanQueueIds(queues);
  Q_EMIT changed();
}

void ChatService::loadAgents(const QVariantList& rows) {
  const QString host = platform::Preferences::instance().getString(QStringLiteral("sip_domain"));
  QList<ChatAgent> agents;
  for (const QVariant& row : rows) {
    if (!isMap(row)) continue;
    const QVariantMap m = row.toMap();
    auto text = [&m](const char* key) { return asText(m.value(QLatin1String(key))); };
    ChatAgent a{text("extension"), text("extension2"), text("email"), text("firstname"), text("lastname"), text("image"), host};
    if (a.extension.isEmpty() && a.extension2.isEmpty()) continue;
    agents.append(a);
  }
  std::stable_sort(agents.begin(), agents.end(),
                   [](const ChatAgent& a, const ChatAgent& b) { return extensionLessThan(a.displayExtension(), b.displayExtension()); });
  agents_ = agents;
  Q_EMIT changed();
}

void ChatService::loadAssignedQueueIds(const QStringList& queueExtensions) {
  const QStringList ids = cleanQueueIds(queueExtensions);
  if (ids.isEmpty()) return;
  assignedQueueIds_ = ids;
  Q_EMIT changed();
}

void ChatService::loadQueues(const QVariantList& queues) {
  static const char* const labelKeys[] = {"queue_name", "queueName", "name", "display_name", "description", "queue_description"};
  static const char* const idKeys[] = {"queue_extension", "queueExtension", "extension", "queue_id", "queueId", "id", "uuid", "name"};
  QMap<QString, QString> labels;
  for (const QVariant& item : queues) {
    if (!isMap(item)) continue;
    const QVariantMap m = item.toMap();
    QString label;
    for (const char* key : labelKeys) {
      label = asText(m.value(QLatin1String(key))).trimmed();
      if (!label.isEmpty()) break;
    }
    if (label.isEmpty()) continue;
    for (const char* key : idKeys) {
      const QString id = asText(m.value(QLatin1String(key))).trimmed();
      if (!id.isEmpty()) labels.insert(id, label);
    }
  }
  queueLabels_ = labels;
  Q_EMIT changed();
}

}  // namespace tesmo
