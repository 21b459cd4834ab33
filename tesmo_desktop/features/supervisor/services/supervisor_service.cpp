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

bool SupervisorService::supervisorAction(const QString& action, const QString& servingAgent) {
  if (action != SupervisorAction::bargeIn && action != SupervisorAction::whisper &&
      action != SupervisorAction::observe) {
    log(QStringLiteral("unknown supervisor request ") + action);
    return false;
  }
  const QString extension = extensionFor(servingAgent);
  if (extension.isEmpty()) {
    log(QStringLiteral("cannot resolve extension for ") + servingAgent);
    return false;
  }
  log(QStringLiteral("%1 for agent %2 (extension %3)").arg(action, servingAgent, extension));
  if (!socket_ || !socket_->emitSupervisorAction(action, extension)) {
    // Nothing went out, so nothing is going on: the wallboard must not show a request as active.
    log(QStringLiteral("%1 not sent — channel down").arg(action));
    return false;
  }
  activeSession_ = SupervisorSession{action, servingAgent};
  Q_EMIT changed();
  return true;
}

void SupervisorService::clearActiveSession() {
  if (!activeSession_) return;
  activeSession_.reset();
  Q_EMIT changed();
}

void SupervisorService::clearBoards() {
  calls_.clear();
  agentboard_.clear();
  activeSession_.reset();
  Q_EMIT changed();
}

void SupervisorService::onCallboard(const QList<QVariantMap>& rows) {
  QList<QueueCall> next;
  next.reserve(rows.size());
  for (const QVariantMap& row : rows) next.append(QueueCall::fromJson(row));
  calls_ = std::move(next);
  if (activeSession_) {
    const QString agent = activeSession_->agentUuid;
    const bool live = std::any_of(calls_.cbegin(), calls_.cend(), [&agent](const QueueCall& c) {
      return c.servingAgent == agent && !c.isAbandoned();
    });
    if (!live) activeSession_.reset();
  }
  Q_EMIT changed();
}

void SupervisorService::onAgentboard(const QMap<QString, QString>& names) {
  agentboard_ = names;
  Q_EMIT changed();
}

void SupervisorService::onCallEvent(const CallEvent& event) {
  if (event.status == CallStatus::ended || event.status == CallStatus::failed) clearActiveSession();
}

}  // namespace tesmo
