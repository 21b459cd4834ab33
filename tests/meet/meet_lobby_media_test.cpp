// The pre-join preview on test sources: start order, device lists and choices, the preview
// picture, the level meter's rate and the silence hint on a manual clock, faults of devices
// that cannot start, and switches.
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "tesmo_meet/src/livekit/livekit_lobby_media.h"
#include "tests/support/test_env.h"

namespace {

using namespace tesmo::meet;

class MeetLobbyMediaTest : public ::testing::Test {
 protected:
  MeetLobbyMediaTest() : catalog_(MeetTestDeviceCatalog::withDefaults()) {
    // A camera whose device node does not exist, and a silent microphone.
    catalog_->add({QStringLiteral("gone-cam"), QStringLiteral("Unplugged Camera"), QStringLiteral("videoinput"), QStringLiteral("g-x")},
                  QStringLiteral("v4l2src device=/dev/video-tesmo-none"));
    catalog_->add({QStringLiteral("quiet-mic"), QStringLiteral("Quiet Microphone"), QStringLiteral("audioinput"), QStringLiteral("g-q")},
                  QStringLiteral("audiotestsrc is-live=true wave=silence"));
  }
  MeetLobbyMediaOptions options() {
    MeetLobbyMediaOptions o;
    o.devices = catalog_;
    o.clockUs = [this] { return now_; };
    return o;
  }
  std::shared_ptr<MeetTestDeviceCatalog> catalog_;
  qint64 now_ = 1'000'000;
};

TEST_F(MeetLobbyMediaTest, StartsMicrophoneBeforeCameraAndShowsThePicture) {
  MeetLiveKitLobbyMedia media(options());
  QStringList trail;
  QObject context;
  QObject::connect(&media, &MeetLiveKitLobbyMedia::changed, &context, [&] {
    const QString line = QStringLiteral("mic ") + meetTrackStatusName(media.state().microphone.status) + QStringLiteral(", cam ") +
                         meetTrackStatusName(media.state().camera.status);
    if (trail.isEmpty() || trail.last() != line) trail << line;
  });
  EXPECT_FALSE(testenv::run(media.start(true, true)));
  EXPECT_EQ(trail, (QStringList{"mic off, cam off", "mic starting, cam off", "mic live, cam off", "mic live, cam starting",
                                "mic live, cam live"}));
  // The first device of each kind chosen; the lists hold every test device.
  EXPECT_EQ(media.state().devices.selectedMicrophoneId, QStringLiteral("test-mic-a"));
  EXPECT_EQ(media.state().devices.selectedCameraId, QStringLiteral("test-cam-a"));
  EXPECT_EQ(media.state().devices.cameras.size(), 3);
  EXPECT_FALSE(media.state().busy);
  // Noise suppression and gain control applied; nothing plays here, so no echo to cancel.
  EXPECT_EQ(media.appliedAudioProcessing(), (MeetAppliedAudioProcessing{MeetAudioProcessingState::applied,
                                                                        MeetAudioProcessingState::notApplied,
                                                                        MeetAudioProcessingState::applied}));
  std::unique_ptr<QWidget> preview(media.buildPreview());
  auto* view = qobject_cast<MeetVideoView*>(preview.get());
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(testenv::waitUntil([&] { return view->frames() > 3; }, std::chrono::seconds(30)));
  EXPECT_EQ(view->frame().size(), QSize(640, 360));

  // The camera off: its state and the effect change together; the preview of nothing is empty.
  EXPECT_FALSE(testenv::run(media.setCameraEnabled(false)));
  EXPECT_EQ(media.state().camera.status, MeetTrackStatus::off);
  std::unique_ptr<QWidget> none(media.buildPreview());
  EXPECT_EQ(none->size(), QSize(0, 0));
  media.dispose();
}

TEST_F(MeetLobbyMediaTest, LevelRateAndSilence) {
  MeetLiveKitLobbyMedia media(options());
  EXPECT_FALSE(testenv::run(media.start(false, true)));
  ASSERT_EQ(media.state().microphone.status, MeetTrackStatus::live);
  // The tone (level events every 50 ms): the level shows, at most once per 100 ms of the clock.
  int published = 0;
  QObject context;
  QObject::connect(&media, &MeetLiveKitLobbyMedia::changed, &context, [&] { ++published; });
  for (int i = 0; i < 10; ++i) {
    const int before = published;
    now_ += 50'000;
    testenv::waitUntil([&] { return published > before; }, std::chrono::milliseconds(300));
  }
  EXPECT_LE(published, 6);  // 10 events over 500 ms of the clock
  EXPECT_GE(published, 1);
  EXPECT_GT(media.state().microphoneLevel, 0.04);
  EXPECT_FALSE(media.state().microphoneSilent);

  // A silent microphone: silent on the first level event 5 s after it went live.
  EXPECT_FALSE(testenv::run(media.selectDevice(MeetDeviceKind::microphone, QStringLiteral("quiet-mic"))));
  ASSERT_EQ(media.state().microphone.status, MeetTrackStatus::live);
  EXPECT_EQ(media.state().devices.selectedMicrophoneId, QStringLiteral("quiet-mic"));
  now_ += 4'900'000;
  testenv::waitUntil([&] { return false; }, std::chrono::milliseconds(200));
  EXPECT_FALSE(media.state().microphoneSilent);
  now_ += 200'000;
  EXPECT_TRUE(testenv::waitUntil([&] { return media.state().microphoneSilent; }, std::chrono::seconds(10)));
  EXPECT_LT(media.state().microphoneLevel, 0.001);
  media.dispose();
}

TEST_F(MeetLobbyMediaTest, FaultsAndSwitches) {
  MeetLobbyMediaOptions o = options();
  o.preferredCameraId = QStringLiteral("gone-cam");
  MeetLiveKitLobbyMedia media(o);
  testenv::LogCapture log;
  EXPECT_FALSE(testenv::run(media.start(true, false)));
  // The device node is missing: V4L2's "Cannot identify device".
  EXPECT_EQ(media.state().camera, MeetTrackState::failedWith(MeetMediaFault::missing));
  EXPECT_EQ(meetMediaFaultHeadline(MeetDeviceKind::camera, *media.state().camera.fault), QStringLiteral("No camera found"));
  EXPECT_TRUE(log.contains(QStringLiteral("lobby camera failed")));
  EXPECT_EQ(media.state().microphone.status, MeetTrackStatus::off);

  // A switch restarts a failed camera on the new device.
  EXPECT_FALSE(testenv::run(media.selectDevice(MeetDeviceKind::camera, QStringLiteral("test-cam-b"))));
  EXPECT_EQ(media.state().camera.status, MeetTrackStatus::live);
  EXPECT_EQ(media.state().devices.selectedCameraId, QStringLiteral("test-cam-b"));
  // An unlisted id changes nothing, not even busy; a speaker only records the choice.
  QSignalSpy changes(&media, &MeetLiveKitLobbyMedia::changed);
  EXPECT_FALSE(testenv::run(media.selectDevice(MeetDeviceKind::camera, QStringLiteral("nope"))));
  EXPECT_EQ(changes.count(), 0);
  EXPECT_FALSE(testenv::run(media.selectDevice(MeetDeviceKind::speaker, QStringLiteral("test-speaker-b"))));
  EXPECT_EQ(media.state().devices.selectedSpeakerId, QStringLiteral("test-speaker-b"));
  // A microphone that is off is only chosen, not started.
  EXPECT_FALSE(testenv::run(media.selectDevice(MeetDeviceKind::microphone, QStringLiteral("test-mic-b"))));
  EXPECT_EQ(media.state().microphone.status, MeetTrackStatus::off);
  // Effects are unavailable without a backend: nothing changes.
  EXPECT_EQ(media.state().backgroundEffects, MeetBackgroundCapability::unavailableWithoutBackend());
  EXPECT_FALSE(testenv::run(media.setBackgroundEffect(meetBackgroundCatalogue()[0])));
  EXPECT_EQ(media.state().backgroundEffect, MeetBackgroundEffect::none());

  // A device that comes along is listed; listing failures keep the lists.
  catalog_->add({QStringLiteral("new-cam"), QStringLiteral("USB Camera"), QStringLiteral("videoinput"), QStringLiteral("g-n")},
                QStringLiteral("videotestsrc is-live=true"));
  EXPECT_TRUE(testenv::waitUntil([&] { return media.state().devices.cameras.size() == 4; }));
  catalog_->setListingError(QStringLiteral("monitor gone"));
  EXPECT_FALSE(testenv::run(media.refreshDevices()));
  EXPECT_EQ(media.state().devices.cameras.size(), 4);
  EXPECT_TRUE(log.contains(QStringLiteral("could not list lobby devices (monitor gone)")));
  media.dispose();
  // Nothing is published after dispose.
  EXPECT_FALSE(testenv::run(media.setCameraEnabled(false)));
  EXPECT_EQ(media.state().camera.status, MeetTrackStatus::live);
}

// A machine without a camera: the preview's camera fails as "No camera found" and shows no
// picture (no made-up test picture in its place); the microphone is not affected.
TEST_F(MeetLobbyMediaTest, WithoutACameraThePreviewSaysNoneWasFoundAndShowsNoPicture) {
  for (const QString& id : {QStringLiteral("test-cam-a"), QStringLiteral("test-cam-b"), QStringLiteral("gone-cam")}) catalog_->remove(id);
  MeetLiveKitLobbyMedia media(options());
  std::unique_ptr<QWidget> preview(media.buildPreview());
  EXPECT_FALSE(testenv::run(media.start(true, true)));
  EXPECT_TRUE(media.state().devices.cameras.isEmpty());
  EXPECT_EQ(media.state().camera, MeetTrackState::failedWith(MeetMediaFault::missing));
  EXPECT_EQ(meetMediaFaultHeadline(MeetDeviceKind::camera, *media.state().camera.fault), QStringLiteral("No camera found"));
  EXPECT_EQ(media.state().microphone.status, MeetTrackStatus::live);
  testenv::waitUntil([] { return false; }, std::chrono::milliseconds(500));
  for (MeetVideoView* view : preview->findChildren<MeetVideoView*>()) EXPECT_EQ(view->frames(), 0);
  if (auto* view = qobject_cast<MeetVideoView*>(preview.get())) EXPECT_EQ(view->frames(), 0);
  media.dispose();
}

}  // namespace
