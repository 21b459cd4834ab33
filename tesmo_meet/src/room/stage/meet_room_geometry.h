#pragma once
// Where the room's chrome goes for the space it is given, as pure functions: the split of the
// stage between a shared screen and the strip of the other video feeds (by the user's feed
// position), whether side panels dock beside the room and how wide they are, and the width of
// the drawer that holds a panel when they do not. All in logical pixels.
#include <QRectF>
#include <QSizeF>
#include <optional>

#include "tesmo_meet/src/rules/meet_stage.h"

namespace tesmo::meet {

// The stage split in two: the large tile and the strip of the others, with the direction the
// strip scrolls in (vertical for a strip at the left or right).
struct MeetStageSplit {
  QRectF main;
  QRectF strip;
  Qt::Orientation axis = Qt::Horizontal;
  bool operator==(const MeetStageSplit&) const = default;
};

// The wide room's stage with other tiles: a strip 180 px wide at the left or right, or 140 px high
// at the top or bottom, 12 px from the large tile; the bottom when no position is given.
MeetStageSplit meetStageSplit(QRectF area, std::optional<MeetScreenShareFeedPosition> position);

// The phone stage's filmstrip, 92 px across with no gap; without a position, at the right of a
// space wider than high, else at the bottom.
MeetStageSplit meetPhoneStageSplit(QRectF area, std::optional<MeetScreenShareFeedPosition> position);

// Side panels dock when the room's shorter side is at least 600 and its width at least 720;
// never for a size that is not a number.
bool meetSidePanelsDock(QSizeF room);
// A docked panel takes 0.32 of the width, from 280 to 380.
double meetDockedPanelWidth(double available);
// The drawer over a room too small to dock: at most 380, leaving 56 of the room beside it (but
// 280 wide where the room allows), never more than 0.9 of the room.
double meetSideDrawerWidth(double roomWidth);

// The floating self view on the phone stage, portrait 3:4: a quarter of the shorter side from 84
// to 120 wide, at most a third of the height; 84 x 112 for a space without size.
QSizeF meetPhonePipSize(QSizeF stage);

}  // namespace tesmo::meet
