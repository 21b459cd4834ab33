/*
 * Settles which status code the agent has, overall and in each queue, from REST answers, saved
 * preferences and real-time events. load() fetches the code list and derives the codes from it,
 * setAuxCode() applies a choice once the tenant took it, and handleStatusEvent() applies changes
 * made elsewhere. They share current_ and queueCodes_, and both requests finish by replaying the
 * events that overtook them. loadQueues() has to come before load(), which fills the per-queue
 * codes by walking queues_. Events count when they name one of the agent's ids, so those ids are
 * gathered here too.
 */
#include "tesmo_desktop/features/aux_codes/services/aux_code_service.h"
#include "platform/log.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <algorithm>

#include <QDebug>
#include "platform/preferences.h"
#include "tesmo_desktop/core/network/api_client.h"
#include "tesmo_desktop/core/network/tenant_url.h"
#include "tesmo_desktop/core/realtime/socket_service.h"
#include "tesmo_desktop/core/telephony/sip_status_source.h"
#include "tesmo_desktop/core/utils/lenient_json.h"

namespace tesmo {
namespace {

// Failures are reported under the name of the operation.
void logError(const QString& error) { qDebug().noquote() << QStringLiteral("AuxCodeService.load error: ") + platform::logSafe(error); }

// The saved agent identifiers: a JSON list of texts (a stored list of texts is read too).
QStringList savedAgentUuids() {
  // The type of the stored value decides how it is read. Text that is not a JSON array, or no
  // value at all, gives an empty list, because the parser then returns a document without an
  // array.
  const QVariant stored = platform::Preferences::instance().value(AuxCodeService::kAgentUuidsKey);
  QVariantList items;
  if (stored.typeId() == QMetaType::QStringList || stored.typeId() == QMetaType::QVariantList) {
    items = stored.toList();
  } else {
    items = QJsonDocument::fromJson(stored.toString().toUtf8()).array().toVariantList();
  }
  QStringList out;
  for (const QVariant& item : items) {
    // The order is kept while blanks and repeats drop out: " a ", "a" and "" leave just "a".
    const QString t = asText(item).trimmed();
    if (!t.isEmpty() && !out.contains(t)) out << t;
  }
  return out;
}

void logLine(const QString& text) { qDebug().noquote() << QStringLiteral("AuxCodeService: ") + platform::logSafe(text); }

QString listText(const QStringList& items) { return QStringLiteral("[") + items.join(QStringLiteral(", ")) + QLatin1Char(']'); }

}  // namespace

AuxCodeService::AuxCodeService(SipStatusSource* sip, SocketService* socket, QObject* parent)
    : QObject(parent), sip_(sip) {
  if (socket) connect(socket, &SocketService::statusEvent, this, &AuxCodeService::handleStatusEvent);
  if (sip) connect(sip, &SipStatusSource::statusChanged, this, &AuxCodeService::onSipStatus);
}

QString AuxCodeService::tenantHost() const {
  return platform::Preferences::instance().getString(QStringLiteral("sip_domain"));
}

void AuxCodeService::onSipStatus(AppConnectionStatus status) {
  // Other statuses leave the ids alone.
  if (status == AppConnectionStatus::notLoggedIn) forgetAgent();
}

void AuxCodeService::forgetAgent() {
  // Taken before the lists are cleared, so a repeated signed-out status logs nothing the second
  // time.
  const bool had = !agentUuid_.isEmpty() || !agentUuids_.isEmpty() || !learntUuids_.isEmpty();
  agentUuid_.clear();
  agentUuids_.clear();
  learntUuids_.clear();
  // A request still out at sign-out would otherwise replay the old agent's events when it answers.
  // The counter itself is not reset, so numbers noted earlier still compare correctly.
  latestEvents_.clear();
  if (had) logLine(QStringLiteral("agent ids forgotten at sign-out"));
}

AuxCodeService::StatusTone AuxCodeService::statusTone(const QString& name) {
  // The order of the tests matters. "Available" must match as a whole, so "Not available" falls to
  // other, and busy is tested before away, so "Busy on break" counts as busy.
  const QString n = name.toLower();
  if (n == QLatin1String("available")) return StatusTone::available;
  if (n.contains(QLatin1String("busy"))) return StatusTone::busy;
  if (n.contains(QLatin1String("away")) || n.contains(QLatin1String("break"))) return StatusTone::away;
  return StatusTone::other;
}

QStringList AuxCodeService::agentUuids() const {
  // With "a, b" from the start-up data and "b, c" learnt, the result is "a, b, c". The id in
  // agentUuid_ is not added.
  QStringList all = agentUuids_;
  for (const QString& id : learntUuids_) {
    if (!all.contains(id)) all << id;
  }
  return all;
}

bool AuxCodeService::isMine(const QString& agent) const {
  // The test for empty comes first because agentUuid_ starts out empty, and an event without an
  // agent would otherwise match it.
  return !agent.isEmpty() && (agent == agentUuid_ || agentUuids_.contains(agent) || learntUuids_.contains(agent));
}

// A miss returns a code with empty fields, so callers go by *found. The pointer is written on both
// paths and must not be null.
AuxCode AuxCodeService::codeWithId(const QString& id, bool* found) const {
  for (const AuxCode& code : codes_) {
    if (code.auxcodeUuid == id) {
      *found = true;
      return code;
    }
  }
  *found = false;
  return {};
}

AuxCode AuxCodeService::codeForQueue(const QString& queueExtension) const {
  // A queue without an entry follows the overall code.
  return queueCodes_.value(queueExtension, current_);
}

void AuxCodeService::loadAgentUuids(const QVariantList& uuids) {
  QStringList out;
  for (const QVariant& item : uuids) out << asText(item);
  // Learnt ids are left in place; they live in their own list.
  agentUuids_ = out;
}

void AuxCodeService::loadQueues(const QVariantList& queues) {
  QList<QueueInfo> out;
  for (const QVariant& item : queues) {
    if (item.typeId() != QMetaType::QVariantMap) continue;
    const QVariantMap map = item.toMap();
    QueueInfo q{asText(map.value(QStringLiteral("queue_extension"))), asText(map.value(QStringLiteral("queue_name")))};
    // The extension is the key in queueCodes_ and the tail of the preference key, so a queue
    // without one could not be told apart.
    if (q.queueExtension.isEmpty()) continue;
    out.append(q);
  }
  // queueCodes_ keeps its old entries until load() rebuilds it from this list.
  queues_ = out;
  Q_EMIT changed();
}

// A failed fetch does not end the load: the codes known before stay, and the current code is still
// settled from them, so loading_ is reset and changed() sent on this path too.
QCoro::Task<void> AuxCodeService::load(std::optional<QString> currentCodeId, std::optional<quint64> requestedAt) {
  auto& prefs = platform::Preferences::instance();
  const QString host = prefs.getString(QStringLiteral("sip_domain"));
  if (host.isEmpty()) co_return;
  // What the answer and the given code say is as old as their requests.
  const quint64 asOf = requestedAt.value_or(statusSequence_);
  // The service can be destroyed while the request is out, so this pointer is checked before any
  // member is touched again.
  QPointer<AuxCodeService> self(this);
  loading_ = true;
  Q_EMIT changed();

  const auto url = tenantUrl(host, QStringLiteral("/api/auxcodes/1"));
  if (!url) {
    logError(QStringLiteral("invalid tenant host"));
  } else {
    const HttpResponse response = co_await ApiClient::get(*url);
    if (!self) co_return;
    if (response.failed()) {
      logError(response.error);
    } else if (response.status == 200) {
      const QJsonObject body = QJsonDocument::fromJson(response.body).object();
      // Status 200 alone is not enough. A body that is not a JSON object parses to an empty one
      // and ends in the log line below.
      if (asText(body.value(QStringLiteral("result"))) == QLatin1String("success")) {
        QList<AuxCode> codes;
        for (const QJsonValue& item : body.value(QStringLiteral("content")).toArray()) {
          const QJsonObject o = item.toObject();
          AuxCode code{asText(o.value(QStringLiteral("auxcode_uuid"))), asText(o.value(QStringLiteral("auxcode_status")))};
          if (!item.isObject() || code.auxcodeUuid.isEmpty()) continue;
          codes.append(code);
        }
        // A successful answer replaces the list even when it is empty.
        codes_ = codes;
      } else {
        logError(QStringLiteral("unexpected answer"));
      }
    } else {
      logError(QStringLiteral("HTTP %1").arg(response.status));
    }
  }

  // The current code overall.
  bool found = false;
  // The given id wins over the saved one, and the first code is the last resort. With codes A and
  // B, a given id C is unknown, so A becomes current and is saved. With no given id and B saved, B
  // is taken. With neither and no codes, current_ stays as it was.
  if (currentCodeId && !currentCodeId->isEmpty()) {
    AuxCode chosen = codeWithId(*currentCodeId, &found);
    if (!found) chosen = codes_.isEmpty() ? AuxCode::available() : codes_.first();
    current_ = chosen;
    // An empty id (no codes at all) does not replace the user's earlier choice.
    if (!chosen.auxcodeUuid.isEmpty()) prefs.setString(kCodeKey, chosen.auxcodeUuid);
  } else if (const QString saved = prefs.getString(kCodeKey); !saved.isEmpty()) {
    AuxCode chosen = codeWithId(saved, &found);
    // The fallback is not saved here, so the user's choice applies again if the tenant lists that
    // code later.
    if (!found) chosen = codes_.isEmpty() ? AuxCode::available() : codes_.first();
    current_ = chosen;
  } else if (!codes_.isEmpty()) {
    current_ = codes_.first();
  }

  // The code of each of the agent's queues.
  QHash<QString, AuxCode> perQueue;
  for (const QueueInfo& q : queues_) {
    const QString saved = prefs.getString(kQueueCodeKeyPrefix + q.queueExtension);
    AuxCode code = saved.isEmpty() ? AuxCode() : codeWithId(saved, &found);
    // found counts only when an id was saved: for an empty one no lookup ran, and the flag still
    // holds the result of an earlier lookup.
    perQueue.insert(q.queueExtension, !saved.isEmpty() && found ? code : current_);
  }
  // Replacing the whole table drops queues the agent has left. It must precede the replay, which
  // skips queues without an entry.
  queueCodes_ = perQueue;
  // The agent's own changes that arrived meanwhile are newer than all of the above.
  replayEventsAfter(asOf);

  loading_ = false;
  Q_EMIT changed();

  if (agentUuid_.isEmpty() && agentUuids_.isEmpty() && learntUuids_.isEmpty()) {
    // Restored ids go into the learnt list, so sign-out clears them and the next learnt id is
    // saved together with them.
    learntUuids_ = savedAgentUuids();
    if (!learntUuids_.isEmpty()) logLine(QStringLiteral("restored agent UUIDs from prefs: ") + listText(learntUuids_));
  }
}

// False covers a missing or invalid host, a failed request and a status other than 200; in these
// cases codes and preferences stay untouched.
QCoro::Task<bool> AuxCodeService::setAuxCode(AuxCode code, QString queueExtension) {
  const QString host = tenantHost();
  if (host.isEmpty()) co_return false;
  const auto url = tenantUrl(host, QStringLiteral("/api/auxcodes"));
  if (!url) co_return false;
  QPointer<AuxCodeService> self(this);
  // Noted before the request goes out, so an event that arrives during the wait has a higher
  // number and is replayed.
  const quint64 asOf = statusSequence_;
  // The tenant reads the fields in this order.
  const HttpResponse response = co_await ApiClient::postForm(*url, {{QStringLiteral("auxcode_type"), QStringLiteral("3")},
                                                                     {QStringLiteral("auxcode_uuid"), code.auxcodeUuid},
                                                                     {QStringLiteral("auxcode_status"), code.auxcodeStatus},
                                                                     {QStringLiteral("queue_extension"), queueExtension}});
  if (!self) co_return false;
  if (response.failed()) {
    qDebug().noquote() << QStringLiteral("AuxCodeService.setAuxCode error: ") + platform::logSafe(response.error);
    co_return false;
  }
  if (response.status != 200) {
    qDebug().noquote() << QStringLiteral("AuxCodeService.setAuxCode failed: %1").arg(response.status);
    co_return false;
  }
  auto& prefs = platform::Preferences::instance();
  if (queueExtension == kGlobalQueue) {
    applyGlobal(code);
  } else {
    queueCodes_.insert(queueExtension, code);
    prefs.setString(kQueueCodeKeyPrefix + queueExtension, code.auxcodeUuid);
    syncGlobalIfAllQueuesMatch();
  }
  // A change made elsewhere after this request went out stands.
  replayEventsAfter(asOf);
  Q_EMIT changed();
  co_return true;
}

// Without its saved key a queue takes the overall code at the next load().
void AuxCodeService::removeQueueKeys() {
  auto& prefs = platform::Preferences::instance();
  for (const QueueInfo& q : queues_) prefs.remove(kQueueCodeKeyPrefix + q.queueExtension);
}

// The overall code overrides the queues: with 100 on Available and 200 on Away, applying Busy
// turns both to Busy. Existing entries change, but none is added.
void AuxCodeService::applyGlobal(const AuxCode& code) {
  current_ = code;
  for (auto it = queueCodes_.begin(); it != queueCodes_.end(); ++it) it.value() = code;
  platform::Preferences::instance().setString(kCodeKey, code.auxcodeUuid);
  removeQueueKeys();
}

// Once the queues agree, their code becomes the overall one. With 100 on Busy and 200 on Available
// nothing happens; when 200 turns Busy, current_ does too. An agent with a single queue entry
// therefore changes the overall code with it.
void AuxCodeService::syncGlobalIfAllQueuesMatch() {
  // The first entry is read next, which an empty table does not have.
  if (queues_.isEmpty() || queueCodes_.isEmpty()) return;
  const QString first = queueCodes_.constBegin().value().auxcodeUuid;
  for (const AuxCode& code : std::as_const(queueCodes_)) {
    if (code.auxcodeUuid != first) return;
  }
  current_ = queueCodes_.constBegin().value();
  platform::Preferences::instance().setString(kCodeKey, current_.auxcodeUuid);
  removeQueueKeys();
}

void AuxCodeService::learnAgentUuid(const QString& agent) {
  // Keeps the list free of repeats and spares a preference write for events of a known id.
  if (isMine(agent)) return;
  learntUuids_.append(agent);
  logLine(QStringLiteral("learnt agent UUID ") + agent + QStringLiteral(" from an event of the own extension"));
  platform::Preferences::instance().setString(
      kAgentUuidsKey, QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(learntUuids_)).toJson(QJsonDocument::Compact)));
}

