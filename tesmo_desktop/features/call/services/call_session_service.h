#pragma once
// Per-call labels of the call screens: the tenant's queues (extension -> name) that mark a
// call as a queue call. The instance the root creates is reachable process-wide as current().
#include <QHash>
#include <QObject>
#include <QVariantList>

namespace tesmo {

class CallSessionService : public QObject {
  Q_OBJECT
 public:
  explicit CallSessionService(QObject* parent = nullptr);
  ~CallSessionService() override;

  // The registered instance, or none.
  static CallSessionService* current();

  const QHash<QString, QString>& queueNames() const { return queueNames_; }

  // Replaces the queue map from the start-up data's queue objects (trimmed extension and
  // name; items without an extension are skipped).
  void loadQueues(const QVariantList& queues);
  void dispose();

 Q_SIGNALS:
  void changed();

 private:
  QHash<QString, QString> queueNames_;
};

}  // namespace tesmo
