/*
 * Holds the hover state and the painting shared by dropdown buttons. Enter and leave events set
 * hovered_ and repaint, and paintChipFrame reads it for the fill. The frame leaves its pen, brush
 * and antialiasing set on the painter for whatever is drawn next.
 */
#include "tesmo_desktop/core/widgets/dropdown_chip.h"

#include <QPainter>

#include "tesmo_desktop/core/theme/app_colors.h"
#include "tesmo_desktop/core/widgets/app_icon.h"
#include "tesmo_desktop/core/widgets/focus_ring.h"

namespace tesmo {

DropdownChip::DropdownChip(QWidget* parent) : QAbstractButton(parent) {
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  // Keeps ButtonKeys from laying a second ring over the one paintChipArrow draws.
  drawsOwnFocusRing(this);
  setAttribute(Qt::WA_Hover);
}

void DropdownChip::paintChipFrame(QPainter& p, const QColor& surface) const {
  p.setRenderHint(QPainter::Antialiasing);
  // Half a pixel inwards, the 1 px border covers whole pixels and stays inside the widget.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  p.setPen(QPen(AppColors::borderOf(), 1));
  p.setBrush(AppColors::withOpacity(surface, hovered_ ? 0.9 : 0.6));
  p.drawRoundedRect(box, 10, 10);
}

void DropdownChip::paintChipArrow(QPainter& p) const {
  paintAppIcon(p, QRectF(width() - kPadding - kArrowSize, height() / 2.0 - kArrowSize / 2.0, kArrowSize, kArrowSize),
               QStringLiteral("keyboard_arrow_down"), AppColors::textMutedOf());
  if (hasFocus()) paintFocusRing(p, rect(), 10);
}

void DropdownChip::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void DropdownChip::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

}  // namespace tesmo
