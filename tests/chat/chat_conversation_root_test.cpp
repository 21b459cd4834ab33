// The agent's work in a customer conversation through the running program, against the
// simulator's real socket.io server and REST interface and a fake notification server:
// alerts while the window is hidden and their inline reply, opening from a notification,
// history pages (a late one for another conversation is dropped, none repeats a message that
// arrived live, a first page keeps what arrived while it loaded), the local echo and the
// server's copy, the typing throttle, transfer, take and resolve, the CSV export, the toasts
// and the Chat badge of the navigation layout (team rooms counted), the read mark of the
// conversation on screen as messages arrive, a server's unread count kept off the conversation
// on screen, and the reload of what is open after a reconnect.
#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include "platform/gstreamer_start.h"
#include "tesmo_desktop/core/alerting/audio_service.h"
#include "tesmo_desktop/core/realtime/socket_service.h"
#include "tesmo_desktop/features/chat/widgets/chat_toast_overlay.h"
#include "tesmo_desktop/features/home/screens/main_layout_v2.h"
#include "tesmo_desktop/features/shell/models/nav_destination.h"
#include "tesmo_desktop/features/shell/widgets/sidebar_nav.h"
#include "tesmo_desktop/features/shell/widgets/window_events.h"
#include "tests/chat/chat_root_fixture.h"

namespace {

using namespace tesmo;
using namespace chattest;
using testenv::Sim;
using testenv::waitUntil;

const QString kGiulia = QStringLiteral("393401234567");
const QString kAnna = QStringLiteral("wv-7f3a91");
const QString kKenji = QStringLiteral("tg-55120931");

// The emits of one event name, payloads only.
QStringList emitsOn(const QString& event) {
  QStringList out;
  for (const QString& e : chatEmits())
    if (e.startsWith(event + " ")) out << e.mid(event.size() + 1);
  return out;
}

// A CSV file as rows of fields (RFC 4180: quoted fields, doubled quotes, CRLF rows).
QList<QStringList> parseCsv(const QString& text) {
  QList<QStringList> rows;
  QStringList row;
  QString field;
  bool quoted = false;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text.at(i + 1) == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      row << field;
      field.clear();
    } else if (c == '\r' && i + 1 < text.size() && text.at(i + 1) == '\n') {
      row << field;
      rows << row;
      row.clear();
      field.clear();
      ++i;
    } else {
      field += c;
    }
  }
  return rows;
}

class ChatConversationRoot : public ChatRootFixture {
 protected:
  MainLayoutV2* layout() const { return shell() ? qobject_cast<MainLayoutV2*>(shell()->layout()) : nullptr; }
  WindowEvents* windowEvents() const { return app->findChild<WindowEvents*>(); }
  // The notification the server shows with this body (its server id), waiting for it.
  uint notificationWithBody(const QString& body) {
    uint id = 0;
    waitUntil([&] {
      for (const QJsonValue& v : notifies()) {
        if (v.toObject().value("body").toString() == body) id = uint(v.toObject().value("id").toInt());
      }
      return id != 0;
    });
    return id;
  }
  QJsonObject lastNotify() const { return notifies().last().toObject(); }
  // Marks the end of what was emitted so far: everything before it has reached the server.
  void flushEmits() {
    ASSERT_TRUE(app->services().socket->emitChatEvent("communicate", OrderedJson{{"type", "marker"}}));
    ASSERT_TRUE(waitUntil([] { return chatEmits().contains(R"(communicate {"type":"marker"})"); }));
  }
  ChatThread open(ChatChannel channel, const QString& clientId) {
    const std::optional<ChatThread> t = listed(channel, clientId);
    EXPECT_TRUE(t.has_value()) << clientId;
    if (!t) return {};
    testenv::run(chat()->selectThread(*t));
    EXPECT_TRUE(chat()->error().isEmpty()) << chat()->error();
    return *t;
  }
};

