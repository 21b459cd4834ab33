/*
 * Keeps one process-wide icon source in a function-local static and asks it for each icon;
 * installing an empty source turns the icons off.
 */
#include "tesmo_meet/src/views/meet_icons.h"

namespace tesmo::meet {
namespace {
MeetIconSource& source() {
  static MeetIconSource s;
  return s;
}
}  // namespace

void setMeetIconSource(MeetIconSource s) { source() = std::move(s); }
bool hasMeetIcons() { return bool(source()); }

QIcon meetIcon(const QString& name, const QColor& color) {
  if (!source()) return {};
  return source()(name, color);
}

}  // namespace tesmo::meet
