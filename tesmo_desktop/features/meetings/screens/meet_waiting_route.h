#pragma once
// The guest's way in from a meetings home (the Meet page's, or the guest join page's): the
// waiting room over the home, replaced by the room once the host lets the guest in.
#include <QPointer>
#include <QStackedWidget>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "tesmo_meet/src/home/meet_home_backend.h"
#include "tesmo_meet/src/models/meet_room_records.h"
#include "tesmo_meet/src/rules/meet_devices.h"

namespace tesmo::meet {
class TesmoMeetClient;
class MeetWaitingState;
}  // namespace tesmo::meet

namespace tesmo {

class MeetService;

struct MeetWaitingRoute {
  // The page stack the home lies on; the waiting room and the room go on top of it.
  QPointer<QStackedWidget> navigator;
  QPointer<QWidget> home;
  QPointer<MeetService> meet;
  std::shared_ptr<meet::TesmoMeetClient> client;
  std::optional<meet::MeetCapabilities> capabilities;
  // The devices, noise suppression and mirroring of the guest's camera and microphone preview;
  // the defaults when none.
  std::optional<meet::MeetJoinPreferences> preferences;
  // Told about the waiting state once it exists (tests reach it through the page).
  std::function<void(meet::MeetWaitingState*)> onWaiting;
};

// Shows the waiting room for the request; finishes when the waiting room or the room that
// replaced it is closed (back on the home).
QCoro::Task<void> runMeetWaitingRoute(MeetWaitingRoute route, meet::MeetHomeWaitingRequest request);

}  // namespace tesmo
