#include "tesmo_meet/src/whiteboard/whiteboard_painter.h"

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

QPointF mapPoint(QPointF p, const MeetBoardBox& b) { return {b.left + p.x() * b.width(), b.top + p.y() * b.height()}; }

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
  for (int i = 1; i < count && dot; ++i) dot = points[i] == points[0];
  if (dot) {
    // One point, or a stroke whose points coincide: a round dot of the stroke's width.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(color));
    painter.drawEllipse(points[0], width / 2, width / 2);
    painter.setBrush(Qt::NoBrush);
    return;
  }
  painter.setPen(strokePen(color, width));
  painter.setBrush(Qt::NoBrush);
  painter.drawPolyline(points, count);
}

double arrowHead(double width) { return std::max(12.0, 4 * width); }

void lines(Canvas& canvas, const QLineF* lines, int count, QRgb color, double width) {
  if (canvas.raster) {
    canvas.raster->strokeLines(lines, count, width, color);
    return;
  }
  canvas.painter.setPen(strokePen(color, width));
  canvas.painter.drawLines(lines, count);
}

void arrow(Canvas& canvas, QPointF from, QPointF to, QRgb color, double width) {
  const double h = arrowHead(width);
  const double a = std::atan2(to.y() - from.y(), to.x() - from.x());
  const QLineF shaft[] = {
      QLineF(from, to),
      QLineF(to, to - h * QPointF(std::cos(a - 0.55), std::sin(a - 0.55))),
      QLineF(to, to - h * QPointF(std::cos(a + 0.55), std::sin(a + 0.55))),
  };
  lines(canvas, shaft, 3, color, width);
}

void rectangle(Canvas& canvas, const QRectF& box, QRgb color, double width) {
  if (canvas.raster) {
    const QPointF corners[] = {box.topLeft(), box.topRight(), box.bottomRight(), box.bottomLeft()};
    canvas.raster->strokeClosed(corners, 4, width, color);
    return;
  }
  canvas.painter.setPen(strokePen(color, width));
  canvas.painter.setBrush(Qt::NoBrush);
  canvas.painter.drawRect(box);
}

void ellipse(Canvas& canvas, const QRectF& box, QRgb color, double width, double deviceScale) {
  if (canvas.raster) {
    // The outline as a polygon whose sides stray less than a tenth of a pixel from the curve.
    const double radius = std::max(box.width(), box.height()) / 2 * deviceScale;
    int sides = 12;
    if (radius > 0.1) sides = int(std::ceil(M_PI / std::acos(1 - 0.1 / radius)));
    sides = std::clamp(sides, 12, 720);
    QVarLengthArray<QPointF, 256> outline;
    const QPointF c = box.center();
    for (int i = 0; i < sides; ++i) {
      const double t = 2 * M_PI * i / sides;
      outline.append(QPointF(c.x() + box.width() / 2 * std::cos(t), c.y() + box.height() / 2 * std::sin(t)));
    }
    canvas.raster->strokeClosed(outline.constData(), int(outline.size()), width, color);
    return;
  }
  canvas.painter.setPen(strokePen(color, width));
  canvas.painter.setBrush(Qt::NoBrush);
  canvas.painter.drawEllipse(box);
}

void paintText(QPainter& painter, const MeetBoardElement& element, const MeetBoardBox& b) {
  const MeetBoardTextLayout* own = element.textLayout();
  if (!own) return;
  const double k = b.height() / kMeetBoardReferenceHeight;
  if (!(k > 0)) return;
  const QPointF anchor = element.points().front();
  // The wrap width on this board, in reference pixels: on a 16:9 board it is exactly the
  // measured one, so the element's own layout is drawn.
  const double wrapLocal = std::max(0.01875 * b.width(), b.width() * (1 - anchor.x()));
  std::shared_ptr<const MeetBoardTextLayout> other;
  const MeetBoardTextLayout* layout = own;
  if (std::abs(wrapLocal / k - own->wrapWidth()) > 1e-6 * std::max(1.0, own->wrapWidth())) {
    other = element.textLayoutWrappedAt(wrapLocal / k);
    layout = other.get();
  }
  const QTransform base = painter.transform();
  QTransform placed = base;
  const QPointF at = mapPoint(anchor, b);
  placed.translate(at.x(), at.y());
  placed.scale(k, k);
  painter.setTransform(placed);
  layout->draw(painter, element.color());
  painter.setTransform(base);
}

}  // namespace

