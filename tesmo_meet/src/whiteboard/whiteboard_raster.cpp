#include "tesmo_meet/src/whiteboard/whiteboard_raster.h"

#include <QPaintEngine>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <emmintrin.h>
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

// A corner whose outer wedge between two bands is shallower than this (pixels) gets no disc.
constexpr double kWedge = 0.1;
constexpr float kFar = 1e30f;
// Added before truncating to an integer so that truncation rounds down: columns and rows are
// limited to the image first, so values stay far above -kShift.
constexpr float kShift = 65536.0f;

inline int floorInt(float v) { return int(v + kShift) - int(kShift); }
inline int ceilInt(float v) { return int(kShift) - int(kShift - v); }

// One piece of the stroke's cover: a band along a segment, or a disc around a point. Device
// pixels; floats are precise to far below a pixel's 1/255 at any size an image can have.
struct Piece {
  bool disc;
  float ax, ay;       // band: start; disc: centre
  float nx, ny;       // band: unit normal
  float ux, uy;       // band: unit direction
  float t0, t1;       // band: where the foot may lie along it (0 .. length, longer at gentle corners)
  float top, bottom;  // rows reached
  float left, right;  // columns reached
  // Band: whether the foot and slab limits depend on x, and 1 / ux and 1 / nx when they do.
  bool footInX, slabInX;
  float iux, inx;
};

// Where a row meets a piece: the pixels whose centres lie within its outer radius [x0, x1] and
// within its inner radius [i0, i1] (none when i0 > i1); the centres' limits [lo, hi] (a band's
// foot range and slab, a disc's chord); and what gives the distance of pixel x's centre: for a
// band |nx (x + 0.5) + base|, for a disc sqrt((x + 0.5 - cx)^2 + e2).
struct RowCut {
  int x0;
  int x1;
  int i0;
  int i1;
  float lo;
  float hi;
  float base;
  float e2;
  const Piece* piece;
};

// The pixel columns whose centres lie in [lo, hi], limited to [left, right]; false when none.
inline bool columns(float lo, float hi, int left, int right, int& x0, int& x1) {
  if (!(lo <= hi)) return false;  // empty, or NaN
  x0 = std::max(ceilInt(std::max(lo, float(left) - 1) - 0.5f), left);
  x1 = std::min(floorInt(std::min(hi, float(right) + 1) - 0.5f), right);
  return x0 <= x1;
}

// Where the row whose centre line is at y meets the piece; false when it does not (within
// columns left..right).
[[gnu::always_inline]] inline bool cutRow(const Piece& p, float y, float rOut, float rIn, bool wide, int left, int right, RowCut& cut) {
  const float e = y - p.ay;
  float inLo = kFar;
  float inHi = -kFar;
  cut.piece = &p;
  if (p.disc) {
    const float e2 = e * e;
    const float out2 = rOut * rOut - e2;
    if (!(out2 >= 0)) return false;
    const float w = std::sqrt(out2);
    cut.lo = p.ax - w;
    cut.hi = p.ax + w;
    cut.base = 0;
    cut.e2 = e2;
    const float in2 = rIn * rIn - e2;
    if (wide && in2 >= 0) {
      const float wi = std::sqrt(in2);
      inLo = p.ax - wi;
      inHi = p.ax + wi;
    }
  } else {
    // The points of the row whose distance to the segment's line is below r and whose foot
    // lies on the segment: two linear conditions in x.
    float footLo = -kFar;
    float footHi = kFar;
    if (p.footInX) {
      footLo = p.ax + (p.t0 - p.uy * e) * p.iux;
      footHi = p.ax + (p.t1 - p.uy * e) * p.iux;
      if (footLo > footHi) std::swap(footLo, footHi);
    } else {
      const float along = p.uy * e;
      if (along < p.t0 || along > p.t1) return false;
    }
    cut.base = p.ny * e - p.nx * p.ax;
    cut.e2 = 0;
    if (p.slabInX) {
      const float c = p.ax - p.ny * e * p.inx;
      const float outHalf = rOut * std::abs(p.inx);
      cut.lo = std::max(c - outHalf, footLo);
      cut.hi = std::min(c + outHalf, footHi);
      if (wide) {
        const float inHalf = rIn * std::abs(p.inx);
        inLo = std::max(c - inHalf, footLo);
        inHi = std::min(c + inHalf, footHi);
      }
    } else {
      const float across = std::abs(p.ny * e);
      if (!(across < rOut)) return false;
      cut.lo = footLo;
      cut.hi = footHi;
      if (wide && across < rIn) {
        inLo = footLo;
        inHi = footHi;
      }
    }
  }
  if (!columns(cut.lo, cut.hi, left, right, cut.x0, cut.x1)) return false;
  if (!columns(inLo, inHi, cut.x0, cut.x1, cut.i0, cut.i1)) {
    cut.i0 = cut.x1 + 1;
    cut.i1 = cut.x1;
  }
  return true;
}

// Four coverage values (any range) as bytes 0..255, rounded.
inline __m128i coverBytes(__m128 v) {
  v = _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(1.0f));
  __m128i i = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(v, _mm_set1_ps(255.0f)), _mm_set1_ps(0.5f)));
  i = _mm_packs_epi32(i, i);
  return _mm_packus_epi16(i, i);
}

