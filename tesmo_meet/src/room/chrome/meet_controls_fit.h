#pragma once
// How the room's controls bar fits its width, as pure functions: the button size and gap, whether
// the microphone and camera keep their device carets, whether the call group is centred with the
// navigation group apart (the wide arrangement) or everything sits in one centred row that
// scrolls when even the smallest buttons do not fit; the phone bar's button size; and the badge
// texts and tooltips that depend on counts.
#include <QString>

namespace tesmo::meet {

enum class MeetControlsDensity { full, compact, phone };

// What the bar holds: which of the call group's optional buttons exist and which of the
// microphone and camera could carry a caret (full density only), and the navigation buttons.
struct MeetControlsSlots {
  bool microphoneCaret = false;
  bool cameraCaret = false;
  int plainCallButtons = 0;  // screen share, reactions, chat, whiteboard, more: those present
  int navButtons = 1;        // settings, participants (always), host control: those present
};

struct MeetControlsFit {
  bool carets = true;
  double scale = 1;
  double size = 56;   // button height (and width of a plain button)
  double gap = 16;
  double callWidth = 0;  // the call group at this size
  double navWidth = 0;   // the navigation group at this size
  bool wide = false;     // call group centred, navigation group at the right end
  bool scrolls = false;  // one row wider than the bar: it scrolls across
};

// The bar's base button size, gap and horizontal padding per side for a density.
double meetControlsBaseSize(MeetControlsDensity density);
double meetControlsBaseGap(MeetControlsDensity density);
double meetControlsPadding(MeetControlsDensity density);

// The fit of the full or compact bar in the available width (the bar's width less its padding;
// infinite: unbounded). endInset: the space kept after the navigation group when wide.
MeetControlsFit meetControlsFit(double width, MeetControlsDensity density, const MeetControlsSlots& buttons,
                                double endInset = 0);

// The phone bar's button size in the available width: from 40 to 48 px, 48 when unbounded.
double meetPhoneControlSize(double width, bool reactions);

// Badges: the chat badge shows the whole count; the whiteboard and phone badges "99+" from 100.
QString meetChatBadge(int unread);
QString meetCappedBadge(int count);
QString meetChatTooltip(int unread);
QString meetWhiteboardTooltip(int changes);
// The phone bar's More button: waiting people first, then unread messages.
QString meetPhoneMoreTooltip(int waiting, int unread);

}  // namespace tesmo::meet
