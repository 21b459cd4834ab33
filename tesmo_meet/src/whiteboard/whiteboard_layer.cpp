#include "tesmo_meet/src/whiteboard/whiteboard_layer.h"

#include <QPainter>
#include <QSet>
#include <cmath>

namespace tesmo::meet {

namespace {

// Damage over more than this share of the view is repainted whole: clipping many pieces costs
// more than painting everything once.
constexpr double kMostOfTheView = 0.45;
constexpr int kMostRegionRects = 64;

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
        damage.append(meetBoardPaintedRect(o[i], board));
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
        damage.append(meetBoardPaintedRect(n[i], board));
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
    if (it != idIndex_.constEnd()) damage.append(meetBoardPaintedRect(elements[*it], board));
  };
  for (const QString& id : before) {
    if (!next.hiddenIds.contains(id)) touch(id);
  }
  for (const QString& id : next.hiddenIds) {
    if (!before.contains(id)) touch(id);
  }
}

void MeetBoardDocumentLayer::repaintAll(const MeetBoardDocumentPainter& painter) {
  if (painter.transparent) image_.fill(Qt::transparent);
  QPainter p(&image_);
  painter.paint(p, QSizeF(viewSize_));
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
  MeetBoardElementPainter elements(p);
  for (const MeetBoardElement& element : painter.elements) {
    const QRectF painted = meetBoardPaintedRect(element, board);
    if (!painted.intersects(bounding) || !region.intersects(painted.toAlignedRect())) continue;
    if (anyHidden && painter.hiddenIds.contains(element.id())) continue;
    elements.paint(element, board);
  }
  return true;
}

void MeetBoardDocumentLayer::paintAppended(const MeetBoardDocumentPainter& painter, qsizetype from) {
  const MeetBoardBox board = painter.camera.boardRect(QSizeF(viewSize_));
  QPainter p(&image_);
  p.setClipRect(meetBoardClipRect(board));
  p.setRenderHint(QPainter::Antialiasing);
  const bool anyHidden = !painter.hiddenIds.isEmpty();
  MeetBoardElementPainter elements(p);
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
