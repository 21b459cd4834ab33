// The team chat service without a network: what it sends (in the wire format) for each
// operation, how it follows the server's answers, and its rules about time on a manual clock:
// the 10 s send time-out, the 15 s create time-out, the 350 ms search pause and the 2 s
// highlight. Read marks and unread counts follow what the agent can see.
#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "tesmo_desktop/features/team_chat/services/team_chat_contract.h"
#include "tesmo_desktop/features/team_chat/services/team_chat_service.h"
#include "tests/chat/chat_json.h"
#include "tests/realtime/manual_scheduler.h"

namespace {

using namespace tesmo;
using chattest::json;
using chattest::object;

constexpr qint64 kLimit = 20'971'520;

class TeamChatServiceTest : public ::testing::Test {
 protected:
  TeamChatServiceTest() {
    identity.extension = "1001";
    identity.agentName = "Alice Archer";
    identity.domain = "tenant.example";
    agents = {{"1001", "", "alice@x", "Alice", "Archer", "", ""},
              {"1003", "", "carol@x", "Carol", "Chen", "", ""},
              {"1002", "", "bob@x", "Bob", "Baker", "", ""},
              {"1003", "", "dup@x", "Carol again", "", "", ""}};
    TeamChatService::Hooks hooks;
    hooks.emitEvent = [this](const QString& event, const OrderedJson& payload) {
      if (!connected) return false;
      EXPECT_EQ(event, "communicate");
      sent << QJsonDocument::fromJson(payload.toJson()).object();
      return true;
    };
    hooks.isConnected = [this] { return connected; };
    hooks.identity = [this] { return std::optional<ChatIdentity>(identity); };
    hooks.agents = [this] { return agents; };
    hooks.defaultChatSound = [] { return QStringLiteral("sounds/chat2.mp3"); };
    hooks.isChatVisible = [this] { return chatVisible; };
    hooks.isWindowFocused = [this] { return focused; };
    hooks.isWindowVisible = [this] { return windowVisible; };
    hooks.toast = [this](const ChatToastEvent& e) { toasts << e; };
    hooks.notify = [this](const QString& title, const QString& body, const QString& id) { notifications << QStringList{title, body, id}; };
    team = std::make_unique<TeamChatService>(std::move(hooks));
    team->setScheduler(&clock);
    QObject::connect(team.get(), &TeamChatService::notice, [this](const TeamChatNotice& n) { notices << n.kind; });
  }

  void deliver(const QString& event, const char* payload) { team->handleEvent({{"event", event}, {"data", json(payload)}}); }
  QStringList types() const {
    QStringList out;
    for (const QJsonObject& o : sent) out << o.value("type").toString();
    return out;
  }
  // Lists two rooms and opens the first, with its history answered.
  void openSales() {
    deliver("group chat list", R"({"result": "success", "content": [
      {"id": "r1", "name": "Sales", "queue": "team", "groupKey": "k1", "memberIds": ["1001", "1003"], "lastMessageAt": 2000, "unreadCount": 2},
      {"id": "r2", "name": "Support", "queue": "team", "memberIds": ["1001", "1002"], "lastMessageAt": 1000}]})");
    team->setLobbyActive(true);
    team->openGroup(team->groups().first());
    deliver("group chat messages", R"({"result": "success", "id": "r1", "queue": "team", "content": [
      {"id": "m1", "groupId": "r1", "queue": "team", "senderExtension": "1003", "senderName": "Carol", "message": "Hi", "timestamp": 1000}]})");
    sent.clear();
  }
  // A message of a member in a room, as the server sends it.
  void memberWrites(const char* room, const char* id, const char* text, const char* extra = "") {
    const std::string p = std::string(R"({"result": "success", "id": ")") + room + R"(", "memberIds": ["1001", "1003"], "message": {"id": ")" +
                          id + R"(", "groupId": ")" + room + R"(", "queue": "team", "senderExtension": "1003", "senderName": "Carol", "message": ")" +
                          text + "\"" + extra + "}}";
    deliver("group chat message", p.c_str());
  }

  ChatIdentity identity;
  QList<ChatAgent> agents;
  bool connected = true;
  bool chatVisible = true;
  bool focused = true;
  bool windowVisible = true;
  QList<QJsonObject> sent;
  QList<ChatToastEvent> toasts;
  QList<QStringList> notifications;
  QList<TeamChatNoticeKind> notices;
  testenv::ManualScheduler clock;
  std::unique_ptr<TeamChatService> team;
};

