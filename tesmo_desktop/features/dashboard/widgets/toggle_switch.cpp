/*
 * Turns a checkable QAbstractButton into a switch: the base class handles clicks, keys and the
 * checked state, and paintEvent() only draws that state, with a focus ring on top when
 * hasKeyboardFocus() reports it.
 */
#include "tesmo_desktop/features/dashboard/widgets/toggle_switch.h"

#include <QPainter>
#include <QPainterPath>

#include "tesmo_desktop/core/theme/app_colors.h"
#include "tesmo_desktop/core/widgets/focus_ring.h"
#include "tesmo_desktop/core/widgets/switch_look.h"

namespace tesmo {

ToggleSwitch::ToggleSwitch(QWidget* parent) : QAbstractButton(parent) {
  setCheckable(true);
  setCursor(Qt::PointingHandCursor);
  // Fixed, so that a row's layout cannot stretch it.
  setFixedSize(sizeHint());
  setFocusPolicy(Qt::StrongFocus);
  drawsOwnFocusRing(this);
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintSwitch(p, QRectF(rect()).adjusted(1, 2, -1, -2), isChecked(), isEnabled());
  if (hasKeyboardFocus(this)) paintFocusRing(p, rect(), height() / 2.0);
}

}  // namespace tesmo
