/*
 * Draws the two layers of a person's picture with the caller's painter; the dot goes on after the
 * disc, and both leave their pen and brush set.
 */
#include "tesmo_desktop/features/blf/widgets/people_paint.h"

#include <algorithm>

#include "tesmo_desktop/core/theme/app_colors.h"
#include "tesmo_desktop/core/widgets/contact_avatar.h"

namespace tesmo {

void paintInitialsDisc(QPainter& p, const QRectF& disc, const QString& initials, const QFont& font) {
  const bool dark = AppColors::isDark();
  p.setPen(Qt::NoPen);
  p.setBrush(AppColors::withOpacity(AppColors::brand(), dark ? 0.28 : 0.14));
  p.drawEllipse(disc);
  p.setFont(font);
  paintInitialsOrPerson(p, disc, initials, dark ? QColor(Qt::white) : AppColors::brand().darker(130));
}

void paintPresenceDot(QPainter& p, const QRectF& disc, const QColor& color) {
  // A 52 px disc gives 14.56 and a 40 px disc 11.2; a 30 px disc would give 8.4 and is raised to
  // 10.
  const double d = std::clamp(disc.width() * 0.28, 10.0, 16.0);
  p.setPen(QPen(AppColors::surfaceOf(), 2));
  p.setBrush(color);
  p.drawEllipse(QRectF(disc.right() - d, disc.bottom() - d, d, d));
}

}  // namespace tesmo
