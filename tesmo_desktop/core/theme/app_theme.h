#pragma once
// The theme of the whole application, built from the theme service: brightness, colour
// scheme, density, primary-button text, scroll bars. Applied as the application palette,
// style sheet and base font.
#include <QColor>
#include <QPalette>
#include <QString>

namespace tesmo {

class ThemeService;
enum class Brightness;

struct AppThemeData {
  Brightness brightness;
  QColor primary;
  QColor secondary;
  QColor surface;
  QColor onSurface;
  QColor onSurfaceVariant;
  QColor outline;
  QColor scaffoldBackground;
  QColor divider;
  QColor bodySmall;
  QColor labelSmall;
  QColor icon;
  QColor inputBorder;
  QColor inputLabel;
  QColor inputHint;
  int densityDelta = 0;          // -4 in ultra-compact density, else 0
  int primaryButtonPointSize = 16;  // 14 in ultra-compact density
  QString primaryButtonPadding;     // "8px 16px" in ultra-compact density, else the default
  double scrollThumbAlphaDragged = 0;
  double scrollThumbAlphaHovered = 0;
  double scrollThumbAlpha = 0;
  QColor scrollThumb;
  double fontScale = 1.0;
  QPalette palette;
  QString styleSheet;
};

class AppTheme {
 public:
  static AppThemeData getTheme(const ThemeService& service);
  // Light or dark for the service's mode; system mode asks the desktop now.
  static Brightness resolveBrightness(const ThemeService& service);
  // Applies the theme to the application and records its brightness for AppColors.
  static void apply(const AppThemeData& theme);
  // The text scale now applied (the theme service's font scale).
  static double textScale();
  // Theme changes are animated over this long (the frame cross-fades).
  static constexpr int kThemeAnimationMs = 200;
};

}  // namespace tesmo
