// The table of packet topics: one handler per topic, a packet on a topic nobody reads is
// ignored, and each controller registers exactly the topics it reads.
#include <QJsonDocument>
#include <gtest/gtest.h>

#include "tesmo_meet/src/controllers/meet_capture_controller.h"
#include "tesmo_meet/src/controllers/meet_chat_controller.h"
#include "tesmo_meet/src/controllers/meet_interaction_controller.h"
#include "tesmo_meet/src/controllers/meet_presentation_controller.h"
#include "tesmo_meet/src/controllers/meet_topic_table.h"
#include "tesmo_meet/src/controllers/meet_whiteboard_controller.h"
#include "tests/realtime/manual_scheduler.h"

namespace {

using namespace tesmo::meet;

// Text that does not parse gives a null document, whose object() is empty, so a slip in a literal
// shows up later as a failed expectation rather than as a parse error here.
QJsonObject json(const char* text) { return QJsonDocument::fromJson(QByteArray(text)).object(); }

MeetRoomDataEvent packet(const QString& topic, const QJsonObject& payload = {}) { return MeetRoomDataEvent{topic, payload}; }

// The context keeps the scheduler as a raw pointer, so the caller's scheduler has to outlive it.
// std::get throws if create() returned its other alternative, which fails the test at once.
MeetRoomContext offlineContext(socketio::Scheduler* scheduler) {
  const auto config = TesmoMeetConfig::create(QUrl(QStringLiteral("https://tenant.example/meet/api/v1")));
  auto client = std::make_shared<TesmoMeetClient>(std::get<TesmoMeetConfig>(config));
  return MeetRoomContext{MeetApiService::forClient(client), std::nullopt, QStringLiteral("room-1"), scheduler};
}

TEST(MeetTopicTableTest, EachTopicGoesToItsOneHandlerAndOthersAreIgnored) {
  // Each handler writes its own prefix before the topic, so an entry tells which registration ran
  // as well as which packet it got.
  QStringList seen;
  MeetTopicTable table;
  table.add(QStringLiteral("a"), [&](const MeetRoomDataEvent& e) { seen << QStringLiteral("first:") + e.topic; });
  table.add(QStringLiteral("b"), [&](const MeetRoomDataEvent& e) { seen << QStringLiteral("b:") + e.topic; });
  // A later handler for the same topic replaces the earlier one.
  table.add(QStringLiteral("a"), [&](const MeetRoomDataEvent& e) { seen << QStringLiteral("a:") + e.topic; });
  // Adding "a" twice leaves one entry for it, and the topics are expected in sorted order.
  EXPECT_EQ(table.topics(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));

  // Routing "b" and then "a" must leave exactly "b:b", "a:a". An entry "first:a" would mean that
  // the replaced handler still ran.
  EXPECT_TRUE(table.route(packet(QStringLiteral("b"))));
  EXPECT_TRUE(table.route(packet(QStringLiteral("a"))));
  EXPECT_FALSE(table.route(packet(QStringLiteral("c"))));
  // A null topic is treated like an unknown one: route() returns false and no handler runs.
  EXPECT_FALSE(table.route(packet(QString())));
  EXPECT_EQ(seen, (QStringList{QStringLiteral("b:b"), QStringLiteral("a:a")}));

  table.remove(QStringLiteral("a"));
  EXPECT_FALSE(table.contains(QStringLiteral("a")));
  EXPECT_FALSE(table.route(packet(QStringLiteral("a"))));
  EXPECT_EQ(seen.size(), 2);
}

// All controllers in one table, as the room fills it: every known topic reaches the controller
// that reads it, and nothing else moves.
TEST(MeetTopicTableTest, TheControllersRegisterTheirTopicsAndEachPacketReachesItsReader) {
  // Declared first and so destroyed last, because the context and several controllers below hold
  // its address. In the same way each sync follows the controller it points to.
  testenv::ManualScheduler clock;
  const MeetRoomContext context = offlineContext(&clock);
  MeetChatController chat;
  MeetChatSync chatSync(context, &chat);
  MeetWhiteboardController board(&clock);
  MeetWhiteboardSync boardSync(context, &board);
  MeetCaptureController capture;
  MeetCaptureSync captureSync(context, &capture, false);
  MeetPresentationController presentation(context);
  MeetInteractionController interactions(false, nullptr, &clock);

  struct Registration {
    const char* who;
    std::function<void(MeetTopicTable&)> add;
    QStringList topics;
  };
  const QList<Registration> registrations = {
      {"chat", [&](MeetTopicTable& t) { chatSync.addTopics(t); }, {MeetTopics::chat}},
      {"whiteboard", [&](MeetTopicTable& t) { boardSync.addTopics(t); }, {MeetTopics::whiteboard, MeetTopics::whiteboardPresence}},
      {"capture", [&](MeetTopicTable& t) { captureSync.addTopics(t); }, {MeetTopics::capture, MeetTopics::transcript}},
      {"presentation", [&](MeetTopicTable& t) { presentation.addTopics(t); },
       {MeetTopics::presentation, MeetTopics::presentationPresence}},
      {"interactions", [&](MeetTopicTable& t) { interactions.addTopics(t); }, {MeetTopics::interaction}},
  };
  MeetTopicTable all;
  QStringList expected;
  for (const Registration& r : registrations) {
    SCOPED_TRACE(r.who);
    // A fresh table for each controller shows what that one alone registers; the shared table
    // would mix its topics with those of the earlier ones.
    MeetTopicTable own;
    r.add(own);
    QStringList topics = r.topics;
    topics.sort();
    EXPECT_EQ(own.topics(), topics);
    // The same controller registers a second time, now in the shared table, so addTopics() must
    // work for more than one table.
    r.add(all);
    // Duplicates are kept here but not in the table. The five lists hold 8 topics; if two
    // controllers shared one, this list would still have 8 entries and the table only 7, and the
    // comparison below would fail.
    expected << r.topics;
  }
  expected.sort();
  // No two controllers read the same topic.
  EXPECT_EQ(all.topics(), expected);

  EXPECT_TRUE(all.route(packet(MeetTopics::chat, json(R"({"message": {"id": "m1", "participantId": "p-ana",
      "senderName": "Ana", "body": "hi", "sentAt": "2030-01-01T10:00:00Z", "version": 1, "cursor": 5}})"))));
  ASSERT_EQ(chat.messages().size(), 1);
  EXPECT_EQ(chat.messages().first().body, QStringLiteral("hi"));

  EXPECT_TRUE(all.route(packet(MeetTopics::whiteboard,
                               json(R"({"kind": "present", "presenting": true, "presenterId": "p-bo", "presenterName": "Bo"})"))));
  EXPECT_TRUE(board.presenting());
  EXPECT_EQ(board.presenterId(), QStringLiteral("p-bo"));

  EXPECT_TRUE(all.route(packet(MeetTopics::interaction,
                               json(R"({"kind": "hand", "participantId": "p-ana", "raised": true, "displayName": "Ana", "sequence": 1})"))));
  EXPECT_TRUE(interactions.isHandRaised(QStringLiteral("p-ana")));

  // Topics nobody reads here: the room's own, and ones nobody knows.
  for (const QString& topic : {MeetTopics::policy, MeetTopics::mediaRequest, QStringLiteral("tesmo.meet.unknown.v1")}) {
    SCOPED_TRACE(topic.toStdString());
    // The payload is a complete raised hand for p-bo, so routing that looked at the kind instead
    // of the topic would raise it, and the check after the loop would catch that.
    EXPECT_FALSE(all.route(packet(topic, json(R"({"kind": "hand", "participantId": "p-bo", "raised": true})"))));
  }
  EXPECT_FALSE(interactions.isHandRaised(QStringLiteral("p-bo")));
  EXPECT_EQ(chat.messages().size(), 1);
}

}  // namespace
