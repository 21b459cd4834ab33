/*
 * Works out the controls bar's layout as plain arithmetic, without touching a widget. widthsAt
 * measures the call and navigation groups for a given size and gap; meetControlsFit tries that
 * with carets and then without, scales the row to the width, and measures again at the final size
 * to choose between the wide, single-row and scrolling arrangements. The phone button size and the
 * badge texts are computed apart from it.
 */
#include "tesmo_meet/src/room/chrome/meet_controls_fit.h"
#include "tesmo_meet/src/views/meet_texts.h"

#include <QStringList>
#include <algorithm>
#include <cmath>

namespace tesmo::meet {

namespace {
// A capsule (caret and button) and the leave button are 1.6 buttons wide.
constexpr double kWideUnits = 1.6;
constexpr double kFloorSize = 36;

struct Widths {
  double call = 0;
  double nav = 0;
};

// Widths count units but gaps count whole buttons. With both carets, five plain buttons and three
// navigation buttons at 56 and 16, the call group is 9.8 * 56 + 7 * 16 = 660.8 and the navigation
// group 3 * 56 + 2 * 16 = 200.
Widths widthsAt(const MeetControlsSlots& buttons, bool carets, double size, double gap) {
  const double mic = carets && buttons.microphoneCaret ? kWideUnits : 1;
  const double camera = carets && buttons.cameraCaret ? kWideUnits : 1;
  const int callCount = 2 + buttons.plainCallButtons + 1;
  const double callUnits = mic + camera + buttons.plainCallButtons + kWideUnits;
  Widths w;
  w.call = callUnits * size + (callCount - 1) * gap;
  const int nav = std::max(0, buttons.navButtons);
  w.nav = nav > 0 ? nav * size + (nav - 1) * gap : 0;
  return w;
}

// Both groups and the separator between them (1.5 gaps, a 1 px line, 1.5 gaps).
double rowWidth(const Widths& w, double gap) { return w.call + 3 * gap + 1 + w.nav; }
}  // namespace

double meetControlsBaseSize(MeetControlsDensity density) { return density == MeetControlsDensity::full ? 56 : 36; }
double meetControlsBaseGap(MeetControlsDensity density) { return density == MeetControlsDensity::full ? 16 : 8; }
double meetControlsPadding(MeetControlsDensity density) { return density == MeetControlsDensity::full ? 24 : 8; }

MeetControlsFit meetControlsFit(double width, MeetControlsDensity density, const MeetControlsSlots& buttons,
                                double endInset) {
  const double base = meetControlsBaseSize(density);
  const double baseGap = meetControlsBaseGap(density);
  // Compact starts at 36, so its floor is 1 and it never shrinks; full may go down to 36 / 56,
  // about 0.643.
  const double floorScale = std::min(kFloorSize / base, 1.0);
  MeetControlsSlots offered = buttons;
  if (density != MeetControlsDensity::full) offered.microphoneCaret = offered.cameraCaret = false;
  MeetControlsFit fit;
  bool taken = false;
  if (!std::isfinite(width)) {
    fit.carets = true;
    fit.scale = 1;
    taken = true;
  } else {
    for (const bool carets : {true, false}) {
      const double total = rowWidth(widthsAt(offered, carets, base, baseGap), baseGap);
      double scale = 1;
      // For the example at widthsAt, 560 px gives 559 / 908.8 = 0.615 with carets, under the
      // floor, then 559 / 841.6 = 0.664 without, which is taken.
      if (total > width) scale = (width - 1) / (total - 1);  // the 1 px line does not scale
      if (scale >= floorScale) {
        fit.carets = carets;
        fit.scale = scale;
        taken = true;
        break;
      }
    }
  }
  if (!taken) {
    fit.carets = false;
    fit.scale = floorScale;
  }
  if (density != MeetControlsDensity::full) fit.carets = false;
  fit.size = base * fit.scale;
  fit.gap = baseGap * fit.scale;
  const Widths w = widthsAt(offered, fit.carets, fit.size, fit.gap);
  fit.callWidth = w.call;
  fit.navWidth = w.nav;
  // The navigation group's width is reserved on both sides, though it stands only on the right, so
  // that the centred call group cannot touch it.
  fit.wide = std::isfinite(width) ? width - endInset >= 2 * (2 * fit.gap + w.nav) + w.call : true;
  // A row scaled to fit equals the width up to rounding; the tolerance keeps that from counting as
  // overflow.
  fit.scrolls = !fit.wide && std::isfinite(width) && rowWidth(w, fit.gap) > width + 1e-9;
  return fit;
}

// At 320 px with reactions: 304 / 5.6 - 8 = 46.3.
double meetPhoneControlSize(double width, bool reactions) {
  if (!std::isfinite(width)) return 48;
  const double units = 3 + (reactions ? 1 : 0) + kWideUnits;
  return std::clamp((width - 16) / units - 8, 40.0, 48.0);
}

QString meetChatBadge(int unread) { return unread > 0 ? QString::number(unread) : QString(); }

QString meetCappedBadge(int count) {
  if (count <= 0) return {};
  return count >= 100 ? QStringLiteral("99+") : QString::number(count);
}

QString meetChatTooltip(int unread) {
  if (unread < 1) return meetText("Chat");
  return unread == 1 ? meetText("Chat, 1 new message") : meetText("Chat, %1 new messages", unread);
}

QString meetWhiteboardTooltip(int changes) {
  if (changes < 1) return meetText("Whiteboard");
  return meetText("Whiteboard, %1 new changes", changes);
}

QString meetPhoneMoreTooltip(int waiting, int unread) {
  QStringList parts;
  if (waiting > 0) parts << meetText("%1 waiting", waiting);
  if (unread > 0) parts << (unread == 1 ? meetText("1 unread message") : meetText("%1 unread messages", unread));
  if (parts.isEmpty()) return meetText("More options");
  return meetText("More options \u2014 %1").arg(parts.join(QStringLiteral(", ")));
}

}  // namespace tesmo::meet
