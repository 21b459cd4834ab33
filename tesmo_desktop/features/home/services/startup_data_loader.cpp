/*
 * Loads the start-up answer from the tenant's host and hands its parts to the services that need
 * them. load() gathers all it needs into a shared Run, handOut() fetches, decodes and distributes,
 * and load() then starts the agent status load and emits the outcome. Runs may overlap: each has a
 * number, and after every wait inside handOut() a run that is no longer the latest stops handing
 * out. Receivers are optional and are checked before use. The compact and the navigation layout
 * share this path but differ in some parts handed out and in what is logged.
 */
#include "tesmo_desktop/features/home/services/startup_data_loader.h"
#include "platform/log.h"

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
#include "tesmo_desktop/features/home/services/startup_data.h"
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

void logLine(const QString& line) { qDebug().noquote() << platform::logSafe(line); }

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
      // Whole numbers can arrive as doubles, so the text decides: 1.5 is logged as double, and a
      // value whose text has no point as int.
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

// One run of the load: what it reads and what it has decided so far.
struct Run {
  int number = 0;
  // Points at the loader's counter of started loads. The run compares its own number with it to
  // learn whether a newer load has begun.
  std::shared_ptr<int> latest;
  StartupDataLoader::Layout layout = StartupDataLoader::Layout::compact;
  StartupDataReceivers r;
  QString host;
  QString tag;  // the log prefix of the layout
  QString error;
  std::optional<QString> auxStatus;
  // The agent's status events seen before the index was asked for: the index's status code
  // is no newer than that.
  quint64 auxSequence = 0;
  int timeLimitMs = 0;

  bool navigation() const { return layout == StartupDataLoader::Layout::navigation; }
  bool compact() const { return layout == StartupDataLoader::Layout::compact; }
  // When load 3 is waiting and load 4 starts, the counter reads 4, so load 3 sees 4 != 3 and
  // stops.
  bool superseded() const { return *latest != number; }
};

enum class Step { done, failed, timedOut, superseded };

