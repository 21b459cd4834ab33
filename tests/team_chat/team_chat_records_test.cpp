// Team chat's records and wire format: the lenient readers, rooms, members, messages and
// attachments as the server sends them, the requests in the server's member order (the room
// key only when the room has one), the room-name rule and notification ids.
#include <gtest/gtest.h>

#include "tesmo_desktop/features/team_chat/models/team_chat_models.h"
#include "tesmo_desktop/features/team_chat/services/team_chat_contract.h"
#include "tests/chat/chat_json.h"

namespace {

using namespace tesmo;
using chattest::json;
using chattest::object;

TEST(TeamChatValuesTest, IdListsNumbersAndTimes) {
  struct Case {
    const char* value;
    QStringList ids;
  };
  // A string is first tried as a JSON array, then split at commas with blanks trimmed and empty
  // parts dropped, so " 1001 , 1003,, " gives two ids. Duplicates stay, and a bare number or a map
  // gives no ids. "[not json" does not parse, so it falls through to the split and comes out as a
  // single id.
  const Case cases[] = {
      {R"("[\"1001\", \"1003\"]")", {"1001", "1003"}},
      {R"(" 1001 , 1003,, ")", {"1001", "1003"}},
      {R"([1001, 1003, 1001])", {"1001", "1003", "1001"}},
      {R"(1001)", {}},
      {R"({"a": 1})", {}},
      {R"("[not json")", {"[not json"}},
  };
  for (const Case& c : cases) EXPECT_EQ(TeamChatValues::idList(json(c.value)), c.ids) << c.value;

  EXPECT_EQ(TeamChatValues::integer(json("7")), 7);
  // A fraction is cut off only when it arrives as a JSON number: 7.9 reads as 7, while the string
  // "12.5" below does not count as an integer and yields the caller's fallback, 4.
  EXPECT_EQ(TeamChatValues::integer(json("7.9")), 7);
  EXPECT_EQ(TeamChatValues::integer(json(R"(" -12 ")")), -12);
  // Strings may be hexadecimal: 0x1F is 1 * 16 + 15 = 31.
  EXPECT_EQ(TeamChatValues::integer(json(R"("0x1F")")), 31);
  EXPECT_EQ(TeamChatValues::integer(json(R"("12.5")"), 4), 4);
  EXPECT_EQ(TeamChatValues::integer(QVariant(), 9), 9);
  // Zero, negative and unreadable times give an empty optional rather than the epoch, so callers
  // must test the result before they dereference it.
  EXPECT_FALSE(TeamChatValues::millis(json("0")));
  EXPECT_FALSE(TeamChatValues::millis(json("-5")));
  EXPECT_FALSE(TeamChatValues::millis(json(R"("soon")")));
  EXPECT_EQ(TeamChatValues::millis(json("1700000000000"))->toMSecsSinceEpoch(), 1700000000000);
  // The list itself arrives as a string of JSON. Entries that are not maps are dropped, so {"a":1}
  // stays, 2 goes and the size is 1.
  EXPECT_EQ(TeamChatValues::mapList(json(R"("[{\"a\":1}, 2]")")).size(), 1);
  EXPECT_TRUE(TeamChatValues::mapList(json(R"("  ")")).isEmpty());
}

TEST(TeamChatRecordsTest, RoomsMembersAndTheirNames) {
  // The record mixes the forms the reader must accept: an id with blanks around it, ids joined by
  // commas and a count sent as a string. The empty redisKey must not win over key, or the room
  // would end up without its group key.
  const TeamChatGroup room = TeamChatGroup::fromMap(object(R"({
    "id": " r1 ", "groupName": "Sales", "queue": "team", "redisKey": "", "key": "k1",
    "memberIds": "1001,1003", "members": [{"extension": "2003", "extension2": "1003", "firstname": "Carol"}],
    "unreadCount": "4", "lastMessageAt": 1700000000000})"));
  EXPECT_EQ(room.id, "r1");
  EXPECT_EQ(room.name, "Sales");
  EXPECT_EQ(room.groupKey, "k1");
  EXPECT_EQ(room.memberIds, QStringList({"1001", "1003"}));
  // Stored members carry the two extensions swapped.
  ASSERT_EQ(room.members.size(), 1);
  EXPECT_EQ(room.members.first().extension, "1003");
  EXPECT_EQ(room.members.first().extension2, "2003");
  EXPECT_EQ(room.unreadCount, 4);
  // The ids decide the count when there are some: two ids give 2, although members holds one
  // entry.
  EXPECT_EQ(room.memberCount(), 2);
  EXPECT_FALSE(room.createdAt.has_value());

  TeamChatGroup bare;
  // Without ids the count is the listed members plus one: 0 + 1 = 1 here, and 2 + 1 = 3 once two
  // members are set.
  EXPECT_EQ(bare.memberCount(), 1);
  bare.members = {{"1002", "", "", ""}, {"1003", "", "Cy", ""}};
  EXPECT_EQ(bare.memberCount(), 3);
  // A member without a first name is shown by extension, hence "1002" beside "Cy".
  EXPECT_EQ(bare.derivedName(), "1002, Cy");
  bare.members << TeamChatMember{"1004", "", "Di", ""} << TeamChatMember{"1005", "", "Ed", ""} << TeamChatMember{"", "", "", ""};
  // Two names are spelled out and the rest are counted. The entry with neither name nor extension
  // is skipped, so five entries leave four names, and 4 - 2 gives "+2".
  EXPECT_EQ(bare.derivedName(), "1002, Cy +2");
  // Writing swaps the two extensions and reading swaps them back. The round trip fails if only one
  // of the two sides is changed.
  const TeamChatMember m{"1003", "2003", "Carol", "Chen"};
  EXPECT_EQ(TeamChatMember::fromStored(m.toStoredPayload().toJsonValue().toObject().toVariantMap()), m);

  TeamChatGroup target;
  target.id = "r1";
  target.queue = "team";
  target.groupKey = "k1";
  // An empty queue or key in the request matches whatever the room has; a filled one must agree
  // with the room's own value.
  EXPECT_TRUE(target.matchesTarget("r1", "", ""));
  EXPECT_TRUE(target.matchesTarget("r1", "team", "k1"));
  EXPECT_FALSE(target.matchesTarget("r1", "team", "k2"));
  EXPECT_FALSE(target.matchesTarget("r1", "sales", ""));
  // A room without a key accepts any key, so "k2", refused above, matches now.
  target.groupKey.clear();
  EXPECT_TRUE(target.matchesTarget("r1", "team", "k2"));
}

TEST(TeamChatRecordsTest, MessagesAttachmentsAndTheReadFlag) {
  // Taken before the messages are read: an unusable timestamp is replaced by the current time,
  // which therefore cannot be earlier than this.
  const QDateTime before = QDateTime::currentDateTime();
  for (const char* stamp : {"null", "0", "-3", R"("later")"}) {
    const TeamChatMessage m = TeamChatMessage::fromMap(object((std::string(R"({"timestamp": )") + stamp + "}").c_str()), "h");
    EXPECT_GE(m.timestamp, before) << stamp;
  }
  struct Flag {
    const char* value;
    bool increments;
  };
  // Counting as unread is the default. Only false, as a boolean or as the string "false", turns it
  // off; an unknown word such as "no" leaves it on, as does a missing member.
  for (const Flag& f : {Flag{"true", true}, Flag{R"("true")", true}, Flag{R"("no")", true}, Flag{"false", false}, Flag{R"("false")", false}}) {
    EXPECT_EQ(TeamChatMessage::fromMap(object((std::string(R"({"unreadIncrement": )") + f.value + "}").c_str()), "h").unreadIncrement,
              f.increments)
        << f.value;
  }
  EXPECT_TRUE(TeamChatMessage::fromMap(object("{}"), "h").unreadIncrement);

  const TeamChatMessage m = TeamChatMessage::fromMap(object(R"({
    "uniqueId": "u7", "groupId": "r1", "senderExtension": "1003", "message": "  hi  ", "messageType": "system",
    "seen": ["1003"], "attachments": [{"path": "/files/report.pdf"},
                                      {"url": "https://cdn.example/x.bin", "type": "image", "mimeType": "application/octet-stream"}]})"),
                                                         "tenant.example");
  EXPECT_EQ(m.id, "u7");
  // The text keeps its blanks as sent; only the preview is trimmed.
  EXPECT_EQ(m.message, "  hi  ");
  EXPECT_EQ(m.previewOr(), "hi");
  EXPECT_TRUE(m.system);
  ASSERT_EQ(m.attachments.size(), 2);
  EXPECT_EQ(m.attachments[0].name, "report.pdf");
  // Name and type both derive from the path when the server gives neither: the last segment is the
  // name, and its suffix chooses the type.
  EXPECT_EQ(m.attachments[0].mimeType, "application/pdf");
  EXPECT_EQ(m.attachments[0].size, 0);
  EXPECT_EQ(m.attachments[0].url, QStringLiteral("https://tenant.example/files/report.pdf"));
  EXPECT_EQ(m.attachments[1].mimeType, "image/*");
  EXPECT_EQ(m.attachments[1].url, QStringLiteral("https://cdn.example/x.bin"));
  TeamChatMessage empty;
  // The fallback word depends on the text alone: this message has no attachments either.
  EXPECT_EQ(empty.previewOr(), "Attachment");

  // The server's entry for a message larger than the channel takes: nothing of its content.
  const TeamChatMessage big = TeamChatMessage::fromMap(object(R"({"id": "tm-9", "senderName": "Bob", "tooLarge": true,
    "size": 40000123, "message": "partial", "attachments": [{"path": "/f.pdf"}]})"), "h");
  // This entry does carry a text and an attachment, and the reader discards both because of the
  // flag. Size and sender survive, since they are what can still be shown.
  EXPECT_TRUE(big.tooLarge);
  EXPECT_EQ(big.size, 40000123);
  EXPECT_TRUE(big.message.isEmpty());
  EXPECT_TRUE(big.attachments.isEmpty());
  EXPECT_EQ(big.senderName, "Bob");
  // The flag also counts as the string "true", and a negative size becomes 0. Here an unknown word
  // means false, the opposite of unreadIncrement, so that an odd value does not cost the message
  // its text.
  EXPECT_TRUE(TeamChatMessage::fromMap(object(R"({"tooLarge": "true", "size": -5})"), "h").tooLarge);
  EXPECT_EQ(TeamChatMessage::fromMap(object(R"({"tooLarge": "true", "size": -5})"), "h").size, 0);
  EXPECT_FALSE(TeamChatMessage::fromMap(object(R"({"tooLarge": "no", "message": "kept"})"), "h").tooLarge);
  EXPECT_EQ(TeamChatMessage::fromMap(object(R"({"tooLarge": false, "message": "kept"})"), "h").message, "kept");
}

TEST(TeamChatRecordsTest, AttachmentLinksAreHttpsWithoutUserInfoAndPathsStayOnTheTenantHost) {
  // The key selects the rule. An address under "url" must be a complete https one, while "path"
  // must be an absolute path, which is percent-encoded and put on the tenant's host. The last row
  // would climb out of its folder to /desktop/login, so it gets no link.
  const struct {
    const char* key;
    const char* given;
    const char* url;  // nullptr: named, no link
  } rows[] = {
      {"path", "/team_chat_upload/r1/My Report.pdf", "https://tenant.example/team_chat_upload/r1/My%20Report.pdf"},
      {"url", "https://cdn.example/a.png", "https://cdn.example/a.png"},
      {"url", "http://cdn.example/a.png", nullptr},
      {"url", "https://u:p@tenant.example/a.png", nullptr},
      {"url", "//cdn.example/a.png", nullptr},
      {"path", "file:///etc/passwd", nullptr},
      {"path", "javascript:alert(1)", nullptr},
      {"path", "/team_chat_upload/../../desktop/login", nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.given);
    const ChatAttachment a = TeamChatMessage::attachmentFromMap({{row.key, QString::fromUtf8(row.given)}}, "tenant.example");
    // A refused address must be an absent optional, not an empty string, because callers tell the
    // two apart by has-value.
    EXPECT_EQ(a.url, row.url ? std::optional<QString>(QString::fromUtf8(row.url)) : std::nullopt);
  }
  // A name is shown without the marks that turn its direction.
  EXPECT_EQ(TeamChatMessage::attachmentFromMap({{"fileName", QStringLiteral("photo\u202Egnp.exe")}}, "h").name, "photognp.exe");
}

TEST(TeamChatRecordsTest, AliasesComeFromTheIdentityAndTheDirectory) {
  const QList<ChatAgent> agents{{"2001", "7001", "ann@x.example", "Ann", "", "", ""}, {"1003", "", "c@x.example", "C", "", "", ""}};
  ChatIdentity id;
  id.extension = "1001";
  id.email = "ANN@x.example ";
  // No directory entry for the extension: the e-mail finds it, and its extension leads.
  TeamChatAliases a = TeamChatAliases::resolve(id, agents);
  EXPECT_EQ(a.extension, "2001");
  // The order matters: the directory's extension first, then the one the identity came with, then
  // the entry's second extension.
  EXPECT_EQ(a.extensions, QStringList({"2001", "1001", "7001"}));
  EXPECT_TRUE(a.contains(" 7001 "));
  EXPECT_FALSE(a.contains(""));
  // This extension has a directory entry of its own, so the e-mail, still Ann's, is not used. The
  // entry's empty second extension adds nothing to the list.
  id.extension = "1003";
  a = TeamChatAliases::resolve(id, agents);
  EXPECT_EQ(a.extensions, QStringList({"1003"}));
  EXPECT_EQ(TeamChatAliases::resolve(std::nullopt, agents), TeamChatAliases());
}

class TeamChatContractTest : public ::testing::Test {
 protected:
  TeamChatContractTest() {
    aliases.extension = "1001";
    aliases.extensions = {"1001", "7001"};
    room.id = "r1";
    room.queue = "team";
  }
  // Comparing the serialized text, not parsed objects, makes the order of the members part of each
  // expectation.
  static QString text(const OrderedJson& j) { return QString::fromUtf8(j.toJson()); }
  TeamChatAliases aliases;
  TeamChatGroup room;
};

TEST_F(TeamChatContractTest, RequestsInTheServersOrderWithTheKeyOnlyWhenSet) {
  // The closing brace is left to each expectation, because some requests continue after the
  // identity: with the limit, or with the member lists when a room is created.
  const QString identity = R"("extension":"1001","extensions":["1001","7001"])";
  // The two answers a reconnect asks for again name the largest message the channel takes.
  const QString limit = R"(,"maxMessageBytes":33554432)";
  EXPECT_EQ(text(TeamChatContract::buildGetGroups(aliases)), R"({"type":"getgroupchats",)" + identity + limit + "}");
  EXPECT_EQ(text(TeamChatContract::buildGetMessages(aliases, room)),
            R"({"type":"getgroupchatmessages","id":"r1","queue":"team",)" + identity + limit + "}");
  room.groupKey = "team:r1";
  EXPECT_EQ(text(TeamChatContract::buildRead(aliases, room)),
            R"({"type":"readgroupchat","id":"r1","queue":"team","groupKey":"team:r1",)" + identity + "}");
  EXPECT_EQ(text(TeamChatContract::buildSearchInGroup(aliases, room, "  price ")),
            R"({"type":"searchgroupchatmessages","id":"r1","queue":"team","groupKey":"team:r1","searchTerm":"price",)" + identity + "}");
  // Leaving names the room by id and queue only, even though the room has a key at this point.
  EXPECT_EQ(text(TeamChatContract::buildLeave(aliases, room)), R"({"type":"leavegroupchat","id":"r1","queue":"team",)" + identity + "}");
  EXPECT_EQ(text(TeamChatContract::buildGlobalSearch(aliases, " demo ")),
            R"({"type":"agentgroupglobalsearch","searchTerm":"demo",)" + identity + "}");
  // Here members go out with their extensions unswapped, unlike in a member update. The agent
  // appears as createdBy and in the identity, not in memberIds.
  EXPECT_EQ(text(TeamChatContract::buildCreate("agent-group-5", aliases, {{"1003", "2003", "Carol", "Chen"}}, " Sales Team ")),
            R"({"type":"creategroupchat","id":"agent-group-5","name":"Sales Team","queue":"team","memberFormat":"extensions",)"
            R"("createdBy":"1001",)" +
                identity + R"(,"memberIds":["1003"],"members":[{"extension":"1003","extension2":"2003","firstname":"Carol","lastname":"Chen"}]})");
}

TEST_F(TeamChatContractTest, SendCarriesOneFileWithItsWireType) {
  ChatAttachment file;
  file.name = "photo.JPG";
  file.size = 3;
  file.bytes = QByteArray("abc");
  // The wire type is the lower-cased suffix behind "image/" or "file/", so photo.JPG becomes
  // image/jpg and not the registered image/jpeg. The bytes travel as base64: "abc" is "YWJj".
  EXPECT_EQ(text(TeamChatContract::buildSend(file, room, aliases, "", "Alice")),
            R"({"type":"sendgroupchatmessage","id":"r1","queue":"team","extension":"1001","extensions":["1001","7001"],)"
            R"("senderName":"Alice","message":"","fileInfo":[{"name":"photo.JPG","size":3,"type":"image/jpg"}],"fileBuffer":["YWJj"]})");
  file.bytes.reset();
  // Without loaded bytes the file is left out of the request altogether, whatever its name and
  // size say.
  EXPECT_FALSE(TeamChatContract::buildSend(file, room, aliases, "x", "Alice").contains("fileInfo"));
  file.name = "report.pdf";
  EXPECT_EQ(TeamChatContract::attachmentWireType(file), "file/pdf");
  file.name = "README";
  EXPECT_EQ(TeamChatContract::attachmentWireType(file), "file/");
}

TEST_F(TeamChatContractTest, MemberUpdatesKeepTheAgentAndDropTheirOwnEntries) {
  const QList<TeamChatMember> members{{"1003", "", "Carol", ""}, {"7001", "", "Me too", ""}, {"1004", "1001", "Alias", ""},
                                      {"1005", "", "Alice", ""}};
  // Ids are trimmed, and empty and repeated ones dropped, which leaves 1003 and 1005. The agent's
  // 1001 is then appended so that an update cannot remove the agent from the room.
  const OrderedJson update = TeamChatContract::buildUpdateMembers(room, aliases, {" 1003", "1003", "", "1005"}, members);
  EXPECT_EQ(text(update.value("memberIds")), R"(["1003","1005","1001"])");
  // Members that are the agent (by either extension) go; a namesake stays. Stored form: swapped.
  EXPECT_EQ(text(update.value("members")),
            R"([{"extension":"","extension2":"1003","firstname":"Carol","lastname":""},)"
            R"({"extension":"","extension2":"1005","firstname":"Alice","lastname":""}])");
  // The agent is already present under the alias 7001, so 1001 is not added a second time.
  EXPECT_EQ(text(TeamChatContract::buildUpdateMembers(room, aliases, {"1003", "7001"}, {}).value("memberIds")), R"(["1003","7001"])");
  EXPECT_EQ(update.keys(), QStringList({"type", "id", "queue", "memberIds", "members", "extension", "extensions"}));
}

TEST(TeamChatContractRules, RoomNamesIdsAndNotificationIds) {
  struct Name {
    QString name;
    bool valid;
  };
  const QString fifty(50, QLatin1Char('a'));
  // The limit of 50 applies after trimming: fifty letters and a blank pass, 51 letters do not.
  // Only ASCII letters, digits and the plain space are allowed, so even a tab inside the name
  // fails.
  for (const Name& n : {Name{"Sales Team 2", true}, Name{fifty, true}, Name{fifty + " ", true}, Name{fifty + "a", false}, Name{"", false},
                        Name{"   ", false}, Name{QString::fromUtf8("Café"), false}, Name{"a-b", false}, Name{"a_b", false},
                        Name{"a\tb", false}}) {
    EXPECT_EQ(TeamChatContract::isValidName(n.name), n.valid) << n.name.toStdString();
  }
  EXPECT_EQ(TeamChatContract::newGroupId(QDateTime::fromMSecsSinceEpoch(1700000000000)), "agent-group-1700000000000");
  TeamChatGroup room;
  room.id = "42";
  room.queue = "team";
  // The key contains the separator on purpose. Parsing must stop splitting after the second bar,
  // or "a|b" would come back as "a".
  room.groupKey = "a|b";
  EXPECT_EQ(TeamChatContract::notificationId(room), "team:42|team|a|b");
  EXPECT_EQ(TeamChatContract::parseNotificationId("team:42|team|a|b"), (TeamChatTarget{"42", "team", "a|b"}));
  EXPECT_EQ(TeamChatContract::parseNotificationId("team:42"), (TeamChatTarget{"42", "", ""}));
  // An empty room id or a foreign prefix gives no target, whereas a missing queue or key, as
  // above, is merely left empty.
  EXPECT_FALSE(TeamChatContract::parseNotificationId("team:|team|k"));
  EXPECT_FALSE(TeamChatContract::parseNotificationId("wa-123"));
}

}  // namespace
