// The customer-chat socket contract: the keys by which the chat server names a conversation on
// each channel, the text rule, and every request exactly as it goes on the wire (members in
// order, numbers and texts as the server expects them).
#include <QJsonObject>
#include <gtest/gtest.h>

#include "platform/preferences.h"
#include "tesmo_desktop/features/chat/services/chat_contract_mapper.h"
#include "tests/support/test_env.h"

namespace {

using namespace tesmo;
using M = ChatContractMapper;

// The values stand in the order id, username, e-mail, display name, host. The id also goes out as
// agent_extension in the login and as sender_username and roomID in the agent's messages; the
// display name shows up in the login's Agent_Name and not in the keys.
const ChatIdentity kAlice{"1001", "alice", "alice@tenant.example", "Alice Archer", "tenant.example"};
// Built as id, the word Agent, username, e-mail and host, joined by hyphens. The expected requests
// below spell this key out again, so a change of its format has to reach those literals too.
const char* const kAliceKey = "1001-Agent-alice-alice@tenant.example-tenant.example";

// Gives a conversation whose values are picked to tell the fields apart in the keys. The website
// name holds two spaces and the facebook name three spaces and a tab, to show that a run of
// whitespace becomes one slash. Twilio's name differs from its number, so a key that takes the
// wrong one fails, and telegram has no name at all. The website's first assigned agent is a JSON
// list kept as text with a leading blank, which has to come out as the bare key in prevagent.
ChatThread thread(ChatChannel channel) {
  ChatThread t;
  // Fields that a case leaves alone stay empty and go out as empty texts, such as page_id for
  // telnyx, redisKey for twilio and prevagent for the channels without assigned agents.
  t.channel = channel;
  // There is no default branch: a channel added without a case here would come back with nothing
  // but its channel set, and its expected keys would consist mostly of empty pieces.
  switch (channel) {
    case ChatChannel::website:
      t.clientId = "wv-1", t.username = "Anna  Maria Schmidt", t.email = "anna@example.de", t.roomId = "room-1";
      t.assignedAgents = {R"([" 1001-Agent-alice-alice@tenant.example-tenant.example"])", "1002"};
      t.roomStatus = ChatRoomStatus::active;
      break;
    case ChatChannel::facebook:
      t.clientId = "fb-1", t.email = "7723", t.username = "Marco   Paolo\tBianchi", t.pageId = "page-9", t.roomId = "room-2";
      break;
    case ChatChannel::whatsapp:
      t.clientId = "39340", t.email = "39340@s.whatsapp.net", t.username = "Giulia", t.phone = "+39 340", t.roomId = "room-3";
      break;
    case ChatChannel::telnyx:
      t.clientId = "sms-1", t.email = "+1312177", t.username = "+1312177", t.ourNumber = "+1312100", t.redisKey = "rk-1";
      break;
    case ChatChannel::twilio:
      t.clientId = "sms-2", t.email = "+44770", t.username = "Oliver Grant", t.ourNumber = "+44555", t.pageId = "p";
      break;
    case ChatChannel::telegram:
      t.clientId = "tg-5", t.email = "kenji_w", t.username = "", t.appId = "bot", t.redisKey = "rk-5";
      break;
    case ChatChannel::line:
      t.clientId = "line-U4", t.email = "U4a7", t.username = "Yuki";
      break;
  }
  return t;
}

// Sets just part of the permissions. The expected requests also carry enableEveryAgentQ false and
// enableOwnerManagerAssign true, which come from the defaults of ChatPermissions, so changing
// those defaults breaks the expected texts here.
ChatPermissions permissions() {
  ChatPermissions p;
  p.enableRoundRobin = true;
  p.defaultChatSound = "sounds/chat3.mp3";
  // Mode 7 makes the agent's message carry "permission":true; the end of the message test sets 9
  // and expects false.
  p.permissionMode = 7;
  return p;
}

// Gives the tests a known inbox number in the preferences, which the key builders read from there
// and not from their arguments.
class ChatContract : public ::testing::Test {
 protected:
  void SetUp() override {
    // The reset has to come before the number is written, so that the stores start from a known
    // state and still hold the number when the test body runs.
    testenv::resetStores();
    // This number is the middle piece of the facebook and whatsapp conversation keys, as in
    // facebook:4915112345678:7723. The other channels' keys do not contain it.
    platform::Preferences::instance().setString(ChatContractMapper::kInboxNumberKey, "4915112345678");
  }
};

// Checks the five names of one conversation side by side, because they look alike but differ in
// which fields they take and in whether the host stands in front.
TEST_F(ChatContract, KeysOfEachChannel) {
  const struct {
    ChatChannel channel;
    // Client id, channel, name, e-mail and host, joined by hyphens. The name piece depends on the
    // channel: website and facebook use the name with slashes for whitespace, telnyx and twilio
    // repeat the e-mail field, which holds the customer's number, and whatsapp, telegram and line
    // repeat the client id. Line therefore gives line-U4 and not Yuki.
    const char* clientKey;
    // Facebook and whatsapp start with the channel and leave out the host; the other channels
    // start with the host. For telnyx and twilio the repeated piece is our own number, for
    // telegram and line it is the client id, as in tg-5:tg-5-kenji_w.
    const char* conversationKey;
    // Equal to the conversation key for website, telnyx, telegram and line. Facebook and whatsapp
    // gain the host in front, and twilio ends in the customer's number +44770 where the
    // conversation key ends in Oliver Grant, so the two keys cannot be swapped.
    const char* inbox;
    // Website, facebook and whatsapp use the room id that came with the thread. The others build
    // it from the thread, without the host: twilio gives name, our number, channel and name again,
    // while telegram gives the client id twice, the channel and the e-mail field.
    const char* roomKey;
    // For telnyx, twilio, telegram and line this is the conversation key without its leading host
    // and channel: tenant.example:telegram:tg-5:tg-5-kenji_w becomes tg-5:tg-5-kenji_w. Facebook
    // uses the e-mail field alone.
    const char* history;
  } rows[] = {
      {ChatChannel::website, "wv-1-website-Anna/Maria/Schmidt-anna@example.de-tenant.example",
       "tenant.example-external-anna@example.de-wv-1", "tenant.example-external-anna@example.de-wv-1", "room-1",
       "anna@example.de-wv-1"},
      {ChatChannel::facebook, "fb-1-facebook-Marco/Paolo/Bianchi-7723-tenant.example", "facebook:4915112345678:7723",
       "tenant.example:facebook:4915112345678:7723", "room-2", "7723"},
      {ChatChannel::whatsapp, "39340-whatsapp-39340-39340@s.whatsapp.net-tenant.example",
       "whatsapp:4915112345678:39340-39340@s.whatsapp.net", "tenant.example:whatsapp:4915112345678:39340-39340@s.whatsapp.net",
       "room-3", "39340-39340@s.whatsapp.net"},
      {ChatChannel::telnyx, "sms-1-telnyx-+1312177-+1312177-tenant.example", "tenant.example:telnyx:+1312100:+1312100-+1312177",
       "tenant.example:telnyx:+1312100:+1312100-+1312177", "+1312177-+1312100-telnyx-+1312177", "+1312100:+1312100-+1312177"},
      {ChatChannel::twilio, "sms-2-twilio-+44770-+44770-tenant.example", "tenant.example:twilio:+44555:+44555-Oliver Grant",
       "tenant.example:twilio:+44555:+44555-+44770", "Oliver Grant-+44555-twilio-Oliver Grant", "+44555:+44555-Oliver Grant"},
      {ChatChannel::telegram, "tg-5-telegram-tg-5-kenji_w-tenant.example", "tenant.example:telegram:tg-5:tg-5-kenji_w",
       "tenant.example:telegram:tg-5:tg-5-kenji_w", "tg-5-tg-5-telegram-kenji_w", "tg-5:tg-5-kenji_w"},
      {ChatChannel::line, "line-U4-line-line-U4-U4a7-tenant.example", "tenant.example:line:line-U4:line-U4-U4a7",
       "tenant.example:line:line-U4:line-U4-U4a7", "line-U4-line-U4-line-U4a7", "line-U4:line-U4-U4a7"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.channel.wireValue());
    // Puts the channel's name into a failure message, since the checks below are the same lines
    // for each row.
    const ChatThread t = thread(row.channel);
    EXPECT_EQ(M::clientKey(kAlice, t), row.clientKey);
    EXPECT_EQ(M::conversationKey(kAlice, t), row.conversationKey);
    EXPECT_EQ(M::clientMessageInbox(kAlice, t), row.inbox);
    EXPECT_EQ(M::roomKey(t), row.roomKey);
    EXPECT_EQ(M::historyParam(t), row.history);
  }
  // Missing fields leave empty pieces; nothing fails.
  ChatThread empty;
  empty.channel = ChatChannel::telegram;
  // Five pieces, of which just the channel is filled, still give four hyphens: one before telegram
  // and three after it. The positions stay fixed even when fields are missing.
  EXPECT_EQ(M::clientKey(ChatIdentity{}, empty), "-telegram---");
}

// One pass removes angle brackets, semicolons and pairs of hyphens and trims the ends, but does
// not look again at what it has joined. In "-;-" the hyphens meet only once the semicolon is gone,
// so "--" is left and a second pass empties it. Three hyphens lose one pair and keep one hyphen;
// four lose two pairs.
TEST_F(ChatContract, SanitiseIsTheServersTextRuleAppliedOnEachPass) {
  const struct {
    const char* in;
    const char* out;
  } rows[] = {{"<b>bold</b> word", "bbold/b word"}, {"semi;colon and dou--ble", "semicolon and double"},
              {"-;-", "--"},                       {"--", ""},
              {"a---b", "a-b"},                     {"a----b", "ab"},
              {"  <>  ", ""},                       {"plain text", "plain text"}};
  for (const auto& row : rows) EXPECT_EQ(M::sanitizeMessage(row.in), row.out) << row.in;
  // The message is sanitised once before the builder and once in it.
  const OrderedJson sent = M::buildSendPayload(kAlice, M::sanitizeMessage("-;-"), permissions(), thread(ChatChannel::line));
  // The value is compared as JSON text, so an empty message reads as two quotes. A builder that
  // skipped its own pass would give "--" here.
  EXPECT_EQ(sent.value("message").toJson(), R"("")");
}

// Compares whole messages as bytes, so a member that moves, disappears or changes from number to
// text fails the test. The website has a layout of its own; the other six share their first
// members and differ at the end.
TEST_F(ChatContract, AgentMessageOfEachChannel) {
  // The three bytes "abc" become YWJj in base64, the form in which file contents go into the JSON.
  const ChatAttachment withBytes{"a.png", 3, "image/png", std::nullopt, QByteArray("abc")};
  // A file whose bytes are not at hand is still listed with its name and size but gets no
  // fileBuffer. On the website, fileInfo then has two entries and fileBuffer one, so their
  // positions need not match.
  const ChatAttachment withoutBytes{"b.pdf", 10, "application/pdf", {}, {}};
  const QList<ChatAttachment> files{withBytes, withoutBytes};
  // The opening members of the channels other than the website. Here prevagent is empty because
  // those threads have no assigned agent.
  const QByteArray head = R"({"permission":true,"prevagent":"","enableEveryAgentQ":false,"enableOwnerManagerAssign":true,)"
                          R"("enableRoundRobin":true,"defaultChatSound":"sounds/chat3.mp3",)";
  // Ends without a comma, because the rows go on with members of their own that bring it. Note
  // that sender_username carries the agent's id, not the username.
  const QByteArray agent = R"("agent_ID":"1001","agent_username":"alice","agent_email":"alice@tenant.example","sender_username":"1001",)"
                           R"("url":"tenant.example")";
  // Starts with a comma and also closes the whole object, so a row that ends in this text must not
  // add a brace, while a row without files has to close itself.
  const QByteArray filesData = R"(,"filesData":[{"name":"a.png","size":3,"type":"image/png","fileBuffer":"YWJj"},)"
                               R"({"name":"b.pdf","size":10,"type":"application/pdf"}]})";
  const struct {
    ChatChannel channel;
    bool withFiles;
    // The client_key in these messages is not always what clientKey gives: for twilio it starts
    // with our number and holds the name twice with its space kept, +44555-twilio-Oliver
    // Grant-Oliver Grant-tenant.example. The texts are raw literals, so \t in the facebook name is
    // the JSON escape, not a tab.
    QByteArray expected;
  } rows[] = {
      {ChatChannel::website, true,
       R"({"permission":true,"prevagent":"1001-Agent-alice-alice@tenant.example-tenant.example","enableEveryAgentQ":false,)"
       R"("enableOwnerManagerAssign":true,"enableRoundRobin":true,"defaultChatSound":"sounds/chat3.mp3","id":"wv-1","agent":"alice",)"
       R"("agent_email":"alice@tenant.example","socketId":"","username":"Anna  Maria Schmidt","useremail":"anna@example.de",)"
       R"("sender_username":"1001","agent_ID":"1001","message":"bHi/b  there ok","type":2,"roomID":"1001","url":"tenant.example",)"
       R"("fileInfo":[{"name":"a.png","size":3,"type":"image/png"},{"name":"b.pdf","size":10,"type":"application/pdf"}],)"
       R"("fileBuffer":["YWJj"]})"},
      {ChatChannel::website, false,
       R"({"permission":true,"prevagent":"1001-Agent-alice-alice@tenant.example-tenant.example","enableEveryAgentQ":false,)"
       R"("enableOwnerManagerAssign":true,"enableRoundRobin":true,"defaultChatSound":"sounds/chat3.mp3","id":"wv-1","agent":"alice",)"
       R"("agent_email":"alice@tenant.example","socketId":"","username":"Anna  Maria Schmidt","useremail":"anna@example.de",)"
       R"("sender_username":"1001","agent_ID":"1001","message":"bHi/b  there ok","type":2,"roomID":"1001","url":"tenant.example"})"},
      {ChatChannel::facebook, false,
       head + R"("message":"bHi/b  there ok","roomID":"1001","client_ID":"fb-1","client_username":"Marco   Paolo\tBianchi",)"
              R"("client_email":"7723",)" + agent +
           R"(,"sender_id":"7723","page_id":"page-9","facebook_name":"Marco   Paolo\tBianchi",)"
           R"("conversationkey":"facebook:4915112345678:7723"})"},
      {ChatChannel::whatsapp, true,
       head + R"("message":"bHi/b  there ok","roomID":"1001","client_ID":"39340@s.whatsapp.net","client_username":"39340",)"
              R"("client_email":"39340@s.whatsapp.net",)" + agent +
           R"(,"to":"39340","conversationkey":"whatsapp:4915112345678:39340-39340@s.whatsapp.net","phone":"+39 340")" + filesData},
      {ChatChannel::telnyx, false,
       head + R"("message":"bHi/b  there ok","roomID":"1001","client_ID":"sms-1","client_username":"+1312177",)"
              R"("client_email":"+1312177",)" + agent +
           R"(,"sender_id":"+1312177","page_id":"","facebook_name":"+1312177",)"
           R"("client_key":"+1312100-telnyx-+1312177-+1312177-tenant.example","agent_key":"1001-Agent-alice-alice@tenant.example-tenant.example",)"
           R"("conversationkey":"tenant.example:telnyx:+1312100:+1312100-+1312177","roomkey":"+1312177-+1312100-telnyx-+1312177",)"
           R"("redisKey":"rk-1"})"},
      {ChatChannel::twilio, false,
       head + R"("message":"bHi/b  there ok","roomID":"1001","client_ID":"sms-2","client_username":"Oliver Grant",)"
              R"("client_email":"+44770",)" + agent +
           R"(,"sender_id":"+44770","page_id":"p","facebook_name":"Oliver Grant",)"
           R"("client_key":"+44555-twilio-Oliver Grant-Oliver Grant-tenant.example","agent_key":"1001-Agent-alice-alice@tenant.example-tenant.example",)"
           R"("conversationkey":"tenant.example:twilio:+44555:+44555-Oliver Grant","roomkey":"Oliver Grant-+44555-twilio-Oliver Grant",)"
           R"("redisKey":""})"},
      {ChatChannel::telegram, true,
       head + R"("message":"bHi/b  there ok","roomID":"1001","client_ID":"tg-5","client_username":"tg-5",)"
              R"("client_email":"kenji_w",)" + agent +
           R"(,"sender_id":"kenji_w","page_id":"","facebook_name":"",)"
           R"("client_key":"tg-5-telegram-tg-5-kenji_w-tenant.example","agent_key":"1001-Agent-alice-alice@tenant.example-tenant.example",)"
           R"("conversationkey":"tenant.example:telegram:tg-5:tg-5-kenji_w","roomkey":"tg-5-tg-5-telegram-kenji_w",)"
           R"("redisKey":"rk-5")" + filesData},
      {ChatChannel::line, false,
       head + R"("message":"bHi/b  there ok","roomID":"1001","client_ID":"line-U4","client_username":"Yuki",)"
              R"("client_email":"U4a7",)" + agent +
           R"(,"sender_id":"U4a7","page_id":"","facebook_name":"Yuki",)"
           R"("client_key":"line-U4-line-line-U4-U4a7-tenant.example","agent_key":"1001-Agent-alice-alice@tenant.example-tenant.example",)"
           R"("conversationkey":"tenant.example:line:line-U4:line-U4-U4a7","roomkey":"line-U4-line-U4-line-U4a7",)"
           R"("redisKey":""})"},
  };
  for (const auto& row : rows) {
    // The website appears twice, with and without files, so the channel alone would not tell which
    // row failed.
    SCOPED_TRACE(row.channel.wireValue().toStdString() + (row.withFiles ? " with files" : ""));
    // The raw text goes in, and the builder has to clean it. Taking out the two hyphens leaves
    // both spaces around them, so the result is "bHi/b  there ok" with a double space: blanks
    // inside the text are not collapsed.
    const OrderedJson payload = M::buildSendPayload(kAlice, "<b>Hi</b> -- there; ok", permissions(), thread(row.channel),
                                                    row.withFiles ? files : QList<ChatAttachment>{});
    EXPECT_EQ(payload.toJson(), row.expected);
  }
  // Without the manager or owner mode the agent writes without that permission.
  ChatPermissions agentMode = permissions();
  agentMode.permissionMode = 9;
  // Compares the JSON text, so the permission has to be the bare word false and not a quoted one.
  EXPECT_EQ(M::buildSendPayload(kAlice, "x", agentMode, thread(ChatChannel::line)).value("permission").toJson(), "false");
}

// The website thread has an assigned agent and the facebook thread has none, which shows prevagent
// both filled and empty in the assign requests.
TEST_F(ChatContract, EveryOtherRequestExactly) {
  const ChatThread website = thread(ChatChannel::website);
  const ChatThread facebook = thread(ChatChannel::facebook);
  const struct {
    const char* name;
    // Built while the table is set up inside the test body, after SetUp has stored the inbox
    // number; a table at file scope would be built too early for the facebook keys. In the
    // transfer row both full keys are blank, so they are dropped and the plain ids 1003 and 1004
    // go out in their place. The take flag adds "take":"taken", and without it the member is left
    // out instead of being sent empty.
    OrderedJson payload;
    // The type is a text in some requests, such as "10" and "14", and a number in others, 3 for
    // the login and 7 for the queue join. Comparing the bytes keeps the two forms apart.
    QByteArray expected;
  } rows[] = {
      {"read mark, all view, assigned entry", M::buildReadReceipt(QStringLiteral("1001-Agent-x"), kAlice, true, website),
       R"({"to":"anna@example.de","type":"10","client_key":"wv-1-website-Anna/Maria/Schmidt-anna@example.de-tenant.example",)"
       R"("status":"all","agent_key":"1001-Agent-x"})"},
      {"read mark, own view", M::buildReadReceipt(std::nullopt, kAlice, false, facebook),
       R"({"to":"7723","type":"10","client_key":"fb-1-facebook-Marco/Paolo/Bianchi-7723-tenant.example","status":"owner",)"
       R"("agent_key":"1001-Agent-alice-alice@tenant.example-tenant.example"})"},
      {"typing", M::buildTyping(kAlice, website),
       R"({"id":"wv-1","username":"Anna  Maria Schmidt","role":"Agent","type":"showTyping","email":"anna@example.de",)"
       R"("agent_id":"1001","agent_ID":"1001","agent_username":"alice","agent_email":"alice@tenant.example"})"},
      {"take by one agent",
       M::buildAssignPayload({"1003"}, "Carol", {"1003-Agent-1003-carol@x-tenant.example"}, kAlice, "Chen", permissions(), true, facebook),
       R"({"id":"fb-1","type":"11","clientUserKey":"fb-1-facebook-Marco/Paolo/Bianchi-7723-tenant.example","channel":"facebook",)"
       R"("agentUserkey":"1001-Agent-alice-alice@tenant.example-tenant.example","prevagent":"","setAllocatedRoom":"ACTIVE",)"
       R"("agentKeyList":["1003"],"fullagentassignedkey":"1003-Agent-1003-carol@x-tenant.example",)"
       R"("clientmessagelist":"tenant.example:facebook:4915112345678:7723","fqdn":"tenant.example","firstname":"Carol",)"
       R"("lastname":"Chen","take":"taken","enableEveryAgentQ":false,"enableOwnerManagerAssign":true,"enableRoundRobin":true,)"
       R"("defaultChatSound":"sounds/chat3.mp3"})"},
      {"transfer to two agents without full keys",
       M::buildAssignPayload({"1003", "1004"}, "Carol", {" ", ""}, kAlice, "Chen", permissions(), false, website),
       R"({"id":"wv-1","type":"11","clientUserKey":"wv-1-website-Anna/Maria/Schmidt-anna@example.de-tenant.example",)"
       R"("channel":"website","agentUserkey":"1001-Agent-alice-alice@tenant.example-tenant.example",)"
       R"("prevagent":"1001-Agent-alice-alice@tenant.example-tenant.example","setAllocatedRoom":"ACTIVE",)"
       R"("agentKeyList":["1003","1004"],"fullagentassignedkey":["1003","1004"],)"
       R"("clientmessagelist":"tenant.example-external-anna@example.de-wv-1","fqdn":"tenant.example","firstname":"Carol",)"
       R"("lastname":"Chen","enableEveryAgentQ":false,"enableOwnerManagerAssign":true,"enableRoundRobin":true,)"
       R"("defaultChatSound":"sounds/chat3.mp3"})"},
      {"resolve", M::buildResolvePayload(kAlice, permissions(), website),
       R"({"id":"wv-1","type":"12","prevagent":"1001-Agent-alice-alice@tenant.example-tenant.example",)"
       R"("clientUserKey":"wv-1-website-Anna/Maria/Schmidt-anna@example.de-tenant.example","channel":"website",)"
       R"("setAllocatedRoom":"CLOSED","prevroom":"ACTIVE","agent_key":"1001-Agent-alice-alice@tenant.example-tenant.example",)"
       R"("clientmessagelist":"tenant.example-external-anna@example.de-wv-1","enableEveryAgentQ":false,)"
       R"("enableOwnerManagerAssign":true,"enableRoundRobin":true,"defaultChatSound":"sounds/chat3.mp3"})"},
      {"settings", M::buildSettingsSave("ops@x", true, "chatgpt", "", "tok-1", "Be brief", false),
       R"({"type":"16","email":"ops@x","enable":true,"aiProvider":"chatgpt","geminiToken":"","chatgptToken":"tok-1",)"
       R"("brain":"Be brief","aiEnable":false})"},
      {"global search", M::buildGlobalSearch("invoice"), R"({"type":"search","searchTerm":"invoice"})"},
      {"agent login", M::buildAgentLogin(kAlice),
       R"({"id":"1001","type":3,"email":"alice@tenant.example","username":"alice","Dept":"Agent","role":"Agent",)"
       R"("user_type":"Agent","Agent_Name":"Alice Archer","agent_extension":"1001","url":"tenant.example"})"},
      {"queue join", M::buildQueueJoin(kAlice),
       R"({"type":7,"roomtype":"all","roomstatus":"0","username":"alice","email":"alice@tenant.example",)"
       R"("agent_key":"1001-Agent-alice-alice@tenant.example-tenant.example"})"},
      {"session acknowledgement", M::buildSessionAck(), R"({"type":"14"})"},
  };
  for (const auto& row : rows) EXPECT_EQ(row.payload.toJson(), row.expected) << row.name;

  // Two usable full keys go as a list; one as a text; none and no agents as the empty text.
  EXPECT_EQ(M::singleOrList({"a", "b"}).toJson(), R"(["a","b"])");
  // One key loses its list, as in fullagentassignedkey of the take request above, whereas
  // agentKeyList there stays a list even for a single agent.
  EXPECT_EQ(M::singleOrList({"a"}).toJson(), R"("a")");
  EXPECT_EQ(M::singleOrList({}).toJson(), R"("")");
  // Ties the literal at the top to what the identity itself builds.
  EXPECT_EQ(std::string(kAliceKey), kAlice.agentKey().toStdString());
}

// Runs without the fixture, since these values need no stored preferences.
TEST(OrderedJsonText, MembersKeepTheirOrderAndAReplacedMemberItsPlace) {
  OrderedJson j{{"z", 1}, {"a", "x\"y/\u00e9"}, {"m", OrderedJson::array({true, nullptr, 2.5})}};
  // Replacing a member must not move it: a stays second, between z and m.
  j.set("a", "new");
  // A new name goes to the end, and the nested object keeps k2 before k1 instead of being sorted.
  j.set("b", OrderedJson{{"k2", 1}, {"k1", 2}});
  EXPECT_EQ(j.toJson(), R"({"z":1,"a":"new","m":[true,null,2.5],"b":{"k2":1,"k1":2}})");
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(j.keys(), (QStringList{"z", "a", "m", "b"}));
  EXPECT_EQ(OrderedJson(QStringLiteral("q\"uote\n")).toJson(), R"("q\"uote\n")");
  // From plain maps and JSON values the members come sorted by name.
  EXPECT_EQ(OrderedJson(QVariantMap{{"b", 1}, {"a", QVariantList{1, "t"}}}).toJson(), R"({"a":[1,"t"],"b":1})");
  // Looked up by name because a QJsonObject keeps its members sorted, not in the order they were
  // added; text for the wire therefore has to come from toJson.
  EXPECT_EQ(j.toJsonValue().toObject().value("b").toObject().value("k1").toInt(), 2);
}

}  // namespace
