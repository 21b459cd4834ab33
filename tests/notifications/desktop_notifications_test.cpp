// The freedesktop backend and the host's notification channels, against a fake
// notification server on a private bus.
#include <QDBusMessage>
#include <QJsonObject>
#include <QTest>
#include <gtest/gtest.h>

#include "platform/desktop_notifications.h"
#include "platform/method_channel.h"
#include "tests/support/private_bus.h"
#include "tests/support/test_env.h"

using platform::ChannelSide;
using platform::DesktopNotifications;
using platform::MethodChannel;
using platform::MethodResult;

namespace {

// Exercises the backend from both ends. Requests go in through the app side of the method
// channels, and the D-Bus calls they cause are read back from the fake server's record. Clicks,
// replies and dismissals run the other way, from the server through the backend to the "onAction"
// handler, which collects them in one list. Server, backend and engine do not exist until start()
// has run. Signals arrive asynchronously, so a test polls for the ones it expects and waits a
// fixed time for the ones that must not come.
class DesktopNotificationsTest : public ::testing::Test {
 protected:
  // Takes the server's capabilities as a comma-separated list, so a test can choose what the
  // server offers. The server is up before the backend connects. It returns void because the
  // ASSERT macros need that, which is why tests call it instead of getting a return value.
  void start(const QString& caps = testenv::FakeNotifyd::kDefaultCaps) {
    ASSERT_TRUE(bus.isRunning());
    server = std::make_unique<testenv::FakeNotifyd>(bus, caps);
    ASSERT_TRUE(server->isRunning());
    backend = std::make_unique<DesktopNotifications>(bus.connect("client"));
    engine = platform::Engine::create("notifications-test");
    platform::registerNotificationChannels(engine, backend.get());
    // The App's side: record every "onAction".
    MethodChannel(engine, "tesmo/notifications", ChannelSide::app)
        .setMethodCallHandler([this](platform::MethodCall call) -> QCoro::Task<MethodResult> {
          // The channel object is a temporary, yet later calls still arrive, so the registration
          // does not end with it. Methods other than "onAction" are answered with success and
          // leave no trace in the list.
          if (call.method == "onAction") actions.append(call.arguments.toMap());
          co_return MethodResult::success();
        });
  }
  // Runs before the members are destroyed, so the engine goes while the backend its channels were
  // given is still alive. Deleting null is harmless if start() never got as far as creating it.
  void TearDown() override { delete engine; }

  // Makes a fresh app-side channel for each call and blocks until the reply is in, so callers can
  // check the result on the next line.
  MethodResult invoke(const QString& channel, const QString& method, const QVariant& args = {}) {
    return testenv::run(MethodChannel(engine, channel, ChannelSide::app).invokeMethod(method, args));
  }
  MethodResult show(const QVariantMap& args) { return invoke("tesmo/notifications", "show", args); }
  // Gives an empty object when nothing was posted. Lookups on it then yield "" or 0, and a missing
  // notification shows up as a failed comparison.
  QJsonObject lastNotify() {
    const QJsonArray calls = server->callsNamed("Notify");
    return calls.isEmpty() ? QJsonObject() : calls.last().toObject();
  }
  // The number the server gave the notification, not the string id the app chose. The server's
  // signals are addressed by this number.
  uint serverIdOfLast() { return uint(lastNotify().value("id").toInt()); }

