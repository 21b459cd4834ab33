#include "tesmo_meet/src/whiteboard/whiteboard_raster.h"

#include <QPaintEngine>
#include <algorithm>
#include <cmath>
#include <limits>

namespace tesmo::meet {

namespace {

// Each 8-bit channel of x multiplied by a / 255.
inline quint32 byteMul(quint32 x, quint32 a) {
  quint32 t = (x & 0xff00ff) * a;
  t = (t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8;
  t &= 0xff00ff;
  x = ((x >> 8) & 0xff00ff) * a;
  x = x + ((x >> 8) & 0xff00ff) + 0x800080;
  x &= 0xff00ff00;
  return x | t;
}

constexpr double kNone = std::numeric_limits<double>::infinity();
// A corner whose outer wedge between two bands is shallower than this (pixels) gets no disc.
constexpr double kWedge = 0.1;

// One piece of the stroke's cover: a band along a segment, or a disc around a point.
struct Piece {
  bool disc;
  double ax, ay;      // band: start; disc: centre
  double nx, ny;      // band: unit normal
  double ux, uy;      // band: unit direction
  double t0, t1;      // band: where the foot may lie along it (0 .. length, longer at gentle corners)
  double top, bottom; // rows reached (device y)
  double left, right; // columns reached (device x)
};

struct RowSpan {
  double lo, hi;      // pixel centres nearer than half width + 0.5
  double inLo, inHi;  // pixel centres fully covered (empty when inLo > inHi)
  int piece;
};

// Where the row at y meets the piece's cover, for the outer and the inner radius.
inline void pieceSpans(const Piece& p, double y, double rOut, double rIn, RowSpan& span) {
  span.lo = span.inLo = kNone;
  span.hi = span.inHi = -kNone;
  const double e = y - p.ay;
  if (p.disc) {
    const double e2 = e * e;
    const double out2 = rOut * rOut - e2;
    if (out2 < 0) return;
    const double w = std::sqrt(out2);
    span.lo = p.ax - w;
    span.hi = p.ax + w;
    if (rIn > 0) {
      const double in2 = rIn * rIn - e2;
      if (in2 >= 0) {
        const double wi = std::sqrt(in2);
        span.inLo = p.ax - wi;
        span.inHi = p.ax + wi;
      }
    }
    return;
  }
  // Points of the row whose distance to the segment's line is below r and whose foot lies on
  // the segment: two linear conditions in x.
  double footLo = -kNone;
  double footHi = kNone;
  if (std::abs(p.ux) > 1e-12) {
    double f0 = p.ax + (p.t0 - p.uy * e) / p.ux;
    double f1 = p.ax + (p.t1 - p.uy * e) / p.ux;
    if (f0 > f1) std::swap(f0, f1);
    footLo = f0;
    footHi = f1;
  } else {
    const double along = p.uy * e;
    if (along < p.t0 || along > p.t1) return;
  }
  auto across = [&](double r, double& lo, double& hi) {
    if (std::abs(p.nx) > 1e-12) {
      double x0 = p.ax + (-r - p.ny * e) / p.nx;
      double x1 = p.ax + (r - p.ny * e) / p.nx;
      if (x0 > x1) std::swap(x0, x1);
      lo = std::max(x0, footLo);
      hi = std::min(x1, footHi);
    } else if (std::abs(p.ny * e) < r) {
      lo = footLo;
      hi = footHi;
    }
  };
  across(rOut, span.lo, span.hi);
  if (rIn > 0) across(rIn, span.inLo, span.inHi);
}

// The piece's coverage of the pixel centred at (x, y): half width + 0.5 - distance.
inline double pieceCover(const Piece& p, double x, double y, double rOut) {
  if (p.disc) return rOut - std::sqrt((x - p.ax) * (x - p.ax) + (y - p.ay) * (y - p.ay));
  return rOut - std::abs(p.nx * (x - p.ax) + p.ny * (y - p.ay));
}

}  // namespace

std::optional<MeetBoardRaster> MeetBoardRaster::of(QPainter& painter) {
  QPaintEngine* engine = painter.paintEngine();
  if (!engine || engine->type() != QPaintEngine::Raster) return std::nullopt;
  QPaintDevice* device = engine->paintDevice();
  if (!device || device->devType() != QInternal::Image) return std::nullopt;
  QImage* image = static_cast<QImage*>(device);
  if (image->format() != QImage::Format_ARGB32_Premultiplied && image->format() != QImage::Format_RGB32) {
    return std::nullopt;
  }
  if (painter.compositionMode() != QPainter::CompositionMode_SourceOver || painter.opacity() != 1.0) {
    return std::nullopt;
  }
  const QTransform t = painter.deviceTransform();
  if (t.type() > QTransform::TxScale || t.m11() <= 0 || std::abs(t.m11() - t.m22()) > 1e-9) return std::nullopt;

  MeetBoardRaster raster;
  raster.bits_ = image->bits();
  raster.stride_ = image->bytesPerLine();
  raster.device_ = t;
  raster.scale_ = t.m11();
  QRegion clip(image->rect());
  if (painter.hasClipping()) clip &= t.map(painter.clipRegion());
  raster.clip_.assign(clip.begin(), clip.end());
  raster.clipBounds_ = clip.boundingRect();
  return raster;
}

void MeetBoardRaster::beginPaths() {
  points_.clear();
  paths_.clear();
}

void MeetBoardRaster::addPath(const QPointF* points, int count, bool closed) {
  const int first = int(points_.size());
  for (int i = 0; i < count; ++i) {
    const QPointF p = device_.map(points[i]);
    if (!std::isfinite(p.x()) || !std::isfinite(p.y())) continue;
    // Repeated points add nothing but a segment without a direction.
    if (int(points_.size()) > first) {
      const QPointF q = points_.back();
      if (std::abs(p.x() - q.x()) < 1e-9 && std::abs(p.y() - q.y()) < 1e-9) continue;
    }
    points_.push_back(p);
  }
  int n = int(points_.size()) - first;
  if (closed && n > 1) {
    const QPointF a = points_[size_t(first)];
    const QPointF b = points_.back();
    if (std::abs(a.x() - b.x()) < 1e-9 && std::abs(a.y() - b.y()) < 1e-9) {
      points_.pop_back();
      --n;
    }
  }
  if (n > 0) paths_.push_back(Path{first, n, closed && n > 2});
}

void MeetBoardRaster::strokePolyline(const QPointF* points, int count, double width, QRgb color) {
  beginPaths();
  addPath(points, count, false);
  fillPaths(width * scale_ / 2, color);
}

void MeetBoardRaster::strokeClosed(const QPointF* points, int count, double width, QRgb color) {
  beginPaths();
  addPath(points, count, true);
  fillPaths(width * scale_ / 2, color);
}

void MeetBoardRaster::strokeLines(const QLineF* lines, int count, double width, QRgb color) {
  beginPaths();
  for (int i = 0; i < count; ++i) {
    const QPointF ends[] = {lines[i].p1(), lines[i].p2()};
    addPath(ends, 2, false);
  }
  fillPaths(width * scale_ / 2, color);
}

void MeetBoardRaster::fillPaths(double halfWidth, QRgb color) {
  if (paths_.empty() || clip_.empty() || !(halfWidth > 0) || qAlpha(color) == 0) return;
  const double rOut = halfWidth + 0.5;
  const double rIn = halfWidth - 0.5;

  // Working memory reused from stroke to stroke: painting happens on the UI thread only.
  static std::vector<Piece> pieces;
  static std::vector<int> rowStart;
  static std::vector<int> rowFill;
  static std::vector<int> entries;
  static std::vector<RowSpan> spans;
  static std::vector<unsigned char> coverage;

  // The pieces: a band per segment, a disc at each open end and at each corner whose wedge
  // would show.
  pieces.clear();
  // A piece that touches none of the clip's rectangles changes no pixel.
  auto visible = [&](const Piece& p) {
    if (p.right < clipBounds_.left() || p.left > clipBounds_.right() + 1 || p.bottom < clipBounds_.top() ||
        p.top > clipBounds_.bottom() + 1) {
      return false;
    }
    if (clip_.size() == 1) return true;
    for (const QRect& r : clip_) {
      if (p.right >= r.left() && p.left <= r.right() + 1 && p.bottom >= r.top() && p.top <= r.bottom() + 1) return true;
    }
    return false;
  };
  auto addDisc = [&](QPointF c) {
    Piece d{};
    d.disc = true;
    d.ax = c.x();
    d.ay = c.y();
    d.top = c.y() - rOut;
    d.bottom = c.y() + rOut;
    d.left = c.x() - rOut;
    d.right = c.x() + rOut;
    if (visible(d)) pieces.push_back(d);
  };
  // A corner turning by less than this (cosine) keeps within a tenth of a pixel when its bands
  // are simply run on past the corner instead of adding a disc there.
  const double minCos = 1 - kWedge / rOut;
  static std::vector<double> reach;  // how far each point's bands run on past it; -1: a disc
  for (const Path& path : paths_) {
    const QPointF* pts = points_.data() + path.first;
    const int n = path.count;
    if (n == 1) {
      addDisc(pts[0]);
      continue;
    }
    reach.assign(size_t(n), -1);
    for (int i = 0; i < n; ++i) {
      if (!path.closed && (i == 0 || i == n - 1)) continue;  // the ends are round caps
      const QPointF in = pts[i] - pts[(i + n - 1) % n];
      const QPointF out = pts[(i + 1) % n] - pts[i];
      const double cosTurn = QPointF::dotProduct(in, out) /
                             std::sqrt(QPointF::dotProduct(in, in) * QPointF::dotProduct(out, out));
      if (cosTurn >= minCos) reach[size_t(i)] = rOut * std::sqrt(std::max(0.0, 1 - cosTurn * cosTurn)) + 0.5;
    }
    const int segments = path.closed ? n : n - 1;
    for (int i = 0; i < segments; ++i) {
      const int j = (i + 1) % n;
      const QPointF a = pts[i];
      const QPointF b = pts[j];
      const double dx = b.x() - a.x();
      const double dy = b.y() - a.y();
      const double length = std::sqrt(dx * dx + dy * dy);
      Piece band{};
      band.disc = false;
      band.ax = a.x();
      band.ay = a.y();
      band.ux = dx / length;
      band.uy = dy / length;
      band.nx = -band.uy;
      band.ny = band.ux;
      band.t0 = -std::max(0.0, reach[size_t(i)]);
      band.t1 = length + std::max(0.0, reach[size_t(j)]);
      const QPointF from = a + QPointF(band.ux, band.uy) * band.t0;
      const QPointF to = a + QPointF(band.ux, band.uy) * band.t1;
      band.top = std::min(from.y(), to.y()) - rOut;
      band.bottom = std::max(from.y(), to.y()) + rOut;
      band.left = std::min(from.x(), to.x()) - rOut;
      band.right = std::max(from.x(), to.x()) + rOut;
      if (visible(band)) pieces.push_back(band);
    }
    for (int i = 0; i < n; ++i) {
      if (reach[size_t(i)] < 0) addDisc(pts[i]);
    }
  }

  if (pieces.empty()) return;
  double minX = kNone;
  double maxX = -kNone;
  double minY = kNone;
  double maxY = -kNone;
  for (const Piece& p : pieces) {
    minX = std::min(minX, p.left);
    maxX = std::max(maxX, p.right);
    minY = std::min(minY, p.top);
    maxY = std::max(maxY, p.bottom);
  }
  const int top = std::max(int(std::floor(minY)), clipBounds_.top());
  const int bottom = std::min(int(std::ceil(maxY)), clipBounds_.bottom());
  const int left = std::max(int(std::floor(minX)), clipBounds_.left());
  const int right = std::min(int(std::ceil(maxX)), clipBounds_.right());
  if (top > bottom || left > right) return;
  const int rows = bottom - top + 1;

  // Bucket the pieces by the rows they reach (a counting sort).
  rowStart.assign(size_t(rows) + 1, 0);
  auto rowRange = [&](const Piece& p, int& r0, int& r1) {
    r0 = std::max(int(std::floor(p.top)), top);
    r1 = std::min(int(std::ceil(p.bottom)), bottom);
  };
  for (const Piece& p : pieces) {
    int r0;
    int r1;
    rowRange(p, r0, r1);
    for (int r = r0; r <= r1; ++r) ++rowStart[size_t(r - top) + 1];
  }
  for (int r = 0; r < rows; ++r) rowStart[size_t(r) + 1] += rowStart[size_t(r)];
  entries.resize(size_t(rowStart[size_t(rows)]));
  rowFill.assign(rowStart.begin(), rowStart.end() - 1);
  for (int i = 0; i < int(pieces.size()); ++i) {
    int r0;
    int r1;
    rowRange(pieces[size_t(i)], r0, r1);
    for (int r = r0; r <= r1; ++r) entries[size_t(rowFill[size_t(r - top)]++)] = i;
  }

  const QRgb premultiplied = qPremultiply(color);
  coverage.resize(size_t(right - left + 1));
  for (int row = top; row <= bottom; ++row) {
    const int first = rowStart[size_t(row - top)];
    const int last = rowStart[size_t(row - top) + 1];
    if (first == last) continue;
    const double y = row + 0.5;
    spans.clear();
    double rowLo = kNone;
    double rowHi = -kNone;
    for (int e = first; e < last; ++e) {
      RowSpan span;
      span.piece = entries[size_t(e)];
      pieceSpans(pieces[size_t(span.piece)], y, rOut, rIn, span);
      if (!(span.lo <= span.hi)) continue;
      rowLo = std::min(rowLo, span.lo);
      rowHi = std::max(rowHi, span.hi);
      spans.push_back(span);
    }
    if (spans.empty()) continue;
    const int x0 = std::max(int(std::ceil(rowLo - 0.5)), left);
    const int x1 = std::min(int(std::floor(rowHi - 0.5)), right);
    if (x1 < x0) continue;
    unsigned char* cov = coverage.data();
    std::fill(cov, cov + (x1 - x0 + 1), 0);
    // Fully covered pixels first, then the edges: pixels of each piece's outer span outside its
    // inner span, set to the best coverage any piece gives them.
    for (const RowSpan& s : spans) {
      if (!(s.inLo <= s.inHi)) continue;
      const int f0 = std::max(int(std::ceil(s.inLo - 0.5)), x0);
      const int f1 = std::min(int(std::floor(s.inHi - 0.5)), x1);
      if (f0 <= f1) std::fill(cov + (f0 - x0), cov + (f1 - x0 + 1), 255);
    }
    for (const RowSpan& s : spans) {
      const int p0 = std::max(int(std::ceil(s.lo - 0.5)), x0);
      const int p1 = std::min(int(std::floor(s.hi - 0.5)), x1);
      int i0 = p1 + 1;
      int i1 = p1;
      if (s.inLo <= s.inHi) {
        i0 = std::max(int(std::ceil(s.inLo - 0.5)), p0);
        i1 = std::min(int(std::floor(s.inHi - 0.5)), p1);
        if (i0 > i1) i0 = p1 + 1, i1 = p1;
      }
      const Piece& piece = pieces[size_t(s.piece)];
      auto edge = [&](int from, int to) {
        for (int x = from; x <= to; ++x) {
          unsigned char& c = cov[x - x0];
          if (c == 255) continue;
          const double v = pieceCover(piece, x + 0.5, y, rOut);
          if (v <= 0) continue;
          const unsigned char value = v >= 1 ? 255 : (unsigned char)(v * 255 + 0.5);
          if (value > c) c = value;
        }
      };
      edge(p0, i0 - 1);
      edge(i1 + 1, p1);
    }
    blendRow(row, x0, cov, x1 - x0 + 1, premultiplied);
  }
}

void MeetBoardRaster::blendRow(int y, int x0, const unsigned char* coverage, int length, QRgb premultiplied) {
  const bool opaque = qAlpha(premultiplied) == 255;
  quint32* line = reinterpret_cast<quint32*>(bits_ + stride_ * y);
  for (const QRect& rect : clip_) {
    if (y < rect.top() || y > rect.bottom()) continue;
    const int from = std::max(x0, rect.left());
    const int to = std::min(x0 + length - 1, rect.right());
    int x = from;
    while (x <= to) {
      const unsigned char c = coverage[x - x0];
      if (c == 255) {
        // A run of full coverage: one colour, written or blended without per-pixel coverage.
        int end = x;
        while (end + 1 <= to && coverage[end + 1 - x0] == 255) ++end;
        if (opaque) {
          std::fill(line + x, line + end + 1, premultiplied);
        } else {
          const quint32 inverse = 255 - qAlpha(premultiplied);
          for (int i = x; i <= end; ++i) line[i] = premultiplied + byteMul(line[i], inverse);
        }
        x = end + 1;
        continue;
      }
      if (c != 0) {
        const quint32 src = byteMul(premultiplied, c);
        line[x] = src + byteMul(line[x], 255 - qAlpha(src));
      }
      ++x;
    }
  }
}

}  // namespace tesmo::meet
