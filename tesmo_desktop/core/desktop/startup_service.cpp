/*
 * Keeps the launch-at-login choice in step between memory, preferences and the login item.
 * syncOnLaunch belongs before setLaunchAtStartup, which compares with the in-memory value, false
 * until then, and ignores a value equal to it.
 */
#include "tesmo_desktop/core/desktop/startup_service.h"

#include "platform/preferences.h"
#include "tesmo_desktop/core/utils/auto_launcher.h"

namespace tesmo {

StartupService& StartupService::instance() {
  static StartupService* service = new StartupService();
  return *service;
}

void StartupService::syncOnLaunch() {
  launchAtStartup_ = platform::Preferences::instance().getBool(kLaunchAtStartupKey, false);
  if (launchAtStartup_) AutoLauncher::toggle(true);
  Q_EMIT changed();
}

void StartupService::setLaunchAtStartup(bool value) {
  if (value == launchAtStartup_) return;
  launchAtStartup_ = value;
  Q_EMIT changed();
  platform::Preferences::instance().setBool(kLaunchAtStartupKey, value);
  AutoLauncher::toggle(value);
}

}  // namespace tesmo
