// The in-meeting state without a network: data packets from fixtures fed through the room's
// data stream into the chat, whiteboard, capture and interaction controllers; the undo seeding,
// the failure-to-status table, live pens and reactions on a manual clock; the join and leave
// notices; the records and the ordered reading of whiteboard documents.
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

#include "tesmo_meet/src/controllers/meet_capture_controller.h"
#include "tesmo_meet/src/controllers/meet_chat_controller.h"
#include "tesmo_meet/src/controllers/meet_interaction_controller.h"
#include "tesmo_meet/src/controllers/meet_presentation_controller.h"
#include "tesmo_meet/src/controllers/meet_whiteboard_controller.h"
#include "tests/realtime/manual_scheduler.h"
#include "tests/support/test_env.h"

namespace {

using namespace tesmo::meet;
using testenv::ManualScheduler;

QJsonArray fixture(const QString& name) {
  QFile file(testenv::sourceDir() + QStringLiteral("/tests/meet/fixtures/") + name);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
  EXPECT_EQ(error.error, QJsonParseError::NoError) << name << ": " << error.errorString();
  EXPECT_FALSE(document.array().isEmpty()) << name;
  return document.array();
}

QJsonObject json(const char* text) { return QJsonDocument::fromJson(QByteArray(text)).object(); }

// A server packet as the session hands it on: the payload's bytes decoded again.
MeetRoomDataEvent packet(const QString& topic, const QJsonObject& payload) {
  const auto event = MeetRoomDataEvent::fromPacket(topic, QJsonDocument(payload).toJson(QJsonDocument::Compact));
  EXPECT_TRUE(event.has_value()) << topic;
  return event.value_or(MeetRoomDataEvent{topic, payload});
}

// The payload of a fixture step, and its topic ("topic" inside the step, else the default).
std::pair<QString, QJsonObject> topicAndPayload(QJsonObject payload, const QString& defaultTopic) {
  const QString topic = payload.contains(QStringLiteral("topic")) ? payload.take(QStringLiteral("topic")).toString() : defaultTopic;
  return {topic, payload};
}

// A facade whose control plane is never reached: these controllers get no room authority.
MeetRoomContext offlineContext(socketio::Scheduler* scheduler = nullptr) {
  const auto config = TesmoMeetConfig::create(QUrl(QStringLiteral("https://tenant.example/meet/api/v1")));
  auto client = std::make_shared<TesmoMeetClient>(std::get<TesmoMeetConfig>(config));
  return MeetRoomContext{MeetApiService::forClient(client), std::nullopt, QStringLiteral("room-1"), scheduler};
}

// The ids of a whiteboard document in stacking order.
QStringList boardIds(const MeetBoardDocument& document) {
  const QByteArray text = document.toJsonText();
  QStringList ids;
  const auto elements = meetJsonMemberText(text, u"elements");
  if (!elements) return ids;
  for (const auto& [id, value] : meetJsonOrderedMembers(*elements).value_or(QList<std::pair<QString, QJsonValue>>())) ids << id;
  return ids;
}

QStringList idsOf(const QList<MeetChatMessage>& messages) {
  QStringList ids;
  for (const MeetChatMessage& m : messages) ids << m.id;
  return ids;
}

QStringList textsOf(const QJsonValue& list) {
  QStringList out;
  for (const QJsonValue& v : list.toArray()) out << v.toString();
  return out;
}

class SoundRecorder : public MeetSoundPlayer {
 public:
  void play(MeetSound sound) override { played.append(sound); }
  QList<MeetSound> played;
};

// ---------------------------------------------------------------------------------------------
// Room data events

TEST(MeetRoomDataTest, OnlyObjectsInStrictUtf8OnATopicBecomeEvents) {
  for (const QJsonValue& v : fixture(QStringLiteral("room_data_packets.json"))) {
    const QJsonObject c = v.toObject();
    SCOPED_TRACE(c.value("name").toString().toStdString());
    const QByteArray bytes = c.contains("base64") ? QByteArray::fromBase64(c.value("base64").toString().toLatin1())
                                                  : c.value("text").toString().toUtf8();
    const auto event = MeetRoomDataEvent::fromPacket(c.value("topic").toString(), bytes);
    EXPECT_EQ(event.has_value(), c.value("accepted").toBool());
    if (event) {
      EXPECT_EQ(event->topic, c.value("topic").toString());
      EXPECT_EQ(event->json, QJsonDocument::fromJson(bytes).object());
    }
  }
}

TEST(MeetRoomDataTest, TheStreamDeliversToEveryListenerUntilClosed) {
  MeetRoomDataStream stream;
  QList<QString> first;
  QList<QString> second;
  QObject::connect(&stream, &MeetRoomDataStream::received, [&](const MeetRoomDataEvent& e) { first << e.topic; });
  stream.add(packet(MeetTopics::chat, json("{}")));
  QObject::connect(&stream, &MeetRoomDataStream::received, [&](const MeetRoomDataEvent& e) { second << e.topic; });
  stream.add(packet(MeetTopics::capture, json("{}")));
  stream.close();
  stream.add(packet(MeetTopics::whiteboard, json("{}")));
  EXPECT_EQ(first, (QList<QString>{MeetTopics::chat, MeetTopics::capture}));
  EXPECT_EQ(second, QList<QString>{MeetTopics::capture});
  EXPECT_TRUE(stream.isClosed());
}

// ---------------------------------------------------------------------------------------------
// Chat

TEST(MeetChatControllerTest, PacketFixtures) {
  for (const QJsonValue& v : fixture(QStringLiteral("chat_packets.json"))) {
    const QJsonObject c = v.toObject();
    SCOPED_TRACE(c.value("name").toString().toStdString());
    MeetChatController chat;
    chat.setSelfParticipantId(c.value("self").toString());
    if (c.contains("visible")) chat.setVisible(c.value("visible").toBool());
    if (c.contains("atLatest")) chat.setAtLatest(c.value("atLatest").toBool());
    MeetChatSync sync(offlineContext(), &chat);
    MeetRoomDataStream stream;
    QObject::connect(&stream, &MeetRoomDataStream::received, &sync, [&sync](const MeetRoomDataEvent& e) { sync.handleRoomData(e); });
    int notifications = 0;
    int unseen = 0;
    QObject::connect(&chat, &MeetChatController::changed, [&] { ++notifications; });
    QObject::connect(&sync, &MeetChatSync::unseenMessage, [&] { ++unseen; });

    for (const QJsonValue& p : c.value("packets").toArray()) {
      const auto [topic, payload] = topicAndPayload(p.toObject(), MeetTopics::chat);
      stream.add(packet(topic, payload));
    }

    const QJsonObject expect = c.value("expect").toObject();
    EXPECT_EQ(notifications, expect.value("notifications").toInt());
    EXPECT_EQ(chat.unreadCount(), expect.value("unread").toInt());
    if (expect.contains("unseenSignals")) EXPECT_EQ(unseen, expect.value("unseenSignals").toInt());
    if (expect.contains("highestCursor")) EXPECT_EQ(chat.highestCursor(), expect.value("highestCursor").toInteger());
    if (expect.contains("order")) EXPECT_EQ(idsOf(chat.messages()), textsOf(expect.value("order")));
    const QJsonObject bodies = expect.value("bodies").toObject();
    for (auto it = bodies.begin(); it != bodies.end(); ++it) {
      ASSERT_TRUE(chat.message(it.key())) << it.key();
      EXPECT_EQ(chat.message(it.key())->body, it.value().toString()) << it.key();
    }
    for (const QString& id : textsOf(expect.value("deleted"))) {
      ASSERT_TRUE(chat.message(id));
      EXPECT_TRUE(chat.message(id)->deleted) << id;
    }
  }
}

TEST(MeetChatControllerTest, PagesAreAuthoritativeAndCarryTheHistoryMarks) {
  MeetChatController chat;
  chat.setSelfParticipantId(QStringLiteral("p-me"));
  chat.applyData(json(R"({"message": {"id": "m5", "participantId": "p-ana", "body": "v3", "version": 3, "cursor": 5}})"));
  ASSERT_EQ(chat.unreadCount(), 1);

  MeetRecordReader first(json(R"({"messages": [{"id": "m5", "body": "v2", "version": 2, "cursor": 5},
                                               {"id": "m4", "body": "four", "cursor": 4}, 7],
                                  "cursor": "8", "hasOlder": true, "oldestCursor": 4})"));
  chat.applyPage(MeetChatPage::read(first), true);
  EXPECT_FALSE(first.malformed());
  EXPECT_EQ(chat.message(QStringLiteral("m5"))->body, QStringLiteral("v2"));  // the page wins whatever its version
  EXPECT_EQ(chat.highestCursor(), 8);
  EXPECT_TRUE(chat.hasOlder());
  EXPECT_EQ(chat.oldestCursor(), 4);
  EXPECT_EQ(chat.unreadCount(), 1);  // pages never count

