#pragma once
// The program's shortcuts while a meeting runs in the window: a shortcut that would take the
// user out of the room (a page of the window, the dialer's call or digit keys) does nothing while
// the room has the keyboard, and the mute shortcut switches the meeting's microphone while a
// meeting is live and no phone call is.
#include "tesmo_desktop/core/desktop/key_binding.h"

class QWidget;

namespace tesmo {

namespace meet {
class MeetRoomScreen;
}

enum class MeetKeyOutcome {
  // Not the meeting's: the shortcut does what it always does.
  notMine,
  // Held back: the shortcut does nothing; the key goes on to the room's focused control.
  held,
  // Carried out by the meeting: the key does nothing else.
  done,
};

// What the shortcut does given the window's rooms; callActive: a phone call is current.
MeetKeyOutcome meetRoomKeyAction(QWidget* window, KeyBindingAction action, bool callActive);

// The room of the window whose meeting is live (connected, or reconnecting), or null.
meet::MeetRoomScreen* liveMeetRoom(QWidget* window);
// Whether a room of the window has the keyboard: the focus is inside a shown room, or nothing
// has the focus while a room is shown.
bool meetRoomHasKeyboard(QWidget* window);

}  // namespace tesmo
