#include "tesmo_desktop/features/home/services/startup_data_loader.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "platform/preferences.h"
#include "tesmo_desktop/core/network/api_client.h"
#include "tesmo_desktop/core/network/tenant_url.h"
#include "tesmo_desktop/core/realtime/api_index_identity.h"
#include "tesmo_desktop/core/session/branding_service.h"
#include "tesmo_desktop/core/session/meet_schedule_access.h"
#include "tesmo_desktop/core/realtime/queue_stats_service.h"
#include "tesmo_desktop/core/telephony/sip_status_source.h"
#include "tesmo_desktop/core/realtime/socket_service.h"
#include "tesmo_desktop/core/utils/lenient_json.h"
#include "tesmo_desktop/features/aux_codes/services/aux_code_service.h"
#include "tesmo_desktop/features/blf/services/blf_service.h"
#include "tesmo_desktop/features/call/services/call_session_service.h"
#include "tesmo_desktop/features/call_profile/services/call_profile_service.h"
#include "tesmo_desktop/features/chat/services/chat_service.h"
#include "tesmo_desktop/features/dialer/services/outbound_did_service.h"
#include "tesmo_desktop/features/scripts/services/scripts_service.h"
#include "tesmo_desktop/features/supervisor/services/supervisor_service.h"

namespace tesmo {
namespace {

bool isMap(const QVariant& v) { return v.typeId() == QMetaType::QVariantMap; }
bool isList(const QVariant& v) { return v.typeId() == QMetaType::QVariantList; }

void logLine(const QString& line) { qDebug().noquote() << line; }

QString listText(const QStringList& items) { return QLatin1Char('[') + items.join(QStringLiteral(", ")) + QLatin1Char(']'); }

// How a value of the answer looks in the log: its text, and its JSON kind.
QString typeName(const QVariant& v) {
  switch (v.typeId()) {
    case QMetaType::Bool:
      return QStringLiteral("bool");
    case QMetaType::Int:
    case QMetaType::LongLong:
      return QStringLiteral("int");
    case QMetaType::Double:
      return asText(v).contains(QLatin1Char('.')) ? QStringLiteral("double") : QStringLiteral("int");
    case QMetaType::QString:
      return QStringLiteral("String");
    case QMetaType::QVariantList:
      return QStringLiteral("List");
    case QMetaType::QVariantMap:
      return QStringLiteral("Map");
    default:
      return QStringLiteral("Null");
  }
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
    const QString agent = m.firstKey();
    const QString queue = asText(m.first());
    if (agent.isEmpty() || queue.isEmpty()) continue;
    out.insert(agent, queue);
  }
  return out;
}

// One run of the load: what it reads and what it has decided so far.
struct Run {
  int number = 0;
  std::shared_ptr<int> latest;
  StartupDataLoader::Layout layout = StartupDataLoader::Layout::compact;
  StartupDataReceivers r;
  QString host;
  QString tag;  // the log prefix of the layout
  QString error;
  std::optional<QString> auxStatus;

