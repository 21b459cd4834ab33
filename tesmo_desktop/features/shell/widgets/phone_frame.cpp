#include "tesmo_desktop/features/shell/widgets/phone_frame.h"

#include <QGraphicsDropShadowEffect>
#include <QPalette>
#include <QVBoxLayout>

#include "tesmo_desktop/core/theme/app_colors.h"
#include "tesmo_desktop/core/widgets/glass_panel.h"

namespace tesmo {

PhoneFrame::PhoneFrame(QWidget* child, QWidget* parent) : QWidget(parent), child_(child) {
  setObjectName(QStringLiteral("phoneFrame"));
  setFixedWidth(kWidth);
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, AppColors::backgroundOf());
  setPalette(pal);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(12, 40, 12, 0);
  column->setSpacing(0);
  auto* panel = new GlassPanel(GlassStyles::phoneFrame(), this);
  panel->setFixedHeight(kHeight - 40 - 12);
  auto* shadow = new QGraphicsDropShadowEffect(panel);
  shadow->setBlurRadius(24);
  shadow->setOffset(0, 8);
  shadow->setColor(AppColors::withOpacity(Qt::black, AppColors::isDark() ? 0.45 : 0.10));
  panel->setGraphicsEffect(shadow);
  if (child) panel->setChild(child);
  column->addWidget(panel);
  column->addStretch(1);
}

}  // namespace tesmo
