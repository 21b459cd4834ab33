// The selected element and a move or corner resize of it.
#pragma once

#include <QSizeF>
#include <optional>

#include "tesmo_meet/src/whiteboard/whiteboard_batch.h"
#include "tesmo_meet/src/whiteboard/whiteboard_camera.h"

namespace tesmo::meet {

enum class MeetBoardSelectMode { none, move, resize };

class MeetBoardSelectSession {
 public:
  // Local pixels: how far the frame sits outside the element, and how near a corner counts.
  static constexpr double kFrameInset = 6;
  static constexpr double kHandleReach = 10;

  // The element whose id is the selected id, or none.
  std::optional<MeetBoardElement> selectionIn(const MeetBoardElements& elements) const;
  // Drops a selection whose element is gone; whether it did.
  bool pruneMissing(const MeetBoardElements& elements);
  // Pointer down: a corner handle of the selection starts a resize; else the topmost element
  // under the point is selected and a move starts; else nothing is selected any more.
  void begin(const MeetBoardCamera& camera, const MeetBoardElements& elements, QPointF local, QSizeF viewSize,
             QPointF world);
  // The corner (0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right) within reach, else -1.
  static int handleAt(QPointF local, const MeetBoardElement& element, const MeetBoardCamera& camera,
                      QSizeF viewSize);
  void move(QPointF world);
  void resize(QPointF world);
  // The upsert of the moved or resized element, or none when nothing moved.
  std::optional<MeetBoardOperations> commit();
  // The erase of the selected element, or none without a selection.
  std::optional<MeetBoardOperations> deleteOperations();
  void clear();

  const std::optional<QString>& selectedId() const { return selectedId_; }
  const std::optional<MeetBoardElement>& preview() const { return preview_; }
  MeetBoardSelectMode mode() const { return mode_; }
  int handle() const { return handle_; }

 private:
  static MeetBoardBox normalisedBox(const MeetBoardBox& box);

  std::optional<QString> selectedId_;
  std::optional<MeetBoardElement> preview_;
  std::optional<MeetBoardElement> initial_;
  QPointF start_;
  int handle_ = -1;
  MeetBoardSelectMode mode_ = MeetBoardSelectMode::none;
};

}  // namespace tesmo::meet
