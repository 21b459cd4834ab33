/*
 * Holds the appearance settings in memory and mirrors them to the preferences store. Setters
 * change the member, emit changed() and then write the preference, so a listener must read the new
 * value from the service, not from the store.
 */
#include "tesmo_desktop/core/desktop/theme_service.h"

#include <QTimer>

#include "platform/preferences.h"

namespace tesmo {

// The zero timer puts the load off until the event loop runs, so the creator can connect to
// changed() first.
ThemeService::ThemeService(QObject* parent) : QObject(parent) {
  QTimer::singleShot(0, this, &ThemeService::loadFromPrefs);
}

void ThemeService::loadFromPrefs() {
  auto& prefs = platform::Preferences::instance();
  // A stored 2 becomes dark; 3, -1 or a missing value leaves the current mode, as the cast itself
  // checks no range.
  if (const auto mode = prefs.getOptionalInt(kThemeModeKey); mode && *mode >= 0 && *mode <= 2) {
    themeMode_ = static_cast<ThemeMode>(*mode);
  }
  isUltraCompact_ = prefs.getBool(kUltraCompactKey, isUltraCompact_);
  fontScale_ = prefs.getDouble(kFontScaleKey, fontScale_);
  glassOpacity_ = prefs.getDouble(kGlassOpacityKey, glassOpacity_);
  blurAmount_ = prefs.getDouble(kBlurAmountKey, blurAmount_);
  rememberWindowSize_ = prefs.getBool(kRememberWindowSizeKey, rememberWindowSize_);
  loaded_ = true;
  Q_EMIT changed();
}

void ThemeService::setThemeMode(ThemeMode mode) {
  themeMode_ = mode;
  Q_EMIT changed();
  platform::Preferences::instance().setInt(kThemeModeKey, static_cast<int>(mode));
}

void ThemeService::setUltraCompact(bool value) {
  isUltraCompact_ = value;
  Q_EMIT changed();
  platform::Preferences::instance().setBool(kUltraCompactKey, value);
}

void ThemeService::setFontScale(double value) {
  fontScale_ = value;
  Q_EMIT changed();
  platform::Preferences::instance().setDouble(kFontScaleKey, value);
}

void ThemeService::setGlassOpacity(double value) {
  glassOpacity_ = value;
  Q_EMIT changed();
  platform::Preferences::instance().setDouble(kGlassOpacityKey, value);
}

void ThemeService::setBlurAmount(double value) {
  blurAmount_ = value;
  Q_EMIT changed();
  platform::Preferences::instance().setDouble(kBlurAmountKey, value);
}

void ThemeService::setRememberWindowSize(bool value) {
  // Unlike the other setters, this one neither notifies nor writes when the value is unchanged.
  if (value == rememberWindowSize_) return;
  rememberWindowSize_ = value;
  Q_EMIT changed();
  platform::Preferences::instance().setBool(kRememberWindowSizeKey, value);
}

}  // namespace tesmo
