/*
 * Works out sizes and positions for the room stage from plain numbers; it touches no widget and
 * keeps no state, so equal inputs give equal results. Grid placement builds on the best-fit
 * search: the search settles the column count and tile size, and placement then centres the rows.
 * The two functions for the floating camera share one notion of free range, so the corner a drag
 * settles in and the box drawn for that corner agree. Sizes that are empty, infinite or not a
 * number are caught before they can spread into positions.
 */
#include "tesmo_meet/src/room/stage/meet_stage_geometry.h"

#include "tesmo_meet/src/room/stage/meet_room_geometry.h"

#include <algorithm>
#include <cmath>

namespace tesmo::meet {

QString meetLayoutName(MeetLayout layout) {
  switch (layout) {
    case MeetLayout::status:
      return QStringLiteral("status");
    case MeetLayout::phone:
      return QStringLiteral("phone");
    case MeetLayout::wide:
      return QStringLiteral("wide");
  }
  return {};
}

MeetLayout meetLayoutFor(QSizeF space, bool phoneLayout) {
  // Height alone decides first: a 1000 by 200 window gets the status layout even with the phone
  // layout on. A 400 by 700 window passes this test, and its shorter side of 400 then leaves the
  // choice to phoneLayout.
  if (space.height() < 240) return MeetLayout::status;
  const double shorter = std::min(space.width(), space.height());
  if (std::isnan(shorter) || shorter >= 480) return MeetLayout::wide;
  return phoneLayout ? MeetLayout::phone : MeetLayout::status;
}

// Tries each column count from 1 to count and keeps the one with the largest tile area. For 4
// tiles in 1000 by 600, two columns give cells of 494 by 294, which the aspect ratio trims to 494
// by about 278.
MeetGridFit meetBestFitGrid(int count, QSizeF space) {
  const double W = space.width();
  const double H = space.height();
  MeetGridFit best{1, QSizeF(0, 0)};
  double bestArea = 0;
  for (int c = 1; c <= count; ++c) {
    // Rounds up, so a partly filled last row still takes its height: 5 tiles in 2 columns need 3
    // rows.
    const int r = (count + c - 1) / c;
    double w = (W - (c - 1) * kMeetGridGap) / c;
    // Gaps alone can use up the space; the negated test also skips a width that is not a number.
    if (!(w > 0)) continue;
    double h = (H - (r - 1) * kMeetGridGap) / r;
    if (!(h > 0)) continue;
    if (w / kMeetTileAspect > h) w = h * kMeetTileAspect;
    else h = w / kMeetTileAspect;
    if (w * h > bestArea) {
      bestArea = w * h;
      best = {c, QSizeF(w, h)};
    }
  }
  if (best.tileSize.width() > 0 && best.tileSize.height() > 0) return best;
  return {1, space};
}

// Callers may rely on getting either no boxes or exactly one for each tile, in tile order.
QList<QRectF> meetGridPlacement(int count, QSizeF space) {
  QList<QRectF> out;
  const double shorter = std::min(space.width(), space.height());
  if (count <= 0 || !std::isfinite(space.width()) || !std::isfinite(space.height()) || !(shorter > 0)) return out;
  const MeetGridFit fit = meetBestFitGrid(count, space);
  const int columns = std::max(1, fit.columns);
  const int rows = (count + columns - 1) / columns;
  const QSizeF tile = fit.tileSize;
  const double blockHeight = rows * tile.height() + (rows - 1) * kMeetGridGap;
  const double top = (space.height() - blockHeight) / 2;
  for (int i = 0; i < count; ++i) {
    const int row = i / columns;
    // The last row may be short and is centred by its own width: with 5 tiles in 3 columns, row 1
    // holds min(3, 5 - 3) = 2.
    const int inRow = std::min(columns, count - row * columns);
    const double rowWidth = inRow * tile.width() + (inRow - 1) * kMeetGridGap;
    const double left = (space.width() - rowWidth) / 2;
    const int column = i % columns;
    out.append(QRectF(QPointF(left + column * (tile.width() + kMeetGridGap), top + row * (tile.height() + kMeetGridGap)),
                      tile));
  }
  return out;
}

MeetTileChrome MeetTileChrome::forBox(QSizeF box) {
  MeetTileChrome c;
  const double w = box.width();
  const double h = box.height();
  const double s = std::min(w, h);
  if (!std::isfinite(s) || !(s > 0)) return c;
  // One scale for the label metrics: full size from a shorter side of 260 up, shrinking below it.
  // At 200, k is about 0.77 and the label inset about 6.2; the clamps below keep small tiles
  // legible.
  const double k = std::clamp(s / 260, 0.62, 1.0);
  c.showControls = w >= 140 && h >= 100;
  c.controlSize = std::clamp(0.3 * s, 28.0, 40.0);
  c.controlIconSize = std::clamp(0.12 * s, 13.0, 16.0);
  c.inset = std::clamp(4 * k, 3.0, 4.0);
  c.labelInset = std::clamp(8 * k, 5.0, 8.0);
  c.labelPaddingX = std::clamp(10 * k, 6.0, 10.0);
  c.labelPaddingY = std::clamp(6 * k, 3.0, 6.0);
  c.labelGap = std::clamp(6 * k, 4.0, 6.0);
  c.labelIconSize = std::clamp(16 * k, 12.0, 16.0);
  c.labelFontSize = std::clamp(13 * k, 10.0, 13.0);
  c.reactionSize = std::clamp(0.18 * s, 18.0, 30.0);
  return c;
}

MeetPlateRoom meetPlateRoom(QSizeF tile, const MeetTileChrome& chrome, double plateHeight, QRectF keepClear) {
  const double inset = chrome.labelInset;
  MeetPlateRoom room{inset, std::max(0.0, tile.width() - 2 * inset)};
  const double rowTop = tile.height() - inset - plateHeight;
  const double rowBottom = tile.height() - inset;
  // The comparisons are strict, so a box that merely touches the plate's row does not narrow it.
  const bool overRow = !keepClear.isEmpty() && keepClear.top() < rowBottom && keepClear.bottom() > rowTop &&
                       keepClear.left() < tile.width() - inset && keepClear.right() > inset;
  if (!overRow) return room;
  // The room left of the floating box and right of it, each a label inset clear of it.
  const double leftRoom = std::max(0.0, keepClear.left() - 2 * inset);
  // With a tile 300 wide, an inset of 8 and a box from 180 to 290, the left room is 180 - 16 = 164
  // and the right room is 0, so the plate stays at 8 and is at most 164 wide.
  const double rightStart = std::max(inset, keepClear.right() + inset);
  const double rightRoom = std::max(0.0, tile.width() - inset - rightStart);
  if (leftRoom >= rightRoom) return {inset, std::min(room.maxWidth, leftRoom)};
  return {rightStart, rightRoom};
}

double meetTileAvatarSize(QSizeF box) {
  const double s = std::min(box.width(), box.height());
  if (!std::isfinite(s) || !(s > 0)) return 72;
  return std::clamp(0.4 * s, 28.0, 72.0);
}

namespace {

bool pipRight(MeetPipCorner c) { return c == MeetPipCorner::topRight || c == MeetPipCorner::bottomRight; }
bool pipBottom(MeetPipCorner c) { return c == MeetPipCorner::bottomLeft || c == MeetPipCorner::bottomRight; }
MeetPipCorner pipCorner(bool right, bool bottom) {
  if (bottom) return right ? MeetPipCorner::bottomRight : MeetPipCorner::bottomLeft;
  return right ? MeetPipCorner::topRight : MeetPipCorner::topLeft;
}

// The free range across and down: what is left of the area besides the tile and its padding.
QSizeF pipRange(QSizeF stage) {
  // Clamped at 0 for a stage smaller than the tile and its padding, which the settling code reads
  // as an axis without a choice of side.
  const QSizeF tile = meetPhonePipSize(stage);
  return {std::max(0.0, stage.width() - tile.width() - 2 * kMeetPipPadding),
          std::max(0.0, stage.height() - tile.height() - 2 * kMeetPipPadding)};
}

}  // namespace

MeetPipCorner meetSettlePipCorner(MeetPipCorner corner, QPointF dragOffset, QSizeF stage) {
  const QSizeF range = pipRange(stage);
  // Position within the free range, padding left out. With a range 200 wide, a tile dragged by
  // -120 from a right corner is at 80, short of the middle at 100, and settles left.
  const double px = (pipRight(corner) ? range.width() : 0) + dragOffset.x();
  const double py = (pipBottom(corner) ? range.height() : 0) + dragOffset.y();
  const bool right = range.width() > 0 ? px > range.width() / 2 : pipRight(corner);
  const bool bottom = range.height() > 0 ? py > range.height() / 2 : pipBottom(corner);
  return pipCorner(right, bottom);
}

QRectF meetPipBox(MeetPipCorner corner, QPointF dragOffset, QSizeF stage) {
  const QSizeF tile = meetPhonePipSize(stage);
  const QSizeF range = pipRange(stage);
  // The drag offset is added without a limit, so the box can leave the stage while it is being
  // dragged.
  const QPointF at(kMeetPipPadding + (pipRight(corner) ? range.width() : 0) + dragOffset.x(),
                   kMeetPipPadding + (pipBottom(corner) ? range.height() : 0) + dragOffset.y());
  return {at, tile};
}

}  // namespace tesmo::meet