  bool navigation() const { return layout == StartupDataLoader::Layout::navigation; }
  bool compact() const { return layout == StartupDataLoader::Layout::compact; }
  bool superseded() const { return *latest != number; }
};

enum class Step { done, failed, superseded };

// Fetches, decodes and hands out one answer; the agent status load that ends every run is the caller's.
QCoro::Task<Step> handOut(std::shared_ptr<Run> run) {
  auto fail = [&run](const QString& error) {
    run->error = error;
    return Step::failed;
  };
  const auto url = tenantUrl(run->host, QStringLiteral("/api/index"));
  if (!url) co_return fail(QStringLiteral("invalid tenant host"));
  const HttpResponse response = co_await ApiClient::get(*url);
  if (run->superseded()) co_return Step::superseded;
  if (response.failed()) co_return fail(response.error);
  if (run->compact()) {
    logLine(QStringLiteral("MainLayout /api/index → status=%1 bodyLength=%2").arg(response.status).arg(response.body.size()));
  }
  if (response.status != 200) co_return fail(QStringLiteral("HTTP %1").arg(response.status));

  QJsonParseError parseError;
  const QJsonDocument doc = QJsonDocument::fromJson(response.body, &parseError);
  if (parseError.error != QJsonParseError::NoError) co_return fail(QStringLiteral("body is not JSON: %1").arg(parseError.errorString()));
  if (!doc.isObject()) co_return fail(QStringLiteral("body is not a JSON object"));
  const QVariantMap data = doc.object().toVariantMap();
  const StartupDataReceivers& r = run->r;

  // Identity, chat settings, branding, schedule access.
  if (r.sip || r.socket) applyApiIndexIdentity(doc.object(), r.sip.data(), r.socket.data());
  if (r.chat) r.chat->loadSettings(data);
  co_await BrandingService::instance().saveFromApiIndex(data);
  if (run->superseded()) co_return Step::superseded;
  if (run->navigation()) {
    MeetScheduleAccess::instance().loadFromApiIndex(data, run->host,
                                                    platform::Preferences::instance().getString(QStringLiteral("user_email")));
  }

  // Call profiles (not waited for).
  if (data.contains(QStringLiteral("callprofiles"))) {
    const QVariant profiles = data.value(QStringLiteral("callprofiles"));
    if (!isMap(profiles)) co_return fail(QStringLiteral("callprofiles is not an object"));
    std::optional<int> serverIndex;
    if (run->navigation()) {
      bool ok = false;
      const int index = asText(data.value(QStringLiteral("profileStatus"))).trimmed().toInt(&ok);
      if (ok) serverIndex = index;
    }
    if (r.callProfiles) r.callProfiles->loadFromApiData(profiles.toMap(), serverIndex);
  }

  if (run->navigation()) {
    const QVariant value = data.value(QStringLiteral("supervisor"));
    const bool flag = StartupDataLoader::supervisorFlag(value);
    logLine(QStringLiteral("supervisor field: %1 (%2)")
                .arg(value.isNull() || !value.isValid() ? QStringLiteral("null") : asText(value), typeName(value)));
    if (r.supervisor) r.supervisor->loadFromApiData(flag);
  }

  // Presence keys, extension directory, favourites and teams, chat agents.
  const QVariant blfEntries = data.value(QStringLiteral("blfEntries"));
  const QVariant blfValues = data.value(QStringLiteral("blfValues"));
  if (isList(blfEntries) && isList(blfValues) && r.blf) r.blf->loadBlfConfig(blfEntries.toList(), blfValues.toList());
  const QVariant directory =
      data.contains(QStringLiteral("content")) ? data.value(QStringLiteral("content")) : data.value(QStringLiteral("extensions"));
  if (isList(directory)) {
    const QVariantList rows = directory.toList();
    if (r.blf) {
      r.blf->loadExtensions(rows);
      if (run->navigation()) {
        const QVariant favorites = data.value(QStringLiteral("favorites"));
        const QVariant teams = data.value(QStringLiteral("teams"));
        r.blf->loadTeamDirectory(isList(favorites) ? std::optional(favorites.toList()) : std::nullopt,
                                 isList(teams) ? std::optional(teams.toList()) : std::nullopt);
      }
    }
    if (r.chat) r.chat->loadAgents(rows);
  }

  // Outbound caller IDs (waited for).
  const QVariant dids = data.value(QStringLiteral("outboundDids"));
  if (isList(dids) && r.outboundDids) {
    const QVariant current = data.value(QStringLiteral("outboundCallerID"));
    const std::optional<QString> serverValue = current.isNull() || !current.isValid() ? std::nullopt : std::optional(asText(current));
    co_await r.outboundDids->loadFromApiData(dids.toList(), serverValue);
    if (run->superseded()) co_return Step::superseded;
  }

  // The agent's identifiers and queues.
  const QString agentUuid = asText(data.value(QStringLiteral("agentuuid")));
  const QVariant agentUuid2 = data.value(QStringLiteral("agentuuid2"));
  if (run->compact()) {
    logLine(QStringLiteral("MainLayout /api/index keys: ") + listText(data.keys()));
    logLine(QStringLiteral("MainLayout: agentuuid=%1 agentuuid2=%2 auxcodeStatus=%3")
                .arg(agentUuid,
                     isList(agentUuid2) ? listText(agentUuid2.toStringList()) : asText(agentUuid2),
                     asText(data.value(QStringLiteral("auxcodeStatus")))));
  }
  if (!agentUuid.isEmpty() && r.auxCodes) r.auxCodes->setAgentUuid(agentUuid);
  if (isList(agentUuid2) && r.auxCodes) r.auxCodes->loadAgentUuids(agentUuid2.toList());

  const QVariant agents5 = data.value(QStringLiteral("agents5"));
  if (isList(agents5) && r.supervisor) r.supervisor->loadAgentUuidMap(agents5.toList());
  const StartupUserSets sets =
      StartupDataLoader::deriveUserSets(data, platform::Preferences::instance().getString(QStringLiteral("sip_extension")));
  if (run->compact()) {
    logLine(QStringLiteral("MainLayout: userAgentUuids=%1 userQueueExtensions=%2")
                .arg(listText(sets.userAgentUuids), listText(sets.userQueueExtensions)));
  }
  if (r.chat) r.chat->loadAssignedQueueIds(sets.userQueueExtensions);
  if (r.queueStats) {
    r.queueStats->setUserQueueExtensions(QSet<QString>(sets.userQueueExtensions.cbegin(), sets.userQueueExtensions.cend()));
  }

  const QVariant queues = data.value(QStringLiteral("queues"));
  if (isList(queues)) {
    const QVariantList items = queues.toList();
    if (r.chat) r.chat->loadQueues(items);
    if (CallSessionService* calls = CallSessionService::current()) calls->loadQueues(items);
    QVariantList mine;
    for (const QVariant& item : items) {
      if (isMap(item) && sets.userQueueExtensions.contains(asText(item.toMap().value(QStringLiteral("queue_extension"))))) {
        mine.append(item);
      }
    }
    if (r.auxCodes) r.auxCodes->loadQueues(mine);
  }

  // The agent status code, and the queue scripts.
  const QVariant auxStatus = data.value(QStringLiteral("auxcodeStatus"));
  if (auxStatus.isValid() && !auxStatus.isNull()) run->auxStatus = asText(auxStatus);
  if (run->navigation()) {
    const QVariant scripts = data.value(QStringLiteral("queueScripts"));
    if (isList(scripts) && r.scripts) r.scripts->loadFromApiData(scripts.toList());
  }
  co_return Step::done;
}

}  // namespace

