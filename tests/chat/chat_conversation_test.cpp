// The customer chat's rules for the open conversation without a network: who the assignment
// names, what is refused before anything is sent (and with which text), where a customer
// message alerts the agent (toast, desktop notification or nothing), how messages of the
// open conversation are merged, and who wrote an agent message.
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "platform/method_channel.h"
#include "platform/preferences.h"
#include "tesmo_desktop/core/alerting/notification_service.h"
#include "tesmo_desktop/core/alerting/notification_settings_service.h"
#include "tesmo_desktop/core/realtime/socket_service.h"
#include "tesmo_desktop/core/l10n/app_localizations.h"
#include "tesmo_desktop/features/chat/chat_wiring.h"
#include "tesmo_desktop/features/chat/services/chat_service.h"
#include "tests/chat/chat_json.h"
#include "tests/chat/chat_service_access.h"
#include "tests/realtime/fake_sip_status.h"
#include "tests/support/test_env.h"

namespace {

using namespace tesmo;
using Outcome = ChatService::QuickReplyOutcome;

const ChatIdentity kAlice{"1001", "alice", "alice@tenant.example", "Alice Archer", "tenant.example"};

// What the host receives on the notification channel.
QList<QVariantMap>& shownNotifications() {
  static QList<QVariantMap> shown;
  return shown;
}
QCoro::Task<platform::MethodResult> recordShow(platform::MethodCall call) {
  if (call.method == QLatin1String("show")) shownNotifications() << call.arguments.toMap();
  co_return platform::MethodResult::success(true);
}

ChatThread website(const QString& clientId, const QStringList& assigned = {}) {
  ChatThread t;
  t.channel = ChatChannel::website;
  t.clientId = clientId;
  t.email = clientId + "@example.org";
  t.username = "Customer " + clientId;
  t.id = "website:" + clientId + ":" + t.email;
  t.assignedAgents = assigned;
  return t;
}

TEST(ChatAssignment, EntriesNameTheAgentByWholeParts) {
  const ChatIdentity ten{"10", "ann", "ann@x.example", "Ann Lee", "h"};
  const struct {
    const char* entry;
    bool names;
  } rows[] = {
      {"10-Agent-ann-ann@x.example-h", true},               // the agent key
      {R"( ["10"] )", true},                                 // the extension alone
      {"10-agent-someone-else@y-h", true},                   // the extension's key
      {"101-Agent-bob-bob@x.example-h", false},              // another extension that begins alike
      {"1010", false},
      {"ANN@X.EXAMPLE", true},                               // the e-mail alone, any case
      {"1002-Agent-ann-ann@x.example-h", true},              // the e-mail as a part of a key
      {"1002-Agent-jo-joann@x.example-h", false},            // not inside a longer address
      {"1002-Agent-jo-ann@x.example.org-h", false},
      {"   ", false},
  };
  for (const auto& r : rows) EXPECT_EQ(ChatService::entryNamesIdentity(r.entry, ten), r.names) << r.entry;

  // Without an e-mail the agent is named by the extension only, never by an empty part.
  const ChatIdentity noMail{"10", "ann", "", "Ann Lee", "h"};
  EXPECT_FALSE(ChatService::entryNamesIdentity("1002-Agent-bob--h", noMail));
  EXPECT_TRUE(ChatService::entryNamesIdentity("10-Agent-ann--h", noMail));

  ChatThread t = website("c1", {"101-Agent-x", R"( ["10-Agent-ann-ann@x.example-h"] )", "10"});
  EXPECT_TRUE(ChatService::isIdentityAssigned(t, ten));
  EXPECT_EQ(ChatService::assignedEntryFor(t, ten), std::optional<QString>("10-Agent-ann-ann@x.example-h"));
  t.assignedAgents = {"101-Agent-x", "1010"};
  EXPECT_FALSE(ChatService::isIdentityAssigned(t, ten));
  EXPECT_EQ(ChatService::assignedEntryFor(t, ten), std::nullopt);

  // The server's text rule, until it no longer changes what is sent.
  EXPECT_EQ(ChatService::cleanMessage("  <b>Hi</b>; there -- ok "), "bHi/b there  ok");
  EXPECT_EQ(ChatService::cleanMessage("-;-"), "");
  EXPECT_TRUE(ChatService::isTeamNotificationId("team:r1|9001|k"));
  EXPECT_FALSE(ChatService::isTeamNotificationId("website:team:x"));
}

class ChatConversationUnit : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::resetStores();
    shownNotifications().clear();
    engine = platform::Engine::create(QStringLiteral("chat-unit"));
    platform::MethodChannel(engine, NotificationService::kChannel, platform::ChannelSide::host).setMethodCallHandler(&recordShow);
    build();
  }
  // The services over the stored notification settings.
  void build() {
    chat.reset();
    notifications.reset();
    settings = std::make_unique<NotificationSettingsService>();
    notifications = std::make_unique<NotificationService>(nullptr, settings.get(), engine);
    chat = std::make_unique<ChatService>(notifications.get(), &sip, &socket);
  }
  void TearDown() override {
    chat.reset();
    notifications.reset();
    delete engine;
  }
  void deliver(const char* event, const char* payloadJson) {
    socket.handleInbound(QString::fromUtf8(event), QJsonDocument::fromJson(QByteArray("[") + payloadJson + "]").array());
  }
  // Lists a conversation the way a queue event does.
  void listThread(const ChatThread& t, const char* extra = "") {
    const QString json = QStringLiteral(R"({"id":"%1","email":"%2","username":"%3","assigned_agent":%4%5})")
                             .arg(t.clientId, t.email, t.username,
                                  QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(t.assignedAgents)).toJson(QJsonDocument::Compact)),
                                  QString::fromUtf8(extra));
    deliver("queue", json.toUtf8().constData());
  }

  testenv::FakeSipStatus sip{"tenant.example", "1001"};
  SocketService socket{&sip};  // never connected: every emit is refused
  std::unique_ptr<NotificationSettingsService> settings;
  platform::Engine* engine = nullptr;
  std::unique_ptr<NotificationService> notifications;
  std::unique_ptr<ChatService> chat;
};