  // A later page without the history marks keeps them; a history page without an oldest
  // cursor keeps the old one, and hasOlder false stops backward paging.
  MeetRecordReader later(json(R"({"messages": [], "cursor": 3, "hasOlder": false})"));
  chat.applyPage(MeetChatPage::read(later), false);
  EXPECT_TRUE(chat.hasOlder());
  EXPECT_EQ(chat.highestCursor(), 8);
  chat.applyPage(MeetChatPage::read(later), true);
  EXPECT_FALSE(chat.hasOlder());
  EXPECT_EQ(chat.oldestCursor(), 4);

  MeetRecordReader broken(json(R"({"messages": {"id": "m1"}})"));
  MeetChatPage::read(broken);
  EXPECT_TRUE(broken.malformed());
}

TEST(MeetChatControllerTest, TheOutgoingQueueAndTheUnreadCount) {
  MeetChatController chat;
  int notifications = 0;
  QObject::connect(&chat, &MeetChatController::changed, [&] { ++notifications; });
  MeetChatOutgoing entry{QStringLiteral("c1"), QStringLiteral("hello"), QDateTime::currentDateTime(),
                         MeetChatDelivery::sending, std::nullopt, {}};
  chat.queue(entry);
  chat.queue(entry.copyWith(MeetChatDelivery::failed));  // the same id twice: the first is the one changed
  chat.markFailed(QStringLiteral("c1"));
  EXPECT_EQ(chat.outgoing().at(0).delivery, MeetChatDelivery::failed);
  chat.markSending(QStringLiteral("c1"));
  EXPECT_EQ(chat.outgoing().at(0).delivery, MeetChatDelivery::sending);
  EXPECT_EQ(notifications, 4);

  chat.markFailed(QStringLiteral("unknown"));
  EXPECT_FALSE(chat.discard(QStringLiteral("unknown")).has_value());
  EXPECT_EQ(notifications, 4);
  EXPECT_EQ(chat.discard(QStringLiteral("c1"))->clientMessageId, QStringLiteral("c1"));
  EXPECT_EQ(chat.outgoing().size(), 1);

  chat.setVisible(false);
  chat.applyData(json(R"({"message": {"id": "m1", "participantId": "p-ana", "cursor": 2}})"));
  EXPECT_EQ(chat.unreadCount(), 1);
  MeetChatMessage confirmed = MeetChatMessage::fromJson(json(R"({"id": "m2", "participantId": "p-me", "cursor": 9})"));
  chat.resolve(QStringLiteral("c1"), confirmed);
  EXPECT_TRUE(chat.outgoing().isEmpty());
  EXPECT_EQ(chat.highestCursor(), 9);
  EXPECT_EQ(chat.unreadCount(), 1);  // resolving leaves the count alone

  chat.setAtLatest(false);
  chat.setVisible(true);
  EXPECT_EQ(chat.unreadCount(), 1);  // open, but not at the newest message
  const int before = notifications;
  chat.setAtLatest(false);  // unchanged: nothing
  EXPECT_EQ(notifications, before);
  chat.setAtLatest(true);
  EXPECT_EQ(chat.unreadCount(), 0);
  chat.markRead();  // already 0: nothing
  EXPECT_EQ(notifications, before + 1);
}