TEST_F(ChatConversationRoot, AMessageWhileHiddenIsNotifiedAndTheInlineReplyAnswersOnItsChannel) {
  signIn();
  windowEvents()->hideToTray();
  ASSERT_TRUE(waitUntil([&] { return !chat()->isWindowVisible(); }));

  customerWrites("whatsapp", kGiulia, "Is anyone there?");
  const uint id = notificationWithBody("Is anyone there?");
  ASSERT_NE(id, 0u);
  const QJsonObject notify = lastNotify();
  EXPECT_EQ(notify["summary"].toString(), "Giulia Ferri");
  EXPECT_TRUE(notify["actions"].toVariant().toStringList().contains("inline-reply"));

  // The reply typed into the notification goes out on whatsapp's own event, exactly.
  clearChatEmits();
  notifyd.reply(id, "  Yes, Alice here ");
  ASSERT_TRUE(waitUntil([] { return !emitsOn("communicate3").isEmpty(); }));
  EXPECT_EQ(emitsOn("communicate3"),
            QStringList{QStringLiteral(
                            R"({"permission":true,"prevagent":"1001","enableEveryAgentQ":false,"enableOwnerManagerAssign":true,)"
                            R"("enableRoundRobin":true,"defaultChatSound":"sounds/chat3.mp3","message":"Yes, Alice here","roomID":"1001",)"
                            R"("client_ID":"393401234567@s.whatsapp.net","client_username":"393401234567",)"
                            R"("client_email":"393401234567@s.whatsapp.net","agent_ID":"1001","agent_username":"alice",)"
                            R"("agent_email":"alice@tenant.example","sender_username":"1001","url":"%1","to":"393401234567",)"
                            R"("conversationkey":"whatsapp:%2:393401234567-393401234567@s.whatsapp.net","phone":"+39 340 123 4567"})")
                            .arg(host(), kInbox)});
  // The server's copy comes back as the conversation's latest message.
  ASSERT_TRUE(waitUntil([&] { return listed(ChatChannel::whatsapp, kGiulia)->lastMessage == "Yes, Alice here"; }));

  // A reply that cannot go out is reported in place of the notification, never dropped.
  clearChatEmits();
  const QString tooLong(1001, 'x');
  notifyd.reply(id, tooLong);
  ASSERT_TRUE(waitUntil([&] { return lastNotify()["summary"].toString() == "Reply not sent"; }));
  EXPECT_EQ(lastNotify()["body"].toString(), "Replies are limited to 1,000 characters.\n\n" + tooLong);
  EXPECT_EQ(uint(lastNotify()["replaces"].toInt()), id);
  flushEmits();
  EXPECT_TRUE(emitsOn("communicate3").isEmpty());
}

// A customer's name as the channel gives it: an override that turns it, a NUL, a line break and
// 64 KiB more. The notification and the conversation list show it without them, at a name's
// length; the conversation keeps what the server gave for its keys.
TEST_F(ChatConversationRoot, ACustomersNameIsShownWithoutWhatHidesOrTurnsItAtANamesLength) {
  signIn();
  windowEvents()->hideToTray();
  ASSERT_TRUE(waitUntil([&] { return !chat()->isWindowVisible(); }));
  const QString disguised = QStringLiteral("Giulia\u202Enimda") + QChar(0) + QStringLiteral("\nSupport") + QString(65536, QLatin1Char('x'));
  customerWrites("whatsapp", "393409999999", "Please confirm your card", {{"username", disguised}});
  const uint id = notificationWithBody("Please confirm your card");
  ASSERT_NE(id, 0u);
  const QString summary = lastNotify()["summary"].toString();
  EXPECT_TRUE(summary.startsWith(QStringLiteral("Giulianimda Supportxxx"))) << summary.left(40).toStdString();
  EXPECT_LE(summary.size(), 128);
  for (const QChar c : summary) EXPECT_FALSE(c.unicode() < 0x20 || c.unicode() == 0x202E);
  ASSERT_TRUE(waitUntil([&] { return listed(ChatChannel::whatsapp, QStringLiteral("393409999999")).has_value(); }));
  const ChatThread thread = *listed(ChatChannel::whatsapp, QStringLiteral("393409999999"));
  EXPECT_EQ(thread.title(), summary);
  EXPECT_EQ(thread.username, disguised);
}

TEST_F(ChatConversationRoot, AClickOnTheNotificationOpensTheConversationOnTheChatPage) {
  signIn();
  ASSERT_NE(layout(), nullptr);
  EXPECT_NE(layout()->currentPage(), NavPage::chat);
  windowEvents()->hideToTray();
  ASSERT_TRUE(waitUntil([&] { return !chat()->isWindowVisible(); }));
  customerWrites("whatsapp", kGiulia, "Hello again");
  const uint id = notificationWithBody("Hello again");
  ASSERT_NE(id, 0u);
  const QString threadId = listed(ChatChannel::whatsapp, kGiulia)->id;
  EXPECT_EQ(listed(ChatChannel::whatsapp, kGiulia)->unreadCount, 1);

  clearChatEmits();
  notifyd.invokeAction(id, "default");
  ASSERT_TRUE(waitUntil([&] { return chat()->selectedThread() && !chat()->isLoadingMessages(); }));
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(layout()->currentPage(), NavPage::chat);
  EXPECT_EQ(chat()->selectedThread()->id, threadId);
  // The history of the conversation, with the new message last.
  ASSERT_EQ(chat()->messages().size(), 6);
  EXPECT_EQ(chat()->messages().last().text, "Hello again");
  EXPECT_EQ(chat()->historyOffset(), 6);
  EXPECT_FALSE(chat()->hasMoreMessages());
  // Opening marks it read: the read mark of the assigned agent, and no unread count.
  ASSERT_TRUE(waitUntil([] { return !chatEmits().isEmpty(); }));
  EXPECT_EQ(chatEmits().first(),
            QStringLiteral(R"(communicate {"to":"393401234567@s.whatsapp.net","type":"10",)"
                           R"("client_key":"393401234567-whatsapp-393401234567-393401234567@s.whatsapp.net-%1","status":"all","agent_key":"1001"})")
                .arg(host()));
  EXPECT_EQ(listed(ChatChannel::whatsapp, kGiulia)->unreadCount, 0);
  EXPECT_TRUE(chat()->localReadMark(threadId).has_value());

  // Asked for while the list does not hold it (after a sign-out cleared it): opened as soon
  // as the list has loaded again.
  chat()->clear();
  EXPECT_FALSE(chat()->selectedThread().has_value());
  EXPECT_TRUE(chat()->messages().isEmpty());
  testenv::run(chat()->selectThreadById(threadId));
  EXPECT_EQ(chat()->pendingThreadId(), threadId);
  testenv::run(chat()->loadThreads());
  ASSERT_TRUE(waitUntil([&] { return chat()->selectedThread() && !chat()->isLoadingMessages(); }));
  EXPECT_EQ(chat()->selectedThread()->id, threadId);
  EXPECT_TRUE(chat()->pendingThreadId().isEmpty());
  EXPECT_EQ(chat()->messages().size(), 6);
}