// The piece's coverage of pixels [a, b] of a row, four at a time, kept where it is larger than
// what the row holds; groups of four already full are skipped. Writes up to three bytes past b
// (with nothing larger than they hold).
inline void coverSpan(unsigned char* line, int a, int b, const RowCut& cut, __m128 out) {
  if (a > b) return;
  const __m128 lanes = _mm_setr_ps(0.5f, 1.5f, 2.5f, 3.5f);
  const __m128 lo = _mm_set1_ps(cut.lo);
  const __m128 hi = _mm_set1_ps(std::min(cut.hi, float(b) + 0.5f));
  const Piece& p = *cut.piece;
  for (int x = a; x <= b; x += 4) {
    int four;
    std::memcpy(&four, line + x, 4);
    if (four == -1) continue;
    const __m128 centres = _mm_add_ps(_mm_set1_ps(float(x)), lanes);
    const __m128 keep = _mm_and_ps(_mm_cmpge_ps(centres, lo), _mm_cmple_ps(centres, hi));
    __m128 distance;
    if (p.disc) {
      const __m128 dx = _mm_sub_ps(centres, _mm_set1_ps(p.ax));
      distance = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_set1_ps(cut.e2)));
    } else {
      const __m128 d = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(p.nx), centres), _mm_set1_ps(cut.base));
      distance = _mm_andnot_ps(_mm_set1_ps(-0.0f), d);
    }
    const __m128 v = _mm_and_ps(_mm_sub_ps(out, distance), keep);
    const int merged = _mm_cvtsi128_si32(_mm_max_epu8(coverBytes(v), _mm_cvtsi32_si128(four)));
    std::memcpy(line + x, &merged, 4);
  }
}

// Four premultiplied pixels (as 16-bit channels, two pixels per register) times per-pixel
// factors 0..255 broadcast to the pixels' channels: x a / 255, rounded as byteMul does.
inline __m128i div255(__m128i t) {
  return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), _mm_set1_epi16(0x80)), 8);
}
inline __m128i mul16(__m128i x, __m128i a) { return div255(_mm_mullo_epi16(x, a)); }

// x a / 255 + y (255 - a) / 255 of each 8-bit channel, in one rounding (as the SSE2 code does).
inline quint32 interpolate(quint32 x, quint32 a, quint32 y) {
  const quint32 b = 255 - a;
  quint32 t = (x & 0xff00ff) * a + (y & 0xff00ff) * b;
  t = (t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8;
  t &= 0xff00ff;
  x = ((x >> 8) & 0xff00ff) * a + ((y >> 8) & 0xff00ff) * b;
  x = x + ((x >> 8) & 0xff00ff) + 0x800080;
  x &= 0xff00ff00;
  return x | t;
}
// The alpha channel of each of the two pixels of a 16-bit register, in all four of its channels.
inline __m128i alpha16(__m128i x) {
  return _mm_shufflehi_epi16(_mm_shufflelo_epi16(x, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
}

// One premultiplied colour as blending needs it, worked out once per element. An opaque colour
// is interpolated, dst = (colour c + dst (255 - c)) / 255; a translucent one is blended over,
// src = colour c / 255, dst = src + dst (255 - src alpha) / 255 (c: a pixel's coverage).
struct Paint {
  quint32 color;
  bool opaque;
  __m128i colorLo;  // the colour's channels as 16 bits, twice

  explicit Paint(quint32 premultiplied)
      : color(premultiplied),
        opaque(qAlpha(premultiplied) == 255),
        colorLo(_mm_unpacklo_epi8(_mm_set1_epi32(int(premultiplied)), _mm_setzero_si128())) {}
};

// Four pixels blended under the four coverage bytes of `four` (none zero-only, none all-full
// when opaque: the callers deal with those). A coverage of 0 leaves a pixel exactly as it was.
template <bool Opaque>
[[gnu::always_inline]] inline void blendFour(quint32* dst, quint32 four, const Paint& paint) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i full = _mm_set1_epi16(255);
  // The coverage of pixels 0, 1 and 2, 3 broadcast to their channels.
  const __m128i c8 = _mm_cvtsi32_si128(int(four));
  const __m128i c16 = _mm_unpacklo_epi8(_mm_unpacklo_epi8(c8, c8), zero);
  const __m128i cLo = _mm_unpacklo_epi16(c16, c16);
  const __m128i cHi = _mm_unpackhi_epi16(c16, c16);
  const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst));
  const __m128i dLo = _mm_unpacklo_epi8(d, zero);
  const __m128i dHi = _mm_unpackhi_epi8(d, zero);
  __m128i rLo;
  __m128i rHi;
  if constexpr (Opaque) {
    rLo = div255(_mm_add_epi16(_mm_mullo_epi16(paint.colorLo, cLo), _mm_mullo_epi16(dLo, _mm_sub_epi16(full, cLo))));
    rHi = div255(_mm_add_epi16(_mm_mullo_epi16(paint.colorLo, cHi), _mm_mullo_epi16(dHi, _mm_sub_epi16(full, cHi))));
  } else {
    const __m128i sLo = mul16(paint.colorLo, cLo);
    const __m128i sHi = mul16(paint.colorLo, cHi);
    rLo = _mm_add_epi16(sLo, mul16(dLo, _mm_sub_epi16(full, alpha16(sLo))));
    rHi = _mm_add_epi16(sHi, mul16(dHi, _mm_sub_epi16(full, alpha16(sHi))));
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(rLo, rHi));
}

// One pixel as blendFour blends it.
template <bool Opaque>
[[gnu::always_inline]] inline quint32 blendOne(quint32 d, unsigned char c, const Paint& paint) {
  if constexpr (Opaque) {
    return c == 255 ? paint.color : interpolate(paint.color, c, d);
  } else {
    const quint32 src = c == 255 ? paint.color : byteMul(paint.color, c);
    return src + byteMul(d, 255 - qAlpha(src));
  }
}

