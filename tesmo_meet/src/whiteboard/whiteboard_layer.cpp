#include "tesmo_meet/src/whiteboard/whiteboard_layer.h"

#include <QPainter>
#include <QSet>
#include <cmath>

#include "tesmo_meet/src/whiteboard/whiteboard_parallel.h"

namespace tesmo::meet {

namespace {

// Damage over more than this share of the view is repainted whole: clipping many pieces costs
// more than painting everything once.
constexpr double kMostOfTheView = 0.45;
constexpr int kMostRegionRects = 256;

}  // namespace

MeetBoardDocumentLayer::Repaint MeetBoardDocumentLayer::update(const MeetBoardDocumentPainter& next, QSize viewSize,
                                                               qreal devicePixelRatio) {
  const bool geometryChanged = viewSize != viewSize_ || devicePixelRatio != dpr_;
  if (!painted_ || geometryChanged || !(next.camera == painted_->camera) ||
      next.transparent != painted_->transparent) {
    viewSize_ = viewSize;
    dpr_ = devicePixelRatio;
    const QSize device(int(std::ceil(viewSize.width() * dpr_)), int(std::ceil(viewSize.height() * dpr_)));
    if (image_.size() != device || image_.devicePixelRatio() != dpr_) {
      image_ = QImage(device, QImage::Format_ARGB32_Premultiplied);
      image_.setDevicePixelRatio(dpr_);
    }
    repaintAll(next);
    painted_ = next;
    return Repaint::full;
  }
  const MeetBoardDocumentPainter old = *painted_;
  painted_ = next;
  if (!next.shouldRepaint(old)) return Repaint::none;
  const MeetBoardBox board = next.camera.boardRect(QSizeF(viewSize_));
  if (board.isEmpty()) return Repaint::none;  // nothing but the background is drawn

  QList<QRectF> damage;
  const bool hiddenSame = old.hiddenIds == next.hiddenIds;
  if (!meetBoardSameList(old.elements, next.elements)) {
    const MeetBoardElements& o = old.elements;
    const MeetBoardElements& n = next.elements;
    const qsizetype shorter = std::min(o.size(), n.size());
    qsizetype prefix = 0;
    while (prefix < shorter && o[prefix].isSameAs(n[prefix])) ++prefix;
    qsizetype suffix = 0;
    while (suffix < shorter - prefix && o[o.size() - 1 - suffix].isSameAs(n[n.size() - 1 - suffix])) ++suffix;

    if (prefix == o.size() && hiddenSame) {
      // Only new elements on top: paint them over what is there.
      paintAppended(next, prefix);
      return Repaint::appended;
    }
    // The differing middle parts: elements that left or arrived are damage; elements in both
    // must keep their order, else the stacking changed and everything is repainted.
    QSet<const void*> inNew;
    QSet<const void*> inOld;
    inNew.reserve(n.size() - suffix - prefix);
    inOld.reserve(o.size() - suffix - prefix);
    for (qsizetype i = prefix; i < n.size() - suffix; ++i) inNew.insert(n[i].identity());
    for (qsizetype i = prefix; i < o.size() - suffix; ++i) inOld.insert(o[i].identity());
    QList<const void*> keptOld;
    for (qsizetype i = prefix; i < o.size() - suffix; ++i) {
      if (inNew.contains(o[i].identity())) {
        keptOld.append(o[i].identity());
      } else {
        meetBoardPaintedRects(o[i], board, damage);
      }
    }
    qsizetype kept = 0;
    for (qsizetype i = prefix; i < n.size() - suffix; ++i) {
      if (inOld.contains(n[i].identity())) {
        if (kept >= keptOld.size() || keptOld[kept] != n[i].identity()) {
          repaintAll(next);
          return Repaint::full;
        }
        ++kept;
      } else {
        meetBoardPaintedRects(n[i], board, damage);
      }
    }
  }
  if (!hiddenSame) addHiddenDamage(old.hiddenIds, next, damage);
  if (damage.isEmpty()) return Repaint::none;
  if (repaintDamage(next, damage)) return Repaint::partial;
  repaintAll(next);
  return Repaint::full;
}

void MeetBoardDocumentLayer::addHiddenDamage(const QSet<QString>& before, const MeetBoardDocumentPainter& next,
                                             QList<QRectF>& damage) {
  const MeetBoardElements& elements = next.elements;
  if (idIndexList_ != elements.constData() || idIndexSize_ != elements.size()) {
    idIndex_.clear();
    idIndex_.reserve(elements.size());
    for (qsizetype i = 0; i < elements.size(); ++i) idIndex_.insert(elements[i].id(), i);
    idIndexList_ = elements.constData();
    idIndexSize_ = elements.size();
  }
  const MeetBoardBox board = next.camera.boardRect(QSizeF(viewSize_));
  auto touch = [&](const QString& id) {
    const auto it = idIndex_.constFind(id);
    if (it != idIndex_.constEnd()) meetBoardPaintedRects(elements[*it], board, damage);
  };
  for (const QString& id : before) {
    if (!next.hiddenIds.contains(id)) touch(id);
  }
  for (const QString& id : next.hiddenIds) {
    if (!before.contains(id)) touch(id);
  }
}

QRect MeetBoardDocumentLayer::inkArea(const MeetBoardBox& board) const {
  const QRect logical = meetBoardClipRect(board) & QRect(QPoint(0, 0), viewSize_);
  return QTransform::fromScale(dpr_, dpr_).mapRect(logical) & image_.rect();
}

void MeetBoardDocumentLayer::repaintAll(const MeetBoardDocumentPainter& painter) {
  if (painter.transparent) image_.fill(Qt::transparent);
  QPainter p(&image_);
  const QSizeF size(viewSize_);
  const MeetBoardBox board = painter.camera.boardRect(size);
  if (board.isEmpty()) {
    painter.paint(p, size);
    return;
  }
  // The backgrounds as a full paint draws them.
  if (!painter.transparent) {
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(QRectF(QPointF(0, 0), size), QColor::fromRgba(kMeetBoardViewBackground));
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.fillRect(QRectF(QPointF(board.left, board.top), QPointF(board.right, board.bottom)),
               QColor::fromRgba(kMeetBoardSurface));
  }
  p.end();
  const QRect clip = meetBoardClipRect(board) & QRect(QPoint(0, 0), viewSize_);
  if (clip.isEmpty()) return;
  const QTransform device = QTransform::fromScale(dpr_, dpr_);
  const QRect area = inkArea(board);
  const MeetBoardPlacement placement = MeetBoardPlacement::of(board, device);

  // Every element that shows, with its ink: kept ones as they are; texts made here (glyphs are
  // rendered on this thread). Strokes and shapes at a placement they were not painted at before
  // (a zoom passes through many) are painted straight from the rasteriser, keeping only a note;
  // the second time at a placement their inks are made by all cores and kept, so that later
  // repaints only blend.
  const bool anyHidden = !painter.hiddenIds.isEmpty();
  std::vector<MeetBoardTiledItem> items;
  items.reserve(size_t(painter.elements.size()));
  std::vector<int> missing;
  std::vector<int> straight;
  const QRect areaRelative = area.translated(-placement.origin);
  for (int i = 0; i < int(painter.elements.size()); ++i) {
    const MeetBoardElement& element = painter.elements[i];
    const QRect r = device.mapRect(meetBoardPaintedRect(element, board)).toAlignedRect() & area;
    if (r.isEmpty()) continue;
    if (anyHidden && painter.hiddenIds.contains(element.id())) continue;
    std::shared_ptr<const MeetBoardInk> ink = element.keptInk();
    if (!ink || !ink->serves(placement, areaRelative)) {
      if (element.kind() == MeetBoardKind::text) {
        // Glyphs found here (application thread), joined by all cores below.
        ink = MeetBoardElementPainter::glyphsOf(element, placement);
        missing.push_back(int(items.size()));
      } else {
        if (ink && ink->notes(placement, areaRelative)) {
          missing.push_back(int(items.size()));
        } else {
          straight.push_back(i);
        }
        ink.reset();
      }
    }
    items.push_back({&element, std::move(ink), r});
  }
  meetBoardMakeInks(items, missing, placement, area);
  if (!straight.empty()) {
    const std::shared_ptr<const MeetBoardInk> note = MeetBoardInkBuilder::note(placement, areaRelative);
    for (const int i : straight) painter.elements[i].keepInk(note);
  }
  const MeetBoardRaster raster(image_.bits(), image_.bytesPerLine(), MeetBoardClip(area), device);
  meetBoardPaintTiled(raster, placement, items);
}

bool MeetBoardDocumentLayer::repaintDamage(const MeetBoardDocumentPainter& painter, const QList<QRectF>& damage) {
  const QRect view(QPoint(0, 0), viewSize_);
  QRegion region;
  for (const QRectF& rect : damage) {
    const QRect aligned = rect.toAlignedRect() & view;
    if (!aligned.isEmpty()) region += aligned;
  }
  if (region.isEmpty()) return true;
  double area = 0;
  for (const QRect& rect : region) area += double(rect.width()) * rect.height();
  if (region.rectCount() > kMostRegionRects || area > kMostOfTheView * view.width() * view.height()) return false;

  const MeetBoardBox board = painter.camera.boardRect(QSizeF(viewSize_));
  QPainter p(&image_);
  p.setClipRegion(region);
  // The same steps as a full paint, limited to the damaged region.
  p.setCompositionMode(QPainter::CompositionMode_Source);
  p.fillRect(view, painter.transparent ? QColor(Qt::transparent) : QColor::fromRgba(kMeetBoardViewBackground));
  p.setCompositionMode(QPainter::CompositionMode_SourceOver);
  if (!painter.transparent) {
    p.fillRect(QRectF(QPointF(board.left, board.top), QPointF(board.right, board.bottom)),
               QColor::fromRgba(kMeetBoardSurface));
  }
  p.setClipRect(meetBoardClipRect(board), Qt::IntersectClip);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF bounding = region.boundingRect();
  const bool anyHidden = !painter.hiddenIds.isEmpty();
  std::optional<MeetBoardRaster> raster = MeetBoardRaster::of(p);
  MeetBoardElementPainter elements(p, raster);
  const QRect inks = inkArea(board);
  elements.keepInks(inks);
  const MeetBoardPlacement placement = MeetBoardPlacement::of(board, p.deviceTransform());
  const QRect inksRelative = inks.translated(-placement.origin);
  std::vector<MeetBoardTiledItem> items;
  std::vector<int> missing;
  for (const MeetBoardElement& element : painter.elements) {
    const QRectF painted = meetBoardPaintedRect(element, board);
    if (!painted.intersects(bounding) || !region.intersects(painted.toAlignedRect())) continue;
    if (anyHidden && painter.hiddenIds.contains(element.id())) continue;
    if (!raster) {
      elements.paint(element, board);
      continue;
    }
    // Inks as a repaint keeps them, made by all cores below (a text's glyphs found here).
    std::shared_ptr<const MeetBoardInk> ink = element.keptInk();
    if (!ink || !ink->serves(placement, inksRelative)) {
      ink = MeetBoardElementPainter::glyphsOf(element, placement);
      missing.push_back(int(items.size()));
    }
    const QRect r = p.deviceTransform().mapRect(painted).toAlignedRect();
    items.push_back({&element, std::move(ink), r});
  }
  if (!raster) return true;
  meetBoardMakeInks(items, missing, placement, inks);
  p.end();
  meetBoardPaintTiled(*raster, placement, items);
  return true;
}

void MeetBoardDocumentLayer::paintAppended(const MeetBoardDocumentPainter& painter, qsizetype from) {
  const MeetBoardBox board = painter.camera.boardRect(QSizeF(viewSize_));
  QPainter p(&image_);
  p.setClipRect(meetBoardClipRect(board));
  p.setRenderHint(QPainter::Antialiasing);
  const bool anyHidden = !painter.hiddenIds.isEmpty();
  MeetBoardElementPainter elements(p);
  elements.keepInks(inkArea(board));
  for (qsizetype i = from; i < painter.elements.size(); ++i) {
    const MeetBoardElement& element = painter.elements[i];
    if (anyHidden && painter.hiddenIds.contains(element.id())) continue;
    elements.paint(element, board);
  }
}

void MeetBoardDocumentLayer::draw(QPainter& target) const {
  if (!image_.isNull()) target.drawImage(QPointF(0, 0), image_);
}

}  // namespace tesmo::meet
