// The customer chat against the simulator: its real socket.io server (registration on every
// connect, "login session", replies on each channel's own event, exact payloads as the server
// received them) and its chat REST interface (thread pages, history, export, attachments).
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "platform/preferences.h"
#include "tesmo_desktop/core/network/api_client.h"
#include "tesmo_desktop/core/realtime/socket_service.h"
#include "tesmo_desktop/features/chat/services/chat_api.h"
#include "tesmo_desktop/features/chat/services/chat_contract_mapper.h"
#include "tesmo_desktop/features/chat/services/chat_service.h"
#include "tests/realtime/fake_sip_status.h"
#include "tests/realtime/manual_scheduler.h"
#include "tests/realtime/sim_socket.h"
#include "tests/support/sim_session.h"
#include "tests/support/test_env.h"

namespace {

using namespace tesmo;
using namespace std::chrono_literals;
using testenv::Sim;
using testenv::SimSocket;
using testenv::waitUntil;

// Drives the chat service, its socket and the chat REST client against the simulator, and judges
// them mostly by what the simulator recorded: socket emits with their exact text, and HTTP
// requests with path, body and headers. The fixture resets the simulator and stores, signs in and
// stores a profile, since chat takes its identity from there. Tests of a working channel load the
// first page and then connect; registration follows on its own. Recorded emits pile up until
// deleted, so a test clears them before it checks a fresh exchange. Results that arrive through
// the event loop are polled with a time limit. Failures are produced by scripted one-time answers.
QJsonArray chatEmits() { return Sim::callList("GET", QStringLiteral("/__sim/chat/emits")); }
// Joins event name and raw text with a space, so one list comparison pins event, payload and order
// together. The acknowledgement, for example, becomes: communicate {"type":"14"}.
QStringList chatTexts() {
  QStringList out;
  for (const QJsonValue& v : chatEmits()) out << v.toObject().value("event").toString() + " " + v.toObject().value("text").toString();
  return out;
}
QJsonObject customerWrites(const QJsonObject& body) { return Sim::call("POST", QStringLiteral("/__sim/chat/customer-message"), body); }

// These values come back in the registration: first and last name join to "Alice Archer" as
// Agent_Name, and the e-mail appears in the login, in the queue join and inside agent_key. The
// user name "alice" is not set here.
void storeProfile() {
  auto& prefs = platform::Preferences::instance();
  prefs.setString("first_name", "Alice");
  prefs.setString("last_name", "Archer");
  prefs.setString("user_email", "alice@tenant.example");
}

// GoogleTest builds a new fixture for each test, so the services start fresh. The simulator and
// the preferences outlive a test and have to be reset by hand.
class ChatSim : public ::testing::Test {
 protected:
  // The order counts: resetting the stores after storeProfile would wipe the profile again. The
  // services already exist as members when this runs, so they must not need the stored identity
  // before a test loads or connects.
  void SetUp() override {
    Sim::reset();
    testenv::resetStores();
    testenv::signInToSim();
    storeProfile();
    platform::Preferences::instance().setString(ChatContractMapper::kInboxNumberKey, "4915112345678");
    // A fixed id from a coroutine that finishes without suspending, so connecting does not depend
    // on an id kept on the machine.
    socket.setInstallIdSource([]() -> QCoro::Task<SocketService::TextResult> { co_return SocketService::TextResult{"inst-chat", {}}; });
  }
  // Chat goes before the socket it was built on. The last reset drops scripted answers a test did
  // not use up, which would otherwise be served to the next test.
  void TearDown() override {
    chat.dispose();
    socket.dispose();
    Sim::reset();
  }
  // The identity is set before the status goes online; the other way round the channel could start
  // waiting for it, as the late identity test shows. A failed ASSERT in a helper leaves just the
  // helper, so the calling test runs on.
  void connectChannel() {
    socket.setDashboardIdentity(QStringLiteral("agent-1001"), QStringLiteral("wall-1001"));
    sip.setStatus(AppConnectionStatus::online);
    ASSERT_TRUE(waitUntil([&] { return socket.isConnected(); }, 15s));
  }
  // Runs the load to its end, so the identity and the first page are in place when it returns. A
  // load that failed is reported here with its error text.
  void loadFirstPage() {
    testenv::run(chat.loadInitial());
    ASSERT_FALSE(chat.isLoading());
    ASSERT_TRUE(chat.error().isEmpty()) << chat.error();
  }
  // Returns a copy, so the result stays valid when a later message reorders or replaces the list.
  // Client ids are compared together with the channel; no match gives nullopt.
  std::optional<ChatThread> listed(ChatChannel channel, const QString& clientId) const {
    for (const ChatThread& t : chat.threads())
      if (t.channel == channel && t.clientId == clientId) return t;
    return std::nullopt;
  }
  QString host() const { return testenv::simHost(); }