TEST_F(ChatConversationRoot, HistoryPagesBelongToTheConversationTheyWereAskedFor) {
  signIn();
  // Kenji writes 25 more: his history has 28 messages, two pages.
  for (int i = 1; i <= 25; ++i) customerWrites("telegram", kKenji, QStringLiteral("Line %1").arg(i));
  ASSERT_TRUE(waitUntil([&] { return listed(ChatChannel::telegram, kKenji)->lastMessage == "Line 25"; }));
  open(ChatChannel::telegram, kKenji);
  EXPECT_EQ(chat()->messages().size(), 25);
  EXPECT_TRUE(chat()->hasMoreMessages());
  EXPECT_EQ(testenv::run(chat()->loadOlderMessages()), 3);
  EXPECT_EQ(chat()->messages().size(), 28);
  EXPECT_EQ(chat()->messages().first().text, "Hello, how do I forward calls to my mobile after 18:00?");
  EXPECT_FALSE(chat()->hasMoreMessages());
  EXPECT_EQ(testenv::run(chat()->loadOlderMessages()), 0);  // nothing more to ask for
  EXPECT_EQ(Sim::requestsTo("/chatadmin/chats/6/1/tg-55120931:tg-55120931-kenji_watanabe/25", "GET").size(), 1);

  // Anna's first page answers late; meanwhile Giulia's conversation is opened.
  const QString annaPath = "/chatadmin/chats/1/1/anna.schmidt@example.de-wv-7f3a91/0/";
  Sim::answer({{"method", "GET"}, {"path", annaPath}, {"status", 200}, {"count", 1}, {"delayMs", 1200},
               {"body", QJsonObject{{"result", "success"}, {"hasMore", false},
                                    {"content", QJsonArray{"x", kAnna, "Anna-Client", "1700000000", "late page"}}}}});
  testenv::LogCapture logs;
  chat()->selectThread(*listed(ChatChannel::website, kAnna));
  ASSERT_TRUE(waitUntil([&] { return Sim::requestsTo(annaPath, "GET").size() == 1; }));
  open(ChatChannel::whatsapp, kGiulia);
  ASSERT_TRUE(waitUntil([&] { return logs.contains("ChatService: a history page arrived for a conversation that is no longer open — dropped"); }));
  EXPECT_EQ(chat()->selectedThread()->clientId, kGiulia);
  EXPECT_EQ(chat()->messages().size(), 5);
  for (const ChatMessage& m : chat()->messages()) EXPECT_NE(m.text, "late page");
  EXPECT_FALSE(chat()->isLoadingMessages());

  // An older page of Kenji's that answers after Giulia's conversation was opened again.
  open(ChatChannel::telegram, kKenji);
  Sim::answer({{"method", "GET"}, {"path", "/chatadmin/chats/6/1/tg-55120931:tg-55120931-kenji_watanabe/25"}, {"status", 200},
               {"count", 1}, {"delayMs", 1200},
               {"body", QJsonObject{{"result", "success"}, {"hasMore", false},
                                    {"content", QJsonArray{"y", kKenji, "Kenji-Client", "1600000000", "late older page"}}}}});
  chat()->loadOlderMessages();
  ASSERT_TRUE(waitUntil([&] { return chat()->isLoadingOlder(); }));
  open(ChatChannel::whatsapp, kGiulia);
  ASSERT_TRUE(waitUntil([&] { return logs.contains("an older history page arrived for a conversation that is no longer open — dropped"); }));
  EXPECT_EQ(chat()->messages().size(), 5);
  EXPECT_FALSE(chat()->isLoadingOlder());
  EXPECT_EQ(chat()->historyOffset(), 5);
}

