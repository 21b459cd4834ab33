#include "tesmo_meet/src/room/stage/meet_feed_strip.h"

#include <QApplication>
#include <QChildEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <cmath>

namespace tesmo::meet {

MeetFeedStripArea::MeetFeedStripArea(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("meetFeedStrip"));
}

void MeetFeedStripArea::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(event);
    return;
  }
  // Global positions: the tile under the pointer moves while the strip scrolls.
  pressed_ = true;
  dragging_ = false;
  start_ = last_ = event->globalPosition();
  event->accept();
}

void MeetFeedStripArea::mouseMoveEvent(QMouseEvent* event) {
  if (!pressed_ || !(event->buttons() & Qt::LeftButton)) {
    QWidget::mouseMoveEvent(event);
    return;
  }
  const QPointF at = event->globalPosition();
  if (!dragging_ && std::abs(at.x() - start_.x()) < QApplication::startDragDistance()) return;
  dragging_ = true;
  const int delta = int(std::lround(last_.x() - at.x()));
  if (delta == 0) return;
  // Only what was applied is taken as done, so the content stays under the pointer.
  last_.rx() -= delta;
  Q_EMIT scrollRequested(delta);
  event->accept();
}

void MeetFeedStripArea::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && pressed_) {
    pressed_ = false;
    dragging_ = false;
    event->accept();
    return;
  }
  QWidget::mouseReleaseEvent(event);
}

void MeetFeedStripArea::wheelEvent(QWheelEvent* event) {
  if (!scrollByWheel(event)) QWidget::wheelEvent(event);
}

bool MeetFeedStripArea::event(QEvent* event) {
  if (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildRemoved) {
    QObject* child = static_cast<QChildEvent*>(event)->child();
    if (child && child->isWidgetType()) {
      if (event->type() == QEvent::ChildAdded) child->installEventFilter(this);
      else child->removeEventFilter(this);
    }
  }
  return QWidget::event(event);
}

bool MeetFeedStripArea::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Wheel && watched->parent() == this) return scrollByWheel(static_cast<QWheelEvent*>(event));
  return QWidget::eventFilter(watched, event);
}

bool MeetFeedStripArea::scrollByWheel(QWheelEvent* event) {
  // A trackpad gives pixels; a wheel gives notches. Whichever axis moved more scrolls the strip
  // (a plain vertical wheel scrolls it across): down or left goes on.
  const QPoint pixels = event->pixelDelta();
  const QPoint angle = event->angleDelta();
  int delta = 0;
  if (!pixels.isNull()) delta = std::abs(pixels.x()) > std::abs(pixels.y()) ? -pixels.x() : -pixels.y();
  else delta = int(std::lround((std::abs(angle.x()) > std::abs(angle.y()) ? -angle.x() : -angle.y()) / 120.0 * kWheelStep));
  if (delta == 0) return false;
  Q_EMIT scrollRequested(delta);
  event->accept();
  return true;
}

}  // namespace tesmo::meet
