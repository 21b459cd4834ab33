#pragma once
// The user's appearance settings: theme mode, density, text size, the frosted-glass backdrop
// and whether the navigation window remembers its size. Kept in the preferences store.
#include <QObject>

namespace tesmo {

enum class ThemeMode { system = 0, light = 1, dark = 2 };

class ThemeService : public QObject {
  Q_OBJECT
 public:
  static inline const QString kThemeModeKey = QStringLiteral("app_theme_mode");
  static inline const QString kUltraCompactKey = QStringLiteral("app_is_ultra_compact");
  static inline const QString kFontScaleKey = QStringLiteral("app_font_scale");
  static inline const QString kGlassOpacityKey = QStringLiteral("app_glass_opacity");
  static inline const QString kBlurAmountKey = QStringLiteral("app_blur_amount");
  static inline const QString kRememberWindowSizeKey = QStringLiteral("remember_window_size");

  // Sets the defaults, then loads the stored values (the load finishes on the event loop).
  explicit ThemeService(QObject* parent = nullptr);

  ThemeMode themeMode() const { return themeMode_; }
  bool isUltraCompact() const { return isUltraCompact_; }
  double fontScale() const { return fontScale_; }
  double glassOpacity() const { return glassOpacity_; }
  double blurAmount() const { return blurAmount_; }
  bool rememberWindowSize() const { return rememberWindowSize_; }
  bool isLoaded() const { return loaded_; }

  void setThemeMode(ThemeMode mode);
  void setUltraCompact(bool value);
  void setFontScale(double value);
  void setGlassOpacity(double value);
  void setBlurAmount(double value);
  void setRememberWindowSize(bool value);

 Q_SIGNALS:
  void changed();

 private:
  void loadFromPrefs();

  ThemeMode themeMode_ = ThemeMode::light;
  bool isUltraCompact_ = false;
  double fontScale_ = 1.0;
  double glassOpacity_ = 0.06;
  double blurAmount_ = 40;
  bool rememberWindowSize_ = false;
  bool loaded_ = false;
};

}  // namespace tesmo
