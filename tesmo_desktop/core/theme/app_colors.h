#pragma once
// Colour roles and shadows of every screen, by light or dark theme.
#include <QColor>

namespace tesmo {

enum class Brightness { light, dark };

inline constexpr QRgb kBrandColor = 0xFF359DD9;

// A colour named by its role rather than its value: widgets that keep a role (kit labels,
// app icons) take the role's value of whichever theme is applied, so a change of theme
// recolours them without rebuilding them.
enum class ColorRole {
  textPrimary,  // main text, and the on-surface colour of icons in the title bar
  textMuted,    // secondary text; the theme's icon colour
  textHint,     // hints, disabled text
  railMuted,    // unselected items of the navigation rail
  brand,        // selection, focus, primary buttons
  onBrand,      // text and icons on the brand colour (white)
  missedRed,    // missed calls, errors
  divider,
  surface,
  background,
};

class AppColors {
 public:
  static QColor brand() { return QColor::fromRgba(kBrandColor); }
  // The brightness of the theme now applied (set by AppTheme::apply).
  static Brightness current();
  static bool isDark() { return current() == Brightness::dark; }

  static QColor backgroundOf(Brightness b = current());
  static QColor surfaceOf(Brightness b = current());
  static QColor surfaceLightOf(Brightness b = current());
  static QColor textPrimaryOf(Brightness b = current());
  static QColor textMutedOf(Brightness b = current());
  static QColor textHintOf(Brightness b = current());
  static QColor borderOf(Brightness b = current());
  static QColor dividerOf(Brightness b = current());
  static QColor missedRedOf(Brightness b = current());
  static QColor dialKeyOf(Brightness b = current());
  static QColor dialKeyHoverOf(Brightness b = current());
  static QColor dialKeyPressedOf(Brightness b = current());
  static QColor dialSubTextOf(Brightness b = current());
  // The value of a colour role in the given theme.
  static QColor of(ColorRole role, Brightness b = current());

  // Colour c at the given opacity (0..1).
  static QColor withOpacity(QColor c, double opacity);
  // Source-over composition of top over bottom.
  static QColor blend(const QColor& top, const QColor& bottom);

  static void setCurrent(Brightness b);
};

struct AppShadow {
  QColor color;
  double dx = 0;
  double dy = 0;
  double blur = 0;
};

class AppShadows {
 public:
  static AppShadow md(Brightness b = AppColors::current());
  static AppShadow lg(Brightness b = AppColors::current());
};

}  // namespace tesmo
