// The running root (MainApp) signed in to the tenant simulator leaves GStreamer alone while it
// sits idle: no plug-in registry read, no library of it touched. A call that comes in is what
// first needs it; the call still rings, is answered with audio both ways, and the speakers the
// call view offers are listed once GStreamer is there. The far party is a standard browser phone
// (headless Chromium with JsSIP, its own process), so nothing but the root starts GStreamer here.
// Each test needs a process of its own (as ctest runs them): GStreamer starts once per process.
#include <QMainWindow>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include "platform/gstreamer_start.h"
#include "tesmo_desktop/app/app_frame.h"
#include "tesmo_desktop/app/main_app.h"
#include "tesmo_desktop/core/alerting/audio_service.h"
#include "tesmo_desktop/core/alerting/audio_settings_service.h"
#include "tesmo_desktop/core/desktop/window_manager.h"
#include "tesmo_desktop/core/telephony/sip_call.h"
#include "tesmo_desktop/core/telephony/sip_service.h"
#include "tests/media/fake_devices.h"
#include "tests/support/browser_phone.h"
#include "tests/support/signed_in_root.h"
#include "tests/support/test_env.h"

namespace {

using namespace tesmo;
using namespace std::chrono_literals;
using platform::GstreamerStart;
using testenv::BrowserPhone;

// The ringtone plays into a sink that needs no sound device.
const bool kNullSink = (qputenv("TESMO_AUDIO_SINK", "fakesink sync=true"), true);

QStringList deviceIds(const QList<media::AudioDevice>& devices) {
  QStringList ids;
  for (const media::AudioDevice& d : devices) ids << d.id;
  return ids;
}

class MediaFirstUse : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kNullSink);
    if (GstreamerStart::instance().hasBegun()) GTEST_SKIP() << "GStreamer has started in this process already; run this test alone";
    // This machine has no sound devices: the two speakers of the test device provider appear
    // with GStreamer, registered on its start thread just before it starts.
    GstreamerStart::instance().setBeforeStart([] { mediatest::registerFakeDevices(); });
    BrowserPhone::warmUp();
    qputenv("TESMO_ICE_ADDRESSES", "127.0.0.1");
    testenv::resetStores();
    testenv::Sim::reset();
    window.resize(920, 660);
    app = std::make_unique<MainApp>(&window, &wm);
    window.show();
    ASSERT_TRUE(testenv::waitUntil([&] { return MainApp::frame()->isVisible() && app->isHomeReady(); }));
    sip = app->services().sipService;
    ASSERT_NE(sip, nullptr);
    testenv::signInByLink(*app, QStringLiteral("tok-first-use"));
    ASSERT_TRUE(testenv::waitUntil([&] { return testenv::topShell() && sip->status() == AppConnectionStatus::online; }, 20s));
    phone = BrowserPhone::shared();
    ASSERT_NE(phone, nullptr) << BrowserPhone::startError();
    phone->reset();
  }

  void TearDown() override {
    if (phone) phone->reset();
    if (sip) sip->disconnect();
    app.reset();
    qunsetenv("TESMO_ICE_ADDRESSES");
  }

  QMainWindow window;
  QtWindowManager wm{&window};
  std::unique_ptr<MainApp> app;
  SipService* sip = nullptr;
  BrowserPhone* phone = nullptr;
};

TEST_F(MediaFirstUse, SignedInIdleLeavesGStreamerUnstartedAndAnIncomingCallStillRingsAndConnects) {
  // Signed in and idle a while (the home page, the channel, the queues): GStreamer untouched,
  // and no device list read yet.
  testenv::waitUntil([] { return false; }, 1500ms);
  EXPECT_FALSE(GstreamerStart::instance().hasBegun());
  EXPECT_FALSE(gst_is_initialized());
  EXPECT_TRUE(sip->audioOutputDevices().isEmpty());
  AudioService* audio = app->services().audio;
  ASSERT_NE(audio, nullptr);
  EXPECT_EQ(audio->ringtonePlayer()->startCount(), 0);

  // The browser phone calls alice: the call screen comes up and the ringtone rings.
  ASSERT_TRUE(phone->run(QStringLiteral("call"), QStringLiteral("1001")));
  ASSERT_TRUE(testenv::waitUntil([] { return testenv::visibleCallScreen() != nullptr; }, 10s));
  ASSERT_TRUE(testenv::waitUntil([&] { return audio->isRingtonePlaying() && audio->ringtonePlayer()->isPlaying(); }, 10s));
  EXPECT_EQ(audio->ringtonePlayer()->startCount(), 1);
  EXPECT_EQ(audio->ringtonePlayer()->sourceFile(), resolveSoundPath(AudioSettingsService::kDefaultRingtone));
  EXPECT_TRUE(GstreamerStart::instance().isReady());
  // The speakers the call view offers were read as GStreamer came up.
  EXPECT_TRUE(testenv::waitUntil([&] {
    const QStringList ids = deviceIds(sip->audioOutputDevices());
    return ids.contains(QStringLiteral("spk-a")) && ids.contains(QStringLiteral("spk-b"));
  }));

  // Answered: the ring stops and audio flows both ways.
  ASSERT_TRUE(sip->answer());
  ASSERT_TRUE(testenv::waitUntil([&] { return sip->currentCall() && sip->currentCall()->isEstablished(); }, 10s));
  EXPECT_TRUE(testenv::waitUntil([&] { return !audio->isRingtonePlaying() && !audio->ringtonePlayer()->isPlaying(); }));
  const auto call = sip->currentCall();
  ASSERT_TRUE(call && call->media());
  EXPECT_TRUE(testenv::waitUntil(
      [&] {
        return call->media()->stats().framesReceived > 10 &&
               phone->stats().value(QStringLiteral("packetsReceived")).toInt() > 10;
      },
      10s));
  sip->hangup();
  EXPECT_TRUE(testenv::waitUntil([&] { return !sip->currentCall(); }, 10s));
}

}  // namespace
