/*
 * Turns board elements into pixels along two routes: straight onto a raster when the painter's
 * target offers one, else through QPainter calls. On the raster route an element becomes a stroke
 * outline or a text's glyphs, then often an ink, which the element can keep so that later paints
 * at the same placement only blend it. The document, overlay and export painters draw single
 * elements through paintElement; large sets go through tiles shared among the cores. For tiles the
 * order matters: a text's glyphs are found on the application's thread, then missing inks are
 * made, then the tiles are painted.
 */
#include "tesmo_meet/src/whiteboard/whiteboard_painter.h"

#include "tesmo_meet/src/whiteboard/whiteboard_glyphs.h"
#include "tesmo_meet/src/whiteboard/whiteboard_parallel.h"
#include "tesmo_meet/src/whiteboard/whiteboard_raster.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QVarLengthArray>
#include <algorithm>
#include <cmath>

namespace tesmo::meet {

namespace {

QPen strokePen(QRgb color, double width) {
  return QPen(QColor::fromRgba(color), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// Element points are fractions of the board, 0 at its left or top edge and 1 at its right or
// bottom. On a board from 100 to 900 across, x = 0.25 lands at 100 + 0.25 * 800 = 300.
QPointF mapPoint(QPointF p, const MeetBoardBox& b) { return {b.left + p.x() * b.width(), b.top + p.y() * b.height()}; }

// The first box is in board fractions, the second is the board in pixels. Both have the same type,
// so swapping them compiles and gives a wrong rectangle.
QRectF mapRect(const MeetBoardBox& box, const MeetBoardBox& b) {
  const double left = box.left * b.width() + b.left;
  const double top = box.top * b.height() + b.top;
  const double right = box.right * b.width() + b.left;
  const double bottom = box.bottom * b.height() + b.top;
  return QRectF(QPointF(left, top), QPointF(right, bottom));
}

QRectF toRect(const MeetBoardBox& b) { return QRectF(QPointF(b.left, b.top), QPointF(b.right, b.bottom)); }

using Canvas = MeetBoardElementPainter;

void polyline(Canvas& canvas, const QPointF* points, int count, QRgb color, double width) {
  if (count == 0) return;
  if (canvas.raster) {
    canvas.raster->strokePolyline(points, count, width, color);
    return;
  }
  QPainter& painter = canvas.painter;
  bool dot = true;
  // Stops at the first point that differs from the first one; a single point never enters the loop
  // and stays a dot.
  for (int i = 1; i < count && dot; ++i) dot = points[i] == points[0];
  if (dot) {
    // One point, or a stroke whose points coincide: a round dot of the stroke's width.
    painter.setPen(Qt::NoPen);
    // Filled without an outline: a pen would widen the dot by half its own width.
    painter.setBrush(QColor::fromRgba(color));
    painter.drawEllipse(points[0], width / 2, width / 2);
    painter.setBrush(Qt::NoBrush);
    return;
  }
  painter.setPen(strokePen(color, width));
  painter.setBrush(Qt::NoBrush);
  painter.drawPolyline(points, count);
}

// The floor of 12 keeps the barbs of thin arrows visible: width 2 gives 12, width 5 gives 20, and
// the two rules meet at width 3. The result is in the painter's units; strokeOf applies the same
// rule in device pixels.
double arrowHead(double width) { return std::max(12.0, 4 * width); }

// The arrow's shaft and barbs: the head is h long, its barbs 0.55 rad either side of the shaft.
void arrowLines(QPointF from, QPointF to, double h, QLineF out[3]) {
  // For a shaft pointing right the angle is 0, and with h = 20 the barbs end about 17 behind the
  // tip and 10.5 to either side. When both ends coincide atan2 gives 0 as well, so such an arrow
  // still shows a head.
  const double a = std::atan2(to.y() - from.y(), to.x() - from.x());
  out[0] = QLineF(from, to);
  out[1] = QLineF(to, to - h * QPointF(std::cos(a - 0.55), std::sin(a - 0.55)));
  out[2] = QLineF(to, to - h * QPointF(std::cos(a + 0.55), std::sin(a + 0.55)));
}

// The sides of the polygon that stands for an ellipse of that radius (device pixels): each
// strays less than a tenth of a pixel from the curve.
int ellipseSides(double radius) {
  constexpr int kFewest = 12;
  constexpr int kMost = 720;
  // Written as a negation so that a NaN radius ends here too. Tiny radii must not reach acos:
  // below 0.05 its argument would drop under -1.
  if (!(radius > 0.1)) return kFewest;
  // Bounded before it becomes an int: a huge radius makes the angle 0 and the count infinite.
  const double sides = std::ceil(M_PI / std::acos(1 - 0.1 / radius));
  // Radius 100 gives acos(0.999), about 0.0447, and so 71 sides; radius 1 gives 7, raised to 12
  // below. The negated test also sends an infinite or NaN count to the upper bound before the
  // conversion to int.
  if (!(sides < kMost)) return kMost;
  return std::max(kFewest, int(sides));
}

// The outline of a stroked element in device pixels relative to the placement's origin, and its
// half width there; false for text and for elements that draw nothing.
bool strokeOf(const MeetBoardElement& element, const MeetBoardPlacement& placement, MeetBoardStrokePaths& paths,
              double& halfWidth) {
  // Callers pass the same thread-local paths again and again; without this the previous element's
  // outline would be painted once more.
  paths.clear();
  const MeetBoardPoints& points = element.points();
  if (points.isEmpty()) return false;
  // Element widths are in pixels of a board of the reference height, so a board twice that high
  // doubles the stroke. The placement's height is in device pixels, and so is the result.
  const double s = element.width() * placement.height / kMeetBoardReferenceHeight;
  halfWidth = s / 2;
  switch (element.kind()) {
    case MeetBoardKind::pen:
    case MeetBoardKind::highlighter: {
      QVarLengthArray<QPointF, 128> mapped;
      mapped.reserve(points.size());
      for (const QPointF& p : points) mapped.append(placement.map(p));
      paths.add(mapped.constData(), int(mapped.size()), false);
      break;
    }
    case MeetBoardKind::line: {
      if (points.size() < 2) return false;
      const QPointF ends[] = {placement.map(points.front()), placement.map(points.back())};
      paths.add(ends, 2, false);
      break;
    }
    case MeetBoardKind::arrow: {
      if (points.size() < 2) return false;
      // The smallest head is 12 logical pixels, hence the device scale: at a scale of 2 it is 24
      // device pixels, the same size on screen as arrowHead gives on the QPainter route.
      QLineF shaft[3];
      arrowLines(placement.map(points.front()), placement.map(points.back()),
                 std::max(12 * placement.deviceScale, 4 * s), shaft);
      for (const QLineF& line : shaft) {
        const QPointF ends[] = {line.p1(), line.p2()};
        paths.add(ends, 2, false);
      }
      break;
    }
    case MeetBoardKind::rectangle:
    case MeetBoardKind::ellipse: {
      if (points.size() < 2) return false;
      // The two points are opposite corners in whatever order they were drawn; normalising gives a
      // box whose width and height can serve as sizes below.
      const MeetBoardBox box =
          MeetBoardBox::normalised(placement.map(points.front()), placement.map(points.back()));
      if (element.kind() == MeetBoardKind::rectangle) {
        const QPointF corners[] = {box.topLeft(), box.topRight(), box.bottomRight(), box.bottomLeft()};
        paths.add(corners, 4, true);
      } else {
        // The longer half axis decides the count, so a flat ellipse gets as many sides as a circle
        // around it.
        const int sides = ellipseSides(std::max(box.width(), box.height()) / 2);
        QVarLengthArray<QPointF, 256> outline;
        const QPointF c((box.left + box.right) / 2, (box.top + box.bottom) / 2);
        // Stops one short of the full turn: the first point is not repeated, as the outline is
        // added as a closed one, like the rectangle's four corners.
        for (int i = 0; i < sides; ++i) {
          const double t = 2 * M_PI * i / sides;
          outline.append(QPointF(c.x() + box.width() / 2 * std::cos(t), c.y() + box.height() / 2 * std::sin(t)));
        }
        paths.add(outline.constData(), int(outline.size()), true);
      }
      break;
    }
    case MeetBoardKind::text:
      return false;
  }
  return !paths.paths.empty();
}

// The layout a text element is drawn with on a board of that size: its own on a 16:9 board,
// else one wrapped at the wrap width of that board (the larger of 0.01875 x the board's width
// and the board's width right of the anchor), in reference pixels.
const MeetBoardTextLayout* textLayoutFor(const MeetBoardElement& element, double boardWidth, double boardHeight,
                                         std::shared_ptr<const MeetBoardTextLayout>& other) {
  // The returned pointer is either owned by the element or by `other`, so the caller keeps `other`
  // alive for as long as it uses the layout. Null means that there is nothing to draw.
  const MeetBoardTextLayout* own = element.textLayout();
  if (!own) return nullptr;
  const double k = boardHeight / kMeetBoardReferenceHeight;
  // Rejects a board of no height, and NaN, before the wrap width is divided by k.
  if (!(k > 0)) return nullptr;
  const QPointF anchor = element.points().front();
  // On a board 1600 wide, an anchor at 0.25 leaves 1200 pixels to its right; one at 0.99 leaves
  // only 16, so the minimum of 30 applies. Dividing by k brings the width back to reference
  // pixels, in which layouts are made.
  const double wrap = std::max(0.01875 * boardWidth, boardWidth * (1 - anchor.x())) / k;
  // The tolerance absorbs rounding in the division, so that a board of the usual shape does not
  // get a second layout at nearly every zoom. At a wrap width of 1200 a difference up to 0.0012
  // counts as equal.
  if (std::abs(wrap - own->wrapWidth()) <= 1e-6 * std::max(1.0, own->wrapWidth())) return own;
  other = element.textLayoutWrappedAt(wrap);
  return other.get();
}

// Renders glyph masks that are not cached yet, so it runs on the application's thread only. The
// result is the bare glyphs; joining them into rows is a separate step that can be left to other
// threads.
std::shared_ptr<const MeetBoardInk> textInk(const MeetBoardElement& element, const MeetBoardPlacement& placement) {
  std::shared_ptr<const MeetBoardTextLayout> other;
  const MeetBoardTextLayout* layout = textLayoutFor(element, placement.width, placement.height, other);
  if (!layout) return nullptr;
  return meetBoardTextInk(layout->glyphPlan(), placement.map(element.points().front()),
                          placement.height / kMeetBoardReferenceHeight, placement);
}

// The text's glyphs joined into coverage rows: how every text is blended.
std::shared_ptr<const MeetBoardInk> joinedTextInk(const MeetBoardElement& element, const MeetBoardPlacement& placement) {
  return MeetBoardInkBuilder::rows(textInk(element, placement));
}

// Painting with QPainter, on targets that cannot be drawn on directly.
void paintWithPainter(QPainter& painter, const MeetBoardElement& element, const MeetBoardBox& b) {
  const MeetBoardPoints& points = element.points();
  const double s = element.width() * b.height() / kMeetBoardReferenceHeight;
  const QRgb color = element.color();
  switch (element.kind()) {
    case MeetBoardKind::pen:
    case MeetBoardKind::highlighter: {
      QVarLengthArray<QPointF, 128> mapped;
      mapped.reserve(points.size());
      for (const QPointF& p : points) mapped.append(mapPoint(p, b));
      // The empty raster forces the QPainter branch of polyline; the constructor that takes only a
      // painter would ask it for a raster again.
      Canvas canvas(painter, std::nullopt);
      polyline(canvas, mapped.constData(), int(mapped.size()), color, s);
      return;
    }
    case MeetBoardKind::line:
    case MeetBoardKind::arrow: {
      if (points.size() < 2) return;
      QLineF shaft[3];
      arrowLines(mapPoint(points.front(), b), mapPoint(points.back(), b), arrowHead(s), shaft);
      painter.setPen(strokePen(color, s));
      // The barbs follow the shaft in the array, so a plain line draws just the first entry.
      painter.drawLines(shaft, element.kind() == MeetBoardKind::arrow ? 3 : 1);
      return;
    }
    case MeetBoardKind::rectangle:
    case MeetBoardKind::ellipse: {
      if (points.size() < 2) return;
      const QRectF box = toRect(MeetBoardBox::normalised(mapPoint(points.front(), b), mapPoint(points.back(), b)));
      painter.setPen(strokePen(color, s));
      painter.setBrush(Qt::NoBrush);
      if (element.kind() == MeetBoardKind::rectangle) {
        painter.drawRect(box);
      } else {
        painter.drawEllipse(box);
      }
      return;
    }
    case MeetBoardKind::text: {
      std::shared_ptr<const MeetBoardTextLayout> other;
      const MeetBoardTextLayout* layout = textLayoutFor(element, b.width(), b.height(), other);
      if (!layout) return;
      const double k = b.height() / kMeetBoardReferenceHeight;
      const QTransform base = painter.transform();
      QTransform placed = base;
      const QPointF at = mapPoint(points.front(), b);
      // Moved first and scaled second: in this order the scale applies to the layout alone and
      // leaves the anchor where it is.
      placed.translate(at.x(), at.y());
      placed.scale(k, k);
      painter.setTransform(placed);
      layout->draw(painter, color);
      painter.setTransform(base);
      return;
    }
  }
}

// Chooses between three ways: QPainter when there is no raster, inks kept on the element when the
// canvas has a keep area, else painting without keeping anything.
void paintElement(Canvas& canvas, const MeetBoardElement& element, const MeetBoardBox& board) {
  if (element.points().isEmpty()) return;
  if (!canvas.raster) {
    paintWithPainter(canvas.painter, element, board);
    return;
  }
  MeetBoardRaster& raster = *canvas.raster;
  const MeetBoardPlacement placement = MeetBoardPlacement::of(board, raster.device());
  if (canvas.keepArea()) {
    if (const auto ink = MeetBoardElementPainter::inkOf(element, placement, *canvas.keepArea(), true)) {
      raster.paintInk(*ink, placement.origin, element.color());
    }
    return;
  }
  if (element.kind() == MeetBoardKind::text) {
    if (const auto ink = joinedTextInk(element, placement)) raster.paintInk(*ink, placement.origin, element.color());
    return;
  }
  // One set of paths per thread, so its storage is reused from element to element and threads
  // never share it.
  thread_local MeetBoardStrokePaths paths;
  double halfWidth = 0;
  if (strokeOf(element, placement, paths, halfWidth)) {
    raster.paintStroke(paths, halfWidth, placement.origin, element.color());
  }
}

}  // namespace

MeetBoardElementPainter::MeetBoardElementPainter(QPainter& p) : painter(p), raster(MeetBoardRaster::of(p)) {}

MeetBoardElementPainter::MeetBoardElementPainter(QPainter& p, std::optional<MeetBoardRaster> r)
    : painter(p), raster(std::move(r)) {}

void MeetBoardElementPainter::paint(const MeetBoardElement& element, const MeetBoardBox& board) {
  paintElement(*this, element, board);
}

// With `keep` false the element's kept ink is neither read nor replaced, which lets strokes and
// shapes be inked on any thread. A text still needs the application's thread, as its glyphs are
// found here.
std::shared_ptr<const MeetBoardInk> MeetBoardElementPainter::inkOf(const MeetBoardElement& element,
                                                                   const MeetBoardPlacement& placement,
                                                                   const QRect& deviceArea, bool keep) {
  // Inks are placed relative to the placement's origin, so the area is moved into the same frame:
  // with the origin at (100, 50), an area starting at (120, 80) starts at (20, 30).
  const QRect area = deviceArea.translated(-placement.origin);
  if (keep) {
    std::shared_ptr<const MeetBoardInk> kept = element.keptInk();
    if (kept && kept->serves(placement, area)) return kept;
  }
  std::shared_ptr<const MeetBoardInk> ink;
  if (element.kind() == MeetBoardKind::text) {
    ink = joinedTextInk(element, placement);
  } else {
    thread_local MeetBoardStrokePaths paths;
    double halfWidth = 0;
    if (strokeOf(element, placement, paths, halfWidth)) {
      ink = MeetBoardInkBuilder::stroke(paths, halfWidth, placement, area);
    }
  }
  // Over the memory budget the ink is still returned for this paint, but keepInk gets null in its
  // place, so the next paint makes it anew.
  if (keep) element.keepInk(ink && MeetBoardInk::memoryInUse() <= kMeetBoardInkBudget ? ink : nullptr);
  return ink;
}

std::shared_ptr<const MeetBoardInk> MeetBoardElementPainter::glyphsOf(const MeetBoardElement& element,
                                                                     const MeetBoardPlacement& placement) {
  return element.kind() == MeetBoardKind::text ? textInk(element, placement) : nullptr;
}

// True says that the kind can be painted this way, not that anything was drawn. Texts are refused
// because tiles call this from several threads and glyphs may not be rendered there.
bool MeetBoardElementPainter::paintStraight(MeetBoardRaster& raster, const MeetBoardElement& element,
                                            const MeetBoardPlacement& placement) {
  if (element.kind() == MeetBoardKind::text) return false;
  thread_local MeetBoardStrokePaths paths;
  double halfWidth = 0;
  if (strokeOf(element, placement, paths, halfWidth)) {
    raster.paintStroke(paths, halfWidth, placement.origin, element.color());
  }
  return true;
}

// Text items must come with their glyphs from glyphsOf already in `ink`. No index may appear
// twice: the threads write the items' inks without a lock, each to its own item.
void meetBoardMakeInks(std::vector<MeetBoardTiledItem>& items, const std::vector<int>& indices,
                       const MeetBoardPlacement& placement, const QRect& deviceArea) {
  meetBoardParallelFor(int(indices.size()), [&](int k) {
    MeetBoardTiledItem& item = items[size_t(indices[size_t(k)])];
    if (item.element->kind() == MeetBoardKind::text) {
      item.ink = MeetBoardInkBuilder::rows(item.ink);
    } else {
      // Without keeping: writing to the element is left to the loop below.
      item.ink = MeetBoardElementPainter::inkOf(*item.element, placement, deviceArea, false);
    }
  });
  // Kept on this thread: elements are shared values.
  for (const int k : indices) {
    // The budget is checked anew for each item, so earlier ones may be kept and later ones not.
    // The item holds its ink either way, and the tiles can blend it.
    const MeetBoardTiledItem& item = items[size_t(k)];
    item.element->keepInk(item.ink && MeetBoardInk::memoryInUse() <= kMeetBoardInkBudget ? item.ink : nullptr);
  }
}

MeetBoardTilePlan::MeetBoardTilePlan(const QRect& area, const std::vector<MeetBoardTiledItem>& items) : area_(area) {
  if (area.isEmpty() || items.empty()) return;
  // Rounded up: an area one pixel wider than a tile gets two columns, the second cut to size by
  // tileRect.
  columns_ = (area.width() + kTile - 1) / kTile;
  const int tileRows = (area.height() + kTile - 1) / kTile;
  tiles_.resize(size_t(columns_) * size_t(tileRows));
  // Items are visited in stacking order, so each tile's list is in that order too; painting relies
  // on it.
  for (int k = 0; k < int(items.size()); ++k) {
    const MeetBoardTiledItem& item = items[size_t(k)];
    // A text without ink has no other way to be drawn in a tile, while a stroke without one is
    // painted by paintStraight.
    if (!item.ink && item.element->kind() == MeetBoardKind::text) continue;
    const QRect r = item.rect & area;
    if (r.isEmpty()) continue;
    const int c0 = (r.left() - area.left()) / kTile;
    // QRect's right and bottom are the last pixels inside, so an item that ends exactly at a
    // tile's edge is not listed in the next tile.
    const int c1 = (r.right() - area.left()) / kTile;
    const int r0 = (r.top() - area.top()) / kTile;
    const int r1 = (r.bottom() - area.top()) / kTile;
    for (int row = r0; row <= r1; ++row) {
      for (int column = c0; column <= c1; ++column) tiles_[size_t(row) * size_t(columns_) + size_t(column)].push_back(k);
    }
  }
  for (int t = 0; t < int(tiles_.size()); ++t) {
    if (!tiles_[size_t(t)].empty()) busy_.push_back(t);
  }
}

// `order` counts the tiles that have items, not those of the grid. With 5 columns, grid tile 7
// lies in column 2 of row 1.
QRect MeetBoardTilePlan::tileRect(int order) const {
  const int t = busy_[size_t(order)];
  return QRect(area_.left() + (t % columns_) * kTile, area_.top() + (t / columns_) * kTile, kTile, kTile) & area_;
}

// An item is counted once in every tile it touches, so the sum measures blending work rather than
// distinct items.
qsizetype MeetBoardTilePlan::itemsIn(int first, int count) const {
  qsizetype n = 0;
  for (int b = first; b < std::min(first + count, tileCount()); ++b) n += qsizetype(tiles_[size_t(busy_[size_t(b)])].size());
  return n;
}

// Tiles do not overlap, so threads write to separate pixels, and an item that spans several is
// blended once in each pixel. `count` may reach past the end, which lets a caller go on in equal
// steps.
void MeetBoardTilePlan::paint(const MeetBoardRaster& raster, const MeetBoardPlacement& placement,
                              const std::vector<MeetBoardTiledItem>& items, int first, int count) const {
  const int last = std::min(first + count, tileCount());
  if (first >= last) return;
  meetBoardParallelFor(last - first, [&](int b) {
    const int order = first + b;
    MeetBoardRaster part = raster.limitedTo(tileRect(order));
    if (part.clip().isEmpty()) return;
    for (const int k : tiles_[size_t(busy_[size_t(order)])]) {
      const MeetBoardTiledItem& item = items[size_t(k)];
      if (item.ink) {
        part.paintInk(*item.ink, placement.origin, item.color);
      } else {
        MeetBoardElementPainter::paintStraight(part, *item.element, placement);
      }
    }
  });
}

// Paints all tiles in one call, with no time budget. Missing inks of texts have to be made before,
// else those texts are left out.
void meetBoardPaintTiled(const MeetBoardRaster& raster, const MeetBoardPlacement& placement,
                         const std::vector<MeetBoardTiledItem>& items) {
  const QRect area = raster.clip().bounds();
  if (area.isEmpty() || items.empty()) return;
  const MeetBoardTilePlan plan(area, items);
  plan.paint(raster, placement, items, 0, plan.tileCount());
}

void paintMeetBoardElement(QPainter& painter, const MeetBoardElement& element, const MeetBoardBox& board) {
  const bool antialiased = painter.testRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::Antialiasing);
  Canvas canvas(painter);
  paintElement(canvas, element, board);
  painter.setRenderHint(QPainter::Antialiasing, antialiased);
}

// This box decides what is cleared and which elements are painted again, so it must hold every
// pixel the element can touch; one too small would leave traces behind. The 2 pixels leave room
// for soft edges.
QRectF meetBoardPaintedRect(const MeetBoardElement& element, const MeetBoardBox& board) {
  const double s = element.width() * board.height() / kMeetBoardReferenceHeight;
  double pad = s / 2 + 2;
  // Barbs can stick out sideways beyond the box of the two end points. With s = 5 the head is 20
  // long and the padding 20 + 2.5 + 2 = 24.5.
  if (element.kind() == MeetBoardKind::arrow) pad = std::max(s / 2, arrowHead(s)) + s / 2 + 2;
  // Glyphs may reach a little beyond their layout boxes (overhangs, accents).
  if (element.kind() == MeetBoardKind::text) pad = 2 + 0.5 * 4.5 * s;
  return mapRect(element.extent(), board).adjusted(-pad, -pad, pad, pad);
}

// A long stroke is covered by a chain of small boxes: the single box around a diagonal one would
// damage a large part of the view and make the layer repaint everything.
void meetBoardPaintedRects(const MeetBoardElement& element, const MeetBoardBox& board, QList<QRectF>& out) {
  const MeetBoardPoints& points = element.points();
  const bool stroke = element.kind() == MeetBoardKind::pen || element.kind() == MeetBoardKind::highlighter;
  constexpr int kPointsPerBox = 8;
  if (!stroke || points.size() <= kPointsPerBox) {
    out.append(meetBoardPaintedRect(element, board));
    return;
  }
  const double pad = element.width() * board.height() / kMeetBoardReferenceHeight / 2 + 2;
  // Steps by 7 with 8 points per box, so neighbouring boxes share a point: 15 points give 0 to 7
  // and 7 to 14. Stepping by 8 would leave the segment between two boxes uncovered.
  for (qsizetype start = 0; start + 1 < points.size(); start += kPointsPerBox - 1) {
    const qsizetype count = std::min<qsizetype>(kPointsPerBox, points.size() - start);
    const MeetBoardBox box = MeetBoardBox::around(points.mid(start, count));
    out.append(mapRect(box, board).adjusted(-pad, -pad, pad, pad));
  }
}

QRect meetBoardClipRect(const MeetBoardBox& board) {
  const int left = int(std::lround(board.left));
  const int top = int(std::lround(board.top));
  // The corner given to QRect is the last pixel inside, hence the -1: edges at 10.4 and 20.6 round
  // to 10 and 21 and give pixels 10 to 20, a width of 11.
  return QRect(QPoint(left, top), QPoint(int(std::lround(board.right)) - 1, int(std::lround(board.bottom)) - 1));
}

// ---- Document ---------------------------------------------------------------------------

void MeetBoardDocumentPainter::paint(QPainter& painter, QSizeF size) const {
  // A transparent document fills nothing, so the caller has to clear the target first. Otherwise
  // the background replaces what was there instead of blending with it.
  if (!transparent) {
    const QPainter::CompositionMode mode = painter.compositionMode();
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(QRectF(QPointF(0, 0), size), QColor::fromRgba(kMeetBoardViewBackground));
    painter.setCompositionMode(mode);
  }
  const MeetBoardBox b = camera.boardRect(size);
  if (b.isEmpty()) return;
  if (!transparent) painter.fillRect(toRect(b), QColor::fromRgba(kMeetBoardSurface));
  painter.save();
  painter.setClipRect(meetBoardClipRect(b), Qt::IntersectClip);
  painter.setRenderHint(QPainter::Antialiasing);
  const bool anyHidden = !hiddenIds.isEmpty();
  // Made after the clip is set, as the raster is taken from the painter once, here.
  Canvas canvas(painter);
  for (const MeetBoardElement& element : elements) {
    if (anyHidden && hiddenIds.contains(element.id())) continue;
    paintElement(canvas, element, b);
  }
  painter.restore();
}

bool MeetBoardDocumentPainter::shouldRepaint(const MeetBoardDocumentPainter& old) const {
  if (version != old.version || !(camera == old.camera) || transparent != old.transparent ||
      !meetBoardSameList(elements, old.elements)) {
    return true;
  }
  return hiddenIds != old.hiddenIds;
}

// ---- Overlay ----------------------------------------------------------------------------

void MeetBoardOverlayPainter::paint(QPainter& painter, QSizeF size) const {
  const MeetBoardBox b = camera.boardRect(size);
  if (b.isEmpty()) return;
  painter.save();
  painter.setClipRect(meetBoardClipRect(b), Qt::IntersectClip);
  painter.setRenderHint(QPainter::Antialiasing);
  Canvas canvas(painter);
  // The eraser's pieces stay the same from frame to frame: their inks are kept, and blended by
  // all cores.
  if (canvas.raster && !fragments.isEmpty()) {
    const QRect area = canvas.raster->device().mapRect(meetBoardClipRect(b)) & canvas.raster->imageRect();
    const MeetBoardPlacement placement = MeetBoardPlacement::of(b, canvas.raster->device());
    const QRect areaRelative = area.translated(-placement.origin);
    std::vector<MeetBoardTiledItem> items;
    items.reserve(size_t(fragments.size()));
    std::vector<int> missing;
    for (const MeetBoardElement& fragment : fragments) {
      // Finding a text's layout reads the element's first point, so an element without points must
      // not get that far.
      if (fragment.points().isEmpty()) continue;
      std::shared_ptr<const MeetBoardInk> ink = fragment.keptInk();
      if (!ink || !ink->serves(placement, areaRelative)) {
        // Texts' glyphs found here (application thread), joined by all cores below.
        ink = MeetBoardElementPainter::glyphsOf(fragment, placement);
        // The index this fragment is about to get, so it is noted before the item is added.
        missing.push_back(int(items.size()));
      }
      const QRect r = canvas.raster->device().mapRect(meetBoardPaintedRect(fragment, b)).toAlignedRect();
      items.push_back({&fragment, std::move(ink), r});
    }
    meetBoardMakeInks(items, missing, placement, area);
    meetBoardPaintTiled(*canvas.raster, placement, items);
  } else {
    for (const MeetBoardElement& fragment : fragments) paintElement(canvas, fragment, b);
  }
  // From here on the order is the stacking: the draft over the fragments, then other people's
  // pens, and the selection on top.
  if (draft) paintElement(canvas, *draft, b);
  paintPresence(painter, pens, b);
  if (selected) paintSelection(painter, *selected, b, handles);
  painter.restore();
}

bool MeetBoardOverlayPainter::shouldRepaint(const MeetBoardOverlayPainter& old) const {
  auto sameElement = [](const std::optional<MeetBoardElement>& a, const std::optional<MeetBoardElement>& b) {
    if (!a || !b) return !a && !b;
    return a->isSameAs(*b);
  };
  // Compares the lists' storage, not their contents: shared copies count as the same, while an
  // equal list built separately only costs a repaint.
  const bool samePens = pens.size() == old.pens.size() && pens.constData() == old.pens.constData();
  return !(camera == old.camera && samePens && sameElement(draft, old.draft) &&
           meetBoardSameList(fragments, old.fragments) && sameElement(selected, old.selected) &&
           handles == old.handles);
}

void MeetBoardOverlayPainter::paintSelection(QPainter& painter, const MeetBoardElement& element,
                                             const MeetBoardBox& board, bool handles) {
  // The margin is in painter pixels, so the frame keeps its distance from the element at any zoom.
  const QRectF box = mapRect(element.bounds(), board).adjusted(-6, -6, 6, 6);
  QPen pen(QColor::fromRgba(kMeetBoardSelectionColor), 1.5);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(box, 4, 4);
  if (!handles) return;
  for (const QPointF corner : {box.topLeft(), box.topRight(), box.bottomLeft(), box.bottomRight()}) {
    const QRectF square(corner - QPointF(5, 5), QSizeF(10, 10));
    painter.fillRect(square, Qt::white);
    painter.drawRect(square);
  }
}

void MeetBoardOverlayPainter::paintPresence(QPainter& painter, const QList<MeetWhiteboardPresence>& pens,
                                            const MeetBoardBox& board) {
  if (pens.isEmpty()) return;
  // Gestures in the order first met, each with its points in arrival order.
  QList<QList<const MeetWhiteboardPresence*>> groups;
  QHash<QString, qsizetype> index;
  for (const MeetWhiteboardPresence& pen : pens) {
    if (!pen.hasPoint) continue;
    // Both ids are needed: strokes of one participant's separate gestures must not be joined by a
    // line. The hash only finds a gesture's slot; the list keeps the order, which a hash does not.
    const QString key = pen.participantId + u':' + pen.gestureId;
    qsizetype slot = index.value(key, -1);
    if (slot < 0) {
      slot = groups.size();
      index.insert(key, slot);
      groups.append(QList<const MeetWhiteboardPresence*>());
    }
    groups[slot].append(&pen);
  }
  Canvas canvas(painter);
  QFont font = QGuiApplication::font();
  font.setPixelSize(12);
  const QFontMetricsF metrics(font);
  for (const auto& group : groups) {
    if (group.isEmpty()) continue;
    // The newest point decides the colour, width and name for the whole gesture, and the label
    // follows it.
    const MeetWhiteboardPresence& last = *group.back();
    QVarLengthArray<QPointF, 64> mapped;
    for (const MeetWhiteboardPresence* pen : group) mapped.append(mapPoint(pen->point, board));
    polyline(canvas, mapped.constData(), int(mapped.size()), last.color,
             last.width * board.height() / kMeetBoardReferenceHeight);
    const QPointF at = mapped.back() + QPointF(8, 8);
    const QRectF label(at, QSizeF(metrics.horizontalAdvance(last.participantName), metrics.height()));
    painter.fillRect(label, QColor::fromRgba(kMeetBoardPenLabelBackground));
    painter.setFont(font);
    painter.setPen(QColor::fromRgba(kMeetBoardPenLabelText));
    // drawText places the baseline, so the ascent is added to put the text's top at the top of the
    // label.
    painter.drawText(QPointF(at.x(), at.y() + metrics.ascent()), last.participantName);
  }
}

// ---- Eraser nib -------------------------------------------------------------------------

void MeetBoardEraserNibPainter::paint(QPainter& painter, QSizeF) const {
  const double r = meetBoardLimit(radius, 6, 200);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(Qt::NoBrush);
  // The wider ring goes first: the white one over it leaves 0.75 pixels of it visible on either
  // side, so the nib stands out on light and dark ground.
  painter.setPen(QPen(QColor::fromRgba(kMeetBoardNibOuter), 3));
  painter.drawEllipse(position, r, r);
  painter.setPen(QPen(Qt::white, 1.5));
  painter.drawEllipse(position, r, r);
  painter.restore();
}

bool MeetBoardEraserNibPainter::shouldRepaint(const MeetBoardEraserNibPainter& old) const {
  return position != old.position || radius != old.radius;
}

// ---- Export -----------------------------------------------------------------------------

void paintMeetBoardExport(QPainter& painter, const MeetBoardElements& elements) {
  const QRectF whole(0, 0, kMeetBoardExportWidth, kMeetBoardExportHeight);
  painter.save();
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.fillRect(whole, QColor::fromRgba(kMeetBoardSurface));
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  painter.setRenderHint(QPainter::Antialiasing);
  const MeetBoardBox board{0, 0, double(kMeetBoardExportWidth), double(kMeetBoardExportHeight)};
  // No keep area is set, so the inks that elements keep for the board's view are not replaced by
  // ones of the export's size.
  Canvas canvas(painter);
  for (const MeetBoardElement& element : elements) paintElement(canvas, element, board);
  painter.restore();
}

QImage renderMeetBoardExport(const MeetBoardElements& elements) {
  // The new image's pixels are uninitialised; the export's first fill covers all of them in source
  // mode, so none of them is blended into the result.
  QImage image(kMeetBoardExportWidth, kMeetBoardExportHeight, QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&image);
  paintMeetBoardExport(painter, elements);
  painter.end();
  return image;
}

// Renders texts' glyphs on the way, so it belongs on the application's thread.
QByteArray meetBoardExportPng(const MeetBoardElements& elements) {
  QByteArray png;
  // Writes straight into `png`, which is declared first so that it outlives the buffer.
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  renderMeetBoardExport(elements).save(&buffer, "PNG");
  return png;
}

}  // namespace tesmo::meet
