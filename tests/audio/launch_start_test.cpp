// A launch does not start GStreamer: it starts on its own thread when something first needs it
// (a first launch rebuilds its plug-in registry there), and sounds asked for before it has
// started play once it has. Each test holds the start of its own process, so each needs a
// process of its own (as ctest runs them).
#include <QFile>
#include <QMainWindow>
#include <QTemporaryDir>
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
#include "tesmo_desktop/main.h"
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

// Whether a library whose path contains `name` is mapped into this process.
bool isMapped(const QByteArray& name) {
  QFile maps(QStringLiteral("/proc/self/maps"));
  return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(name);
}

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

TEST(LaunchStart, TheRootAndItsLoginWindowComeUpWithoutGStreamerAndTheFirstSoundStartsIt) {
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
  // Nothing on the way needed GStreamer, nor started it on the GUI thread behind the worker's back.
  testenv::waitUntil([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_FALSE(GstreamerStart::instance().hasBegun());
  EXPECT_FALSE(gst_is_initialized());
  // Nor is libnice (and the libraries it brings) loaded before a meeting's ICE agent needs it.
  EXPECT_FALSE(isMapped("/libnice.so"));
  EXPECT_FALSE(isMapped("/libgnutls.so"));

  // A keypad tone through the root's audio service starts GStreamer, and plays once it is there.
  AudioService* audio = app->services().audio;
  ASSERT_NE(audio, nullptr);
  audio->playDtmf(QStringLiteral("1"));
  SoundPlayer* one = audio->dtmfPlayer(QStringLiteral("sounds/dtmf/1.wav"));
  ASSERT_NE(one, nullptr);
  EXPECT_TRUE(testenv::waitUntil([] { return GstreamerStart::instance().hasBegun(); }));
  EXPECT_FALSE(GstreamerStart::instance().isReady());
  EXPECT_EQ(one->startCount(), 0);
  start.release();
  EXPECT_TRUE(testenv::waitUntil([&] { return one->startCount() == 1; }));
  EXPECT_TRUE(GstreamerStart::instance().isReady());
  app.reset();
}

// The program's start (the main window's engine): a first launch, with no plug-in registry
// cached, starts GStreamer by itself once the window is up, so that the registry is built
// before the first call needs it; a later launch leaves GStreamer alone.
TEST(LaunchStart, AFirstLaunchStartsGStreamerOnceItsWindowIsUpAndCachesTheRegistry) {
  HeldStart start;
  if (!start.hold()) GTEST_SKIP() << "GStreamer has started in this process already; run this test alone";
  testenv::resetStores();
  QTemporaryDir cache;
  ASSERT_TRUE(cache.isValid());
  const QString registry = cache.filePath(QStringLiteral("registry.bin"));
  qputenv("GST_REGISTRY", registry.toUtf8());
  ASSERT_FALSE(GstreamerStart::registryCached());
  auto window = std::make_unique<QMainWindow>();
  ASSERT_EQ(tesmo::runMain(window.get(), nullptr), 0);
  ASSERT_TRUE(testenv::waitUntil([&] { return window->isVisible(); }));
  // Nothing asked for a sound, a call or a device list.
  EXPECT_TRUE(testenv::waitUntil([] { return GstreamerStart::instance().hasBegun(); }));
  start.release();
  // The registry is scanned and written now, for every later launch.
  EXPECT_TRUE(testenv::waitUntil([] { return GstreamerStart::instance().isReady(); }, std::chrono::seconds(60)));
  EXPECT_TRUE(testenv::waitUntil([&] { return QFile::exists(registry); }));
  EXPECT_TRUE(GstreamerStart::registryCached());
  window.reset();
  qunsetenv("GST_REGISTRY");
}

TEST(LaunchStart, ALaterLaunchWithTheRegistryCachedLeavesGStreamerAlone) {
  HeldStart start;
  if (!start.hold()) GTEST_SKIP() << "GStreamer has started in this process already; run this test alone";
  testenv::resetStores();
  QTemporaryDir cache;
  ASSERT_TRUE(cache.isValid());
  // Never read: GStreamer does not start in this test.
  QFile registry(cache.filePath(QStringLiteral("registry.bin")));
  ASSERT_TRUE(registry.open(QIODevice::WriteOnly));
  registry.write("cached");
  registry.close();
  qputenv("GST_REGISTRY", registry.fileName().toUtf8());
  ASSERT_TRUE(GstreamerStart::registryCached());
  auto window = std::make_unique<QMainWindow>();
  ASSERT_EQ(tesmo::runMain(window.get(), nullptr), 0);
  ASSERT_TRUE(testenv::waitUntil([&] { return window->isVisible(); }));
  // Well past the moment a first launch starts it.
  testenv::waitUntil([] { return false; }, std::chrono::milliseconds(2500));
  EXPECT_FALSE(GstreamerStart::instance().hasBegun());
  EXPECT_FALSE(gst_is_initialized());
  window.reset();
  qunsetenv("GST_REGISTRY");
}