// Blends count pixels under per-pixel coverage, four at a time. Coverage is read up to three
// bytes past count (the callers' buffers have room). When `room` pixels after the span may be
// touched (no other thread paints them, they lie in the image) and the last group fits in it,
// that group is blended as four with the coverage past count taken as 0, which leaves those
// pixels exactly as they were; else the last pixels are blended one by one.
template <bool Opaque>
[[gnu::always_inline]] inline void blendRun(quint32* dst, const unsigned char* coverage, int count, int room,
                                            const Paint& paint) {
  int x = 0;
  for (; x + 4 <= count; x += 4) {
    quint32 four;
    std::memcpy(&four, coverage + x, 4);
    if (four == 0) continue;
    if (Opaque && four == 0xFFFFFFFFu) {
      const __m128i c = _mm_set1_epi32(int(paint.color));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), c);
      continue;
    }
    blendFour<Opaque>(dst + x, four, paint);
  }
  const int rest = count - x;
  if (rest == 0) return;
  if (room >= 4 - rest) {
    quint32 four;
    std::memcpy(&four, coverage + x, 4);
    four &= 0xFFFFFFFFu >> (8 * (4 - rest));
    if (four != 0) blendFour<Opaque>(dst + x, four, paint);
    return;
  }
  for (; x < count; ++x) {
    if (coverage[x] != 0) dst[x] = blendOne<Opaque>(dst[x], coverage[x], paint);
  }
}

template <bool Opaque>
void blendSpanOf(quint32* dst, const unsigned char* coverage, int count, int room, const Paint& paint) {
  blendRun<Opaque>(dst, coverage, count, room, paint);
}

// Blends count pixels with one colour under per-pixel coverage (see blendRun).
void blendSpan(quint32* dst, const unsigned char* coverage, int count, int room, const Paint& paint) {
  if (paint.opaque) {
    blendSpanOf<true>(dst, coverage, count, room, paint);
  } else {
    blendSpanOf<false>(dst, coverage, count, room, paint);
  }
}

// Count pixels fully covered by one premultiplied colour (what blendSpan does at coverage 255).
void fillSpan(quint32* dst, int count, quint32 color) {
  if (qAlpha(color) == 255) {
    std::fill(dst, dst + count, color);
    return;
  }
  const quint32 inverse = 255 - qAlpha(color);
  const __m128i zero = _mm_setzero_si128();
  const __m128i colorLo = _mm_unpacklo_epi8(_mm_set1_epi32(int(color)), zero);
  const __m128i inv = _mm_set1_epi16(short(inverse));
  int x = 0;
  for (; x + 4 <= count; x += 4) {
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + x));
    const __m128i dLo = _mm_add_epi16(colorLo, mul16(_mm_unpacklo_epi8(d, zero), inv));
    const __m128i dHi = _mm_add_epi16(colorLo, mul16(_mm_unpackhi_epi8(d, zero), inv));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), _mm_packus_epi16(dLo, dHi));
  }
  for (; x < count; ++x) dst[x] = color + byteMul(dst[x], inverse);
}

// Runs in an ink's rows: stretches this long of full pixels are kept as a length alone (they
// blend as one colour and take no memory), and pieces of a row closer than kGap share one run.
constexpr int kFullRun = 32;
constexpr int kGap = 16;

// A run of a row: pixels first..last, all full or with coverage byte by byte.
struct Run {
  int first;
  int last;
  bool full;
};

// Working memory of the rasteriser, one per thread.
struct Scratch {
  std::vector<Piece> pieces;
  std::vector<double> lengths;  // of each path's segments
  std::vector<double> reach;    // how far each point's bands run on past it; -1: a disc
  std::vector<int> rowStart;    // the pieces of each row: entries[rowStart[r] .. rowStart[r + 1])
  std::vector<int> rowFill;
  std::vector<int> entries;
  std::vector<RowCut> cuts;
  std::vector<Run> runs;   // of one row
  std::vector<Run> inner;  // stretches inside pieces' inner radii
  std::vector<Run> full;
  std::vector<Run> split;
  std::vector<unsigned char> line;  // one row's coverage
};
Scratch& scratch() {
  thread_local Scratch instance;
  return instance;
}