  // Declared first so that it is destroyed last, after the server and backend that use it.
  testenv::PrivateBus bus;
  std::unique_ptr<testenv::FakeNotifyd> server;
  std::unique_ptr<DesktopNotifications> backend;
  platform::Engine* engine = nullptr;
  QList<QVariantMap> actions;
};

TEST_F(DesktopNotificationsTest, ACallNotificationHasAnswerAndDeclineAndCanBeClosed) {
  start();
  const MethodResult shown = show({{"id", "incoming_call_1"}, {"title", "Incoming Call"},
                                   {"body", "Al <b>ice</b> is calling you."}, {"kind", "call"}});
  ASSERT_TRUE(shown.isSuccess());
  EXPECT_EQ(shown.value, QVariant(true));
  const QJsonObject notify = lastNotify();
  EXPECT_EQ(notify["summary"].toString(), "Incoming Call");
  // The server renders markup: a caller's name stays text.
  EXPECT_EQ(notify["body"].toString(), "Al &lt;b&gt;ice&lt;/b&gt; is calling you.");
  // The list alternates key and label, so six strings make three actions. "default" is the key for
  // a click on the notification itself.
  EXPECT_EQ(notify["actions"].toVariant().toStringList(),
            (QStringList{"ANSWER", "Answer", "DECLINE", "Decline", "default", "Show"}));
  EXPECT_EQ(notify["hints"]["category"].toString(), "call.incoming");
  // In the freedesktop protocol urgency 2 is critical and a timeout of 0 means no expiry, so a
  // ringing call stays on screen until something closes it.
  EXPECT_EQ(notify["hints"]["urgency"].toInt(), 2);
  EXPECT_EQ(notify["timeout"].toInt(), 0);
  EXPECT_EQ(backend->activeIds(), QStringList{"incoming_call_1"});

  EXPECT_EQ(invoke("tesmo/notifications", "close", QVariantMap{{"id", "incoming_call_1"}}).value, QVariant(true));
  ASSERT_EQ(server->callsNamed("CloseNotification").size(), 1);
  // The app closes by its own string id, and the backend has to translate that into the number
  // that Notify returned.
  EXPECT_EQ(server->callsNamed("CloseNotification")[0].toObject()["id"].toInt(), notify["id"].toInt());
  EXPECT_TRUE(backend->activeIds().isEmpty());
  // Closing what is not (or no longer) shown is fine.
  EXPECT_EQ(invoke("tesmo/notifications", "close", QVariantMap{{"id", "never-shown"}}).value, QVariant(true));
  // Still one: the unknown id was answered with true without a call to the server.
  EXPECT_EQ(server->callsNamed("CloseNotification").size(), 1);
}

TEST_F(DesktopNotificationsTest, BadArgumentsAndUnknownMethods) {
  start();
  struct Case {
    QString channel;
    QString method;
    QVariant args;
    MethodResult::Kind kind;
    // Compared for error rows alone, so the notImplemented rows leave it empty.
    QString message;
  };
  // The second row passes 42 as id. QVariant would readily convert that to "42", so the expected
  // error pins down that the id must really be a string. An argument that is no map at all counts
  // as one with its keys missing.
  const std::vector<Case> cases{
      {"tesmo/notifications", "show", QVariantMap{{"title", "t"}}, MethodResult::Kind::error, "Missing id/title"},
      {"tesmo/notifications", "show", QVariantMap{{"id", 42}, {"title", "t"}}, MethodResult::Kind::error, "Missing id/title"},
      {"tesmo/notifications", "show", QVariant("not a map"), MethodResult::Kind::error, "Missing id/title"},
      {"tesmo/notifications", "close", QVariantMap{}, MethodResult::Kind::error, "Missing id"},
      {"tesmo/notifications", "badge", QVariantMap{}, MethodResult::Kind::notImplemented, ""},
      {"tesmo/notification_permission", "openSettings", QVariant(), MethodResult::Kind::notImplemented, ""},
  };
  for (const auto& c : cases) {
    const MethodResult r = invoke(c.channel, c.method, c.args);
    EXPECT_EQ(r.kind, c.kind) << c.method;
    if (c.kind == MethodResult::Kind::error) {
      EXPECT_EQ(r.errorCode, "INVALID_ARGS") << c.method;
      EXPECT_EQ(r.errorMessage, c.message) << c.method;
    }
  }
  EXPECT_TRUE(server->callsNamed("Notify").isEmpty());
}

TEST_F(DesktopNotificationsTest, ChatOffersAnInlineReplyOnlyWhereTheServerHasOne) {
  for (const bool inlineReply : {true, false}) {
    SCOPED_TRACE(inlineReply);
    // Everything from the previous round must go first. The assignment in start() builds the new
    // server before it destroys the old one, so without this reset both would be on the bus
    // together. The engine is a raw pointer that start() overwrites, so it needs its own delete.
    // In the first round all three are still null.
    server.reset();
    backend.reset();
    delete engine;
    start(inlineReply ? "actions,body,inline-reply" : "actions,body");
    ASSERT_TRUE(show({{"id", "chat_t1"}, {"title", "Ann"}, {"body", "a <b>"}, {"kind", "chat"}, {"threadId", "t1"}}).isSuccess());
    const QJsonObject notify = lastNotify();
    EXPECT_EQ(notify["body"].toString(), "a <b>");  // no markup on this server: sent as is
    const QStringList expected = inlineReply ? QStringList{"default", "Open", "inline-reply", "Reply"}
                                             : QStringList{"default", "Open"};
    EXPECT_EQ(notify["actions"].toVariant().toStringList(), expected);
    // A hint that is absent reads as "", so the second round also passes when the hint is not sent
    // at all.
    EXPECT_EQ(notify["hints"]["x-kde-reply-placeholder-text"].toString(), inlineReply ? "Reply\u2026" : "");
    EXPECT_EQ(notify["hints"]["category"].toString(), "im.received");
  }
  // Only the exact kind "chat" is a chat notification.
  ASSERT_TRUE(show({{"id", "x"}, {"title", "T"}, {"kind", "Chat"}}).isSuccess());
  // The call buttons are what a kind other than "chat" gets, here on the loop's last server.
  EXPECT_EQ(lastNotify()["actions"].toVariant().toStringList().first(), "ANSWER");
}

TEST_F(DesktopNotificationsTest, TheSameIdReplacesItsNotification) {
  start();
  ASSERT_TRUE(show({{"id", "chat_t1"}, {"title", "Ann"}, {"body", "one"}, {"kind", "chat"}, {"threadId", "t1"}}).isSuccess());
  const int first = lastNotify()["id"].toInt();
  ASSERT_TRUE(show({{"id", "chat_t1"}, {"title", "Ann"}, {"body", "two"}, {"kind", "chat"}, {"threadId", "t1"}}).isSuccess());
  // The second Notify names the number that the first one returned, which makes the server update
  // that notification and keep its number. A 0 here would ask for a new one, and the user would
  // see two.
  EXPECT_EQ(lastNotify()["replaces"].toInt(), first);
  EXPECT_EQ(lastNotify()["id"].toInt(), first);
  EXPECT_EQ(backend->activeIds(), QStringList{"chat_t1"});
}

TEST_F(DesktopNotificationsTest, UserActionsReachTheAppWithTheNotificationTheyBelongTo) {
  start();
  ASSERT_TRUE(show({{"id", "incoming_call_7"}, {"title", "Incoming Call"}, {"kind", "call"}}).isSuccess());
  const uint callId = serverIdOfLast();
  ASSERT_TRUE(show({{"id", "chat_t1"}, {"title", "Ann"}, {"kind", "chat"}, {"threadId", "t1"}}).isSuccess());
  const uint chatId = serverIdOfLast();

  server->invokeAction(callId, "DECLINE");
  // The blanks around the text must survive the backend. Trimming is left to NotificationService.
  server->reply(chatId, "  on my way ");
  server->invokeAction(chatId, "default");
  ASSERT_TRUE(testenv::waitUntil([&] { return actions.size() == 3; }));
  // Order counts, and so does each key: a map without "text" is not equal to one with an empty
  // "text". The category follows from the kind, and "default" reaches the app under its own name.
  const QList<QVariantMap> expected{
      {{"id", "incoming_call_7"}, {"action", "DECLINE"}, {"category", "INCOMING_CALL"}, {"kind", "call"}, {"threadId", ""}, {"text", ""}},
      {{"id", "chat_t1"}, {"action", "REPLY"}, {"category", "CHAT_MESSAGE"}, {"kind", "chat"}, {"threadId", "t1"}, {"text", "  on my way "}},
      {{"id", "chat_t1"}, {"action", "default"}, {"category", "CHAT_MESSAGE"}, {"kind", "chat"}, {"threadId", "t1"}, {"text", ""}},
  };
  EXPECT_EQ(actions, expected);
}

TEST_F(DesktopNotificationsTest, ActionsFromOtherClientsOrOnClosedNotificationsAreIgnored) {
  start();
  ASSERT_TRUE(show({{"id", "incoming_call_1"}, {"title", "Incoming Call"}}).isSuccess());
  const uint id = serverIdOfLast();

  // Another program on the bus forges the server's signal.
  QDBusConnection forger = bus.connect("forger");
  QDBusMessage forged = QDBusMessage::createSignal(DesktopNotifications::kPath, DesktopNotifications::kInterface, "ActionInvoked");
  // Path, interface, signal name and id all match a real click, and the notification is still
  // open. The sender is the one thing left by which the backend can reject it.
  forged << id << QString("ANSWER");
  ASSERT_TRUE(forger.send(forged));

  server->dismiss(id);
  // The backend must have handled the dismissal before the late click is sent, or the click would
  // meet a notification that is still active.
  ASSERT_TRUE(testenv::waitUntil([&] { return backend->activeIds().isEmpty(); }));
  server->invokeAction(id, "ANSWER");  // a late click on the closed notification
  server->invokeAction(id + 100, "ANSWER");  // someone else's notification
  // Something that must not happen cannot be polled for, so this gives the signals above time to
  // arrive.
  QTest::qWait(300);
  EXPECT_TRUE(actions.isEmpty());
}

TEST_F(DesktopNotificationsTest, PermissionIsARunningNotificationService) {
  start();
  for (const QString method : {"checkPermission", "requestPermission"}) {
    EXPECT_EQ(invoke("tesmo/notification_permission", method).value, QVariant(true)) << method;
  }
  server->stop();
  // Polled because the backend may learn of the server's exit a little after stop() returns.
  ASSERT_TRUE(testenv::waitUntil([&] { return invoke("tesmo/notification_permission", "checkPermission").value == QVariant(false); }));
  EXPECT_EQ(invoke("tesmo/notification_permission", "requestPermission").value, QVariant(false));
  // Without a server nothing is posted and "show" answers false.
  const MethodResult shown = show({{"id", "incoming_call_2"}, {"title", "Incoming Call"}});
  // A missing server is a normal outcome: the call succeeds and carries false, unlike the bad
  // arguments above, which give an error.
  EXPECT_TRUE(shown.isSuccess());
  EXPECT_EQ(shown.value, QVariant(false));
}

TEST_F(DesktopNotificationsTest, AClosePendingWhileTheShowIsInFlightStillCloses) {
  start();
  bool shown = false;
  // The captures live in the lambda object, not in the coroutine, so the lambda needs a name that
  // outlives the task. Calling a temporary lambda would leave the coroutine with dangling
  // references.
  auto showTask = [&]() -> QCoro::Task<void> {
    co_await backend->show({"incoming_call_3", "Incoming Call", "b", "call", "", {}});
    shown = true;
  };
  // A QCoro task starts running at once, up to its first suspension, so the show is already under
  // way when close is called below.
  auto task = showTask();
  testenv::run(backend->close("incoming_call_3"));
  ASSERT_TRUE(testenv::waitUntil([&] { return shown; }));
  // CloseNotification needs the server's number, which is known only once Notify has been
  // answered. The close must therefore still take effect after that reply, and exactly once.
  ASSERT_TRUE(testenv::waitUntil([&] { return server->callsNamed("CloseNotification").size() == 1; }));
  EXPECT_TRUE(backend->activeIds().isEmpty());
}

}  // namespace
