#pragma once
// Back on the Meetings home its lobby takes the microphone (and the camera) again. A capture
// still starting when a test's program goes would be left behind half made, so a test that ends
// on the home waits for the lobby to settle first.
#include <gtest/gtest.h>

#include "tesmo_desktop/features/meetings/screens/meet_screen.h"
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

}  // namespace testenv