StartupDataLoader::StartupDataLoader(Layout layout, StartupDataReceivers receivers, QObject* parent)
    : QObject(parent), layout_(layout), receivers_(std::move(receivers)) {}

void StartupDataLoader::start() { load(); }

QCoro::Task<void> StartupDataLoader::load() {
  // The run keeps copies of everything it needs: a layout that goes away meanwhile does not
  // stop the hand-out to the long-lived services.
  QPointer<StartupDataLoader> self(this);
  auto run = std::make_shared<Run>();
  run->number = ++shared_->latest;
  run->latest = std::shared_ptr<int>(shared_, &shared_->latest);
  run->layout = layout_;
  run->r = receivers_;
  run->host = platform::Preferences::instance().getString(QStringLiteral("sip_domain"));
  run->tag = layout_ == Layout::compact ? QStringLiteral("MainLayout") : QStringLiteral("MainLayoutV2");
  const int number = run->number;

  Outcome outcome = Outcome::handedOut;
  if (run->host.isEmpty()) {
    outcome = Outcome::skipped;
  } else {
    const Step step = co_await handOut(run);
    if (step == Step::superseded) {
      logLine(run->tag + QStringLiteral(": /api/index load %1 dropped, a newer load has started").arg(number));
      outcome = Outcome::superseded;
    } else {
      if (step == Step::failed) {
        logLine(run->tag + QStringLiteral("._loadApiIndex error: ") + run->error);
        run->auxStatus.reset();
        outcome = Outcome::failed;
      }
      if (AuxCodeService* aux = run->r.auxCodes.data()) co_await aux->load(run->auxStatus);
    }
  }
  if (self) Q_EMIT self->loadFinished(number, outcome);
}

StartupUserSets StartupDataLoader::deriveUserSets(const QVariantMap& data, const QString& sipExtension) {
  StartupUserSets sets;
  auto add = [](QStringList& list, const QString& item) {
    if (!item.isEmpty() && !list.contains(item)) list << item;
  };
  add(sets.userAgentUuids, asText(data.value(QStringLiteral("agentuuid"))));
  const QVariant further = data.value(QStringLiteral("agentuuid2"));
  if (isList(further)) {
    for (const QVariant& item : further.toList()) add(sets.userAgentUuids, asText(item));
  }
  const QVariant agents5 = data.value(QStringLiteral("agents5"));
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
  for (const QString& agent : sets.userAgentUuids) add(sets.userQueueExtensions, queueOf.value(agent));
  return sets;
}

bool StartupDataLoader::supervisorFlag(const QVariant& value) {
  if (value.typeId() == QMetaType::Bool) return value.toBool();
  const QString text = asText(value);
  return text == QLatin1String("true") || text == QLatin1String("1");
}

}  // namespace tesmo
