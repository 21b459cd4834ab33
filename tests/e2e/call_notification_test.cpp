// An incoming call through the whole root: the far party (bob) calls alice, signed in to the
// simulator and registered with its Kamailio by the root's own SIP engine; the root's
// notification service posts on a fake notification server on a private bus, and the
// server's Answer and Decline buttons act on that very call.
#include <QJsonObject>
#include <QMainWindow>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "platform/desktop_notifications.h"
#include "platform/method_channel.h"
#include "tesmo_desktop/app/main_app.h"
#include "tesmo_desktop/core/alerting/notification_service.h"
#include "tesmo_desktop/core/alerting/notification_settings_service.h"
#include "tesmo_desktop/core/desktop/language_service.h"
#include "tesmo_desktop/core/telephony/sip_call.h"
#include "tesmo_desktop/core/telephony/sip_service.h"
#include "tesmo_desktop/core/desktop/window_manager.h"
#include "tests/support/private_bus.h"
#include "tests/support/signed_in_root.h"
#include "tests/support/sim_session.h"
#include "tests/support/sip_far_party.h"
#include "tests/support/test_env.h"
#include "tests/support/tone_session.h"

using namespace tesmo;
namespace media = tesmo::media;
using namespace std::chrono_literals;

namespace {

using testenv::toneSession;

// Each test gets its own bus, notification server, root and far party. A failed assertion in SetUp
// skips the test body but still runs TearDown, so the raw pointers start as null and TearDown has
// to cope with a half-built fixture.
class CallNotificationE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(bus.isRunning());
    ASSERT_TRUE(server.isRunning());
    testenv::resetStores();
    testenv::Sim::reset();
    // Signing in follows both resets and precedes the root, which is thus built with the session
    // already in place.
    testenv::signInToSim();
    // The host's side of the notification channels, on the private bus.
    backend = std::make_unique<platform::DesktopNotifications>(bus.connect(QStringLiteral("app")));
    engine = platform::Engine::create(QStringLiteral("e2e-main"));
    // The channels get a plain pointer, so the fixture keeps ownership of the backend and must
    // hold it for as long as the engine may call it. Registering before the root is built means
    // the handlers exist from its first channel call.
    platform::registerNotificationChannels(engine, backend.get());
    window.resize(920, 660);
    wm = std::make_unique<QtWindowManager>(&window);
    app = std::make_unique<MainApp>(&window, wm.get(), engine);
    sip = app->services().sipService;
    ASSERT_NE(sip, nullptr);
    // The factory must be in place before a call arrives; the tone gives the far side something
    // measurable to hear.
    sip->setMediaSessionFactory([] { return toneSession(440.0); });
    ASSERT_TRUE(testenv::registerWithSim(sip));
    ASSERT_TRUE(bob.start());
  }
  void TearDown() override {
    bob.stop();
    // The service belongs to the root, so it is disconnected before the root is destroyed. The
    // engine goes last because the root was built on it.
    if (sip) sip->disconnect();
    app.reset();
    delete engine;
  }

  QJsonArray notifies() const { return server.callsNamed(QStringLiteral("Notify")); }
  QJsonArray closes() const { return server.callsNamed(QStringLiteral("CloseNotification")); }
  bool closed(uint id) const {
    for (const auto& c : closes())
      if (uint(c.toObject()[QStringLiteral("id")].toInt()) == id) return true;
    return false;
  }
  // An outgoing call or one already answered does not count as ringing.
  bool ringing() const { return sip->currentCall() && sip->currentCall()->isIncoming() && !sip->currentCall()->isEstablished(); }

  // Bob calls alice; returns the server's id of the notification it brought.
  uint ring() {
    // The server's record grows through the whole test, so a ring is recognised by its count: with
    // one Notify already recorded, the second ring waits for two. Without this the earlier
    // notification would pass for the new one.
    const int before = notifies().size();
    bob.dial(QStringLiteral("1001"));
    // These are EXPECT checks because ASSERT cannot be used in a function that returns a value.
    // Callers test the id against 0, which stands for no notification at all.
    EXPECT_TRUE(testenv::waitUntil([&] { return ringing(); }, 5s));
    EXPECT_TRUE(testenv::waitUntil([&] { return notifies().size() == before + 1; }, 5s));
    return notifies().isEmpty() ? 0 : uint(notifies().last().toObject()[QStringLiteral("id")].toInt());
  }
  // Gives 0 while there is no call or no media yet, so it can be polled at any moment of a call.
  quint64 framesReceived() const {
    return sip->currentCall() && sip->currentCall()->media() ? sip->currentCall()->media()->stats().framesReceived : 0;
  }

  // The bus is declared before the server that is built on it; members are destroyed in reverse
  // order, so the bus outlives both the server and the backend.
  testenv::PrivateBus bus;
  testenv::FakeNotifyd server{bus};
  std::unique_ptr<platform::DesktopNotifications> backend;
  platform::Engine* engine = nullptr;
  QMainWindow window;
  std::unique_ptr<QtWindowManager> wm;
  std::unique_ptr<MainApp> app;
  SipService* sip = nullptr;
  testenv::SipFarParty bob;
};

