#pragma once
// The room's bottom sheets: the reaction picker (seven reactions and the user's own hand) and
// its rows. A sheet closes before the chosen action runs.
#include <QWidget>

namespace tesmo::meet {

class MeetRoomMedia;
class MeetRoomState;

// A row of a sheet: icon, title, optional subtitle, a badge when the count is at least 1; the
// icon in the accent colour while active; taps only while enabled.
QWidget* meetMoreAction(const QString& icon, const QString& label, const QString& subtitle, int badge, bool active,
                        bool enabled, std::function<void()> onTap, QWidget* parent);

// Opens the reaction picker over the room (modal inside it); returns the sheet.
QWidget* openMeetReactionPicker(QWidget* room, MeetRoomState* state, MeetRoomMedia* media);

}  // namespace tesmo::meet
