#include "tesmo_meet/src/whiteboard/whiteboard_layer.h"

#include <QPainter>
#include <QSet>
#include <algorithm>
#include <cmath>

#include "tesmo_meet/src/whiteboard/whiteboard_parallel.h"

namespace tesmo::meet {

namespace {

// Damage over more than this share of the view is repainted whole: clipping many pieces costs
// more than painting everything once.
constexpr double kMostOfTheView = 0.45;
constexpr int kMostRegionRects = 256;

}  // namespace

// A repaint of everything, in steps: the elements are prepared (their painted boxes, kept inks,
// texts' glyphs) on this thread, their missing inks made on all cores, then the tiles painted.
struct MeetBoardDocumentLayer::Job {
  enum class Stage { prepare, inks, tiles };

  MeetBoardDocumentPainter painter;
  QSize viewSize;
  qreal dpr = 1;
  // The image shows the same view and camera: it stays under the tiles not done yet.
  bool oldUnder = false;

  MeetBoardBox board;
  QTransform device;
  QRect area;
  QRect areaRelative;
  MeetBoardPlacement placement;
  bool anyHidden = false;

  Stage stage = Stage::prepare;
  qsizetype next = 0;
  std::vector<MeetBoardTiledItem> items;
  std::vector<int> missing;
  size_t inked = 0;
  std::vector<int> straight;
  std::optional<MeetBoardTilePlan> plan;
  int painted = 0;
};

namespace {

bool sameGeometry(const MeetBoardDocumentPainter& a, QSize aSize, qreal aDpr, const MeetBoardDocumentPainter& b,
                  QSize bSize, qreal bDpr) {
  return aSize == bSize && aDpr == bDpr && a.camera == b.camera && a.transparent == b.transparent;
}

// The board was replaced rather than changed (cleared, read anew): nothing at its bottom is the
// same.
bool replacedBoard(const MeetBoardElements& before, const MeetBoardElements& after) {
  if (meetBoardSameList(before, after)) return false;
  if (before.isEmpty() || after.isEmpty()) return true;
  return !before.first().isSameAs(after.first());
}

// Texts are laid out and their glyphs found on this thread: a few elements at once, but not a
// few long texts.
constexpr qsizetype kTextAtOnce = 8000;

QRectF logicalRect(const QRect& device, qreal dpr) {
  return QRectF(device.x() / dpr, device.y() / dpr, device.width() / dpr, device.height() / dpr);
}

}  // namespace

MeetBoardDocumentLayer::MeetBoardDocumentLayer() = default;
MeetBoardDocumentLayer::~MeetBoardDocumentLayer() = default;

void MeetBoardDocumentLayer::invalidate() {
  painted_.reset();
  job_.reset();
}

MeetBoardDocumentLayer::Repaint MeetBoardDocumentLayer::update(const MeetBoardDocumentPainter& next, QSize viewSize,
                                                               qreal devicePixelRatio, int budgetMs) {
  QElapsedTimer clock;
  clock.start();
  Repaint done = Repaint::none;
  if (job_) {
    if (!sameGeometry(job_->painter, job_->viewSize, job_->dpr, next, viewSize, devicePixelRatio) ||
        replacedBoard(job_->painter.elements, next.elements)) {
      // The repaint was for a view or a board that is no longer shown: its work is dropped.
      job_.reset();
    } else {
      if (!runJob(clock, budgetMs)) return Repaint::pending;
      // Done; what changed meanwhile is brought up to date below.
      done = Repaint::full;
    }
  }
  // What this call did: a repaint of everything finished in it counts as that.
  const auto result = [done](Repaint r) { return r == Repaint::pending || done == Repaint::none ? r : done; };
  const auto repaintAll = [&] {
    startJob(next, viewSize, devicePixelRatio);
    return runJob(clock, budgetMs) ? Repaint::full : Repaint::pending;
  };

  const bool geometryChanged = viewSize != viewSize_ || devicePixelRatio != dpr_;
  if (!painted_ || geometryChanged || !(next.camera == painted_->camera) ||
      next.transparent != painted_->transparent) {
    return repaintAll();
  }
  const MeetBoardDocumentPainter old = *painted_;
  if (!next.shouldRepaint(old)) {
    painted_ = next;
    return done;
  }
  const MeetBoardBox board = next.camera.boardRect(QSizeF(viewSize_));
  if (board.isEmpty()) {  // nothing but the background is drawn
    painted_ = next;
    return done;
  }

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
      // Only new elements on top: paint them over what is there, when they are few.
      if (n.size() - prefix > kElementsAtOnce) return repaintAll();
      qsizetype text = 0;
      for (qsizetype i = prefix; i < n.size(); ++i) text += n[i].text().size();
      if (text > kTextAtOnce) return repaintAll();
      painted_ = next;
      paintAppended(next, prefix);
      return result(Repaint::appended);
    }
    // The differing middle parts: elements that left or arrived are damage; elements in both
    // must keep their order, else the stacking changed and everything is repainted.
    if ((o.size() - suffix - prefix) + (n.size() - suffix - prefix) > 2 * kElementsAtOnce) return repaintAll();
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
        if (kept >= keptOld.size() || keptOld[kept] != n[i].identity()) return repaintAll();
        ++kept;
      } else {
        meetBoardPaintedRects(n[i], board, damage);
      }
    }
  }
  if (!hiddenSame) addHiddenDamage(old.hiddenIds, next, damage);
  if (damage.isEmpty()) {
    painted_ = next;
    return done;
  }
  if (repaintDamage(next, damage)) {
    painted_ = next;
    return result(Repaint::partial);
  }
  return repaintAll();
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

