// Fast drawing of board strokes straight into the image behind a painter.
//
// A pen stroke is the union of round-capped segments. QPainter strokes such a path by building
// its outline (arcs at every join) and filling it; with dense points under a wide pen the outline
// overlaps itself many times and a single highlighter stroke costs milliseconds. Here the union
// is rasterised directly, row by row: a pixel is covered by
//   clamp(half width + 0.5 - distance from its centre to the nearest segment, 0, 1),
// which gives round caps and joins, an anti-aliased edge one pixel wide, and no double blending
// where segments overlap (a translucent highlighter stays even). Each segment contributes a band
// (the points whose foot lies on it) and the stroke's ends and sharper corners a disc; at gentle
// corners the neighbouring bands run on past the corner, leaving a wedge less than a tenth of a
// pixel deep, so no disc is needed there.
//
// An element's coverage can be kept as a mask (MeetBoardInk) and blended again later: board
// views repaint parts of themselves often, and blending a mask costs a fraction of rasterising.
// Coverage is computed relative to the pixel holding the board's top-left corner, so a mask stays
// exact wherever that pixel moves.
//
// The direct path is taken only when the painter draws on a 32-bit image with source-over, full
// opacity and a transform that only scales and moves; otherwise the callers use QPainter.
#pragma once

#include <QImage>
#include <QLineF>
#include <QPainter>
#include <QRegion>
#include <QRgb>
#include <memory>
#include <optional>
#include <vector>

#include "tesmo_meet/src/whiteboard/whiteboard_geometry.h"

namespace tesmo::meet {

// Where a board box lies in device pixels: the pixel holding its top-left corner, how far into
// that pixel the corner lies, its size, and device pixels per logical pixel. Two placements that
// differ only in the corner's pixel give the same ink, moved by the difference.
struct MeetBoardPlacement {
  QPoint origin;
  double fracX = 0;
  double fracY = 0;
  double width = 0;
  double height = 0;
  double deviceScale = 1;

  static MeetBoardPlacement of(const MeetBoardBox& board, const QTransform& device);
  bool sameShape(const MeetBoardPlacement& other) const {
    return fracX == other.fracX && fracY == other.fracY && width == other.width && height == other.height &&
           deviceScale == other.deviceScale;
  }
  // A board point in device pixels relative to the origin.
  QPointF map(QPointF p) const { return {fracX + p.x() * width, fracY + p.y() * height}; }
};

// Device pixels that painting may change: the rectangles of a region, grouped into bands of rows.
class MeetBoardClip {
 public:
  MeetBoardClip() = default;
  explicit MeetBoardClip(const QRegion& region);
  explicit MeetBoardClip(const QRect& rect) : MeetBoardClip(QRegion(rect)) {}

  const QRect& bounds() const { return bounds_; }
  bool isEmpty() const { return rects_.empty(); }
  bool isRect() const { return rects_.size() == 1; }
  // Whether the box (device pixels; edges may be fractions) touches any rectangle.
  bool touches(double left, double top, double right, double bottom) const;
  // The rectangles that cover row y, as [first, last) of rects(); empty when none.
  std::pair<int, int> rowRects(int y) const;
  const std::vector<QRect>& rects() const { return rects_; }

 private:
  struct Band {
    int top;
    int bottom;
    int first;
    int last;
  };
  std::vector<QRect> rects_;
  std::vector<Band> bands_;
  QRect bounds_;
};

// Stroke outlines for the rasteriser: paths of device points (relative to some origin).
struct MeetBoardStrokePaths {
  struct Path {
    int first;
    int count;
    bool closed;
  };
  std::vector<QPointF> points;
  std::vector<Path> paths;

  void clear() {
    points.clear();
    paths.clear();
  }
  // Adds a path; repeated and non-finite points are dropped.
  void add(const QPointF* devicePoints, int count, bool closed);
};

// One glyph rendered at one size and sub-pixel position: its coverage, one byte per pixel, and
// where its top-left pixel lies from the pixel of the glyph's origin.
struct MeetBoardGlyphMask {
  int dx = 0;
  int dy = 0;
  int width = 0;
  int height = 0;
  std::vector<unsigned char> alpha;
};

// What one element puts on a raster at one placement: coverage rows (strokes and shapes) or
// placed glyphs (text), relative to the placement's origin, computed for a clip rectangle.
// Immutable once made; may be blended from any thread.
class MeetBoardInk {
 public:
  // How the blender reads an ink: a row's segments of pixels, and placed glyphs.
  struct Segment {
    int x;
    int length;
    int offset;  // into the coverage bytes; -1: every pixel fully covered
  };
  struct Glyph {
    std::shared_ptr<const MeetBoardGlyphMask> mask;
    QPoint at;
  };
  struct Rows {
    int top;
    int rows;
    const int* rowStart;
    const Segment* segments;
    const unsigned char* bytes;
  };
  MeetBoardInk() = default;
  ~MeetBoardInk();
  MeetBoardInk(const MeetBoardInk&) = delete;
  MeetBoardInk& operator=(const MeetBoardInk&) = delete;