// Rasterises the stroke row by row, limited to the clip (a clip in the same coordinates as the
// stroke's points plus offset): for every row that has coverage, output(y, runs, line) with the
// row's runs from left to right and the coverage of a pixel x of a run that is not full at
// line[x].
template <class Output>
void rasterize(const MeetBoardStrokePaths& stroke, double halfWidth, const MeetBoardClip& clip, QPoint offset,
               Output&& output) {
  if (stroke.paths.empty() || clip.isEmpty() || !(halfWidth > 0)) return;
  const double rOut = halfWidth + 0.5;
  const double rIn = halfWidth - 0.5;
  Scratch& s = scratch();
  std::vector<Piece>& pieces = s.pieces;
  pieces.clear();
  const QRect bounds = clip.bounds().translated(-offset);
  // A piece that touches none of the clip's rectangles changes no pixel.
  auto visible = [&](double left, double top, double right, double bottom) {
    return clip.touches(left + offset.x(), top + offset.y(), right + offset.x(), bottom + offset.y());
  };
  auto addDisc = [&](QPointF c) {
    if (!visible(c.x() - rOut, c.y() - rOut, c.x() + rOut, c.y() + rOut)) return;
    Piece d{};
    d.disc = true;
    d.ax = float(c.x());
    d.ay = float(c.y());
    d.top = float(c.y() - rOut);
    d.bottom = float(c.y() + rOut);
    d.left = float(c.x() - rOut);
    d.right = float(c.x() + rOut);
    pieces.push_back(d);
  };
  // A corner turning by less than this (cosine) keeps within a tenth of a pixel when its bands
  // are simply run on past the corner instead of adding a disc there.
  const double minCos = 1 - kWedge / rOut;
  for (const MeetBoardStrokePaths::Path& path : stroke.paths) {
    const QPointF* pts = stroke.points.data() + path.first;
    const int n = path.count;
    if (n == 1) {
      addDisc(pts[0]);
      continue;
    }
    const int segments = path.closed ? n : n - 1;
    s.lengths.resize(size_t(n));
    for (int i = 0; i < segments; ++i) {
      const QPointF d = pts[(i + 1) % n] - pts[i];
      s.lengths[size_t(i)] = std::sqrt(d.x() * d.x() + d.y() * d.y());
    }
    s.reach.assign(size_t(n), -1);
    for (int i = 0; i < n; ++i) {
      if (!path.closed && (i == 0 || i == n - 1)) continue;  // the ends are round caps
      const int previous = (i + n - 1) % n;
      const QPointF in = pts[i] - pts[previous];
      const QPointF out = pts[(i + 1) % n] - pts[i];
      const double lengthProduct = s.lengths[size_t(previous)] * s.lengths[size_t(i)];
      const double cosTurn = QPointF::dotProduct(in, out) / lengthProduct;
      if (cosTurn >= minCos) {
        const double sinTurn = std::abs(in.x() * out.y() - in.y() * out.x()) / lengthProduct;
        s.reach[size_t(i)] = rOut * sinTurn + 0.5;
      }
    }
    for (int i = 0; i < segments; ++i) {
      const int j = (i + 1) % n;
      const QPointF a = pts[i];
      const double length = s.lengths[size_t(i)];
      const double ux = (pts[j].x() - a.x()) / length;
      const double uy = (pts[j].y() - a.y()) / length;
      const double t0 = -std::max(0.0, s.reach[size_t(i)]);
      const double t1 = length + std::max(0.0, s.reach[size_t(j)]);
      const double fromX = a.x() + ux * t0;
      const double fromY = a.y() + uy * t0;
      const double toX = a.x() + ux * t1;
      const double toY = a.y() + uy * t1;
      const double left = std::min(fromX, toX) - rOut;
      const double right = std::max(fromX, toX) + rOut;
      const double top = std::min(fromY, toY) - rOut;
      const double bottom = std::max(fromY, toY) + rOut;
      if (!visible(left, top, right, bottom)) continue;
      Piece band{};
      band.disc = false;
      band.ax = float(a.x());
      band.ay = float(a.y());
      band.ux = float(ux);
      band.uy = float(uy);
      band.nx = float(-uy);
      band.ny = float(ux);
      band.t0 = float(t0);
      band.t1 = float(t1);
      band.top = float(top);
      band.bottom = float(bottom);
      band.left = float(left);
      band.right = float(right);
      band.footInX = std::abs(band.ux) > 1e-6f;
      band.slabInX = std::abs(band.nx) > 1e-6f;
      band.iux = band.footInX ? 1 / band.ux : 0;
      band.inx = band.slabInX ? 1 / band.nx : 0;
      pieces.push_back(band);
    }
    for (int i = 0; i < n; ++i) {
      if (s.reach[size_t(i)] < 0) addDisc(pts[i]);
    }
  }
  if (pieces.empty()) return;

  float minX = kFar;
  float maxX = -kFar;
  float minY = kFar;
  float maxY = -kFar;
  for (const Piece& p : pieces) {
    minX = std::min(minX, p.left);
    maxX = std::max(maxX, p.right);
    minY = std::min(minY, p.top);
    maxY = std::max(maxY, p.bottom);
  }
  if (!(minX <= maxX && minY <= maxY)) return;
  auto limited = [](float v, int low, int high) { return std::clamp(v, float(low) - 1, float(high) + 1); };
  const int top = std::max(floorInt(limited(minY, bounds.top(), bounds.bottom())), bounds.top());
  const int bottom = std::min(ceilInt(limited(maxY, bounds.top(), bounds.bottom())), bounds.bottom());
  const int left = std::max(floorInt(limited(minX, bounds.left(), bounds.right())), bounds.left());
  const int right = std::min(ceilInt(limited(maxX, bounds.left(), bounds.right())), bounds.right());
  if (top > bottom || left > right) return;

  // The pieces by the rows they reach (a counting sort).
  const int rows = bottom - top + 1;
  auto rowRange = [&](const Piece& p, int& r0, int& r1) {
    r0 = std::max(ceilInt(limited(p.top, top, bottom) - 0.5f), top) - top;
    r1 = std::min(floorInt(limited(p.bottom, top, bottom) - 0.5f), bottom) - top;
  };
  s.rowStart.assign(size_t(rows) + 1, 0);
  for (const Piece& p : pieces) {
    int r0;
    int r1;
    rowRange(p, r0, r1);
    for (int r = r0; r <= r1; ++r) ++s.rowStart[size_t(r) + 1];
  }
  for (int r = 0; r < rows; ++r) s.rowStart[size_t(r) + 1] += s.rowStart[size_t(r)];
  s.entries.resize(size_t(s.rowStart[size_t(rows)]));
  s.rowFill.assign(s.rowStart.begin(), s.rowStart.end() - 1);
  for (int i = 0; i < int(pieces.size()); ++i) {
    int r0;
    int r1;
    rowRange(pieces[size_t(i)], r0, r1);
    for (int r = r0; r <= r1; ++r) s.entries[size_t(s.rowFill[size_t(r)]++)] = i;
  }

  // Filling the inner part of a piece pays once it is several pixels across.
  const float out = float(rOut);
  const float in = float(rIn);
  const bool wide = rIn >= 2.5;
  const __m128 vOut = _mm_set1_ps(out);
  if (s.cuts.size() < pieces.size()) s.cuts.resize(pieces.size());
  const int rowLeft = left;
  const int rowWidth = right - left + 1;
  if (s.line.size() < size_t(rowWidth) + 4) s.line.resize(size_t(rowWidth) + 4, 0);
  unsigned char* line = s.line.data() - rowLeft;  // indexed by column
  for (int r = 0; r < rows; ++r) {
    const int first = s.rowStart[size_t(r)];
    const int last = s.rowStart[size_t(r) + 1];
    if (first == last) continue;
    const int y = top + r;
    const float centre = float(y) + 0.5f;
    RowCut* cuts = s.cuts.data();
    int count = 0;
    for (int k = first; k < last; ++k) {
      if (cutRow(pieces[size_t(s.entries[size_t(k)])], centre, out, in, wide, left, right, cuts[count])) ++count;
    }
    if (count == 0) continue;
    // The cuts from left to right, then the row's runs: cuts less than kGap apart share one.
    for (int i = 1; i < count; ++i) {
      const RowCut cut = cuts[i];
      int j = i;
      for (; j > 0 && cuts[j - 1].x0 > cut.x0; --j) cuts[j] = cuts[j - 1];
      cuts[j] = cut;
    }
    s.runs.clear();
    for (int i = 0; i < count; ++i) {
      if (!s.runs.empty() && cuts[i].x0 <= s.runs.back().last + kGap) {
        s.runs.back().last = std::max(s.runs.back().last, cuts[i].x1);
      } else {
        s.runs.push_back({cuts[i].x0, cuts[i].x1, false});
      }
    }
    // The coverage: full inside any piece's inner radius, else the best any piece gives, four
    // pixels at a time (writing up to three spare bytes past a run).
    for (const Run& run : s.runs) std::memset(line + run.first, 0, size_t(run.last - run.first + 4));
    s.inner.clear();
    for (int i = 0; i < count; ++i) {
      const RowCut& cut = cuts[i];
      if (cut.i0 > cut.i1) continue;
      std::memset(line + cut.i0, 255, size_t(cut.i1 - cut.i0 + 1));
      if (cut.i1 - cut.i0 + 1 >= kFullRun / 2) s.inner.push_back({cut.i0, cut.i1, true});
    }
    for (int i = 0; i < count; ++i) {
      const RowCut& cut = cuts[i];
      if (cut.i0 <= cut.i1) {
        coverSpan(line, cut.x0, cut.i0 - 1, cut, vOut);
        coverSpan(line, cut.i1 + 1, cut.x1, cut, vOut);
      } else {
        coverSpan(line, cut.x0, cut.x1, cut, vOut);
      }
    }
    if (!s.inner.empty()) {
      // Long stretches inside the pieces' inner radii (joined where they meet) are full runs of
      // their own.
      std::sort(s.inner.begin(), s.inner.end(), [](const Run& a, const Run& b) { return a.first < b.first; });
      s.full.clear();
      for (const Run& in : s.inner) {
        if (!s.full.empty() && in.first <= s.full.back().last + 1) {
          s.full.back().last = std::max(s.full.back().last, in.last);
        } else {
          s.full.push_back(in);
        }
      }
      s.split.clear();
      size_t f = 0;
      for (const Run& run : s.runs) {
        int from = run.first;
        for (; f < s.full.size() && s.full[f].first <= run.last; ++f) {
          const Run& full = s.full[f];
          if (full.last - full.first + 1 < kFullRun) continue;
          if (full.first > from) s.split.push_back({from, full.first - 1, false});
          s.split.push_back(full);
          from = full.last + 1;
        }
        if (from <= run.last) s.split.push_back({from, run.last, false});
      }
      std::swap(s.runs, s.split);
    }
    output(y, s.runs, line);
  }
}

