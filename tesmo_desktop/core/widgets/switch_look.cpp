#include "tesmo_desktop/core/widgets/switch_look.h"

#include <algorithm>

#include "tesmo_desktop/core/theme/app_colors.h"

namespace tesmo {

void paintSwitch(QPainter& p, const QRectF& box, bool checked, bool enabled) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  // A pill about half as high as it is wide, centred in the box.
  const double height = std::min(box.height(), box.width() * 0.55);
  const QRectF track(box.left(), box.center().y() - height / 2, box.width(), height);
  QColor on = AppColors::brand();
  // Off: a grey dark enough to read on white and light enough to read on the dark surfaces.
  QColor off = AppColors::withOpacity(AppColors::textMutedOf(), AppColors::isDark() ? 0.55 : 0.5);
  if (!enabled) {
    on = AppColors::withOpacity(on, 0.4);
    off = AppColors::withOpacity(off, 0.5);
  }
  p.setPen(Qt::NoPen);
  p.setBrush(checked ? on : off);
  p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
  const double margin = std::max(2.0, track.height() * 0.12);
  const double d = track.height() - 2 * margin;
  const double x = checked ? track.right() - margin - d : track.left() + margin;
  p.setBrush(enabled ? QColor(Qt::white) : QColor(235, 235, 235));
  p.drawEllipse(QRectF(x, track.top() + margin, d, d));
  p.restore();
}

}  // namespace tesmo