  const MeetBoardPlacement& placement() const { return placement_; }
  // The area (relative to the origin) it was made for: it holds every pixel of the element there.
  const QRect& clip() const { return clip_; }
  // Whether it serves that placement and clip (relative to the placement's origin).
  bool serves(const MeetBoardPlacement& placement, const QRect& clip) const {
    return !note_ && placement_.sameShape(placement) && clip_.contains(clip);
  }
  // A note that the element was painted at that placement without keeping its coverage: it
  // serves nothing, but says that the placement is in use again when asked the next time.
  bool notes(const MeetBoardPlacement& placement, const QRect& clip) const {
    return note_ && placement_.sameShape(placement) && clip_.contains(clip);
  }
  // Memory held, in bytes.
  size_t memory() const { return memory_; }
  // Memory held by every ink alive, in bytes.
  static size_t memoryInUse();

 private:
  friend class MeetBoardRaster;
  friend class MeetBoardInkBuilder;
  void account();
  // Takes the rows into the ink's one block (rowStart gets the end of the last row added).
  void setRows(int top, std::vector<int>& rowStart, const std::vector<Segment>& segments,
               const std::vector<unsigned char>& bytes);

  MeetBoardPlacement placement_;
  QRect clip_;
  bool note_ = false;
  // Coverage rows from top_: one block holding rows_ + 1 row starts (into the segments), the
  // segments, then the coverage bytes, so that blending reads it front to back.
  int top_ = 0;
  int rows_ = 0;
  std::unique_ptr<unsigned char[]> data_;
  const int* rowStart_ = nullptr;
  const Segment* segments_ = nullptr;
  const unsigned char* bytes_ = nullptr;
  std::vector<Glyph> glyphs_;
  size_t memory_ = 0;
};

// Makes inks. Stroke inks may be made on any thread; text inks (whiteboard_glyphs.h) need the
// application's thread, where glyphs are rendered.
class MeetBoardInkBuilder {
 public:
  // The coverage of the stroke (half width in device pixels) within the clip, both relative to
  // the placement's origin; none when nothing is covered.
  static std::shared_ptr<const MeetBoardInk> stroke(const MeetBoardStrokePaths& stroke, double halfWidth,
                                                    const MeetBoardPlacement& placement, const QRect& clip);
  // The glyphs of a glyph ink joined into coverage rows, which blend with far less work per
  // pixel; the same ink when it has no glyphs. Any thread.
  static std::shared_ptr<const MeetBoardInk> rows(const std::shared_ptr<const MeetBoardInk>& glyphs);
  // Placed glyph masks as they are (positions relative to the placement's origin).
  // A note of painting at that placement and clip, without coverage (see MeetBoardInk::notes).
  static std::shared_ptr<const MeetBoardInk> note(const MeetBoardPlacement& placement, const QRect& clip);
  static std::shared_ptr<const MeetBoardInk> glyphs(
      std::vector<std::pair<std::shared_ptr<const MeetBoardGlyphMask>, QPoint>> glyphs,
      const MeetBoardPlacement& placement, const QRect& clip);
};

// A 32-bit image to draw on, its clip and its transform from logical to device pixels.
class MeetBoardRaster {
 public:
  // The raster behind the painter, with its current transform and clip; none when it cannot be
  // drawn on directly.
  static std::optional<MeetBoardRaster> of(QPainter& painter);
  // Pixels of a 32-bit premultiplied image (shared, not owned), limited to the clip.
  MeetBoardRaster(uchar* bits, qsizetype bytesPerLine, MeetBoardClip clip, const QTransform& device = {});

  const QTransform& device() const { return device_; }
  // The same pixels with the clip limited to the rectangle (device pixels).
  MeetBoardRaster limitedTo(const QRect& rect) const;
  const MeetBoardClip& clip() const { return clip_; }
  // All the pixels of the image (the clip's bounds when not known).
  const QRect& imageRect() const { return imageRect_; }

  // A polyline of round-capped, round-joined segments (logical coordinates, width in logical
  // pixels); a single point, or points that all coincide, paint a filled disc of that width.
  void strokePolyline(const QPointF* points, int count, double width, QRgb color);
  // A closed outline through the points.
  void strokeClosed(const QPointF* points, int count, double width, QRgb color);
  // Separate segments, painted as one union.
  void strokeLines(const QLineF* lines, int count, double width, QRgb color);

  // A stroke in device pixels relative to origin, straight from the rasteriser (nothing kept).
  void paintStroke(const MeetBoardStrokePaths& stroke, double halfWidth, QPoint origin, QRgb color);
  // An ink with its placement's origin at origin.
  void paintInk(const MeetBoardInk& ink, QPoint origin, QRgb color);

 private:
  MeetBoardRaster() = default;
  void stroke(double widthLogical, QRgb color);

  uchar* bits_ = nullptr;
  qsizetype stride_ = 0;
  QTransform device_;
  MeetBoardClip clip_;
  QRect imageRect_;
  MeetBoardStrokePaths paths_;
};

}  // namespace tesmo::meet
