#pragma once
// The reactions of the whole room, floating up from a band across the bottom of the room (above
// the controls bar): everybody's live reactions, the newest eight at most, scattered across the
// width, each signed with its sender's name ("You" for the user's own) and read out to screen
// readers. The tiles show their own participant's reactions as well.
#include <QWidget>

#include "tesmo_meet/src/models/meet_interaction_records.h"
#include "tesmo_meet/src/room/stage/meet_stage_geometry.h"

namespace tesmo::meet {

class MeetReactionLane;

class MeetReactionStageOverlay : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kMaxVisible = 8;
  static constexpr int kGlyphSize = 30;
  // Sits over `room` (its parent), following its size.
  explicit MeetReactionStageOverlay(QWidget* room);

  // The room's live reactions, oldest first; those of `selfId` are signed "You".
  void setReactions(const QList<MeetLiveReaction>& reactions, const QString& selfId, MeetLayout layout);
  MeetReactionLane* lane() const { return lane_; }
  // Between the band and the room's bottom edge: clear of the controls bar of each layout.
  static int bottomInsetFor(MeetLayout layout);
  // The band's height for a room `width` wide: 0.42 of it, within 160..340.
  static int bandHeightFor(int width);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void place();

  MeetReactionLane* lane_ = nullptr;
  QString selfId_;
  MeetLayout layout_ = MeetLayout::wide;
  qint64 announced_ = -1;
};

}  // namespace tesmo::meet
