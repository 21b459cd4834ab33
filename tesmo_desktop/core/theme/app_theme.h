#pragma once
// The theme of the whole application, built from the theme service: brightness, colour
// scheme, density, primary-button text, scroll bars. Applied as the application palette,
// style sheet, base font, and a style that draws plain push buttons in the theme's colours.
#include <QColor>
#include <QObject>
#include <QPalette>
#include <QString>
#include <functional>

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
  // Plain push buttons: face, border, face while pressed, border while disabled (hover and focus
  // take the primary colour).
  QColor buttonFace;
  QColor buttonBorder;
  QColor buttonPressed;
  QColor buttonDisabledBorder;
  QPalette palette;
  QString styleSheet;
};

// Announces every application of a theme (a change of mode, of the desktop's brightness in
// system mode, of density or text size), after the palette, style sheet and AppColors hold
// the new values.
class ThemeNotifier : public QObject {
  Q_OBJECT
 Q_SIGNALS:
  void applied();
};

class AppTheme {
 public:
  static ThemeNotifier& notifier();
  static AppThemeData getTheme(const ThemeService& service);
  // Light or dark for the service's mode; system mode asks the desktop now.
  static Brightness resolveBrightness(const ThemeService& service);
  // Applies the theme to the application, records its brightness for AppColors, announces it
  // (notifier) and repaints every window, so widgets that paint from AppColors or hold a
  // ColorRole take the new colours at once.
  static void apply(const AppThemeData& theme);
  // The text scale now applied (the theme service's font scale).
  static double textScale();
  // Theme changes are animated over this long (the frame cross-fades).
  static constexpr int kThemeAnimationMs = 200;
};

// Runs fn after every application of a theme, for as long as context lives. For widgets that
// keep colours of their own (style sheets, palettes, effects) and must set them again.
QMetaObject::Connection onThemeApplied(QObject* context, std::function<void()> fn);

}  // namespace tesmo
