#pragma once
// Shares a meeting's invite link by putting it on the system clipboard as plain text; telling
// the user is the caller's part.
#include "tesmo_meet/src/core/meet_host_delegates.h"

namespace tesmo {

class TesmoMeetInviteShareDelegate : public meet::MeetInviteShareDelegate {
 public:
  bool share(const QUrl& uri) override;
};

}  // namespace tesmo
