// The customer chat service without a network: how it reads each chat event of the real-time
// channel (fed through the channel's own inbound dispatch), the start-up data it keeps, the
// display texts it derives, typing on a manual clock, and clearing.
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "platform/preferences.h"
#include "tesmo_desktop/core/realtime/socket_service.h"
#include "tesmo_desktop/features/chat/services/chat_api.h"
#include "tesmo_desktop/features/chat/services/chat_service.h"
#include "tests/chat/chat_json.h"
#include "tests/chat/chat_service_access.h"
#include "tests/realtime/fake_sip_status.h"
#include "tests/realtime/manual_scheduler.h"
#include "tests/support/test_env.h"


namespace {

using namespace tesmo;
using chattest::json;
using chattest::list;
using chattest::object;

// Wraps one payload in brackets to make the event's argument list: "text" becomes ["text"], and a
// payload that is itself a list becomes a list within a list. A payload with a JSON mistake gives
// an empty array without any error, so a typing slip looks like an event without arguments.
QJsonArray args(const char* payloadJson) {
  return QJsonDocument::fromJson(QByteArray("[") + payloadJson + "]").array();
}

class ChatServiceUnit : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::resetStores();
    // The manual clock is in place before the first event, so timed steps run when a test advances
    // the clock and no test has to wait.
    chat.setScheduler(&clock);
  }
  // One inbound event through the channel, as the socket delivers it.
  void deliver(const char* event, const char* payloadJson) { socket.handleInbound(QString::fromUtf8(event), args(payloadJson)); }

  // The order of these members matters: the socket takes the address of sip, and chat takes the
  // addresses of both. Destruction runs backwards, so chat goes before the two objects it was
  // given.
  testenv::FakeSipStatus sip{"tenant.example", "1001"};
  SocketService socket{&sip};
  ChatService chat{nullptr, &sip, &socket};
  testenv::ManualScheduler clock;
};

TEST_F(ChatServiceUnit, StartsWithTheDefaultsAndANeutralIdentity) {
  EXPECT_EQ(chat.permissions(), ChatPermissions());
  EXPECT_EQ(chat.settings(), ChatSettings());
  EXPECT_EQ(chat.roomFilter(), ChatRoomStatus::all);
  EXPECT_TRUE(chat.teamChats());
  EXPECT_TRUE(chat.isWindowVisible());
  EXPECT_TRUE(chat.isWindowFocused());
  EXPECT_FALSE(chat.isChatVisible());
  EXPECT_FALSE(chat.isSocketConnected());
  // The fake SIP status already has an extension and a domain, yet the identity stays empty:
  // constructing the service does not sign anyone in.
  EXPECT_FALSE(chat.identity().has_value());
  EXPECT_TRUE(chat.error().isEmpty());
}

