// Background effects as the running program has them: the host's video-effects plug-in on the
// main engine, the root's meeting service with the desktop's adapters, a room session from the
// service's factory publishing a camera that shows a person (scikit-image's astronaut), and a
// real LiveKit client (@livekit/rtc-node) in the same room through the simulator's stand-in
// media server. What that client receives changes when blur is turned on, and stays blurred
// after a switch to another camera and after a full rejoin. A screen being shared is shared
// again after a full rejoin.
#include <QMainWindow>
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "platform/method_channel.h"
#include "platform/preferences.h"
#include "tesmo_desktop/app/main_app.h"
#include "tesmo_desktop/core/desktop/window_manager.h"
#include "tesmo_desktop/core/meet/meet_service.h"
#include "tesmo_meet/src/livekit/livekit_meet_room_session.h"
#include "tesmo_meet/src/media/meet_capture_devices.h"
#include "tesmo_video_effects/tesmo_background_processor.h"
#include "tesmo_video_effects/tesmo_video_effects_plugin.h"
#include "tests/support/idle_softphone.h"
#include "tests/support/person_picture.h"
#include "tests/support/rtc_node_peer.h"
#include "tests/support/sim_session.h"
#include "tests/support/test_env.h"
#include "tests/support/x_display.h"

namespace {

using namespace tesmo;
using testenv::Sim;

using namespace testenv::person_picture;

// Both cameras show the picture's top 512 x 288 (face, flag, shuttle model), scaled to 640 x 360
// by the capture.
QString cameraPipeline() {
  return QStringLiteral("filesrc location=%1 ! pngdec ! imagefreeze is-live=true ! video/x-raw,framerate=20/1 ! "
                        "videocrop bottom=224 ! videoconvert")
      .arg(kFile);
}
struct Received {
  cv::Mat luma;
  double face = 0, flag = 0, shuttle = 0;
};
std::optional<Received> received(testenv::RtcNodePeer& peer, const QString& identity) {
  const auto frame = peer.lastFrame(identity);
  if (!frame || frame->width != 640 || frame->height != 360) return std::nullopt;
  Received r;
  r.luma = cv::Mat(360, 640, CV_8UC1, const_cast<char*>(frame->luma.constData())).clone();
  r.face = detail(r.luma, kFace);
  r.flag = detail(r.luma, kFlag);
  r.shuttle = detail(r.luma, kShuttle);
  return r;
}

// The running program signed in to the simulator, started as the host starts it.
class MeetingsThroughTheRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::resetStores();
    Sim::reset();
    testenv::signInToSim();
    platform::Preferences::instance().setString(QStringLiteral("sip_domain"), testenv::simHost() + QStringLiteral(":8443"));
    // The host registers the plug-in for every engine before the App starts on the main one.
    tesmo::video_effects::TesmoVideoEffectsPlugin::registerForAllEngines();
    engine_.reset(platform::Engine::create(QStringLiteral("main")));
    wm_ = std::make_unique<QtWindowManager>(&window_);
    app_ = std::make_unique<MainApp>(&window_, wm_.get(), engine_.get(), &softphone_);
    ASSERT_TRUE(testenv::waitUntil([&] { return window_.isVisible() && app_->isHomeReady(); }));
    meet_ = app_->services().meet;
    ASSERT_NE(meet_, nullptr);
  }

  // A room created through the meeting service's control plane, joined by its host (Alice) from
  // a room session of the service's factory with the test camera `astro` on.
  void joinAsHost(const QString& title) {
    const auto api = testenv::run(meet_->api());
    ASSERT_TRUE(api.has_value());
    const auto created = testenv::run(api->createRoom(title, QStringLiteral("instant"), {}, {}));
    ASSERT_TRUE(created.ok()) << created.errorText();
    meetingId_ = created->meetingId;
    const auto token = testenv::run(api->hostToken(meetingId_));
    ASSERT_TRUE(token.ok()) << token.errorText();
    token_ = *token;
    session_ = meet_->roomSessionFactory()->create();
    room_ = qobject_cast<tesmo::meet::LiveKitMeetRoomSession*>(session_.get());
    ASSERT_NE(room_, nullptr);
    tesmo::meet::MeetRoomConnectOptions options;
    options.credentials = tesmo::meet::MeetRoomCredentials{token_.serverUrl, token_.token};
    options.camera = true;
    options.cameraId = QStringLiteral("astro");
    options.displayName = QStringLiteral("Alice");
    const auto joined = testenv::run(session_->connectRoom(options));
    ASSERT_TRUE(joined.ok()) << joined.errorText();
    ASSERT_TRUE(testenv::waitUntil([&] { return room_->cameraEnabled(); }, std::chrono::seconds(30)));
  }

  std::unique_ptr<platform::Engine> engine_;
  QMainWindow window_;
  std::unique_ptr<QtWindowManager> wm_;
  testenv::IdleSoftphone softphone_;
  std::unique_ptr<MainApp> app_;
  MeetService* meet_ = nullptr;
  QString meetingId_;
  tesmo::meet::MeetToken token_;
  std::unique_ptr<tesmo::meet::MeetRoomSession> session_;
  tesmo::meet::LiveKitMeetRoomSession* room_ = nullptr;
};

