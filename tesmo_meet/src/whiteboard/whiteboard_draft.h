// A stroke or shape being drawn: the points of the gesture and the preview element that the
// overlay paints, turned into operations on release.
#pragma once

#include <optional>

#include "tesmo_meet/src/whiteboard/whiteboard_batch.h"
#include "tesmo_meet/src/whiteboard/whiteboard_tools.h"

namespace tesmo::meet {

class MeetBoardDraftSession {
 public:
  // A shape shorter than this (board units) is a click and draws nothing.
  static constexpr double kMinShapeLength = 0.002;

  void begin(QPointF point, const MeetBoardToolState& state);
  // Adds a point (limited to the board) and returns it; a shape keeps its first point and this one.
  QPointF extend(QPointF point, const MeetBoardToolState& state);
  // The operations to post, or none; the session is empty afterwards.
  std::optional<MeetBoardOperations> commit(const MeetBoardToolState& state);
  // The same as batches to post one after another: a freehand stroke too long for one batch is
  // split over several (never dropped); empty when nothing is drawn.
  MeetBoardBatches commitBatches(const MeetBoardToolState& state);
  void abandon();
  bool isEmpty() const { return points_.isEmpty(); }

  const MeetBoardPoints& points() const { return points_; }
  // The element being drawn (id "draft"), for painting only.
  const std::optional<MeetBoardElement>& preview() const { return preview_; }

 private:
  void rebuildPreview(const MeetBoardToolState& state);

  MeetBoardPoints points_;
  std::optional<MeetBoardElement> preview_;
};

}  // namespace tesmo::meet