// The steps share one service and build on each other: later checks rely on the mode, flags, sound
// and error left by earlier events, so a step cannot be moved or dropped alone.
TEST_F(ChatServiceUnit, PermissionAndSettingsEvents) {
  QSignalSpy changed(&chat, &ChatService::changed);
  testenv::LogCapture logs;
  // notifications is what this one event adds to the spy's count, not the running total.
  struct Step {
    const char* event;
    const char* payload;
    int notifications;
  };

  // "login session" takes a whole permission mode; anything else leaves it.
  for (const Step& s : {Step{"login session", R"({"permissionMode":"8"})", 1}, Step{"login session", R"({"permissionMode":""})", 1},
                        Step{"login session", R"({"permissionMode":"7.5"})", 1}, Step{"login session", R"("text")", 0}}) {
    const int before = int(changed.size());
    deliver(s.event, s.payload);
    EXPECT_EQ(changed.size() - before, s.notifications) << s.payload;
  }
  // The 8 of the first step survives the other three. An empty mode and "7.5" still notify,
  // because their payload is a map, but neither is taken, and 7.5 is not cut down to 7. The bare
  // text does not even notify.
  EXPECT_EQ(chat.permissions().permissionMode, 8);

  // Flags from "queueChatSettings": a missing flag is off, a missing sound is kept.
  deliver("queueError", R"({"enableOwnerManagerAssign":true,"enableEveryAgentQ":"1","defaultChatSound":"3"})");
  EXPECT_TRUE(chat.permissions().enableEveryAgentQueue);
  // The sound number counts from zero while the file names count from one, so "3" is chat4.mp3.
  EXPECT_EQ(chat.permissions().defaultChatSound, "sounds/chat4.mp3");
  deliver("queueChatSettings", R"({"enableRoundRobin":"yes"})");
  EXPECT_TRUE(chat.permissions().enableRoundRobin);
  EXPECT_FALSE(chat.permissions().enableOwnerManagerAssign);
  EXPECT_FALSE(chat.permissions().enableEveryAgentQueue);
  EXPECT_EQ(chat.permissions().defaultChatSound, "sounds/chat4.mp3");
  // The same flags from "queueError" keep what they do not name.
  deliver("queueChatSettings", R"({"enableOwner":1,"enableEveryAgentQ":true,"defaultChatSound":"/home/u/x.wav"})");
  // An unusable sound falls back to chat1.mp3, whereas a missing one kept chat4.mp3 above.
  EXPECT_EQ(chat.permissions().defaultChatSound, "sounds/chat1.mp3");  // not a bundled sound
  deliver("queueError", R"({"enableRoundRobin":"no","msg":"  You are not assigned to this queue.  "})");
  EXPECT_FALSE(chat.permissions().enableRoundRobin);
  // This flag was off after the "enableRoundRobin":"yes" event. It is on because the last
  // "queueChatSettings" named it by the shorter key "enableOwner" with the number 1, and
  // "queueError" did not mention it.
  EXPECT_TRUE(chat.permissions().enableOwnerManagerAssign);
  EXPECT_TRUE(chat.permissions().enableEveryAgentQueue);
  // The spaces around the message are trimmed.
  EXPECT_EQ(chat.error(), "You are not assigned to this queue.");
  EXPECT_EQ(chat.permissions().permissionMode, 8);  // neither touches the mode

  // Team chat's errors and the ignored events change nothing and notify nobody (team chat's
  // own answers are team chat's, tested with it).
  const int before = int(changed.size());
  // The type makes the service pass over the whole event: neither its message nor its
  // enableRoundRobin flag is taken, as the checks below show.
  deliver("queueError", R"({"type":"updategroupchat","msg":"group gone","enableRoundRobin":true})");
  deliver("queue_listener", R"({"id":"c1","email":"a@x"})");
  deliver("queue_updatedata", R"({"id":"c1","email":"a@x"})");
  EXPECT_EQ(changed.size(), before);
  EXPECT_EQ(chat.error(), "You are not assigned to this queue.");
  EXPECT_FALSE(chat.permissions().enableRoundRobin);

  // The tenant's settings, tokens included, are kept in memory and never logged.
  deliver("queue_settings", R"({"email":"ops@x","enable":"true","selectedAI":"chatgpt","gemini":"planted-gemini-77",
                                "chatgpt":"planted-chatgpt-88","brain":"Be kind","aiEnable":true})");
  EXPECT_EQ(chat.settings().aiProvider, "chatgpt");
  EXPECT_EQ(chat.settings().chatgpt, "planted-chatgpt-88");
  EXPECT_EQ(changed.size(), before + 1);
  // A search answer notifies even with empty content, so the count goes up by one more.
  deliver("searchResponse", R"({"content":[]})");
  EXPECT_EQ(changed.size(), before + 2);
  // The capture has been open since the start of the test, so it covers the events before this one
  // too.
  EXPECT_TRUE(logs.linesContainingAny({"planted-gemini-77", "planted-chatgpt-88"}).isEmpty());
  // Looks through the stored values for "planted", the part both tokens share, so one search finds
  // either of them under whatever key it was saved.
  for (const QString& key : platform::Preferences::instance().keys()) {
    EXPECT_FALSE(platform::Preferences::instance().getString(key).contains("planted")) << key;
  }
}

TEST_F(ChatServiceUnit, OnlineAgentsInEveryShape) {
  // With the brackets added by args() the list arrives nested twice, and the service unwraps it
  // down to the two entries. Each later shape replaces the list and does not add to it.
  deliver("queueOnline", R"([["1001-Agent-alice-a@x-h","1002"]])");
  EXPECT_EQ(chat.onlineAgents(), (QStringList{"1001-Agent-alice-a@x-h", "1002"}));
  // The number 1004 is kept as text, so numbers and strings mix freely in one list.
  deliver("queueOnline", R"(["1003",1004])");
  EXPECT_EQ(chat.onlineAgents(), (QStringList{"1003", "1004"}));
  deliver("queueOnline", R"("1005")");
  EXPECT_EQ(chat.onlineAgents(), QStringList{"1005"});
  // The spy starts here so that the count of 1 below belongs to the event without arguments.
  QSignalSpy changed(&chat, &ChatService::changed);
  socket.handleInbound("queueOnline", QJsonArray());  // no payload: unchanged, still notified
  EXPECT_EQ(chat.onlineAgents(), QStringList{"1005"});
  EXPECT_EQ(changed.size(), 1);
}