void MeetBoardDocumentLayer::startJob(const MeetBoardDocumentPainter& painter, QSize viewSize, qreal dpr) {
  job_ = std::make_unique<Job>();
  Job& job = *job_;
  job.painter = painter;
  job.viewSize = viewSize;
  job.dpr = dpr;
  job.oldUnder = painted_ && !image_.isNull() && sameGeometry(*painted_, viewSize_, dpr_, painter, viewSize, dpr);
  const QSize deviceSize(int(std::ceil(viewSize.width() * dpr)), int(std::ceil(viewSize.height() * dpr)));
  if (back_.size() != deviceSize || back_.devicePixelRatio() != dpr) {
    back_ = QImage(deviceSize, QImage::Format_ARGB32_Premultiplied);
    back_.setDevicePixelRatio(dpr);
  }
  if (painter.transparent) back_.fill(Qt::transparent);
  const QSizeF size(viewSize);
  job.board = painter.camera.boardRect(size);
  QPainter p(&back_);
  if (job.board.isEmpty()) {
    painter.paint(p, size);
    job.stage = Job::Stage::tiles;  // nothing to prepare or paint
    return;
  }
  // The backgrounds as a full paint draws them.
  if (!painter.transparent) {
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(QRectF(QPointF(0, 0), size), QColor::fromRgba(kMeetBoardViewBackground));
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.fillRect(QRectF(QPointF(job.board.left, job.board.top), QPointF(job.board.right, job.board.bottom)),
               QColor::fromRgba(kMeetBoardSurface));
  }
  p.end();
  const QRect clip = meetBoardClipRect(job.board) & QRect(QPoint(0, 0), viewSize);
  job.device = QTransform::fromScale(dpr, dpr);
  job.area = clip.isEmpty() ? QRect() : job.device.mapRect(clip) & back_.rect();
  job.placement = MeetBoardPlacement::of(job.board, job.device);
  job.areaRelative = job.area.translated(-job.placement.origin);
  job.anyHidden = !painter.hiddenIds.isEmpty();
  if (job.area.isEmpty()) {
    job.stage = Job::Stage::tiles;
    return;
  }
  job.items.reserve(size_t(painter.elements.size()));
}

