/*
 * Tracks whether focus came from the keyboard and draws a ring for widgets that show none
 * themselves. ButtonKeys::eventFilter records the origin as a property on the widget at FocusIn,
 * then calls follow() or hideRing(). follow() remembers the target and its ancestors, and later
 * move, resize, show or hide events on these lead back to placeRing(), which fits one reused
 * overlay around the target.
 */
#include "tesmo_desktop/core/widgets/focus_ring.h"

#include <QAbstractButton>
#include <QApplication>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

#include "tesmo_desktop/core/theme/app_colors.h"

namespace tesmo {

void paintFocusRing(QPainter& painter, const QRectF& box, double radius) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(AppColors::brand(), kFocusRingWidth));
  // The pen straddles its path, so moving the path in by half the 2 px width keeps the whole
  // stroke inside the box.
  const double inset = kFocusRingWidth / 2;
  painter.drawRoundedRect(box.adjusted(inset, inset, -inset, -inset), radius, radius);
  painter.restore();
}

namespace {
const char* const kKeyboardFocusProperty = "tesmoKeyboardFocus";
const char* const kOwnRingProperty = "tesmoOwnFocusRing";
constexpr int kRingGap = 2;  // between a control and the ring drawn over its window

// Lies above the window's other children, so it lets mouse events through and takes no focus.
// placeRing() sets clip before each repaint it asks for.
class RingOverlay : public QWidget {
 public:
  explicit RingOverlay(QWidget* window) : QWidget(window) {
    setObjectName(QStringLiteral("focusRing"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
  }
  // The part that may be painted (where the control is visible), in the overlay's coordinates.
  QRect clip;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setClipRect(clip);
    paintFocusRing(p, QRectF(rect()), 8);
  }
};
}  // namespace

void makeKeyboardFocusable(QWidget* widget) {
  widget->setFocusPolicy(Qt::TabFocus);
  drawsOwnFocusRing(widget);
}

void drawsOwnFocusRing(QWidget* widget) { widget->setProperty(kOwnRingProperty, true); }

bool showsOwnFocus(const QWidget* w) {
  // qobject_cast also accepts subclasses, so a control derived from one of these types needs no
  // property.
  return w->property(kOwnRingProperty).toBool() || qobject_cast<const QLineEdit*>(w) || qobject_cast<const QTextEdit*>(w) ||
         qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
         qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractItemView*>(w);
}

bool hasKeyboardFocus(const QWidget* widget) {
  return widget->hasFocus() && widget->property(kKeyboardFocusProperty).toBool();
}

bool ButtonKeys::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusIn && watched->isWidgetType()) {
    // Qt also moves the focus "by Tab" when the focused widget goes away; only a move right
    // after a Tab key press, or a shortcut, counts as the user's. Coming back from another
    // window or a popup, the control shows its focus as it did when the user left it.
    const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
    const bool returning = reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason;
    // The timer is invalid until the first Tab press, and elapsed() means nothing before then.
    const bool tabbed = (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) && tabPressed_.isValid() &&
                        tabPressed_.elapsed() < kTabWindowMs;
    const bool byKeyboard =
        returning ? watched->property(kKeyboardFocusProperty).toBool() : (tabbed || reason == Qt::ShortcutFocusReason);
    // The filter runs before the widget handles the event, so a repaint on focus already sees the
    // new value.
    watched->setProperty(kKeyboardFocusProperty, byKeyboard);
    auto* widget = static_cast<QWidget*>(watched);
    if (byKeyboard && widget == QApplication::focusWidget() && !showsOwnFocus(widget)) follow(widget);
    else hideRing();
    return false;
  }
  switch (event->type()) {
    case QEvent::FocusOut:
      if (watched == ringTarget_.data()) hideRing();
      return false;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
      // The mouse ends keyboard use: the focused control stops showing its ring.
      if (QWidget* focused = QApplication::focusWidget(); focused && focused->property(kKeyboardFocusProperty).toBool()) {
        focused->setProperty(kKeyboardFocusProperty, false);
        focused->update();
      }
      if (ringTarget_) hideRing();
      return false;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ParentChange:
      // placeRing() itself moves and shows the overlay, so the overlay's own events are passed
      // over.
      if (ringTarget_ && watched != ring_.data() && watched->isWidgetType()) {
        for (const QPointer<QWidget>& w : ringWatched_)
          if (w.data() == watched) {
            placeRing();
            break;
          }
      }
      return false;
    default:
      break;
  }
  if (event->type() != QEvent::KeyPress) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
    // The press is only timed, not consumed: Tab must go on to move the focus, and the resulting
    // FocusIn reads the timer.
    tabPressed_.start();
    return false;
  }
  // Auto-repeat is ignored so that holding Enter clicks once.
  if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) || key->isAutoRepeat()) return false;
  // Enter on the keypad carries KeypadModifier and still counts; with Ctrl, Shift or Alt the key
  // goes on to the widget.
  if (key->modifiers() & ~(Qt::KeypadModifier)) return false;
  auto* button = qobject_cast<QAbstractButton*>(watched);
  if (!button || !button->hasFocus() || !button->isEnabled() || !button->isVisible()) return false;
  // The button is not used after click(), whose handlers may delete it. Returning true stops the
  // key from being handled a second time.
  button->click();
  return true;
}

void ButtonKeys::follow(QWidget* target) {
  ringTarget_ = target;
  ringWatched_.clear();
  // The window itself is included; the QPointers turn null when a widget is destroyed.
  for (QWidget* w = target; w; w = w->isWindow() ? nullptr : w->parentWidget()) ringWatched_ << w;
  placeRing();
}

void ButtonKeys::placeRing() {
  QWidget* target = ringTarget_.data();
  if (!target || !target->isVisible()) {
    if (ring_) ring_->hide();
    return;
  }
  QWidget* window = target->window();
  // The part of the control its ancestors leave visible (a scrolled page cuts it), in the
  // window's coordinates.
  QRect visible = target->rect();
  // Each step shifts the rectangle into the parent's coordinates and cuts it there: a 100 x 30
  // button at (10, 90) in a 200 x 100 parent keeps its top 10 px.
  for (QWidget* w = target; !w->isWindow() && w->parentWidget(); w = w->parentWidget())
    visible = visible.translated(w->pos()).intersected(w->parentWidget()->rect());
  if (visible.isEmpty()) {
    if (ring_) ring_->hide();
    return;
  }
  // The overlay must be a child of the target's own window, so a target in another window needs a
  // new one.
  if (!ring_ || ring_->parentWidget() != window) {
    delete ring_.data();
    ring_ = new RingOverlay(window);
  }
  auto* ring = static_cast<RingOverlay*>(ring_.data());
  const int pad = kRingGap + int(kFocusRingWidth);
  const QRect whole(target->mapTo(window, QPoint(0, 0)), target->size());
  ring->setGeometry(whole.adjusted(-pad, -pad, pad, pad));
  // Needs the geometry set above, since ring->pos() turns window coordinates into the overlay's.
  // With pad 4 and that parent at the window's origin, the overlay is 108 x 38 at (6, 86) and the
  // clip its top 18 px, if the window reaches that far.
  ring->clip = visible.adjusted(-pad, -pad, pad, pad).intersected(window->rect()).translated(-ring->pos());
  ring->raise();
  ring->show();
  ring->update();
}

void ButtonKeys::hideRing() {
  // Without a target, later move or show events cannot bring the ring back; the overlay is only
  // hidden, ready for reuse.
  ringTarget_.clear();
  ringWatched_.clear();
  if (ring_) ring_->hide();
}

}  // namespace tesmo
