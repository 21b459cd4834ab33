/*
 * Tracks one selection by id and turns a pointer gesture on it into board operations. A press in
 * begin stores the element as it was in initial_, and move or resize then rebuilds preview_ from
 * that copy, so the element list is never changed here. commit compares the two, ends the gesture
 * and keeps the selection, while clear drops both. A move or resize without a begun gesture does
 * nothing.
 */
#include "tesmo_meet/src/whiteboard/whiteboard_select.h"

#include <QJsonArray>
#include <cmath>

namespace tesmo::meet {

std::optional<MeetBoardElement> MeetBoardSelectSession::selectionIn(const MeetBoardElements& elements) const {
  if (!selectedId_) return std::nullopt;
  for (const MeetBoardElement& element : elements) {
    if (element.id() == *selectedId_) return element;
  }
  return std::nullopt;
}

bool MeetBoardSelectSession::pruneMissing(const MeetBoardElements& elements) {
  // An unfinished gesture goes with the selection, so a later commit returns none.
  if (!selectedId_ || selectionIn(elements)) return false;
  clear();
  return true;
}

void MeetBoardSelectSession::begin(const MeetBoardCamera& camera, const MeetBoardElements& elements, QPointF local,
                                   QSizeF viewSize, QPointF world) {
  // Handles are tried before elements because the frame's corners lie outside the selection, where
  // a hit test could pick a neighbour or clear the selection. Text skips this and can only be
  // moved.
  if (const auto selected = selectionIn(elements); selected && selected->kind() != MeetBoardKind::text) {
    const int handle = handleAt(local, *selected, camera, viewSize);
    if (handle >= 0) {
      mode_ = MeetBoardSelectMode::resize;
      handle_ = handle;
      initial_ = preview_ = selected;
      return;
    }
  }
  const double tolerance = camera.worldTolerance(viewSize);
  // The last match wins. The index is signed, so an empty list starts at -1 and falls through to
  // clear.
  for (qsizetype i = elements.size() - 1; i >= 0; --i) {
    if (elements[i].hitTest(world, tolerance, true)) {
      mode_ = MeetBoardSelectMode::move;
      initial_ = preview_ = elements[i];
      start_ = world;
      selectedId_ = elements[i].id();
      return;
    }
  }
  clear();
}

int MeetBoardSelectSession::handleAt(QPointF local, const MeetBoardElement& element, const MeetBoardCamera& camera,
                                     QSizeF viewSize) {
  const MeetBoardBox b = camera.boardRect(viewSize);
  const MeetBoardBox& e = element.bounds();
  const MeetBoardBox frame = MeetBoardBox{e.left * b.width() + b.left, e.top * b.height() + b.top,
                                          e.right * b.width() + b.left, e.bottom * b.height() + b.top}
                                 .inflated(kFrameInset);
  const QPointF corners[] = {frame.topLeft(), frame.topRight(), frame.bottomLeft(), frame.bottomRight()};
  // With an inset of 6, a press exactly on the element's own corner is about 8.5 pixels from the
  // frame's corner, so it still counts.
  for (int i = 0; i < 4; ++i) {
    const QPointF d = corners[i] - local;
    if (std::hypot(d.x(), d.y()) <= kHandleReach) return i;
  }
  return -1;
}

void MeetBoardSelectSession::move(QPointF world) {
  if (!initial_) return;
  // The offset is taken from the press point, not the previous event, so rounding does not build
  // up.
  preview_ = initial_->translated(world - start_);
}

void MeetBoardSelectSession::resize(QPointF world) {
  if (!initial_) return;
  const QPointF w = meetBoardClampWorld(world);
  MeetBoardBox box = initial_->bounds();
  switch (handle_) {
    case 0:
      box.left = w.x();
      box.top = w.y();
      break;
    case 1:
      box.right = w.x();
      box.top = w.y();
      break;
    case 2:
      box.left = w.x();
      box.bottom = w.y();
      break;
    case 3:
      box.right = w.x();
      box.bottom = w.y();
      break;
    default:
      break;
  }
  // Dragging the left edge from 0.2 to 0.7 past a right edge at 0.5 gives 0.5 to 0.7 after the
  // swap.
  preview_ = initial_->resizedTo(normalisedBox(box));
}

MeetBoardBox MeetBoardSelectSession::normalisedBox(const MeetBoardBox& box) {
  MeetBoardBox n = box;
  if (n.left > n.right) std::swap(n.left, n.right);
  if (n.top > n.bottom) std::swap(n.top, n.bottom);
  return n;
}

std::optional<MeetBoardOperations> MeetBoardSelectSession::commit() {
  const std::optional<MeetBoardElement> preview = preview_;
  const std::optional<MeetBoardElement> initial = initial_;
  initial_.reset();
  preview_.reset();
  handle_ = -1;
  mode_ = MeetBoardSelectMode::none;
  if (!preview || !initial) return std::nullopt;
  const MeetBoardPoints& a = preview->points();
  const MeetBoardPoints& b = initial->points();
  if (a.size() == b.size()) {
    bool moved = false;
    for (qsizetype i = 0; i < a.size() && !moved; ++i) {
      // The negated form makes a NaN coordinate count as moved.
      moved = !(std::abs(a[i].x() - b[i].x()) <= 1e-6 && std::abs(a[i].y() - b[i].y()) <= 1e-6);
    }
    if (!moved) return std::nullopt;
  }
  return MeetBoardOperations{preview->toOperation()};
}

std::optional<MeetBoardOperations> MeetBoardSelectSession::deleteOperations() {
  if (!selectedId_) return std::nullopt;
  // Copied first, since clear resets selectedId_.
  const QString id = *selectedId_;
  clear();
  return MeetBoardOperations{QJsonObject{{QStringLiteral("type"), QStringLiteral("erase")},
                                         {QStringLiteral("elementIds"), QJsonArray{id}}}};
}

void MeetBoardSelectSession::clear() {
  selectedId_.reset();
  preview_.reset();
  initial_.reset();
  handle_ = -1;
  mode_ = MeetBoardSelectMode::none;
}

}  // namespace tesmo::meet