TEST(MeetChatRecordsTest, LenientFieldsAttachmentsAndOrder) {
  const MeetChatMessage m = MeetChatMessage::fromJson(json(R"({
      "id": 17, "senderId": "p-9", "body": 3.5, "createdAt": "2030-05-01T08:00:00Z", "version": "4",
      "deletedAt": null, "reply": {"participantId": "p-1", "body": "quoted", "deleted": false},
      "attachments": [{"originalName": "plan.pdf", "detectedMime": "application/pdf", "bytes": "2048"},
                      {"name": "cat.png", "mime": "image/png", "preview": true, "senderName": "Cy"},
                      {"mime": "image/png", "preview": "true"}, "x"]})"));
  EXPECT_EQ(m.id, QStringLiteral("17"));
  EXPECT_EQ(m.participantId, QStringLiteral("p-9"));
  EXPECT_EQ(m.senderName, QStringLiteral("Participant"));
  EXPECT_EQ(m.body, QStringLiteral("3.5"));
  EXPECT_EQ(m.sentAt, QDateTime(QDate(2030, 5, 1), QTime(8, 0), Qt::UTC));
  EXPECT_EQ(m.version, 4);
  EXPECT_FALSE(m.deleted);
  ASSERT_TRUE(m.reply);
  EXPECT_EQ(m.reply->value("body").toString(), QStringLiteral("quoted"));
  ASSERT_EQ(m.attachments.size(), 3);
  EXPECT_EQ(m.attachments[0].name, QStringLiteral("plan.pdf"));
  EXPECT_EQ(m.attachments[0].mime, QStringLiteral("application/pdf"));
  EXPECT_EQ(m.attachments[0].bytes, 2048);
  EXPECT_EQ(m.attachments[0].senderName, QStringLiteral("Participant"));  // the message's sender
  EXPECT_TRUE(m.attachments[1].isPreviewableImage());
  EXPECT_EQ(m.attachments[1].senderName, QStringLiteral("Cy"));
  EXPECT_EQ(m.attachments[2].name, QStringLiteral("File"));
  EXPECT_FALSE(m.attachments[2].preview);
  EXPECT_EQ(QJsonDocument(m.attachments[1].toJson()).toJson(QJsonDocument::Compact),
            QByteArray(R"({"bytes":0,"id":"","mime":"image/png","name":"cat.png","preview":true,"senderName":"Cy","status":"ready"})"));
  EXPECT_FALSE(MeetChatAttachment::fromJson(json(R"({"id": "a"})")).toJson().contains("senderName"));

  // Without a time the message is placed at the time it was read.
  MeetChatController chat;
  chat.applyData(json(R"({"message": {"id": "now", "cursor": 2}})"));
  chat.applyData(json(R"({"message": {"id": "past", "cursor": 1, "sentAt": "2001-01-01T00:00:00Z"}})"));
  chat.applyData(json(R"({"message": {"id": "future", "cursor": 3, "sentAt": "2999-01-01T00:00:00Z"}})"));
  EXPECT_EQ(idsOf(chat.messages()), (QStringList{"past", "now", "future"}));
}

// ---------------------------------------------------------------------------------------------
// Whiteboard

TEST(MeetWhiteboardControllerTest, BatchFixtures) {
  for (const QJsonValue& v : fixture(QStringLiteral("whiteboard_batches.json"))) {
    const QJsonObject c = v.toObject();
    SCOPED_TRACE(c.value("name").toString().toStdString());
    ManualScheduler clock;
    MeetWhiteboardController board(&clock);
    board.setSelfParticipantId(c.value("self").toString());
    if (c.contains("visible")) board.setVisible(c.value("visible").toBool());
    MeetWhiteboardSync sync(offlineContext(&clock), &board);
    int notifications = 0;
    QObject::connect(&board, &MeetWhiteboardController::changed, [&] { ++notifications; });
    if (c.contains("snapshot")) {
      MeetRecordReader reader(c.value("snapshot").toObject());
      board.applyState(MeetWhiteboardState::read(reader));
      ASSERT_FALSE(reader.malformed()) << reader.error();
    }
    for (const QJsonValue& p : c.value("packets").toArray()) {
      EXPECT_TRUE(sync.handleRoomData(packet(MeetTopics::whiteboard, p.toObject())));
    }

    const QJsonObject e = c.value("expect").toObject();
    if (e.contains("ids")) EXPECT_EQ(boardIds(board.document()), textsOf(e.value("ids")));
    if (e.contains("version")) EXPECT_EQ(board.version(), e.value("version").toInteger());
    if (e.contains("sequence")) EXPECT_EQ(board.sequence(), e.value("sequence").toInteger());
    if (e.contains("undoDepth")) EXPECT_EQ(board.undoDepth(), e.value("undoDepth").toInt());
    if (e.contains("redoDepth")) EXPECT_EQ(board.redoDepth(), e.value("redoDepth").toInt());
    if (e.contains("canUndo")) EXPECT_EQ(board.canUndo(), e.value("canUndo").toBool());
    if (e.contains("canRedo")) EXPECT_EQ(board.canRedo(), e.value("canRedo").toBool());
    if (e.contains("historyTruncated")) EXPECT_EQ(board.historyTruncated(), e.value("historyTruncated").toBool());
    if (e.contains("unseen")) EXPECT_EQ(board.unseenCount(), e.value("unseen").toInt());
    if (e.contains("notifications")) EXPECT_EQ(notifications, e.value("notifications").toInt());
    if (e.contains("presenting")) EXPECT_EQ(board.presenting(), e.value("presenting").toBool());
    if (e.contains("presenterName")) {
      const QJsonValue name = e.value("presenterName");
      EXPECT_EQ(board.presenterName(), name.isNull() ? std::nullopt : std::optional<QString>(name.toString()));
    }
  }
}

TEST(MeetWhiteboardControllerTest, NothingToUndoEndsAShortHistoryUntilOwnChangesReturn) {
  MeetWhiteboardController board;
  board.setSelfParticipantId(QStringLiteral("p-me"));
  MeetWhiteboardState truncated;
  truncated.version = 25;
  truncated.sequence = 25;
  for (int i = 0; i < 10; ++i) truncated.batches.append(MeetWhiteboardBatch{16 + i, 16 + i, {}, QStringLiteral("p-ana"), QStringLiteral("operations")});
  board.applyState(truncated);
  EXPECT_TRUE(board.canUndo());
  board.noteNothingTo(QStringLiteral("undo"));
  EXPECT_FALSE(board.canUndo());
  EXPECT_TRUE(board.undoExhausted());
  EXPECT_TRUE(board.canRedo());
  board.noteNothingTo(QStringLiteral("clear"));  // anything but undo means redo
  EXPECT_FALSE(board.canRedo());

  board.applyState(truncated);  // still no own change: the flags stay
  EXPECT_FALSE(board.canUndo());
  truncated.batches.last().actorId = QStringLiteral("p-me");
  board.applyState(truncated);
  EXPECT_EQ(board.undoDepth(), 1);
  EXPECT_FALSE(board.undoExhausted());
  EXPECT_TRUE(board.redoExhausted());

  // The depth the server gives: an own change after nothing-to-undo clears the flag too.
  board.noteNothingTo(QStringLiteral("undo"));
  board.applyBatch(MeetWhiteboardBatch{26, 26, {}, QStringLiteral("p-me"), QStringLiteral("operations")}, false);
  EXPECT_EQ(board.undoDepth(), 1);
  EXPECT_FALSE(board.undoExhausted());
  // An own batch from the REST answer never counts as unseen, nor does an echo of it.
  EXPECT_EQ(board.unseenCount(), 0);
  board.applyBatch(MeetWhiteboardBatch{26, 26, {}, QStringLiteral("p-me"), QStringLiteral("operations")});
  EXPECT_EQ(board.undoDepth(), 1);
}