TEST_F(ChatServiceUnit, QueueEventsMergeConversationsIntoTheList) {
  QSignalSpy changed(&chat, &ChatService::changed);
  // A whatsapp message without "messageType": the event names the channel.
  deliver("queue3", R"({"id":"39340","email":"39340@wa","username":"Giulia","message":"Ciao","chatUpdated":1700000000,
                        "agent_unread":1,"matchedQueueIds":["9002"]})");
  deliver("queue", R"({"id":"wv-1","email":"anna@x","message":"Hello","chatUpdated":1700000100})");
  ASSERT_EQ(chat.threads().size(), 2);
  // The id is put together from channel, client id and e-mail. The channel comes from the event
  // name "queue", as the payload does not give one.
  EXPECT_EQ(chat.threads().at(0).id, "website:wv-1:anna@x");  // a new one goes first
  EXPECT_EQ(chat.threads().at(1).channel, ChatChannel::whatsapp);
  EXPECT_EQ(chat.threads().at(1).raw.value("messageType").toString(), "whatsapp");

  // The same whatsapp conversation again: merged, and the list sorted newest first.
  deliver("queue3", R"({"id":"39340","email":"39340@wa","message":"Sono qui","chatUpdated":1700000200,"agent_unread":2,
                        "allocated_room":"ACTIVE","assigned_agent":["1001"],"seen":["x"]})");
  ASSERT_EQ(chat.threads().size(), 2);
  // Giulia's conversation moves from second to first place because its new time, 1700000200, is
  // later than Anna's 1700000100. Still two entries in the list shows that it was merged and not
  // added.
  const ChatThread merged = chat.threads().at(0);
  EXPECT_EQ(merged.channel, ChatChannel::whatsapp);
  EXPECT_EQ(merged.lastMessage, "Sono qui");
  EXPECT_EQ(merged.unreadCount, 2);
  EXPECT_EQ(merged.roomStatus, ChatRoomStatus::active);
  EXPECT_EQ(merged.assignedAgents, QStringList{"1001"});
  // The second event has no username; a merge does not blank what the event leaves out.
  EXPECT_EQ(merged.username, "Giulia");             // identity fields stay
  EXPECT_EQ(merged.queueIds, QStringList{"9002"});  // an empty incoming list keeps the old one
  // The event did carry "seen":["x"], but a merge ignores it. Read marks come in through
  // "queue_update", tested below.
  EXPECT_TRUE(merged.seen.isEmpty());               // seen stays as it was

  // "queue4" belongs to no channel: "messageType" decides. A record without identity and a
  // payload that is not a map are ignored.
  deliver("queue4", R"({"messageType":"telegram","id":"tg-1","email":"k","message":"hi"})");
  EXPECT_EQ(chat.threads().at(0).channel, ChatChannel::telegram);
  const int count = int(chat.threads().size());
  const int notified = int(changed.size());
  // This record has a room id but neither an id nor an e-mail, so nothing identifies its
  // conversation. Such events must neither add an entry nor notify.
  deliver("queue2", R"({"roomID":"r-1","message":"who?"})");
  deliver("queue5", R"("text")");
  EXPECT_EQ(chat.threads().size(), count);
  EXPECT_EQ(changed.size(), notified);

  // A facebook conversation without e-mail never merges: it is added in front again.
  deliver("queue2", R"({"id":"fb-1","username":"Marco","message":"one"})");
  // Same id and same name as the event before, yet a second entry: without an e-mail there is no
  // match, hence count + 2 below.
  deliver("queue2", R"({"id":"fb-1","username":"Marco","message":"two"})");
  EXPECT_EQ(chat.threads().size(), count + 2);
}