TEST_F(ChatConversationUnit, RefusalsComeBeforeAnythingIsSentAndNameTheReason) {
  QSignalSpy changed(chat.get(), &ChatService::changed);
  EXPECT_FALSE(chat->sendMessage("Hello"));  // no agent, no conversation: nothing at all
  ChatServiceTestAccess::signIn(*chat, kAlice);
  EXPECT_FALSE(chat->sendMessage("Hello"));
  EXPECT_FALSE(chat->assignSelectedThread({ChatAgent{"1002"}}));
  EXPECT_EQ(changed.size(), 0);

  ChatThread t = website("c1");
  ChatServiceTestAccess::open(*chat, t);
  EXPECT_FALSE(chat->sendMessage("   "));  // spaces only: nothing, nobody told
  EXPECT_EQ(changed.size(), 0);

  const struct {
    QStringList assigned;
    QString text;
    QString error;
  } sends[] = {
      {{}, QString(1001, 'a'), ChatService::kTooLongText},
      // The limit counts what is sent: five removed "<" leave 1000 characters.
      {{}, "<<<<<" + QString(1000, 'a'), ChatService::kMustBeAssignedText},
      {{"1002-Agent-bob-bob@tenant.example-h"}, "Hi", ChatService::kNotAssignedText},
      {{"10011-Agent-x"}, "Hi", ChatService::kNotAssignedText},
      {{"1001"}, "Hi", ChatService::kNotConnectedText},  // allowed; the channel is down, nothing queued
  };
  for (const auto& s : sends) {
    t.assignedAgents = s.assigned;
    ChatServiceTestAccess::open(*chat, t);
    EXPECT_FALSE(chat->sendMessage(s.text)) << s.error;
    EXPECT_EQ(chat->error(), s.error);
    EXPECT_TRUE(chat->messages().isEmpty());  // no echo without a sent message
  }

  // Assignment: an empty choice, oneself as a plain agent, and two agents without e-mail
  // addresses who are not the same person.
  t.assignedAgents = {"1001"};
  ChatServiceTestAccess::open(*chat, t);
  EXPECT_FALSE(chat->assignSelectedThread({}));
  EXPECT_EQ(chat->error(), ChatService::kNoAgentText);
  EXPECT_FALSE(chat->assignSelectedThread({ChatAgent{"2000", "", "alice@tenant.example"}}));
  EXPECT_EQ(chat->error(), ChatService::kSelfAssignText);
  EXPECT_FALSE(chat->takeSelectedThread());
  EXPECT_EQ(chat->error(), ChatService::kSelfAssignText);
  ChatServiceTestAccess::signIn(*chat, ChatIdentity{"1001", "alice", "", "Alice Archer", "tenant.example"});
  EXPECT_FALSE(chat->assignSelectedThread({ChatAgent{"2000", "", ""}}));
  EXPECT_EQ(chat->error(), ChatService::kNotConnectedText);  // past the self test
  ChatServiceTestAccess::signIn(*chat, kAlice);

  // Resolving asks for the full agent key; the extension alone is not enough for a plain agent.
  ChatServiceTestAccess::open(*chat, t);
  chat->resolveSelectedThread();
  EXPECT_EQ(chat->error(), ChatService::kNotAssignedText);
  t.assignedAgents = {kAlice.agentKey()};
  ChatServiceTestAccess::open(*chat, t);
  chat->resolveSelectedThread();  // allowed, but the channel is down: the conversation stays open
  EXPECT_EQ(chat->error(), ChatService::kNotConnectedText);
  ASSERT_TRUE(chat->selectedThread().has_value());
  EXPECT_EQ(chat->selectedThread()->roomStatus, ChatRoomStatus::fresh);

  // Settings are kept only when the request went out.
  const ChatSettings before = chat->settings();
  EXPECT_FALSE(chat->saveChatSettings("b", true, "chatgpt", "ops@x", "tok", false, "gem"));
  EXPECT_EQ(chat->settings(), before);
}