TEST_F(CallNotificationE2E, AnswerOnTheNotificationAnswersTheCallAndTheNotificationClosesOnConnect) {
  const uint id = ring();
  ASSERT_NE(id, 0u);
  const QJsonObject notify = notifies().last().toObject();
  EXPECT_EQ(notify["summary"].toString(), "Incoming Call");
  EXPECT_EQ(notify["body"].toString(), "Far Party is calling you.");
  // Actions are a flat list of key and label in turn, so the first four entries are two buttons.
  EXPECT_EQ(notify["actions"].toVariant().toStringList().mid(0, 4), (QStringList{"ANSWER", "Answer", "DECLINE", "Decline"}));
  // Kept to show later that the answered call is the one that rang, not another that took its
  // place.
  const QString callId = sip->currentCall()->callId();

  server.invokeAction(id, QStringLiteral("ANSWER"));
  ASSERT_TRUE(testenv::waitUntil([&] { return bob.call && bob.call->isEstablished(); }, 8s));
  ASSERT_TRUE(testenv::waitUntil([&] { return sip->currentCall() && sip->currentCall()->isEstablished(); }, 5s));
  EXPECT_EQ(sip->currentCall()->callId(), callId);
  EXPECT_TRUE(testenv::waitUntil([&] { return closed(id); }, 5s));

  // Audio both ways: each side hears the other's tone, not silence.
  const quint64 before = framesReceived();
  // The order of the conditions matters: framesReceived() is 0 without a call or media, which can
  // never exceed the earlier count plus 20, so the media pointer is read only when it exists.
  // Counting from a baseline also demands fresh frames: from 50, at least 71.
  ASSERT_TRUE(testenv::waitUntil([&] {
    return framesReceived() > before + 20 && bob.framesReceived() > 20 &&
           sip->currentCall()->media()->stats().receivedLevelDb > -30.0 && bob.stats().receivedLevelDb > -30.0;
  }, 8s));

  bob.hangup();
  EXPECT_TRUE(testenv::waitUntil([&] { return !sip->hasCurrentCall(); }, 5s));
}

TEST_F(CallNotificationE2E, TheNotificationSpeaksTheWindowsLanguage) {
  app->services().language->setLocale(AppLocale::language(QStringLiteral("de")));
  ASSERT_EQ(app->services().language->languageCode(), QStringLiteral("de"));
  const uint id = ring();
  ASSERT_NE(id, 0u);
  const QJsonObject notify = notifies().last().toObject();
  EXPECT_EQ(notify["summary"].toString(), "Eingehender Anruf");
  EXPECT_EQ(notify["body"].toString(), "Far Party ruft Sie an.");
  EXPECT_EQ(notify["actions"].toVariant().toStringList().mid(0, 6),
            (QStringList{"ANSWER", "Annehmen", "DECLINE", "Ablehnen", "default", "Anzeigen"}));

  // With the caller's name hidden the text says only that someone calls.
  bob.hangup();
  // The old call must be gone before the next ring(), or ringing() would already be true because
  // of it.
  ASSERT_TRUE(testenv::waitUntil([&] { return !sip->hasCurrentCall(); }, 5s));
  testenv::run(app->services().notificationSettings->setShowCallerId(false));
  ASSERT_NE(ring(), 0u);
  EXPECT_EQ(notifies().last().toObject()["body"].toString(), "Sie haben einen eingehenden Anruf.");
  bob.hangup();
  EXPECT_TRUE(testenv::waitUntil([&] { return !sip->hasCurrentCall(); }, 5s));
}

