// Device list and device choice: the chosen microphone is the one that capturing, the chosen
// speaker the one that plays; a device that cannot be opened is reported, never shown as used.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <cmath>

#include "media/media_engine.h"
#include "media/sdp_util.h"
#include "tests/media/fake_devices.h"
#include "tests/media/media_test_util.h"

using namespace tesmo::media;
using namespace mediatest;

namespace {

double sineRmsDb(double amplitude) { return 20.0 * std::log10(amplitude / std::sqrt(2.0)); }
void settle(int ms) { testenv::waitUntil([] { return false; }, std::chrono::milliseconds(ms)); }

// The level the far end hears, after the stream has run a little.
double heardAt(MediaSession& s) {
  settle(400);
  return s.stats().receivedLevelDb;
}

}  // namespace

// Runs first, before the fake devices exist in this process (ctest runs each case on its own).
TEST(MediaDevices, ZeroDevicesStillMakeACall) {
  ASSERT_TRUE(MediaEngine::initialize());
  const QList<AudioDevice> devices = MediaEngine::audioDevices();
  if (!devices.isEmpty()) GTEST_SKIP() << "this machine has sound devices";

  MediaEngine engine;
  engine.setIceAddresses({QStringLiteral("127.0.0.1")});
  std::unique_ptr<MediaSession> a(engine.createSession());  // default microphone and speaker
  QSignalSpy problems(a.get(), &MediaSession::deviceProblem);
  auto b = std::make_unique<MediaSession>(toneOptions(660, 0.5));
  QObject::connect(a.get(), &MediaSession::localDescriptionReady, b.get(), [&](SdpType, const QString& s) { b->acceptOffer(s); });
  QObject::connect(b.get(), &MediaSession::localDescriptionReady, a.get(), [&](SdpType, const QString& s) { a->acceptAnswer(s); });
  a->createOffer();
  ASSERT_TRUE(testenv::waitUntil([&] { return a->stats().framesReceived > 10 && b->stats().framesReceived > 10; }));
  // No microphone: silence goes out and that is what the session says; no speaker: reported too.
  EXPECT_TRUE(a->activeInputDevice().isEmpty());
  EXPECT_TRUE(a->activeOutputDevice().isEmpty());
  ASSERT_TRUE(testenv::waitUntil([&] { return problems.count() >= 2; }));
  EXPECT_LT(heardAt(*b), -60.0);
  EXPECT_NEAR(levelNear(*a, sineRmsDb(0.5), 2.0), sineRmsDb(0.5), 2.0);
}

TEST(MediaDevices, ListsInputsAndOutputsOfTheDeviceMonitor) {
  registerFakeDevices();
  const QList<AudioDevice> devices = MediaEngine::audioDevices();
  EXPECT_TRUE(devices.contains(AudioDevice{QStringLiteral("mic-quiet"), QStringLiteral("Quiet Microphone"), QStringLiteral("audioinput")}));
  EXPECT_TRUE(devices.contains(AudioDevice{QStringLiteral("mic-loud"), QStringLiteral("Loud Microphone"), QStringLiteral("audioinput")}));
  EXPECT_TRUE(devices.contains(AudioDevice{QStringLiteral("spk-a"), QStringLiteral("Speaker A"), QStringLiteral("audiooutput")}));
  EXPECT_TRUE(devices.contains(AudioDevice{QStringLiteral("spk-b"), QStringLiteral("Speaker B"), QStringLiteral("audiooutput")}));
}

TEST(MediaDevices, ChosenMicrophoneIsTheOneCapturing) {
  registerFakeDevices();
  MediaEngine engine;
  engine.setIceAddresses({QStringLiteral("127.0.0.1")});
  engine.setInputDevice(QStringLiteral("mic-loud"));
  std::unique_ptr<MediaSession> a(engine.createSession());
  auto b = std::make_unique<MediaSession>(toneOptions(660, 0.5));
  QSignalSpy problems(a.get(), &MediaSession::deviceProblem);
  QObject::connect(a.get(), &MediaSession::localDescriptionReady, b.get(), [&](SdpType, const QString& s) { b->acceptOffer(s); });
  QObject::connect(b.get(), &MediaSession::localDescriptionReady, a.get(), [&](SdpType, const QString& s) { a->acceptAnswer(s); });
  a->createOffer();
  ASSERT_TRUE(testenv::waitUntil([&] { return b->stats().framesReceived > 10; }));
  EXPECT_EQ(a->activeInputDevice(), QStringLiteral("mic-loud"));
  EXPECT_NEAR(levelNear(*b, sineRmsDb(kLoudMicVolume), 2.0), sineRmsDb(kLoudMicVolume), 2.0);

  // Switching during the call: the far end hears the other microphone.
  engine.setInputDevice(QStringLiteral("mic-quiet"));
  EXPECT_EQ(a->activeInputDevice(), QStringLiteral("mic-quiet"));
  EXPECT_NEAR(levelNear(*b, sineRmsDb(kQuietMicVolume), 2.0), sineRmsDb(kQuietMicVolume), 2.0);
  EXPECT_EQ(problems.count(), 0);

  // A device that is gone is reported, and the session does not claim to use it.
  engine.setInputDevice(QStringLiteral("mic-unplugged"));
  ASSERT_TRUE(testenv::waitUntil([&] { return problems.count() >= 1; }));
  EXPECT_TRUE(problems.first().first().toString().contains(QStringLiteral("chosen microphone is not available")));
  EXPECT_NE(a->activeInputDevice(), QStringLiteral("mic-unplugged"));
  EXPECT_GT(framesDuring(*b, 300), 5u);  // the call goes on
}

