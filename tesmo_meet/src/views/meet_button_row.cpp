/*
 * Arranges buttons either in one line or stacked one under the other, choosing by whether the
 * single line's width, margins included, fits the width on offer. heightForWidth and setGeometry
 * make that choice through the same test, so the height asked for matches the shape drawn. Items
 * that report themselves empty, as hidden widgets do, take neither room nor spacing.
 */
#include "tesmo_meet/src/views/meet_button_row.h"

#include <QWidget>

namespace tesmo::meet {

MeetButtonRowLayout::MeetButtonRowLayout(int spacing, QWidget* parent) : QLayout(parent) {
  setContentsMargins(0, 0, 0, 0);
  setSpacing(spacing);
}

// The layout owns its items. takeAt answers null once the list is empty, which ends the loop.
MeetButtonRowLayout::~MeetButtonRowLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void MeetButtonRowLayout::addItem(QLayoutItem* item) {
  items_.append(item);
  invalidate();
}

QLayoutItem* MeetButtonRowLayout::takeAt(int index) {
  if (index < 0 || index >= items_.size()) return nullptr;
  QLayoutItem* item = items_.takeAt(index);
  invalidate();
  return item;
}

QList<QLayoutItem*> MeetButtonRowLayout::visibleItems() const {
  QList<QLayoutItem*> out;
  for (QLayoutItem* item : items_)
    if (!item->isEmpty()) out.append(item);
  return out;
}

QSize MeetButtonRowLayout::sizeHint() const {
  int width = 0;
  int height = 0;
  const QList<QLayoutItem*> items = visibleItems();
  for (QLayoutItem* item : items) {
    width += item->sizeHint().width();
    height = std::max(height, item->sizeHint().height());
  }
  // Gaps go between buttons only: widths of 80, 100 and 60 with spacing 8 give 240 + 16 = 256.
  if (items.size() > 1) width += spacing() * int(items.size() - 1);
  const QMargins m = contentsMargins();
  return QSize(width + m.left() + m.right(), height + m.top() + m.bottom());
}

QSize MeetButtonRowLayout::minimumSize() const {
  QSize size;
  // The widest and the tallest hint, not the stack's height: heightForWidth gives that one.
  for (QLayoutItem* item : visibleItems()) size = size.expandedTo(item->sizeHint());
  const QMargins m = contentsMargins();
  return size.grownBy(m);
}

bool MeetButtonRowLayout::fitsInOneLine(int width) const { return sizeHint().width() <= width; }

int MeetButtonRowLayout::heightForWidth(int width) const {
  if (fitsInOneLine(width)) return sizeHint().height();
  const QList<QLayoutItem*> items = visibleItems();
  int height = 0;
  for (QLayoutItem* item : items) height += item->sizeHint().height();
  if (items.size() > 1) height += spacing() * int(items.size() - 1);
  const QMargins m = contentsMargins();
  return height + m.top() + m.bottom();
}

void MeetButtonRowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  const QRect inner = rect.marginsRemoved(contentsMargins());
  // Tested with the margins still in, as sizeHint counts them too.
  const bool oneLine = fitsInOneLine(rect.width());
  int x = inner.x();
  int y = inner.y();
  for (QLayoutItem* item : visibleItems()) {
    // A button is never wider than the row gives (a row narrower than the widest text cuts it
    // at the row's edge rather than running over its neighbours).
    const QSize hint = item->sizeHint();
    const QSize size(std::min(hint.width(), inner.width()), hint.height());
    item->setGeometry(QRect(QPoint(x, y), size));
    if (oneLine) {
      x += size.width() + spacing();
    } else {
      y += size.height() + spacing();
    }
  }
}

}  // namespace tesmo::meet