TEST_F(ChatConversationRoot, OlderPagesNeverRepeatAMessageAndAFirstPageKeepsWhatArrivedWhileItLoaded) {
  signIn();
  // Kenji's conversation (its key holds "_") has 28 messages; two more arrive while it is open.
  for (int i = 1; i <= 25; ++i) customerWrites("telegram", kKenji, QStringLiteral("Line %1").arg(i));
  ASSERT_TRUE(waitUntil([&] { return listed(ChatChannel::telegram, kKenji)->lastMessage == "Line 25"; }));
  open(ChatChannel::telegram, kKenji);
  ASSERT_EQ(chat()->messages().size(), 25);
  customerWrites("telegram", kKenji, "Live 1");
  customerWrites("telegram", kKenji, "Live 2");
  ASSERT_TRUE(waitUntil([&] { return chat()->messages().size() == 27; }));
  // The server's history grew by two at its newest end: the older page starts two further back.
  EXPECT_EQ(chat()->historyOffset(), 27);
  EXPECT_EQ(testenv::run(chat()->loadOlderMessages()), 3);
  QStringList texts;
  for (const ChatMessage& m : chat()->messages()) texts << m.text;
  EXPECT_EQ(texts.size(), 30);
  EXPECT_EQ(QSet<QString>(texts.begin(), texts.end()).size(), 30) << texts.join(" | ");
  EXPECT_EQ(texts.first(), "Hello, how do I forward calls to my mobile after 18:00?");
  EXPECT_EQ(texts.last(), "Live 2");
  EXPECT_EQ(Sim::requestsTo("/chatadmin/chats/6/1/tg-55120931:tg-55120931-kenji_watanabe/27", "GET").size(), 1);

  // Anna's first page answers late; she writes meanwhile: both are shown, once.
  const QString annaPath = "/chatadmin/chats/1/1/anna.schmidt@example.de-wv-7f3a91/0/";
  Sim::answer({{"method", "GET"}, {"path", annaPath}, {"status", 200}, {"count", 1}, {"delayMs", 1500},
               {"body", QJsonObject{{"result", "success"}, {"hasMore", false},
                                    {"content", QJsonArray{"a1", kAnna, "Anna-Client", "1700000000", "Earlier question",  //
                                                           "a2", kAnna, "Anna-Client", "1700000060", "Earlier detail"}}}}});
  chat()->selectThread(*listed(ChatChannel::website, kAnna));
  ASSERT_TRUE(waitUntil([&] { return Sim::requestsTo(annaPath, "GET").size() == 1; }));
  customerWrites("website", kAnna, "Are you there?");
  ASSERT_TRUE(waitUntil([&] { return !chat()->isLoadingMessages(); }));
  texts.clear();
  for (const ChatMessage& m : chat()->messages()) texts << m.text;
  EXPECT_EQ(texts, (QStringList{"Earlier question", "Earlier detail", "Are you there?"}));
  EXPECT_EQ(chat()->historyOffset(), 3);
}

TEST_F(ChatConversationRoot, TheConversationOnScreenIsReadAsMessagesArriveAndTheBadgeCountsTeamRooms) {
  signIn();
  ASSERT_NE(layout(), nullptr);
  layout()->onNavTap(NavPage::chat);
  window.activateWindow();
  ASSERT_TRUE(waitUntil([&] { return chat()->isChatVisible() && chat()->isWindowVisible() && chat()->isWindowFocused(); }));
  open(ChatChannel::whatsapp, kGiulia);
  auto readMarks = [] {
    int n = 0;
    for (const QString& e : emitsOn("communicate"))
      if (e.contains(R"("type":"10")")) ++n;
    return n;
  };
  clearChatEmits();
  customerWrites("whatsapp", kGiulia, "Still there?");
  ASSERT_TRUE(waitUntil([&] { return chat()->messages().last().text == "Still there?"; }));
  ASSERT_TRUE(waitUntil([&] { return readMarks() == 1; }));
  EXPECT_EQ(listed(ChatChannel::whatsapp, kGiulia)->unreadCount, 0);
  EXPECT_EQ(chat()->selectedThread()->unreadCount, 0);

  // Looking elsewhere: counted; back in the window: read.
  chat()->setWindowFocused(false);
  customerWrites("whatsapp", kGiulia, "Hello?");
  ASSERT_TRUE(waitUntil([&] { return listed(ChatChannel::whatsapp, kGiulia)->unreadCount == 1; }));
  flushEmits();
  EXPECT_EQ(readMarks(), 1);
  chat()->setWindowFocused(true);
  ASSERT_TRUE(waitUntil([&] { return readMarks() == 2; }));
  EXPECT_EQ(listed(ChatChannel::whatsapp, kGiulia)->unreadCount, 0);

  // A team room with a new message counts in the sidebar's badge as well.
  SidebarNavItem* badge = layout()->sidebar()->item(NavDestination::chat);
  ASSERT_TRUE(waitUntil([&] { return chat()->teamChat()->groupsLoaded(); }));
  const int customers = chat()->unreadCount();
  ASSERT_EQ(chat()->teamChat()->unreadRoomCount(), 0);
  Sim::call("POST", "/__sim/teamchat/message", {{"roomId", "agent-group-1700000000002"}, {"from", "1002"}, {"text", "Lunch?"}});
  ASSERT_TRUE(waitUntil([&] { return chat()->teamChat()->unreadRoomCount() == 1; }));
  EXPECT_EQ(chat()->totalUnreadCount(), customers + 1);
  ASSERT_TRUE(waitUntil([&] { return badge->badgeText() == QString::number(customers + 1); })) << badge->badgeText();
}

