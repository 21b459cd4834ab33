#pragma once
// Launch at login: the user's choice (preference launch_at_startup) and the login item that
// follows it. The entry is written again at every start while the choice is on.
#include <QObject>

namespace tesmo {

class StartupService : public QObject {
  Q_OBJECT
 public:
  static inline const QString kLaunchAtStartupKey = QStringLiteral("launch_at_startup");
  static StartupService& instance();

  bool launchAtStartup() const { return launchAtStartup_; }
  void syncOnLaunch();
  void setLaunchAtStartup(bool value);

 Q_SIGNALS:
  void changed();

 private:
  StartupService() = default;
  bool launchAtStartup_ = false;
};

}  // namespace tesmo
