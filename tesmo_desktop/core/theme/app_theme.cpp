#include "tesmo_desktop/core/theme/app_theme.h"

#include <QApplication>
#include <QFont>
#include <QWidget>

#include "tesmo_desktop/core/desktop/theme_service.h"
#include "tesmo_desktop/core/theme/app_colors.h"
#include "tesmo_desktop/core/theme/system_appearance.h"

namespace tesmo {
namespace {

QString css(const QColor& c) {
  return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF(), 0, 'f', 3);
}

// The point size every screen starts from before the text scale.
double basePointSize() {
  static const double base = [] {
    const double size = QApplication::font().pointSizeF();
    return size > 0 ? size : 10.0;
  }();
  return base;
}

double currentTextScale = 1.0;

}  // namespace

double AppTheme::textScale() { return currentTextScale; }

ThemeNotifier& AppTheme::notifier() {
  static ThemeNotifier* notifier = new ThemeNotifier();
  return *notifier;
}

QMetaObject::Connection onThemeApplied(QObject* context, std::function<void()> fn) {
  return QObject::connect(&AppTheme::notifier(), &ThemeNotifier::applied, context, std::move(fn));
}

Brightness AppTheme::resolveBrightness(const ThemeService& service) {
  switch (service.themeMode()) {
    case ThemeMode::light:
      return Brightness::light;
    case ThemeMode::dark:
      return Brightness::dark;
    case ThemeMode::system:
      break;
  }
  return SystemAppearance::instance().prefersDark() ? Brightness::dark : Brightness::light;
}