TEST_F(ChatConversationUnit, QuickRepliesSayWhyTheyWereNotSent) {
  EXPECT_EQ(chat->sendQuickReply("website:c1:c1@example.org", "Hi"), Outcome::unavailable);  // no agent yet
  ChatServiceTestAccess::signIn(*chat, kAlice);
  listThread(website("c1", {"1001"}));
  listThread(website("c2", {"1002"}));
  const struct {
    const char* thread;
    QString text;
    Outcome outcome;
  } rows[] = {
      {"team:room-1|9001|k", "Hi", Outcome::notListed},  // team chat has no such room
      {"website:c1:c1@example.org", " <> ", Outcome::empty},
      {"website:c1:c1@example.org", QString(1001, 'x'), Outcome::tooLong},
      {"website:gone:gone@example.org", "Hi", Outcome::notListed},
      {"website:c2:c2@example.org", "Hi", Outcome::notAssigned},
      {"website:c1:c1@example.org", QString(1000, 'x'), Outcome::channelDown},
  };
  for (const auto& r : rows) EXPECT_EQ(chat->sendQuickReply(r.thread, r.text), r.outcome) << r.thread;
  EXPECT_EQ(chat->threads().size(), 2);
  for (const ChatThread& t : chat->threads()) EXPECT_TRUE(t.lastMessage.isEmpty());

  // Each reason has its own text in the user's language; a sent reply has none.
  for (const char* lang : {"en", "de", "ja"}) {
    const auto l10n = lookupAppLocalizations(AppLocale::language(QString::fromLatin1(lang)));
    EXPECT_TRUE(quickReplyFailureText(Outcome::sent, *l10n).isEmpty());
    QSet<QString> texts;
    for (Outcome o : {Outcome::unavailable, Outcome::empty, Outcome::tooLong, Outcome::notListed, Outcome::notAssigned,
                      Outcome::channelDown}) {
      texts.insert(quickReplyFailureText(o, *l10n));
    }
    EXPECT_EQ(texts.size(), 6) << lang;
    EXPECT_FALSE(texts.contains(QString())) << lang;
  }
  EXPECT_EQ(lookupAppLocalizations(AppLocale::language("de"))->chatReplyNotSentTitle(), "Antwort nicht gesendet");
}

