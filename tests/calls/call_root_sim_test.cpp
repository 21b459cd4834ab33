// Calls of the running root (MainApp) with its own media engine, against a far party through
// the simulator's Kamailio: the development setting that keeps ICE on named addresses, a media
// connection that fails as the call view shows it, and the media's one-time start-up begun as a
// call rings or is dialled (not before).
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <gtest/gtest.h>

#include "media/media_engine.h"
#include "media/sdp_util.h"
#include "platform/gstreamer_start.h"
#include "tesmo_desktop/app/main_app.h"
#include "tesmo_desktop/app/navigator.h"
#include "tesmo_desktop/core/desktop/window_manager.h"
#include "tesmo_desktop/core/telephony/sip_call.h"
#include "tesmo_desktop/core/telephony/sip_service.h"
#include "tesmo_desktop/features/call/screens/call_screen.h"
#include "tesmo_desktop/features/shell/screens/app_shell.h"
#include "tests/support/sim_session.h"
#include "tests/support/sip_far_party.h"
#include "tests/support/test_env.h"

namespace {

using namespace tesmo;
using testenv::Sim;

// A loopback address ICE never picks by itself: candidates there come from the setting alone.
const QString kIceAddress = QStringLiteral("127.0.0.5");

CallScreen* visibleCallScreen() {
  auto* shell = qobject_cast<AppShell*>(MainApp::navigatorKey()->top());
  if (!shell) return nullptr;
  for (CallScreen* screen : shell->findChildren<CallScreen*>()) {
    if (screen->isVisible()) return screen;
  }
  return nullptr;
}

// Whether a library whose path contains `name` is mapped into this process.
bool isMapped(const QByteArray& name) {
  QFile maps(QStringLiteral("/proc/self/maps"));
  return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(name);
}

// With TESMO_CALL_SHOTS set (a folder), the window is saved there for a person to look at.
void snapshot(QWidget* window, const QString& name) {
  const QString dir = qEnvironmentVariable("TESMO_CALL_SHOTS");
  if (dir.isEmpty()) return;
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  window->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

class CallRootSimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qputenv("TESMO_ICE_ADDRESSES", kIceAddress.toUtf8());
    testenv::resetStores();
    Sim::reset();
    testenv::signInToSim();
    window.resize(920, 660);
    app = std::make_unique<MainApp>(&window, &wm);
    window.show();
    sip = app->services().sipService;
    ASSERT_NE(sip, nullptr);
    sip->setProbeEndpoints({{testenv::simHost(), 8443}});
    sip->setLoggedIn();
    ASSERT_TRUE(testenv::run(sip->connect(QStringLiteral("1001"), QStringLiteral("alice-sip-secret"), QStringLiteral("1001"),
                                          testenv::simHost())));
    MainApp::navigatorKey()->pushAndRemoveAll(new AppShell(app->services()));
    far = std::make_unique<testenv::SipFarParty>();
    far->autoAnswer = true;
  }

  void TearDown() override {
    if (far) far->stop();
    far.reset();
    if (sip) sip->disconnect();
    app.reset();
    qunsetenv("TESMO_ICE_ADDRESSES");
  }

  QMainWindow window;
  QtWindowManager wm{&window};
  std::unique_ptr<MainApp> app;
  SipService* sip = nullptr;
  std::unique_ptr<testenv::SipFarParty> far;
};

// With TESMO_ICE_ADDRESSES the program's own calls gather candidates only on that address and
// carry audio with a local peer over loopback.
TEST_F(CallRootSimTest, TheProgramsCallsGatherIceOnlyOnTheAddressesTheSettingNames) {
  ASSERT_TRUE(far->start());
  EXPECT_EQ(media::MediaEngine::preparation(media::MediaUse::call), media::MediaEngine::Preparation::notStarted);
  ASSERT_TRUE(testenv::run(sip->placeCall(QStringLiteral("1002"))));
  // Dialling began the media's one-time start-up.
  EXPECT_NE(media::MediaEngine::preparation(media::MediaUse::call), media::MediaEngine::Preparation::notStarted);
  ASSERT_TRUE(testenv::waitUntil([&] { return sip->currentCall() && sip->currentCall()->isEstablished(); },
                                 std::chrono::seconds(8)));
  const auto call = sip->currentCall();
  ASSERT_TRUE(call->media());
  EXPECT_TRUE(testenv::waitUntil([&] { return call->media()->stats().framesReceived > 10 && far->framesReceived() > 10; },
                                 std::chrono::seconds(8)));
  ASSERT_FALSE(far->offersReceived.isEmpty());
  const QStringList candidates = media::sdp::parse(QString::fromUtf8(far->offersReceived.first())).candidates;
  ASSERT_FALSE(candidates.isEmpty());
  for (const QString& c : candidates) EXPECT_EQ(c.section(QLatin1Char(' '), 4, 4), kIceAddress) << c.toStdString();
  sip->hangup();
  EXPECT_TRUE(testenv::waitUntil([&] { return far->call && far->call->isEnded(); }));
}

