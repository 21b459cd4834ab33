#pragma once
// Back on the Meetings home its lobby takes the microphone (and the camera) again. A capture
// still starting when a test's program goes would be left behind half made, so a test that ends
// on the home waits for the lobby to settle first.
#include <gtest/gtest.h>

#include "tesmo_desktop/app/main_app.h"
#include "tesmo_desktop/app/navigator.h"
#include "tesmo_desktop/features/meetings/screens/guest_meet_join_screen.h"
#include "tesmo_desktop/features/meetings/screens/meet_screen.h"
#include "tesmo_meet/src/home/meet_home_state.h"
#include "tesmo_meet/src/home/meet_home_lobby.h"
#include "tesmo_meet/src/home/meet_home_lobby_view.h"
#include "tests/support/test_env.h"

namespace testenv {

inline void waitForHomeLobbyToSettle(tesmo::MeetScreen* screen) {
  using tesmo::meet::MeetTrackStatus;
  tesmo::meet::MeetHomeLobby* lobby = screen && screen->lobbyView() ? screen->lobbyView()->lobby() : nullptr;
  ASSERT_NE(lobby, nullptr);
  const auto settled = [](MeetTrackStatus t) { return t == MeetTrackStatus::live || t == MeetTrackStatus::failed; };
  EXPECT_TRUE(waitUntil([&] {
    const auto& s = lobby->mediaState();
    return settled(s.microphone.status) && (s.camera.status == MeetTrackStatus::off || settled(s.camera.status));
  }, std::chrono::seconds(20)));
}

// The same for the lobby of a meeting link's page, when that page is back on top after its room.
// Its preview comes back with the camera off and the microphone as the page had it, once the
// lobby read what the room saved.
inline void waitForLinkLobbyToSettle() {
  using tesmo::meet::MeetTrackStatus;
  tesmo::Navigator* nav = tesmo::MainApp::navigatorKey();
  auto* page = nav ? qobject_cast<tesmo::GuestMeetJoinScreen*>(nav->top()) : nullptr;
  tesmo::meet::MeetHomeLobby* lobby = page ? page->lobby() : nullptr;
  if (!lobby || !page->home() || page->home()->roomOpen()) return;
  const bool microphone = page->home()->microphoneOn();
  const auto settled = [](MeetTrackStatus t) { return t == MeetTrackStatus::live || t == MeetTrackStatus::failed; };
  EXPECT_TRUE(waitUntil([&] {
    const auto& s = lobby->mediaState();
    return (microphone ? settled(s.microphone.status) : s.microphone.status != MeetTrackStatus::starting) &&
           s.camera.status != MeetTrackStatus::starting;
  }, std::chrono::seconds(20)));
}

}  // namespace testenv
