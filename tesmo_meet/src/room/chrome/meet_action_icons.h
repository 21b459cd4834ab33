#pragma once
// The icons of the host's moderation actions (tile menus, the participants panel's Manage
// menus): the program's own icons when the host installed an icon source (meet_icons.h), else
// small line icons drawn with QPainter. Either way in any colour, so a destructive row can have
// its icon in red like its label.
#include <QColor>
#include <QIcon>
#include <QString>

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

// The program icon's name for an action icon ("mic_off", "person_remove"...); empty for `none`.
QString meetActionIconName(MeetActionIcon icon);

// Draws the line icon in the square `box` with lines in `color`.
void drawMeetActionIcon(QPainter& p, const QRectF& box, MeetActionIcon icon, QColor color);
// The icon as a QIcon of `size` logical pixels: the program's icon of that name when an icon
// source is installed, else the line icon (sharp at device pixel ratios 1 and 2); a null icon
// for `none`.
QIcon meetActionIconOf(MeetActionIcon icon, QColor color, int size);

}  // namespace tesmo::meet
