/*
 * Puts a modal sheet along the bottom edge of a window. The modal holds a panel with the caller's
 * content, placeContent sizes that panel within the area it is handed, and a press outside the
 * panel rejects the modal. showGlassBottomSheet keeps the modal on the stack and returns what exec
 * gives.
 */
#include "tesmo_desktop/core/widgets/glass_sheet.h"

#include <QMouseEvent>
#include <QPainter>

#include "tesmo_desktop/core/theme/app_colors.h"

namespace tesmo {

GlassSheet::GlassSheet(QWidget* child, bool expand, QWidget* parent) : GlassPanel(GlassStyles::sheet(expand), parent) {
  if (child) setChild(child);
}

GlassBottomSheet::GlassBottomSheet(QWidget* window, QWidget* content, bool isScrollControlled)
    : GlassModal(window), scrollControlled_(isScrollControlled) {
  sheet_ = new GlassSheet(content, false, this);
}

void GlassBottomSheet::placeContent(const QRect& area) {
  const int limit = scrollControlled_ ? area.height() : area.height() / 2;
  int height = sheet_->hasHeightForWidth() ? sheet_->heightForWidth(area.width()) : -1;
  if (height <= 0) height = sheet_->sizeHint().height();
  // Content of a fixed height is as high as it says (its size hint may be lower).
  height = std::max(height, sheet_->minimumSizeHint().height());
  // The limit is applied last, so it wins over the content's minimum: in an area 800 high without
  // scroll control, content that wants 600 gets 400.
  height = std::min(std::max(height, 1), limit);
  // QRect::bottom() is top + height - 1, so the + 1 makes the sheet end on the area's last row.
  sheet_->setGeometry(QRect(area.left(), area.bottom() + 1 - height, area.width(), height));
}

void GlassBottomSheet::mousePressEvent(QMouseEvent* event) {
  // A tap on the barrier dismisses the sheet.
  if (!sheet_->geometry().contains(event->position().toPoint())) {
    reject();
    return;
  }
  GlassModal::mousePressEvent(event);
}

int showGlassBottomSheet(QWidget* window, QWidget* content, bool isScrollControlled) {
  GlassBottomSheet sheet(window, content, isScrollControlled);
  return sheet.exec();
}

SheetHandle::SheetHandle(QWidget* parent, std::function<QColor()> color) : QWidget(parent), color_(std::move(color)) {
  setFixedSize(36, 4);
}

void SheetHandle::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(color_ ? color_() : AppColors::dividerOf());
  p.drawRoundedRect(rect(), 2, 2);
}

}  // namespace tesmo
