/*
 * Draws a row of equal segments and keeps the index of the selected one. Mouse and arrow keys both
 * go through setCurrentIndex, which checks the range, repaints and emits currentChanged. Painting
 * and hit testing share segmentRect, so a click lands on the segment drawn there.
 */
#include "tesmo_desktop/features/supervisor/widgets/segmented_switch.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "tesmo_desktop/core/theme/app_colors.h"
#include "tesmo_desktop/core/widgets/focus_ring.h"

namespace tesmo {
namespace {
constexpr int kHeight = 36;
constexpr int kInset = 3;
}  // namespace

SegmentedSwitch::SegmentedSwitch(const QStringList& options, QWidget* parent) : QWidget(parent), options_(options) {
  setFocusPolicy(Qt::StrongFocus);
  drawsOwnFocusRing(this);
  setCursor(Qt::PointingHandCursor);
  setFixedHeight(kHeight);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setAccessibleName(options.join(QStringLiteral(", ")));
}

// Keeps the selection where it can: going from four options to two turns index 3 into 1, and an
// empty list gives 0. currentChanged is not emitted, even when the index moves.
void SegmentedSwitch::setOptions(const QStringList& options) {
  options_ = options;
  current_ = std::clamp(current_, 0, std::max(0, int(options_.size()) - 1));
  updateGeometry();
  update();
}

void SegmentedSwitch::setCurrentIndex(int index) {
  // The range check lets the arrow keys pass current_ - 1 or + 1 unchecked, and the last test
  // avoids a signal without a change.
  if (index < 0 || index >= options_.size() || index == current_) return;
  current_ = index;
  update();
  Q_EMIT currentChanged(index);
}

QRect SegmentedSwitch::segmentRect(int index) const {
  // Avoids the division by zero below.
  if (options_.isEmpty()) return {};
  const QRect inner = rect().adjusted(kInset, kInset, -kInset, -kInset);
  const double w = double(inner.width()) / options_.size();
  return QRect(inner.left() + qRound(index * w), inner.top(), qRound(w), inner.height());
}

QSize SegmentedSwitch::sizeHint() const {
  const QFontMetrics fm(font());
  int widest = 0;
  for (const QString& o : options_) widest = std::max(widest, fm.horizontalAdvance(o));
  // Every segment gets the widest label plus 32 pixels: three options of at most 60 give 3 * 92 +
  // 6 = 282.
  return QSize(int(options_.size()) * (widest + 32) + 2 * kInset, kHeight);
}

void SegmentedSwitch::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const bool dark = AppColors::isDark();
  QPainterPath track;
  track.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
  p.fillPath(track, AppColors::withOpacity(AppColors::textPrimaryOf(), dark ? 0.08 : 0.06));
  QFont f = font();
  for (int i = 0; i < options_.size(); ++i) {
    const QRect box = segmentRect(i);
    const bool selected = i == current_;
    if (selected) {
      QPainterPath thumb;
      thumb.addRoundedRect(QRectF(box), 8, 8);
      p.fillPath(thumb, dark ? AppColors::surfaceLightOf() : QColor(Qt::white));
      // Opacity 1.0 makes the outline solid, whatever alpha the divider colour has.
      p.setPen(AppColors::withOpacity(AppColors::dividerOf(), 1.0));
      p.drawPath(thumb);
    }
    f.setWeight(selected ? QFont::DemiBold : QFont::Medium);
    p.setFont(f);
    p.setPen(selected ? AppColors::textPrimaryOf() : AppColors::textMutedOf());
    p.drawText(box, Qt::AlignCenter, QFontMetrics(f).elidedText(options_[i], Qt::ElideRight, box.width() - 8));
  }
  if (hasKeyboardFocus(this)) paintFocusRing(p, rect(), 10);
}

void SegmentedSwitch::mousePressEvent(QMouseEvent* event) {
  for (int i = 0; i < options_.size(); ++i) {
    if (segmentRect(i).contains(event->position().toPoint())) {
      setCurrentIndex(i);
      return;
    }
  }
}

void SegmentedSwitch::keyPressEvent(QKeyEvent* event) {
  // At either end the key is still consumed, though nothing changes.
  if (event->key() == Qt::Key_Left) return setCurrentIndex(current_ - 1);
  if (event->key() == Qt::Key_Right) return setCurrentIndex(current_ + 1);
  QWidget::keyPressEvent(event);
}

}  // namespace tesmo
