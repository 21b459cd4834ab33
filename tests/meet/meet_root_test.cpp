// The meetings control plane as the running program reaches it: the root's meeting service
// builds one client for the signed-in tenant, whose facade talks to the simulator with tokens
// exchanged from the desktop session, renewing an expired one after the control plane's 401;
// a tenant signed in by its bare host name has its control plane on https port 443; the
// meeting sounds the root hands to the meeting screens play through the audio service.
#include <QMainWindow>
#include <gtest/gtest.h>

#include "platform/preferences.h"
#include "platform/sound_player.h"
#include "tesmo_desktop/app/main_app.h"
#include "tesmo_desktop/core/alerting/audio_service.h"
#include "tesmo_desktop/core/desktop/window_manager.h"
#include "tesmo_desktop/core/meet/meet_service.h"
#include "tesmo_desktop/core/telephony/softphone.h"
#include "tesmo_meet/src/livekit/livekit_lobby_media.h"
#include "tesmo_meet/src/livekit/livekit_meet_room_session.h"
#include "tests/support/sim_session.h"
#include "tests/support/test_env.h"

namespace {

using namespace tesmo;
using testenv::Sim;

class IdleSoftphone : public Softphone {
 public:
  bool hasCurrentCall() const override { return false; }
  AppConnectionStatus status() const override { return AppConnectionStatus::notLoggedIn; }
  QString domain() const override { return {}; }
  QString extension() const override { return {}; }
  void setMissedCallsFromServer(int) override {}
  void disconnect() override {}
  void setCallsSuppressed(bool) override {}
};

TEST(MeetThroughTheRoot, TheSignedInTenantsControlPlaneIsReachedWithSessionTokens) {
  testenv::resetStores();
  Sim::reset();
  testenv::signInToSim();
  // The simulator serves the tenant's meeting origin on its REST port.
  platform::Preferences::instance().setString(QStringLiteral("sip_domain"), testenv::simHost() + QStringLiteral(":8443"));
  QMainWindow window;
  QtWindowManager wm(&window);
  IdleSoftphone softphone;
  auto app = std::make_unique<MainApp>(&window, &wm, nullptr, &softphone);
  ASSERT_TRUE(testenv::waitUntil([&] { return window.isVisible() && app->isHomeReady(); }));
  Sim::clearRequests();

  MeetService* meet = app->services().meet;
  ASSERT_NE(meet, nullptr);
  const auto api = testenv::run(meet->api());
  ASSERT_TRUE(api.has_value());
  EXPECT_EQ(api->client(), testenv::run(meet->client()));  // one shared client per tenant
  EXPECT_EQ(api->config().meetLink(QStringLiteral("abc-defg-hij")),
            QStringLiteral("https://%1:8443/meet/m/abc-defg-hij").arg(testenv::simHost()));

  const auto caps = testenv::run(api->capabilities());
  ASSERT_TRUE(caps.ok()) << caps.errorText();
  EXPECT_TRUE(caps->isCompatibleV1());
  const auto created = testenv::run(api->createRoom(QStringLiteral("Team call"), QStringLiteral("instant"), {}, {}));
  ASSERT_TRUE(created.ok()) << created.errorText();
  const auto token = testenv::run(api->hostToken(created->meetingId));
  ASSERT_TRUE(token.ok()) << token.errorText();
  EXPECT_TRUE(token->serverUrl.startsWith(QStringLiteral("wss://")));
  const QJsonArray exchanges = Sim::requestsTo(QStringLiteral("/meetApi/accessToken"), QStringLiteral("POST"));
  ASSERT_EQ(exchanges.size(), 1);  // one exchange, then the cached token
  const QString bearer = Sim::header(Sim::requestsTo(QStringLiteral("/meet/api/v1/rooms"), QStringLiteral("POST")).first().toObject(),
                                     QStringLiteral("authorization"));
  EXPECT_TRUE(bearer.startsWith(QStringLiteral("Bearer meet-")));

  // The control plane stops accepting the token: one forced exchange, one resend.
  Sim::call("POST", QStringLiteral("/__sim/meet/expire-tokens"));
  testenv::LogCapture logs;
  const auto active = testenv::run(api->activeMeetings());
  ASSERT_TRUE(active.ok()) << active.errorText();
  ASSERT_EQ(active->size(), 1);
  EXPECT_EQ(active->first().meetingId, created->meetingId);
  EXPECT_EQ(Sim::requestsTo(QStringLiteral("/meetApi/accessToken"), QStringLiteral("POST")).size(), 2);
  const QJsonArray sent = Sim::requestsTo(QStringLiteral("/meet/api/v1/rooms/active"));
  ASSERT_EQ(sent.size(), 2);
  EXPECT_EQ(Sim::header(sent.at(0).toObject(), QStringLiteral("authorization")), bearer);
  EXPECT_NE(Sim::header(sent.at(1).toObject(), QStringLiteral("authorization")), bearer);
  EXPECT_TRUE(logs.linesContainingAny({bearer.mid(7), Sim::header(sent.at(1).toObject(), QStringLiteral("authorization")).mid(7)}).isEmpty());
  app.reset();
}

TEST(MeetThroughTheRoot, ABareTenantHostReachesItsControlPlaneOnPort443AndMeetingSoundsPlay) {
  testenv::resetStores();
  Sim::reset();
  testenv::signInToSim();
  // As the sign-in screen stores it: the host alone.
  platform::Preferences::instance().setString(QStringLiteral("sip_domain"), testenv::simHost());
  QMainWindow window;
  QtWindowManager wm(&window);
  IdleSoftphone softphone;
  auto app = std::make_unique<MainApp>(&window, &wm, nullptr, &softphone);
  ASSERT_TRUE(testenv::waitUntil([&] { return window.isVisible() && app->isHomeReady(); }));

  MeetService* meet = app->services().meet;
  const auto api = testenv::run(meet->api());
  ASSERT_TRUE(api.has_value());
  EXPECT_EQ(api->client()->config().baseUri().toString(), QStringLiteral("https://%1/meet/api/v1").arg(testenv::simHost()));
  const auto created = testenv::run(api->createRoom(QStringLiteral("Port check"), QStringLiteral("instant"), {}, {}));
  ASSERT_TRUE(created.ok()) << created.errorText();
  ASSERT_TRUE(testenv::run(api->hostToken(created->meetingId)).ok());
  const tesmo::meet::MeetHostAuth auth = tesmo::meet::MeetBearerHostAuth{QStringLiteral("Alice")};
  const auto message = testenv::run(api->sendChatMessage(auth, created->meetingId, {}, QStringLiteral("on 443"),
                                                          QStringLiteral("c-443"), std::nullopt));
  ASSERT_TRUE(message.ok()) << message.errorText();
  EXPECT_EQ(message->body, QStringLiteral("on 443"));

  // The meeting sounds: the bundle key goes to the audio service's meeting-sound player.
  ASSERT_NE(meet->soundPlayer(), nullptr);
  AudioService* audio = app->services().audio;
  meet->soundPlayer()->play(tesmo::meet::MeetSound::raiseHand);
  ASSERT_TRUE(testenv::waitUntil([&] { return audio->meetingPlayer()->startCount() == 1; }));
  EXPECT_TRUE(audio->meetingPlayer()->sourceFile().endsWith(QStringLiteral("/sounds/raise_hand.wav")));
  meet->soundPlayer()->play(tesmo::meet::MeetSound::participantJoined);
  ASSERT_TRUE(testenv::waitUntil([&] { return audio->meetingPlayer()->startCount() == 2; }));
  EXPECT_TRUE(audio->meetingPlayer()->sourceFile().endsWith(QStringLiteral("/sounds/participant_join.wav")));
  app.reset();
}

// The meetings' local media as the root has it: the background-effects backend it installed
// on the main engine's channel (no plug-in answers it here, so effects are unavailable), the
// pre-join preview from the join preferences on the meeting service's devices, and the room
// sessions' factory with voice processing on.
TEST(MeetThroughTheRoot, LobbyPreviewAndRoomMediaFromTheMeetingService) {
  testenv::resetStores();
  Sim::reset();
  testenv::signInToSim();
  QMainWindow window;
  QtWindowManager wm(&window);
  IdleSoftphone softphone;
  auto app = std::make_unique<MainApp>(&window, &wm, nullptr, &softphone);
  ASSERT_TRUE(testenv::waitUntil([&] { return window.isVisible() && app->isHomeReady(); }));
  MeetService* meet = app->services().meet;
  ASSERT_NE(meet, nullptr);
  ASSERT_NE(tesmo::meet::meetBackgroundBackendHook(), nullptr);
  EXPECT_FALSE(testenv::run(tesmo::meet::meetBackgroundEffectsSupported()));

  meet->setMediaDevices(std::shared_ptr<tesmo::meet::MeetDeviceCatalog>(tesmo::meet::MeetTestDeviceCatalog::withDefaults()));
  tesmo::meet::MeetJoinPreferences preferences;
  preferences.cameraId = QStringLiteral("test-cam-b");
  preferences.noiseSuppression = false;
  auto lobby = meet->createLobbyMedia(preferences);
  EXPECT_FALSE(testenv::run(lobby->start(true, true)));
  EXPECT_EQ(lobby->state().camera.status, tesmo::meet::MeetTrackStatus::live);
  EXPECT_EQ(lobby->state().microphone.status, tesmo::meet::MeetTrackStatus::live);
  EXPECT_EQ(lobby->state().devices.selectedCameraId, QStringLiteral("test-cam-b"));
  // Noise suppression off in the preferences: no voice processing at all.
  EXPECT_EQ(lobby->appliedAudioProcessing().ns, tesmo::meet::MeetAudioProcessingState::notApplied);
  ASSERT_TRUE(testenv::waitUntil([&] { return lobby->state().backgroundEffects.state != tesmo::meet::MeetBackgroundCapabilityState::checking; }));
  EXPECT_EQ(lobby->state().backgroundEffects, tesmo::meet::MeetBackgroundCapability::unavailableWithBackend());
  lobby->dispose();

  auto session = meet->roomSessionFactory()->create();
  auto* livekit = qobject_cast<tesmo::meet::LiveKitMeetRoomSession*>(session.get());
  ASSERT_NE(livekit, nullptr);
  EXPECT_EQ(livekit->audioProcessing(), tesmo::meet::MeetAudioProcessingOptions::all(true));
  ASSERT_TRUE(testenv::waitUntil([&] { return livekit->backgroundEffects()->capability().state != tesmo::meet::MeetBackgroundCapabilityState::checking; }));
  EXPECT_EQ(livekit->backgroundEffects()->capability(), tesmo::meet::MeetBackgroundCapability::unavailableWithBackend());
  testenv::run(session->close());
  session.reset();
  app.reset();
}

}  // namespace
