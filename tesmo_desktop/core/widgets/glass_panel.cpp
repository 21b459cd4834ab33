/*
 * Draws a layered glass surface with rounded corners around at most one child widget, and supplies
 * ready-made styles for it. The style passed to the constructor drives the rest: its fit flags
 * choose the size policy once, while its radii, glows, tint and sheen are read again at each
 * paint. Painting runs from back to front inside one clip path and ends by stroking that same path
 * as the border. A style builder fixes the glow colour when it is called, whereas a tint role is
 * looked up during painting.
 */
#include "tesmo_desktop/core/widgets/glass_panel.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QVBoxLayout>

#include "tesmo_desktop/core/theme/app_colors.h"

namespace tesmo {

GlassPanel::GlassPanel(GlassPanelStyle style, QWidget* parent) : QWidget(parent), style_(std::move(style)) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAutoFillBackground(false);
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);
  // fitWidth counts only together with fitHeight. With both, SetFixedSize holds the panel at its
  // layout's size hint; with fitHeight alone the width expands and only the Fixed policy holds the
  // height.
  if (style_.fitHeight) {
    setSizePolicy(style_.fitWidth ? QSizePolicy::Fixed : QSizePolicy::Expanding, QSizePolicy::Fixed);
    layout_->setSizeConstraint(style_.fitWidth ? QLayout::SetFixedSize : QLayout::SetDefaultConstraint);
  } else {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  }
}

// Replaces the current content; null leaves the panel empty. The old child leaves the layout at
// once but is destroyed later from the event loop, so one of its own signals may trigger the
// replacement.
void GlassPanel::setChild(QWidget* child) {
  if (child_) {
    layout_->removeWidget(child_);
    child_->deleteLater();
  }
  child_ = child;
  if (child_) layout_->addWidget(child_);
}

void GlassPanel::setTint(std::optional<QColor> tint) {
  style_.tint = tint;
  // The role wins over the plain colour in paintEvent, so it has to go for the new tint to show.
  // Passing no colour therefore removes the tint altogether.
  style_.tintRole.reset();
  update();
}

QSize GlassPanel::sizeHint() const { return child_ ? child_->sizeHint() : QWidget::sizeHint(); }

// An axis without an offset is centred, and left or top wins over right or bottom. Negative
// offsets push the circle past the edge: size 220 with right -70 in a panel 300 wide gives x = 300
// + 70 - 220 = 150, so it ends at 370.
QRectF GlassPanel::glowRect(const GlassGlow& glow, const QSizeF& panel) {
  double x = (panel.width() - glow.size) / 2;
  double y = (panel.height() - glow.size) / 2;
  if (glow.left) {
    x = *glow.left;
  } else if (glow.right) {
    x = panel.width() - *glow.right - glow.size;
  }
  if (glow.top) {
    y = *glow.top;
  } else if (glow.bottom) {
    y = panel.height() - *glow.bottom - glow.size;
  }
  return QRectF(x, y, glow.size, glow.size);
}