TEST(MeetWhiteboardControllerTest, TheDocumentKeepsTheStackingOrderItWasWrittenIn) {
  const QByteArray text = R"({"version": 3, "sequence": 3,
      "document": {"elements": {"e-z": {"id": "e-z", "kind": "pen", "points": [[0.1, 0.1], [0.2, 0.2]]},
                                "e-a": {"id": "e-a"}, "e-m": {"id": "e-m"}}},
      "batches": []})";
  MeetRecordReader reader(QJsonDocument::fromJson(text).object());
  const MeetWhiteboardState state = MeetWhiteboardState::read(reader, text);
  EXPECT_EQ(boardIds(state.document), (QStringList{"e-z", "e-a", "e-m"}));
  // Without the text only the sorted keys are left.
  MeetRecordReader sorted(QJsonDocument::fromJson(text).object());
  EXPECT_EQ(boardIds(MeetWhiteboardState::read(sorted).document), (QStringList{"e-a", "e-m", "e-z"}));

  MeetWhiteboardController board;
  board.applyState(state);
  ASSERT_EQ(board.elements().size(), 1);  // only the pen stroke is a usable element
  const MeetBoardElements* parsed = &board.elements();
  EXPECT_EQ(&board.elements(), parsed);  // parsed once, kept until the document changes
  const quint64 revision = board.documentRevision();
  board.applyBatch(MeetWhiteboardBatch{4, 4, {json(R"({"type": "stroke", "element": {"id": "e-a", "kind": "line"}})"),
                                              json(R"({"type": "stroke", "element": {"id": "e-b"}})")},
                                       QStringLiteral("p-ana"), QStringLiteral("operations")});
  EXPECT_EQ(boardIds(board.document()), (QStringList{"e-z", "e-a", "e-m", "e-b"}));  // replaced in place, new on top
  EXPECT_TRUE(board.document().toJsonText().contains(R"("e-a":{"id":"e-a","kind":"line"})"));
  EXPECT_GT(board.documentRevision(), revision);
  // The text form carries the order on to whoever reads the document.
  EXPECT_EQ(boardIds(MeetBoardDocument::fromJsonText(board.document().toJsonText())), boardIds(board.document()));
}

TEST(MeetWhiteboardControllerTest, FailedWritesMapToStatuses) {
  const auto answer = [](int status, const char* body) { return MeetFailure::fromResponse(status, json(body)); };
  struct Case {
    const char* name;
    std::optional<MeetFailure> failure;  // none: an answer that could not be read
    QString action;
    MeetWhiteboardStatus status;
    bool message;
    std::optional<QString> nothingTo;
  };
  const std::vector<Case> cases{
      {"nothing to undo", answer(409, R"({"code": "NOTHING_TO_UNDO", "message": "Nothing to undo."})"), "undo",
       MeetWhiteboardStatus::ready, false, QStringLiteral("undo")},
      {"nothing to redo, any letter case", answer(409, R"({"error": {"code": "nothing_to_redo"}})"), "redo",
       MeetWhiteboardStatus::ready, false, QStringLiteral("redo")},
      {"a NOTHING_TO_ answer to another action counts as undo", answer(409, R"({"code": "NOTHING_TO_CLEAR"})"), "clear",
       MeetWhiteboardStatus::ready, false, QStringLiteral("undo")},
      {"the board is locked", answer(409, R"({"code": "WHITEBOARD_LOCKED", "message": "Locked."})"), "operations",
       MeetWhiteboardStatus::permissionChanged, true, std::nullopt},
      {"a plain 403", answer(403, R"({"message": "No."})"), "clear", MeetWhiteboardStatus::permissionChanged, true,
       std::nullopt},
      {"a version conflict", answer(409, R"({"code": "version_conflict", "message": "Changed."})"), "operations",
       MeetWhiteboardStatus::syncing, false, std::nullopt},
      {"no connection", MeetFailure::network(QStringLiteral("refused")), "operations",
       MeetWhiteboardStatus::reconnecting, true, std::nullopt},
      {"a time-out", MeetFailure::timedOut(QStringLiteral("slow")), "undo", MeetWhiteboardStatus::unavailable, true,
       std::nullopt},
      {"a server error", answer(500, R"({"message": "Boom."})"), "operations", MeetWhiteboardStatus::unavailable, true,
       std::nullopt},
      {"an unreadable answer", std::nullopt, "operations", MeetWhiteboardStatus::unavailable, true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MeetWhiteboardFailureOutcome outcome = meetWhiteboardFailureOutcome(c.failure ? &*c.failure : nullptr, c.action);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.message.has_value(), c.message);
    if (c.message && c.failure) EXPECT_EQ(outcome.message, c.failure->message);
    EXPECT_EQ(outcome.nothingTo, c.nothingTo);
  }
  EXPECT_EQ(meetWhiteboardStatusText(MeetWhiteboardStatus::syncing), QStringLiteral("Syncing changes…"));
  EXPECT_TRUE(meetWhiteboardStatusText(MeetWhiteboardStatus::ready).isEmpty());
}

QJsonObject penPoint(const QString& participant, const QString& gesture, int n, const char* phase = "move") {
  return QJsonObject{{"gestureId", gesture}, {"participantId", participant}, {"participantName", "Ana"},
                     {"phase", phase}, {"tool", "pen"}, {"point", QJsonArray{n / 100.0, 0.5}}, {"color", 4280902635.0},
                     {"width", 4}};
}

