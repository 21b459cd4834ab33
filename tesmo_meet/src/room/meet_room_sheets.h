#pragma once
// The room's bottom sheets: the reaction picker (seven reactions and the user's own hand) and
// its rows. A sheet closes before the chosen action runs.
#include <QWidget>
#include <functional>

class QDialog;

namespace tesmo::meet {

class MeetRoomMedia;
class MeetRoomState;

// A row of a sheet: icon, title, optional subtitle, a badge when the count is at least 1; the
// icon in the accent colour while active; taps only while enabled.
QWidget* meetMoreAction(const QString& icon, const QString& label, const QString& subtitle, int badge, bool active,
                        bool enabled, std::function<void()> onTap, QWidget* parent);

// A modal bottom sheet over the room on the panel colour (deleted on close), and its placement
// at the room's bottom edge once filled.
QDialog* meetBottomSheet(QWidget* room, const QString& name);
void meetPlaceSheet(QDialog* sheet, QWidget* room);

// Opens the reaction picker over the room (modal inside it); returns the sheet.
QWidget* openMeetReactionPicker(QWidget* room, MeetRoomState* state, MeetRoomMedia* media);

}  // namespace tesmo::meet
