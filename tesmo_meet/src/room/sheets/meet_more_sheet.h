#pragma once
// The room's "more" sheet: every room action as a row, for the layouts whose bar has no room
// for them. Which rows show follows the viewer's rights and the room's capabilities: the host
// control, recording and transcription rows only for those who may use them.
#include <QList>
#include <QString>
#include <functional>

#include "tesmo_meet/src/rules/meet_stage.h"

class QDialog;

namespace tesmo::meet {

class MeetRoomScreen;

struct MeetMoreSheetRow {
  QString key;  // the row's name: participants, hostControl, chat, whiteboard, record, transcribe,
                // captions, presentFile, share, feedPosition, backgrounds, settings, copyLink
  QString icon;   // the program's icon of that name (meetIcon)
  QString glyph;  // drawn in its place without the program's icons
  QString label;
  QString subtitle;
  int badge = 0;
  bool active = false;
  bool enabled = true;
  std::function<void()> action;
  bool actFirst = false;  // runs before the sheet closes (the captions switch)
};

// The rows for this room and viewer now, in order.
QList<MeetMoreSheetRow> meetMoreSheetRows(MeetRoomScreen* screen);
// Opens the sheet over the room; each row's sheet is named "meetMore_" + key.
QDialog* openMeetMoreSheet(MeetRoomScreen* screen);
// "Video feeds on top" ... "Video feeds on left".
QString meetFeedPositionLabel(MeetScreenShareFeedPosition position);
// The sheet that chooses where the video feeds sit while somebody shares a screen (named
// "meetFeedPositionSheet", its rows "meetFeedPosition_" + the position's name); a choice goes
// to the room's media handlers, dismissing it changes nothing.
QDialog* openMeetFeedPositionSheet(MeetRoomScreen* screen);

}  // namespace tesmo::meet
