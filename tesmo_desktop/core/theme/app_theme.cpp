#include "tesmo_desktop/core/theme/app_theme.h"

#include <algorithm>

#include <QAbstractSpinBox>
#include <QApplication>
#include <QFont>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyleOption>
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

// Plain push buttons (a dialog's OK and Cancel, "Try again", "Test") and spin boxes in the
// theme's colours for the whole application: a rounded box like the combo boxes instead of the
// platform's bevel. Controls that a screen styles itself are drawn from their own style sheet and never
// come here; sizes stay the platform's, so no layout moves.
class ThemeStyle : public QProxyStyle {
 public:
  void setColors(const AppThemeData& theme) {
    face_ = theme.buttonFace;
    border_ = theme.buttonBorder;
    pressed_ = theme.buttonPressed;
    disabledBorder_ = theme.buttonDisabledBorder;
    hot_ = theme.primary;
  }

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
    if (element == PE_PanelButtonCommand && qobject_cast<const QPushButton*>(widget) && face_.isValid()) {
      paintButton(option, painter);
      return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
  }

  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                          const QWidget* widget) const override {
    const auto* spin = qstyleoption_cast<const QStyleOptionSpinBox*>(option);
    if (control == CC_SpinBox && spin && face_.isValid()) {
      paintSpinBox(spin, painter, widget);
      return;
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
  }

  // The line edits' clear button: Qt's own picture, read as the PNG it is. Loaded by file name,
  // Qt offers a PNG to every image plug-in before its built-in reader, which loads all of them
  // and the libraries behind them (TIFF, MNG, WebP, colour management): over a megabyte that
  // stays for the program's life, on the first page with a search field. Same file, same pixels.
  QPixmap standardPixmap(StandardPixmap pixmap, const QStyleOption* option, const QWidget* widget) const override {
    if (pixmap == SP_LineEditClearButton) {
      static const QImage clear = [] {
        QImageReader reader(QStringLiteral(":/qt-project.org/styles/commonstyle/images/cleartext-16.png"), "png");
        reader.setAutoDetectImageFormat(false);
        return reader.read();
      }();
      if (!clear.isNull()) return QPixmap::fromImage(clear);
    }
    return QProxyStyle::standardPixmap(pixmap, option, widget);
  }

 private:
  void paintButton(const QStyleOption* option, QPainter* painter) const {
    const bool down = option->state & (State_Sunken | State_On);
    paintBox(option->rect, option->state, down ? pressed_ : face_, painter);
  }

  // A spin box (the time pickers): the button's box around the field, and a chevron in the
  // text colour on each step button, lit under the pointer.
  void paintSpinBox(const QStyleOptionSpinBox* spin, QPainter* painter, const QWidget* widget) const {
    if (spin->frame) paintBox(spin->rect, spin->state, face_, painter);
    if (spin->buttonSymbols == QAbstractSpinBox::NoButtons) return;
    const bool enabled = spin->state & State_Enabled;
    for (const SubControl part : {SC_SpinBoxUp, SC_SpinBoxDown}) {
      if (!(spin->subControls & part)) continue;
      const QRectF r = QRectF(proxy()->subControlRect(CC_SpinBox, spin, part, widget)).adjusted(1, 1, -1, -1);
      const bool up = part == SC_SpinBoxUp;
      const bool stepOk =
          enabled && (spin->stepEnabled & (up ? QAbstractSpinBox::StepUpEnabled : QAbstractSpinBox::StepDownEnabled));
      painter->save();
      painter->setRenderHint(QPainter::Antialiasing);
      if (stepOk && (spin->activeSubControls & part) && (spin->state & (State_MouseOver | State_Sunken))) {
        QPainterPath lit;
        lit.addRoundedRect(r, 3, 3);
        painter->fillPath(lit, pressed_);
      }
      const QColor ink = spin->palette.color(stepOk ? QPalette::Active : QPalette::Disabled, QPalette::Text);
      painter->setPen(QPen(ink, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      const QPointF c = r.center();
      const double w = std::min(4.0, r.width() / 3), h = std::min(2.5, r.height() / 3) * (up ? -1 : 1);
      const QPointF chevron[] = {{c.x() - w, c.y() - h / 2}, {c.x(), c.y() + h / 2}, {c.x() + w, c.y() - h / 2}};
      painter->drawPolyline(chevron, 3);
      painter->restore();
    }
  }

  // A rounded box on a face: the border (primary under the pointer or with the focus) and the
  // face inside it.
  void paintBox(const QRect& rect, State state, const QColor& face, QPainter* painter) const {
    const bool enabled = state & State_Enabled;
    const bool hot = enabled && (state & (State_MouseOver | State_HasFocus));
    const QColor edge = AppColors::blend(enabled ? (hot ? hot_ : border_) : disabledBorder_, face);
    const QRectF outer(rect);
    const double radius = std::min(8.0, outer.height() / 2);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    QPainterPath ring;
    ring.addRoundedRect(outer, radius, radius);
    painter->fillPath(ring, edge);
    QPainterPath inner;
    inner.addRoundedRect(outer.adjusted(1, 1, -1, -1), radius - 1, radius - 1);
    painter->fillPath(inner, face);
    painter->restore();
  }

  QColor face_, border_, pressed_, disabledBorder_, hot_;
};

// The application's theme style, made once (again only if something replaced and deleted it).
ThemeStyle* themeStyle() {
  static QPointer<QStyle> installed;
  if (!installed) {
    auto* style = new ThemeStyle();
    QApplication::setStyle(style);
    installed = style;
  }
  return static_cast<ThemeStyle*>(installed.data());
}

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
  // Combo boxes, sliders and the text fields of forms (property "field") in the theme's colours
  // like the program's own controls, not the platform's grey boxes; a combo box's list is opaque too.
  t.styleSheet += QStringLiteral(
                      "QComboBox { background: %1; color: %2; border: 1px solid %3; border-radius: 8px;"
                      " padding: 4px 10px; min-height: 22px; }"
                      "QComboBox:hover, QComboBox:focus { border: 1px solid %4; }"
                      "QComboBox:disabled { color: %5; }"
                      "QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: center right;"
                      " width: 22px; border: none; background: transparent; }"
                      // A drop-down of its own look draws no arrow unless it is given one.
                      "QComboBox::down-arrow { image: url(:/tesmo/combo_arrow_%8.svg); width: 12px; height: 12px; }"
                      // A form's text fields marked as such take the combo box's box.
                      "QLineEdit[field=\"true\"], QPlainTextEdit[field=\"true\"] { background: %1; color: %2;"
                      " border: 1px solid %3; border-radius: 8px; padding: 4px 10px; }"
                      "QLineEdit[field=\"true\"]:focus, QPlainTextEdit[field=\"true\"]:focus { border: 1px solid %4; }"
                      "QComboBox QAbstractItemView { background: %1; color: %2; border: 1px solid %3;"
                      " selection-background-color: %6; selection-color: %2; outline: 0px; }"
                      "QSlider::groove:horizontal { height: 4px; background: %7; border-radius: 2px; }"
                      "QSlider::sub-page:horizontal { height: 4px; background: %4; border-radius: 2px; }"
                      "QSlider::handle:horizontal { background: %4; border: 2px solid %1; width: 14px;"
                      " margin: -7px 0px; border-radius: 9px; }"
                      "QSlider::handle:horizontal:disabled { background: %5; }")
                      .arg(css(t.surface), css(t.onSurface), css(t.inputBorder), css(t.primary), css(t.inputHint),
                           css(AppColors::withOpacity(t.primary, 0.14)), css(AppColors::withOpacity(t.onSurface, 0.15)),
                           dark ? QStringLiteral("dark") : QStringLiteral("light"));
  // The plain action beside a filled one (an alert's "Cancel" next to its red button): as high
  // and as round as the filled button, on a faint tint of the text colour with the theme's outline.
  t.styleSheet += QStringLiteral(
                      "QPushButton[secondary=\"true\"] { background: %1; color: %2; border: 1px solid %3;"
                      " border-radius: 10px; padding: 6px 14px; font-weight: 600; min-height: 26px; }"
                      "QPushButton[secondary=\"true\"]:hover, QPushButton[secondary=\"true\"]:focus { border: 1px solid %4; }"
                      "QPushButton[secondary=\"true\"]:pressed { background: %5; }"
                      "QPushButton[secondary=\"true\"]:disabled { color: %6; border: 1px solid %7; }")
                      .arg(css(AppColors::blend(AppColors::withOpacity(t.onSurface, dark ? 0.08 : 0.05), t.surface)),
                           css(t.onSurface), css(t.outline), css(t.primary),
                           css(AppColors::blend(AppColors::withOpacity(t.primary, 0.14), t.surface)), css(t.inputHint),
                           css(t.divider));
  t.buttonFace = t.surface;
  t.buttonBorder = t.inputBorder;
  t.buttonPressed = AppColors::blend(AppColors::withOpacity(t.primary, 0.14), t.surface);
  t.buttonDisabledBorder = t.divider;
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
  themeStyle()->setColors(theme);
  QApplication::setPalette(theme.palette);
  if (qApp->styleSheet() != theme.styleSheet) qApp->setStyleSheet(theme.styleSheet);
  Q_EMIT notifier().applied();
  // Widgets that paint from AppColors keep no colour of their own: a repaint recolours them.
  for (QWidget* window : QApplication::topLevelWidgets()) window->update();
}

}  // namespace tesmo