TEST_F(TeamChatServiceTest, SendingRefusesBeforeAnythingGoesOut) {
  openSales();
  // 501 characters is too long even when cleaning would shorten it.
  EXPECT_FALSE(team->send(QString(495, 'a') + QStringLiteral(";;;;;;")));
  EXPECT_EQ(notices, QList<TeamChatNoticeKind>{TeamChatNoticeKind::messageTooLong});
  EXPECT_FALSE(team->send(QStringLiteral(" ;; ; ")));
  EXPECT_EQ(notices.size(), 1);  // nothing to send is silent
  ChatAttachment file;
  file.name = "big.pdf";
  file.size = kLimit + 1;
  file.bytes = QByteArray(kLimit + 1, 'x');
  EXPECT_FALSE(team->send(QString(), file));
  EXPECT_EQ(notices.last(), TeamChatNoticeKind::attachmentTooLarge);
  EXPECT_TRUE(sent.isEmpty());
  file.bytes->chop(1);
  file.size = kLimit;
  EXPECT_TRUE(team->send(QStringLiteral("<b>see</b> -- this;"), file));
  ASSERT_EQ(sent.size(), 1);
  EXPECT_EQ(sent[0].value("message").toString(), "bsee/b  this");
  EXPECT_EQ(sent[0].value("senderName").toString(), "Alice Archer");
  EXPECT_EQ(sent[0].value("fileInfo").toArray().at(0).toObject().value("size").toInteger(), kLimit);
  connected = false;
  EXPECT_FALSE(team->send(QStringLiteral("hello")));
  EXPECT_EQ(notices.last(), TeamChatNoticeKind::disconnected);
}

TEST_F(TeamChatServiceTest, AMissingEchoTimesOutOnceTenSecondsAfterTheLastSend) {
  openSales();
  ASSERT_TRUE(team->send(QStringLiteral("one")));
  clock.advance(4000);
  ASSERT_TRUE(team->send(QStringLiteral("two")));
  EXPECT_EQ(team->pendingSends("r1"), 2);
  // The server's copy of one of them.
  deliver("group chat message", R"({"result": "success", "id": "r1", "memberIds": ["1001"], "message":
    {"id": "m9", "groupId": "r1", "queue": "team", "senderExtension": "1001", "message": "one"}})");
  EXPECT_EQ(team->pendingSends("r1"), 1);
  EXPECT_EQ(team->messages().last().id, "m9");
  clock.advance(9999);
  EXPECT_TRUE(notices.isEmpty());
  clock.advance(1);
  EXPECT_EQ(notices, QList<TeamChatNoticeKind>{TeamChatNoticeKind::sendTimeout});
  clock.advance(60000);
  EXPECT_EQ(notices.size(), 1);
  EXPECT_EQ(team->pendingSends("r1"), 0);

  // A refused send clears the room's pending sends: no time-out follows.
  notices.clear();
  ASSERT_TRUE(team->send(QStringLiteral("three")));
  deliver("group chat message", R"({"result": "error", "id": "r1", "message": "Room is read-only"})");
  EXPECT_EQ(notices, QList<TeamChatNoticeKind>{TeamChatNoticeKind::send});
  clock.advance(20000);
  EXPECT_EQ(notices.size(), 1);
}

