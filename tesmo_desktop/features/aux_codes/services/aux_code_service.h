#pragma once
// The agent's status codes: the tenant's list of codes, the agent's current code overall and
// per queue, the agent's queues and the agent's identifiers. Codes are set through the tenant
// REST interface; the real-time channel's "status" events keep them current when they change
// elsewhere (the web app, a desk phone).
//
// The server names the agent in "status" events by an agent id, and a user can have several.
// They come from the start-up data; when it names none, the service re-posts the current
// code and learns the ids of the echoes that carry this user's own extension (only those:
// another agent who happens to pick the same code at that moment is not taken for this one).
// The ids are forgotten at sign-out.
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <optional>
#include <qcoro/qcorotask.h>

#include "socketio/scheduler.h"
#include "tesmo_desktop/core/telephony/call_types.h"
#include "tesmo_desktop/features/aux_codes/models/aux_code.h"

namespace tesmo {

class SipStatusSource;
class SocketService;

class AuxCodeService : public QObject {
  Q_OBJECT
 public:
  static inline const QString kCodeKey = QStringLiteral("tesmo_aux_code_uuid");
  static inline const QString kQueueCodeKeyPrefix = QStringLiteral("tesmo_aux_code_queue_");
  static inline const QString kAgentUuidsKey = QStringLiteral("tesmo_agent_uuids");
  static constexpr int kEchoWindowMs = 1500;
  // The queue extension that stands for the agent's overall code.
  static inline const QString kGlobalQueue = QStringLiteral("0");

  // Both sources are optional: without the softphone the ids are never forgotten by a
  // sign-out, without the channel no "status" event arrives.
  explicit AuxCodeService(SipStatusSource* sip = nullptr, SocketService* socket = nullptr, QObject* parent = nullptr);

  // The agent's own identifier; the start-up data assigns it directly when it has one.
  const QString& agentUuid() const { return agentUuid_; }
  void setAgentUuid(const QString& uuid) { agentUuid_ = uuid; }
  const QStringList& agentUuids() const { return agentUuids_; }
  const QList<QueueInfo>& queues() const { return queues_; }
  const QList<AuxCode>& codes() const { return codes_; }
  const AuxCode& current() const { return current_; }
  // The code of one of the agent's queues (the overall code when none was chosen for it).
  AuxCode codeForQueue(const QString& queueExtension) const;
  // The per-queue codes that are known (set, loaded or told by the server).
  QHash<QString, AuxCode> queueStatuses() const { return queueCodes_; }
  bool isLoading() const { return loading_; }
  // True while the service waits for or collects the echoes of its own re-post.
  bool echoCaptureRunning() const { return expectedEcho_.has_value(); }

  // Replaces the agent's further identifiers; no notification.
  void loadAgentUuids(const QVariantList& uuids);
  // Replaces the agent's queues with the object items that name an extension.
  void loadQueues(const QVariantList& queues);
  // Fetches the tenant's codes and settles the current code: the given code id when given,
  // else the saved choice. Nothing happens without a tenant host.
  QCoro::Task<void> load(std::optional<QString> currentCodeId = std::nullopt);
  // Sets the code overall (queue "0") or of one queue; the displayed codes change only when the
  // tenant accepts it. Returns whether it did.
  QCoro::Task<bool> setAuxCode(AuxCode code, QString queueExtension);
  // One "status" event of the real-time channel (also reached through the channel).
  void handleStatusEvent(const QVariantMap& event);
  // Forgets the agent's identifiers and any running echo capture (sign-out).
  void forgetAgent();

  // The colour family of a code name: green for "available", orange for a busy code, amber for
  // away or a break, blue-grey for anything else.
  enum class StatusTone { available, busy, away, other };
  static StatusTone statusTone(const QString& name);

  // The timers of the echo capture (tests: a manual clock).
  void setScheduler(socketio::Scheduler* scheduler) { echoTimer_.setScheduler(scheduler); }

 Q_SIGNALS:
  void changed();

 private:
  AuxCode codeWithId(const QString& id, bool* found) const;
  QString tenantHost() const;
  bool isMine(const QString& agent) const;
  void applyGlobal(const AuxCode& code);
  void syncGlobalIfAllQueuesMatch();
  void removeQueueKeys();
  QCoro::Task<void> silentPostForAgentUuid();
  void closeEchoWindow();
  void onSipStatus(AppConnectionStatus status);

  QPointer<SipStatusSource> sip_;
  QString agentUuid_;
  QStringList agentUuids_;
  QList<QueueInfo> queues_;
  QList<AuxCode> codes_;
  AuxCode current_ = AuxCode::available();
  QHash<QString, AuxCode> queueCodes_;
  bool loading_ = false;
  std::optional<QString> expectedEcho_;
  socketio::OneShotTimer echoTimer_;
};

}  // namespace tesmo
