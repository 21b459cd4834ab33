#pragma once
// The caller identity of CallSessionService for the services that name or look up callers:
// the ringtone's mute list (the caller's number), the incoming-call notification (the
// caller's name, else number) and call landing (number, name and the queue, so that a queue
// call lands by the queue's rules as soon as its queue is known).
#include "tesmo_desktop/features/app_services.h"

namespace tesmo {

// Call before CallLandingCrmService::initialize, which takes up the identity's notifier.
void wireCallIdentity(const AppServices& services);

}  // namespace tesmo