TEST_F(ChatServiceUnit, StateUpdatesApplyToListedConversationsOnly) {
  // Starts with 3 unread messages, the status NEW and an extra key, so that each change by the
  // update, and each value it leaves alone, can be seen.
  deliver("queue", R"({"id":"wv-1","email":"anna@x","message":"Hello","agent_unread":3,"allocated_room":"NEW","keep":"me"})");
  QSignalSpy changed(&chat, &ChatService::changed);
  // A conversation that is not listed is dropped silently. Unlike the message events,
  // "queue_update" does not add one to the list.
  deliver("queue_update", R"({"id":"wv-9","email":"other@x","agent_unread":0})");
  EXPECT_EQ(changed.size(), 0);
  // Two lists arrive as plain strings here: assigned_agent as JSON text inside a string, seen
  // separated by commas. Both must come out as lists.
  deliver("queue_update", R"({"id":"wv-1","email":"anna@x","allocated_room":"CLOSED","assigned_agent":"[\"1001\"]","seen":"a,b",
                              "extra":1})");
  EXPECT_EQ(changed.size(), 1);
  ASSERT_EQ(chat.threads().size(), 1);
  const ChatThread t = chat.threads().first();
  EXPECT_EQ(t.unreadCount, 0);  // taken as read: no "agent_unread" is 0
  EXPECT_EQ(t.roomStatus, ChatRoomStatus::closed);
  EXPECT_EQ(t.assignedAgents, QStringList{"1001"});
  EXPECT_EQ(t.seen, (QStringList{"a", "b"}));
  // The update has no message, so the preview text stays.
  EXPECT_EQ(t.lastMessage, "Hello");
  EXPECT_EQ(t.raw.value("keep").toString(), "me");  // the old map with the new keys over it
  EXPECT_EQ(t.raw.value("extra").toInt(), 1);
}

TEST_F(ChatServiceUnit, TypingShowsAUserUntilThreeSecondsAfterTheirLastSignal) {
  deliver("typing_listener", R"({"id":"wv-1","username":"Anna"})");
  EXPECT_TRUE(chat.typingUsers().isEmpty());  // no conversation open
  // A typing signal is matched with the open conversation by clientId, so that is the one field
  // this thread needs.
  ChatThread open;
  open.clientId = "wv-1";
  ChatServiceTestAccess::open(chat, open);
  QSignalSpy changed(&chat, &ChatService::changed);
  // Two signals that must be ignored without a notification: one for another conversation, one
  // without a name.
  deliver("typing_listener", R"({"id":"other","username":"Bob"})");
  deliver("typing_listener", R"({"id":"wv-1","username":""})");
  EXPECT_EQ(changed.size(), 0);
  deliver("typing_listener", R"({"id":"wv-1","username":"Anna"})");
  EXPECT_EQ(chat.typingUsers(), QStringList{"Anna"});
  // Timeline in milliseconds: the signal at 0 would expire at 3000, the one at 2000 moves that to
  // 5000. Advancing by 2999 reaches 4999, where Anna is still shown, and one more step reaches
  // 5000, where she goes.
  clock.advance(2000);
  deliver("typing_listener", R"({"id":"wv-1","username":"Anna"})");
  // The repeated signal extends the time but does not list the name twice.
  EXPECT_EQ(chat.typingUsers(), QStringList{"Anna"});
  clock.advance(2999);
  EXPECT_EQ(chat.typingUsers(), QStringList{"Anna"});
  clock.advance(1);
  EXPECT_TRUE(chat.typingUsers().isEmpty());
  EXPECT_EQ(changed.size(), 3);  // two signals and the expiry
  // After the expiry no timer may be left over from the restart.
  EXPECT_EQ(clock.pendingCount(), 0);
}

