/*
 * Filters the mouse events of one floating tile and turns them into a tap, a drag or a glide. A
 * press notes the start point, moves past the drag distance store an offset from the resting
 * corner, and the release settles that offset into a new corner and clears it. The tile's geometry
 * comes from boxAt(), so the corner, offset and area must be up to date before it is called.
 */
#include "tesmo_meet/src/room/stage/meet_pip_drag.h"

#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QWidget>
#include <cmath>

namespace tesmo::meet {
namespace {
constexpr int kGlideMs = 180;
}  // namespace

MeetPipDrag::MeetPipDrag(QObject* parent) : QObject(parent) {
  glide_ = new QPropertyAnimation(this);
  glide_->setPropertyName("geometry");
  glide_->setDuration(kGlideMs);
  glide_->setEasingCurve(QEasingCurve::OutCubic);
}

// meetPipBox() is given only the area's size, so the area's top-left is added here: with the area
// at (0, 50), a box at (200.4, 300.6) lands at (200, 351).
QRect MeetPipDrag::boxAt(QPointF offset) const {
  const QRectF box = meetPipBox(corner_, offset, QSizeF(area_.size()));
  return QRect(area_.topLeft() + QPoint(int(std::lround(box.x())), int(std::lround(box.y()))),
               QSize(int(std::lround(box.width())), int(std::lround(box.height()))));
}

void MeetPipDrag::place(QWidget* tile, QRect area) {
  if (tile != tile_) {
    if (tile_) tile_->removeEventFilter(this);
    // forget() clears tile_ and the corner, so the new tile is stored after it.
    forget();
    tile_ = tile;
    if (tile_) tile_->installEventFilter(this);
  }
  area_ = area;
  if (!tile_) return;
  const QRect box = boxAt(offset_);
  // A glide on its way ends where the tile now belongs.
  if (glide_->state() == QAbstractAnimation::Running && glide_->targetObject() == tile_) glide_->setEndValue(box);
  else tile_->setGeometry(box);
}

void MeetPipDrag::forget() {
  glide_->stop();
  if (tile_) tile_->removeEventFilter(this);
  tile_ = nullptr;
  corner_ = MeetPipCorner::bottomRight;
  offset_ = {};
  pressed_ = false;
  dragging_ = false;
}

bool MeetPipDrag::eventFilter(QObject* watched, QEvent* event) {
  if (watched != tile_) return false;
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* e = static_cast<QMouseEvent*>(event);
      if (e->button() != Qt::LeftButton) return false;
      glide_->stop();
      pressed_ = true;
      dragging_ = false;
      pressedAt_ = e->globalPosition();
      return false;  // the tile still reveals its controls on a touch
    }
    case QEvent::MouseMove: {
      if (!pressed_) return false;
      auto* e = static_cast<QMouseEvent*>(event);
      const QPointF moved = e->globalPosition() - pressedAt_;
      // Once dragging_ is set the distance no longer counts, so moving back near the start goes on
      // with the drag.
      if (!dragging_ && moved.manhattanLength() < QApplication::startDragDistance()) return true;
      dragging_ = true;
      offset_ = moved;
      tile_->setGeometry(boxAt(offset_));
      return true;
    }
    case QEvent::MouseButtonRelease: {
      auto* e = static_cast<QMouseEvent*>(event);
      if (!pressed_ || e->button() != Qt::LeftButton) return false;
      pressed_ = false;
      if (!dragging_) {
        Q_EMIT tapped();
        return true;
      }
      dragging_ = false;
      // The offset picks the corner first and is cleared after, so boxAt() then gives the place of
      // rest.
      corner_ = meetSettlePipCorner(corner_, offset_, QSizeF(area_.size()));
      offset_ = {};
      glide_->setTargetObject(tile_);
      glide_->setStartValue(tile_->geometry());
      glide_->setEndValue(boxAt(offset_));
      glide_->start();
      return true;
    }
    case QEvent::Hide:
    case QEvent::UngrabMouse:
      // A drag cut short goes back to its corner.
      if (dragging_ || pressed_) {
        pressed_ = false;
        dragging_ = false;
        offset_ = {};
        tile_->setGeometry(boxAt(offset_));
      }
      return false;
    default:
      return false;
  }
}

}  // namespace tesmo::meet