QPainterPath GlassPanel::shape() const {
  const CornerRadii r = style_.borderRadius.value_or(CornerRadii::all(style_.radius));
  // The half-pixel inset centres the 1-wide border pen inside the outermost pixels. From here the
  // path runs clockwise, each arc sweeping -90 degrees; with a radius of 0 the lines meet in a
  // square corner.
  const QRectF rect = QRectF(this->rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath path;
  path.moveTo(rect.left() + r.topLeft, rect.top());
  path.lineTo(rect.right() - r.topRight, rect.top());
  path.arcTo(QRectF(rect.right() - 2 * r.topRight, rect.top(), 2 * r.topRight, 2 * r.topRight), 90, -90);
  path.lineTo(rect.right(), rect.bottom() - r.bottomRight);
  path.arcTo(QRectF(rect.right() - 2 * r.bottomRight, rect.bottom() - 2 * r.bottomRight, 2 * r.bottomRight,
                    2 * r.bottomRight),
             0, -90);
  path.lineTo(rect.left() + r.bottomLeft, rect.bottom());
  path.arcTo(QRectF(rect.left(), rect.bottom() - 2 * r.bottomLeft, 2 * r.bottomLeft, 2 * r.bottomLeft), 270, -90);
  path.lineTo(rect.left(), rect.top() + r.topLeft);
  path.arcTo(QRectF(rect.left(), rect.top(), 2 * r.topLeft, 2 * r.topLeft), 180, -90);
  path.closeSubpath();
  return path;
}

void GlassPanel::paintEvent(QPaintEvent*) {
  const bool dark = AppColors::isDark();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QPainterPath clip = shape();
  p.setClipPath(clip);

  // 0. the opaque base of surfaces that lie over a page (Qt cannot blur what lies behind a
  // widget, so a see-through sheet would show the page's text through it)
  if (style_.opaqueBase) p.fillPath(clip, AppColors::backgroundOf());
  // 1. glows
  for (const GlassGlow& glow : style_.glows) {
    const QRectF r = glowRect(glow, size());
    QRadialGradient gradient(r.center(), glow.size / 2);
    gradient.setColorAt(0, AppColors::withOpacity(glow.color, glowOpacity(glow, dark)));
    gradient.setColorAt(1, AppColors::withOpacity(glow.color, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(gradient);
    p.drawEllipse(r);
  }
  // 2. tint
  if (style_.tintRole) {
    // tintOpacity applies to a role only; a plain tint brings its own alpha.
    p.fillPath(clip, AppColors::withOpacity(AppColors::of(*style_.tintRole), style_.tintOpacity));
  } else if (style_.tint) {
    p.fillPath(clip, *style_.tint);
  }
  // 3. frost: a vertical white gradient and the hairline border. The window has nothing
  // behind it to blur (its backdrop is a plain fill), so the frost is the gradient alone.
  QLinearGradient frost(0, 0, 0, height());
  // The frost lies over the glows and the tint, so its alpha decides how much of them remains: in
  // the light theme 12 % at the top and 20 % at the bottom, in the dark theme 90 % and 96 %.
  frost.setColorAt(0, AppColors::withOpacity(Qt::white, dark ? 0.10 : 0.88));
  frost.setColorAt(1, AppColors::withOpacity(Qt::white, dark ? 0.04 : 0.80));
  p.fillPath(clip, frost);
  // 4. sheen
  if (style_.sheenHeight > 0) {
    QLinearGradient sheen(0, 0, 0, style_.sheenHeight);
    sheen.setColorAt(0, AppColors::withOpacity(Qt::white, dark ? 0.08 : 0.55));
    sheen.setColorAt(1, AppColors::withOpacity(Qt::white, 0));
    p.fillRect(QRectF(0, 0, width(), style_.sheenHeight), sheen);
  }
  // The border straddles the clip path, so with clipping still on its outer half would be cut
  // away.
  p.setClipping(false);
  p.setPen(QPen(dark ? AppColors::withOpacity(Qt::white, 0.14) : QColor::fromRgba(0xFFE2E8F0), 1));
  p.setBrush(Qt::NoBrush);
  p.drawPath(clip);
}

namespace GlassStyles {

GlassPanelStyle dialogSurface(bool fitHeight) {
  GlassPanelStyle s;
  s.radius = 18;
  s.blur = 24;
  s.glows = {GlassGlow{AppColors::brand(), 320, 0.16, 0.08, -180.0, -100.0, std::nullopt, std::nullopt}};
  s.tintRole = ColorRole::surface;
  s.tintOpacity = 0.92;
  s.sheenHeight = 56;
  s.fitHeight = fitHeight;
  s.opaqueBase = true;
  return s;
}

GlassPanelStyle sheet(bool expand) {
  GlassPanelStyle s;
  // Only the top corners are rounded. paintEvent takes these radii in place of the single radius.
  s.borderRadius = CornerRadii::top(24);
  s.radius = 24;
  s.blur = 20;
  s.glows = {GlassGlow{AppColors::brand(), 220, 0.32, 0.16, -100.0, -60.0, std::nullopt, std::nullopt}};
  s.tintRole = ColorRole::surface;
  s.tintOpacity = 0.72;
  s.sheenHeight = 64;
  s.fitHeight = !expand;
  s.opaqueBase = true;
  return s;
}

GlassPanelStyle sectionTabs() {
  GlassPanelStyle s;
  s.radius = 12;
  s.blur = 16;
  s.glows = {GlassGlow{AppColors::brand(), 140, 0.22, 0.12, -70.0, -30.0, std::nullopt, std::nullopt}};
  s.sheenHeight = 24;
  s.fitHeight = true;
  s.fitWidth = true;
  return s;
}

GlassPanelStyle phoneFrame() {
  GlassPanelStyle s;
  s.radius = 28;
  s.blur = 20;
  s.glows = {GlassGlow{AppColors::brand(), 260, 0.4, 0.22, -110.0, -70.0, std::nullopt, std::nullopt},
             GlassGlow{QColor::fromRgba(0xFF17B26A), 220, 0.22, 0.12, std::nullopt, std::nullopt, -70.0, -90.0}};
  s.tintRole = ColorRole::surface;
  s.tintOpacity = 0.72;
  s.sheenHeight = 120;
  return s;
}

}  // namespace GlassStyles
}  // namespace tesmo
