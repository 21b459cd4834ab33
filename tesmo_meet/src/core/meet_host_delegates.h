#pragma once
// Small host interfaces that the desktop implements for the meeting screens: where the
// participant strip sits while a screen is shared, and how an invite link is shared.
#include <optional>

#include "tesmo_meet/src/rules/meet_stage.h"

class QUrl;

namespace tesmo::meet {

class MeetDisplayPreferencesStore {
 public:
  virtual ~MeetDisplayPreferencesStore() = default;
  // The remembered position, or none.
  virtual std::optional<MeetScreenShareFeedPosition> loadScreenShareFeedPosition() = 0;
  virtual void saveScreenShareFeedPosition(MeetScreenShareFeedPosition position) = 0;
};

class MeetInviteShareDelegate {
 public:
  virtual ~MeetInviteShareDelegate() = default;
  // Shares the invite link; false when it could not be handed over (the caller tells the user).
  virtual bool share(const QUrl& uri) = 0;
};

}  // namespace tesmo::meet
