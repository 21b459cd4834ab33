#pragma once
// The guest's way in from a meetings home (the Meet page's, or the guest join page's): the
// waiting room over the home, replaced by the room once the host lets the guest in.
#include <QPointer>
#include <QStackedWidget>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "tesmo_desktop/core/meet/meet_service.h"
#include "tesmo_meet/src/home/meet_home_backend.h"
#include "tesmo_meet/src/media/meet_background_effects.h"
#include "tesmo_meet/src/models/meet_room_records.h"
#include "tesmo_meet/src/rules/meet_devices.h"

namespace tesmo::meet {
class MeetHomeLobby;
struct MeetHomeLobbyConfig;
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
  // The lobby's background, for the room.
  meet::MeetBackgroundEffect backgroundEffect;
  // Told about the waiting state once it exists (tests reach it through the page).
  std::function<void(meet::MeetWaitingState*)> onWaiting;
  // The route lies on the Meetings tab: the tab's page is kept while the request waits and
  // while the room it led to is open.
  bool holdsMeetPage = false;
};

// Whether the window a meeting page lies in is hidden (not shown, or minimised) right now.
std::function<bool()> meetPageHiddenProbe(QWidget* page);

// The home lobby's settings on the meeting service's devices, join preferences and own
// backgrounds (no media once the service is gone).
meet::MeetHomeLobbyConfig meetServiceLobbyConfig(MeetService* meet);

// The opening of the user's own meeting as its host, from the home's request: the lobby's
// choices and background when it has one, its media held back while `page`'s window is hidden.
MeetRoomOpening meetHostRoomOpening(std::shared_ptr<meet::TesmoMeetClient> client, const meet::MeetHomeRoomRequest& request,
                                    const meet::MeetHomeLobby* lobby, QWidget* page,
                                    std::optional<meet::MeetCapabilities> capabilities);

// Shows the waiting room for the request; finishes when the waiting room or the room that
// replaced it is closed (back on the home). The room gets the lobby's choices and holds back
// its media while the window is hidden or minimised.
QCoro::Task<void> runMeetWaitingRoute(MeetWaitingRoute route, meet::MeetHomeWaitingRequest request);

}  // namespace tesmo
