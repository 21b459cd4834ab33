/*
 * Copies a font and overrides its size and weight; a letterSpacing of zero or less keeps the
 * base's own spacing.
 */
#include "tesmo_desktop/core/widgets/kit_font.h"

#include "tesmo_desktop/core/theme/app_theme.h"

namespace tesmo {

QFont kitFont(const QFont& base, double pointSize, QFont::Weight weight, double letterSpacing) {
  QFont f = base;
  f.setPointSizeF(pointSize * AppTheme::textScale());
  f.setWeight(weight);
  if (letterSpacing > 0) f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
  return f;
}

}  // namespace tesmo