TEST_F(MeetingsThroughTheRoot, BlurChangesWhatAPeerReceivesAndSurvivesACameraSwitch) {
  MeetService* meet = meet_;
  platform::Engine* engine = engine_.get();
  EXPECT_NE(meet->customBackgroundStore(), nullptr);
  EXPECT_NE(meet->displayPreferences(), nullptr);
  EXPECT_NE(meet->inviteShare(), nullptr);
  EXPECT_EQ(tesmo::meet::createMeetCustomBackgroundStore(), meet->customBackgroundStore());
  EXPECT_TRUE(testenv::run(tesmo::meet::meetBackgroundEffectsSupported()));

  auto* cameras = new tesmo::meet::MeetTestDeviceCatalog();
  cameras->add({QStringLiteral("astro"), QStringLiteral("Camera 1"), QStringLiteral("videoinput"), QStringLiteral("g-1")},
               cameraPipeline());
  cameras->add({QStringLiteral("astro-2"), QStringLiteral("Camera 2"), QStringLiteral("videoinput"), QStringLiteral("g-2")},
               cameraPipeline());
  meet->setMediaDevices(std::shared_ptr<tesmo::meet::MeetDeviceCatalog>(cameras));

  ASSERT_NO_FATAL_FAILURE(joinAsHost(QStringLiteral("Effects")));
  const tesmo::meet::MeetToken* token = &token_;
  tesmo::meet::LiveKitMeetRoomSession* room = room_;
  ASSERT_TRUE(testenv::waitUntil(
      [&] { return room->backgroundEffects()->capability() == tesmo::meet::MeetBackgroundCapability::available(); }));

  testenv::RtcNodePeer peer(token->serverUrl, testenv::mintToken(QStringLiteral("bo"), meetingId_));
  ASSERT_TRUE(peer.waitFor(QStringLiteral("connected")));
  const QString alice = token->participantId;
  peer.statsOf(alice, [](const QJsonObject& s) { return s.value(QStringLiteral("videoFrames")).toInt() > 20; });

  // Effect off: the flag and the shuttle behind her are as busy as her face.
  std::optional<Received> off;
  ASSERT_TRUE(testenv::waitUntil([&] { return (off = received(peer, alice)).has_value(); }, std::chrono::seconds(30)));
  ASSERT_GT(off->flag, 4.0);
  ASSERT_GT(off->shuttle, 2.0);

  // Blur on, as the background dialog does it through the room session.
  const auto blur = tesmo::meet::meetBackgroundEffectById(QStringLiteral("blur"), std::nullopt);
  const tesmo::meet::MeetStepError applied = testenv::run(room->backgroundEffects()->setBackgroundEffect(blur));
  ASSERT_FALSE(applied) << applied->toStdString();
  std::optional<Received> on;
  EXPECT_TRUE(testenv::waitUntil(
      [&] {
        on = received(peer, alice);
        return on && on->flag < 0.4 * off->flag && on->shuttle < 0.5 * off->shuttle;
      },
      std::chrono::seconds(30)))
      << "flag " << (on ? on->flag : -1) << " of " << off->flag << ", shuttle " << (on ? on->shuttle : -1) << " of " << off->shuttle;
  ASSERT_TRUE(on);
  EXPECT_GT(on->face, 0.6 * off->face);  // she stays sharp

  // Another camera: the same published track from another capture; the plug-in's processor
  // stays on it and what the peer receives stays blurred.
  auto* plugin = engine->findChild<tesmo::video_effects::TesmoVideoEffectsPlugin*>();
  ASSERT_NE(plugin, nullptr);
  using tesmo::meet::livekit::LkTrackSource;
  const QString firstTrack = room->localTrackId(LkTrackSource::camera);
  ASSERT_EQ(plugin->attachedTrackIds(), QStringList{firstTrack});
  testenv::run(room->selectDevice(tesmo::meet::MeetDeviceKind::camera, QStringLiteral("astro-2")));
  EXPECT_EQ(room->devices().selectedIdOf(tesmo::meet::MeetDeviceKind::camera), QStringLiteral("astro-2"));
  EXPECT_EQ(room->localTrackId(LkTrackSource::camera), firstTrack);
  EXPECT_EQ(plugin->attachedTrackIds(), QStringList{firstTrack});
  std::optional<Received> switched;
  EXPECT_TRUE(testenv::waitUntil(
      [&] {
        switched = received(peer, alice);
        return switched && switched->flag < 0.4 * off->flag && switched->shuttle < 0.5 * off->shuttle;
      },
      std::chrono::seconds(30)))
      << "after the switch: flag " << (switched ? switched->flag : -1) << ", shuttle " << (switched ? switched->shuttle : -1);

  EXPECT_EQ(room->backgroundEffects()->effect(), blur);

  // A full rejoin (the server's leave asks for it) publishes the camera anew with the effect on:
  // the peer receives the new publication, keeps receiving it (the old one never comes back),
  // and what it receives stays blurred.
  const QString alicePublication = peer.publication(alice + QStringLiteral("/camera"), [](const QJsonObject& p) {
                                         return p.value(QStringLiteral("subscribed")).toBool();
                                       }).value(QStringLiteral("sid")).toString();
  ASSERT_FALSE(alicePublication.isEmpty());
  testenv::liveKitControl("POST", QStringLiteral("leave"),
                          {{"room", meetingId_}, {"identity", alice}, {"action", "reconnect"}});
  QString rejoinedTrack;
  ASSERT_TRUE(testenv::waitUntil(
      [&] {
        rejoinedTrack = room->localTrackId(LkTrackSource::camera);
        return room->connectionState() == tesmo::meet::MeetConnectionState::connected && !rejoinedTrack.isEmpty() &&
               rejoinedTrack != firstTrack;
      },
      std::chrono::seconds(30)));
  EXPECT_TRUE(testenv::waitUntil([&] { return plugin->attachedTrackIds() == QStringList{rejoinedTrack}; }))
      << plugin->attachedTrackIds().join(QLatin1Char(' ')).toStdString();
  const QString cameraKey = alice + QStringLiteral("/camera");
  const QJsonObject newPublication = peer.track(cameraKey, [&](const QJsonObject& t) {
    return t.value(QStringLiteral("sid")).toString() != alicePublication && t.value(QStringLiteral("frames")).toInt() > 20;
  });
  ASSERT_NE(newPublication.value(QStringLiteral("sid")).toString(), alicePublication);
  // Well past the point where the old publication used to come back: still the new one, still
  // delivering.
  for (int round = 0; round < 3; ++round) {
    EXPECT_TRUE(peer.framesGrow(cameraKey, 30)) << "round " << round;
    EXPECT_EQ(peer.track(cameraKey, [](const QJsonObject&) { return true; }).value(QStringLiteral("sid")).toString(),
              newPublication.value(QStringLiteral("sid")).toString());
    EXPECT_EQ(peer.publication(cameraKey, [](const QJsonObject&) { return true; }).value(QStringLiteral("sid")).toString(),
              newPublication.value(QStringLiteral("sid")).toString());
  }
  std::optional<Received> rejoined;
  EXPECT_TRUE(testenv::waitUntil(
      [&] {
        rejoined = received(peer, alice);
        return rejoined && rejoined->flag < 0.4 * off->flag && rejoined->shuttle < 0.5 * off->shuttle;
      },
      std::chrono::seconds(30)))
      << "after the rejoin: flag " << (rejoined ? rejoined->flag : -1) << ", shuttle " << (rejoined ? rejoined->shuttle : -1);
  EXPECT_EQ(room->backgroundEffects()->effect(), blur);

  // Blur off: the background is busy again.
  ASSERT_FALSE(testenv::run(room->backgroundEffects()->setBackgroundEffect(tesmo::meet::MeetBackgroundEffect::none())));
  std::optional<Received> again;
  EXPECT_TRUE(testenv::waitUntil(
      [&] {
        again = received(peer, alice);
        return again && again->flag > 0.7 * off->flag;
      },
      std::chrono::seconds(30)))
      << "effect off: flag " << (again ? again->flag : -1) << " of " << off->flag;

  testenv::run(session_->close());
  session_.reset();
  app_.reset();
}