TEST_F(ChatServiceUnit, SettingsReferencesAndTheAgentsOwnQueues) {
  platform::Preferences::instance().setString("sip_domain", "ignored.example");
  // Each channel gives its queue references in another form: a map, a map as JSON text, lists of
  // objects, lists as text, numbers separated by commas. The service turns them all into one map
  // from queue to references.
  chat.loadSettings(object(R"J({
      "enableOwnerManagerAssign": false, "enableEveryAgentQ": "yes", "enableRoundRobin": 0, "defaultChatSound": 1,
      "callcenterFacebookChats": {"9001": ["fb-page"], " ": ["dropped"]},
      "callcenterWhatsappChats": "{\"9002\":[\"+4915112345678\"]}",
      "callcenterWebChats": "{\"500\": [{\"pageId\": \"site-a\", \"id\": \"x-1\"}, {\"pageId\": \"site-b\"}]}",
      "callcenterWebsiteChats": {"9009": ["old"]},
      "callcenterTelegramChats": "not json",
      "callcenterLineChats": {"9003": "[\"l-1\", \"l-2\"]"},
      "callcenterTelnyxChats": {"9002": "+1312, +1313"},
      "callcenterTwilioChats": {"9002": {"name": "tw", "region": "eu"}},
      "agentuuid": "[u1, \"u2\"]",
      "agentuuid2": ["u3"],
      "agents4": [{"u1":"10"},{"u2":"9"},{"u9":"8"},{"u3":" 10 "},{},"junk",{"u3":""}]})J"));
  EXPECT_FALSE(chat.permissions().enableOwnerManagerAssign);
  EXPECT_TRUE(chat.permissions().enableEveryAgentQueue);
  EXPECT_FALSE(chat.permissions().enableRoundRobin);
  // The sound may also come as a number: 1 is chat2.mp3.
  EXPECT_EQ(chat.permissions().defaultChatSound, "sounds/chat2.mp3");
  using Refs = QMap<QString, QStringList>;
  // The entry whose queue id is blank is dropped together with its references.
  EXPECT_EQ(chat.channelQueueRefs(ChatChannel::facebook), (Refs{{"9001", {"fb-page"}}}));
  EXPECT_EQ(chat.channelQueueRefs(ChatChannel::whatsapp), (Refs{{"9002", {"+4915112345678"}}}));
  // An object gives its pageId and then its id, so the first yields site-a and x-1, the second
  // site-b. The older key's 9009 is not mixed in while the newer key is present.
  EXPECT_EQ(chat.channelQueueRefs(ChatChannel::website), (Refs{{"500", {"site-a", "x-1", "site-b"}}}));
  // Text that cannot be parsed counts as no references and does not stop the other channels from
  // loading.
  EXPECT_TRUE(chat.channelQueueRefs(ChatChannel::telegram).isEmpty());
  EXPECT_EQ(chat.channelQueueRefs(ChatChannel::line), (Refs{{"9003", {"l-1", "l-2"}}}));
  EXPECT_EQ(chat.channelQueueRefs(ChatChannel::telnyx), (Refs{{"9002", {"+1312", "+1313"}}}));
  // An object in place of a list contributes its values, not its keys.
  EXPECT_EQ(chat.channelQueueRefs(ChatChannel::twilio), (Refs{{"9002", {"tw", "eu"}}}));
  // The agent's ids are u1, u2 and u3, read even though the first list leaves u1 unquoted. They
  // lead to 10, 9 and " 10 "; u9 is not the agent's, and the blank queue is dropped. Trimming
  // makes the second 10 a duplicate, and sorting by number puts 9 before 10, which sorting as text
  // would not.
  EXPECT_EQ(chat.assignedQueueIds(), (QStringList{"9", "10"}));  // the agent's only, as numbers

  // Absent keys keep the flags; the older web key serves when the newer is missing; the queues
  // are replaced even by an empty result.
  chat.loadSettings(object(R"J({"callcenterWebsiteChats": {"9009": ["old"]}})J"));
  EXPECT_FALSE(chat.permissions().enableOwnerManagerAssign);
  EXPECT_TRUE(chat.permissions().enableEveryAgentQueue);
  EXPECT_EQ(chat.channelQueueRefs(ChatChannel::website), (Refs{{"9009", {"old"}}}));
  EXPECT_TRUE(chat.channelQueueRefs(ChatChannel::facebook).isEmpty());
  EXPECT_TRUE(chat.assignedQueueIds().isEmpty());

  QSignalSpy changed(&chat, &ChatService::changed);
  // The six entries shrink to three: blanks go, " 10 " and "10" are one queue, and ids that are
  // not numbers sort after the numbers.
  chat.loadAssignedQueueIds({" 10 ", "9", "", "abc", "10", "9"});
  EXPECT_EQ(chat.assignedQueueIds(), (QStringList{"9", "10", "abc"}));
  chat.loadAssignedQueueIds({" ", ""});  // nothing usable: kept, no notification
  EXPECT_EQ(chat.assignedQueueIds(), (QStringList{"9", "10", "abc"}));
  EXPECT_EQ(changed.size(), 1);

  // One object may give several entries: ourNumber and phone both count, in that order. An object
  // with neither gives its value, here "y", while null and blank text are dropped.
  EXPECT_EQ(ChatService::parseStringList(json(R"J([" a ", {"ourNumber":"+1","phone":"+2"}, {"x":"y"}, null, ""])J")),
            (QStringList{"a", "+1", "+2", "y"}));
}