TEST(MeetWhiteboardControllerTest, LivePensKeep64PointsAndEnd1500MsAfterTheirLastPoint) {
  ManualScheduler clock;
  MeetWhiteboardController board(&clock);
  board.setSelfParticipantId(QStringLiteral("p-me"));
  int notifications = 0;
  QObject::connect(&board, &MeetWhiteboardController::changed, [&] { ++notifications; });

  for (int i = 1; i <= 65; ++i) board.applyPresence(penPoint("p-ana", "g1", i));
  ASSERT_EQ(board.presence().size(), 64);
  EXPECT_EQ(board.presence().first().point.x(), 0.02);  // the first point dropped
  EXPECT_EQ(notifications, 65);
  EXPECT_EQ(clock.pendingCount(), 1);  // one timer per gesture, restarted by every point

  clock.advance(1499);
  EXPECT_EQ(board.presence().size(), 64);
  board.applyPresence(penPoint("p-ana", "g1", 66));  // a new point restarts the timer
  clock.advance(1499);
  EXPECT_EQ(board.presence().size(), 64);
  clock.advance(1);
  EXPECT_TRUE(board.presence().isEmpty());
  EXPECT_EQ(notifications, 67);
  EXPECT_EQ(clock.pendingCount(), 0);

  // "end" removes the gesture at once and cancels its timer.
  board.applyPresence(penPoint("p-ana", "g2", 1, "start"));
  board.applyPresence(penPoint("p-bo", "g1", 1));
  board.applyPresence(penPoint("p-ana", "g2", 2, "end"));
  EXPECT_EQ(board.gestureKeys(), QStringList{"p-bo:g1"});
  EXPECT_EQ(clock.pendingCount(), 1);

  // The own pen echoed back, and points without a gesture or participant, are ignored.
  const int before = notifications;
  board.applyPresence(penPoint("p-me", "g9", 1));
  board.applyPresence(penPoint("p-ana", "", 1));
  board.applyPresence(penPoint("", "g3", 1));
  EXPECT_EQ(notifications, before);
  EXPECT_EQ(board.gestureKeys(), QStringList{"p-bo:g1"});
  board.setSelfParticipantId(QString());
  board.applyPresence(penPoint("p-me", "g9", 1));
  EXPECT_EQ(board.gestureKeys(), (QStringList{"p-bo:g1", "p-me:g9"}));

  // Leaving participants lose their pens; an id with ":" is matched up to its first ":".
  board.applyPresence(penPoint("p:x", "g1", 1));
  board.retainPresence({QStringLiteral("p-bo"), QStringLiteral("p:x")});
  EXPECT_EQ(board.gestureKeys(), QStringList{"p-bo:g1"});
  board.applyPresence(penPoint("p:x", "g1", 1));
  board.retainPresence({QStringLiteral("p-bo"), QStringLiteral("p")});
  EXPECT_EQ(board.gestureKeys(), (QStringList{"p-bo:g1", "p:x:g1"}));
  const int beforeRetain = notifications;
  board.retainPresence({QStringLiteral("p-bo"), QStringLiteral("p")});  // nobody left: no notification
  EXPECT_EQ(notifications, beforeRetain);
  EXPECT_EQ(clock.pendingCount(), 2);

  board.dispose();
  EXPECT_EQ(clock.pendingCount(), 0);
  board.applyPresence(penPoint("p-ana", "g5", 1));
  EXPECT_EQ(notifications, beforeRetain);
}

TEST(MeetWhiteboardControllerTest, PenPacketsCarryTheNameTheRoomShows) {
  ManualScheduler clock;
  MeetWhiteboardController board(&clock);
  MeetWhiteboardSync sync(offlineContext(&clock), &board);
  sync.setNameResolver([](const QString& id, const QString& name) {
    return id == QLatin1String("p-ana") ? QStringLiteral("Participant 2") : name;
  });
  QJsonObject pen = penPoint("p-ana", "g1", 1);
  EXPECT_TRUE(sync.handleRoomData(packet(MeetTopics::whiteboardPresence, pen)));
  pen = penPoint("p-bo", "g1", 1);
  pen.remove("participantName");
  sync.handleRoomData(packet(MeetTopics::whiteboardPresence, pen));
  ASSERT_EQ(board.presence().size(), 2);
  EXPECT_EQ(board.presence().at(0).participantName, QStringLiteral("Participant 2"));
  EXPECT_EQ(board.presence().at(1).participantName, QStringLiteral("Participant"));
  EXPECT_FALSE(sync.handleRoomData(packet(MeetTopics::chat, pen)));
}

// ---------------------------------------------------------------------------------------------
// Recording and transcription

TEST(MeetCaptureControllerTest, PacketFixtures) {
  for (const QJsonValue& v : fixture(QStringLiteral("capture_packets.json"))) {
    const QJsonObject c = v.toObject();
    SCOPED_TRACE(c.value("name").toString().toStdString());
    MeetCaptureController viewer;
    MeetCaptureController host;
    MeetCaptureSync viewerSync(offlineContext(), &viewer, false);
    MeetCaptureSync hostSync(offlineContext(), &host, true);
    int notifications = 0;
    QStringList notices;
    int hostNotices = 0;
    QObject::connect(&viewer, &MeetCaptureController::changed, [&] { ++notifications; });
    QObject::connect(&viewerSync, &MeetCaptureSync::noticeRequested,
                     [&](const MeetCaptureState& s) { notices << meetCaptureNoticeText(s); });
    QObject::connect(&hostSync, &MeetCaptureSync::noticeRequested, [&] { ++hostNotices; });

    for (const QJsonValue& s : c.value("steps").toArray()) {
      const QJsonObject step = s.toObject();
      if (step.contains("captions")) viewer.setCaptionsVisible(step.value("captions").toBool());
      if (step.contains("topic")) {
        const MeetRoomDataEvent event = packet(step.value("topic").toString(), step.value("payload").toObject());
        EXPECT_TRUE(viewerSync.handleRoomData(event));
        hostSync.handleRoomData(event);
      }
      QStringList held;
      for (const MeetTranscriptSegment& segment : viewer.segments()) held << segment.segmentId;
      if (step.contains("expectSegments")) EXPECT_EQ(held, textsOf(step.value("expectSegments")));
      if (step.contains("expectCaptions")) EXPECT_EQ(viewer.captionsVisible(), step.value("expectCaptions").toBool());
    }

    const QJsonObject e = c.value("expect").toObject();
    QStringList ids;
    QStringList texts;
    for (const MeetTranscriptSegment& segment : viewer.segments()) {
      ids << segment.segmentId;
      texts << segment.text;
    }
    if (e.contains("version")) EXPECT_EQ(viewer.state().version, e.value("version").toInteger());
    if (e.contains("recordingStatus")) EXPECT_EQ(viewer.state().recordingStatus, e.value("recordingStatus").toString());
    if (e.contains("segments")) EXPECT_EQ(ids, textsOf(e.value("segments")));
    if (e.contains("texts")) EXPECT_EQ(texts, textsOf(e.value("texts")));
    if (e.contains("captionsVisible")) EXPECT_EQ(viewer.captionsVisible(), e.value("captionsVisible").toBool());
    if (e.contains("notifications")) EXPECT_EQ(notifications, e.value("notifications").toInt());
    if (e.contains("notices")) EXPECT_EQ(notices, textsOf(e.value("notices")));
    if (e.contains("hostNotices")) EXPECT_EQ(hostNotices, e.value("hostNotices").toInt());
  }
}