TEST_F(CallNotificationE2E, DeclineOnTheNotificationRefusesTheCallWith603) {
  const uint id = ring();
  ASSERT_NE(id, 0u);
  server.invokeAction(id, QStringLiteral("DECLINE"));
  ASSERT_TRUE(testenv::waitUntil([&] { return bob.call && bob.call->isEnded(); }, 5s));
  // 603 is SIP's Decline. Reading it on the caller's side shows that the refusal really travelled
  // as that code.
  EXPECT_EQ(bob.call->endCode(), 603);
  EXPECT_FALSE(bob.call->isEstablished());
  EXPECT_TRUE(testenv::waitUntil([&] { return !sip->hasCurrentCall(); }, 5s));
  EXPECT_TRUE(testenv::waitUntil([&] { return closed(id); }, 5s));
}

TEST_F(CallNotificationE2E, AStaleAnswerDoesNotAnswerTheNextCall) {
  const uint first = ring();
  ASSERT_NE(first, 0u);
  ASSERT_TRUE(app->services().notifications->activeCallNotificationId());
  // This is the app's own id, not the server's number, and it is what the channel message below
  // carries. It has to be read while the first call still rings.
  const QString firstAppId = *app->services().notifications->activeCallNotificationId();
  bob.hangup();  // the caller gives up: CANCEL
  ASSERT_TRUE(testenv::waitUntil([&] { return !sip->hasCurrentCall(); }, 5s));
  ASSERT_TRUE(testenv::waitUntil([&] { return closed(first); }, 5s));

  const uint second = ring();
  ASSERT_NE(second, 0u);
  ASSERT_NE(second, first);
  // The old notification's Answer as the host sends it off when the click raced the close.
  QSignalSpy stale(app->services().notifications, &NotificationService::staleCallAction);
  // Sent straight over the channel, past the fake server, with the first call's id while the
  // second one rings.
  testenv::run(platform::MethodChannel(engine, QStringLiteral("tesmo/notifications"), platform::ChannelSide::host)
                   .invokeMethod(QStringLiteral("onAction"), QVariantMap{{"id", firstAppId},
                                                                         {"action", "ANSWER"},
                                                                         {"category", "INCOMING_CALL"},
                                                                         {"kind", "call"}}));
  // A fixed wait, since nothing is supposed to happen: polling would succeed at once and leave a
  // wrong answer no time to show itself.
  QTest::qWait(500);
  EXPECT_EQ(stale.count(), 1);
  EXPECT_TRUE(ringing());
  EXPECT_FALSE(bob.call->isEstablished());

  // The new notification's Answer still works.
  server.invokeAction(second, QStringLiteral("ANSWER"));
  EXPECT_TRUE(testenv::waitUntil([&] { return bob.call && bob.call->isEstablished(); }, 8s));
  bob.hangup();
  EXPECT_TRUE(testenv::waitUntil([&] { return !sip->hasCurrentCall(); }, 5s));
}

TEST_F(CallNotificationE2E, AQueueCallIsAnnouncedAsItsCallerAndRingsByTheCallersMuteChoice) {
  // The exchange marks the caller's name with the queue ("Far Party (9001)"); the
  // notification names the caller as the call sessions know it, and the mute list is asked
  // for the caller's number.
  testenv::run(app->services().notificationSettings->setMutePreference(QStringLiteral("1002"), MutePreference::silent));
  // Capturing starts before the call so that the line about muting cannot be missed.
  testenv::LogCapture logs;
  const int before = notifies().size();
  // Dials the queue itself because ring() always calls 1001.
  ASSERT_TRUE(bob.dial(QStringLiteral("9001")));
  ASSERT_TRUE(testenv::waitUntil([&] { return ringing(); }, 5s));
  ASSERT_TRUE(testenv::waitUntil([&] { return notifies().size() == before + 1; }, 5s));
  // The call keeps the queue's mark in its name; only the notification's text leaves it out.
  EXPECT_EQ(sip->currentCall()->remoteDisplayName(), QStringLiteral("Far Party (9001)"));
  EXPECT_EQ(notifies().last().toObject()["body"].toString(), "Far Party is calling you.");
  EXPECT_TRUE(testenv::waitUntil(
      [&] { return logs.contains(QStringLiteral("AudioService: Incoming call from 1002 is muted (silent)")); }, 5s));
  bob.hangup();
  EXPECT_TRUE(testenv::waitUntil([&] { return !sip->hasCurrentCall(); }, 5s));
}

}  // namespace
