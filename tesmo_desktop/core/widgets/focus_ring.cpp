#include "tesmo_desktop/core/widgets/focus_ring.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QPainter>
#include <QWidget>

#include "tesmo_desktop/core/theme/app_colors.h"

namespace tesmo {

void paintFocusRing(QPainter& painter, const QRectF& box, double radius) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(AppColors::brand(), kFocusRingWidth));
  const double inset = kFocusRingWidth / 2;
  painter.drawRoundedRect(box.adjusted(inset, inset, -inset, -inset), radius, radius);
  painter.restore();
}

namespace {
const char* const kKeyboardFocusProperty = "tesmoKeyboardFocus";
}

void makeKeyboardFocusable(QWidget* widget) { widget->setFocusPolicy(Qt::TabFocus); }

bool hasKeyboardFocus(const QWidget* widget) {
  return widget->hasFocus() && widget->property(kKeyboardFocusProperty).toBool();
}

bool ButtonKeys::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusIn && watched->isWidgetType()) {
    // Qt also moves the focus "by Tab" when the focused widget goes away; only a move right
    // after a Tab key press, or a shortcut, counts as the user's.
    const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
    const bool tabbed = (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) && tabPressed_.isValid() &&
                        tabPressed_.elapsed() < kTabWindowMs;
    watched->setProperty(kKeyboardFocusProperty, tabbed || reason == Qt::ShortcutFocusReason);
    return false;
  }
  if (event->type() != QEvent::KeyPress) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
    tabPressed_.start();
    return false;
  }
  if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) || key->isAutoRepeat()) return false;
  if (key->modifiers() & ~(Qt::KeypadModifier)) return false;
  auto* button = qobject_cast<QAbstractButton*>(watched);
  if (!button || !button->hasFocus() || !button->isEnabled() || !button->isVisible()) return false;
  button->click();
  return true;
}

}  // namespace tesmo
