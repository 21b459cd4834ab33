// Board text drawn from glyph masks.
//
// Drawing a text layout through QPainter lays out, shapes and blends glyph by glyph every time;
// thousands of text elements make that the largest part of painting a board. Here every glyph a
// board shows is rendered once per size and quarter-pixel position by QPainter itself into a
// small mask, and a text is then its glyph masks placed where the layout puts them, blended like
// any other coverage. A glyph origin is placed on the nearest quarter pixel across and the nearest
// pixel down.
//
// Glyphs are rendered on the application's thread only; a text's ink, once made, may be blended
// from any thread.
#pragma once

#include <QPointF>
#include <QRect>
#include <memory>
#include <vector>

#include "tesmo_meet/src/whiteboard/whiteboard_raster.h"

class QTextLayout;

namespace tesmo::meet {

// The glyphs of a laid-out text: which font and glyph, and where its origin lies (layout pixels).
struct MeetBoardGlyphPlan {
  struct Glyph {
    int font = 0;
    quint32 index = 0;
    QPointF position;
  };
  std::vector<Glyph> glyphs;

  static MeetBoardGlyphPlan of(const QTextLayout& layout);
};

// The ink of a text: the plan's glyphs with the layout's origin at `at` (device pixels relative
// to the placement's origin), layout pixels scaled by `scale`.
std::shared_ptr<const MeetBoardInk> meetBoardTextInk(const MeetBoardGlyphPlan& plan, QPointF at, double scale,
                                                     const MeetBoardPlacement& placement);

// Memory held by rendered glyph masks, in bytes; and forgetting them (inks keep theirs).
size_t meetBoardGlyphCacheMemory();
void meetBoardClearGlyphCache();

}  // namespace tesmo::meet