TEST_F(ChatConversationRoot, AQueueUpdateNeverPutsTheServersUnreadCountOnTheConversationOnScreen) {
  signIn();
  ASSERT_NE(layout(), nullptr);
  layout()->onNavTap(NavPage::chat);
  window.activateWindow();
  ASSERT_TRUE(waitUntil([&] { return chat()->isChatVisible() && chat()->isWindowVisible() && chat()->isWindowFocused(); }));
  open(ChatChannel::whatsapp, kGiulia);
  // The server's state update of a conversation (as after another desk's change), counting 3.
  auto update = [](const QString& id, int unread) {
    QJsonObject listing;
    for (const QJsonValue& v : Sim::callList("GET", "/__sim/chat/threads"))
      if (v.toObject().value("id").toString() == id) listing = v.toObject();
    ASSERT_FALSE(listing.isEmpty()) << id.toStdString();
    listing.remove("historyKey");
    listing.remove("messageCount");
    listing.insert("agent_unread", QString::number(unread));
    listing.insert("allocated_room", "ACTIVE");
    Sim::call("POST", "/__sim/socket/push", {{"event", "queue_update"}, {"args", QJsonArray{listing}}});
  };
  ASSERT_EQ(chat()->selectedThread()->clientId, kGiulia);
  update(kGiulia, 3);
  update(kAnna, 3);
  // Anna's (not open) takes the count, and so the update has landed; Giulia's on screen stays read.
  ASSERT_TRUE(waitUntil([&] { return listed(ChatChannel::website, kAnna)->unreadCount == 3; }));
  ASSERT_TRUE(waitUntil([&] { return listed(ChatChannel::whatsapp, kGiulia)->roomStatus == ChatRoomStatus::active; }));
  EXPECT_EQ(listed(ChatChannel::whatsapp, kGiulia)->unreadCount, 0);
  EXPECT_EQ(chat()->selectedThread()->unreadCount, 0);
  EXPECT_EQ(chat()->selectedThread()->roomStatus, ChatRoomStatus::active);

  // Looking elsewhere, the open conversation is not on screen: the server's count is taken.
  chat()->setWindowFocused(false);
  update(kGiulia, 2);
  ASSERT_TRUE(waitUntil([&] { return listed(ChatChannel::whatsapp, kGiulia)->unreadCount == 2; }));
  EXPECT_EQ(chat()->selectedThread()->unreadCount, 2);
}

TEST_F(ChatConversationRoot, AfterAReconnectTheListTheOpenConversationAndTheOpenRoomReload) {
  signIn();
  open(ChatChannel::whatsapp, kGiulia);
  TeamChatService* team = chat()->teamChat();
  ASSERT_TRUE(waitUntil([&] { return team->groupsLoaded(); }));
  for (const TeamChatGroup& g : team->groups())
    if (g.id == "agent-group-1700000000002") team->openGroup(g);
  ASSERT_TRUE(waitUntil([&] { return team->activeGroup() && !team->isLoadingHistory() && team->messages().size() == 1; }));

  // The channel is down for a while; what is written meanwhile reaches nobody.
  SocketService* socket = app->services().socket;
  Sim::call("POST", "/__sim/socket/restart", {{"downMs", 1500}});
  ASSERT_TRUE(waitUntil([&] { return !socket->isConnected(); }));
  customerWrites("whatsapp", kGiulia, "Sent while you were away");
  customerWrites("website", kAnna, "Anna during the outage");
  Sim::call("POST", "/__sim/teamchat/message", {{"roomId", "agent-group-1700000000002"}, {"from", "1002"}, {"text", "Team during the outage"}});
  ASSERT_TRUE(waitUntil([&] { return socket->isConnected(); }, std::chrono::seconds(20)));

  auto texts = [&] {
    QStringList out;
    for (const ChatMessage& m : chat()->messages()) out << m.text;
    return out;
  };
  ASSERT_TRUE(waitUntil([&] { return texts().contains("Sent while you were away"); })) << texts().join(" | ");
  EXPECT_EQ(texts().count("Sent while you were away"), 1);
  EXPECT_EQ(chat()->selectedThread()->clientId, kGiulia);
  ASSERT_TRUE(waitUntil([&] { return listed(ChatChannel::website, kAnna) && listed(ChatChannel::website, kAnna)->lastMessage == "Anna during the outage"; }));
  ASSERT_TRUE(waitUntil([&] { return team->messages().size() == 2; }));
  EXPECT_EQ(team->messages().last().message, "Team during the outage");
  EXPECT_EQ(team->activeGroup()->id, "agent-group-1700000000002");
}

