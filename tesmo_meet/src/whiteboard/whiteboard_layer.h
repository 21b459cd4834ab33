// The document layer of a board view kept in an image. A frame then costs one image copy plus
// the overlay; the image is brought up to date only when the document painter's inputs change,
// and then only as far as needed:
// - a few elements added on top (the usual batch: a stroke committed here or by someone else)
//   are painted over the image;
// - a few elements replaced, removed, hidden or shown (an eraser gesture, a moved element)
//   repaint the damaged area alone: it is cleared and every element that touches it is painted
//   again, in order, clipped to it;
// - a new camera, view size or transparency, a reordered document, damage over much of the view
//   or more elements than that repaint everything.
//
// A repaint of everything is done in steps, within a time budget per call when one is given, so
// that a large board never holds the window's thread for long: the elements are prepared, their
// inks made, then the tiles painted a few at a time into a second image. Meanwhile the view shows
// the image as it was (when it is of the same view and camera) with the tiles that are done over
// it, else the background with the tiles that are done. When the view, its camera or the whole
// board changes before the repaint is done, its work is dropped and a new one begins; smaller
// changes are brought up to date once it is done.
#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QRegion>
#include <QSize>
#include <memory>
#include <optional>

#include "tesmo_meet/src/whiteboard/whiteboard_painter.h"

namespace tesmo::meet {

class MeetBoardDocumentLayer {
 public:
  // What an update did; pending: a repaint of everything is under way and goes on at the next
  // update.
  enum class Repaint { none, appended, partial, full, pending };

  // What a view spends on its document layer per frame: the rest of a repaint waits for the next
  // frames.
  static constexpr int kFrameBudgetMs = 12;
  // At most this many elements are painted over the image or into damage at once; more repaint
  // everything in steps.
  static constexpr int kElementsAtOnce = 256;

  MeetBoardDocumentLayer();
  ~MeetBoardDocumentLayer();
  MeetBoardDocumentLayer(const MeetBoardDocumentLayer&) = delete;
  MeetBoardDocumentLayer& operator=(const MeetBoardDocumentLayer&) = delete;

  // Brings the image up to date with the painter for a view of that size (logical pixels) and
  // device pixel ratio; what had to be repainted. A repaint of everything stops once budgetMs
  // milliseconds have passed (after at least one step of work) and goes on at the next update;
  // a negative budget does everything at once.
  Repaint update(const MeetBoardDocumentPainter& painter, QSize viewSize, qreal devicePixelRatio = 1,
                 int budgetMs = -1);
  // A repaint is under way: call update again (with the painter of the moment) to go on.
  bool pending() const { return job_ != nullptr; }
  // Draws the image into the view's rectangle (0, 0, view size); while a repaint is under way,
  // what is done of it over the image as it was.
  void draw(QPainter& target) const;
  // The image in device pixels (no device pixel ratio set on it) of the last finished repaint.
  const QImage& image() const { return image_; }
  // The camera the image was painted for; none before the first repaint is done.
  std::optional<MeetBoardCamera> imageCamera() const {
    return painted_ ? std::optional<MeetBoardCamera>(painted_->camera) : std::nullopt;
  }
  // Forgets the image, so the next update repaints everything.
  void invalidate();

 private:
  struct Job;

  // Starts a repaint of everything for the painter; what shows meanwhile is decided here.
  void startJob(const MeetBoardDocumentPainter& painter, QSize viewSize, qreal devicePixelRatio);
  // Goes on with the repaint until it is done or the budget is spent; true when done.
  bool runJob(const QElapsedTimer& clock, int budgetMs);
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
  // The repaint under way, and the image it paints into.
  std::unique_ptr<Job> job_;
  QImage back_;
};

}  // namespace tesmo::meet
