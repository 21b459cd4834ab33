// A launch does not wait for GStreamer: it starts on its own thread (a first launch rebuilds its
// plug-in registry there), the root and its window come up meanwhile, and sounds asked for
// before it has started play once it has. Each test holds the start of its own process, so
// each needs a process of its own (as ctest runs them).
#include <QMainWindow>
#include <future>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include "platform/gstreamer_start.h"
#include "tesmo_desktop/app/app_frame.h"
#include "tesmo_desktop/app/app_services.h"
#include "tesmo_desktop/app/main_app.h"
#include "tesmo_desktop/app/navigator.h"
#include "tesmo_desktop/core/alerting/audio_service.h"
#include "tesmo_desktop/core/alerting/audio_settings_service.h"
#include "tesmo_desktop/core/alerting/notification_settings_service.h"
#include "tesmo_desktop/core/desktop/window_manager.h"
#include "tests/support/fake_call_source.h"
#include "tests/support/test_env.h"

using platform::GstreamerStart;
using tesmo::AudioService;
using tesmo::CallStatus;
using tesmo::SoundPlayer;

namespace {

// Holds the process's GStreamer start until release().
class HeldStart {
 public:
  bool hold() {
    if (GstreamerStart::instance().hasBegun()) return false;
    auto gate = released_.get_future().share();
    GstreamerStart::instance().setBeforeStart([gate] { gate.wait(); });
    return true;
  }
  void release() {
    if (!done_) released_.set_value();
    done_ = true;
  }
  ~HeldStart() { release(); }

 private:
  std::promise<void> released_;
  bool done_ = false;
};

}  // namespace

TEST(LaunchStart, CallSoundsAskedForBeforeGStreamerHasStartedPlayOnceItHas) {
  HeldStart start;
  if (!start.hold()) GTEST_SKIP() << "GStreamer has started in this process already; run this test alone";
  testenv::resetStores();
  testenv::FakeCallSource calls;
  tesmo::AudioSettingsService audioSettings;
  tesmo::NotificationSettingsService notificationSettings;
  AudioService audio(&calls, &audioSettings, &notificationSettings);
  QList<CallStatus> handled;
  QObject::connect(&audio, &AudioService::callEventHandled, [&](CallStatus status) { handled << status; });

  // A ring and a keypad tone while GStreamer is still starting: nothing plays yet, the event
  // loop runs on.
  calls.publish(CallStatus::incoming);
  audio.playDtmf(QStringLiteral("5"));
  SoundPlayer* five = audio.dtmfPlayer(QStringLiteral("sounds/dtmf/5.wav"));
  ASSERT_NE(five, nullptr);
  testenv::waitUntil([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_FALSE(GstreamerStart::instance().isReady());
  EXPECT_EQ(audio.ringtonePlayer()->startCount(), 0);
  EXPECT_EQ(five->startCount(), 0);
  EXPECT_EQ(handled.size(), 0);

  start.release();
  ASSERT_TRUE(testenv::waitUntil([&] { return handled.size() == 1; }));
  EXPECT_EQ(handled.first(), CallStatus::incoming);
  EXPECT_TRUE(audio.isRingtonePlaying());
  EXPECT_EQ(audio.ringtonePlayer()->startCount(), 1);
  EXPECT_TRUE(testenv::waitUntil([&] { return audio.ringtonePlayer()->isPlaying(); }));
  EXPECT_EQ(audio.ringtonePlayer()->sourceFile(), tesmo::resolveSoundPath(QStringLiteral("sounds/ringtone.wav")));
  EXPECT_TRUE(testenv::waitUntil([&] { return five->startCount() == 1; }));

  calls.publish(CallStatus::connected);
  ASSERT_TRUE(testenv::waitUntil([&] { return handled.size() == 2; }));
  EXPECT_FALSE(audio.ringtonePlayer()->isPlaying());
}

TEST(LaunchStart, ACallAnsweredWhileGStreamerStartsEndsSilentAndASoundStoppedMeanwhileStaysSilent) {
  HeldStart start;
  if (!start.hold()) GTEST_SKIP() << "GStreamer has started in this process already; run this test alone";
  testenv::resetStores();
  testenv::FakeCallSource calls;
  tesmo::AudioSettingsService audioSettings;
  tesmo::NotificationSettingsService notificationSettings;
  AudioService audio(&calls, &audioSettings, &notificationSettings);
  QList<CallStatus> handled;
  QObject::connect(&audio, &AudioService::callEventHandled, [&](CallStatus status) { handled << status; });

  calls.publish(CallStatus::incoming);
  calls.publish(CallStatus::connected);
  SoundPlayer* chat = audio.chatPlayer();
  audio.playChatSound(QStringLiteral("sounds/chat1.mp3"));
  testenv::waitUntil([] { return false; }, std::chrono::milliseconds(100));
  chat->stop();  // the chat sound is stopped before it could start
  EXPECT_EQ(handled.size(), 0);

  start.release();
  // The events keep their order: the ring starts and the answer stops it.
  ASSERT_TRUE(testenv::waitUntil([&] { return handled.size() == 2; }));
  EXPECT_EQ(handled, (QList<CallStatus>{CallStatus::incoming, CallStatus::connected}));
  EXPECT_FALSE(audio.isRingtonePlaying());
  EXPECT_FALSE(audio.ringtonePlayer()->isPlaying());
  testenv::waitUntil([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_EQ(chat->startCount(), 0);
  EXPECT_FALSE(chat->isPlaying());
}

TEST(LaunchStart, TheRootAndItsLoginWindowComeUpWhileGStreamerIsStillStarting) {
  HeldStart start;
  if (!start.hold()) GTEST_SKIP() << "GStreamer has started in this process already; run this test alone";
  testenv::resetStores();
  QMainWindow window;
  tesmo::QtWindowManager wm(&window);
  // The real SIP engine and audio service: neither may wait for GStreamer on the way up.
  auto app = std::make_unique<tesmo::MainApp>(&window, &wm, nullptr);
  wm.show();
  ASSERT_TRUE(testenv::waitUntil([&] { return window.isVisible(); }));
  ASSERT_NE(tesmo::MainApp::frame(), nullptr);
  EXPECT_GT(tesmo::MainApp::frame()->navigator()->count(), 0);  // the login screen
  EXPECT_TRUE(GstreamerStart::instance().hasBegun());
  EXPECT_FALSE(GstreamerStart::instance().isReady());
  // Nothing on the way started GStreamer on the GUI thread behind the worker's back.
  EXPECT_FALSE(gst_is_initialized());

  // A keypad tone through the root's audio service plays once GStreamer is there.
  AudioService* audio = app->services().audio;
  ASSERT_NE(audio, nullptr);
  audio->playDtmf(QStringLiteral("1"));
  SoundPlayer* one = audio->dtmfPlayer(QStringLiteral("sounds/dtmf/1.wav"));
  ASSERT_NE(one, nullptr);
  start.release();
  EXPECT_TRUE(testenv::waitUntil([&] { return one->startCount() == 1; }));
  EXPECT_TRUE(GstreamerStart::instance().isReady());
  app.reset();
}