TEST_F(TeamChatServiceTest, HistoryForAnotherRoomOrQueueIsIgnored) {
  openSales();
  team->openGroup(team->groups().at(1));  // Support
  EXPECT_TRUE(team->isLoadingHistory());
  // Sales' history arriving late, and Support's for another queue: both ignored.
  deliver("group chat messages", R"({"result": "success", "id": "r1", "queue": "team", "content": [{"id": "late", "groupId": "r1"}]})");
  deliver("group chat messages", R"({"result": "success", "id": "r2", "queue": "sales", "content": [{"id": "x", "groupId": "r2"}]})");
  EXPECT_TRUE(team->isLoadingHistory());
  EXPECT_TRUE(team->messages().isEmpty());
  const quint64 scroll = team->scrollRequest();
  deliver("group chat messages", R"({"result": "success", "id": "r2", "queue": "team", "content": [{"id": "s1", "groupId": "r2"}, 7]})");
  EXPECT_FALSE(team->isLoadingHistory());
  ASSERT_EQ(team->messages().size(), 1);
  EXPECT_EQ(team->messages().first().id, "s1");
  EXPECT_EQ(team->scrollRequest(), scroll + 1);
  EXPECT_TRUE(team->scrollTargetId().isEmpty());
  EXPECT_EQ(types(), QStringList({"getgroupchatmessages", "readgroupchat"}));
  // Once answered, a repeat changes nothing.
  deliver("group chat messages", R"({"result": "success", "id": "r2", "queue": "team", "content": []})");
  EXPECT_EQ(team->messages().size(), 1);
}

TEST_F(TeamChatServiceTest, NoReadMarkForAHistoryThatArrivesWhileTheWindowIsHidden) {
  deliver("group chat list", R"({"result": "success", "content": [{"id": "r1", "name": "Sales", "queue": "team", "unreadCount": 3}]})");
  team->setLobbyActive(true);
  windowVisible = false;
  team->openGroup(team->groups().first());
  deliver("group chat messages", R"({"result": "success", "id": "r1", "queue": "team", "content": [{"id": "m1", "groupId": "r1"}]})");
  EXPECT_EQ(types(), QStringList({"getgroupchatmessages"}));
  // The window shows again: the read mark goes out once.
  windowVisible = true;
  team->handleVisibilityChanged();
  team->handleVisibilityChanged();
  EXPECT_EQ(types(), QStringList({"getgroupchatmessages", "readgroupchat"}));
}

TEST_F(TeamChatServiceTest, IncomingMessagesCountUnreadAndAlertOnlyWhenNotViewed) {
  openSales();
  ASSERT_EQ(team->groups().first().unreadCount, 0);
  // Viewed: appended, read mark, no count, no alert.
  memberWrites("r1", "m2", "Viewed");
  EXPECT_EQ(team->messages().last().id, "m2");
  EXPECT_EQ(types(), QStringList({"readgroupchat"}));
  EXPECT_TRUE(toasts.isEmpty() && notifications.isEmpty());

  // Window hidden: the open room counts and a desktop notification says who wrote.
  windowVisible = false;
  memberWrites("r1", "m3", "");
  EXPECT_EQ(team->groups().first().unreadCount, 1);
  ASSERT_EQ(notifications.size(), 1);
  EXPECT_EQ(notifications[0], QStringList({"Sales", "Carol: Attachment", "team:r1|team|k1"}));
  EXPECT_EQ(team->unreadRoomCount(), 1);
  // Not counted, still alerted; a system line never alerts.
  memberWrites("r1", "m4", "quiet", R"(, "unreadIncrement": "false")");
  EXPECT_EQ(team->groups().first().unreadCount, 1);
  EXPECT_EQ(notifications.size(), 2);
  memberWrites("r1", "m5", "Carol joined", R"(, "messageType": "system")");
  EXPECT_EQ(notifications.size(), 2);
  // Showing and focusing the window sends one read mark and clears the count.
  sent.clear();
  windowVisible = true;
  team->handleVisibilityChanged();
  EXPECT_EQ(types(), QStringList({"readgroupchat"}));
  EXPECT_EQ(team->groups().first().unreadCount, 0);

  // Another room while the page is on screen: a toast with the tenant's sound.
  memberWrites("r2", "n1", "Over here", R"(, "timestamp": 4102444800000)");
  ASSERT_EQ(toasts.size(), 1);
  EXPECT_EQ(toasts[0].title, "Support");
  EXPECT_EQ(toasts[0].sound, "sounds/chat2.mp3");
  EXPECT_EQ(team->groups().first().id, "r2");  // newest activity first
  // An unlisted room asks for the list and alerts under "Team Chat".
  sent.clear();
  memberWrites("r9", "z1", "New room");
  EXPECT_EQ(types(), QStringList({"getgroupchats"}));
  EXPECT_EQ(toasts.last().title, "Team Chat");
  // Not a member: ignored.
  deliver("group chat message", R"({"result": "success", "id": "r1", "memberIds": ["1002"], "message": {"id": "q", "groupId": "r1", "queue": "team"}})");
  EXPECT_NE(team->messages().last().id, "q");
}

