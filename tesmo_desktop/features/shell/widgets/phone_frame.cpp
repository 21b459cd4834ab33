/*
 * Builds a fixed-width column that keeps one glass panel at the top and lets spare height fall
 * below it. The shadow colour is set at construction and again on each theme change, while the
 * background is read from the theme at every paint.
 */
#include "tesmo_desktop/features/shell/widgets/phone_frame.h"

#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QVBoxLayout>

#include "tesmo_desktop/core/theme/app_colors.h"
#include "tesmo_desktop/core/theme/app_theme.h"
#include "tesmo_desktop/core/widgets/glass_panel.h"

namespace tesmo {

PhoneFrame::PhoneFrame(QWidget* child, QWidget* parent) : QWidget(parent), child_(child) {
  setObjectName(QStringLiteral("phoneFrame"));
  setFixedWidth(kWidth);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(12, 40, 12, 0);
  column->setSpacing(0);
  auto* panel = new GlassPanel(GlassStyles::phoneFrame(), this);
  panel->setObjectName(QStringLiteral("phoneFramePanel"));
  // 620 - 40 - 12 = 568, which leaves out the top margin of 40 and 12 below the panel.
  panel->setFixedHeight(kHeight - 40 - 12);
  shadow_ = new QGraphicsDropShadowEffect(panel);
  shadow_->setBlurRadius(24);
  shadow_->setOffset(0, 8);
  panel->setGraphicsEffect(shadow_);
  if (child) panel->setChild(child);
  column->addWidget(panel);
  column->addStretch(1);
  // Must come after shadow_ is created, since applyShadow uses it unchecked.
  applyShadow();
  onThemeApplied(this, [this] { applyShadow(); });
}

void PhoneFrame::applyShadow() {
  shadow_->setColor(AppColors::withOpacity(Qt::black, AppColors::isDark() ? 0.45 : 0.10));
}

void PhoneFrame::paintEvent(QPaintEvent*) {
  // The column in the page background of the theme now applied.
  QPainter p(this);
  p.fillRect(rect(), AppColors::backgroundOf());
}

}  // namespace tesmo
