#pragma once
// The room's geometry as pure functions of the space it is given: which layout a window gets,
// how a grid of 16:9 tiles fits a box best, where each tile of the grid goes, and the metrics of
// one tile's chrome (controls, name plate, badge) from its size. All in logical pixels.
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

namespace tesmo::meet {

// The room's layouts, from the least room to the most.
enum class MeetLayout { status, phone, wide };
QString meetLayoutName(MeetLayout layout);

// Very short windows (below 240 high) get the status layout; a shorter side of 480 or more the
// wide one; between them the phone layout when it is on, else the status layout.
MeetLayout meetLayoutFor(QSizeF space, bool phoneLayout);

struct MeetGridFit {
  int columns = 1;
  QSizeF tileSize;
  bool operator==(const MeetGridFit&) const = default;
};

// The gap between grid tiles and the tiles' aspect ratio.
inline constexpr double kMeetGridGap = 12;
inline constexpr double kMeetTileAspect = 16.0 / 9.0;

// The column count whose 16:9 tiles are largest in the space (the fewer columns on a tie); one
// column filling the space when no count fits a tile at all.
MeetGridFit meetBestFitGrid(int count, QSizeF space);

// The boxes of `count` tiles in the space: rows of the best fit's columns, in order, each row
// centred across and the block of rows centred down; empty when nothing can be drawn (no tiles,
// or a space with a side of 0 or less).
QList<QRectF> meetGridPlacement(int count, QSizeF space);

// The metrics of a tile's chrome for its size.
struct MeetTileChrome {
  bool showControls = true;
  double controlSize = 40;
  double controlIconSize = 16;
  double inset = 4;
  double labelInset = 8;
  double labelPaddingX = 10;
  double labelPaddingY = 6;
  double labelGap = 6;
  double labelIconSize = 16;
  double labelFontSize = 13;
  double reactionSize = 30;

  // From the tile's width and height (an unbounded side is infinite); the defaults when the
  // shorter side is infinite, not a number or not above 0.
  static MeetTileChrome forBox(QSizeF box);
  bool operator==(const MeetTileChrome&) const = default;
};

// The floating own camera on phones rests in a corner of the stage area, 10 px from its edges;
// a drag moves it freely and, on release, it settles in the corner nearest to where it was let go.
enum class MeetPipCorner { topLeft, topRight, bottomLeft, bottomRight };
inline constexpr double kMeetPipPadding = 10;

// The corner a tile dragged by `dragOffset` from `corner` settles in: per axis the far side when
// it was let go past the middle of its free range (exactly at the middle: left, or top); an axis
// without a free range keeps its side.
MeetPipCorner meetSettlePipCorner(MeetPipCorner corner, QPointF dragOffset, QSizeF stage);
// The tile's box in the stage area, resting in `corner` and moved by `dragOffset`.
QRectF meetPipBox(MeetPipCorner corner, QPointF dragOffset, QSizeF stage);

// Where a tile's name plate may go along its bottom edge: from `left`, at most `maxWidth` wide.
// Normally the whole width less the label inset on both sides; with something floating over the
// plate's row (`keepClear`, in the tile's coordinates: the phone stage's own camera), the plate
// keeps to the wider side of it, a label inset away from it, so its text is elided short of the
// floating box instead of running under it.
struct MeetPlateRoom {
  double left = 0;
  double maxWidth = 0;
  bool operator==(const MeetPlateRoom&) const = default;
};
MeetPlateRoom meetPlateRoom(QSizeF tile, const MeetTileChrome& chrome, double plateHeight, QRectF keepClear);

// The avatar's diameter in a tile without video: 0.4 of the tile's shorter side, from 28 to 72.
double meetTileAvatarSize(QSizeF box);

}  // namespace tesmo::meet