std::atomic<size_t> inkMemory{0};



}  // namespace

// ---- Placement and clip -------------------------------------------------------------------

MeetBoardPlacement MeetBoardPlacement::of(const MeetBoardBox& board, const QTransform& device) {
  MeetBoardPlacement p;
  const double left = device.m11() * board.left + device.dx();
  const double top = device.m22() * board.top + device.dy();
  const double x = std::isfinite(left) ? std::floor(left) : 0;
  const double y = std::isfinite(top) ? std::floor(top) : 0;
  // Boards far outside any image are kept at a distance an int can hold.
  const double limit = 1 << 28;
  p.origin = QPoint(int(std::clamp(x, -limit, limit)), int(std::clamp(y, -limit, limit)));
  p.fracX = left - x;
  p.fracY = top - y;
  p.width = device.m11() * board.width();
  p.height = device.m22() * board.height();
  p.deviceScale = device.m11();
  return p;
}

MeetBoardClip::MeetBoardClip(const QRegion& region) {
  rects_.assign(region.begin(), region.end());
  bounds_ = region.boundingRect();
  // A region's rectangles come in bands of equal top and bottom, sorted by top, then left.
  for (int i = 0; i < int(rects_.size()); ++i) {
    const QRect& r = rects_[size_t(i)];
    if (!bands_.empty() && bands_.back().top == r.top() && bands_.back().bottom == r.bottom()) {
      bands_.back().last = i + 1;
    } else {
      bands_.push_back(Band{r.top(), r.bottom(), i, i + 1});
    }
  }
}

bool MeetBoardClip::touches(double left, double top, double right, double bottom) const {
  if (right < bounds_.left() || left > bounds_.right() + 1 || bottom < bounds_.top() || top > bounds_.bottom() + 1) {
    return false;
  }
  if (rects_.size() == 1) return true;
  for (const QRect& r : rects_) {
    if (right >= r.left() && left <= r.right() + 1 && bottom >= r.top() && top <= r.bottom() + 1) return true;
  }
  return false;
}

