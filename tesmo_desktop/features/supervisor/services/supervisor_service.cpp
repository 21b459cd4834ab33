#include "tesmo_desktop/features/supervisor/services/supervisor_service.h"

#include <QRegularExpression>
#include <QVariantMap>

#include "platform/log.h"
#include "tesmo_desktop/core/realtime/socket_service.h"
#include "tesmo_desktop/core/telephony/call_types.h"
#include "tesmo_desktop/core/utils/lenient_json.h"

namespace tesmo {
namespace {

const platform::Logger log(QStringLiteral("SupervisorService"));

bool isExtension(const QString& value) {
  static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
  return digits.match(value).hasMatch();
}

}  // namespace

SupervisorService::SupervisorService(SocketService* socket, CallEventSource* calls, QObject* parent)
    : QObject(parent), socket_(socket) {
  if (socket) {
    subscriptions_ << connect(socket, &SocketService::queueCallboard, this, &SupervisorService::onCallboard);
    subscriptions_ << connect(socket, &SocketService::queueAgentboard, this, &SupervisorService::onAgentboard);
  }
  if (calls) subscriptions_ << connect(calls, &CallEventSource::callEvent, this, &SupervisorService::onCallEvent);
}

SupervisorService::~SupervisorService() { dispose(); }

void SupervisorService::dispose() {
  for (const auto& c : std::as_const(subscriptions_)) QObject::disconnect(c);
  subscriptions_.clear();
}

void SupervisorService::loadFromApiData(bool isSupervisor) {
  if (isSupervisor_ == isSupervisor) return;
  isSupervisor_ = isSupervisor;
  Q_EMIT changed();
}

void SupervisorService::loadAgentUuidMap(const QVariantList& agents) {
  static const QRegularExpression label(QStringLiteral("^(.+?)\\s*\\(([0-9]+)\\)\\s*$"));
  QHash<QString, QString> extensions;
  QHash<QString, QString> names;
  for (const QVariant& item : agents) {
    if (item.typeId() != QMetaType::QVariantMap) continue;
    const QVariantMap map = item.toMap();
    if (map.isEmpty()) continue;
    const QString id = map.firstKey();
    if (id.isEmpty()) continue;
    const auto match = label.match(asText(map.first()));
    if (!match.hasMatch()) continue;
    extensions.insert(id, match.captured(2));
    names.insert(id, match.captured(1).trimmed());
  }
  agentExtensions_ = extensions;
  agentNames_ = names;
  Q_EMIT changed();
}

QList<QueueCall> SupervisorService::activeCalls() const {
  QList<QueueCall> out;
  for (const QueueCall& c : calls_) {
    if (!c.isAbandoned()) out.append(c);
  }
  return out;
}

QList<QueueCall> SupervisorService::abandonedCalls() const {
  QList<QueueCall> out;
  for (const QueueCall& c : calls_) {
    if (c.isAbandoned()) out.append(c);
  }
  return out;
}

QString SupervisorService::agentDisplayName(const QString& servingAgent) const {
  if (servingAgent.isEmpty()) return QStringLiteral("Waiting");
  const QString name = agentNames_.value(servingAgent);
  if (!name.isEmpty()) return name;
  const QString boardName = agentboard_.value(servingAgent);
  if (!boardName.isEmpty()) return boardName;
  return servingAgent;
}

QString SupervisorService::extensionFor(const QString& servingAgent) const {
  const auto known = agentExtensions_.constFind(servingAgent);
  if (known != agentExtensions_.cend()) return *known;
  // A board that names the agent by extension needs no look-up; an identifier the start-up
  // data does not know is no extension, and the exchange would take it as a number to ring.
  return isExtension(servingAgent) ? servingAgent : QString();
}

std::optional<QueueCall> SupervisorService::callWithKey(const QString& callKey) const {
  for (const QueueCall& c : calls_) {
    if (c.callKey() == callKey) return c;
  }
  return std::nullopt;
}

SupervisorRequest SupervisorService::supervisorAction(const QString& action, const QueueCall& chosen) {
  if (action != SupervisorAction::bargeIn && action != SupervisorAction::whisper &&
      action != SupervisorAction::observe) {
    log(QStringLiteral("unknown supervisor request ") + action);
    return SupervisorRequest::unknownAction;
  }
  // The board may have moved on since the user chose the call: the agent must still be on it.
  const std::optional<QueueCall> now = callWithKey(chosen.callKey());
  if (!now || !now->isAnswered() || now->servingAgent != chosen.servingAgent || chosen.servingAgent.isEmpty()) {
    log(QStringLiteral("%1 not sent — the agent %2 is no longer on call %3").arg(action, chosen.servingAgent, chosen.callKey()));
    return SupervisorRequest::callChanged;
  }
  const QString servingAgent = now->servingAgent;
  const QString extension = extensionFor(servingAgent);
  if (extension.isEmpty()) {
    log(QStringLiteral("cannot resolve extension for ") + servingAgent);
    return SupervisorRequest::noExtension;
  }
  log(QStringLiteral("%1 for agent %2 (extension %3) on call %4").arg(action, servingAgent, extension, now->callKey()));
  if (!socket_ || !socket_->emitSupervisorAction(action, extension)) {
    // Nothing went out, so nothing is going on: the wallboard must not show a request as active.
    log(QStringLiteral("%1 not sent — channel down").arg(action));
    return SupervisorRequest::notConnected;
  }
  // A request that replaces another goes on over the same calls (the exchange switches the
  // supervisor's leg); a first one starts after the calls under way now.
  if (!activeSession_) callsBeforeSession_ = liveCalls_;
  activeSession_ = SupervisorSession{action, servingAgent, now->callKey()};
  Q_EMIT changed();
  return SupervisorRequest::sent;
}

void SupervisorService::clearActiveSession() {
  callsBeforeSession_.clear();
  if (!activeSession_) return;
  activeSession_.reset();
  Q_EMIT changed();
}

void SupervisorService::clearBoards() {
  calls_.clear();
  agentboard_.clear();
  activeSession_.reset();
  callsBeforeSession_.clear();
  Q_EMIT changed();
}

void SupervisorService::onCallboard(const QList<QVariantMap>& rows) {
  QList<QueueCall> next;
  next.reserve(rows.size());
  for (const QVariantMap& row : rows) next.append(QueueCall::fromJson(row));
  calls_ = std::move(next);
  if (activeSession_) {
    // The session lasts while its call is on the board, not abandoned, with the same agent.
    const std::optional<QueueCall> call = callWithKey(activeSession_->callKey);
    if (!call || call->isAbandoned() || call->servingAgent != activeSession_->agentUuid) activeSession_.reset();
  }
  Q_EMIT changed();
}

void SupervisorService::onAgentboard(const QMap<QString, QString>& names) {
  agentboard_ = names;
  Q_EMIT changed();
}

void SupervisorService::onCallEvent(const CallEvent& event) {
  const bool ends = event.status == CallStatus::ended || event.status == CallStatus::failed;
  if (!ends) {
    liveCalls_.insert(event.callId);
    return;
  }
  liveCalls_.remove(event.callId);
  // A call that was already under way when the request went out is not the session's.
  if (callsBeforeSession_.remove(event.callId)) return;
  if (activeSession_) log(QStringLiteral("call %1 ended: the %2 session ends with it").arg(event.callId, activeSession_->action));
  clearActiveSession();
}

}  // namespace tesmo
