#pragma once
// Where the participant strip sits while a screen is shared, kept in the preference
// meet_screen_share_feed_position as the position's name ("top", "right", "bottom", "left").
#include "tesmo_meet/src/core/meet_host_delegates.h"

#include <QString>

namespace tesmo {

class TesmoMeetDisplayPreferencesStore : public meet::MeetDisplayPreferencesStore {
 public:
  static inline const QString kFeedPositionKey = QStringLiteral("meet_screen_share_feed_position");
  // None when nothing is stored or the stored text is not exactly a position's name.
  std::optional<meet::MeetScreenShareFeedPosition> loadScreenShareFeedPosition() override;
  void saveScreenShareFeedPosition(meet::MeetScreenShareFeedPosition position) override;
};

}  // namespace tesmo