std::pair<int, int> MeetBoardClip::rowRects(int y) const {
  if (y < bounds_.top() || y > bounds_.bottom()) return {0, 0};
  if (bands_.size() == 1) return {bands_[0].first, bands_[0].last};
  const auto it = std::partition_point(bands_.begin(), bands_.end(), [y](const Band& b) { return b.bottom < y; });
  if (it == bands_.end() || it->top > y) return {0, 0};
  return {it->first, it->last};
}

void MeetBoardStrokePaths::add(const QPointF* devicePoints, int count, bool closed) {
  const int first = int(points.size());
  for (int i = 0; i < count; ++i) {
    const QPointF p = devicePoints[i];
    if (!std::isfinite(p.x()) || !std::isfinite(p.y())) continue;
    // Repeated points add nothing but a segment without a direction.
    if (int(points.size()) > first) {
      const QPointF q = points.back();
      if (std::abs(p.x() - q.x()) < 1e-9 && std::abs(p.y() - q.y()) < 1e-9) continue;
    }
    points.push_back(p);
  }
  int n = int(points.size()) - first;
  if (closed && n > 1) {
    const QPointF a = points[size_t(first)];
    const QPointF b = points.back();
    if (std::abs(a.x() - b.x()) < 1e-9 && std::abs(a.y() - b.y()) < 1e-9) {
      points.pop_back();
      --n;
    }
  }
  if (n > 0) paths.push_back(Path{first, n, closed && n > 2});
}

// ---- Inks ---------------------------------------------------------------------------------

MeetBoardInk::~MeetBoardInk() { inkMemory.fetch_sub(memory_, std::memory_order_relaxed); }

void MeetBoardInk::account() {
  memory_ += sizeof(*this) + glyphs_.capacity() * sizeof(Glyph);
  inkMemory.fetch_add(memory_, std::memory_order_relaxed);
}

size_t MeetBoardInk::memoryInUse() { return inkMemory.load(std::memory_order_relaxed); }

void MeetBoardInk::setRows(int top, std::vector<int>& rowStart, const std::vector<Segment>& segments,
                           const std::vector<unsigned char>& bytes) {
  if (rowStart.empty()) return;
  rowStart.push_back(int(segments.size()));
  const size_t startsSize = rowStart.size() * sizeof(int);
  const size_t segmentsAt = (startsSize + alignof(Segment) - 1) / alignof(Segment) * alignof(Segment);
  const size_t bytesAt = segmentsAt + segments.size() * sizeof(Segment);
  // Blending reads up to three bytes past a segment's coverage.
  const size_t total = bytesAt + bytes.size() + 4;
  data_.reset(new unsigned char[total]);
  std::memset(data_.get() + total - 4, 0, 4);
  std::memcpy(data_.get(), rowStart.data(), startsSize);
  if (!segments.empty()) std::memcpy(data_.get() + segmentsAt, segments.data(), segments.size() * sizeof(Segment));
  if (!bytes.empty()) std::memcpy(data_.get() + bytesAt, bytes.data(), bytes.size());
  top_ = top;
  rows_ = int(rowStart.size()) - 1;
  rowStart_ = reinterpret_cast<const int*>(data_.get());
  segments_ = reinterpret_cast<const Segment*>(data_.get() + segmentsAt);
  bytes_ = data_.get() + bytesAt;
  memory_ = total;
}

std::shared_ptr<const MeetBoardInk> MeetBoardInkBuilder::stroke(const MeetBoardStrokePaths& stroke, double halfWidth,
                                                                const MeetBoardPlacement& placement,
                                                                const QRect& clip) {
  auto ink = std::make_shared<MeetBoardInk>();
  ink->placement_ = placement;
  ink->clip_ = clip;
  if (!clip.isEmpty()) {
    // Built in the thread's own lists, then copied into the ink's one block.
    thread_local std::vector<int> rowStart;
    thread_local std::vector<MeetBoardInk::Segment> segments;
    thread_local std::vector<unsigned char> bytes;
    rowStart.clear();
    segments.clear();
    bytes.clear();
    int top = 0;
    int nextRow = 0;
    rasterize(stroke, halfWidth, MeetBoardClip(clip), QPoint(),
              [&](int y, const std::vector<Run>& runs, const unsigned char* line) {
                if (rowStart.empty()) {
                  top = y;
                  nextRow = y;
                }
                for (; nextRow <= y; ++nextRow) rowStart.push_back(int(segments.size()));
                for (const Run& run : runs) {
                  const int length = run.last - run.first + 1;
                  if (run.full) {
                    segments.push_back({run.first, length, -1});
                  } else {
                    segments.push_back({run.first, length, int(bytes.size())});
                    bytes.insert(bytes.end(), line + run.first, line + run.last + 1);
                  }
                }
              });
    ink->setRows(top, rowStart, segments, bytes);
  }
  ink->account();
  return ink;
}