// Events carry a code's name, not its id, so the list is searched without regard to case and the
// first match counts.
bool AuxCodeService::applyNamed(const QString& name, const QString& queue) {
  const auto it = std::find_if(codes_.cbegin(), codes_.cend(),
                               [&](const AuxCode& c) { return c.auxcodeStatus.compare(name, Qt::CaseInsensitive) == 0; });
  if (it == codes_.cend()) return false;
  if (queue == kGlobalQueue) {
    applyGlobal(*it);
    return true;
  }
  if (!queueCodes_.contains(queue)) return true;  // a queue the agent is not shown in
  queueCodes_.insert(queue, *it);
  platform::Preferences::instance().setString(kQueueCodeKeyPrefix + queue, it->auxcodeUuid);
  syncGlobalIfAllQueuesMatch();
  return true;
}

void AuxCodeService::replayEventsAfter(quint64 sequence) {
  QList<std::pair<QString, OwnEvent>> newer;
  for (auto it = latestEvents_.cbegin(); it != latestEvents_.cend(); ++it) {
    if (it->sequence > sequence) newer.append({it.key(), it.value()});
  }
  // The table has no order of its own, and the result depends on it. If "0" went to Busy as event
  // 5 and queue 100 to Away as event 6, the reverse order would leave 100 on Busy, since an
  // overall code overwrites the queues.
  std::sort(newer.begin(), newer.end(), [](const auto& a, const auto& b) { return a.second.sequence < b.second.sequence; });
  for (const auto& [queue, event] : newer) applyNamed(event.name, queue);
}

