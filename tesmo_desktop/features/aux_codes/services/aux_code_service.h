#pragma once
// The agent's status codes: the tenant's list of codes, the agent's current code overall and
// per queue, the agent's queues and the agent's identifiers.
#include <QHash>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <optional>
#include <qcoro/qcorotask.h>

#include "tesmo_desktop/features/aux_codes/models/aux_code.h"

namespace tesmo {

class AuxCodeService : public QObject {
  Q_OBJECT
 public:
  static inline const QString kCodeKey = QStringLiteral("tesmo_aux_code_uuid");
  static inline const QString kQueueCodeKeyPrefix = QStringLiteral("tesmo_aux_code_queue_");
  static inline const QString kAgentUuidsKey = QStringLiteral("tesmo_agent_uuids");

  using QObject::QObject;

  // The agent's own identifier; the start-up data assigns it directly when it has one.
  const QString& agentUuid() const { return agentUuid_; }
  void setAgentUuid(const QString& uuid) { agentUuid_ = uuid; }
  const QStringList& agentUuids() const { return agentUuids_; }
  const QList<QueueInfo>& queues() const { return queues_; }
  const QList<AuxCode>& codes() const { return codes_; }
  const AuxCode& current() const { return current_; }
  // The code of one of the agent's queues (the overall code when none was chosen for it).
  AuxCode codeForQueue(const QString& queueExtension) const;
  bool isLoading() const { return loading_; }

  // Replaces the agent's further identifiers; no notification.
  void loadAgentUuids(const QVariantList& uuids);
  // Replaces the agent's queues with the object items that name an extension.
  void loadQueues(const QVariantList& queues);
  // Fetches the tenant's codes and settles the current code: the given code id when given,
  // else the saved choice. Nothing happens without a tenant host.
  QCoro::Task<void> load(std::optional<QString> currentCodeId = std::nullopt);

 Q_SIGNALS:
  void changed();

 private:
  AuxCode codeWithId(const QString& id, bool* found) const;

  QString agentUuid_;
  QStringList agentUuids_;
  QList<QueueInfo> queues_;
  QList<AuxCode> codes_;
  AuxCode current_ = AuxCode::available();
  QHash<QString, AuxCode> queueCodes_;
  bool loading_ = false;
};

}  // namespace tesmo
