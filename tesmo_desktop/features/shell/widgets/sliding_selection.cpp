/*
 * Lays a row of items over an indicator and moves the indicator to wherever the chosen item ends
 * up. A new selection, a resize and layout events of the watched widgets all lead to one deferred
 * measurement, which compares the item's rectangle with the last one and then slides, jumps or
 * hides the indicator. A slide needs a changed choice and a place both before and after; a mere
 * layout change jumps. The keyed form finds the item by the value's text and hands it to the base.
 */
#include "tesmo_desktop/features/shell/widgets/sliding_selection.h"

#include <QEvent>
#include <QTimer>

#include "tesmo_desktop/core/theme/system_appearance.h"

namespace tesmo {
namespace {

// Values with the same text share a key: the number 1 and the string "1" both give "selection:1".
QString keyOf(const QVariant& value) { return QStringLiteral("selection:") + value.toString(); }

}  // namespace

SlidingSelection::SlidingSelection(QWidget* items, QWidget* indicator, QWidget* parent)
    : QWidget(parent), items_(items), indicator_(indicator), animation_(indicator, "geometry") {
  indicator_->setParent(this);
  indicator_->setAttribute(Qt::WA_TransparentForMouseEvents);
  indicator_->hide();
  items_->setParent(this);
  items_->raise();
  items_->installEventFilter(this);
  animation_.setEasingCurve(QEasingCurve::OutCubic);
  setSizePolicy(items_->sizePolicy());
}

void SlidingSelection::setSelection(std::optional<QVariant> selection, QWidget* selectedItem) {
  if (selectedItem_ && selectedItem_ != selectedItem) selectedItem_->removeEventFilter(this);
  selection_ = std::move(selection);
  selectedItem_ = selection_ ? selectedItem : nullptr;
  if (selectedItem_) selectedItem_->installEventFilter(this);
  scheduleMeasure();
}

void SlidingSelection::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  items_->setGeometry(rect());
  scheduleMeasure();
}

bool SlidingSelection::eventFilter(QObject* watched, QEvent* event) {
  const auto type = event->type();
  if (type == QEvent::Move || type == QEvent::Resize || type == QEvent::Show || type == QEvent::Hide ||
      type == QEvent::LayoutRequest) {
    scheduleMeasure();
  }
  return QWidget::eventFilter(watched, event);
}

void SlidingSelection::scheduleMeasure() {
  if (measurePending_) return;
  measurePending_ = true;
  // Measure once the pending layout has run.
  QTimer::singleShot(0, this, &SlidingSelection::measure);
}

void SlidingSelection::measure() {
  measurePending_ = false;
  // Stays empty without a visible, sized item inside this widget, which hides the indicator. The
  // ancestor test comes before mapTo(), which needs one.
  std::optional<QRect> next;
  if (selection_ && selectedItem_ && selectedItem_->isVisibleTo(this) && !selectedItem_->size().isEmpty() &&
      isAncestorOf(selectedItem_)) {
    next = QRect(selectedItem_->mapTo(this, QPoint(0, 0)), selectedItem_->size());
  }
  if (next == rect_) {
    // The place is unchanged, but the choice is still noted, so a later resize does not pass for a
    // new selection.
    measuredSelection_ = selection_;
    return;
  }
  const bool animate = rect_.has_value() && next.has_value() && measuredSelection_ != selection_;
  rect_ = next;
  measuredSelection_ = selection_;
  animation_.stop();
  if (!rect_) {
    indicator_->hide();
    lastMoveAnimated_ = false;
    return;
  }
  const int duration = SystemAppearance::instance().animationMs(kDurationMs);
  lastMoveAnimated_ = animate && duration > 0;
  if (lastMoveAnimated_) {
    animation_.setDuration(duration);
    // Starts from the indicator's present geometry, so a slide interrupted halfway continues from
    // there.
    animation_.setStartValue(indicator_->geometry());
    animation_.setEndValue(*rect_);
    animation_.start();
  } else {
    indicator_->setGeometry(*rect_);
  }
  indicator_->show();
  indicator_->lower();
}

void KeyedSlidingSelection::bind(const QVariant& value, QWidget* item) {
  keys_.insert(keyOf(value), item);
  // Lets setSelected() come before bind(): the indicator appears once the item is registered.
  if (selected_ && keyOf(*selected_) == keyOf(value)) setSelection(selected_, item);
}

void KeyedSlidingSelection::setSelected(std::optional<QVariant> value) {
  selected_ = std::move(value);
  QWidget* item = selected_ ? keys_.value(keyOf(*selected_)).data() : nullptr;
  setSelection(selected_, item);
}

}  // namespace tesmo