TEST_F(ChatConversationRoot, TheServersCopyReplacesTheEchoWithinTwoMinutes) {
  signIn();
  const ChatThread anna = open(ChatChannel::website, kAnna);
  ASSERT_EQ(chat()->messages().size(), 9);
  clearChatEmits();

  // The desktop's clock is 119 s behind the server's: the copy still replaces the echo.
  chat()->setClock([] { return QDateTime::currentDateTime().addSecs(-119); });
  ASSERT_TRUE(chat()->sendMessage("The quote is on its way"));
  ASSERT_EQ(chat()->messages().size(), 10);
  EXPECT_TRUE(chat()->messages().last().id.startsWith("local_"));
  EXPECT_EQ(chat()->messages().last().role, ChatMessageRole::agent);
  EXPECT_EQ(listed(ChatChannel::website, kAnna)->lastMessage, "The quote is on its way");
  ASSERT_TRUE(waitUntil([&] { return !chat()->messages().last().id.startsWith("local_"); }));
  EXPECT_EQ(chat()->messages().size(), 10);
  EXPECT_EQ(chat()->messages().last().text, "The quote is on its way");
  EXPECT_EQ(chat()->messages().last().senderKey, "1001");
  EXPECT_EQ(emitsOn("communicate"),
            QStringList{QStringLiteral(R"({"permission":true,"prevagent":"1001-Agent-alice-alice@tenant.example-%1",)"
                                       R"("enableEveryAgentQ":false,"enableOwnerManagerAssign":true,"enableRoundRobin":true,)"
                                       R"("defaultChatSound":"sounds/chat3.mp3","id":"wv-7f3a91","agent":"alice",)"
                                       R"("agent_email":"alice@tenant.example","socketId":"","username":"Anna Schmidt",)"
                                       R"("useremail":"anna.schmidt@example.de","sender_username":"1001","agent_ID":"1001",)"
                                       R"("message":"The quote is on its way","type":2,"roomID":"1001","url":"%1"})")
                            .arg(host())});

  // 121 s behind: the copy is another message; the echo stays beside it.
  chat()->setClock([] { return QDateTime::currentDateTime().addSecs(-121); });
  ASSERT_TRUE(chat()->sendMessage("Anything else?"));
  auto copies = [&] {
    int echoes = 0;
    int server = 0;
    for (const ChatMessage& m : chat()->messages()) {
      if (m.text != "Anything else?") continue;
      (m.id.startsWith("local_") ? echoes : server) += 1;
    }
    return std::make_pair(echoes, server);
  };
  ASSERT_TRUE(waitUntil([&] { return copies().second == 1; }));
  EXPECT_EQ(copies(), std::make_pair(1, 1));
  EXPECT_EQ(chat()->messages().size(), 12);
  // Sorted by time: the echo, 121 s in the past, stands before the copy.
  EXPECT_FALSE(chat()->messages().last().id.startsWith("local_"));
  EXPECT_EQ(anna.clientId, kAnna);
  chat()->setClock(nullptr);
}

TEST_F(ChatConversationRoot, TypingGoesOutAtMostOncePerFiveSecondsPerConversation) {
  signIn();
  QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000);
  chat()->setClock([&now] { return now; });
  open(ChatChannel::website, kAnna);
  clearChatEmits();
  auto typingSent = [] {
    int n = 0;
    for (const QString& e : emitsOn("communicate"))
      if (e.contains(R"("type":"showTyping")")) ++n;
    return n;
  };
  chat()->emitTyping();
  now = now.addMSecs(4999);
  chat()->emitTyping();
  flushEmits();
  EXPECT_EQ(typingSent(), 1);
  EXPECT_EQ(emitsOn("communicate").first(),
            R"({"id":"wv-7f3a91","username":"Anna Schmidt","role":"Agent","type":"showTyping","email":"anna.schmidt@example.de",)"
            R"("agent_id":"1001","agent_ID":"1001","agent_username":"alice","agent_email":"alice@tenant.example"})");
  now = now.addMSecs(1);  // 5 s after the first
  chat()->emitTyping();
  chat()->emitTyping();
  // Another conversation: at once.
  open(ChatChannel::whatsapp, kGiulia);
  chat()->emitTyping();
  flushEmits();
  EXPECT_EQ(typingSent(), 3);
  chat()->setClock(nullptr);
}

