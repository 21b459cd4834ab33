/*
 * Collects the limited points of one drag and keeps a preview element in step with them, then
 * turns them into operations on release. A drag starts with begin, grows through extend and ends
 * with commit, commitBatches or abandon, each of which leaves no points behind. The tool state is
 * passed in anew each time, so the kind, colour and width that are posted come from the state
 * given at release.
 */
#include "tesmo_meet/src/whiteboard/whiteboard_draft.h"

#include <cmath>

namespace tesmo::meet {

void MeetBoardDraftSession::begin(QPointF point, const MeetBoardToolState& state) {
  points_ = {meetBoardClampWorld(point)};
  rebuildPreview(state);
}

QPointF MeetBoardDraftSession::extend(QPointF point, const MeetBoardToolState& state) {
  const QPointF limited = meetBoardClampWorld(point);
  // With no drag running (before begin or after a commit) the point is only limited and returned.
  if (points_.isEmpty()) return limited;
  if (meetBoardIsShapeTool(state.tool)) {
    points_ = {points_.front(), limited};
  } else {
    points_.append(limited);
  }
  rebuildPreview(state);
  return limited;
}

void MeetBoardDraftSession::rebuildPreview(const MeetBoardToolState& state) {
  const auto kind = meetBoardToolKind(state.tool);
  if (!kind || points_.isEmpty()) return;
  MeetBoardPoints shown = points_;
  // A single point is doubled so that the preview has a segment to paint; points_ keeps just the
  // one.
  if (shown.size() == 1) shown.append(shown.front());
  preview_ = MeetBoardElement(QStringLiteral("draft"), *kind, std::move(shown), state.inkColor(), state.inkWidth());
}

std::optional<MeetBoardOperations> MeetBoardDraftSession::commit(const MeetBoardToolState& state) {
  // Copied first, because abandon() clears points_ on every path, also when nothing is posted.
  const MeetBoardPoints points = points_;
  const auto kind = meetBoardToolKind(state.tool);
  abandon();
  if (!kind || points.isEmpty()) return std::nullopt;
  if (*kind == MeetBoardKind::pen || *kind == MeetBoardKind::highlighter) {
    MeetBoardOperations operations = meetBoardFreehandOperations(points, *kind, state.inkColor(), state.inkWidth());
    if (operations.isEmpty()) return std::nullopt;
    return operations;
  }
  if (!meetBoardIsShapeTool(state.tool) || points.size() < 2) return std::nullopt;
  const QPointF d = points.back() - points.front();
  // A drag from (0.5, 0.5) to (0.501, 0.501) is about 0.0014 long and posts nothing.
  const double length = std::hypot(d.x(), d.y());
  if (length < kMinShapeLength) return std::nullopt;
  return MeetBoardOperations{MeetBoardElement(newMeetBoardId(), *kind, {points.front(), points.back()},
                                              state.inkColor(), state.inkWidth())
                                 .toOperation()};
}

MeetBoardBatches MeetBoardDraftSession::commitBatches(const MeetBoardToolState& state) {
  const auto kind = meetBoardToolKind(state.tool);
  if (kind && (*kind == MeetBoardKind::pen || *kind == MeetBoardKind::highlighter) && !points_.isEmpty()) {
    const MeetBoardPoints points = points_;
    abandon();
    MeetBoardBatches batches;
    meetBoardFreehandBatches(points, *kind, state.inkColor(), state.inkWidth(), batches);
    return batches;
  }
  if (std::optional<MeetBoardOperations> operations = commit(state)) return {*operations};
  return {};
}

void MeetBoardDraftSession::abandon() {
  points_.clear();
  preview_.reset();
}

}  // namespace tesmo::meet
