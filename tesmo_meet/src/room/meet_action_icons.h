#pragma once
// Small line icons for the host's moderation actions (tile menus): drawn with QPainter in any
// colour, so a destructive row can have its icon in red like its label.
#include <QColor>
#include <QIcon>

class QPainter;
class QRectF;

namespace tesmo::meet {

enum class MeetRosterAction;

enum class MeetActionIcon {
  none,
  microphone,
  microphoneOff,
  camera,
  cameraOff,
  lockOpen,
  lockClosed,
  adminBadge,
  person,
  personMinus,
};

// The icon of a moderation action: microphone (crossed out to mute), camera (crossed out to
// turn off), open or closed padlock, administrator badge, person outline, person with a minus.
MeetActionIcon meetRosterActionIcon(MeetRosterAction action);

// Draws the icon in the square `box` with lines in `color`.
void drawMeetActionIcon(QPainter& p, const QRectF& box, MeetActionIcon icon, QColor color);
// The icon as a QIcon of `size` logical pixels (sharp at device pixel ratios 1 and 2); a null
// icon for `none`.
QIcon meetActionIconOf(MeetActionIcon icon, QColor color, int size);

}  // namespace tesmo::meet
