/*
 * Runs one erasing gesture over a list of board elements. Each sweep joins the previous pointer
 * position to the new one, tests nearby elements against that segment, and records surviving
 * stroke runs, erased character indexes or whole erased ids, each sweep building on the results of
 * the last. The painting side reads the hidden ids and the fragments, which are built lazily from
 * those records and cached per element. At the end, commit turns the records into batches against
 * the list it is given and resets the session, so fragments or records needed afterwards must be
 * read before it.
 */
#include "tesmo_meet/src/whiteboard/whiteboard_eraser.h"

#include <algorithm>
#include <cmath>

namespace tesmo::meet {

MeetBoardEraseSession::ListKey MeetBoardEraseSession::keyOf(const MeetBoardElements& elements) {
  return {elements.constData(), elements.size(), elements.isEmpty() ? nullptr : elements.back().identity()};
}

// Rescans the list only when its key changes, and copies just the elements with recorded cuts or
// erased characters. Gives null when the id is not tracked or has left the list. The pointer leads
// into lookup_, so it must not be kept across a change to that hash.
const MeetBoardElement* MeetBoardEraseSession::tracked(const MeetBoardElements& elements, const QString& id) {
  const ListKey key = keyOf(elements);
  if (!(key == lookupKey_)) {
    lookupKey_ = key;
    lookup_.clear();
    if (!cuts_.isEmpty() || !chars_.isEmpty()) {
      for (const MeetBoardElement& element : elements) {
        if (cuts_.contains(element.id()) || chars_.contains(element.id())) lookup_.insert(element.id(), element);
      }
    }
  }
  const auto it = lookup_.constFind(id);
  return it == lookup_.constEnd() ? nullptr : &*it;
}

// Calls touched before the duplicate test, so cached pieces are dropped in any case. The set
// answers membership quickly, while the list keeps the order of erasing for commit.
void MeetBoardEraseSession::markErased(const QString& id) {
  touched(id);
  if (erasedSet_.contains(id)) return;
  erasedSet_.insert(id);
  erased_.append(id);
}

void MeetBoardEraseSession::touched(const QString& id) {
  hidden_.insert(id);
  pieces_.remove(id);
  fragmentsStale_ = true;
}

bool MeetBoardEraseSession::sweep(const MeetBoardElements& elements, QPointF p, double r) {
  // The first sweep has no previous point, so its segment shrinks to p itself. last_ moves on even
  // if nothing is hit, which leaves no gap between sweeps.
  const QPointF previous = last_.value_or(p);
  last_ = p;
  const MeetBoardBox sweepBox = MeetBoardBox::normalised(previous, p);
  const MeetBoardBox reachBox = sweepBox.inflated(r);
  // Make sure the lookup of tracked elements belongs to this list before new ones are added.
  tracked(elements, QString());
  bool anything = false;

  for (const MeetBoardElement& element : elements) {
    const MeetBoardKind kind = element.kind();
    // Elements far from the sweep cannot change; their boxes rule them out cheaply.
    if (kind == MeetBoardKind::pen || kind == MeetBoardKind::highlighter) {
      if (element.bounds().apartFrom(reachBox)) continue;
    } else if (kind == MeetBoardKind::text) {
      if (element.extent().apartFrom(reachBox)) continue;
    } else if (element.bounds().inflated(element.width() / kMeetBoardReferenceHeight / 2).apartFrom(reachBox)) {
      continue;
    }
    const QString& id = element.id();
    // Erased elements stay in the caller's list until the gesture is committed, so they are met
    // again on later sweeps.
    if (erasedSet_.contains(id)) continue;

    if (kind == MeetBoardKind::pen || kind == MeetBoardKind::highlighter) {
      const auto cut = cuts_.constFind(id);
      const QList<MeetBoardPoints> runs = cut != cuts_.constEnd() ? *cut : QList<MeetBoardPoints>{element.points()};
      QList<MeetBoardPoints> next;
      // Cuts what earlier sweeps left rather than the original points; otherwise parts already
      // erased would come back.
      for (const MeetBoardPoints& run : runs) next.append(meetBoardEraseRuns(run, previous, p, r));
      if (sameRuns(runs, next)) continue;
      if (!next.isEmpty()) {
        // Tested before the insert below, because inserting into the hash can invalidate the
        // iterator.
        if (cut == cuts_.constEnd()) cutOrder_.append(id);
        cuts_.insert(id, next);
        // The lookup key already matches this list, so tracked would not rescan and would miss
        // this element unless it is added here.
        lookup_.insert(id, element);
        touched(id);
      } else {
        // A stroke with nothing left moves from the cut records to the erased ones, so commit does
        // not rewrite and erase the same id.
        cuts_.remove(id);
        cutOrder_.removeOne(id);
        markErased(id);
      }
      anything = true;
    } else if (kind == MeetBoardKind::text && !element.textClusters().isEmpty()) {
      const QList<int> hits = meetBoardTextClustersHit(element, previous, p, r);
      if (hits.isEmpty()) continue;
      const auto entry = chars_.constFind(id);
      QSet<int> set = entry != chars_.constEnd() ? *entry : QSet<int>();
      const qsizetype before = set.size();
      for (int index : hits) set.insert(index);
      // An unchanged size means that only characters already erased were hit, so the cached
      // fragments stay valid.
      if (set.size() == before) continue;
      if (!meetBoardTextRuns(element, set).isEmpty()) {
        if (entry == chars_.constEnd()) charOrder_.append(id);
        chars_.insert(id, set);
        lookup_.insert(id, element);
        touched(id);
      } else {
        chars_.remove(id);
        charOrder_.removeOne(id);
        markErased(id);
      }
      anything = true;
    } else if (hitAlongSweep(element, previous, p, r)) {
      markErased(id);
      anything = true;
    }
  }
  return anything;
}

// Samples hitTest along the sweep at gaps of at most r, up to a cap of 64 steps. A sweep of length
// 0.25 with r 0.1 gives ceil(2.5) = 3 steps, so four points are tested, both ends included. With r
// zero or a ratio that is not finite, only the two ends are tested.
bool MeetBoardEraseSession::hitAlongSweep(const MeetBoardElement& element, QPointF a, QPointF b, double r) {
  int steps = 1;
  if (r > 0) {
    const QPointF d = b - a;
    const double ratio = std::ceil(std::hypot(d.x(), d.y()) / r);
    if (std::isfinite(ratio)) steps = int(std::clamp(ratio, 1.0, 64.0));
  }
  for (int i = 0; i <= steps; ++i) {
    if (element.hitTest(a + (b - a) * (double(i) / steps), r)) return true;
  }
  return false;
}

// Counts are enough here because the cutter only drops points or splits runs. A five-point run
// split into two and three points loses none, yet the number of runs differs.
bool MeetBoardEraseSession::sameRuns(const QList<MeetBoardPoints>& a, const QList<MeetBoardPoints>& b) {
  if (a.size() != b.size()) return false;
  for (qsizetype i = 0; i < a.size(); ++i) {
    if (a[i].size() != b[i].size()) return false;
  }
  return true;
}

// Rebuilds the joined list only when stale or when the list key differs, and then reuses the
// pieces of untouched elements. Cut strokes come before texts, each in the order they were first
// hit.
const MeetBoardElements& MeetBoardEraseSession::fragments(const MeetBoardElements& elements) {
  const ListKey key = keyOf(elements);
  if (!fragmentsStale_ && fragmentsKey_ == key) return fragments_;
  if (!(fragmentsKey_ == key)) pieces_.clear();  // the elements may have changed
  fragmentsStale_ = false;
  fragmentsKey_ = key;
  fragments_.clear();
  for (const QString& id : std::as_const(cutOrder_)) {
    auto cached = pieces_.find(id);
    if (cached == pieces_.end()) {
      MeetBoardElements built;
      if (const MeetBoardElement* element = tracked(elements, id)) {
        const QList<MeetBoardPoints> runs = cuts_.value(id);
        for (qsizetype k = 0; k < runs.size(); ++k) {
          built.append(element->copyWith(runs[k], k == 0 ? id : id + u'#' + QString::number(k)));
        }
      }
      // An element no longer in the list is cached with no pieces, so it adds nothing to the
      // result.
      cached = pieces_.insert(id, built);
    }
    fragments_.append(*cached);
  }
  for (const QString& id : std::as_const(charOrder_)) {
    auto cached = pieces_.find(id);
    if (cached == pieces_.end()) {
      MeetBoardElements built;
      if (const MeetBoardElement* element = tracked(elements, id)) {
        const QList<MeetBoardTextRun> runs = meetBoardTextRuns(*element, chars_.value(id));
        for (qsizetype k = 0; k < runs.size(); ++k) {
          built.append(MeetBoardElement(k == 0 ? id : id + QStringLiteral("#t") + QString::number(k), element->kind(),
                                        {runs[k].at}, element->color(), element->width(), runs[k].text));
        }
      }
      cached = pieces_.insert(id, built);
    }
    fragments_.append(*cached);
  }
  return fragments_;
}

void MeetBoardEraseSession::reset() {
  erased_.clear();
  erasedSet_.clear();
  cutOrder_.clear();
  cuts_.clear();
  charOrder_.clear();
  chars_.clear();
  last_.reset();
  lookup_.clear();
  lookupKey_ = {};
  hidden_.clear();
  pieces_.clear();
  fragments_.clear();
  // fragmentsKey_ may keep its old value, since this flag alone forces the next call to rebuild.
  fragmentsStale_ = true;
}

MeetBoardBatches MeetBoardEraseSession::commit(const MeetBoardElements& elements) {
  // Done even when nothing was erased, so that the next gesture does not sweep from where this one
  // ended.
  last_.reset();
  if (isEmpty()) return {};
  // Resolve the surviving elements against the current list before the session is emptied.
  MeetBoardOperations rewrites;
  for (const QString& id : std::as_const(cutOrder_)) {
    const MeetBoardElement* element = tracked(elements, id);
    if (!element) continue;  // gone from the document meanwhile
    const QList<MeetBoardPoints> runs = cuts_.value(id);
    for (qsizetype k = 0; k < runs.size(); ++k) {
      // The first run keeps the element's id and later runs get new ones; the suffixed ids used
      // for painting never enter the operations.
      rewrites.append(element->copyWith(runs[k], k == 0 ? id : newMeetBoardId()).toOperation());
    }
  }
  for (const QString& id : std::as_const(charOrder_)) {
    const MeetBoardElement* element = tracked(elements, id);
    if (!element) continue;
    const QList<MeetBoardTextRun> runs = meetBoardTextRuns(*element, chars_.value(id));
    for (qsizetype k = 0; k < runs.size(); ++k) {
      rewrites.append(MeetBoardElement(k == 0 ? id : newMeetBoardId(), element->kind(), {runs[k].at},
                                       element->color(), element->width(), runs[k].text)
                          .toOperation());
    }
  }
  // Copied first because reset clears the member.
  const QStringList erased = erased_;
  reset();
  MeetBoardBatches batches = meetBoardSliceOperations(rewrites);
  batches.append(meetBoardEraseBatches(erased));
  return batches;
}

}  // namespace tesmo::meet