std::shared_ptr<const MeetBoardInk> MeetBoardInkBuilder::rows(const std::shared_ptr<const MeetBoardInk>& glyphs) {
  if (!glyphs || glyphs->glyphs_.empty() || glyphs->rows_ > 0) return glyphs;
  int left = std::numeric_limits<int>::max();
  int top = std::numeric_limits<int>::max();
  int right = std::numeric_limits<int>::min();
  int bottom = std::numeric_limits<int>::min();
  for (const MeetBoardInk::Glyph& g : glyphs->glyphs_) {
    left = std::min(left, g.at.x() + g.mask->dx);
    top = std::min(top, g.at.y() + g.mask->dy);
    right = std::max(right, g.at.x() + g.mask->dx + g.mask->width - 1);
    bottom = std::max(bottom, g.at.y() + g.mask->dy + g.mask->height - 1);
  }
  const qint64 width = qint64(right) - left + 1;
  const qint64 height = qint64(bottom) - top + 1;
  // Texts spread wider than this keep their glyphs as they are.
  if (width <= 0 || height <= 0 || width * height > (qint64(1) << 24)) return glyphs;
  thread_local std::vector<unsigned char> canvas;
  canvas.assign(size_t(width * height) + 4, 0);
  // Overlapping glyphs cover a pixel together as blending one after the other would.
  for (const MeetBoardInk::Glyph& g : glyphs->glyphs_) {
    const MeetBoardGlyphMask& mask = *g.mask;
    const int gx = g.at.x() + mask.dx - left;
    const int gy = g.at.y() + mask.dy - top;
    for (int r = 0; r < mask.height; ++r) {
      unsigned char* out = canvas.data() + size_t(gy + r) * size_t(width) + size_t(gx);
      const unsigned char* in = mask.alpha.data() + size_t(r) * size_t(mask.width);
      for (int x = 0; x < mask.width; ++x) {
        const unsigned c = out[x];
        const unsigned a = in[x];
        out[x] = static_cast<unsigned char>(c == 0 ? a : c + a - (c * a + 127) / 255);
      }
    }
  }
  thread_local std::vector<int> rowStart;
  thread_local std::vector<MeetBoardInk::Segment> segments;
  thread_local std::vector<unsigned char> bytes;
  rowStart.clear();
  segments.clear();
  bytes.clear();
  for (int y = 0; y < int(height); ++y) {
    rowStart.push_back(int(segments.size()));
    const unsigned char* line = canvas.data() + size_t(y) * size_t(width);
    int x = 0;
    while (x < int(width)) {
      if (line[x] == 0) {
        ++x;
        continue;
      }
      // A run of covered pixels, joined with the next across gaps shorter than kGap.
      int last = x;
      int zeros = 0;
      for (int k = x + 1; k < int(width); ++k) {
        if (line[k] != 0) {
          last = k;
          zeros = 0;
        } else if (++zeros >= kGap) {
          break;
        }
      }
      segments.push_back({left + x, last - x + 1, int(bytes.size())});
      bytes.insert(bytes.end(), line + x, line + last + 1);
      x = last + 1;
    }
  }
  auto ink = std::make_shared<MeetBoardInk>();
  ink->placement_ = glyphs->placement_;
  ink->clip_ = glyphs->clip_;
  ink->setRows(top, rowStart, segments, bytes);
  ink->account();
  return ink;
}

std::shared_ptr<const MeetBoardInk> MeetBoardInkBuilder::note(const MeetBoardPlacement& placement,
                                                              const QRect& clip) {
  auto ink = std::make_shared<MeetBoardInk>();
  ink->placement_ = placement;
  ink->clip_ = clip;
  ink->note_ = true;
  ink->account();
  return ink;
}

std::shared_ptr<const MeetBoardInk> MeetBoardInkBuilder::glyphs(
    std::vector<std::pair<std::shared_ptr<const MeetBoardGlyphMask>, QPoint>> glyphs,
    const MeetBoardPlacement& placement, const QRect& clip) {
  auto ink = std::make_shared<MeetBoardInk>();
  ink->placement_ = placement;
  ink->clip_ = clip;
  ink->glyphs_.reserve(glyphs.size());
  for (auto& [mask, at] : glyphs) {
    if (mask && !mask->alpha.empty()) ink->glyphs_.push_back({std::move(mask), at});
  }
  ink->account();
  return ink;
}

// ---- Raster -------------------------------------------------------------------------------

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
  QRegion clip(image->rect());
  if (painter.hasClipping()) clip &= t.map(painter.clipRegion());
  // Asking the image for its pixels detaches it every time: taken once.
  MeetBoardRaster raster(image->bits(), image->bytesPerLine(), MeetBoardClip(clip), t);
  raster.imageRect_ = image->rect();
  return raster;
}

MeetBoardRaster::MeetBoardRaster(uchar* bits, qsizetype bytesPerLine, MeetBoardClip clip, const QTransform& device)
    : bits_(bits), stride_(bytesPerLine), device_(device), clip_(std::move(clip)), imageRect_(clip_.bounds()) {}

MeetBoardRaster MeetBoardRaster::limitedTo(const QRect& rect) const {
  // Rectangles of a region's bands cut by one rectangle keep their bands and order.
  std::vector<QRect> cut;
  cut.reserve(clip_.rects().size());
  for (const QRect& r : clip_.rects()) {
    const QRect part = r & rect;
    if (!part.isEmpty()) cut.push_back(part);
  }
  QRegion region;
  if (!cut.empty()) region.setRects(cut.data(), int(cut.size()));
  MeetBoardRaster limited(bits_, stride_, MeetBoardClip(region), device_);
  limited.imageRect_ = imageRect_;
  return limited;
}

void MeetBoardRaster::strokePolyline(const QPointF* points, int count, double width, QRgb color) {
  paths_.clear();
  std::vector<QPointF> mapped(size_t(std::max(count, 0)));
  for (int i = 0; i < count; ++i) mapped[size_t(i)] = device_.map(points[i]);
  paths_.add(mapped.data(), count, false);
  stroke(width, color);
}

void MeetBoardRaster::strokeClosed(const QPointF* points, int count, double width, QRgb color) {
  paths_.clear();
  std::vector<QPointF> mapped(size_t(std::max(count, 0)));
  for (int i = 0; i < count; ++i) mapped[size_t(i)] = device_.map(points[i]);
  paths_.add(mapped.data(), count, true);
  stroke(width, color);
}