TEST_F(ChatServiceUnit, DirectoryQueuesAndTheirDisplayTexts) {
  chat.loadAgents(list(R"J([
      {"extension":"1010","firstname":"Ten"},
      {"extension":"1002","extension2":"","email":"bob@x","firstname":"Bob","lastname":"Baker","image":"bob.png"},
      {"extension":"","extension2":"200","firstname":"Alias"},
      {"extension":"abc","firstname":"Text"},
      {"firstname":"Nobody"},
      "junk"])J"));
  QStringList order;
  for (const ChatAgent& a : chat.agents()) order << a.firstname;
  // Agents are sorted by extension as a number: 200, 1002, 1010, then the text "abc". Alias has no
  // main extension, so its second one, 200, counts. Nobody has neither and is left out, like the
  // entry that is not a map.
  EXPECT_EQ(order, (QStringList{"Alias", "Bob", "Ten", "Text"}));
  EXPECT_EQ(chat.agents().at(1), (ChatAgent{"1002", "", "bob@x", "Bob", "Baker", "bob.png", "tenant.example"}));  // the SIP host

  chat.loadQueues(list(R"J([
      {"queue_extension":"500","name":"Sales"},
      {"queueExtension":"9002","queue_id":"q-2","display_name":" Support "},
      {"id":7,"description":"","queue_description":"Billing"},
      {"queue_extension":"9009"},
      "junk"])J"));
  // Several keys may lead to one label: 9002 and q-2 both give Support. A "name" is also a key for
  // itself, hence Sales to Sales, while "display_name" adds none. The empty description is passed
  // over for queue_description, and 9009 has no text to show, so it gets no entry.
  EXPECT_EQ(chat.queueLabels(),
            (QMap<QString, QString>{{"500", "Sales"}, {"Sales", "Sales"}, {"9002", "Support"}, {"q-2", "Support"}, {"7", "Billing"}}));
  // The value is trimmed before the lookup, and the label follows in brackets. When value and
  // label are the same, as for Sales below, it is shown once; without a label the bare id remains.
  EXPECT_EQ(chat.displayQueue(" 500 "), "500 (Sales)");
  EXPECT_EQ(chat.displayQueue("Sales"), "Sales");
  EXPECT_EQ(chat.displayQueue("9009"), "9009");
  EXPECT_EQ(chat.displayQueue(" "), "");

  // Agent keys come as a bare extension, as a longer key with "-Agent-" in it, or as a JSON list
  // in text form. Each is shown as name and extension when the directory knows the agent.
  const struct {
    const char* value;
    const char* shown;
  } agents[] = {{"1002-Agent-bob-bob@x-h", "Bob Baker (1002)"},  // matched by the directory
                {"1010-Agent-ten", "Ten (1010)"},                 // by the extension before "-Agent-"
                {"200", "Alias (200)"},
                {R"(["9999-Agent-ghost"])", "9999-Agent-ghost"},  // unknown: the entry without decoration
                {"  ", ""}};
  for (const auto& a : agents) EXPECT_EQ(chat.displayAgentKey(a.value), a.shown) << a.value;
  ChatThread t;
  // "1002" and "bob@x" are the same agent, found once by extension and once by e-mail, so four
  // entries give two names.
  t.assignedAgents = {"1002", "bob@x", " ", "1010-Agent-ten"};
  EXPECT_EQ(chat.displayAssignedAgents(t), (QStringList{"Bob Baker (1002)", "Ten (1010)"}));
}