TEST(MeetCaptureControllerTest, FiftySegmentsLanguagesAndTheCaptionBar) {
  MeetCaptureController capture;
  EXPECT_FALSE(capture.captionBarShown());
  for (int i = 1; i <= 51; ++i) {
    capture.applySegment(MeetTranscriptSegment{QStringLiteral("s%1").arg(i), {}, {}, QStringLiteral("fr"), QString::number(i)});
  }
  ASSERT_EQ(capture.segments().size(), 50);
  EXPECT_EQ(capture.segments().first().segmentId, QStringLiteral("s2"));
  EXPECT_EQ(capture.captions().size(), 3);
  EXPECT_EQ(capture.captions().first().text, QStringLiteral("49"));
  EXPECT_TRUE(capture.captionBarShown());  // segments remain
  EXPECT_EQ(capture.captionLanguageLabel(), QStringLiteral("French"));  // "auto": the newest segment's
  MeetCaptureState german;
  german.version = 1;
  german.transcriptionLanguage = QStringLiteral("de");
  capture.applyState(german);
  EXPECT_EQ(capture.captionLanguageLabel(), QStringLiteral("German"));

  const std::vector<std::pair<QString, QString>> labels{
      {" EN ", "English"}, {"xx", "XX"}, {"", "Unknown language"}, {"und", "Unknown language"},
      {"auto", "Detect automatically"}, {"tl", "Filipino (Tagalog)"}, {"zh", "Chinese"}};
  for (const auto& [code, label] : labels) EXPECT_EQ(meetTranscriptionLanguageLabel(code), label) << code;
  ASSERT_EQ(meetTranscriptionLanguages().size(), 20);
  EXPECT_EQ(meetTranscriptionLanguages().first().code, QStringLiteral("auto"));

  const auto state = MeetCaptureState::fromJson(json(R"({"transcriptionStatus": "stopping", "updatedAt": "x"})"));
  ASSERT_TRUE(state);
  EXPECT_TRUE(state->transcriptionActive());
  EXPECT_FALSE(state->recordingActive());
  EXPECT_EQ(state->transcriptionLanguage, QStringLiteral("auto"));
  EXPECT_FALSE(state->updatedAt);
  EXPECT_EQ(meetCaptureActionPath(MeetCaptureAction::transcriptionStart), QStringLiteral("transcription/start"));
}

// ---------------------------------------------------------------------------------------------
// Hands, reactions and presence

TEST(MeetInteractionControllerTest, PacketFixtures) {
  for (const QJsonValue& v : fixture(QStringLiteral("interaction_packets.json"))) {
    const QJsonObject c = v.toObject();
    SCOPED_TRACE(c.value("name").toString().toStdString());
    ManualScheduler clock;
    auto sounds = std::make_shared<SoundRecorder>();
    MeetInteractionController interactions(c.value("handSounds").toBool(), sounds, &clock);
    MeetRoomDataStream stream;
    interactions.listen(&stream);
    int notifications = 0;
    QObject::connect(&interactions, &MeetInteractionController::changed, [&] { ++notifications; });

    for (const QJsonValue& s : c.value("steps").toArray()) {
      const QJsonObject step = s.toObject();
      if (step.contains("packet")) {
        stream.add(packet(step.value("topic").toString(MeetTopics::interaction), step.value("packet").toObject()));
      }
      if (step.contains("snapshot")) {
        MeetRecordReader reader(QJsonObject{{"hands", step.value("snapshot")}});
        interactions.applySnapshot(MeetInteractionState::read(reader).hands);
      }
    }

    const QJsonObject e = c.value("expect").toObject();
    if (e.contains("sounds")) {
      EXPECT_EQ(sounds->played.size(), e.value("sounds").toInt());
      for (MeetSound sound : sounds->played) EXPECT_EQ(sound, MeetSound::raiseHand);
    }
    if (e.contains("notifications")) EXPECT_EQ(notifications, e.value("notifications").toInt());
    if (e.contains("hands")) {
      QStringList ids;
      for (const MeetRaisedHand& hand : interactions.hands()) ids << hand.participantId;
      EXPECT_EQ(ids, textsOf(e.value("hands")));
    }
    const QJsonObject positions = e.value("positions").toObject();
    for (auto it = positions.begin(); it != positions.end(); ++it) {
      const std::optional<int> expected = it.value().isNull() ? std::nullopt : std::optional<int>(it.value().toInt());
      EXPECT_EQ(interactions.queuePosition(it.key()), expected) << it.key();
      EXPECT_EQ(interactions.isHandRaised(it.key()), expected.has_value()) << it.key();
    }
    const QJsonObject names = e.value("names").toObject();
    for (auto it = names.begin(); it != names.end(); ++it) {
      for (const MeetRaisedHand& hand : interactions.hands()) {
        if (hand.participantId == it.key()) EXPECT_EQ(hand.displayName, it.value().toString());
      }
    }
    if (e.contains("reactions")) {
      QStringList live;
      for (const MeetLiveReaction& r : interactions.reactions()) {
        live << r.participantId + ":" + meetReactionWire(r.reaction) + ":" + r.displayName;
      }
      EXPECT_EQ(live, textsOf(e.value("reactions")));
    }
  }
}