void MeetBoardRaster::strokeLines(const QLineF* lines, int count, double width, QRgb color) {
  paths_.clear();
  for (int i = 0; i < count; ++i) {
    const QPointF ends[] = {device_.map(lines[i].p1()), device_.map(lines[i].p2())};
    paths_.add(ends, 2, false);
  }
  stroke(width, color);
}

void MeetBoardRaster::stroke(double widthLogical, QRgb color) {
  paintStroke(paths_, widthLogical * device_.m11() / 2, QPoint(), color);
}

void MeetBoardRaster::paintStroke(const MeetBoardStrokePaths& stroke, double halfWidth, QPoint origin, QRgb color) {
  if (qAlpha(color) == 0) return;
  const Paint paint(qPremultiply(color));
  const std::vector<QRect>& rects = clip_.rects();
  rasterize(stroke, halfWidth, clip_, origin, [&](int row, const std::vector<Run>& runs, const unsigned char* coverage) {
    const int y = row + origin.y();
    quint32* line = reinterpret_cast<quint32*>(bits_ + stride_ * y);
    const auto [firstRect, lastRect] = clip_.rowRects(y);
    for (const Run& run : runs) {
      for (int k = firstRect; k < lastRect; ++k) {
        const int right = rects[size_t(k)].right();
        const int from = std::max(run.first + origin.x(), rects[size_t(k)].left());
        const int to = std::min(run.last + origin.x(), right);
        if (from > to) continue;
        if (run.full) {
          fillSpan(line + from, to - from + 1, paint.color);
        } else {
          blendSpan(line + from, coverage + (from - origin.x()), to - from + 1, right - to, paint);
        }
      }
    }
  });
}

namespace {

// An ink's coverage rows and glyphs blended with one colour, limited to the clip.
template <bool Opaque>
void blendInk(const MeetBoardInk::Rows& ink, const std::vector<MeetBoardInk::Glyph>& glyphs, const MeetBoardClip& clip,
              uchar* bits, qsizetype stride, QPoint origin, const Paint& paint) {
  const QRect& bounds = clip.bounds();
  const std::vector<QRect>& rects = clip.rects();
  const bool oneRect = clip.isRect();
  // The clip's runs on row y, as [first, last) of its rectangles.
  auto runsOf = [&](int y) -> std::pair<int, int> { return oneRect ? std::pair(0, 1) : clip.rowRects(y); };

  const int firstRow = std::max(0, bounds.top() - origin.y() - ink.top);
  const int lastRow = std::min(ink.rows - 1, bounds.bottom() - origin.y() - ink.top);
  const MeetBoardInk::Segment* segments = ink.segments;
  const unsigned char* bytes = ink.bytes;
  for (int i = firstRow; i <= lastRow; ++i) {
    const int from = ink.rowStart[i];
    const int to = ink.rowStart[i + 1];
    if (from == to) continue;
    const int y = ink.top + i + origin.y();
    const auto [firstRun, lastRun] = runsOf(y);
    quint32* line = reinterpret_cast<quint32*>(bits + stride * y);
    for (int run = firstRun; run < lastRun; ++run) {
      const int left = rects[size_t(run)].left();
      const int right = rects[size_t(run)].right();
      for (int k = from; k < to; ++k) {
        const MeetBoardInk::Segment& s = segments[k];
        const int x0 = s.x + origin.x();
        const int a = std::max(x0, left);
        const int b = std::min(x0 + s.length - 1, right);
        if (a > b) continue;
        if (s.offset < 0) {
          fillSpan(line + a, b - a + 1, paint.color);
        } else {
          blendRun<Opaque>(line + a, bytes + s.offset + (a - x0), b - a + 1, right - b, paint);
        }
      }
    }
  }
  for (const MeetBoardInk::Glyph& glyph : glyphs) {
    const MeetBoardGlyphMask& mask = *glyph.mask;
    const int gx = origin.x() + glyph.at.x() + mask.dx;
    const int gy = origin.y() + glyph.at.y() + mask.dy;
    if (gx > bounds.right() || gx + mask.width <= bounds.left()) continue;
    const int r0 = std::max(0, bounds.top() - gy);
    const int r1 = std::min(mask.height - 1, bounds.bottom() - gy);
    for (int r = r0; r <= r1; ++r) {
      const int y = gy + r;
      const auto [firstRun, lastRun] = runsOf(y);
      quint32* line = reinterpret_cast<quint32*>(bits + stride * y);
      const unsigned char* alpha = mask.alpha.data() + size_t(r) * size_t(mask.width);
      for (int run = firstRun; run < lastRun; ++run) {
        const int right = rects[size_t(run)].right();
        const int a = std::max(gx, rects[size_t(run)].left());
        const int b = std::min(gx + mask.width - 1, right);
        if (a <= b) blendRun<Opaque>(line + a, alpha + (a - gx), b - a + 1, right - b, paint);
      }
    }
  }
}

}  // namespace

void MeetBoardRaster::paintInk(const MeetBoardInk& ink, QPoint origin, QRgb color) {
  if (qAlpha(color) == 0) return;
  const Paint paint(qPremultiply(color));
  const MeetBoardInk::Rows rows{ink.top_, ink.rows_, ink.rowStart_, ink.segments_, ink.bytes_};
  if (paint.opaque) {
    blendInk<true>(rows, ink.glyphs_, clip_, bits_, stride_, origin, paint);
  } else {
    blendInk<false>(rows, ink.glyphs_, clip_, bits_, stride_, origin, paint);
  }
}

}  // namespace tesmo::meet
