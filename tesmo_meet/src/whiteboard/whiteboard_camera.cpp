/*
 * Maps points between a view's pixels and a board whose corners are (0, 0) and (1, 1), under zoom
 * and pan. The mappings go through boardRect, which scales the fitted box about the view's centre
 * and then adds the pan in pixels. A camera is not changed in place: zooming and panning build a
 * new one through copyWith and limit its pan last, in clamped.
 */
#include "tesmo_meet/src/whiteboard/whiteboard_camera.h"

#include <algorithm>
#include <cmath>

namespace tesmo::meet {

MeetBoardBox MeetBoardCamera::fittedBoard(QSizeF size, double aspect) {
  const double w = size.width();
  const double h = size.height();
  if (w <= 0 || h <= 0) return {};
  if (!std::isfinite(aspect) || !(aspect > 0)) aspect = kMeetBoardAspect;
  double boardWidth = w;
  double boardHeight = w / aspect;
  // At 16:9 a 1600x450 view would need a height of 900 for its full width, so the height decides:
  // the board is 800 wide with 400 free on each side.
  if (h < boardHeight) {
    boardHeight = h;
    boardWidth = aspect * h;
  }
  const double left = (w - boardWidth) / 2;
  const double top = (h - boardHeight) / 2;
  return {left, top, left + boardWidth, top + boardHeight};
}

MeetBoardBox MeetBoardCamera::boardRect(QSizeF size) const {
  const MeetBoardBox fitted = fittedBoard(size, aspect_);
  if (fitted.isEmpty()) return {};
  const double cx = size.width() / 2;
  const double cy = size.height() / 2;
  const double left = cx + (fitted.left - cx) * scale_ + pan_.x();
  const double top = cy + (fitted.top - cy) * scale_ + pan_.y();
  return {left, top, left + fitted.width() * scale_, top + fitted.height() * scale_};
}

QPointF MeetBoardCamera::localFromWorld(QPointF world, QSizeF size) const {
  const MeetBoardBox b = boardRect(size);
  return {b.left + world.x() * b.width(), b.top + world.y() * b.height()};
}

QPointF MeetBoardCamera::worldFromLocal(QPointF local, QSizeF size) const {
  const MeetBoardBox b = boardRect(size);
  if (!(b.width() > 0) || !(b.height() > 0)) return {0, 0};
  return {(local.x() - b.left) / b.width(), (local.y() - b.top) / b.height()};
}

double MeetBoardCamera::worldTolerance(QSizeF size, double localPixels) const {
  const double h = boardRect(size).height();
  return !(h <= 0) ? localPixels / h : 0.02;
}

bool MeetBoardCamera::containsLocal(QPointF local, QSizeF size) const { return boardRect(size).contains(local); }

MeetBoardCamera MeetBoardCamera::copyWith(std::optional<double> scale, std::optional<QPointF> pan) const {
  return MeetBoardCamera(scale ? *scale : scale_, pan ? *pan : pan_, aspect_);
}

MeetBoardCamera MeetBoardCamera::zoomedBy(QPointF focal, QSizeF size, double factor) const {
  const double next = meetBoardLimit(factor * scale_, kMinScale, kMaxScale);
  // At a scale limit the camera comes back as it was, so further zooming there does not shift the
  // board.
  if (next == scale_ || std::isnan(next)) return *this;
  const QPointF world = worldFromLocal(focal, size);
  const MeetBoardCamera zoomed = copyWith(next);
  const QPointF g = zoomed.localFromWorld(world, size);
  // The pan takes up the drift of the focal point. In a 1600x900 view, doubling about x = 400
  // moves that point to 0, so the pan grows by 400.
  return zoomed.copyWith(std::nullopt, pan_ + (focal - g)).clamped(size);
}

MeetBoardCamera MeetBoardCamera::zoomedAboutCentre(QSizeF size, double factor) const {
  return zoomedBy(QPointF(size.width() / 2, size.height() / 2), size, factor);
}

MeetBoardCamera MeetBoardCamera::pannedBy(QPointF offset, QSizeF size) const {
  return copyWith(std::nullopt, pan_ + offset).clamped(size);
}

MeetBoardCamera MeetBoardCamera::clamped(QSizeF size) const {
  if (size.width() <= 0 || size.height() <= 0) return *this;
  const MeetBoardBox fitted = fittedBoard(size, aspect_);
  const double xSlack = std::max(0.0, (fitted.width() * scale_ - size.width()) / 2);
  const double ySlack = std::max(0.0, (fitted.height() * scale_ - size.height()) / 2);
  // At scale 1 or below both limits are 0, which centres the board. At scale 2 in a 1600x900 view
  // the x limit is 800 + 24.
  const double margin = scale_ > 1 ? kPanMargin : 0;
  const double xLimit = xSlack + margin;
  const double yLimit = ySlack + margin;
  return copyWith(std::nullopt,
                  QPointF(meetBoardLimit(pan_.x(), -xLimit, xLimit), meetBoardLimit(pan_.y(), -yLimit, yLimit)));
}

}  // namespace tesmo::meet
