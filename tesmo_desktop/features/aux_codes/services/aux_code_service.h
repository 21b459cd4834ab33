#pragma once
// The agent's status codes: the tenant's list of codes, the agent's current code overall and
// per queue, the agent's queues and the agent's identifiers. Codes are set through the tenant
// REST interface; the real-time channel's "status" events keep them current when they change
// elsewhere (the web app, a desk phone).
//
// The server names the agent in "status" events by an agent id, and a user can have several.
// They come from the start-up data; the ids of events that carry this user's own extension are
// learnt as they arrive (never by posting a code the user did not pick: signing in changes
// nothing on the server). The ids are forgotten at sign-out.
//
// Ordering: every own "status" event gets a sequence number. A REST answer (the code list with
// the start-up value, the answer to a set) is applied as of the moment its request went out,
// and the own events that arrived after that moment are applied again on top of it, so an
// answer never replaces a newer event.
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <optional>
#include <qcoro/qcorotask.h>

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
  // The queue extension that stands for the agent's overall code.
  static inline const QString kGlobalQueue = QStringLiteral("0");

  // Both sources are optional: without the softphone the ids are never forgotten by a
  // sign-out, without the channel no "status" event arrives.
  explicit AuxCodeService(SipStatusSource* sip = nullptr, SocketService* socket = nullptr, QObject* parent = nullptr);

  // The agent's own identifier; the start-up data assigns it directly when it has one.
  const QString& agentUuid() const { return agentUuid_; }
  void setAgentUuid(const QString& uuid) { agentUuid_ = uuid; }
  // The further ids: those of the start-up data, then those learnt from events.
  QStringList agentUuids() const;
  const QList<QueueInfo>& queues() const { return queues_; }
  const QList<AuxCode>& codes() const { return codes_; }
  const AuxCode& current() const { return current_; }
  // The code of one of the agent's queues (the overall code when none was chosen for it).
  AuxCode codeForQueue(const QString& queueExtension) const;
  // The per-queue codes that are known (set, loaded or told by the server).
  QHash<QString, AuxCode> queueStatuses() const { return queueCodes_; }
  bool isLoading() const { return loading_; }
  // The sequence number of the latest own "status" event. A caller that fetches data holding a
  // current code (the start-up data) takes it before its request and passes it to load().
  quint64 statusSequence() const { return statusSequence_; }

  // Replaces the agent's further identifiers; no notification.
  void loadAgentUuids(const QVariantList& uuids);
  // Replaces the agent's queues with the object items that name an extension.
  void loadQueues(const QVariantList& queues);
  // Fetches the tenant's codes and settles the current code: the given code id when given,
  // else the saved choice; own events newer than `requestedAt` (the sequence taken when the
  // code id was requested; default: now) win over both. Nothing happens without a tenant host.
  QCoro::Task<void> load(std::optional<QString> currentCodeId = std::nullopt,
                         std::optional<quint64> requestedAt = std::nullopt);
  // Sets the code overall (queue "0") or of one queue; the displayed codes change only when the
  // tenant accepts it. Returns whether it did.
  QCoro::Task<bool> setAuxCode(AuxCode code, QString queueExtension);
  // One "status" event of the real-time channel (also reached through the channel).
  void handleStatusEvent(const QVariantMap& event);
  // Forgets the agent's identifiers and the own events seen (sign-out).
  void forgetAgent();

  // The colour family of a code name: green for "available", orange for a busy code, amber for
  // away or a break, blue-grey for anything else.
  enum class StatusTone { available, busy, away, other };
  static StatusTone statusTone(const QString& name);

 Q_SIGNALS:
  void changed();

 private:
  AuxCode codeWithId(const QString& id, bool* found) const;
  QString tenantHost() const;
  bool isMine(const QString& agent) const;
  void applyGlobal(const AuxCode& code);
  // Applies a code by name to the overall code ("0") or one queue (a queue without an entry
  // keeps none); false when the tenant has no code of that name.
  bool applyNamed(const QString& name, const QString& queue);
  // Applies again, in their order, the latest own events that arrived after `sequence`.
  void replayEventsAfter(quint64 sequence);
  void learnAgentUuid(const QString& agent);
  void syncGlobalIfAllQueuesMatch();
  void removeQueueKeys();
  void onSipStatus(AppConnectionStatus status);

  // The latest own event of one scope (a queue, or "0" for the overall code).
  struct OwnEvent {
    QString name;
    quint64 sequence = 0;
  };

  QPointer<SipStatusSource> sip_;
  QString agentUuid_;
  QStringList agentUuids_;   // from the start-up data (replaced by each load)
  QStringList learntUuids_;  // from events of the own extension (kept until sign-out)
  QList<QueueInfo> queues_;
  QList<AuxCode> codes_;
  AuxCode current_ = AuxCode::available();
  QHash<QString, AuxCode> queueCodes_;
  bool loading_ = false;
  quint64 statusSequence_ = 0;
  QHash<QString, OwnEvent> latestEvents_;
};

}  // namespace tesmo
