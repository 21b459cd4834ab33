/*
 * Stores the feed position in the preferences as text: saving writes the position's name and
 * loading parses it back, so the two meet functions have to agree on the names.
 */
#include "tesmo_desktop/features/meetings/services/tesmo_meet_display_preferences_store.h"

#include "platform/preferences.h"

namespace tesmo {

std::optional<meet::MeetScreenShareFeedPosition> TesmoMeetDisplayPreferencesStore::loadScreenShareFeedPosition() {
  const std::optional<QString> stored = platform::Preferences::instance().getOptionalString(kFeedPositionKey);
  if (!stored) return std::nullopt;
  return meet::meetParseScreenShareFeedPosition(*stored);
}

void TesmoMeetDisplayPreferencesStore::saveScreenShareFeedPosition(meet::MeetScreenShareFeedPosition position) {
  platform::Preferences::instance().setString(kFeedPositionKey, meet::meetScreenShareFeedPositionName(position));
}

}  // namespace tesmo
