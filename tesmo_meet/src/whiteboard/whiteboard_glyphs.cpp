#include "tesmo_meet/src/whiteboard/whiteboard_glyphs.h"

#include <QGlyphRun>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <QTextLayout>
#include <cmath>
#include <cstring>
#include <limits>

namespace tesmo::meet {

namespace {

// Rendered glyphs are forgotten once they hold more than this (inks keep what they use).
constexpr size_t kGlyphCacheBudget = size_t(32) << 20;

// Quarter pixels across: the positions a glyph is rendered at.
constexpr int kPhases = 4;

struct GlyphKey {
  int font;
  quint32 index;
  double scale;
  int phase;
  friend bool operator==(const GlyphKey&, const GlyphKey&) = default;
};

size_t qHash(const GlyphKey& key, size_t seed = 0) {
  return qHashMulti(seed, key.font, key.index, key.scale, key.phase);
}

// The fonts met in layouts, by the properties that decide how their glyphs look.
struct Fonts {
  QHash<QString, int> ids;
  std::vector<QRawFont> fonts;

  int idOf(const QRawFont& font) {
    const QString key = font.familyName() + u'\x1f' + font.styleName() + u'\x1f' +
                        QString::number(font.pixelSize(), 'g', 17) + u'\x1f' + QString::number(font.weight()) +
                        u'\x1f' + QString::number(int(font.style())) + u'\x1f' +
                        QString::number(int(font.hintingPreference()));
    const auto it = ids.constFind(key);
    if (it != ids.constEnd()) return *it;
    const int id = int(fonts.size());
    fonts.push_back(font);
    ids.insert(key, id);
    return id;
  }
};

Fonts& fonts() {
  static Fonts instance;
  return instance;
}

struct GlyphCache {
  QHash<GlyphKey, std::shared_ptr<const MeetBoardGlyphMask>> masks;
  size_t memory = 0;
};

GlyphCache& cache() {
  static GlyphCache instance;
  return instance;
}

// Renders one glyph with QPainter, its origin at the given quarter pixel, and keeps what it
// covers.
std::shared_ptr<const MeetBoardGlyphMask> render(const GlyphKey& key) {
  auto mask = std::make_shared<MeetBoardGlyphMask>();
  if (key.font < 0 || size_t(key.font) >= fonts().fonts.size() || !(key.scale > 0)) return mask;
  const QRawFont& font = fonts().fonts[size_t(key.font)];
  const double em = font.pixelSize() * key.scale;
  QRectF box = font.boundingRect(key.index);
  box = QRectF(box.topLeft() * key.scale, box.size() * key.scale);
  // Room around the glyph's box for anti-aliasing and for glyphs that reach past their box.
  const double margin = 2 + 0.25 * em;
  if (!std::isfinite(box.left()) || !std::isfinite(box.bottom()) || box.width() > 1e4 || box.height() > 1e4) {
    return mask;
  }
  const int ox = int(std::ceil(margin - box.left()));
  const int oy = int(std::ceil(margin - box.top()));
  const int width = int(std::ceil(box.right() + ox + margin)) + 1;
  const int height = int(std::ceil(box.bottom() + oy + margin)) + 1;
  if (width <= 0 || height <= 0) return mask;
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(QColor(Qt::white));
    painter.setTransform(QTransform(key.scale, 0, 0, key.scale, ox + double(key.phase) / kPhases, oy));
    QGlyphRun run;
    run.setRawFont(font);
    run.setGlyphIndexes({key.index});
    run.setPositions({QPointF(0, 0)});
    painter.drawGlyphRun(QPointF(0, 0), run);
  }
  int left = width;
  int right = -1;
  int top = height;
  int bottom = -1;
  for (int y = 0; y < height; ++y) {
    const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < width; ++x) {
      if (qAlpha(line[x]) == 0) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = y;
    }
  }
  if (right < left) return mask;
  mask->dx = left - ox;
  mask->dy = top - oy;
  mask->width = right - left + 1;
  mask->height = bottom - top + 1;
  // Blending reads up to three bytes past a row.
  mask->alpha.resize(size_t(mask->width) * size_t(mask->height) + 4);
  for (int y = top; y <= bottom; ++y) {
    const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    unsigned char* out = mask->alpha.data() + size_t(y - top) * size_t(mask->width);
    for (int x = left; x <= right; ++x) out[x - left] = static_cast<unsigned char>(qAlpha(line[x]));
  }
  return mask;
}

std::shared_ptr<const MeetBoardGlyphMask> glyph(const GlyphKey& key) {
  GlyphCache& c = cache();
  const auto it = c.masks.constFind(key);
  if (it != c.masks.constEnd()) return *it;
  if (c.memory > kGlyphCacheBudget) {
    c.masks.clear();
    c.memory = 0;
  }
  std::shared_ptr<const MeetBoardGlyphMask> mask = render(key);
  c.memory += sizeof(MeetBoardGlyphMask) + mask->alpha.size();
  c.masks.insert(key, mask);
  return mask;
}

}  // namespace

MeetBoardGlyphPlan MeetBoardGlyphPlan::of(const QTextLayout& layout) {
  MeetBoardGlyphPlan plan;
  for (const QGlyphRun& run : layout.glyphRuns()) {
    const QList<quint32> indexes = run.glyphIndexes();
    const QList<QPointF> positions = run.positions();
    if (indexes.isEmpty()) continue;
    // Characters that no installed font covers come in a run of Qt's placeholder font: it has
    // no family and no size (asking for its family crashes). They are left out.
    const QRawFont raw = run.rawFont();
    if (!raw.isValid() || !(raw.pixelSize() > 0)) continue;
    const int font = fonts().idOf(raw);
    for (qsizetype i = 0; i < indexes.size() && i < positions.size(); ++i) {
      plan.glyphs.push_back({font, indexes[i], positions[i]});
    }
  }
  return plan;
}

std::shared_ptr<const MeetBoardInk> meetBoardTextInk(const MeetBoardGlyphPlan& plan, QPointF at, double scale,
                                                     const MeetBoardPlacement& placement) {
  std::vector<std::pair<std::shared_ptr<const MeetBoardGlyphMask>, QPoint>> placed;
  placed.reserve(plan.glyphs.size());
  // Positions far outside any image are left out rather than overflowing.
  constexpr double kLimit = 1 << 28;
  for (const MeetBoardGlyphPlan::Glyph& g : plan.glyphs) {
    const double x = at.x() + g.position.x() * scale;
    const double y = at.y() + g.position.y() * scale;
    if (!(std::abs(x) < kLimit && std::abs(y) < kLimit)) continue;
    double column = std::floor(x);
    int phase = int(std::lround((x - column) * kPhases));
    if (phase == kPhases) {
      phase = 0;
      column += 1;
    }
    placed.emplace_back(glyph({g.font, g.index, scale, phase}), QPoint(int(column), int(std::floor(y + 0.5))));
  }
  // A text's ink holds all of it, whatever part is to be shown.
  constexpr int kAll = 1 << 29;
  return MeetBoardInkBuilder::glyphs(std::move(placed), placement, QRect(-kAll, -kAll, 2 * kAll, 2 * kAll));
}

size_t meetBoardGlyphCacheMemory() { return cache().memory; }

void meetBoardClearGlyphCache() {
  cache().masks.clear();
  cache().memory = 0;
}

}  // namespace tesmo::meet
