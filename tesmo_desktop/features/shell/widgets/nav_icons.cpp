/*
 * Maps each navigation entry and its selected state to a design icon name, and hands that name to
 * the shared icon painter.
 */
#include "tesmo_desktop/features/shell/widgets/nav_icons.h"

#include <QPainter>

#include "tesmo_desktop/core/widgets/app_icon.h"

namespace tesmo {

QString navIconName(NavIcon icon, bool filled) {
  // Outlined while not selected, filled when selected.
  auto pick = [filled](const char* outlined, const char* solid) {
    return QString::fromLatin1(filled ? solid : outlined);
  };
  switch (icon) {
    case NavIcon::dashboard:
      return pick("dashboard_outlined", "dashboard");
    case NavIcon::phone:
      return pick("phone_outlined", "phone");
    case NavIcon::chat:
      return pick("chat_bubble_outline", "chat_bubble");
    case NavIcon::people:
      return pick("people_outline", "people");
    case NavIcon::video:
      return pick("videocam_outlined", "videocam");
    case NavIcon::supervisor:
      return pick("supervisor_account_outlined", "supervisor_account");
    case NavIcon::settings:
      return pick("settings_outlined", "settings");
    case NavIcon::inbox:
      return pick("all_inbox_outlined", "all_inbox");
    case NavIcon::history:
      // This icon has the same name in both states, so filled makes no difference to it and
      // selection must show in some other way, such as the colour passed in.
      return pick("history", "history");
    case NavIcon::voicemail:
      return pick("voicemail_outlined", "voicemail");
    case NavIcon::person:
      return pick("person_outline", "person");
    case NavIcon::groups:
      return pick("groups_outlined", "groups");
  }
  // Reached only for a value outside the enum. With no default case above, compilers can warn when
  // a new icon is left out.
  return {};
}

void paintNavIcon(QPainter& p, NavIcon icon, const QRectF& box, const QColor& colour, bool filled) {
  paintAppIcon(p, box, navIconName(icon, filled), colour);
}

}  // namespace tesmo
