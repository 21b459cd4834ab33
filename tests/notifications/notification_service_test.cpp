// NotificationService end to end: call events in, the host channel and the freedesktop
// backend in between, a fake notification server on a private bus at the far end.
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "platform/desktop_notifications.h"
#include "platform/method_channel.h"
#include "platform/preferences.h"
#include "tesmo_desktop/core/alerting/notification_service.h"
#include "tesmo_desktop/core/alerting/notification_settings_service.h"
#include "tests/support/fake_call_source.h"
#include "tests/support/private_bus.h"
#include "tests/support/test_env.h"

using tesmo::CallNotificationIntent;
using tesmo::CallStatus;
using tesmo::NotificationService;

namespace {

// Publishes call events and checks what reaches the fake server, then sends clicks back and checks
// which callbacks the service runs. Outward the path is service, channel, backend, server, and a
// click takes it in reverse. The callbacks write to one shared log, so a test can check their
// order as well as their presence. start() is separate from SetUp() so that a test can change
// preferences before the service exists.
class NotificationServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Some tests write to the process-wide Preferences, so each test begins with a reset and does
    // not depend on the one before it.
    testenv::resetStores();
    ASSERT_TRUE(bus.isRunning());
    ASSERT_TRUE(server.isRunning());
  }
  // The backend and its channels are in place before the service, which talks to them through the
  // engine.
  void start() {
    backend = std::make_unique<platform::DesktopNotifications>(bus.connect("client"));
    engine = platform::Engine::create("notification-service-test");
    platform::registerNotificationChannels(engine, backend.get());
    settings = std::make_unique<tesmo::NotificationSettingsService>();
    service = std::make_unique<NotificationService>(&calls, settings.get(), engine);
    // Looked up when the service asks, so tests may fill identities after start(). An id that is
    // not in the hash gives "", which callerLabel turns into "Unknown".
    service->setRemoteIdentity([this](const tesmo::CallEvent& e) { return identities.value(e.callId); });
    // The two callbacks are told apart by position alone: answer first, then decline.
    service->setCallActions({[this](const QString& id) { log << "answer " + id; },
                             [this](const QString& id) { log << "decline " + id; }});
    // Show comes first and focus second. Both are coroutines that finish at once, so the log shows
    // the order in which the service starts them.
    service->setWindowActions({[this]() -> QCoro::Task<void> { log << "show window"; co_return; },
                               [this]() -> QCoro::Task<void> { log << "focus window"; co_return; }});
    service->onChatOpen = [this](const QString& thread) { log << "open " + thread; };
    service->onChatReply = [this](const QString& thread, const QString& text) { log << "reply " + thread + ":" + text; };
  }
  void TearDown() override {
    // The service was given the engine and has to go before it.
    service.reset();
    delete engine;
  }

  QJsonArray notifies() { return server.callsNamed("Notify"); }
  QJsonArray closes() { return server.callsNamed("CloseNotification"); }
  // Publishes an incoming call and waits for its notification on the server.
  uint ring(const QString& callId) {
    const int before = notifies().size();
    calls.publish(CallStatus::incoming, callId);
    // Waits for one more than before, so ring() works repeatedly: with one notification already
    // posted, it waits for the second. EXPECT is used because ASSERT cannot appear in a function
    // that returns a value.
    EXPECT_TRUE(testenv::waitUntil([&] { return notifies().size() == before + 1; }));
    return uint(notifies().last().toObject()["id"].toInt());
  }
  // What the host would send for a click, straight over the channel.
  void hostAction(const QVariantMap& args) {
    // Bypasses the backend and its own check of the id, so the service has to judge the action
    // itself. It blocks until the service has answered.
    testenv::run(platform::MethodChannel(engine, "tesmo/notifications", platform::ChannelSide::host).invokeMethod("onAction", args));
  }

  testenv::PrivateBus bus;
  // Initialised from bus, so it must stay declared after it. It has the default capabilities,
  // which include inline replies.
  testenv::FakeNotifyd server{bus};
  std::unique_ptr<platform::DesktopNotifications> backend;
  platform::Engine* engine = nullptr;
  testenv::FakeCallSource calls;
  QHash<QString, QString> identities;
  std::unique_ptr<tesmo::NotificationSettingsService> settings;
  std::unique_ptr<NotificationService> service;
  QStringList log;
};