TEST_F(TeamChatServiceTest, CreatingARoomTimesOutAfterFifteenSecondsOrOpensIt) {
  QList<std::optional<TeamChatNotice>> results;
  auto record = [&results](std::optional<TeamChatNotice> r) { results << r; };
  team->createGroup("Bad-name", agents, record);
  team->createGroup("Solo", {agents.first()}, record);  // only the agent themself
  ASSERT_EQ(results.size(), 2);
  EXPECT_EQ(results[0]->kind, TeamChatNoticeKind::invalidName);
  EXPECT_EQ(results[1]->kind, TeamChatNoticeKind::noMembers);
  results.clear();
  team->createGroup("First", agents, record);
  team->createGroup("Second", agents, record);
  ASSERT_EQ(results.size(), 1);
  EXPECT_EQ(results[0]->kind, TeamChatNoticeKind::create);
  ASSERT_EQ(sent.size(), 2);
  // Carol once (the directory repeats her), Bob; never the agent.
  EXPECT_EQ(sent[1].value("memberIds").toArray(), QJsonArray({"1003", "1002"}));
  clock.advance(14999);
  EXPECT_EQ(results.size(), 1);
  clock.advance(1);
  ASSERT_EQ(results.size(), 2);
  EXPECT_EQ(results[1]->kind, TeamChatNoticeKind::createTimeout);

  results.clear();
  sent.clear();
  team->createGroup("Third", agents, record);
  const QString id = sent[0].value("id").toString();
  EXPECT_TRUE(id.startsWith("agent-group-"));
  const QByteArray answer = QStringLiteral(R"({"result": "success", "id": "%1", "memberIds": "1001,1003,1002",
    "group": {"id": "%1", "name": "Third", "queue": "team"}, "members": [{"extension": "", "extension2": "1003", "firstname": "Carol"}], "key": "team:%1"})")
                                .arg(id)
                                .toUtf8();
  deliver("group chat created", answer.constData());
  ASSERT_EQ(results.size(), 1);
  EXPECT_FALSE(results[0].has_value());
  ASSERT_TRUE(team->activeGroup());
  EXPECT_EQ(team->activeGroup()->id, id);
  EXPECT_EQ(team->activeGroup()->groupKey, "team:" + id);
  EXPECT_EQ(team->activeGroup()->memberCount(), 3);
  EXPECT_EQ(types(), QStringList({"creategroupchat", "getgroupchatmessages"}));
  clock.advance(20000);
  EXPECT_EQ(results.size(), 1);
}

TEST_F(TeamChatServiceTest, SearchesDebounceKeepTenHitsAndJumpToTheMessage) {
  openSales();
  team->setGlobalSearchTerm("Sal");
  EXPECT_EQ(team->visibleGroups().size(), 1);  // room names filter at once
  clock.advance(200);
  team->setGlobalSearchTerm("Hi");
  clock.advance(349);
  EXPECT_TRUE(sent.isEmpty());
  clock.advance(1);
  ASSERT_EQ(types(), QStringList({"agentgroupglobalsearch"}));
  EXPECT_TRUE(team->isGlobalSearching());
  QStringList hits;
  for (int i = 0; i < 11; ++i) hits << QStringLiteral(R"({"id": "h%1", "groupId": "r1", "queue": "team", "groupName": "Sales"})").arg(i);
  const QByteArray answer = (QStringLiteral(R"({"result": "success", "content": [)") + hits.join(',') + "]}").toUtf8();
  deliver("agent group global search results", answer.constData());
  EXPECT_EQ(team->globalResults().size(), 10);
  EXPECT_FALSE(team->isGlobalSearching());
  // A term of blanks clears without a request; a late answer then changes nothing.
  sent.clear();
  team->setGlobalSearchTerm("   ");
  clock.advance(1000);
  EXPECT_TRUE(sent.isEmpty());
  deliver("agent group global search results", answer.constData());
  EXPECT_TRUE(team->globalResults().isEmpty());

  // A hit whose message is in the history: scrolled to and highlighted for 2 s.
  TeamChatSearchHit hit;
  hit.group.id = "r1";
  hit.group.queue = "team";
  hit.message.id = "m1";
  team->openSearchHit(hit);
  deliver("group chat messages", R"({"result": "success", "id": "r1", "queue": "team", "content": [{"id": "m1", "groupId": "r1"}]})");
  EXPECT_EQ(team->scrollTargetId(), "m1");
  EXPECT_EQ(team->highlightedMessageId(), "m1");
  clock.advance(2000);
  EXPECT_TRUE(team->highlightedMessageId().isEmpty());
  team->jumpToMessage("elsewhere");
  EXPECT_EQ(notices.last(), TeamChatNoticeKind::notInHistory);
}

