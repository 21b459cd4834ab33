#pragma once
// The room's bottom sheets: the reaction picker (seven reactions and the user's own hand) and
// its rows. A sheet closes before the chosen action runs.
#include <QWidget>
#include <functional>

class QDialog;

namespace tesmo::meet {

class MeetRoomMedia;
class MeetRoomState;

// A row's icon: the program's icon of that name, or the glyph where the program has no icons.
struct MeetMoreIcon {
  QString name;
  QString glyph;
};

// A row of a sheet: icon, title, optional subtitle, a badge when the count is at least 1; the
// icon in the accent colour while active; taps only while enabled.
QWidget* meetMoreAction(const MeetMoreIcon& icon, const QString& label, const QString& subtitle, int badge, bool active,
                        bool enabled, std::function<void()> onTap, QWidget* parent);

// Calls restyle whenever the meeting theme around a dialog or sheet over the room turns light or
// dark while it is open (once the change has settled). Those are windows of their own: they do
// not get the room's palette, and the colours they were built with would stay.
void meetFollowTheme(QWidget* window, std::function<void()> restyle);

// A modal bottom sheet over the room on the panel colour (deleted on close), and its placement
// at the room's bottom edge once filled.
QDialog* meetBottomSheet(QWidget* room, const QString& name);
void meetPlaceSheet(QDialog* sheet, QWidget* room);
// Fills a sheet through fill (its rows made inside the given content view), and fills it afresh
// in the new colours when the theme changes while it is open.
void meetFillSheet(QDialog* sheet, std::function<void(QWidget* content)> fill);

// Opens the reaction picker over the room (modal inside it); returns the sheet.
QWidget* openMeetReactionPicker(QWidget* room, MeetRoomState* state, MeetRoomMedia* media);

}  // namespace tesmo::meet