// Fetches, decodes and hands out one answer; the agent status load that ends every run is the caller's.
QCoro::Task<Step> handOut(std::shared_ptr<Run> run) {
  auto fail = [&run](const QString& error) {
    run->error = error;
    return Step::failed;
  };
  const auto url = tenantUrl(run->host, QStringLiteral("/api/index"));
  if (!url) co_return fail(QStringLiteral("invalid tenant host"));
  const HttpResponse response = co_await ApiClient::get(*url, run->timeLimitMs);
  // This comes before the error checks, so an outdated run ends as superseded even if its request
  // failed or timed out.
  if (run->superseded()) co_return Step::superseded;
  if (response.timedOut) {
    // Dividing by 1000.0 keeps fractions, so a limit of 1500 ms reads as 1.5 s. A timeout has its
    // own step because load() reports it as a separate outcome.
    run->error = QStringLiteral("no answer within %1 s").arg(run->timeLimitMs / 1000.0);
    co_return Step::timedOut;
  }
  if (response.failed()) co_return fail(response.error);
  if (run->compact()) {
    logLine(QStringLiteral("MainLayout /api/index → status=%1 bodyLength=%2").arg(response.status).arg(response.body.size()));
  }
  // Any other status fails the run, including other success codes such as 204.
  if (response.status != 200) co_return fail(QStringLiteral("HTTP %1").arg(response.status));

  auto read = StartupData::read(response.body);
  if (const QString* error = std::get_if<QString>(&read)) co_return fail(*error);
  const StartupData d = std::get<StartupData>(std::move(read));
  const QVariantMap& data = d.map;
  const StartupDataReceivers& r = run->r;

  // Identity, chat settings, branding, schedule access.
  if (r.sip || r.socket) applyApiIndexIdentity(d.object, r.sip.data(), r.socket.data());
  if (r.chat) r.chat->loadSettings(data);
  co_await BrandingService::instance().saveFromApiIndex(data);
  // Saving the branding is waited for, and a newer load can start in that time. Without this check
  // the older answer could overwrite parts the newer one has already handed out.
  if (run->superseded()) co_return Step::superseded;
  if (run->navigation()) {
    MeetScheduleAccess::instance().loadFromApiIndex(data, run->host,
                                                    platform::Preferences::instance().getString(QStringLiteral("user_email")));
  }

  // Call profiles (not waited for).
  if (d.callProfilesInvalid) co_return fail(QStringLiteral("callprofiles is not an object"));
  if (d.callProfiles && r.callProfiles) {
    // The compact layout passes no profile index, even when the answer holds one.
    r.callProfiles->loadFromApiData(*d.callProfiles, run->navigation() ? d.profileStatus : std::nullopt);
  }

  if (run->navigation()) {
    const QVariant& value = d.supervisorValue;
    logLine(QStringLiteral("supervisor field: %1 (%2)")
                .arg(value.isNull() || !value.isValid() ? QStringLiteral("null") : asText(value), typeName(value)));
    // Called even when the field is absent; supervisorFlag() then decides what the missing value
    // means.
    if (r.supervisor) r.supervisor->loadFromApiData(d.supervisor);
  }

  // Presence keys, extension directory, favourites and teams, chat agents.
  if (d.blf && r.blf) r.blf->loadBlfConfig(d.blf->first, d.blf->second);
  // The directory feeds two receivers independently. Favourites and teams go only with a directory
  // and only in the navigation layout, and they are passed as optionals, so either may be empty.
  if (d.directory) {
    if (r.blf) {
      r.blf->loadExtensions(*d.directory);
      if (run->navigation()) r.blf->loadTeamDirectory(d.favorites, d.teams);
    }
    if (r.chat) r.chat->loadAgents(*d.directory);
  }

  // Outbound caller IDs (waited for).
  if (d.outboundDids && r.outboundDids) {
    co_await r.outboundDids->loadFromApiData(*d.outboundDids, d.outboundCallerId);
    // The second wait after the download needs the same check, since the agent's identifiers and
    // queues below belong to the newest answer only.
    if (run->superseded()) co_return Step::superseded;
  }

  // The agent's identifiers and queues.
  if (run->compact()) {
    logLine(QStringLiteral("MainLayout /api/index keys: ") + listText(data.keys()));
    logLine(QStringLiteral("MainLayout: agentuuid=%1 agentuuid2=%2 auxcodeStatus=%3")
                .arg(d.agentUuid,
                     d.agentUuid2List ? listText(d.agentUuid2.toStringList()) : asText(d.agentUuid2),
                     asText(data.value(QStringLiteral("auxcodeStatus")))));
  }
  // An empty identifier is not passed on, so the service keeps what it had.
  if (!d.agentUuid.isEmpty() && r.auxCodes) r.auxCodes->setAgentUuid(d.agentUuid);
  if (d.agentUuid2List && r.auxCodes) r.auxCodes->loadAgentUuids(*d.agentUuid2List);

  if (d.agents5 && r.supervisor) r.supervisor->loadAgentUuidMap(*d.agents5);
  // The extension comes from the preferences and matters only when the answer names no agent
  // identifier directly.
  const StartupUserSets sets =
      StartupData::deriveUserSets(data, platform::Preferences::instance().getString(QStringLiteral("sip_extension")));
  if (run->compact()) {
    logLine(QStringLiteral("MainLayout: userAgentUuids=%1 userQueueExtensions=%2")
                .arg(listText(sets.userAgentUuids), listText(sets.userQueueExtensions)));
  }
  // Chat and queue statistics receive the set even when it is empty, unlike the parts above that
  // are skipped when absent.
  if (r.chat) r.chat->loadAssignedQueueIds(sets.userQueueExtensions);
  if (r.queueStats) {
    r.queueStats->setUserQueueExtensions(QSet<QString>(sets.userQueueExtensions.cbegin(), sets.userQueueExtensions.cend()));
  }

  if (d.queues) {
    if (r.chat) r.chat->loadQueues(*d.queues);
    // The call session service is not among the receivers; it is looked up at this moment and may
    // not exist.
    if (CallSessionService* calls = CallSessionService::current()) calls->loadQueues(*d.queues);
    // Chat and the call session get every queue, while the agent status service gets only those of
    // the user, which is why the user sets have to be derived first.
    if (r.auxCodes) r.auxCodes->loadQueues(StartupData::userQueues(*d.queues, sets.userQueueExtensions));
  }

  // The agent status code, and the queue scripts.
  run->auxStatus = d.auxStatus;
  if (run->navigation() && d.queueScripts && r.scripts) r.scripts->loadFromApiData(*d.queueScripts);
  co_return Step::done;
}

}  // namespace

