// The customer-chat records: the channel and room-status tables, and the lenient readers of
// conversations, messages, attachments, permissions, settings, agents and the agent's identity.
#include <QDateTime>
#include <QTimeZone>
#include <gtest/gtest.h>

#include "platform/preferences.h"
#include "tesmo_desktop/features/chat/models/chat_agent.h"
#include "tesmo_desktop/features/chat/models/chat_attachment.h"
#include "tesmo_desktop/features/chat/models/chat_channel.h"
#include "tesmo_desktop/features/chat/models/chat_identity.h"
#include "tesmo_desktop/features/chat/models/chat_message.h"
#include "tesmo_desktop/features/chat/models/chat_permissions.h"
#include "tesmo_desktop/features/chat/models/chat_room_status.h"
#include "tesmo_desktop/features/chat/models/chat_settings.h"
#include "tesmo_desktop/features/chat/models/chat_thread.h"
#include "tests/chat/chat_json.h"
#include "tests/realtime/fake_sip_status.h"
#include "tests/support/test_env.h"

namespace {

using namespace tesmo;
using chattest::json;
using chattest::list;
using chattest::object;

// An absent time becomes -1, so the tables below can hold a plain number and a row that expects no
// time simply says -1.
qint64 msOf(const std::optional<QDateTime>& t) { return t ? t->toMSecsSinceEpoch() : -1; }

// The rows stand in the order of ChatChannel::values(), since the loop uses one index for both.
// That order is not the order of the numbers: facebook has code 3 and comes before whatsapp with
// code 2.
TEST(ChatChannelTable, EachChannelHasItsWireNameNumberEventsAndLabel) {
  const struct {
    ChatChannel channel;
    const char* wire;
    int code;
    // The digits in the event names follow neither the code nor each other, so every name is
    // spelled out: facebook has code 3 but listens on "queue2" and sends on "communicate4".
    // Building a name from the code would break the socket events.
    const char* queueEvent;
    const char* sendEvent;
    const char* label;
  } rows[] = {
      {ChatChannel::website, "website", 1, "queue", "communicate", "Website"},
      {ChatChannel::facebook, "facebook", 3, "queue2", "communicate4", "Facebook"},
      {ChatChannel::whatsapp, "whatsapp", 2, "queue3", "communicate3", "WhatsApp"},
      {ChatChannel::telnyx, "telnyx", 4, "queue5", "communicate5", "Telnyx"},
      {ChatChannel::twilio, "twilio", 5, "queue6", "communicate6", "Twilio"},
      {ChatChannel::telegram, "telegram", 6, "queue7", "communicate7", "Telegram"},
      {ChatChannel::line, "line", 7, "queue8", "communicate8", "Line"},
  };
  // ASSERT and not EXPECT, because the loop below reads values().at(i) up to index 6 and a shorter
  // list must end the test first. A new channel needs a row here, this count and the loop's bound
  // changed together.
  ASSERT_EQ(ChatChannel::values().size(), 7);
  for (int i = 0; i < 7; ++i) {
    const auto& row = rows[i];
    SCOPED_TRACE(row.wire);
    EXPECT_EQ(ChatChannel::values().at(i), row.channel);  // declaration order
    EXPECT_EQ(row.channel.wireValue(), row.wire);
    EXPECT_EQ(row.channel.code(), row.code);
    EXPECT_EQ(row.channel.queueEvent(), row.queueEvent);
    EXPECT_EQ(row.channel.sendEvent(), row.sendEvent);
    EXPECT_EQ(row.channel.label(), row.label);
    EXPECT_EQ(row.channel.toString(), QStringLiteral("ChatChannel.") + row.wire);
    // The wire name is put in capitals with two blanks behind it, so "WEBSITE  " must still read
    // as website: case and trailing blanks do not count.
    EXPECT_EQ(ChatChannel::fromBackend(QString::fromLatin1(row.wire).toUpper() + QStringLiteral("  ")), row.channel);
    EXPECT_EQ(ChatChannel::fromQueueEvent(row.queueEvent), std::optional<ChatChannel>(row.channel));
  }
  // The two readers fail differently. An unknown or missing channel name becomes website, while an
  // unknown event name below gives nullopt, so an event that is no queue is not mistaken for
  // website traffic.
  EXPECT_EQ(ChatChannel::fromBackend(QStringLiteral("sms")), ChatChannel::website);
  EXPECT_EQ(ChatChannel::fromBackend(QVariant()), ChatChannel::website);
  // "queue_listener" is a second name for website's event, beside "queue" in the table. Other
  // names must match as a whole: "queue4" is a gap in the numbering, and "queue_update" merely
  // starts like a queue event.
  EXPECT_EQ(ChatChannel::fromQueueEvent(QStringLiteral("queue_listener")), std::optional<ChatChannel>(ChatChannel::website));
  EXPECT_EQ(ChatChannel::fromQueueEvent(QStringLiteral("queue4")), std::nullopt);
  EXPECT_EQ(ChatChannel::fromQueueEvent(QStringLiteral("queue_update")), std::nullopt);
}

TEST(ChatRoomStatusTable, WireValuesNumbersLabelsAndLenientReading) {
  const struct {
    ChatRoomStatus status;
    const char* wire;
    int code;
    const char* label;
    // The name is kept apart from the wire value because they differ: the status written "NEW" on
    // the wire is called fresh in code, and all has an empty wire value.
    const char* name;
  } rows[] = {{ChatRoomStatus::all, "", 0, "All", "all"},
              {ChatRoomStatus::fresh, "NEW", 1, "New", "fresh"},
              {ChatRoomStatus::active, "ACTIVE", 2, "Active", "active"},
              {ChatRoomStatus::closed, "CLOSED", 3, "Closed", "closed"}};
  for (const auto& row : rows) {
    EXPECT_EQ(row.status.wireValue(), row.wire);
    EXPECT_EQ(row.status.code(), row.code);
    EXPECT_EQ(row.status.label(), row.label);
    EXPECT_EQ(row.status.toString(), QStringLiteral("ChatRoomStatus.") + row.name);
  }
  // Blank text and a missing value mean different things. "" and "  " are the wire value of all
  // once trimmed, whereas an invalid QVariant, a null or an unknown word such as "PENDING" reads
  // as fresh.
  const struct {
    QVariant value;
    ChatRoomStatus expected;
  } reads[] = {{QStringLiteral("closed"), ChatRoomStatus::closed}, {QStringLiteral(" Active "), ChatRoomStatus::active},
               {QStringLiteral("new"), ChatRoomStatus::fresh},      {QStringLiteral(""), ChatRoomStatus::all},
               {QStringLiteral("  "), ChatRoomStatus::all},         {QVariant(), ChatRoomStatus::fresh},
               {QVariant::fromValue(nullptr), ChatRoomStatus::fresh}, {QStringLiteral("PENDING"), ChatRoomStatus::fresh}};
  for (const auto& r : reads) EXPECT_EQ(ChatRoomStatus::fromBackend(r.value), r.expected) << r.value.toString();
}

// One map holds awkward but accepted input for many fields at once: a number as the id, a blank
// username, a count sent as text, a list packed into a string and nulls ahead of usable keys.
TEST(ChatThreadRecord, ReadsEveryFieldFromItsKeysLeniently) {
  const ChatThread t = ChatThread::fromMap(object(R"J({
      "messageType":"WhatsApp ","id":42,"email":"","uid":"u-1","username":"  ","name":"Giulia Ferri",
      "referencename":"VIP","roomId":"r-9","page_id":"p-1","appid":"bot","our_number":"+1555","redisKey":"rk",
      "phone":"+39 340","plugin_iframe_ip":"203.0.113.4","allocated_room":"closed","last_message":"bye",
      "chatUpdated":null,"time":1700000000,"agent_unread":"3",
      "assigned_agent":"[\"1001-Agent-alice-a@x-h\", \"1002\"]","seen":["1001",7,null],
      "matchedQueueIds":null,"queueIds":null,"queue":"9001, 9002"})J"));
  EXPECT_EQ(t.channel, ChatChannel::whatsapp);
  EXPECT_EQ(t.clientId, "42");
  EXPECT_EQ(t.email, "");
  // The id joins the channel's wire name, the client id and the room id with colons: whatsapp, 42
  // and r-9. The client id comes from "id" here, not from "uid", which is also present.
  EXPECT_EQ(t.id, "whatsapp:42:r-9");
  EXPECT_EQ(t.username, "Giulia Ferri");  // a blank value does not count
  EXPECT_EQ(t.referenceName, "VIP");
  EXPECT_EQ(t.roomId, "r-9");
  EXPECT_EQ(t.pageId, "p-1");
  EXPECT_EQ(t.appId, "bot");
  EXPECT_EQ(t.ourNumber, "+1555");
  EXPECT_EQ(t.redisKey, "rk");
  EXPECT_EQ(t.phone, "+39 340");
  EXPECT_EQ(t.ip, "203.0.113.4");
  EXPECT_EQ(t.roomStatus, ChatRoomStatus::closed);
  EXPECT_EQ(t.lastMessage, "bye");
  EXPECT_EQ(msOf(t.updatedAt), 1700000000000);  // null "chatUpdated" falls through to "time"
  EXPECT_EQ(t.unreadCount, 3);
  // "assigned_agent" is a string that itself holds a JSON array, so it is decoded a second time
  // into two entries. Splitting it at the commas would leave brackets and quotes in the keys.
  EXPECT_EQ(t.assignedAgents, (QStringList{"1001-Agent-alice-a@x-h", "1002"}));
  // Elements that are not strings are turned into text, not dropped: 7 becomes "7" and a null
  // becomes the word "null".
  EXPECT_EQ(t.seen, (QStringList{"1001", "7", "null"}));
  // The null "matchedQueueIds" and "queueIds" are passed over, and the text under "queue" is then
  // split at the comma with the blanks trimmed: "9001, 9002" gives two ids.
  EXPECT_EQ(t.queueIds, (QStringList{"9001", "9002"}));
  EXPECT_EQ(t.raw.value("redisKey").toString(), "rk");
  EXPECT_TRUE(t.hasConversationIdentity());
  // The reference name comes before the username, which is "Giulia Ferri" in this record.
  EXPECT_EQ(t.title(), "VIP");
}

TEST(ChatThreadRecord, EdgeCasesOfIdentityChannelTimeListsAndCounts) {
  // Only a room id: an id, but no conversation identity.
  const ChatThread roomOnly = ChatThread::fromMap(object(R"J({"roomID":"r-1"})J"));
  // With no "messageType" the channel is website, and the missing client id is left out along with
  // its colon: "website:r-1", not "website::r-1". The key is also accepted in the spelling
  // "roomID".
  EXPECT_EQ(roomOnly.id, "website:r-1");
  EXPECT_FALSE(roomOnly.hasConversationIdentity());
  EXPECT_EQ(roomOnly.roomStatus, ChatRoomStatus::fresh);
  EXPECT_EQ(roomOnly.title(), "Unknown client");
  // With no name to show, the phone number serves as the title, trimmed. "Unknown client" above is
  // what remains when there is no phone either.
  EXPECT_EQ(ChatThread::fromMap(object(R"J({"phone":" +4930 "})J")).title(), "+4930");

  // The event's channel wins over "messageType".
  EXPECT_EQ(ChatThread::fromMap(object(R"J({"messageType":"facebook","id":"c"})J"), ChatChannel::telegram).channel,
            ChatChannel::telegram);
  // A present but empty "allocated_room" means all, while the record above, which lacks the key,
  // reads as fresh.
  EXPECT_EQ(ChatThread::fromMap(object(R"J({"allocated_room":""})J")).roomStatus, ChatRoomStatus::all);

  // The same instant in seconds and in milliseconds; ISO 8601 with a zone; a word is no time.
  const struct {
    // Each row that holds a time means the same instant, so one expected number proves the unit
    // was recognised: 1700000000 is taken as seconds and multiplied by 1000, 1700000000000 is
    // kept. 23:13:20 at +01:00 is 22:13:20 UTC. The rows with -1 have no time at all, not the
    // current one.
    const char* map;
    qint64 ms;
  } times[] = {
      {R"J({"chatUpdated":"1700000000"})J", 1700000000000},
      {R"J({"chatUpdated":1700000000000})J", 1700000000000},
      {R"J({"updatedAt":"2023-11-14T22:13:20+00:00"})J", 1700000000000},
      {R"J({"time":"2023-11-14T23:13:20+01:00"})J", 1700000000000},
      {R"J({"chatUpdated":"yesterday"})J", -1},
      {R"J({"chatUpdated":99999999999999999})J", -1},  // beyond the range of times: none, not a failure
      {R"J({})J", -1},
  };
  for (const auto& row : times) EXPECT_EQ(msOf(ChatThread::fromMap(object(row.map)).updatedAt), row.ms) << row.map;

  // Lists: a real list keeps its elements as they are; a present empty list stops the search.
  const ChatThread lists = ChatThread::fromMap(object(R"J({"assigned_agent":[" a ","",5],"queueIds":[],"queue":"9001"})J"));
  // The elements of a real list are not trimmed, so " a " keeps its blanks, unlike the parts of a
  // comma-separated text. Empty elements are dropped and the number 5 becomes "5".
  EXPECT_EQ(lists.assignedAgents, (QStringList{" a ", "5"}));
  EXPECT_TRUE(lists.queueIds.isEmpty());
  // "queue_extension" is a further key for the queues, and a single number there makes a list of
  // one.
  EXPECT_EQ(ChatThread::fromMap(object(R"J({"queue_extension":9003})J")).queueIds, QStringList{"9003"});

  // Counts: whole numbers only.
  const struct {
    // A fraction is not rounded or cut: 2.5 counts as unreadable and gives 0, the same as a word
    // or a missing key. Text is accepted when it holds a whole number, blanks around it included.
    const char* map;
    int count;
  } counts[] = {{R"J({"agent_unread":4})J", 4}, {R"J({"agent_unread":" 2 "})J", 2}, {R"J({"agent_unread":2.5})J", 0},
                {R"J({"agent_unread":"many"})J", 0}, {R"J({})J", 0}};
  for (const auto& row : counts) EXPECT_EQ(ChatThread::fromMap(object(row.map)).unreadCount, row.count) << row.map;
}

// A history chunk is read by position: index 2 is the sender with its role suffix, 3 the time and
// 4 the text. Ids have to come out the same on each reading, so they are built from the content.
TEST(ChatMessageRecord, HistoryChunksGetStableIdsRolesAndTimes) {
  const QVariantList withTime = list(R"J(["m1","c","Anna-Client"," 1700000000 ","Hello"])J");
  const ChatMessage a = ChatMessage::fromHistoryChunk("website", withTime, "tenant.example", "website:c");
  // The id joins the thread id, the trimmed time, the full sender tag and a hash of the text. The
  // tag keeps its "-Client" here, although senderKey below drops it. The hash is taken from
  // textHash, so this pins how the id is put together, not the hash's own value.
  EXPECT_EQ(a.id, "website:c:1700000000:Anna-Client:" + ChatMessage::textHash("Hello"));
  EXPECT_EQ(ChatMessage::fromHistoryChunk("website", withTime, "tenant.example", "website:c").id, a.id);  // the same again
  EXPECT_EQ(a.role, ChatMessageRole::client);
  EXPECT_EQ(a.senderKey, "Anna");
  EXPECT_EQ(a.time.toMSecsSinceEpoch(), 1700000000000);
  EXPECT_EQ(a.text, "Hello");

  // A blank time gives an id of another shape: thread id, underscore, the time exactly as
  // received, underscore, hash. The two blanks stay in it and the sender is left out, so trimming
  // the time first would change the id.
  const ChatMessage blank = ChatMessage::fromHistoryChunk("website", list(R"J(["m1","c","x-Agent","  ","Hi"])J"), "h", "t");
  EXPECT_EQ(blank.id, "t_  _" + ChatMessage::textHash("Hi"));
  // A chunk that ends after two elements is still read: the missing sender becomes "Unknown" and
  // the missing text is empty.
  const ChatMessage shortChunk = ChatMessage::fromHistoryChunk("website", list(R"J(["m1","c"])J"), "h", "t");
  EXPECT_EQ(shortChunk.senderName, "Unknown");
  EXPECT_EQ(shortChunk.text, "");

  // The part after the dash decides the role and the part before it is the key. The key is cut
  // even when the suffix is not recognised: "bot-agent" is a client with key "bot". A tag with
  // nothing before the dash leaves the key empty, and only the shown name falls back to "Unknown".
  const struct {
    const char* tag;
    bool isAi;
    ChatMessageRole role;
    const char* key;
    const char* name;
  } roles[] = {
      {"Alice-Agent", false, ChatMessageRole::agent, "Alice", "Alice"},
      {"-AI", false, ChatMessageRole::ai, "", "Unknown"},
      {"bot-agent", false, ChatMessageRole::client, "bot", "bot"},  // the suffix is case-sensitive
      {"System-Status", false, ChatMessageRole::status, "System", "System"},
      {"1001-Agent", true, ChatMessageRole::ai, "1001", "1001"},  // the AI flag wins
      {" Anna ", false, ChatMessageRole::client, "Anna", "Anna"},
  };
  for (const auto& r : roles) {
    SCOPED_TRACE(r.tag);
    const ChatMessage m = ChatMessage::fromParts("website", "h", "id-1", "x", r.tag, "t", "1700000000", r.isAi);
    EXPECT_EQ(m.role, r.role);
    EXPECT_EQ(m.senderKey, r.key);
    EXPECT_EQ(m.senderName, r.name);
  }
  // The clock is read before the message is made, because an unreadable time such as "soon" is
  // replaced by the current one. Comparing with "at least" keeps the check independent of how long
  // the call takes. Threads differ: they leave an unreadable time empty.
  const qint64 before = QDateTime::currentMSecsSinceEpoch();
  EXPECT_GE(ChatMessage::fromParts("website", "h", "", "x", "", "t", "soon").time.toMSecsSinceEpoch(), before);
  // Messages tell seconds from milliseconds as threads do: the 13-digit number is kept as it
  // stands, while 1700000000 above was multiplied by 1000.
  EXPECT_EQ(ChatMessage::fromParts("website", "h", "", "x", "", "t", "1700000000123").time.toMSecsSinceEpoch(), 1700000000123);
  EXPECT_EQ(ChatMessage::fromParts("website", "h", "", "x", "", "t", "2023-11-14T22:13:20Z").time.toMSecsSinceEpoch(), 1700000000000);
  EXPECT_EQ(toString(ChatMessageRole::ai), "ChatMessageRole.ai");
}

// The key that names the sender depends on the channel, so each row sets its own channel or, like
// the second, leaves it out and is read as website.
TEST(ChatMessageRecord, SocketMessagesTakeTheirSenderByChannel) {
  const struct {
    const char* map;
    const char* id;
    // With "from" set to "Marco", facebook shows Marco, but website passes over it and takes
    // "sender_username". For whatsapp a blank "from" gives way to "Agent_Name". When nothing names
    // a sender, telegram shows "System" and website "Unknown", both still in the client role.
    const char* sender;
    ChatMessageRole role;
    const char* text;
  } rows[] = {
      {R"J({"messageType":"telegram","message":"hi","time":1700000000})J", "1700000000", "System", ChatMessageRole::client, "hi"},
      {R"J({"message":"hi","time":1700000000})J", "1700000000", "Unknown", ChatMessageRole::client, "hi"},
      {R"J({"messageType":"facebook","from":"Marco","username":"other","uid":"u-1","last_message":"prev"})J", "u-1", "Marco",
       ChatMessageRole::client, "prev"},
      {R"J({"messageType":"website","from":"Marco","sender_username":"1001-Agent","id":"i-1","message":"ok"})J", "i-1", "1001",
       ChatMessageRole::agent, "ok"},
      {R"J({"messageType":"whatsapp","from":" ","Agent_Name":"Bot-AI","chatUpdated":"1700000000","message":"auto"})J", "1700000000",
       "Bot", ChatMessageRole::ai, "auto"},
      {R"J({"messageType":"line","name":"Yuki","isAI":"true","message":"a"})J", "", "Yuki", ChatMessageRole::ai, "a"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.map);
    const ChatMessage m = ChatMessage::fromSocketMap("tenant.example", object(row.map), "thread-1");
    // An empty id in the table marks the line row, which has neither an id nor a time. Its made-up
    // id has the same shape as that of a history chunk with a blank time, with nothing between the
    // two underscores.
    if (*row.id) EXPECT_EQ(m.id, row.id);
    else EXPECT_TRUE(m.id.startsWith("thread-1__")) << m.id;  // no id, no time: made from the text
    EXPECT_EQ(m.senderName, row.sender);
    EXPECT_EQ(m.role, row.role);
    EXPECT_EQ(m.text, row.text);
  }
}

TEST(ChatAttachmentRecord, UploadPathsBecomeFilesWithSafeHttpsLinksOnly) {
  // The path must open the text, leading blanks aside, and must name a file with an extension;
  // otherwise the text stays plain. The shown name is what follows the last dash of the file name,
  // up to the known extension: "17-report-final.pdf" gives "final.pdf" and "3-scan.pdf.bak" gives
  // "scan.pdf". On website the link ends at the extension too, so " and more" is dropped.
  const struct {
    const char* channel;
    const char* text;
    const char* name;  // nullptr: plain text
    const char* mime;
    // The link is decided apart from the name and type. A path with "..", "%2e", "?", "@", "//", a
    // backslash or a text-direction character gets no link, yet the attachment still carries
    // "x.png" and "image/png", so the message can be shown as a file.
    const char* url;  // nullptr: no link
  } rows[] = {
      {"website", "chat_file_upload/abc/17-report-final.pdf", "final.pdf", "application/pdf",
       "https://tenant.example/chat_file_upload/abc/17-report-final.pdf"},
      {"website", "  CHAT_FILE_UPLOAD/x/Photo.JPG and more", "Photo.JPG", "image/jpeg", "https://tenant.example/CHAT_FILE_UPLOAD/x/Photo.JPG"},
      {"whatsapp", "chat_file_upload/wa/3-scan.pdf.bak", "scan.pdf", "application/pdf",
       "https://tenant.example/chat_file_upload/wa/3-scan.pdf.bak"},  // whatsapp keeps the rest of the text
      // Blanks and letters outside ASCII are a safe file name's, percent-encoded in the link.
      {"whatsapp", "chat_file_upload/wa/3-scan.pdf see attached", "scan.pdf", "application/pdf",
       "https://tenant.example/chat_file_upload/wa/3-scan.pdf%20see%20attached"},
      {"website", "chat_file_upload/ab/4-Übersicht März.pdf", "Übersicht März.pdf", "application/pdf",
       "https://tenant.example/chat_file_upload/ab/4-%C3%9Cbersicht%20M%C3%A4rz.pdf"},
      {"website", "please see chat_file_upload/a/b.png", nullptr, nullptr, nullptr},
      {"website", "chat_file_upload/readme", nullptr, nullptr, nullptr},
      // Customer text never climbs out of the upload folder or changes the address.
      {"website", "chat_file_upload/../../admin/x.png", "x.png", "image/png", nullptr},
      {"website", "chat_file_upload/a%2e%2e/x.png", "x.png", "image/png", nullptr},
      {"website", "chat_file_upload/a?x=1/x.png", "x.png", "image/png", nullptr},
      {"website", "chat_file_upload/@evil.example/x.png", "x.png", "image/png", nullptr},
      {"website", "chat_file_upload/a//x.png", "x.png", "image/png", nullptr},
      {"website", "chat_file_upload/a\\b/x.png", "x.png", "image/png", nullptr},
      {"website", "chat_file_upload/a/b\u202Ec/x.png", "x.png", "image/png", nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    const auto a = ChatAttachment::fromMessageText("tenant.example", row.channel, row.text);
    if (!row.name) {
      EXPECT_FALSE(a.has_value());
      continue;
    }
    // ASSERT, because the lines below read through the optional, which is undefined when it is
    // empty.
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a->name, row.name);
    EXPECT_EQ(a->mimeType, row.mime);
    EXPECT_EQ(a->size, 0);
    // A refused link is nullopt and not an empty string, so a null in the table has to become
    // nullopt before the comparison.
    EXPECT_EQ(a->url, row.url ? std::optional<QString>(row.url) : std::nullopt);
  }
  // No usable host, no link.
  EXPECT_EQ(ChatAttachment::fromMessageText("evil.example/x?", "website", "chat_file_upload/a/b.png")->url, std::nullopt);

  // A message naming a file has no text of its own.
  const ChatMessage m = ChatMessage::fromParts("website", "tenant.example", "id", "chat_file_upload/a/1-b.png", "x", "t", "1");
  ASSERT_TRUE(m.attachment.has_value());
  EXPECT_TRUE(m.text.isEmpty());
}

TEST(ChatAttachmentRecord, TypesImagesSizesAndSocketInfo) {
  // The type comes from the extension alone, whatever its case. An unknown extension and a name
  // without one both give application/octet-stream.
  const struct {
    const char* name;
    const char* mime;
  } types[] = {{"a.png", "image/png"},
               {"a.JPEG", "image/jpeg"},
               {"a.svg", "image/svg+xml"},
               {"a.tif", "image/tiff"},
               {"a.heic", "image/heic"},
               {"a.avif", "image/avif"},
               {"a.txt", "text/plain"},
               {"a.zip", "application/zip"},
               {"a.mp4", "video/mp4"},
               {"a.doc", "application/msword"},
               {"a.docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
               {"a.xls", "application/vnd.ms-excel"},
               {"a.xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
               {"a.exe", "application/octet-stream"},
               {"README", "application/octet-stream"}};
  for (const auto& t : types) EXPECT_EQ(ChatAttachment::mimeFromName(t.name), t.mime) << t.name;

  // Either sign is enough: an image type on "x.bin", in any case, or an image extension when the
  // type is only the general one. A file with neither, like the PDF, is no image.
  EXPECT_TRUE((ChatAttachment{"x.bin", 0, "IMAGE/PNG", {}, {}}).isImage());
  EXPECT_TRUE((ChatAttachment{"x.WebP", 0, "application/octet-stream", {}, {}}).isImage());
  EXPECT_FALSE((ChatAttachment{"x.pdf", 0, "application/pdf", {}, {}}).isImage());

  // An unknown size of 0 gives an empty label. Below 10 units one decimal is shown, from 10 on
  // none, and both the unit and the decimals are chosen before rounding: 10239 / 1024 is 9.999,
  // hence "10.0 KB", while 10240 gives "10 KB". In the same way 1048575 bytes stay in KB and round
  // to "1024 KB".
  const struct {
    qint64 size;
    const char* label;
  } sizes[] = {{0, ""},           {1, "1 B"},           {1023, "1023 B"},       {1024, "1.0 KB"},       {10239, "10.0 KB"},
               {10240, "10 KB"},  {1048575, "1024 KB"}, {1048576, "1.0 MB"},    {3355443, "3.2 MB"},    {10485760, "10 MB"},
               {25165824, "24 MB"}};
  for (const auto& s : sizes) EXPECT_EQ((ChatAttachment{"f", s.size, "", {}, {}}).sizeLabel(), s.label) << s.size;

  // The type goes out under "type", not "mimeType". The comparison is on the exact JSON text, so
  // key order and compact form count too.
  EXPECT_EQ((ChatAttachment{"b.png", 1234, "image/png", {}, {}}).toSocketInfo().toJson(), R"({"name":"b.png","size":1234,"type":"image/png"})");
}

TEST(ChatPermissionsRecord, FlagsAndOnlyBundledChatSounds) {
  // Numbers are true when they are not zero, fractions included, so 0.5 must not be cut to an
  // integer first. Text follows a fixed set of words, trimmed and without regard to case: "yes",
  // "true" and "1" are true, but "2" and "on" are not.
  const struct {
    QVariant value;
    bool flag;
  } flags[] = {{true, true},
               {false, false},
               {1, true},
               {0.5, true},
               {0.0, false},
               {QStringLiteral(" YES "), true},
               {QStringLiteral("True"), true},
               {QStringLiteral("1"), true},
               {QStringLiteral("2"), false},
               {QStringLiteral("on"), false},
               {QVariant(), false},
               {QVariant::fromValue(nullptr), false}};
  for (const auto& f : flags) EXPECT_EQ(ChatPermissions::parseBool(f.value), f.flag) << f.value.toString();
  // The nullable reader keeps "not sent" apart from "no": a missing value or a null stays nullopt,
  // where parseBool above gives false.
  EXPECT_EQ(ChatPermissions::parseNullableBool(QVariant()), std::nullopt);
  EXPECT_EQ(ChatPermissions::parseNullableBool(QVariant::fromValue(nullptr)), std::nullopt);
  EXPECT_EQ(ChatPermissions::parseNullableBool(QStringLiteral("no")), std::optional<bool>(false));

  // The server names one of the bundled sounds; anything else plays the default, never a file.
  const struct {
    // A number counts from 0 while the files count from 1, so 2 plays chat3.mp3 and " 3 " plays
    // chat4.mp3. Numbers out of range, fractions and unknown paths fall back to chat1.mp3. Blank
    // text does so too, but a missing value or a null gives nullopt, so the caller can tell that
    // nothing was sent.
    QVariant value;
    std::optional<QString> sound;
  } sounds[] = {{0, "sounds/chat1.mp3"},
                {2, "sounds/chat3.mp3"},
                {QStringLiteral(" 3 "), "sounds/chat4.mp3"},
                {9, "sounds/chat1.mp3"},
                {-1, "sounds/chat1.mp3"},
                {1.5, "sounds/chat1.mp3"},
                {QStringLiteral(" "), "sounds/chat1.mp3"},
                {QStringLiteral("sounds/chat2.mp3"), "sounds/chat2.mp3"},
                {QStringLiteral("sounds/../../home/u/.ssh/id_rsa"), "sounds/chat1.mp3"},
                {QStringLiteral("sounds/ding.mp3"), "sounds/chat1.mp3"},
                {QStringLiteral("/tmp/bell.wav"), "sounds/chat1.mp3"},
                {QVariant(), std::nullopt},
                {QVariant::fromValue(nullptr), std::nullopt}};
  for (const auto& s : sounds) EXPECT_EQ(ChatPermissions::parseDefaultChatSound(s.value), s.sound) << s.value.toString();

  // A record that was never filled in must already have usable values. Of the three flags only
  // enableOwnerManagerAssign starts on, and the sound is the one that parseDefaultChatSound falls
  // back to.
  const ChatPermissions defaults;
  EXPECT_FALSE(defaults.enableEveryAgentQueue);
  EXPECT_TRUE(defaults.enableOwnerManagerAssign);
  EXPECT_FALSE(defaults.enableRoundRobin);
  EXPECT_EQ(defaults.defaultChatSound, "sounds/chat1.mp3");
  EXPECT_EQ(defaults.permissionMode, 0);
}

TEST(ChatSettingsRecord, ProviderAndFlagsAreReadTheirOwnWay) {
  // "selectedAI" and "aiProvider" disagree on purpose here: the first wins, trimmed and in lower
  // case. The two flags arrive as a text and as a number to show that only the text is accepted.
  const ChatSettings a = ChatSettings::fromMap(object(
      R"J({"selectedAI":"ChatGPT ","aiProvider":"gemini","email":"ops@x","gemini":"g-1","chatgpt":"c-1","brain":"Be kind",
           "enable":"TRUE","aiEnable":1})J"));
  EXPECT_EQ(a.aiProvider, "chatgpt");
  EXPECT_EQ(a.email, "ops@x");
  EXPECT_EQ(a.gemini, "g-1");
  EXPECT_EQ(a.chatgpt, "c-1");
  EXPECT_EQ(a.brain, "Be kind");
  EXPECT_TRUE(a.emailAlertsEnabled);
  // ChatPermissions::parseBool would read this 1 as true, so the two readers cannot be exchanged
  // without turning the AI on for such accounts.
  EXPECT_FALSE(a.aiEnabled);  // the number 1 is not "true" here
  EXPECT_EQ(a.raw.value("brain").toString(), "Be kind");

  // "claude" is not an accepted provider, so it falls back to gemini just like a missing one. A
  // JSON true counts as on, and a null e-mail becomes an empty string.
  const ChatSettings b = ChatSettings::fromMap(object(R"J({"aiProvider":"claude","enable":false,"aiEnable":true,"email":null})J"));
  EXPECT_EQ(b.aiProvider, "gemini");
  EXPECT_FALSE(b.emailAlertsEnabled);
  EXPECT_TRUE(b.aiEnabled);
  EXPECT_EQ(b.email, "");
  const ChatSettings empty = ChatSettings::fromMap({});
  EXPECT_EQ(empty.aiProvider, "gemini");
  EXPECT_FALSE(empty.emailAlertsEnabled);  // read from a map, a missing "enable" is off
  EXPECT_TRUE(ChatSettings().emailAlertsEnabled);  // the starting value is on
}

TEST(ChatAgentRecord, NamesKeysAndAssignedEntries) {
  // The empty "extension" makes "extension2" stand in, and its number becomes text. The e-mail
  // keeps its capitals in the record; case is ignored only when entries are matched.
  const ChatAgent ann = ChatAgent::fromMap(object(R"J({"extension":"","extension2":2001,"email":"Ann@X.example",
                                                      "firstname":"Ann","lastname":"Lee","image":"ann.png"})J"),
                                           "tenant.example");
  EXPECT_EQ(ann.displayName(), "Ann Lee (2001)");
  EXPECT_EQ(ann.pickerLabel(), "Ann (2001)");
  EXPECT_EQ(ann.transferKey(), "2001");
  EXPECT_EQ(ann.displayExtension(), "2001");
  // The first part of this key is the plain extension with no fallback, so it stays empty and the
  // key starts with a dash, although transferKey gives "2001" for the same agent.
  EXPECT_EQ(ann.fullAssignedKey(), "-Agent-2001-Ann@X.example-tenant.example");
  // A bare file name is looked up under /avr/ on port 8443. A path with a leading slash, like
  // bob's below, keeps its own folder, and a full https address is used unchanged. Without a
  // domain there is no link.
  EXPECT_EQ(ann.imageUrl(), std::optional<QString>("https://tenant.example:8443/avr/ann.png"));

  // The fields are, in order, extension, second extension, e-mail, first name, last name, image
  // and domain. With no name at all the extension stands alone, without parentheses, and the
  // e-mail is shown only when there is no extension either.
  const ChatAgent bob{"1002", "", "", "", "", "/img/bob.png", "tenant.example"};
  EXPECT_EQ(bob.displayName(), "1002");
  EXPECT_EQ(bob.pickerLabel(), "1002");
  EXPECT_EQ(bob.imageUrl(), std::optional<QString>("https://tenant.example:8443/img/bob.png"));
  EXPECT_EQ((ChatAgent{"", "", "c@x", "", "", "https://cdn/c.jpg", "h"}).displayName(), "c@x");
  EXPECT_EQ((ChatAgent{"", "", "c@x", "", "", "https://cdn/c.jpg", "h"}).imageUrl(), std::optional<QString>("https://cdn/c.jpg"));
  EXPECT_EQ((ChatAgent{"1", "", "", "", "", "a.png", ""}).imageUrl(), std::nullopt);

  const ChatAgent alice{"1001", "", "alice@tenant.example", "Alice", "Archer", "", "tenant.example"};
  // An entry matches through an extension or through the e-mail, each compared as a whole part:
  // 1001 does not match "10011-Agent-x". Empty fields of the agent must not match anything, or
  // bob, who has no e-mail, and ann, who has no first extension, would be found in other agents'
  // entries.
  const struct {
    const ChatAgent* agent;
    const char* value;
    bool matches;
  } rows[] = {
      {&alice, R"(["1001-Agent-alice-alice@tenant.example-tenant.example"])", true},  // normalised "-agent-" prefix
      {&alice, "1001", true},
      {&alice, " ALICE@tenant.example ", true},
      {&alice, "1009-Agent-x-alice@tenant.example-h", true},     // the e-mail as a whole part
      {&alice, "1009-Agent-x-malice@tenant.example-h", false},   // not inside a longer address
      {&alice, "10011-Agent-x", false},
      {&alice, "", false},
      {&alice, "[]", false},
      // An agent without e-mail is found only by its own extensions, not in every entry.
      {&bob, "1001-Agent-alice-alice@tenant.example-h", false},
      {&bob, "1002-agent-bob--h", true},
      {&ann, "2001", true},
      {&ann, "-Agent-1001-x", false},
  };
  for (const auto& r : rows) EXPECT_EQ(r.agent->matchesAssignedValue(r.value), r.matches) << r.value;
  // Normalising trims the text, removes the brackets and quotes of a one-element list and puts the
  // rest in lower case.
  EXPECT_EQ(ChatAgent::normalize(R"( ["A-Agent-B"] )"), "a-agent-b");
}

TEST(ChatIdentityRecord, LoadsFromTheSoftphoneAndTheStoredProfile) {
  // The preferences are one shared instance, so values left by an earlier test would otherwise
  // answer in place of the ones set here.
  testenv::resetStores();
  auto& prefs = platform::Preferences::instance();
  prefs.setString("first_name", "Alice");
  prefs.setString("last_name", "Archer");
  prefs.setString("user_email", "alice@tenant.example");
  testenv::credentials()->put("login_username", " alice ");
  // The stored extension and domain differ from those of the softphone below, so the result shows
  // which source answered.
  prefs.setString("sip_extension", "2002");
  prefs.setString("sip_domain", "stored.example");

  // The domain comes first and the extension second, the reverse of their order in ChatIdentity.
  testenv::FakeSipStatus sip("tenant.example", "1001");
  const ChatIdentity id = testenv::run(ChatIdentity::load(&sip));
  EXPECT_EQ(id, (ChatIdentity{"1001", "alice", "alice@tenant.example", "Alice Archer", "tenant.example"}));
  // This is the same text as the first assigned entry tried against alice in the agent test above.
  // Changing the order of its parts here would stop agents from being recognised in the threads
  // assigned to them.
  EXPECT_EQ(id.agentKey(), "1001-Agent-alice-alice@tenant.example-tenant.example");
  EXPECT_TRUE(id.isUsable());

  // Without a signed-in softphone the stored account answers; the name stands in for a missing login.
  testenv::credentials()->put("login_username", "");
  const ChatIdentity stored = testenv::run(ChatIdentity::load(nullptr));
  EXPECT_EQ(stored.extension, "2002");
  EXPECT_EQ(stored.domain, "stored.example");
  EXPECT_EQ(stored.username, "Alice Archer");

  // The stores are emptied again, so neither load below can fill a gap from the stored account.
  testenv::resetStores();
  const ChatIdentity bare = testenv::run(ChatIdentity::load(nullptr));
  EXPECT_FALSE(bare.isUsable());
  // The softphone knows an extension but no domain. The extension then serves as username and
  // agent name, yet the identity stays unusable, because a name alone does not make up for the
  // missing domain.
  testenv::FakeSipStatus noDomain("", "1001");
  const ChatIdentity half = testenv::run(ChatIdentity::load(&noDomain));
  EXPECT_EQ(half.username, "1001");
  EXPECT_EQ(half.agentName, "1001");
  EXPECT_FALSE(half.isUsable());
}

}  // namespace
