/*
 * Decides whether a pressed shortcut belongs to a meeting room in the window, is held back by one,
 * or is left to the rest of the program. No room pointer is kept: each question searches the
 * window's children afresh, so rooms may come and go between key presses. The mute shortcut goes
 * by the connection state of a room, shown or not, while the page and dialer shortcuts go by
 * visibility and focus.
 */
#include "tesmo_desktop/features/meetings/meet_room_keys.h"

#include <QApplication>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "platform/log.h"
#include "tesmo_meet/src/room/state/meet_room_media.h"
#include "tesmo_meet/src/room/meet_room_screen.h"
#include "tesmo_meet/src/room/state/meet_room_state.h"

namespace tesmo {
namespace {

const platform::Logger log(QStringLiteral("MeetRoom"));

// Both searches below drop a room whose state is missing, disposed or already leaving.
bool roomUsable(const meet::MeetRoomScreen* room) {
  const meet::MeetRoomState* state = room ? room->state() : nullptr;
  return state && !state->disposed() && !state->leaving();
}

// The shortcuts that show another page or act on the dialer: each would take the user out of
// the meeting's room.
bool leavesTheRoom(KeyBindingAction action) {
  switch (action) {
    case KeyBindingAction::dial:
    case KeyBindingAction::deleteDigit:
    case KeyBindingAction::openDialer:
    case KeyBindingAction::openContacts:
    case KeyBindingAction::openCallLogs:
    case KeyBindingAction::openVoicemails:
      return true;
    default:
      return false;
  }
}

}  // namespace

meet::MeetRoomScreen* liveMeetRoom(QWidget* window) {
  if (!window) return nullptr;
  for (meet::MeetRoomScreen* room : window->findChildren<meet::MeetRoomScreen*>()) {
    if (!roomUsable(room)) continue;
    const meet::MeetConnectionState state = room->state()->connectionState();
    if (state == meet::MeetConnectionState::connected || state == meet::MeetConnectionState::reconnecting)
      return room;
  }
  return nullptr;
}

bool meetRoomHasKeyboard(QWidget* window) {
  if (!window) return false;
  QWidget* focus = QApplication::focusWidget();
  // Focus on a hidden widget or in another top-level window counts as no focus here, so a shown
  // room then has the keyboard.
  const bool focusShown = focus && focus->isVisible() && focus->window() == window->window();
  for (meet::MeetRoomScreen* room : window->findChildren<meet::MeetRoomScreen*>()) {
    if (!roomUsable(room) || !room->isVisible()) continue;
    // isAncestorOf() is false for the widget itself, so the room holding the focus directly is
    // compared separately.
    if (!focusShown || room == focus || room->isAncestorOf(focus)) return true;
  }
  return false;
}

MeetKeyOutcome meetRoomKeyAction(QWidget* window, KeyBindingAction action, bool callActive) {
  // During a phone call mute skips this branch and ends as notMine, which leaves the key to the
  // call.
  if (action == KeyBindingAction::mute && !callActive) {
    meet::MeetRoomScreen* room = liveMeetRoom(window);
    if (!room || !room->media()) return MeetKeyOutcome::notMine;
    log(QStringLiteral("the mute shortcut switches the meeting's microphone"));
    // The switch runs on after this function has returned done; the room as context ties the empty
    // callback to its lifetime.
    QCoro::connect(room->media()->toggleSource(meet::MeetMediaSourceKind::microphone), room, [] {});
    return MeetKeyOutcome::done;
  }
  if (leavesTheRoom(action) && meetRoomHasKeyboard(window)) return MeetKeyOutcome::held;
  return MeetKeyOutcome::notMine;
}

}  // namespace tesmo
