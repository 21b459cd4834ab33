#include "tesmo_desktop/core/widgets/flow_layout.h"

#include <QWidget>

namespace tesmo {

FlowLayout::FlowLayout(QWidget* parent, int hSpacing, int vSpacing, Qt::Alignment rowAlignment)
    : QLayout(parent), hSpacing_(hSpacing), vSpacing_(vSpacing), rowAlignment_(rowAlignment) {
  setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlowLayout::addItem(QLayoutItem* item) { items_.append(item); }

QLayoutItem* FlowLayout::takeAt(int index) {
  if (index < 0 || index >= items_.size()) return nullptr;
  return items_.takeAt(index);
}

void FlowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  doLayout(rect, false);
}

QSize FlowLayout::sizeHint() const {
  // A hint as narrow as the widest item would make a parent that sizes by hints (a box layout's
  // own hint, a dialog fitted to its content) reckon the row with every item on a line of its own.
  int width = 0;
  int height = 0;
  for (const QLayoutItem* item : items_) {
    if (width > 0) width += hSpacing_;
    width += item->sizeHint().width();
    height = std::max(height, item->sizeHint().height());
  }
  const QMargins m = contentsMargins();
  return QSize(width + m.left() + m.right(), height + m.top() + m.bottom());
}

QSize FlowLayout::minimumSize() const {
  QSize size;
  for (const QLayoutItem* item : items_) size = size.expandedTo(item->minimumSize());
  return size;
}

int FlowLayout::doLayout(const QRect& rect, bool testOnly) const {
  // Split the items into lines, then place each line (right-aligned when asked).
  QList<QList<QLayoutItem*>> lines;
  QList<int> lineWidths;
  int lineWidth = 0;
  for (QLayoutItem* item : items_) {
    const int w = item->sizeHint().width();
    if (!lines.isEmpty() && lineWidth > 0 && lineWidth + hSpacing_ + w > rect.width()) {
      lineWidths.append(lineWidth);
      lines.append(QList<QLayoutItem*>());
      lineWidth = 0;
    }
    if (lines.isEmpty()) lines.append(QList<QLayoutItem*>());
    lineWidth += (lineWidth > 0 ? hSpacing_ : 0) + w;
    lines.last().append(item);
  }
  if (!lines.isEmpty()) lineWidths.append(lineWidth);
  int y = rect.y();
  for (int i = 0; i < lines.size(); ++i) {
    int lineHeight = 0;
    for (QLayoutItem* item : lines[i]) lineHeight = std::max(lineHeight, item->sizeHint().height());
    int x = rowAlignment_.testFlag(Qt::AlignRight) ? rect.right() + 1 - lineWidths[i] : rect.x();
    if (!testOnly) {
      for (QLayoutItem* item : lines[i]) {
        // Items lower than their line sit in its middle.
        const QSize hint = item->sizeHint();
        item->setGeometry(QRect(QPoint(x, y + (lineHeight - hint.height()) / 2), hint));
        x += item->sizeHint().width() + hSpacing_;
      }
    }
    y += lineHeight + (i + 1 < lines.size() ? vSpacing_ : 0);
  }
  return y - rect.y();
}

}  // namespace tesmo