AppThemeData AppTheme::getTheme(const ThemeService& service) {
  const Brightness b = resolveBrightness(service);
  const bool dark = b == Brightness::dark;
  const QColor white = Qt::white;
  auto w = [](double opacity) { return AppColors::withOpacity(Qt::white, opacity); };
  AppThemeData t{.brightness = b};
  t.primary = AppColors::brand();
  t.secondary = AppColors::brand();
  t.surface = dark ? QColor::fromRgba(0xFF1A2550) : white;
  t.onSurface = dark ? white : QColor::fromRgba(0xFF0F172A);
  t.onSurfaceVariant = dark ? w(0.70) : QColor::fromRgba(0xFF64748B);
  t.outline = dark ? w(0.12) : QColor::fromRgba(0xFFCBD5E1);
  t.scaffoldBackground = AppColors::backgroundOf(b);
  t.divider = dark ? w(0.10) : QColor::fromRgba(0xFFE2E8F0);
  t.bodySmall = dark ? w(0.70) : QColor::fromRgba(0xFF64748B);
  t.labelSmall = dark ? w(0.38) : QColor::fromRgba(0xFF64748B);
  t.icon = dark ? w(0.70) : QColor::fromRgba(0xFF64748B);
  t.inputBorder = dark ? w(0.38) : QColor::fromRgba(0xFFE2E8F0);
  t.inputLabel = dark ? w(0.70) : QColor::fromRgba(0xFF64748B);
  t.inputHint = dark ? w(0.38) : QColor::fromRgba(0xFF64748B);
  const bool compact = service.isUltraCompact();
  t.densityDelta = compact ? -4 : 0;
  t.primaryButtonPointSize = compact ? 14 : 16;
  t.primaryButtonPadding = compact ? QStringLiteral("8px 16px") : QStringLiteral("10px 24px");
  t.scrollThumb = dark ? white : QColor::fromRgba(0xFF0F172A);
  t.scrollThumbAlphaDragged = dark ? 0.38 : 0.4;
  t.scrollThumbAlphaHovered = dark ? 0.28 : 0.3;
  t.scrollThumbAlpha = dark ? 0.16 : 0.18;
  t.fontScale = service.fontScale();

  QPalette p;
  p.setColor(QPalette::Window, t.scaffoldBackground);
  p.setColor(QPalette::WindowText, t.onSurface);
  p.setColor(QPalette::Base, t.surface);
  p.setColor(QPalette::AlternateBase, AppColors::surfaceLightOf(b));
  p.setColor(QPalette::Text, t.onSurface);
  p.setColor(QPalette::PlaceholderText, t.inputHint);
  p.setColor(QPalette::Button, AppColors::surfaceLightOf(b));
  p.setColor(QPalette::ButtonText, t.onSurface);
  p.setColor(QPalette::Highlight, t.primary);
  p.setColor(QPalette::HighlightedText, white);
  p.setColor(QPalette::ToolTipBase, t.surface);
  p.setColor(QPalette::ToolTipText, t.onSurface);
  p.setColor(QPalette::Link, t.primary);
  p.setColor(QPalette::BrightText, white);
  p.setColor(QPalette::Disabled, QPalette::Text, t.inputHint);
  p.setColor(QPalette::Disabled, QPalette::WindowText, t.inputHint);
  p.setColor(QPalette::Disabled, QPalette::ButtonText, t.inputHint);
  t.palette = p;

  const int inputPad = compact ? 4 : 8;
  t.styleSheet = QStringLiteral(
                     "QLineEdit[underline=\"true\"] { background: transparent; border: none;"
                     " border-bottom: 1px solid %1; border-top-left-radius: 4px; border-top-right-radius: 4px;"
                     " padding: %2px 0px; color: %3; }"
                     "QLineEdit[underline=\"true\"]:focus { border-bottom: 1px solid %4; }"
                     "QPushButton[primary=\"true\"] { background: %4; color: white; font-weight: bold;"
                     " font-size: %5pt; padding: %6; border: none; border-radius: 20px; }"
                     "QPushButton[primary=\"true\"]:disabled { background: %7; }"
                     "QScrollBar:vertical { background: transparent; width: 10px; margin: 4px 2px 4px 2px; }"
                     "QScrollBar::handle:vertical { background: %8; border-radius: 2px; min-height: 24px;"
                     " margin: 0px 2px; }"
                     "QScrollBar::handle:vertical:hover { background: %9; border-radius: 3px; margin: 0px; }"
                     "QScrollBar::handle:vertical:pressed { background: %10; border-radius: 3px; margin: 0px; }"
                     "QScrollBar::add-line, QScrollBar::sub-line { height: 0px; width: 0px; }"
                     "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }"
                     "QToolTip { color: %3; background: %11; border: 1px solid %12; }")
                     .arg(css(t.inputBorder))
                     .arg(inputPad)
                     .arg(css(t.onSurface), css(t.primary))
                     .arg(t.primaryButtonPointSize)
                     .arg(t.primaryButtonPadding, css(AppColors::withOpacity(t.primary, 0.4)),
                          css(AppColors::withOpacity(t.scrollThumb, t.scrollThumbAlpha)),
                          css(AppColors::withOpacity(t.scrollThumb, t.scrollThumbAlphaHovered)),
                          css(AppColors::withOpacity(t.scrollThumb, t.scrollThumbAlphaDragged)), css(t.surface),
                          css(t.outline));
  // Menus are windows of their own over the page: an opaque surface in both themes, never the
  // desktop or the page showing through.
  t.styleSheet += QStringLiteral(
                      "QMenu { background: %1; color: %2; border: 1px solid %3; padding: 4px 0px; }"
                      "QMenu::item { background: transparent; padding: 6px 20px 6px 12px; }"
                      "QMenu::item:selected { background: %4; }"
                      "QMenu::item:disabled { color: %5; }"
                      "QMenu::separator { height: 1px; background: %3; margin: 4px 8px; }"
                      "QMenu::icon { padding-left: 8px; }")
                      .arg(css(t.surface), css(t.onSurface), css(t.outline),
                           css(AppColors::withOpacity(t.primary, 0.14)), css(t.inputHint));
  // Combo boxes and sliders in the theme's colours like the program's own controls, not the
  // platform's grey boxes; a combo box's list is opaque too.
  t.styleSheet += QStringLiteral(
                      "QComboBox { background: %1; color: %2; border: 1px solid %3; border-radius: 8px;"
                      " padding: 4px 10px; min-height: 22px; }"
                      "QComboBox:hover, QComboBox:focus { border: 1px solid %4; }"
                      "QComboBox:disabled { color: %5; }"
                      "QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: center right;"
                      " width: 22px; border: none; background: transparent; }"
                      "QComboBox QAbstractItemView { background: %1; color: %2; border: 1px solid %3;"
                      " selection-background-color: %6; selection-color: %2; outline: 0px; }"
                      "QSlider::groove:horizontal { height: 4px; background: %7; border-radius: 2px; }"
                      "QSlider::sub-page:horizontal { height: 4px; background: %4; border-radius: 2px; }"
                      "QSlider::handle:horizontal { background: %4; border: 2px solid %1; width: 14px;"
                      " margin: -7px 0px; border-radius: 9px; }"
                      "QSlider::handle:horizontal:disabled { background: %5; }")
                      .arg(css(t.surface), css(t.onSurface), css(t.inputBorder), css(t.primary), css(t.inputHint),
                           css(AppColors::withOpacity(t.primary, 0.14)), css(AppColors::withOpacity(t.onSurface, 0.15)));
  return t;
}

void AppTheme::apply(const AppThemeData& theme) {
  AppColors::setCurrent(theme.brightness);
  currentTextScale = theme.fontScale > 0 ? theme.fontScale : 1.0;
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
  // Qt re-sends the font to every widget and re-polishes every widget for a style sheet even
  // when they are the ones in force; a theme applied again unchanged (the window pass at
  // start, a language change) skips that work. The palette is compared by Qt itself.
  QFont font = QApplication::font();
  font.setPointSizeF(basePointSize() * (theme.fontScale > 0 ? theme.fontScale : 1.0));
  if (font != QApplication::font()) QApplication::setFont(font);
  QApplication::setPalette(theme.palette);
  if (qApp->styleSheet() != theme.styleSheet) qApp->setStyleSheet(theme.styleSheet);
  Q_EMIT notifier().applied();
  // Widgets that paint from AppColors keep no colour of their own: a repaint recolours them.
  for (QWidget* window : QApplication::topLevelWidgets()) window->update();
}

}  // namespace tesmo
