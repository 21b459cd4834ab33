/*
 * Shows the room's live reactions in a click-through band above the room's bottom edge. Each
 * setReactions call hands the whole list to the lane, updates the accessible name for a new last
 * reaction, and shows the band only while the list has entries. An event filter on the room
 * re-places the band when the room is resized.
 */
#include "tesmo_meet/src/room/stage/meet_reaction_overlay.h"

#include <QEvent>
#include <algorithm>
#include <cmath>

#include "tesmo_meet/src/room/sheets/meet_reaction_views.h"
#include "tesmo_meet/src/views/meet_texts.h"

namespace tesmo::meet {

MeetReactionStageOverlay::MeetReactionStageOverlay(QWidget* room) : QWidget(room) {
  setObjectName(QStringLiteral("meetReactionOverlay"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  lane_ = new MeetReactionLane(this);
  room->installEventFilter(this);
  hide();
}

int MeetReactionStageOverlay::bottomInsetFor(MeetLayout layout) {
  switch (layout) {
    case MeetLayout::status: return 64;
    case MeetLayout::phone: return 132;
    case MeetLayout::wide: return 112;
  }
  return 112;
}

// A negative width counts as 0. A width of 600 gives 252, 300 gives 126 raised to 160, and 1000
// gives 420 cut to 340.
int MeetReactionStageOverlay::bandHeightFor(int width) {
  return int(std::lround(std::clamp(0.42 * std::max(0, width), 160.0, 340.0)));
}

void MeetReactionStageOverlay::setReactions(const QList<MeetLiveReaction>& reactions, const QString& selfId,
                                           MeetLayout layout) {
  selfId_ = selfId;
  layout_ = layout;
  MeetReactionLane::Options options;
  options.size = kGlyphSize;
  options.showNames = true;
  options.lanes = 3;
  options.scatter = true;
  options.maxVisible = kMaxVisible;
  lane_->setReactions(
      reactions,
      [selfId](const MeetLiveReaction& r) { return r.participantId == selfId ? meetText("You") : r.displayName; },
      options);
  // The newest reaction is read out once: "<name> gave a thumbs up".
  if (!reactions.isEmpty() && reactions.last().id != announced_) {
    // The id is kept when the list empties, so the same reaction coming last again is not
    // announced twice.
    const MeetLiveReaction& newest = reactions.last();
    announced_ = newest.id;
    setAccessibleName(lane_->senderNameOf(newest) + QLatin1Char(' ') + meetReactionDescription(newest.reaction));
  }
  setVisible(!reactions.isEmpty());
  if (isVisible()) {
    place();
    raise();
  }
}

bool MeetReactionStageOverlay::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) place();
  return QWidget::eventFilter(watched, event);
}

void MeetReactionStageOverlay::place() {
  QWidget* room = parentWidget();
  if (!room) return;
  const int band = bandHeightFor(room->width());
  // In the wide layout, a room of 800 x 600 has a band 336 high starting at y = 600 - 112 - 336 =
  // 152.
  setGeometry(0, room->height() - bottomInsetFor(layout_) - band, room->width(), band);
  lane_->setGeometry(rect());
}

}  // namespace tesmo::meet