  // Has no effect until a test passes it to setScheduler.
  testenv::ManualScheduler clock;  // the channel's own timers, where a test uses them
  testenv::FakeSipStatus sip{testenv::simHost(), QStringLiteral("1001")};
  // Must stay between sip and chat: it takes the address of the one, and chat takes the address of
  // both. Members are destroyed in reverse order, so nobody outlives what it points to.
  SocketService socket{&sip};
  ChatService chat{nullptr, &sip, &socket};
};

TEST_F(ChatSim, EveryConnectRegistersTheAgentAndLoginSessionIsAnswered) {
  loadFirstPage();  // registration is refused while the channel is down
  EXPECT_TRUE(chatEmits().isEmpty());
  connectChannel();

  // Compared character by character, so key order and value types count: id is the string "1001",
  // while type is the number 3.
  const QString login = QStringLiteral(
                            R"({"id":"1001","type":3,"email":"alice@tenant.example","username":"alice","Dept":"Agent","role":"Agent",)"
                            R"("user_type":"Agent","Agent_Name":"Alice Archer","agent_extension":"1001","url":"%1"})")
                            .arg(host());
  const QString join = QStringLiteral(R"({"type":7,"roomtype":"all","roomstatus":"0","username":"alice",)"
                                      R"("email":"alice@tenant.example","agent_key":"1001-Agent-alice-alice@tenant.example-%1"})")
                           .arg(host());
  // Here the type is a string, unlike the numbers 3 and 7 in the login and the join.
  const QString ack = QStringLiteral(R"({"type":"14"})");
  // 33554432 is 32 × 1024 × 1024, so the announced limit is 32 MiB.
  const QString rooms = QStringLiteral(R"({"type":"getgroupchats","extension":"1001","extensions":["1001"],"maxMessageBytes":33554432})");
  // The server answers the agent login with "login session"; the client acknowledges and
  // joins the queues again, then team chat asks for the agent's rooms.
  const QStringList expected{"communicate " + login, "communicate " + join, "communicate " + ack, "communicate " + join,
                             "communicate " + rooms};
  // Waiting for "at least five" instead of "exactly five" lets a surplus emit show up in the
  // comparison below, with its text, and not as a bare timeout.
  ASSERT_TRUE(waitUntil([&] { return chatTexts().size() >= 5; }));
  EXPECT_EQ(chatTexts(), expected);
  // The key order is checked on the simulator's own list, because a parsed QJsonObject sorts its
  // keys and would hide it.
  EXPECT_EQ(chatEmits().at(0).toObject().value("keys").toVariant().toStringList(),
            (QStringList{"id", "type", "email", "username", "Dept", "role", "user_type", "Agent_Name", "agent_extension", "url"}));
  EXPECT_EQ(chatEmits().at(1).toObject().value("keys").toVariant().toStringList(),
            (QStringList{"type", "roomtype", "roomstatus", "username", "email", "agent_key"}));
  // The queue join's answers reached the service: the tenant's settings and permissions.
  ASSERT_TRUE(waitUntil([&] { return chat.settings().email == "chat-alerts@tenant.example"; }));
  EXPECT_EQ(chat.permissions().permissionMode, 7);
  EXPECT_EQ(chat.permissions().defaultChatSound, "sounds/chat3.mp3");
  // Waited for on its own, so the test does not assume that the online list arrives together with
  // the settings.
  EXPECT_TRUE(waitUntil([&] { return chat.onlineAgents().contains("1001"); }));

  // A "login session" of the server's own: a new mode, the acknowledgement and the join.
  Sim::call("DELETE", "/__sim/chat/emits");
  // The mode is sent as the string "8" here and as the number 7 in the test of the account without
  // domain; both must end up as an integer.
  SimSocket::push(QStringLiteral("login session"), {QJsonObject{{"permissionMode", "8"}}});
  ASSERT_TRUE(waitUntil([&] { return chatTexts().size() >= 3; }));
  // No login this time: the connection is already registered, so the agent login must not be
  // repeated.
  EXPECT_EQ(chatTexts(), (QStringList{"communicate " + ack, "communicate " + join, "communicate " + rooms}));
  EXPECT_EQ(chat.permissions().permissionMode, 8);

  // The connection drops and comes back: the agent registers again, once.
  Sim::call("DELETE", "/__sim/chat/emits");
  SimSocket::disconnectAll();
  // The drop has to be seen first. Without this wait the next one could be satisfied by the old
  // connection, before the client has noticed that it is gone.
  ASSERT_TRUE(waitUntil([&] { return !socket.isConnected(); }));
  ASSERT_TRUE(waitUntil([&] { return socket.isConnected(); }, 20s));
  ASSERT_TRUE(waitUntil([&] { return chatTexts().size() >= 5; }));
  EXPECT_EQ(chatTexts(), expected);
}

TEST_F(ChatSim, TheNewConnectionForALateIdentityIsRegisteredToo) {
  // Set before the status goes online, so that the identity timer is started on the manual clock
  // and the 20 s pass without real waiting.
  socket.setScheduler(&clock);
  loadFirstPage();
  // No start-up identity yet: after 20 s the channel connects without it.
  sip.setStatus(AppConnectionStatus::online);
  clock.advance(SocketService::kIdentityFallbackMs);
  ASSERT_TRUE(waitUntil([&] { return socket.isConnected(); }, 15s));
  // Four emits are enough here: the first one already carries the id needed to tell the two
  // connections apart.
  ASSERT_TRUE(waitUntil([&] { return chatEmits().size() >= 4; }));
  const QString first = chatEmits().first().toObject().value("id").toString();
  // The identity arrives: the channel reconnects once, on a new connection.
  socket.setDashboardIdentity(QStringLiteral("agent-1001"), QStringLiteral("wall-1001"));
  // Skips what the first connection sent and reduces the rest to the payload's type. Going through
  // QVariant makes the number 3 and the string "14" both readable as text; the request for rooms
  // gives "getgroupchats".
  auto emitsOnNewConnection = [&] {
    QStringList types;
    for (const QJsonValue& v : chatEmits()) {
      const QJsonObject e = v.toObject();
      if (e.value("id").toString() == first) continue;
      types << QJsonDocument::fromJson(e.value("text").toString().toUtf8()).object().value("type").toVariant().toString();
    }
    return types;
  };
  ASSERT_TRUE(waitUntil([&] { return emitsOnNewConnection().size() >= 5; }, 15s));
  EXPECT_EQ(emitsOnNewConnection(), (QStringList{"3", "7", "14", "7", "getgroupchats"}));
  // One connection without the identity and one with it; a further reconnect would make it three.
  EXPECT_EQ(SimSocket::connections().size(), 2);
}

TEST_F(ChatSim, AnAccountWithoutDomainNeverRegistersOrAnswers) {
  // Chat loaded its identity before the softphone had an account (nothing was stored either).
  platform::Preferences::instance().remove("sip_domain");
  sip.setAccount(QString(), QString());
  testenv::run(chat.loadInitial());
  EXPECT_EQ(chat.error(), ChatService::kUnavailableText);
  // The account becomes complete after the load, and chat is not loaded again. The channel can
  // connect now, while chat is still without an identity.
  sip.setAccount(host(), QStringLiteral("1001"));
  connectChannel();
  SimSocket::push(QStringLiteral("login session"), {QJsonObject{{"permissionMode", 7}}});
  // The pushed mode is still taken over without an identity. Seeing it also proves that the event
  // was handled, so an acknowledgement would have been sent by now.
  ASSERT_TRUE(waitUntil([&] { return chat.permissions().permissionMode == 7; }));
  // The marker shows that everything sent before it has arrived.
  socket.emitChatEvent("communicate", OrderedJson{{"type", "marker"}});
  ASSERT_TRUE(waitUntil([&] { return !chatTexts().isEmpty(); }));
  // A list with the marker alone means no login, no join, no acknowledgement and no request for
  // rooms.
  EXPECT_EQ(chatTexts(), QStringList{R"(communicate {"type":"marker"})"});
}

TEST_F(ChatSim, CustomerMessagesOfEveryChannelAreListedAndRepliesGoOutOnTheirOwnEvent) {
  loadFirstPage();
  connectChannel();
  ASSERT_TRUE(waitUntil([&] { return chatTexts().size() >= 4; }));
  const ChatIdentity identity = *chat.identity();
  // The event numbers cannot be derived from each other: Facebook arrives on queue2 but is
  // answered on communicate4, while WhatsApp uses 3 on both sides. A reply on the wrong event
  // would belong to another channel.
  const struct {
    ChatChannel channel;
    const char* inbound;
    const char* outbound;
    QJsonObject fields;
  } rows[] = {
      {ChatChannel::website, "queue", "communicate", {{"email", "nina@example.org"}, {"username", "Nina Weiss"}}},
      {ChatChannel::facebook, "queue2", "communicate4", {{"email", "5550001"}, {"username", "Tom Hale"}, {"pageId", "fb-page-102938"}}},
      {ChatChannel::whatsapp, "queue3", "communicate3", {{"email", "4917612345@s.whatsapp.net"}, {"username", "Lena"}}},
      {ChatChannel::telnyx, "queue5", "communicate5", {{"email", "+13125550111"}, {"username", "+13125550111"}, {"ourNumber", "+13125550100"}}},
      {ChatChannel::twilio, "queue6", "communicate6", {{"email", "+447700900777"}, {"username", "Ava Stone"}, {"ourNumber", "+447700900555"}}},
      {ChatChannel::telegram, "queue7", "communicate7", {{"email", "ravi_k"}, {"username", "Ravi Kumar"}}},
      {ChatChannel::line, "queue8", "communicate8", {{"email", "U77aa01"}, {"username", "Mei"}}},
  };
  for (const auto& row : rows) {
    // Adds the outbound event to failure messages, which otherwise would not tell the rows apart.
    SCOPED_TRACE(row.outbound);
    EXPECT_EQ(row.channel.queueEvent(), row.inbound);
    EXPECT_EQ(row.channel.sendEvent(), row.outbound);
    const QString clientId = row.channel.wireValue() + "-client-7";
    const QJsonObject pushed =
        customerWrites({{"channel", row.channel.wireValue()}, {"id", clientId}, {"text", "Hello from " + row.channel.label()}, {"fields", row.fields}});
    EXPECT_EQ(pushed.value("event").toString(), row.inbound);
    ASSERT_TRUE(waitUntil([&] { return listed(row.channel, clientId).has_value(); }));
    const ChatThread thread = *listed(row.channel, clientId);
    EXPECT_EQ(chat.threads().first().id, thread.id);  // a new conversation goes first
    EXPECT_EQ(thread.lastMessage, "Hello from " + row.channel.label());

    // The agent answers on the conversation's own event; the server's copy comes back on the
    // channel's queue event and becomes the conversation's latest message.
    Sim::call("DELETE", "/__sim/chat/emits");
    const OrderedJson reply = ChatContractMapper::buildSendPayload(identity, "Thanks, looking into it", chat.permissions(), thread);
    ASSERT_TRUE(socket.emitChatEvent(thread.channel.sendEvent(), reply));
    ASSERT_TRUE(waitUntil([&] { return !chatEmits().isEmpty(); }));
    const QJsonObject sent = chatEmits().first().toObject();
    EXPECT_EQ(sent.value("event").toString(), row.outbound);
    // The expected text is the payload just built, so this shows that the socket passes it on
    // unchanged; it does not judge the payload's content.
    EXPECT_EQ(sent.value("text").toString().toUtf8(), reply.toJson());
    // The reply went straight to the socket, past the chat service. The service can therefore
    // learn its text just from the server's copy, which makes this a test of the way back.
    ASSERT_TRUE(waitUntil([&] { return listed(row.channel, clientId)->lastMessage == "Thanks, looking into it"; }));
  }
}

TEST_F(ChatSim, ThreadPagesAskForTwentyThenForTheRest) {
  loadFirstPage();
  const QJsonArray first = Sim::requestsTo("/chatadmin", "POST");
  ASSERT_EQ(first.size(), 1);
  EXPECT_EQ(Sim::fields(first.at(0).toObject()), (QStringList{"type", "page", "username", "email", "owner", "all", "count", "url"}));
  const QJsonObject body = QJsonDocument::fromJson(first.at(0).toObject().value("body").toString().toUtf8()).object();
  // Comparing QJsonObjects ignores key order, which is why the field list is checked separately
  // above. On the first page even page and count are strings.
  EXPECT_EQ(body, (QJsonObject{{"type", "0"}, {"page", "1"}, {"username", "alice"}, {"email", "alice@tenant.example"},
                               {"owner", "1001"}, {"all", "true"}, {"count", "20"}, {"url", host()}}));
  // Thread pages need the session cookie, unlike the attachment download further down.
  EXPECT_FALSE(Sim::header(first.at(0).toObject(), "Cookie").isEmpty());
  ASSERT_EQ(chat.threads().size(), 20);
  EXPECT_TRUE(chat.hasMoreThreads());
  const ChatThread newest = chat.threads().first();
  EXPECT_EQ(newest.channel, ChatChannel::line);
  EXPECT_EQ(newest.title(), "Yuki Tanaka");
  EXPECT_TRUE(newest.updatedAt.has_value());

  testenv::run(chat.loadMoreThreads());
  const QJsonArray both = Sim::requestsTo("/chatadmin", "POST");
  ASSERT_EQ(both.size(), 2);
  const QJsonObject second = QJsonDocument::fromJson(both.at(1).toObject().value("body").toString().toUtf8()).object();
  EXPECT_EQ(second.value("page"), QJsonValue("2"));
  EXPECT_EQ(second.value("count"), QJsonValue(20));  // a number this time
  // The 20 of the first page plus 6 new ones: the second page is appended and does not replace the
  // first.
  EXPECT_EQ(chat.threads().size(), 26);
  EXPECT_FALSE(chat.hasMoreThreads());
  testenv::run(chat.loadMoreThreads());  // nothing more to ask for
  EXPECT_EQ(Sim::requestsTo("/chatadmin", "POST").size(), 2);

  // The filters: active conversations assigned to the agent.
  chat.setTeamChats(false);
  chat.setRoomFilter(ChatRoomStatus::active);
  // Each of the two setters starts a reload, which makes requests three and four; the fourth
  // carries both filters. The loading flag is checked as well, because a request is recorded
  // before its answer has reached the list.
  ASSERT_TRUE(waitUntil([&] { return Sim::requestsTo("/chatadmin", "POST").size() == 4 && !chat.isLoading(); }));
  const QJsonObject last =
      QJsonDocument::fromJson(Sim::requestsTo("/chatadmin", "POST").at(3).toObject().value("body").toString().toUtf8()).object();
  // Type "2" stands for the active filter, where the unfiltered request sent "0"; all turns
  // "false" with team chats switched off.
  EXPECT_EQ(last.value("type"), QJsonValue("2"));
  EXPECT_EQ(last.value("all"), QJsonValue("false"));
  EXPECT_GE(chat.threads().size(), 3);
  for (const ChatThread& t : chat.threads()) {
    EXPECT_EQ(t.roomStatus, ChatRoomStatus::active);
    EXPECT_TRUE(t.assignedAgents.first().startsWith("1001")) << t.assignedAgents.join(",");
  }
}

TEST_F(ChatSim, AFailedAnswerIsAnErrorAndOnlyTheNewestReloadIsShown) {
  // HTTP 500 with a body that looks like a page: a failure, not an empty list.
  Sim::answer({{"method", "POST"}, {"path", "/chatadmin"}, {"status", 500}, {"count", 1},
               {"body", QJsonObject{{"result", "success"}, {"content", QJsonArray{}}, {"hasMore", false}}}});
  testenv::run(chat.loadInitial());
  EXPECT_EQ(chat.error(), "Failed to load chats: HTTP 500");
  EXPECT_TRUE(chat.threads().isEmpty());
  EXPECT_FALSE(chat.isLoading());
  // A body that is not JSON is a failure too.
  Sim::answer({{"method", "POST"}, {"path", "/chatadmin"}, {"status", 200}, {"count", 1}, {"body", "<html>maintenance</html>"}});
  testenv::run(chat.loadThreads());
  EXPECT_TRUE(chat.error().startsWith("Failed to load chats: the answer is not JSON")) << chat.error();

  // Two reloads: the first answers late with one conversation; the second at once.
  Sim::answer({{"method", "POST"}, {"path", "/chatadmin"}, {"status", 200}, {"count", 1}, {"delayMs", 800},
               {"body", QJsonObject{{"content", QJsonArray{QJsonObject{{"id", "stale"}, {"email", "old@x"}}}}}}});
  // Has to exist before the reloads start, or the line about the dropped page could be missed.
  testenv::LogCapture logs;
  // Started but not awaited, so it stays open while its answer is delayed.
  chat.loadThreads();
  // The two failed loads were requests one and two. Waiting for the third makes sure the delayed
  // answer goes to this reload and not to the next one, which would turn the test around.
  ASSERT_TRUE(waitUntil([&] { return Sim::requestsTo("/chatadmin", "POST").size() == 3; }));
  testenv::run(chat.loadThreads());
  EXPECT_EQ(chat.threads().size(), 20);
  EXPECT_FALSE(chat.isLoading());
  EXPECT_TRUE(chat.error().isEmpty());
  // The log line is the sign that the late page has really arrived. The checks after it would
  // prove nothing earlier, as the list was right before that too.
  ASSERT_TRUE(waitUntil([&] { return logs.contains("ChatService: a thread page arrived for a list that was reloaded or cleared since — dropped"); }));
  EXPECT_EQ(chat.threads().size(), 20);
  EXPECT_FALSE(chat.isLoading());
  EXPECT_FALSE(listed(ChatChannel::website, "stale").has_value());
}

TEST_F(ChatSim, HistoryPagesNameTheConversationWithoutLoggingIt) {
  ChatApi api(host());
  ChatThread anna;
  anna.channel = ChatChannel::website;
  anna.clientId = "wv-7f3a91";
  anna.email = "anna.schmidt@example.de";
  anna.id = "website:wv-7f3a91:anna.schmidt@example.de:room-5501";
  testenv::LogCapture logs;
  const ChatResult<ChatMessagePage> page = testenv::run(api.loadMessagePage(anna));
  ASSERT_TRUE(page.ok()) << page.error;
  ASSERT_EQ(page.value->messages.size(), 9);
  EXPECT_FALSE(page.value->hasMore);
  const ChatMessage& first = page.value->messages.first();
  EXPECT_EQ(first.role, ChatMessageRole::client);
  EXPECT_EQ(first.senderName, "Anna");
  EXPECT_EQ(page.value->messages.at(1).role, ChatMessageRole::ai);
  EXPECT_EQ(page.value->messages.at(3).role, ChatMessageRole::status);
  EXPECT_EQ(page.value->messages.at(4).role, ChatMessageRole::agent);
  // Messages run from oldest to newest; equal times are allowed.
  for (int i = 1; i < page.value->messages.size(); ++i) EXPECT_LE(page.value->messages.at(i - 1).time, page.value->messages.at(i).time);
  const ChatMessage& file = page.value->messages.last();
  ASSERT_TRUE(file.attachment.has_value());
  EXPECT_EQ(file.attachment->name, "list.pdf");
  // The server's path is completed to a full address on the chat host, and the shown name is just
  // the tail of the stored file name.
  EXPECT_EQ(file.attachment->url, "https://" + host() + "/chat_file_upload/website/anna/1733412345-requirements-list.pdf");
  EXPECT_TRUE(file.text.isEmpty());
  // The key is the e-mail, a hyphen and the client id. The first page ends in "0/" with a slash,
  // while the later page below ends in the bare offset.
  EXPECT_EQ(Sim::requestsTo("/chatadmin/chats/1/1/anna.schmidt@example.de-wv-7f3a91/0/", "GET").size(), 1);
  // The address line shows where the conversation's key stands, not the customer's e-mail or id.
  const QStringList addressLines = logs.linesContainingAny({"loadMessagePage GET"});
  EXPECT_EQ(addressLines,
            QStringList{QStringLiteral("ChatApi: loadMessagePage GET https://%1:8443/chatadmin/chats/1/1/<conversation>/0/").arg(host())});

  // A later page: the offset ends the path; the key's spaces are encoded.
  ChatThread oliver;
  // With no e-mail or client id set, the key is made of our number twice and the user name, as the
  // path checked below shows. The segment before the key's page part changes with the channel: 5
  // here, 1 for the website.
  oliver.channel = ChatChannel::twilio;
  oliver.ourNumber = "+447700900555";
  oliver.username = "Oliver Grant";
  const ChatResult<ChatMessagePage> sms = testenv::run(api.loadMessagePage(oliver));
  ASSERT_TRUE(sms.ok());
  EXPECT_EQ(sms.value->messages.size(), 3);
  EXPECT_EQ(sms.value->messages.at(1).role, ChatMessageRole::agent);
  const ChatResult<ChatMessagePage> later = testenv::run(api.loadMessagePage(oliver, 25));
  ASSERT_TRUE(later.ok());
  // The conversation has three messages, so offset 25 lies past its end. That is a successful
  // empty page, not an error, and it stops further paging.
  EXPECT_TRUE(later.value->messages.isEmpty());
  EXPECT_FALSE(later.value->hasMore);
  EXPECT_EQ(Sim::requestsTo("/chatadmin/chats/5/1/+447700900555:+447700900555-Oliver%20Grant/25", "GET").size(), 1);

  // A key of dots would move up the path: no request at all.
  ChatThread dots;
  dots.channel = ChatChannel::facebook;
  dots.email = "..";
  const int before = int(Sim::requests().size());
  const ChatResult<ChatMessagePage> none = testenv::run(api.loadMessagePage(dots));
  // Reported as a successful empty page, the same as the end of a history, so the caller needs no
  // special case.
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none.value->messages.isEmpty());
  EXPECT_EQ(Sim::requests().size(), before);