TEST(MeetInteractionControllerTest, ReactionsLiveFourSecondsEach) {
  ManualScheduler clock;
  MeetInteractionController interactions(true, std::make_shared<SoundRecorder>(), &clock);
  MeetRoomDataStream stream;
  interactions.listen(&stream);
  MeetRoomDataStream other;
  interactions.listen(&other);  // the earlier subscription ends
  int notifications = 0;
  QObject::connect(&interactions, &MeetInteractionController::changed, [&] { ++notifications; });
  const QJsonObject clap = json(R"({"kind": "reaction", "reaction": "clap", "participantId": "p-ana", "displayName": "Ana"})");
  stream.add(packet(MeetTopics::interaction, clap));
  EXPECT_TRUE(interactions.reactions().isEmpty());

  other.add(packet(MeetTopics::interaction, clap));
  clock.advance(1000);
  other.add(packet(MeetTopics::interaction, clap));
  const QList<MeetLiveReaction> both = interactions.reactionsFor(QStringLiteral("p-ana"));
  ASSERT_EQ(both.size(), 2);
  EXPECT_NE(both[0].id, both[1].id);  // equal reactions told apart
  EXPECT_TRUE(interactions.reactionsFor(QStringLiteral("p-bo")).isEmpty());

  clock.advance(2999);
  EXPECT_EQ(interactions.reactions().size(), 2);
  clock.advance(1);  // 4 s after the first
  ASSERT_EQ(interactions.reactions().size(), 1);
  EXPECT_EQ(interactions.reactions().first().id, both[1].id);
  clock.advance(999);
  EXPECT_EQ(interactions.reactions().size(), 1);
  clock.advance(1);
  EXPECT_TRUE(interactions.reactions().isEmpty());
  EXPECT_EQ(notifications, 4);
  EXPECT_EQ(clock.pendingCount(), 0);

  other.add(packet(MeetTopics::interaction, clap));
  interactions.dispose();
  EXPECT_EQ(clock.pendingCount(), 0);
  other.add(packet(MeetTopics::interaction, clap));
  EXPECT_EQ(interactions.reactions().size(), 1);  // nothing after dispose
  EXPECT_EQ(notifications, 5);
}

MeetRoomParticipant person(const char* identity, const char* name, bool local = false) {
  MeetRoomParticipant p;
  p.identity = QString::fromUtf8(identity);
  p.name = QString::fromUtf8(name);
  p.isLocal = local;
  return p;
}

TEST(MeetPresenceTrackerTest, JoinsThenLeavesOfRemoteParticipants) {
  MeetPresenceTracker tracker;
  EXPECT_TRUE(tracker.update({person("me", "Me", true), person("ana", "Ana")}).isEmpty());  // never started: records
  const QList<MeetPresenceChange> changes =
      tracker.update({person("me", "Me", true), person("cy", ""), person("ana", "Ana B."), person("bo", "Bo")});
  EXPECT_EQ(changes, (QList<MeetPresenceChange>{{"cy", "cy", MeetPresenceKind::joined}, {"bo", "Bo", MeetPresenceKind::joined}}));
  EXPECT_EQ(changes.first().toString(), QStringLiteral("MeetPresenceChange(cy joined)"));
  const QList<MeetPresenceChange> left = tracker.update({person("bo", "Bo"), person("me2", "Me", true)});
  EXPECT_EQ(left, (QList<MeetPresenceChange>{{"cy", "cy", MeetPresenceKind::left}, {"ana", "Ana B.", MeetPresenceKind::left}}));
  EXPECT_EQ(left.at(1).message(), QStringLiteral("Ana B. left"));

  MeetPresenceTracker started;
  started.start({person("ana", "Ana")});
  EXPECT_EQ(started.update({person("ana", "Ana")}).size(), 0);
}