TEST_F(TeamChatServiceTest, RoomsLeaveOnRemovalAndNotificationsFindTheirRoom) {
  openSales();
  team->openFromNotification({"r9", "team", ""});
  EXPECT_EQ(types(), QStringList({"getgroupchats"}));
  deliver("group chat list", R"({"result": "success", "content": [{"id": "r1", "name": "Sales", "queue": "team"}]})");
  EXPECT_EQ(notices, QList<TeamChatNoticeKind>{TeamChatNoticeKind::roomUnavailable});
  deliver("group chat list", R"({"result": "success", "content": [{"id": "r1", "name": "Sales", "queue": "team"}]})");
  EXPECT_EQ(notices.size(), 1);
  EXPECT_FALSE(team->pendingTarget());

  // Read elsewhere by one of the agent's aliases: the count goes.
  deliver("group chat list", R"({"result": "success", "content": [{"id": "r1", "name": "Sales", "queue": "team", "unreadCount": 5},
                                                                   {"id": "r2", "name": "Support", "queue": "team", "unreadCount": 2}]})");
  deliver("group chat read", R"({"result": "success", "id": "r2", "seenAliases": ["1001"], "seenBy": "1001", "messageIds": []})");
  EXPECT_EQ(team->groups().at(team->groups().at(0).id == "r2" ? 0 : 1).unreadCount, 0);
  // Carol read Sales: her mark joins the open messages.
  deliver("group chat read", R"({"result": "success", "id": "r1", "seenBy": "1003", "messageIds": ["m1"]})");
  // The agent removed from the open room: it leaves the list and the conversation closes.
  deliver("group chat updated", R"({"result": "success", "id": "r1", "memberIds": ["1003"], "members": []})");
  EXPECT_FALSE(team->activeGroup());
  EXPECT_EQ(team->groups().size(), 1);
  // A refused update handled by its queue error raises one notice, not two.
  notices.clear();
  deliver("group chat updated", R"({"result": "error", "id": "r2", "handledByQueueError": "true"})");
  deliver("queueError", R"({"type": "updategroupchat", "msg": "Only owners may change members"})");
  EXPECT_EQ(notices, QList<TeamChatNoticeKind>{TeamChatNoticeKind::update});
}

TEST_F(TeamChatServiceTest, MembersToChooseAndSignOut) {
  const QList<ChatAgent> selectable = team->selectableAgents();
  ASSERT_EQ(selectable.size(), 2);
  EXPECT_EQ(selectable[0].extension, "1002");
  EXPECT_EQ(selectable[1].extension, "1003");
  TeamChatGroup stored;
  stored.members = {{"1003", "", "", ""}};
  EXPECT_EQ(team->memberIdsOf(stored), QStringList({"1001", "1003"}));
  openSales();
  team->send(QStringLiteral("pending"));
  team->clear();
  EXPECT_TRUE(team->groups().isEmpty());
  EXPECT_FALSE(team->activeGroup());
  EXPECT_FALSE(team->lobbyActive());
  clock.advance(20000);
  EXPECT_TRUE(notices.isEmpty());
}

}  // namespace