TEST(MediaDevices, ChosenSpeakerPlaysIncomingAudio) {
  registerFakeDevices();
  // Counts since the start of this test (an earlier case in the same process may have played).
  const int a0 = fakeSpeakerBuffers(QStringLiteral("spk-a"));
  const int b0 = fakeSpeakerBuffers(QStringLiteral("spk-b"));
  auto playedA = [&] { return fakeSpeakerBuffers(QStringLiteral("spk-a")) - a0; };
  auto playedB = [&] { return fakeSpeakerBuffers(QStringLiteral("spk-b")) - b0; };
  MediaEngine engine;
  engine.setIceAddresses({QStringLiteral("127.0.0.1")});
  engine.setOutputDevice(QStringLiteral("spk-a"));
  std::unique_ptr<MediaSession> a(engine.createSession());
  auto b = std::make_unique<MediaSession>(toneOptions(660, 0.5));
  QObject::connect(a.get(), &MediaSession::localDescriptionReady, b.get(), [&](SdpType, const QString& s) { b->acceptOffer(s); });
  QObject::connect(b.get(), &MediaSession::localDescriptionReady, a.get(), [&](SdpType, const QString& s) { a->acceptAnswer(s); });
  a->createOffer();
  ASSERT_TRUE(testenv::waitUntil([&] { return playedA() > 10; }));
  EXPECT_EQ(a->activeOutputDevice(), QStringLiteral("spk-a"));
  EXPECT_EQ(playedB(), 0);

  engine.setOutputDevice(QStringLiteral("spk-b"));
  ASSERT_TRUE(testenv::waitUntil([&] { return playedB() > 10; }));
  EXPECT_EQ(a->activeOutputDevice(), QStringLiteral("spk-b"));
  const int aBefore = playedA();
  settle(300);
  EXPECT_EQ(playedA(), aBefore);
}

// The development setting that keeps the program's calls on named addresses or interfaces.
TEST(MediaEngineSetting, IceAddressesNameAddressesAndInterfaces) {
  testenv::LogCapture capture;
  const QStringList fromSetting = MediaEngine::iceAddressesFromSetting(QStringLiteral(" 127.0.0.3, ::1  lo,nosuchif0 127.0.0.3"));
  EXPECT_EQ(fromSetting.first(), QStringLiteral("127.0.0.3"));
  EXPECT_EQ(fromSetting.count(QStringLiteral("127.0.0.3")), 1);
  EXPECT_TRUE(fromSetting.contains(QStringLiteral("127.0.0.1")));  // lo's address
  EXPECT_TRUE(fromSetting.contains(QStringLiteral("::1")));
  for (const QString& a : fromSetting) EXPECT_FALSE(a.startsWith(QStringLiteral("fe80"))) << a.toStdString();
  EXPECT_TRUE(capture.contains(QStringLiteral("MediaEngine: TESMO_ICE_ADDRESSES: nosuchif0 is neither an address nor a network interface")));
  EXPECT_TRUE(MediaEngine::iceAddressesFromSetting(QStringLiteral(" , ")).isEmpty());

  // A new engine takes the setting; its sessions gather only there.
  qputenv("TESMO_ICE_ADDRESSES", "127.0.0.3");
  MediaEngine engine;
  qunsetenv("TESMO_ICE_ADDRESSES");
  EXPECT_EQ(engine.iceAddresses(), QStringList{QStringLiteral("127.0.0.3")});
  std::unique_ptr<MediaSession> a(engine.createSession());
  QString offer;
  QObject::connect(a.get(), &MediaSession::localDescriptionReady, [&](SdpType, const QString& s) { offer = s; });
  a->createOffer();
  ASSERT_TRUE(testenv::waitUntil([&] { return !offer.isEmpty(); }));
  const QStringList candidates = sdp::parse(offer).candidates;
  ASSERT_FALSE(candidates.isEmpty());
  for (const QString& c : candidates) EXPECT_EQ(c.section(QLatin1Char(' '), 4, 4), QStringLiteral("127.0.0.3")) << c.toStdString();
}