// The signed-in program with its phone registered has nothing of GStreamer started or loaded;
// a call that rings begins the media's one-time start-up (GStreamer, the plug-ins, the DTLS
// certificate) at once, so that it is done when the user answers; the answered call carries
// audio both ways. A call does not load what only meetings use.
TEST_F(CallRootSimTest, AnIncomingCallPreparesItsMediaAsItRingsBeforeItIsAnswered) {
  testenv::LogCapture logs;
  testenv::waitUntil([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_FALSE(platform::GstreamerStart::instance().hasBegun());
  EXPECT_FALSE(isMapped("/libgstdtls.so"));
  EXPECT_FALSE(isMapped("/libgstwebrtc.so"));
  EXPECT_FALSE(isMapped("/libnice.so"));
  EXPECT_EQ(media::MediaEngine::preparation(media::MediaUse::call), media::MediaEngine::Preparation::notStarted);

  ASSERT_TRUE(far->start());
  ASSERT_NE(far->dial(QStringLiteral("1001")), nullptr);
  ASSERT_TRUE(testenv::waitUntil([&] { return sip->currentCall() && sip->currentCall()->lastState() == SipCallState::progress; },
                                 std::chrono::seconds(8)));
  const auto call = sip->currentCall();
  EXPECT_EQ(call->media(), nullptr);  // not answered yet: no media session of its own
  EXPECT_NE(media::MediaEngine::preparation(media::MediaUse::call), media::MediaEngine::Preparation::notStarted);
  // While it rings the start-up finishes; the answer then finds it made.
  ASSERT_TRUE(testenv::waitUntil(
      [] { return media::MediaEngine::preparation(media::MediaUse::call) == media::MediaEngine::Preparation::done; },
      std::chrono::seconds(10)));
  EXPECT_TRUE(isMapped("/libgstdtls.so"));
  EXPECT_FALSE(logs.linesContainingAny({QStringLiteral("media prepared for calls in")}).isEmpty());
  EXPECT_EQ(media::MediaEngine::preparation(media::MediaUse::meeting), media::MediaEngine::Preparation::notStarted);
  EXPECT_FALSE(isMapped("/libgstvpx.so"));

  ASSERT_TRUE(sip->answer());
  ASSERT_TRUE(testenv::waitUntil([&] { return call->media() && call->media()->stats().framesReceived > 10 && far->framesReceived() > 10; },
                                 std::chrono::seconds(8)));
  sip->hangup();
  EXPECT_TRUE(testenv::waitUntil([&] { return far->call && far->call->isEnded(); }));
}

// A call whose media connection fails ends: the far end gets BYE, and the call view says why
// until it closes.
TEST_F(CallRootSimTest, AFailedMediaConnectionEndsTheCallAndTheCallViewSaysSo) {
  // The far end's answer claims the passive DTLS role while it acts active: DTLS cannot start.
  far->rewriteSdp = [](const sip::SipMessage& m) {
    QByteArray body = m.body();
    if (m.isResponse()) body.replace("a=setup:active", "a=setup:passive");
    return body;
  };
  far->noticesMediaFailure = false;
  ASSERT_TRUE(far->start());
  ASSERT_TRUE(testenv::run(sip->placeCall(QStringLiteral("1002"))));
  ASSERT_TRUE(testenv::waitUntil([] { return visibleCallScreen() != nullptr; }, std::chrono::seconds(8)));
  CallScreen* view = visibleCallScreen();
  auto* state = view->findChild<QLabel*>(QStringLiteral("callState"));
  ASSERT_NE(state, nullptr);
  EXPECT_TRUE(testenv::waitUntil([&] { return state->text() == QStringLiteral("Call Failed: no audio connection"); },
                                 std::chrono::seconds(8)))
      << state->text().toStdString();
  snapshot(&window, QStringLiteral("call-failed-no-audio"));
  EXPECT_EQ(view->callEvent().status, CallStatus::failed);
  EXPECT_FALSE(view->hangUpButton()->isVisible());
  EXPECT_FALSE(sip->hasCurrentCall());
  EXPECT_TRUE(testenv::waitUntil([&] { return far->states.contains(SipCallState::ended); }));
  // The view closes as after any failed call.
  EXPECT_TRUE(testenv::waitUntil([] { return visibleCallScreen() == nullptr; }, std::chrono::seconds(10)));
}

}  // namespace