bool MeetBoardDocumentLayer::runJob(const QElapsedTimer& clock, int budgetMs) {
  Job& job = *job_;
  // At least one step is taken per call, so that every call makes progress.
  bool stepped = false;
  const auto spent = [&] { return stepped && budgetMs >= 0 && clock.elapsed() >= budgetMs; };
  const MeetBoardElements& elements = job.painter.elements;

  if (job.stage == Job::Stage::prepare) {
    // Every element that shows, with its ink: kept ones as they are; texts' glyphs found here
    // (they are rendered on this thread). Strokes and shapes at a placement they were not
    // painted at before (a zoom passes through many) are painted straight from the rasteriser,
    // keeping only a note; the second time at a placement their inks are made by all cores and
    // kept, so that later repaints only blend.
    while (job.next < elements.size()) {
      if ((job.next & 15) == 0 && spent()) return false;
      const MeetBoardElement& element = elements[job.next];
      const int i = int(job.next++);
      stepped = true;
      const QRect r = job.device.mapRect(meetBoardPaintedRect(element, job.board)).toAlignedRect() & job.area;
      if (r.isEmpty()) continue;
      if (job.anyHidden && job.painter.hiddenIds.contains(element.id())) continue;
      std::shared_ptr<const MeetBoardInk> ink = element.keptInk();
      if (!ink || !ink->serves(job.placement, job.areaRelative)) {
        if (element.kind() == MeetBoardKind::text) {
          ink = MeetBoardElementPainter::glyphsOf(element, job.placement);
          job.missing.push_back(int(job.items.size()));
        } else {
          if (ink && ink->notes(job.placement, job.areaRelative)) {
            job.missing.push_back(int(job.items.size()));
          } else {
            job.straight.push_back(i);
          }
          ink.reset();
        }
      }
      job.items.push_back({&element, std::move(ink), r});
    }
    job.stage = Job::Stage::inks;
  }

  if (job.stage == Job::Stage::inks) {
    // A few dozen inks per step, made on all cores.
    const size_t chunk = size_t(std::max(64, 8 * meetBoardPaintThreads()));
    while (job.inked < job.missing.size()) {
      if (spent()) return false;
      const size_t end = std::min(job.missing.size(), job.inked + chunk);
      const std::vector<int> some(job.missing.begin() + qsizetype(job.inked), job.missing.begin() + qsizetype(end));
      meetBoardMakeInks(job.items, some, job.placement, job.area);
      job.inked = end;
      stepped = true;
    }
    if (!job.straight.empty()) {
      const std::shared_ptr<const MeetBoardInk> note = MeetBoardInkBuilder::note(job.placement, job.areaRelative);
      for (const int i : job.straight) elements[i].keepInk(note);
      job.straight.clear();
    }
    job.plan.emplace(job.area, job.items);
    job.stage = Job::Stage::tiles;
  }

  if (job.plan) {
    // As many tiles per step as there are cores to paint them.
    const int chunk = std::max(1, meetBoardPaintThreads());
    const MeetBoardRaster raster(back_.bits(), back_.bytesPerLine(), MeetBoardClip(job.area), job.device);
    while (job.painted < job.plan->tileCount()) {
      if (spent()) return false;
      job.plan->paint(raster, job.placement, job.items, job.painted, chunk);
      job.painted = std::min(job.painted + chunk, job.plan->tileCount());
      stepped = true;
    }
  }

  // Done: the new image takes the old one's place.
  std::swap(image_, back_);
  painted_ = job.painter;
  viewSize_ = job.viewSize;
  dpr_ = job.dpr;
  job_.reset();
  return true;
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
  // The elements under the damage: more than a few repaint everything, in steps.
  const QRectF bounding = region.boundingRect();
  const bool anyHidden = !painter.hiddenIds.isEmpty();
  std::vector<std::pair<const MeetBoardElement*, QRectF>> under;
  qsizetype text = 0;
  for (const MeetBoardElement& element : painter.elements) {
    const QRectF painted = meetBoardPaintedRect(element, board);
    if (!painted.intersects(bounding) || !region.intersects(painted.toAlignedRect())) continue;
    if (anyHidden && painter.hiddenIds.contains(element.id())) continue;
    if (under.size() >= size_t(kElementsAtOnce)) return false;
    text += element.text().size();
    if (text > kTextAtOnce) return false;
    under.emplace_back(&element, painted);
  }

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
  std::optional<MeetBoardRaster> raster = MeetBoardRaster::of(p);
  MeetBoardElementPainter elements(p, raster);
  const QRect inks = inkArea(board);
  elements.keepInks(inks);
  const MeetBoardPlacement placement = MeetBoardPlacement::of(board, p.deviceTransform());
  const QRect inksRelative = inks.translated(-placement.origin);
  std::vector<MeetBoardTiledItem> items;
  std::vector<int> missing;
  for (const auto& [e, painted] : under) {
    const MeetBoardElement& element = *e;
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
  if (!job_) {
    if (!image_.isNull()) target.drawImage(QPointF(0, 0), image_);
    return;
  }
  const Job& job = *job_;
  if (job.oldUnder && !job.plan) {
    // Nothing of the repaint is done yet.
    target.drawImage(QPointF(0, 0), image_);
    return;
  }
  // The tiles that are done (and the backgrounds) of the repaint under way; the tiles still to
  // come show the image as it was when it is of this view, else the background.
  target.drawImage(QPointF(0, 0), back_);
  if (job.oldUnder && job.plan) {
    for (int t = job.painted; t < job.plan->tileCount(); ++t) {
      const QRect tile = job.plan->tileRect(t);
      target.drawImage(logicalRect(tile, job.dpr), image_, QRectF(tile));
    }
  }
}

}  // namespace tesmo::meet
