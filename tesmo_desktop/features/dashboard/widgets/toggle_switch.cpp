#include "tesmo_desktop/features/dashboard/widgets/toggle_switch.h"

#include <QPainter>
#include <QPainterPath>

#include "tesmo_desktop/core/theme/app_colors.h"
#include "tesmo_desktop/core/widgets/focus_ring.h"

namespace tesmo {

ToggleSwitch::ToggleSwitch(QWidget* parent) : QAbstractButton(parent) {
  setCheckable(true);
  setCursor(Qt::PointingHandCursor);
  setFixedSize(sizeHint());
  setFocusPolicy(Qt::StrongFocus);
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF track = QRectF(rect()).adjusted(1, 2, -1, -2);
  const QColor brand = AppColors::brand();
  QPainterPath path;
  path.addRoundedRect(track, track.height() / 2, track.height() / 2);
  p.fillPath(path, isChecked() ? AppColors::withOpacity(brand, 0.5)
                               : AppColors::withOpacity(AppColors::textMutedOf(), AppColors::isDark() ? 0.35 : 0.25));
  const double d = track.height() + 2;
  const double x = isChecked() ? track.right() - d + 1 : track.left() - 1;
  p.setPen(Qt::NoPen);
  p.setBrush(isChecked() ? brand : (AppColors::isDark() ? QColor(0xBDBDBD) : QColor(Qt::white)));
  p.drawEllipse(QRectF(x, track.center().y() - d / 2, d, d));
  if (hasKeyboardFocus(this)) paintFocusRing(p, rect(), height() / 2.0);
}

}  // namespace tesmo