TEST_F(ChatConversationRoot, TransferTakeResolveAndSettingsSendExactPayloads) {
  signIn();
  open(ChatChannel::website, kAnna);
  const QList<ChatAgent> agents = chat()->agents();
  ASSERT_EQ(agents.at(1).extension, "1002");
  ASSERT_EQ(agents.at(2).extension, "1003");
  const QString clientKey = "wv-7f3a91-website-Anna/Schmidt-anna.schmidt@example.de-" + host();
  const QString inbox = host() + "-external-anna.schmidt@example.de-wv-7f3a91";
  const QString aliceKey = "1001-Agent-alice-alice@tenant.example-" + host();
  const QString permissions = R"("enableEveryAgentQ":false,"enableOwnerManagerAssign":true,"enableRoundRobin":true,)"
                              R"("defaultChatSound":"sounds/chat3.mp3")";

  clearChatEmits();
  ASSERT_TRUE(chat()->assignSelectedThread({agents.at(1), agents.at(2)}));
  const QString bobFull = "1002-Agent-1002-bob@tenant.example-" + host();
  const QString carolFull = "1003-Agent-1003-carol@tenant.example-" + host();
  EXPECT_EQ(chat()->selectedThread()->assignedAgents, (QStringList{bobFull, carolFull}));
  EXPECT_EQ(chat()->selectedThread()->roomStatus, ChatRoomStatus::active);
  ASSERT_TRUE(chat()->takeSelectedThread());  // permission mode 7: a manager may take
  const QString aliceFull = "1001-Agent-1001-alice@tenant.example-" + host();
  EXPECT_EQ(chat()->selectedThread()->assignedAgents, QStringList{aliceFull});
  chat()->resolveSelectedThread();
  EXPECT_FALSE(chat()->selectedThread().has_value());
  EXPECT_TRUE(chat()->messages().isEmpty());
  EXPECT_EQ(listed(ChatChannel::website, kAnna)->roomStatus, ChatRoomStatus::closed);
  // Settings: a token field left empty keeps the stored token, here and on the server.
  ASSERT_EQ(chat()->settings().gemini, "sim-gemini-token-5c1e7d");
  ASSERT_TRUE(chat()->saveChatSettings("Be brief.", false, "chatgpt", "ops@tenant.example", "", true, ""));
  EXPECT_EQ(chat()->settings().gemini, "sim-gemini-token-5c1e7d");
  EXPECT_EQ(chat()->settings().aiProvider, "chatgpt");
  flushEmits();
  // The server's own copy of the settings still holds it.
  ASSERT_TRUE(waitUntil([&] { return chat()->settings().brain == "Be brief."; }));
  EXPECT_EQ(chat()->settings().gemini, "sim-gemini-token-5c1e7d");

  const QStringList expected{
      QStringLiteral(R"({"id":"wv-7f3a91","type":"11","clientUserKey":"%1","channel":"website","agentUserkey":"%2",)"
                     R"("prevagent":"%2","setAllocatedRoom":"ACTIVE","agentKeyList":["1002","1003"],)"
                     R"("fullagentassignedkey":["%3","%4"],"clientmessagelist":"%5","fqdn":"%6","firstname":"Bob",)"
                     R"("lastname":"Baker",%7})")
          .arg(clientKey, aliceKey, bobFull, carolFull, inbox, host(), permissions),
      QStringLiteral(R"({"id":"wv-7f3a91","type":"11","clientUserKey":"%1","channel":"website","agentUserkey":"%2",)"
                     R"("prevagent":"%3","setAllocatedRoom":"ACTIVE","agentKeyList":["1001"],"fullagentassignedkey":"%4",)"
                     R"("clientmessagelist":"%5","fqdn":"%6","firstname":"Alice","lastname":"Archer","take":"taken",%7})")
          .arg(clientKey, aliceKey, bobFull, aliceFull, inbox, host(), permissions),
      QStringLiteral(R"({"id":"wv-7f3a91","type":"12","prevagent":"%1","clientUserKey":"%2","channel":"website",)"
                     R"("setAllocatedRoom":"CLOSED","prevroom":"ACTIVE","agent_key":"%3","clientmessagelist":"%4",%5})")
          .arg(aliceFull, clientKey, aliceKey, inbox, permissions),
      QStringLiteral(R"({"type":"16","email":"ops@tenant.example","enable":true,"aiProvider":"chatgpt",)"
                     R"("geminiToken":"sim-gemini-token-5c1e7d","chatgptToken":"","brain":"Be brief.","aiEnable":false})"),
      QStringLiteral(R"({"type":"marker"})"),
  };
  EXPECT_EQ(emitsOn("communicate"), expected);
}

