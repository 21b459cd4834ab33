#pragma once
// Asks the host whether desktop notifications can be shown, and asks for them.
#include <QObject>
#include <memory>
#include <qcoro/qcorotask.h>

#include "platform/method_channel.h"

namespace tesmo {

class NotificationPermissionService : public QObject {
  Q_OBJECT
 public:
  static inline const QString kChannel = QStringLiteral("tesmo/notification_permission");

  // The channel lives on the given engine (the main window's by default).
  explicit NotificationPermissionService(platform::Engine* engine = nullptr, QObject* parent = nullptr);

  bool granted() const { return granted_; }
  QCoro::Task<void> check();
  QCoro::Task<void> request();

 Q_SIGNALS:
  void changed();

 private:
  void apply(bool value);
  platform::MethodChannel channel_;
  bool granted_ = true;
};

}  // namespace tesmo