  // An unknown conversation: the server's error answer is the end of the history.
  ChatThread unknown = anna;
  unknown.clientId = "nobody";
  const ChatResult<ChatMessagePage> empty = testenv::run(api.loadMessagePage(unknown));
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty.value->messages.isEmpty());
}

TEST_F(ChatSim, ExportAndAttachmentDownloads) {
  ChatApi api(host());
  // Loaded directly from the account and the stores; this test uses neither the chat service nor
  // the socket.
  const ChatIdentity identity = testenv::run(ChatIdentity::load(&sip));
  ChatThread anna;
  anna.channel = ChatChannel::website;
  anna.clientId = "wv-7f3a91";
  anna.email = "anna.schmidt@example.de";
  const ChatResult<bool> exported = testenv::run(api.requestCsvExport(identity, anna));
  ASSERT_TRUE(exported.ok()) << exported.error;
  EXPECT_TRUE(*exported.value);
  const QJsonObject request = Sim::requestsTo("/chatadmin/getassign", "POST").first().toObject();
  EXPECT_EQ(Sim::fields(request), (QStringList{"fqdn", "status", "clientmessagelist"}));
  // The member is made of host, "-external-", e-mail and client id. A missing or differently
  // ordered part would name another conversation.
  EXPECT_EQ(QJsonDocument::fromJson(request.value("body").toString().toUtf8()).object(),
            (QJsonObject{{"fqdn", host()}, {"status", "manual"},
                         {"clientmessagelist", QJsonArray{QJsonObject{{"messageID", "0"},
                                                                      {"member", host() + "-external-anna.schmidt@example.de-wv-7f3a91"}}}}}));
  // Three outcomes are kept apart: true for an accepted export, false without an error when there
  // is nothing to export, and no value with an error text for a failure. The HTTP status wins over
  // the body: a 500 that says "success" is still a failure. The server's own message replaces the
  // general text where there is one.
  const struct {
    int status;
    QJsonValue body;
    std::optional<bool> value;
    const char* error;
  } answers[] = {{500, QJsonObject{{"result", "success"}}, std::nullopt, "CSV export failed with HTTP 500"},
                 {200, QJsonObject{{"result", "error"}}, std::nullopt, "CSV export failed."},
                 {200, QJsonObject{{"result", "error"}, {"message", "No messages to export"}}, std::nullopt, "No messages to export"},
                 {200, QJsonObject{{"result", "success"}, {"conversations", QJsonArray{}}}, false, ""},
                 {200, QJsonObject{{"result", "success"}, {"conversations", "none"}}, false, ""}};
  for (const auto& a : answers) {
    Sim::answer({{"path", "/chatadmin/getassign"}, {"status", a.status}, {"count", 1}, {"body", a.body}});
    const ChatResult<bool> r = testenv::run(api.requestCsvExport(identity, anna));
    EXPECT_EQ(r.value, a.value) << a.error;
    EXPECT_EQ(r.error, a.error);
  }

  // A customer's file comes from the chat host without the session cookie.
  const QByteArray png = QByteArray::fromBase64("iVBORw0KGgo=");
  Sim::call("POST", "/__sim/file",
            {{"path", "/chat_file_upload/w/1-a.png"}, {"base64", QString::fromLatin1(png.toBase64())}, {"contentType", "image/png"}});
  ChatAttachment file{"a.png", 0, "image/png", QStringLiteral("https://%1:8443/chat_file_upload/w/1-a.png").arg(host()), {}};
  const ChatResult<QByteArray> bytes = testenv::run(api.fetchAttachment(file));
  ASSERT_TRUE(bytes.ok()) << bytes.error;
  EXPECT_EQ(*bytes.value, png);
  const QJsonArray fetched = Sim::requestsTo("/chat_file_upload/w/1-a.png", "GET");
  ASSERT_EQ(fetched.size(), 1);
  EXPECT_FALSE(Sim::hasHeader(fetched.at(0).toObject(), "Cookie"));
  // Any other address is refused before a request is made.
  for (const QString& url : {QStringLiteral("https://evil.example/chat_file_upload/w/1-a.png"),
                             QStringLiteral("http://%1:8443/chat_file_upload/w/1-a.png").arg(host()),
                             QStringLiteral("https://%1:8443/chat_file_upload/../desktop/login").arg(host()),
                             QStringLiteral("https://u@%1:8443/chat_file_upload/w/1-a.png").arg(host())}) {
    file.url = url;
    EXPECT_FALSE(testenv::run(api.fetchAttachment(file)).ok()) << url;
  }
  // The variant with the user name has the same host and path as the accepted address, so a
  // request for it would be counted here as a second one.
  EXPECT_EQ(Sim::requestsTo("/chat_file_upload/w/1-a.png", "GET").size(), 1);
}

}  // namespace