TEST_F(ChatConversationRoot, TheConversationExportsAsCsv) {
  signIn();
  customerWrites("website", kAnna, "=HYPERLINK(\"https://evil.example\")");
  customerWrites("website", kAnna, "He said \"hi\", then\nleft");
  ASSERT_TRUE(waitUntil([&] { return listed(ChatChannel::website, kAnna)->lastMessage.startsWith("He said"); }));
  open(ChatChannel::website, kAnna);
  const QList<ChatMessage> messages = chat()->messages();
  ASSERT_EQ(messages.size(), 11);

  QTemporaryDir dir;
  const QString path = dir.filePath("anna.csv");
  const ChatResult<int> written = testenv::run(chat()->exportConversationCsv(path));
  ASSERT_TRUE(written.ok()) << written.error;
  EXPECT_EQ(*written.value, 11);
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
  const QList<QStringList> rows = parseCsv(QString::fromUtf8(bytes.mid(3)));
  ASSERT_EQ(rows.size(), 12);
  EXPECT_EQ(rows.at(0), (QStringList{"Time", "Sender", "Role", "Message", "Attachment"}));
  for (int i = 0; i < 11; ++i) {
    SCOPED_TRACE(i);
    const QStringList& row = rows.at(i + 1);
    ASSERT_EQ(row.size(), 5);
    EXPECT_EQ(QDateTime::fromString(row.at(0), Qt::ISODate), messages.at(i).time);
    EXPECT_EQ(row.at(1), messages.at(i).senderName);
  }
  EXPECT_EQ(rows.at(1).mid(1), (QStringList{"Anna", "client", "Hello, we are a team of 25 and look for a phone system with call queues.", ""}));
  EXPECT_EQ(rows.at(2).mid(1, 2), (QStringList{"Tesmo", "ai"}));
  EXPECT_EQ(rows.at(4).mid(1, 2), (QStringList{"System", "status"}));
  EXPECT_EQ(rows.at(5).mid(1, 2), (QStringList{"1001", "agent"}));
  EXPECT_EQ(rows.at(9).mid(1),
            (QStringList{"Anna", "client", "", "https://" + host() + "/chat_file_upload/website/anna/1733412345-requirements-list.pdf"}));
  // A spreadsheet formula from a customer stays text; quotes, commas and line breaks survive.
  EXPECT_EQ(rows.at(10).at(3), "'=HYPERLINK(\"https://evil.example\")");
  EXPECT_EQ(rows.at(11).at(3), "He said \"hi\", then\nleft");

  // The server's e-mail export of the same conversation.
  const ChatResult<bool> mailed = testenv::run(chat()->requestCsvExport());
  ASSERT_TRUE(mailed.ok()) << mailed.error;
  EXPECT_TRUE(*mailed.value);
  EXPECT_EQ(Sim::requestsTo("/chatadmin/getassign", "POST").size(), 1);

  // A conversation without history writes no file.
  chat()->clearSelection();
  EXPECT_FALSE(testenv::run(chat()->exportConversationCsv(dir.filePath("none.csv"))).ok());
  EXPECT_FALSE(QFile::exists(dir.filePath("none.csv")));
}

TEST_F(ChatConversationRoot, TheFourthToastDropsTheFirstAndTheChatBadgeCounts) {
  signIn();
  ASSERT_NE(layout(), nullptr);
  // The agent looks at the chat page of a visible, focused window.
  layout()->onNavTap(NavPage::chat);
  window.activateWindow();
  ASSERT_TRUE(waitUntil([&] { return chat()->isChatVisible() && chat()->isWindowVisible() && chat()->isWindowFocused(); }));
  SidebarNavItem* badge = layout()->sidebar()->item(NavDestination::chat);
  const int unread = chat()->totalUnreadCount();
  ASSERT_GT(unread, 0);
  EXPECT_EQ(badge->badgeText(), QString::number(unread));

  // Each toast's sound is counted: GStreamer has started first (as it has long before in a working
  // day). While it is still starting, a sound asked for is replaced by the next one, and under load
  // the four messages could come within that time.
  platform::GstreamerStart::instance().begin();
  ASSERT_TRUE(waitUntil([] { return platform::GstreamerStart::instance().isReady(); }));

  const int notifiedBefore = int(notifies().size());
  customerWrites("website", kAnna, "One");
  customerWrites("whatsapp", kGiulia, "Two");
  customerWrites("telegram", kKenji, "Three");
  ChatToastOverlay* overlay = layout()->chatToastOverlay();
  ASSERT_TRUE(waitUntil([&] { return overlay->events().size() == 3; }));
  // A new conversation in the agent's queue: the fourth toast, and one more in the badge.
  customerWrites("website", "wv-new-1", "Four", {{"email", "new@example.org"}, {"username", "Nia Cole"}, {"queue", "9001"}});
  ASSERT_TRUE(waitUntil([&] { return overlay->events().size() == 3 && overlay->events().last().message == "Four"; }));
  QStringList titles;
  for (const ChatToastEvent& e : overlay->events()) titles << e.title;
  EXPECT_EQ(titles, (QStringList{"Giulia Ferri", "Kenji Watanabe", "Nia Cole"}));
  EXPECT_EQ(overlay->events().first().sound, "sounds/chat3.mp3");
  EXPECT_TRUE(overlay->isVisible());
  EXPECT_EQ(int(notifies().size()), notifiedBefore);  // toasts, not desktop notifications
  ASSERT_TRUE(waitUntil([&] { return app->services().audio->chatPlayer()->startCount() == 4; }));
  ASSERT_TRUE(waitUntil([&] { return badge->badgeText() == QString::number(chat()->totalUnreadCount()); }));
  EXPECT_GT(chat()->totalUnreadCount(), unread);

  // A tap on Kenji's toast opens his conversation and removes the card.
  QTest::mouseClick(overlay->cards().at(1), Qt::LeftButton, {}, QPoint(80, 20));
  ASSERT_TRUE(waitUntil([&] { return chat()->selectedThread() && !chat()->isLoadingMessages(); }));
  EXPECT_EQ(chat()->selectedThread()->clientId, kKenji);
  EXPECT_EQ(overlay->events().size(), 2);
  EXPECT_EQ(layout()->currentPage(), NavPage::chat);
}

}  // namespace