TEST_F(ChatConversationUnit, AlertsFollowWhereTheAgentIsLooking) {
  ChatServiceTestAccess::signIn(*chat, kAlice);
  deliver("queueChatSettings", R"({"enableOwner":true,"defaultChatSound":3})");
  QList<ChatToastEvent> toasts;
  QObject::connect(chat.get(), &ChatService::chatToast, [&toasts](const ChatToastEvent& e) { toasts << e; });
  // The conversation is listed first (its later events may carry another room id).
  deliver("queue", R"({"id":"wv-1","email":"anna@x","username":"Anna","referenceName":"Schmidt GmbH","roomID":"r-1"})");
  ChatServiceTestAccess::open(*chat, website("open"));
  const QString listedId = "website:wv-1:anna@x:r-1";

  struct Row {
    bool visible, focused, chatPage;
    const char* message;
    bool toast;
    const char* notified;  // body of the desktop notification, or none
  };
  const Row rows[] = {
      {true, true, true, "Hello", true, nullptr},
      {true, false, true, "Hello", false, "Hello"},  // chat page open, window not focused
      {true, true, false, "Hello", false, "Hello"},
      {false, false, false, "Hello", false, "Hello"},
      {true, true, true, "", false, nullptr},  // no text: nothing
      {false, false, false, "chat_file_upload/website/anna/1-offer.pdf", false, "Attachment received"},
      {true, true, true, "chat_file_upload/website/anna/1-offer.pdf", true, nullptr},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.message);
    toasts.clear();
    shownNotifications().clear();
    chat->setWindowVisible(r.visible);
    chat->setWindowFocused(r.focused);
    chat->setChatVisible(r.chatPage);
    deliver("queue", QStringLiteral(R"({"id":"wv-1","email":"anna@x","roomID":"r-2","message":"%1"})").arg(r.message).toUtf8());
    if (r.toast) {
      ASSERT_EQ(toasts.size(), 1);
      EXPECT_EQ(toasts.first(), (ChatToastEvent{"Schmidt GmbH", r.message[0] == 'c' ? "Attachment received" : r.message, listedId,
                                                "sounds/chat4.mp3"}));
    } else {
      EXPECT_TRUE(toasts.isEmpty());
    }
    if (r.notified) {
      ASSERT_TRUE(testenv::waitUntil([] { return shownNotifications().size() == 1; }));
      const QVariantMap shown = shownNotifications().first();
      EXPECT_EQ(shown.value("id").toString(), "chat_" + listedId);
      EXPECT_EQ(shown.value("title").toString(), "Schmidt GmbH");
      EXPECT_EQ(shown.value("body").toString(), r.notified);
      EXPECT_EQ(shown.value("kind").toString(), "chat");
      EXPECT_EQ(shown.value("threadId").toString(), listedId);
    } else {
      QTest::qWait(30);
      EXPECT_TRUE(shownNotifications().isEmpty());
    }
  }

  // The open conversation: a customer message alerts only while the window is hidden; the
  // agent's and the AI's messages never do.
  ChatServiceTestAccess::open(*chat, website("wv-9"));
  const struct {
    bool visible;
    const char* sender;
    const char* isAi;
    bool notified;
  } open[] = {{true, "Nina-Client", "false", false},
              {false, "Nina-Client", "false", true},
              {false, "System-Status", "false", true},
              {false, "1002-Agent", "false", false},
              {false, "Bot", "true", false}};
  int uid = 0;
  for (const auto& o : open) {
    SCOPED_TRACE(o.sender);
    shownNotifications().clear();
    toasts.clear();
    chat->setWindowVisible(o.visible);
    chat->setWindowFocused(false);
    deliver("queue", QStringLiteral(R"({"id":"wv-9","email":"wv-9@example.org","uid":"u%1","sender_username":"%2",)"
                                    R"("isAI":%3,"message":"Are you there?"})")
                         .arg(++uid)
                         .arg(o.sender, o.isAi)
                         .toUtf8());
    if (o.notified) {
      ASSERT_TRUE(testenv::waitUntil([] { return shownNotifications().size() == 1; }));
      EXPECT_EQ(shownNotifications().first().value("body").toString(), "Are you there?");
      EXPECT_EQ(shownNotifications().first().value("threadId").toString(), "website:wv-9:wv-9@example.org");
    } else {
      QTest::qWait(30);
      EXPECT_TRUE(shownNotifications().isEmpty());
    }
    EXPECT_TRUE(toasts.isEmpty());
  }
  EXPECT_EQ(chat->messages().size(), 5);

  // Chat notifications switched off: no desktop notification either.
  platform::Preferences::instance().setBool(NotificationSettingsService::kChatEnabledKey, false);
  build();
  ASSERT_FALSE(settings->chatEnabled());
  shownNotifications().clear();
  chat->setWindowVisible(false);
  deliver("queue", R"({"id":"wv-5","email":"e@x","message":"Hello"})");
  QTest::qWait(50);
  EXPECT_TRUE(shownNotifications().isEmpty());
  EXPECT_EQ(chat->threads().size(), 1);
}