TEST(MeetPresenceTrackerTest, TheJoinSummarySaysPeopleOrPerson) {
  const auto changes = [](int joined, int left) {
    QList<MeetPresenceChange> list;
    for (int i = 0; i < joined; ++i) list.append({QStringLiteral("j%1").arg(i), QStringLiteral("J%1").arg(i), MeetPresenceKind::joined});
    for (int i = 0; i < left; ++i) list.append({QStringLiteral("l%1").arg(i), QStringLiteral("L%1").arg(i), MeetPresenceKind::left});
    return list;
  };
  struct Case {
    int joined;
    int left;
    QList<MeetPresenceAnnouncement> expected;
  };
  const std::vector<Case> cases{
      {0, 0, {}},
      {1, 1, {{MeetSound::participantJoined, "J0 joined"}, {MeetSound::participantLeft, "L0 left"}}},
      {0, 3, {{MeetSound::participantLeft, "L0 left"}, {MeetSound::participantLeft, "L1 left"}, {MeetSound::participantLeft, "L2 left"}}},
      {3, 1, {{MeetSound::participantJoined, "3 people joined"}}},
      {1, 3, {{MeetSound::participantLeft, "3 people left"}}},
      {2, 2, {{MeetSound::participantJoined, "2 people joined"}}},
      {0, 4, {{MeetSound::participantLeft, "4 people left"}}},
      {5, 0, {{MeetSound::participantJoined, "5 people joined"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.joined << " joined, " << c.left << " left");
    EXPECT_EQ(meetPresenceAnnouncements(changes(c.joined, c.left)), c.expected);
  }
  EXPECT_EQ(meetPresenceSummary(1, MeetPresenceKind::joined), QStringLiteral("1 person joined"));
  EXPECT_EQ(meetPresenceSummary(1, MeetPresenceKind::left), QStringLiteral("1 person left"));
  EXPECT_EQ(meetPresenceSummary(12, MeetPresenceKind::left), QStringLiteral("12 people left"));
}

TEST(MeetSoundTest, BundleKeysAndReactions) {
  EXPECT_EQ(meetSoundBundleKey(MeetSound::raiseHand), QStringLiteral("packages/tesmo_meet/assets/sounds/raise_hand.wav"));
  EXPECT_EQ(meetSoundBundleKey(MeetSound::joinRequest), QStringLiteral("packages/tesmo_meet/assets/sounds/join_request.wav"));
  EXPECT_EQ(meetSoundAssetPath(MeetSound::participantLeft), QStringLiteral("assets/sounds/participant_leave.wav"));
  EXPECT_EQ(meetReactions().size(), 7);
  for (MeetReaction r : meetReactions()) EXPECT_EQ(meetReactionFromWire(meetReactionWire(r)), r);
  EXPECT_FALSE(meetReactionFromWire(QStringLiteral("Clap")));
  EXPECT_EQ(meetReactionDescription(MeetReaction::clap), QStringLiteral("applauded"));
  EXPECT_EQ(meetReactionGlyph(MeetReaction::celebrate), QStringLiteral("🎉"));
}

// ---------------------------------------------------------------------------------------------
// Presentations

TEST(MeetPresentationRecordsTest, ActivityModesPagesAndLinks) {
  EXPECT_FALSE(MeetFilePresentation::fromJson(json(R"({"status": "active"})")).active());
  const MeetFilePresentation p = MeetFilePresentation::fromJson(
      json(R"({"status": "active", "assetId": "a1", "pageNumber": "2", "annotationMode": "Everyone", "sequence": 4})"));
  EXPECT_TRUE(p.active());
  EXPECT_EQ(p.pageNumber, 2);
  EXPECT_EQ(p.annotationMode, MeetAnnotationMode::presenter);
  EXPECT_EQ(MeetFilePresentation::fromJson(json(R"({"annotationMode": "everyone"})")).annotationMode, MeetAnnotationMode::everyone);
  EXPECT_EQ(meetAnnotationModeLabel(MeetAnnotationMode::everyone), QStringLiteral("Everyone can draw"));

  MeetPresentationAnnotations annotations;
  annotations.assetId = QStringLiteral("a1");
  annotations.pageNumber = 2;
  EXPECT_TRUE(annotations.describes(QStringLiteral("a1"), 2));
  EXPECT_FALSE(annotations.describes(QStringLiteral("a1"), std::nullopt));
  EXPECT_FALSE(annotations.describes(std::nullopt, 2));

  const auto config = std::get<TesmoMeetConfig>(TesmoMeetConfig::create(QUrl(QStringLiteral("https://t.example:8443/meet/api/v1"))));
  MeetRecordReader reader(json(R"({"id": "a1", "status": "ready", "pages": [
      {"pageNumber": 1, "url": "/meet/api/v1/rooms/r/presentation/assets/a1/pages/1.png"},
      {"pageNumber": 2, "url": "https://cdn.example/2.png"},
      {"pageNumber": 3, "url": "http://cdn.example/3.png"},
      {"pageNumber": 4, "url": "https://user:secret@cdn.example/4.png"}],
      "originalUrl": "files/a1.pdf"})"));
  const MeetFileAsset asset = MeetFileAsset::read(reader);
  ASSERT_FALSE(reader.malformed());
  const MeetFileAsset shown = asset.resolved(QUrl(QStringLiteral("https://t.example:8443/meet"))).keepingSafeLinks(config);
  EXPECT_EQ(shown.pages[0].url, QUrl(QStringLiteral("https://t.example:8443/meet/api/v1/rooms/r/presentation/assets/a1/pages/1.png")));
  EXPECT_EQ(shown.pages[1].url, QUrl(QStringLiteral("https://cdn.example/2.png")));
  EXPECT_TRUE(shown.pages[2].url.isEmpty());  // plain http elsewhere: not loaded
  EXPECT_TRUE(shown.pages[3].url.isEmpty());  // credentials in the link: not loaded
  EXPECT_EQ(shown.originalUrl, QUrl(QStringLiteral("https://t.example:8443/files/a1.pdf")));

  MeetRecordReader badPages(json(R"({"pages": {"pageNumber": 1}})"));
  MeetFileAsset::read(badPages);
  EXPECT_TRUE(badPages.malformed());
  MeetRecordReader badLink(json(R"({"pages": [{"url": "http://[::1"}]})"));
  MeetFileAsset::read(badLink);
  EXPECT_TRUE(badLink.malformed());
  MeetRecordReader lenient(json(R"({"originalUrl": 7, "pages": []})"));
  EXPECT_EQ(MeetFileAsset::read(lenient).originalUrl, QUrl(QStringLiteral("7")));
  EXPECT_EQ(MeetFileAsset::read(lenient).status, QStringLiteral("queued"));
}

TEST(MeetPresentationControllerTest, OrderingAndSlidePensWithoutANetwork) {
  ManualScheduler clock;
  MeetPresentationController presentation(offlineContext(&clock));
  int notifications = 0;
  QObject::connect(&presentation, &MeetPresentationController::changed, [&] { ++notifications; });
  const auto apply = [&](const char* text) { testenv::run(presentation.apply(MeetFilePresentation::fromJson(json(text)))); };
  apply(R"({"status": "active", "assetId": "a1", "pageNumber": 1, "sequence": 5, "version": 5})");
  EXPECT_EQ(presentation.annotationTarget(), (MeetAnnotationTarget{QStringLiteral("a1"), 1}));
  apply(R"({"status": "idle", "sequence": 4})");  // older: ignored
  EXPECT_TRUE(presentation.presentation().active());
  EXPECT_EQ(notifications, 1);

  const auto pen = [](const char* participant, const char* gesture, const char* asset, int page, const char* phase) {
    QJsonObject p = penPoint(QString::fromUtf8(participant), QString::fromUtf8(gesture), 1, phase);
    p.insert("assetId", QString::fromUtf8(asset));
    p.insert("pageNumber", page);
    return p;
  };
  EXPECT_TRUE(presentation.handleRoomData(packet(MeetTopics::presentationPresence, pen("p-ana", "g1", "a1", 1, "start"))));
  presentation.handleRoomData(packet(MeetTopics::presentationPresence, pen("p-ana", "g1", "a1", 1, "move")));
  presentation.handleRoomData(packet(MeetTopics::presentationPresence, pen("p-bo", "g1", "a1", 2, "move")));  // other page
  presentation.handleRoomData(packet(MeetTopics::presentationPresence, pen("p-bo", "g1", "a2", 1, "move")));  // other file
  ASSERT_EQ(presentation.pens().size(), 1);  // the newest point per gesture
  EXPECT_EQ(presentation.pens().first().point, QPointF(0.01, 0.5));
  clock.advance(1500);
  EXPECT_TRUE(presentation.pens().isEmpty());
  presentation.handleRoomData(packet(MeetTopics::presentationPresence, pen("p-ana", "g2", "a1", 1, "move")));
  presentation.handleRoomData(packet(MeetTopics::presentationPresence, pen("p-ana", "g2", "a1", 1, "end")));
  EXPECT_TRUE(presentation.pens().isEmpty());
  EXPECT_EQ(clock.pendingCount(), 0);

  // The same sequence is taken; a new page empties the annotations and the pens.
  presentation.handleRoomData(packet(MeetTopics::presentationPresence, pen("p-ana", "g3", "a1", 1, "move")));
  apply(R"({"status": "active", "assetId": "a1", "pageNumber": 2, "sequence": 5, "version": 6})");
  EXPECT_EQ(presentation.presentation().pageNumber, 2);
  EXPECT_TRUE(presentation.pens().isEmpty());
  EXPECT_EQ(clock.pendingCount(), 0);
  apply(R"({"status": "idle", "sequence": 6})");
  EXPECT_FALSE(presentation.annotationTarget());
}

}  // namespace