// A full rejoin (a new participant) publishes the shared screen again beside the camera: the
// other participant receives a new screen publication at the shared size, and keeps receiving it.
TEST_F(MeetingsThroughTheRoot, AFullRejoinSharesTheScreenAgain) {
  testenv::XDisplay display;
  ASSERT_FALSE(display.name().isEmpty()) << "no Xvfb display";
  auto* cameras = new tesmo::meet::MeetTestDeviceCatalog();
  cameras->add({QStringLiteral("astro"), QStringLiteral("Camera 1"), QStringLiteral("videoinput"), QStringLiteral("g-1")},
               cameraPipeline());
  meet_->setMediaDevices(std::shared_ptr<tesmo::meet::MeetDeviceCatalog>(cameras));

  ASSERT_NO_FATAL_FAILURE(joinAsHost(QStringLiteral("Review")));
  const tesmo::meet::MeetToken* token = &token_;
  tesmo::meet::LiveKitMeetRoomSession* room = room_;

  testenv::RtcNodePeer peer(token->serverUrl, testenv::mintToken(QStringLiteral("bo"), meetingId_));
  ASSERT_TRUE(peer.waitFor(QStringLiteral("connected")));
  const QString alice = token->participantId;
  const QString screenKey = alice + QStringLiteral("/screen_share");

  // The whole screen, as the picker lists it.
  const auto sources = tesmo::meet::listX11ScreenSources(display.name());
  ASSERT_FALSE(sources.isEmpty());
  ASSERT_FALSE(sources[0].window);
  const tesmo::meet::MeetStepError shared =
      testenv::run(room->setScreenShareEnabled(true, tesmo::meet::MeetScreenShareSelection{sources[0].id}));
  ASSERT_FALSE(shared) << shared->toStdString();
  using tesmo::meet::livekit::LkTrackSource;
  const QString firstShare = room->localTrackSid(LkTrackSource::screenShare);
  ASSERT_FALSE(firstShare.isEmpty());
  const QJsonObject before = peer.track(screenKey, [](const QJsonObject& t) { return t.value(QStringLiteral("frames")).toInt() > 5; });
  ASSERT_EQ(before.value(QStringLiteral("sid")).toString(), firstShare);
  const QString firstCamera = room->localTrackSid(LkTrackSource::camera);

  testenv::liveKitControl("POST", QStringLiteral("leave"),
                          {{"room", meetingId_}, {"identity", alice}, {"action", "reconnect"}});
  QString rejoinedShare;
  EXPECT_TRUE(testenv::waitUntil(
      [&] {
        rejoinedShare = room->localTrackSid(LkTrackSource::screenShare);
        return room->connectionState() == tesmo::meet::MeetConnectionState::connected && !rejoinedShare.isEmpty() &&
               rejoinedShare != firstShare;
      },
      std::chrono::seconds(30)))
      << "connection " << int(room->connectionState()) << ", share " << rejoinedShare.toStdString();
  ASSERT_TRUE(room->screenShareEnabled());
  EXPECT_TRUE(room->cameraEnabled());
  EXPECT_NE(room->localTrackSid(LkTrackSource::camera), firstCamera);
  EXPECT_TRUE(testenv::waitUntil([&] { return room->participants().value(0).screen; }));

  const QJsonObject after = peer.track(screenKey, [&](const QJsonObject& t) {
    return t.value(QStringLiteral("sid")).toString() == rejoinedShare && t.value(QStringLiteral("frames")).toInt() > 5;
  });
  EXPECT_EQ(after.value(QStringLiteral("sid")).toString(), rejoinedShare);
  EXPECT_EQ(after.value(QStringLiteral("frameWidth")).toInt(), 1280);
  EXPECT_EQ(after.value(QStringLiteral("frameHeight")).toInt(), 720);
  EXPECT_TRUE(peer.framesGrow(screenKey, 5));
  EXPECT_EQ(peer.publication(screenKey, [](const QJsonObject&) { return true; }).value(QStringLiteral("sid")).toString(),
            rejoinedShare);

  testenv::run(session_->close());
  session_.reset();
  app_.reset();
}

}  // namespace
