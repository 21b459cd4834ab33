// The document layer of a board view kept in an image. A frame then costs one image copy plus
// the overlay; the image is brought up to date only when the document painter's inputs change,
// and then only as far as needed:
// - elements added on top (the usual batch: a stroke committed here or by someone else) are
//   painted over the image;
// - elements replaced, removed, hidden or shown (an eraser gesture, a moved element) repaint the
//   damaged area alone: it is cleared and every element that touches it is painted again, in
//   order, clipped to it;
// - a new camera, view size or transparency, a reordered document, or damage over much of the
//   view repaints everything.
#pragma once

#include <QHash>
#include <QImage>
#include <QRegion>
#include <QSize>
#include <optional>

#include "tesmo_meet/src/whiteboard/whiteboard_painter.h"

namespace tesmo::meet {

class MeetBoardDocumentLayer {
 public:
  enum class Repaint { none, appended, partial, full };

  // Brings the image up to date with the painter for a view of that size (logical pixels) and
  // device pixel ratio; what had to be repainted.
  Repaint update(const MeetBoardDocumentPainter& painter, QSize viewSize, qreal devicePixelRatio = 1);
  // Draws the image into the view's rectangle (0, 0, view size).
  void draw(QPainter& target) const;
  // The image in device pixels (no device pixel ratio set on it).
  const QImage& image() const { return image_; }
  // Forgets the image, so the next update repaints everything.
  void invalidate() { painted_.reset(); }

 private:
  void repaintAll(const MeetBoardDocumentPainter& painter);
  // Where inks are made for: the board's clip on the image, device pixels.
  QRect inkArea(const MeetBoardBox& board) const;
  bool repaintDamage(const MeetBoardDocumentPainter& painter, const QList<QRectF>& damage);
  void paintAppended(const MeetBoardDocumentPainter& painter, qsizetype from);
  // The boxes of the elements that the change of hidden ids shows or hides.
  void addHiddenDamage(const QSet<QString>& before, const MeetBoardDocumentPainter& next, QList<QRectF>& damage);

  std::optional<MeetBoardDocumentPainter> painted_;
  QImage image_;
  QSize viewSize_;
  qreal dpr_ = 1;
  // Ids of the painted list, for finding the elements that were hidden or shown.
  QHash<QString, qsizetype> idIndex_;
  const void* idIndexList_ = nullptr;
  qsizetype idIndexSize_ = -1;
};

}  // namespace tesmo::meet