TEST_F(ChatServiceUnit, QueuesOfAConversationAndUnreadCounts) {
  // An empty list such as [] means the queue takes the whole channel, not that it takes nothing;
  // the checks on fb-1 below depend on this.
  chat.loadSettings(object(R"J({"callcenterFacebookChats":{"9001":[]},"callcenterTelnyxChats":{"9002":["+1555"],"9003":[]},
                                "callcenterWebChats":{"9002":["site-b"]}})J"));
  chat.loadAssignedQueueIds({"9002", "9001"});
  chat.loadQueues(list(R"J([{"queue_extension":"9001","queue_name":"Sales"},{"queue_extension":"9002","queue_name":"Support"}])J"));
  // facebook: every queue listed for the channel; telnyx: a matching number or an empty list.
  deliver("queue2", R"({"id":"fb-1","email":"7723","message":"a","agent_unread":1})");
  // Telnyx conversations are matched by our_number, the number written to, and not by the
  // customer's +1999.
  deliver("queue5", R"({"id":"sms-1","email":"+1999","our_number":"+1555","message":"b","agent_unread":2,"queue":"9100"})");
  deliver("queue", R"({"id":"wv-1","email":"a@x","message":"c","agent_unread":1,"pageId":"site-z"})");
  deliver("queue", R"({"id":"wv-2","email":"b@x","message":"d","agent_unread":0,"pageId":"site-b"})");
  // Looks a conversation up by its client id, because its place in the list shifts as events
  // arrive. It gives a blank thread when there is none.
  auto find = [&](const QString& client) {
    for (const ChatThread& t : chat.threads())
      if (t.clientId == client) return t;
    return ChatThread{};
  };
  EXPECT_EQ(chat.queueIdsForThread(find("fb-1")), QStringList{"9001"});
  // 9002 matches by the number +1555. 9003 would match by its empty list but is not assigned to
  // the agent. 9100 is named by the conversation itself and stays although it is not assigned.
  EXPECT_EQ(chat.queueIdsForThread(find("sms-1")), (QStringList{"9002", "9100"}));  // assigned first, then its own
  // Its page site-z is not among the references of 9002, which hold site-b alone, and the event
  // names no queue.
  EXPECT_TRUE(chat.queueIdsForThread(find("wv-1")).isEmpty());
  EXPECT_EQ(chat.queueIdsForThread(find("wv-2")), QStringList{"9002"});
  EXPECT_EQ(chat.queueLabelFor(find("sms-1")), "9002 (Support), 9100");
  // Unread: fb-1 in 9001, sms-1 in 9002; wv-1 belongs to no assigned queue; wv-2 is read.
  EXPECT_EQ(chat.unreadCount(), 2);
  // Conversations are counted, not messages: fb-1 has 1 unread message and sms-1 has 2, which
  // would make 3.
  EXPECT_EQ(chat.totalUnreadCount(), 2);
}

// Every store checked for emptiness below is filled first, since an empty result proves nothing
// about a store that was never filled. A new store in the service needs a line in both halves.
TEST_F(ChatServiceUnit, ClearForgetsTheAccount) {
  chat.loadAgents(list(R"J([{"extension":"1002"}])J"));
  chat.loadQueues(list(R"J([{"queue_extension":"9001","queue_name":"Sales"}])J"));
  chat.loadSettings(object(R"J({"enableOwnerManagerAssign":false,"callcenterWebChats":{"9001":[]},
                                "agentuuid":"u1","agents4":[{"u1":"9001"}]})J"));
  deliver("queue", R"({"id":"wv-1","email":"a@x","message":"c"})");
  deliver("queueOnline", R"(["1002"])");
  deliver("queue_settings", R"({"email":"ops@x"})");
  deliver("queueError", R"({"msg":"boom"})");
  // The spy starts after the filling, so it shows that clearing everything notifies once and not
  // once per store.
  QSignalSpy changed(&chat, &ChatService::changed);
  chat.clear();
  EXPECT_EQ(changed.size(), 1);
  EXPECT_TRUE(chat.threads().isEmpty());
  EXPECT_TRUE(chat.agents().isEmpty());
  EXPECT_TRUE(chat.queueLabels().isEmpty());
  EXPECT_TRUE(chat.assignedQueueIds().isEmpty());
  EXPECT_TRUE(chat.channelQueueRefs(ChatChannel::website).isEmpty());
  EXPECT_TRUE(chat.onlineAgents().isEmpty());
  EXPECT_EQ(chat.permissions(), ChatPermissions());
  EXPECT_EQ(chat.settings(), ChatSettings());
  EXPECT_TRUE(chat.error().isEmpty());
  EXPECT_FALSE(chat.identity().has_value());
}

TEST_F(ChatServiceUnit, WithoutExtensionOrDomainChatIsUnavailable) {
  // A second service with a SIP status that was given neither extension nor domain; the fixture's
  // own chat has both and could not reach this case.
  testenv::FakeSipStatus signedOut;
  ChatService offline(nullptr, &signedOut, &socket);
  QSignalSpy changed(&offline, &ChatService::changed);
  testenv::run(offline.loadInitial());
  EXPECT_EQ(offline.error(), "Chat is unavailable until SIP registration completes.");
  EXPECT_EQ(changed.size(), 1);
  // A reload with no usable identity changes nothing.
  testenv::run(offline.loadThreads());
  EXPECT_EQ(changed.size(), 1);
  // Giving up early must not leave the loading state switched on.
  EXPECT_FALSE(offline.isLoading());
}

