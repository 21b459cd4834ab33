// An eraser gesture: removes whole elements, cuts strokes into the pieces that survive and
// removes characters from texts. While the gesture runs, the touched elements are hidden and
// their surviving pieces are painted as fragments; on release the session gives the batches
// that rewrite the pieces and erase the rest.
#pragma once

#include <QHash>
#include <QSet>
#include <QStringList>
#include <optional>

#include "tesmo_meet/src/whiteboard/whiteboard_batch.h"

namespace tesmo::meet {

class MeetBoardEraseSession {
 public:
  // One sweep from the previous point (or this one, on the first sweep) to p with radius r, in
  // board units of height. Whether anything changed.
  bool sweep(const MeetBoardElements& elements, QPointF p, double r);
  // The surviving pieces of cut strokes and texts, for painting only (ids of later pieces are
  // the element's id with "#" and the run number for strokes, "#t" and the run number for texts).
  // The same list object is returned until the session or the element list changes.
  const MeetBoardElements& fragments(const MeetBoardElements& elements);
  // The ids of document elements not to paint while the gesture runs.
  const QSet<QString>& hidden() const { return hidden_; }
  bool isEmpty() const { return erased_.isEmpty() && cutOrder_.isEmpty() && charOrder_.isEmpty(); }
  void reset();
  // The batches to post one after the other: the rewrites of cut strokes and texts (within the
  // batch limits), then erase batches of up to 100 ids. Empty when nothing was erased.
  MeetBoardBatches commit(const MeetBoardElements& elements);

  const QStringList& erased() const { return erased_; }
  // The surviving point runs of a cut stroke; empty when it is not cut.
  QList<MeetBoardPoints> cutsOf(const QString& id) const { return cuts_.value(id); }
  QSet<int> erasedCharactersOf(const QString& id) const { return chars_.value(id); }

  // Whether the element is hit anywhere along the sweep a-b (outline only).
  static bool hitAlongSweep(const MeetBoardElement& element, QPointF a, QPointF b, double r);
  // Same number of runs, each with the same number of points.
  static bool sameRuns(const QList<MeetBoardPoints>& a, const QList<MeetBoardPoints>& b);

 private:
  struct ListKey {
    const void* data = nullptr;
    qsizetype size = -1;
    const void* last = nullptr;
    friend bool operator==(const ListKey&, const ListKey&) = default;
  };
  static ListKey keyOf(const MeetBoardElements& elements);
  // The current list's elements among the tracked ids (cut strokes and texts with erased characters).
  const MeetBoardElement* tracked(const MeetBoardElements& elements, const QString& id);
  void markErased(const QString& id);
  // The element's pieces changed: its fragments are built again when next asked for.
  void touched(const QString& id);

  QStringList erased_;
  QSet<QString> erasedSet_;
  QStringList cutOrder_;
  QHash<QString, QList<MeetBoardPoints>> cuts_;
  QStringList charOrder_;
  QHash<QString, QSet<int>> chars_;
  std::optional<QPointF> last_;

  QSet<QString> hidden_;

  ListKey lookupKey_;
  QHash<QString, MeetBoardElement> lookup_;
  // Fragments per element, kept until that element's pieces change; the joined list is kept
  // until any of them changes or the element list does.
  QHash<QString, MeetBoardElements> pieces_;
  bool fragmentsStale_ = true;
  ListKey fragmentsKey_;
  MeetBoardElements fragments_;
};

}  // namespace tesmo::meet