void AuxCodeService::handleStatusEvent(const QVariantMap& event) {
  if (!event.contains(QStringLiteral("agent")) || !event.contains(QStringLiteral("auxcode"))) return;
  const QString agent = asText(event.value(QStringLiteral("agent")));
  if (agent.isEmpty()) return;
  const QString name = asText(event.value(QStringLiteral("auxcode")));

  // An event of this user's own extension names one of this user's agent ids.
  const QString own = sip_ && !sip_->extension().isEmpty()
                          ? sip_->extension()
                          : platform::Preferences::instance().getString(QStringLiteral("sip_extension"));
  // Learning precedes the ownership test, so the very event that reveals an id is applied as well.
  if (!own.isEmpty() && asText(event.value(QStringLiteral("extension"))) == own) learnAgentUuid(agent);
  if (!isMine(agent)) return;

  const QVariant queueValue = event.value(QStringLiteral("queue_extension"));
  // A missing or null queue means the overall code.
  const QString queue = queueValue.isValid() && !queueValue.isNull() ? asText(queueValue) : kGlobalQueue;
  // Kept also while the codes are unknown: a load that answers later applies it on top.
  latestEvents_.insert(queue, OwnEvent{name, ++statusSequence_});
  if (applyNamed(name, queue)) Q_EMIT changed();
}

}  // namespace tesmo