TEST_F(NotificationServiceTest, AnIncomingCallIsAnnouncedAndTheNotificationClosesOnConnect) {
  start();
  identities["call-1"] = "\"Alice Example\" <sip:1001@pbx.example>";
  const uint id = ring("call-1");
  const QJsonObject notify = notifies().last().toObject();
  EXPECT_EQ(notify["summary"].toString(), "Incoming Call");
  EXPECT_EQ(notify["body"].toString(), "Alice Example is calling you.");
  // Compares the first two key and label pairs and leaves out whatever follows them.
  EXPECT_EQ(notify["actions"].toVariant().toStringList().mid(0, 4), (QStringList{"ANSWER", "Answer", "DECLINE", "Decline"}));
  ASSERT_TRUE(service->activeCallNotificationId());
  EXPECT_TRUE(service->activeCallNotificationId()->startsWith("incoming_call_"));

  calls.publish(CallStatus::connected, "call-1");
  ASSERT_TRUE(testenv::waitUntil([&] { return closes().size() == 1; }));
  // The close must carry the number handed out for this very notification.
  EXPECT_EQ(uint(closes()[0].toObject()["id"].toInt()), id);
  EXPECT_FALSE(service->activeCallNotificationId());
}

TEST_F(NotificationServiceTest, AnswerAnswersTheCallItWasShownForAfterShowingTheWindow) {
  start();
  const uint id = ring("call-1");
  server.invokeAction(id, "ANSWER");
  ASSERT_TRUE(testenv::waitUntil([&] { return log.contains("answer call-1"); }));
  // The whole list is compared, so an answer given before the window is up would fail here.
  EXPECT_EQ(log, (QStringList{"show window", "focus window", "answer call-1"}));
}

TEST_F(NotificationServiceTest, DeclineDeclinesWithoutShowingTheWindow) {
  start();
  const uint id = ring("call-1");
  server.invokeAction(id, "DECLINE");
  ASSERT_TRUE(testenv::waitUntil([&] { return !log.isEmpty(); }));
  // Leaves time for a window callback that wrongly follows the decline to reach the log.
  QTest::qWait(50);
  EXPECT_EQ(log, QStringList{"decline call-1"});
}

TEST_F(NotificationServiceTest, AStaleAnswerNeverAnswersALaterCall) {
  start();
  const uint first = ring("call-1");
  // Copied now because the service forgets the id when the call ends.
  const QString firstAppId = *service->activeCallNotificationId();
  calls.publish(CallStatus::ended, "call-1");
  ASSERT_TRUE(testenv::waitUntil([&] { return closes().size() == 1; }));
  // A second call has to be ringing, or there would be nothing for the stale clicks to answer by
  // mistake.
  const uint second = ring("call-2");

  // A click that reaches the server after the close (the backend has forgotten it) ...
  server.invokeAction(first, "ANSWER");
  // ... and one that the host had already sent off before the close.
  QSignalSpy stale(service.get(), &NotificationService::staleCallAction);
  hostAction({{"id", firstAppId}, {"action", "ANSWER"}, {"category", "INCOMING_CALL"}, {"kind", "call"}});
  hostAction({{"action", "DECLINE"}, {"category", "INCOMING_CALL"}, {"kind", "call"}});  // no id at all
  QTest::qWait(200);
  EXPECT_FALSE(log.contains("answer call-2"));
  EXPECT_FALSE(log.contains("decline call-2"));
  // One for the outdated id and one for the missing id. The click sent through the server adds
  // nothing, as it does not get as far as the service.
  EXPECT_EQ(stale.count(), 2);

  // Turning stale clicks away must not block the real one for the call that is ringing now.
  server.invokeAction(second, "ANSWER");
  EXPECT_TRUE(testenv::waitUntil([&] { return log.contains("answer call-2"); }));
}

TEST_F(NotificationServiceTest, TheBodyFollowsTheCallerIdSetting) {
  platform::Preferences::instance().setBool("notif_show_caller_id", false);
  start();
  // The name is known, so the neutral text below comes from the setting and not from a missing
  // identity.
  identities["call-1"] = "\"Alice\" <sip:1001@pbx.example>";
  ring("call-1");
  EXPECT_EQ(notifies().last().toObject()["body"].toString(), "You have an incoming call.");
  EXPECT_EQ(notifies().last().toObject()["summary"].toString(), "Incoming Call");

  const std::vector<std::pair<QString, QString>> labels{
      {"\"Alice Example\" <sip:1001@pbx.example>", "Alice Example"},
      {"Bob <sips:1002@pbx.example>", "Bob"},
      {"<sip:+4930123@pbx.example;transport=ws>", "+4930123"},
      {"\"\" <sip:1003@pbx.example>", "1003"},
      {"sip:1004@pbx.example", "1004"},
      {"<sip:pbx.example>", "Unknown"},
      {"", "Unknown"},
  };
  for (const auto& [identity, label] : labels) EXPECT_EQ(NotificationService::callerLabel(identity), label) << identity;
}

