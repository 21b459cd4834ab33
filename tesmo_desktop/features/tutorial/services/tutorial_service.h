#pragma once
// Whether the user has seen the tutorial's welcome. A user who already has a session (an
// existing installation) counts as having seen it.
#include <QObject>
#include <qcoro/qcorotask.h>

namespace tesmo {

class TutorialService : public QObject {
  Q_OBJECT
 public:
  static inline const QString kWelcomeSeenKey = QStringLiteral("tutorial_welcome_seen");
  using QObject::QObject;

  bool welcomeSeen() const { return welcomeSeen_; }
  QCoro::Task<void> load();

 Q_SIGNALS:
  void changed();

 private:
  bool welcomeSeen_ = false;
};

}  // namespace tesmo