StartupDataLoader::StartupDataLoader(Layout layout, StartupDataReceivers receivers, QObject* parent)
    : QObject(parent), layout_(layout), receivers_(std::move(receivers)) {}

// The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
// handle, and the result arrives through loadFinished.
void StartupDataLoader::start() { load(); }

QCoro::Task<void> StartupDataLoader::load() {
  // The run keeps copies of everything it needs: a layout that goes away meanwhile does not
  // stop the hand-out to the long-lived services.
  QPointer<StartupDataLoader> self(this);
  auto run = std::make_shared<Run>();
  run->number = ++shared_->latest;
  // This shared_ptr points at the counter but owns the whole shared block, so the counter stays
  // readable after the loader has been destroyed.
  run->latest = std::shared_ptr<int>(shared_, &shared_->latest);
  run->layout = layout_;
  run->r = receivers_;
  run->host = platform::Preferences::instance().getString(QStringLiteral("sip_domain"));
  run->tag = layout_ == Layout::compact ? QStringLiteral("MainLayout") : QStringLiteral("MainLayoutV2");
  run->timeLimitMs = timeLimitMs_;
  // Read before the request goes out, so that the service can compare status events arriving
  // during the download with this number.
  if (const AuxCodeService* aux = run->r.auxCodes.data()) run->auxSequence = aux->statusSequence();
  const int number = run->number;

  Outcome outcome = Outcome::handedOut;
  if (run->host.isEmpty()) {
    // Without a host nothing is requested and the agent status load is left out as well. No wait
    // occurs on this path, so loadFinished is emitted before load() returns.
    outcome = Outcome::skipped;
  } else {
    const Step step = co_await handOut(run);
    if (step == Step::superseded) {
      // A superseded run leaves the agent status load to the newer one.
      logLine(run->tag + QStringLiteral(": /api/index load %1 dropped, a newer load has started").arg(number));
      outcome = Outcome::superseded;
    } else {
      if (step == Step::failed || step == Step::timedOut) {
        logLine(run->tag + QStringLiteral("._loadApiIndex error: ") + run->error);
        // After a failure the status load below still runs, but without a code from the answer.
        run->auxStatus.reset();
        outcome = step == Step::timedOut ? Outcome::timedOut : Outcome::failed;
      }
      // The pointer is read anew after the download, because the service may have been destroyed
      // in the meantime.
      if (AuxCodeService* aux = run->r.auxCodes.data()) co_await aux->load(run->auxStatus, run->auxSequence);
    }
  }
  // The loader may have gone during the waits; the hand-out is complete then, and only the signal
  // is dropped.
  if (self) Q_EMIT self->loadFinished(number, outcome);
}

StartupUserSets StartupDataLoader::deriveUserSets(const QVariantMap& data, const QString& sipExtension) {
  return StartupData::deriveUserSets(data, sipExtension);
}

bool StartupDataLoader::supervisorFlag(const QVariant& value) { return StartupData::supervisorFlag(value); }

}  // namespace tesmo