TEST_F(ChatConversationUnit, MessagesOfTheOpenConversation) {
  ChatServiceTestAccess::signIn(*chat, kAlice);
  listThread(website("c1"));
  ChatServiceTestAccess::open(*chat, chat->threads().first());
  QSignalSpy changed(chat.get(), &ChatService::changed);
  deliver("queue", R"({"id":"c1","email":"c1@example.org","uid":"m2","time":1700000200,"sender_username":"Nina-Client",
                       "message":"second","agent_unread":4,"allocated_room":"ACTIVE"})");
  deliver("queue", R"({"id":"c1","email":"c1@example.org","uid":"m1","time":1700000100,"sender_username":"Nina-Client","message":"first"})");
  deliver("queue", R"({"id":"c1","email":"c1@example.org","uid":"m1","time":1700000100,"sender_username":"Nina-Client","message":"first"})");
  deliver("queue", R"({"id":"c1","email":"c1@example.org","uid":"m3","time":1700000300,"sender_username":"Nina-Client","message":"",
                       "allocated_room":"ACTIVE"})");
  // Another conversation's message touches only the list.
  deliver("queue", R"({"id":"c2","email":"c2@example.org","uid":"x","message":"elsewhere"})");
  EXPECT_EQ(changed.size(), 5);
  QStringList texts;
  for (const ChatMessage& m : chat->messages()) texts << m.text;
  EXPECT_EQ(texts, (QStringList{"first", "second"}));  // by time, no repeat, nothing empty
  EXPECT_EQ(chat->messages().first().role, ChatMessageRole::client);
  EXPECT_EQ(chat->messages().first().senderName, "Nina");
  // The open conversation follows the events (the state of the last), its identity stays.
  ASSERT_TRUE(chat->selectedThread().has_value());
  EXPECT_EQ(chat->selectedThread()->roomStatus, ChatRoomStatus::active);
  EXPECT_EQ(chat->selectedThread()->username, "Customer c1");
  EXPECT_EQ(chat->threads().size(), 2);

  chat->clearSelection();
  EXPECT_FALSE(chat->selectedThread().has_value());
  EXPECT_TRUE(chat->messages().isEmpty());
  EXPECT_EQ(chat->historyOffset(), 0);
}

TEST_F(ChatConversationUnit, OpeningByIdShowsTheChatPageAndWaitsForTheList) {
  int opened = 0;
  chat->onOpenChat = [&opened] { ++opened; };
  testenv::run(chat->selectThreadById(""));
  EXPECT_EQ(opened, 1);
  EXPECT_TRUE(chat->pendingThreadId().isEmpty());
  testenv::run(chat->selectThreadById("team:room-7|9001|k"));  // team chat's own
  EXPECT_EQ(opened, 2);
  EXPECT_TRUE(chat->pendingThreadId().isEmpty());
  testenv::run(chat->selectThreadById("website:later:later@example.org"));
  EXPECT_EQ(chat->pendingThreadId(), "website:later:later@example.org");
  EXPECT_FALSE(chat->selectedThread().has_value());
  chat->clear();  // the sign-out keeps the request
  EXPECT_EQ(chat->pendingThreadId(), "website:later:later@example.org");

  // Only the layout that installed the callback removes it.
  QObject first;
  QObject second;
  chat->setOpenChatHandler(&first, [&opened] { opened += 10; });
  chat->setOpenChatHandler(&second, [&opened] { opened += 100; });
  chat->clearOpenChatHandler(&first);
  ASSERT_TRUE(chat->onOpenChat);
  chat->onOpenChat();
  EXPECT_EQ(opened, 103);
  chat->clearOpenChatHandler(&second);
  EXPECT_FALSE(chat->onOpenChat);
}

TEST_F(ChatConversationUnit, WhoWroteAnAgentMessageAndWhoIsOnline) {
  chat->loadAgents(chattest::list(R"J([{"extension":"1002","email":"bob@x","firstname":"Bob","lastname":"Baker"},
                               {"extension":"1003","extension2":"2003","firstname":"Carol"}])J"));
  auto message = [](const QString& tag) { return ChatMessage::fromParts("website", "h", "id", "text", tag, "t", "1"); };
  EXPECT_EQ(chat->agentForMessage(message("1002-Agent"))->firstname, "Bob");
  EXPECT_EQ(chat->agentForMessage(message("2003-Agent"))->firstname, "Carol");
  EXPECT_EQ(chat->agentForMessage(message("1002-Client")), std::nullopt);  // only agent messages
  EXPECT_EQ(chat->agentForMessage(message("1001-Agent")), std::nullopt);   // no agent signed in
  ChatServiceTestAccess::signIn(*chat, ChatIdentity{"1001", "alice", "a@x", "  Alice  May   Archer ", "h"});
  EXPECT_EQ(chat->agentForMessage(message("1001-Agent")), (ChatAgent{"1001", "1001", "a@x", "Alice", "May Archer", "", "h"}));
  ChatServiceTestAccess::signIn(*chat, ChatIdentity{"1001", "alice", "a@x", "Alice", "h"});
  EXPECT_EQ(chat->agentForMessage(message("1001-Agent")), (ChatAgent{"1001", "1001", "a@x", "Alice", "", "", "h"}));

  deliver("queueOnline", R"(["2003"])");
  EXPECT_TRUE(chat->isAgentOnline(chat->agents().at(1)));
  EXPECT_FALSE(chat->isAgentOnline(chat->agents().at(0)));
  EXPECT_FALSE(chat->isAgentOnline(ChatAgent{}));
}

}  // namespace
