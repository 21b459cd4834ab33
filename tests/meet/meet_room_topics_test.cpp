// The room's one table of packet topics over a fake session: the topics it reads follow the
// features the server offers, each reaches its reader, and a packet on any other topic is
// ignored.
#include <QCoreApplication>
#include <QJsonDocument>
#include <gtest/gtest.h>

#include "tesmo_meet/src/room/state/meet_room_state.h"
#include "tests/realtime/manual_scheduler.h"
#include "tests/support/fake_meet_session.h"

namespace {

using namespace tesmo::meet;

void settle() {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

QJsonObject json(const char* text) { return QJsonDocument::fromJson(QByteArray(text)).object(); }

TEST(MeetRoomTopicsTest, TheRoomReadsTheTopicsOfItsFeaturesAndIgnoresTheRest) {
  testenv::ManualScheduler clock;
  auto factory = std::make_shared<testenv::FakeMeetSessionFactory>();
  MeetRoomParams params = testenv::offlineRoomParams(clock);
  params.sessionFactory = factory;
  params.token.participantId = QStringLiteral("p-self");
  params.moderatorAuth = GuestMeetModeratorAuth{QStringLiteral("guest-token"), QStringLiteral("Gia")};
  params.features.chat = true;
  params.features.reactions = true;
  params.features.meetingTranscription = true;
  auto room = std::make_unique<MeetRoomState>(std::move(params));
  room->start();
  settle();
  ASSERT_TRUE(factory->made);
  ASSERT_EQ(room->view(), MeetRoomState::View::room);

  // Chat, capture with its transcript, hands and reactions, and the waiting room's knock; not
  // the whiteboard, presentations, media requests or the policy, whose features are off.
  QStringList expected = {MeetTopics::chat, MeetTopics::capture, MeetTopics::transcript, MeetTopics::interaction,
                          QStringLiteral("tesmo.meet.waiting.v1")};
  expected.sort();
  EXPECT_EQ(room->topicTable().topics(), expected);

  MeetRoomDataStream* data = factory->made->roomData();
  data->add(MeetRoomDataEvent{MeetTopics::chat, json(R"({"message": {"id": "m1", "participantId": "p-ana",
      "senderName": "Ana", "body": "hi", "sentAt": "2030-01-01T10:00:00Z", "version": 1, "cursor": 5}})")});
  data->add(MeetRoomDataEvent{MeetTopics::interaction,
                              json(R"({"kind": "hand", "participantId": "p-ana", "raised": true, "displayName": "Ana", "sequence": 1})")});
  data->add(MeetRoomDataEvent{MeetTopics::whiteboard,
                              json(R"({"kind": "present", "presenting": true, "presenterId": "p-bo", "presenterName": "Bo"})")});
  data->add(MeetRoomDataEvent{MeetTopics::policy,
                              json(R"({"kind": "policy", "policy": {"version": 99, "cameraLocked": true, "microphoneLocked": true}})")});
  data->add(MeetRoomDataEvent{QStringLiteral("tesmo.meet.unknown.v1"),
                              json(R"({"kind": "hand", "participantId": "p-bo", "raised": true, "sequence": 2})")});
  settle();

  ASSERT_EQ(room->chat()->messages().size(), 1);
  EXPECT_EQ(room->chat()->messages().first().body, QStringLiteral("hi"));
  ASSERT_NE(room->interactions(), nullptr);
  EXPECT_TRUE(room->interactions()->isHandRaised(QStringLiteral("p-ana")));
  EXPECT_FALSE(room->interactions()->isHandRaised(QStringLiteral("p-bo")));
  EXPECT_FALSE(room->whiteboard()->presenting());
  EXPECT_FALSE(room->policy().cameraLocked);
  EXPECT_FALSE(room->policy().microphoneLocked);

  // A disposed room reads nothing more.
  room->dispose();
  data->add(MeetRoomDataEvent{MeetTopics::chat, json(R"({"message": {"id": "m2", "participantId": "p-ana",
      "senderName": "Ana", "body": "late", "sentAt": "2030-01-01T10:01:00Z", "version": 1, "cursor": 6}})")});
  settle();
  EXPECT_EQ(room->chat()->messages().size(), 1);
  room.reset();
  settle();
}

}  // namespace