TEST_F(NotificationServiceTest, WithDesktopNotificationsOffNothingIsPostedButAnEarlierOneStillCloses) {
  start();
  ring("call-1");
  testenv::run(settings->setDesktopEnabled(false));
  calls.publish(CallStatus::incoming, "call-2");
  QTest::qWait(150);
  // The one from call-1, posted before the setting was turned off.
  EXPECT_EQ(notifies().size(), 1);
  calls.publish(CallStatus::failed, "call-2");
  // The close can only concern call-1's notification, since call-2 never had one, although the
  // last event names call-2. The setting stops new notifications and must not strand one that is
  // already on screen.
  EXPECT_TRUE(testenv::waitUntil([&] { return closes().size() == 1; }));
}

TEST_F(NotificationServiceTest, ASecondRingReplacesTheRememberedNotification) {
  start();
  const uint first = ring("call-1");
  const uint second = ring("call-2");
  calls.publish(CallStatus::ended, "call-2");
  ASSERT_TRUE(testenv::waitUntil([&] { return closes().size() == 1; }));
  // What is replaced is the service's memory, not the notification on the server: the two calls
  // have different numbers there, and the close goes to the later one.
  EXPECT_EQ(uint(closes()[0].toObject()["id"].toInt()), second);
  EXPECT_NE(first, second);
}

TEST_F(NotificationServiceTest, ChatNotificationsReplyAndOpenTheirThread) {
  start();
  testenv::run(service->showChatNotification("Ann", "Hello there", "t1"));
  // Needs no polling, because the task has finished only after the notification was posted.
  ASSERT_EQ(notifies().size(), 1);
  const uint id = uint(notifies()[0].toObject()["id"].toInt());
  EXPECT_EQ(notifies()[0].toObject()["summary"].toString(), "Ann");
  EXPECT_TRUE(notifies()[0].toObject()["actions"].toVariant().toStringList().contains("inline-reply"));

  // Sent before the real reply, so if blanks were passed on they would come first in the log.
  server.reply(id, "   ");
  server.reply(id, "  on my way  ");
  ASSERT_TRUE(testenv::waitUntil([&] { return !log.isEmpty(); }));
  QTest::qWait(50);
  EXPECT_EQ(log, QStringList{"reply t1:on my way"});  // trimmed, blanks ignored, no window

  log.clear();
  server.invokeAction(id, "default");
  ASSERT_TRUE(testenv::waitUntil([&] { return log.contains("open t1"); }));
  EXPECT_EQ(log, (QStringList{"show window", "focus window", "open t1"}));

  // A thread without id still opens (the chat list).
  log.clear();
  hostAction({{"action", "default"}, {"category", "CHAT_MESSAGE"}, {"kind", "chat"}});
  // The missing threadId arrives as an empty string. It can be read without waiting because
  // hostAction() blocks.
  EXPECT_EQ(log.last(), "open ");
}

TEST_F(NotificationServiceTest, ChatNotificationsCanBeOff) {
  platform::Preferences::instance().setBool("notif_chat_enabled", false);
  start();
  testenv::run(service->showChatNotification("Ann", "Hello", "t1"));
  // Gives an unwanted notification time to reach the server before the check.
  QTest::qWait(100);
  EXPECT_TRUE(notifies().isEmpty());
}

TEST_F(NotificationServiceTest, IntentsOfActionIds) {
  // The match is exact, so "answer" in lower case gives none. The long Apple identifier is what
  // macOS reports for a click on the notification itself, and so it means the same as "default".
  const std::vector<std::pair<QString, CallNotificationIntent>> cases{
      {"ANSWER", CallNotificationIntent::answer},
      {"DECLINE", CallNotificationIntent::decline},
      {"default", CallNotificationIntent::show},
      {"com.apple.UNNotificationDefaultActionIdentifier", CallNotificationIntent::show},
      {"answer", CallNotificationIntent::none},
      {"", CallNotificationIntent::none},
  };
  for (const auto& [action, intent] : cases) EXPECT_EQ(NotificationService::callNotificationIntent(action), intent) << action;
}

}  // namespace
