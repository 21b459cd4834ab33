/*
 * Computes sizes and rectangles for the room's parts from the space given, keeping no state. Both
 * stage splits choose a position, thickness and gap, then share one helper that does the
 * arithmetic. The other functions apply limits to a width or size, and some first deal with sizes
 * that are not usable numbers.
 */
#include "tesmo_meet/src/room/stage/meet_room_geometry.h"

#include <algorithm>
#include <cmath>

namespace tesmo::meet {
namespace {

// The strip keeps its full thickness and the main tile takes the rest, never below zero. For an
// 800 x 600 area with the strip at the right, 180 thick and 12 apart, main is 608 wide and the
// strip starts at x = 620.
MeetStageSplit split(QRectF area, MeetScreenShareFeedPosition position, double thickness, double gap) {
  MeetStageSplit out;
  const double across = std::max(0.0, area.width() - thickness - gap);
  const double down = std::max(0.0, area.height() - thickness - gap);
  switch (position) {
    case MeetScreenShareFeedPosition::top:
      out.strip = QRectF(area.left(), area.top(), area.width(), thickness);
      out.main = QRectF(area.left(), area.top() + thickness + gap, area.width(), down);
      break;
    case MeetScreenShareFeedPosition::bottom:
      out.main = QRectF(area.left(), area.top(), area.width(), down);
      out.strip = QRectF(area.left(), area.top() + down + gap, area.width(), thickness);
      break;
    case MeetScreenShareFeedPosition::left:
      out.strip = QRectF(area.left(), area.top(), thickness, area.height());
      out.main = QRectF(area.left() + thickness + gap, area.top(), across, area.height());
      out.axis = Qt::Vertical;
      break;
    case MeetScreenShareFeedPosition::right:
      out.main = QRectF(area.left(), area.top(), across, area.height());
      out.strip = QRectF(area.left() + across + gap, area.top(), thickness, area.height());
      out.axis = Qt::Vertical;
      break;
  }
  return out;
}

bool acrossSides(MeetScreenShareFeedPosition p) {
  return p == MeetScreenShareFeedPosition::left || p == MeetScreenShareFeedPosition::right;
}

}  // namespace

MeetStageSplit meetStageSplit(QRectF area, std::optional<MeetScreenShareFeedPosition> position) {
  const MeetScreenShareFeedPosition p = position.value_or(MeetScreenShareFeedPosition::bottom);
  return split(area, p, acrossSides(p) ? 180 : 140, 12);
}

MeetStageSplit meetPhoneStageSplit(QRectF area, std::optional<MeetScreenShareFeedPosition> position) {
  const MeetScreenShareFeedPosition p =
      position.value_or(area.width() > area.height() ? MeetScreenShareFeedPosition::right
                                                     : MeetScreenShareFeedPosition::bottom);
  return split(area, p, 92, 0);
}

bool meetSidePanelsDock(QSizeF room) {
  const double w = room.width();
  const double h = room.height();
  // std::min(w, h) returns w when h is NaN, so without this check a wide room with a NaN height
  // would dock.
  if (std::isnan(w) || std::isnan(h)) return false;
  return std::min(w, h) >= 600 && w >= 720;
}

double meetDockedPanelWidth(double available) { return std::clamp(0.32 * available, 280.0, 380.0); }

double meetSideDrawerWidth(double roomWidth) {
  // Written as a negated test so that NaN also gives 0.
  if (!(roomWidth > 0)) return 0;
  // A room 400 wide gives 344, leaving 56 beside the drawer; one 300 wide gives 270, as the 0.9
  // share then wins over the minimum of 280.
  return std::min({380.0, std::max(280.0, roomWidth - 56), 0.9 * roomWidth});
}

QSizeF meetPhonePipSize(QSizeF stage) {
  const double W = stage.width();
  const double H = stage.height();
  const double shorter = std::min(W, H);
  if (!std::isfinite(W) || !std::isfinite(H) || !(shorter > 0)) return {84, 112};
  double w = std::clamp(0.24 * shorter, 84.0, 120.0);
  double h = w * 4 / 3;
  // The height limit outranks the minimum width: a 400 x 300 stage starts at 84 x 112, then
  // shrinks to 75 x 100, still 3:4.
  if (h > H / 3 && H / 3 > 0) {
    h = H / 3;
    w = 3 * h / 4;
  }
  return {w, h};
}

}  // namespace tesmo::meet
