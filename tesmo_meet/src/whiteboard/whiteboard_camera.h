// The board camera: where a board of fixed aspect ratio is shown inside a view of any size, with
// the user's zoom and pan, and the mapping between the view's local pixels and board coordinates.
#pragma once

#include <QHashFunctions>
#include <QPointF>
#include <QSizeF>
#include <optional>

#include "tesmo_meet/src/whiteboard/whiteboard_geometry.h"

namespace tesmo::meet {

inline constexpr double kMeetBoardAspect = 16.0 / 9.0;

class MeetBoardCamera {
 public:
  static constexpr double kMinScale = 0.5;
  static constexpr double kMaxScale = 8;
  static constexpr double kPanMargin = 24;

  // The default camera: the whole board fitted into the view (scale 1, no pan, 16:9).
  MeetBoardCamera() = default;
  MeetBoardCamera(double scale, QPointF pan, double aspect = kMeetBoardAspect)
      : scale_(scale), pan_(pan), aspect_(aspect) {}

  double scale() const { return scale_; }
  QPointF pan() const { return pan_; }
  double aspect() const { return aspect_; }

  // The largest box of that aspect ratio centred in the view; the zero box for an empty view.
  // An aspect that is infinite, NaN or not above 0 counts as 16:9.
  static MeetBoardBox fittedBoard(QSizeF size, double aspect);
  // Where the board is drawn in the view with this camera.
  MeetBoardBox boardRect(QSizeF size) const;
  QPointF localFromWorld(QPointF world, QSizeF size) const;
  // The board point under a local point (not limited to 0..1); (0, 0) when the board has no area.
  QPointF worldFromLocal(QPointF local, QSizeF size) const;
  // A distance of that many local pixels in board units of height (0.02 when the board has none).
  double worldTolerance(QSizeF size, double localPixels = 10) const;
  bool containsLocal(QPointF local, QSizeF size) const;

  MeetBoardCamera copyWith(std::optional<double> scale = {}, std::optional<QPointF> pan = {}) const;
  // Zoom by a factor about a focal point that keeps the board point under it in place (unless the
  // pan limits move the board). The scale stays within 0.5..8.
  MeetBoardCamera zoomedBy(QPointF focal, QSizeF size, double factor) const;
  MeetBoardCamera zoomedAboutCentre(QSizeF size, double factor) const;
  MeetBoardCamera pannedBy(QPointF offset, QSizeF size) const;
  // The camera with its pan limited: centred at scale 1 or below; above 1 the board can be dragged
  // until its edge is 24 pixels inside the view's edge.
  MeetBoardCamera clamped(QSizeF size) const;

  friend bool operator==(const MeetBoardCamera& a, const MeetBoardCamera& b) {
    return a.scale_ == b.scale_ && a.pan_.x() == b.pan_.x() && a.pan_.y() == b.pan_.y() && a.aspect_ == b.aspect_;
  }

 private:
  double scale_ = 1;
  QPointF pan_;
  double aspect_ = kMeetBoardAspect;
};

inline size_t qHash(const MeetBoardCamera& camera, size_t seed = 0) {
  return qHashMulti(seed, camera.scale(), camera.pan().x(), camera.pan().y(), camera.aspect());
}

}  // namespace tesmo::meet
