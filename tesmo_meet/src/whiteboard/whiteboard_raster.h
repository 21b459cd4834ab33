// Fast drawing of board strokes straight into the image behind a painter.
//
// A pen stroke is the union of round-capped segments. QPainter strokes such a path by building
// its outline (arcs at every join) and filling it; with dense points under a wide pen the outline
// overlaps itself many times and a single highlighter stroke costs milliseconds. Here the union
// is rasterised directly, scanline by scanline: a pixel is covered by
//   clamp(half width + 0.5 - distance from its centre to the nearest segment, 0, 1),
// which gives round caps and joins, an anti-aliased edge one pixel wide, and no double blending
// where segments overlap (a translucent highlighter stays even). Each segment contributes a band
// (the points whose foot lies on it) and the stroke's ends and sharper corners a disc; at gentle
// corners the neighbouring bands leave a wedge less than a tenth of a pixel deep, so no disc is
// needed there.
//
// The direct path is taken only when the painter draws on a 32-bit image with source-over, full
// opacity and a transform that only scales and moves; otherwise the callers use QPainter.
#pragma once

#include <QImage>
#include <QLineF>
#include <QPainter>
#include <QRegion>
#include <QRgb>
#include <optional>
#include <vector>

namespace tesmo::meet {

class MeetBoardRaster {
 public:
  // The raster behind the painter, with its current transform and clip; none when it cannot be
  // drawn on directly.
  static std::optional<MeetBoardRaster> of(QPainter& painter);

  // A polyline of round-capped, round-joined segments (logical coordinates, width in logical
  // pixels); a single point, or points that all coincide, paint a filled disc of that width.
  void strokePolyline(const QPointF* points, int count, double width, QRgb color);
  // A closed outline through the points.
  void strokeClosed(const QPointF* points, int count, double width, QRgb color);
  // Separate segments, painted as one union.
  void strokeLines(const QLineF* lines, int count, double width, QRgb color);

 private:
  MeetBoardRaster() = default;
  struct Path {
    int first;
    int count;
    bool closed;
  };
  void beginPaths();
  void addPath(const QPointF* points, int count, bool closed);
  void fillPaths(double halfWidth, QRgb color);
  void blendRow(int y, int x0, const unsigned char* coverage, int length, QRgb premultiplied);

  // The image's pixels, taken once: asking the image for them detaches it every time.
  uchar* bits_ = nullptr;
  qsizetype stride_ = 0;
  QTransform device_;
  double scale_ = 1;
  std::vector<QRect> clip_;
  QRect clipBounds_;
  // The stroke being painted: its paths, in device pixels.
  std::vector<QPointF> points_;
  std::vector<Path> paths_;
};

}  // namespace tesmo::meet