// These functions are called on ChatApi itself, so no service, socket or clock is needed.
TEST(ChatApiAnswers, HistoryAddressesAndPages) {
  ChatThread website;
  website.channel = ChatChannel::website;
  website.clientId = "c";
  website.email = "m";
  // A website history is addressed by e-mail and client id joined with a hyphen, here m-c. Offset
  // 0 ends in a slash, while a later offset such as 25 does not.
  EXPECT_EQ(ChatApi::historyPath(website, 0), std::optional<QString>("chatadmin/chats/1/1/m-c/0/"));
  EXPECT_EQ(ChatApi::historyPath(website, 25), std::optional<QString>("chatadmin/chats/1/1/m-c/25"));
  ChatThread facebook;
  facebook.channel = ChatChannel::facebook;
  // The key must stay one segment of the path, so the space, slash, question mark, hash and
  // percent sign are encoded, while . : @ and + stay as they are. A key of dots alone gets no
  // path, because "." and ".." act as steps within a path; "..a" is an ordinary name and passes.
  const struct {
    const char* email;
    std::optional<QString> path;
  } keys[] = {{"a b/c?d#e%f", "chatadmin/chats/3/1/a%20b%2Fc%3Fd%23e%25f/0/"},
              {"x.y:z@w+1", "chatadmin/chats/3/1/x.y:z@w+1/0/"},
              {".", std::nullopt},
              {"..", std::nullopt},
              {"...", std::nullopt},
              {"..a", "chatadmin/chats/3/1/..a/0/"}};
  for (const auto& k : keys) {
    facebook.email = k.email;
    EXPECT_EQ(ChatApi::historyPath(facebook, 0), k.path) << k.email;
  }

  // Five entries per message; a trailing partial group is ignored; oldest first.
  const QByteArray twelve = R"({"result":"success","content":["i2","c","Anna-Client","1700000100","second",
                                 "i1","c","1001-Agent","1700000000","first","x","y"]})";
  // Twelve entries make two messages of five, and "x" and "y" are left over. In each group the
  // fourth entry is the time and the fifth the text, so i1 with 1700000000 comes out before i2,
  // which arrived first.
  const auto page = ChatApi::parseHistoryPage(twelve, website, "h");
  ASSERT_TRUE(page.has_value());
  ASSERT_EQ(page->messages.size(), 2);
  EXPECT_EQ(page->messages.at(0).text, "first");
  EXPECT_EQ(page->messages.at(1).text, "second");
  EXPECT_TRUE(page->hasMore);  // "hasMore" missing, messages made
  // hasMore needs at least one message and a flag that is not false: an empty page says no even
  // with true, and the text "no" is not the value false, so it leaves the answer at yes. Content
  // of the wrong type, an error result or a list in place of the map gives an empty page.
  const struct {
    const char* body;
    bool hasMore;
    int count;
  } pages[] = {{R"({"result":"success","content":[],"hasMore":true})", false, 0},
               {R"({"result":"success","content":["a","b","c","1","t"],"hasMore":false})", false, 1},
               {R"({"result":"success","content":["a","b","c","1","t"],"hasMore":"no"})", true, 1},
               {R"({"result":"success","content":{"a":1}})", false, 0},
               {R"({"result":"error","content":["a","b","c","1","t"]})", false, 0},
               {R"(["not","a","map"])", false, 0}};
  for (const auto& p : pages) {
    const auto parsed = ChatApi::parseHistoryPage(p.body, website, "h");
    ASSERT_TRUE(parsed.has_value()) << p.body;
    EXPECT_EQ(parsed->hasMore, p.hasMore) << p.body;
    EXPECT_EQ(parsed->messages.size(), p.count) << p.body;
  }
  // No value at all, in contrast to the empty pages above, lets a caller tell an unreadable answer
  // from one without messages.
  EXPECT_FALSE(ChatApi::parseHistoryPage("<html>", website, "h").has_value());  // not JSON: a failure

  // The thread-page body, members in order; the next page counts as a number.
  EXPECT_EQ(ApiClient::encodeJson(ChatApi::threadsPageBody(ChatIdentity{"1001", "alice", "a@x", "Alice", "h"}, "h", false, 3, 1, 0)),
            R"({"type":"3","page":"1","username":"alice","email":"a@x","owner":"1001","all":"false","count":"20","url":"h"})");
  // Here count is the bare number 40, while the body above was asked with 0 and carries "20" in
  // quotes. Type, page and all are text in both. The bodies are compared as text, so a changed
  // member order fails too.
  EXPECT_EQ(ApiClient::encodeJson(ChatApi::threadsPageBody(ChatIdentity{"1001", "alice", "a@x", "Alice", "h"}, "h", true, 0, 2, 40)),
            R"({"type":"0","page":"2","username":"alice","email":"a@x","owner":"1001","all":"true","count":40,"url":"h"})");
}

}  // namespace
