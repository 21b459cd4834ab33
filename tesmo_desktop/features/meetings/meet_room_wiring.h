#pragma once
// Meeting links (tesmo://meet/<code>?origin=…, and meeting page addresses) open the guest join
// page over the window: a meeting of the user's own server is joined at once through its lobby
// (the user's own running meeting as its host, anyone else's with a join request); another
// server is contacted only after the user says so. Phone calls of the SIP engine pause the
// rooms' microphone and camera.
#include <QObject>
#include <functional>
#include <qcoro/qcorotask.h>

namespace tesmo {

struct AppServices;

struct MeetRoomHost {
  // Brings the window forward.
  std::function<void()> bringForward;
  // Finishes once the window's first screen is settled: the start-up sign-in with saved
  // credentials has run (and put the signed-in shell up when it succeeded). A link handed over
  // at launch waits for it, so that it opens as the signed-in user and no sign-in replaces it.
  std::function<QCoro::Task<void>()> settled;
};

void wireMeetRoom(AppServices& services, MeetRoomHost host, QObject* context);

}  // namespace tesmo