namespace {

void paintElement(Canvas& canvas, const MeetBoardElement& element, const MeetBoardBox& board) {
  const MeetBoardPoints& points = element.points();
  if (points.isEmpty()) return;
  const double s = element.width() * board.height() / kMeetBoardReferenceHeight;
  const QRgb color = element.color();
  switch (element.kind()) {
    case MeetBoardKind::pen:
    case MeetBoardKind::highlighter: {
      QVarLengthArray<QPointF, 128> mapped;
      mapped.reserve(points.size());
      for (const QPointF& p : points) mapped.append(mapPoint(p, board));
      polyline(canvas, mapped.constData(), int(mapped.size()), color, s);
      return;
    }
    case MeetBoardKind::line: {
      if (points.size() < 2) return;
      const QLineF shaft(mapPoint(points.front(), board), mapPoint(points.back(), board));
      lines(canvas, &shaft, 1, color, s);
      return;
    }
    case MeetBoardKind::arrow:
      if (points.size() < 2) return;
      arrow(canvas, mapPoint(points.front(), board), mapPoint(points.back(), board), color, s);
      return;
    case MeetBoardKind::rectangle:
    case MeetBoardKind::ellipse: {
      if (points.size() < 2) return;
      const QRectF box =
          toRect(MeetBoardBox::normalised(mapPoint(points.front(), board), mapPoint(points.back(), board)));
      if (element.kind() == MeetBoardKind::rectangle) {
        rectangle(canvas, box, color, s);
      } else {
        ellipse(canvas, box, color, s, canvas.painter.deviceTransform().m11());
      }
      return;
    }
    case MeetBoardKind::text:
      paintText(canvas.painter, element, board);
      return;
  }
}

}  // namespace

MeetBoardElementPainter::MeetBoardElementPainter(QPainter& p) : painter(p), raster(MeetBoardRaster::of(p)) {}

void MeetBoardElementPainter::paint(const MeetBoardElement& element, const MeetBoardBox& board) {
  paintElement(*this, element, board);
}

void paintMeetBoardElement(QPainter& painter, const MeetBoardElement& element, const MeetBoardBox& board) {
  const bool antialiased = painter.testRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::Antialiasing);
  Canvas canvas(painter);
  paintElement(canvas, element, board);
  painter.setRenderHint(QPainter::Antialiasing, antialiased);
}

QRectF meetBoardPaintedRect(const MeetBoardElement& element, const MeetBoardBox& board) {
  const double s = element.width() * board.height() / kMeetBoardReferenceHeight;
  double pad = s / 2 + 2;
  if (element.kind() == MeetBoardKind::arrow) pad = std::max(s / 2, arrowHead(s)) + s / 2 + 2;
  // Glyphs may reach a little beyond their layout boxes (overhangs, accents).
  if (element.kind() == MeetBoardKind::text) pad = 2 + 0.5 * 4.5 * s;
  return mapRect(element.extent(), board).adjusted(-pad, -pad, pad, pad);
}

void meetBoardPaintedRects(const MeetBoardElement& element, const MeetBoardBox& board, QList<QRectF>& out) {
  const MeetBoardPoints& points = element.points();
  const bool stroke = element.kind() == MeetBoardKind::pen || element.kind() == MeetBoardKind::highlighter;
  constexpr int kPointsPerBox = 8;
  if (!stroke || points.size() <= kPointsPerBox) {
    out.append(meetBoardPaintedRect(element, board));
    return;
  }
  const double pad = element.width() * board.height() / kMeetBoardReferenceHeight / 2 + 2;
  for (qsizetype start = 0; start + 1 < points.size(); start += kPointsPerBox - 1) {
    const qsizetype count = std::min<qsizetype>(kPointsPerBox, points.size() - start);
    const MeetBoardBox box = MeetBoardBox::around(points.mid(start, count));
    out.append(mapRect(box, board).adjusted(-pad, -pad, pad, pad));
  }
}

QRect meetBoardClipRect(const MeetBoardBox& board) {
  const int left = int(std::lround(board.left));
  const int top = int(std::lround(board.top));
  return QRect(QPoint(left, top), QPoint(int(std::lround(board.right)) - 1, int(std::lround(board.bottom)) - 1));
}

// ---- Document ---------------------------------------------------------------------------

void MeetBoardDocumentPainter::paint(QPainter& painter, QSizeF size) const {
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
  for (const MeetBoardElement& fragment : fragments) paintElement(canvas, fragment, b);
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
  const bool samePens = pens.size() == old.pens.size() && pens.constData() == old.pens.constData();
  return !(camera == old.camera && samePens && sameElement(draft, old.draft) &&
           meetBoardSameList(fragments, old.fragments) && sameElement(selected, old.selected) &&
           handles == old.handles);
}

void MeetBoardOverlayPainter::paintSelection(QPainter& painter, const MeetBoardElement& element,
                                             const MeetBoardBox& board, bool handles) {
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
    painter.drawText(QPointF(at.x(), at.y() + metrics.ascent()), last.participantName);
  }
}

// ---- Eraser nib -------------------------------------------------------------------------

void MeetBoardEraserNibPainter::paint(QPainter& painter, QSizeF) const {
  const double r = meetBoardLimit(radius, 6, 200);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(Qt::NoBrush);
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
  Canvas canvas(painter);
  for (const MeetBoardElement& element : elements) paintElement(canvas, element, board);
  painter.restore();
}

QImage renderMeetBoardExport(const MeetBoardElements& elements) {
  QImage image(kMeetBoardExportWidth, kMeetBoardExportHeight, QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&image);
  paintMeetBoardExport(painter, elements);
  painter.end();
  return image;
}

QByteArray meetBoardExportPng(const MeetBoardElements& elements) {
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  renderMeetBoardExport(elements).save(&buffer, "PNG");
  return png;
}

}  // namespace tesmo::meet
