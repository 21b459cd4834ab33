#pragma once
// What the supervisor side of the agent desk knows from the start-up data: whether the user
// is a supervisor (the Manager entry is offered only then), and every agent's extension and
// name by agent identifier.
#include <QHash>
#include <QObject>
#include <QVariantList>

namespace tesmo {

class SupervisorService : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  bool isSupervisor() const { return isSupervisor_; }
  const QHash<QString, QString>& agentExtensions() const { return agentExtensions_; }
  const QHash<QString, QString>& agentNames() const { return agentNames_; }

  // Notifies only when the flag changes.
  void loadFromApiData(bool isSupervisor);
  // From one-entry objects identifier -> "Name (extension)"; other labels are skipped.
  void loadAgentUuidMap(const QVariantList& agents);

 Q_SIGNALS:
  void changed();

 private:
  bool isSupervisor_ = false;
  QHash<QString, QString> agentExtensions_;
  QHash<QString, QString> agentNames_;
};

}  // namespace tesmo
