// What the room owns, each on its own over a manual clock: the waiting room's list and
// join-request knock, the pace of the collaboration repair, and the notice queue.
#include <gtest/gtest.h>

#include "tesmo_meet/src/room/state/meet_notice_queue.h"
#include "tesmo_meet/src/room/state/meet_repair_loop.h"
#include "tesmo_meet/src/room/state/meet_waiting_room.h"
#include "tests/realtime/manual_scheduler.h"

namespace {

using namespace tesmo::meet;
using testenv::ManualScheduler;

WaitingGuest guest(const char* id, qint64 requestedAt) {
  WaitingGuest g;
  g.participantId = QString::fromLatin1(id);
  g.requestedAt = requestedAt;
  return g;
}

QStringList idsOf(const QList<WaitingGuest>& guests) {
  QStringList ids;
  for (const WaitingGuest& g : guests) ids << g.participantId;
  return ids;
}

TEST(MeetWaitingRoomTest, AnswersGivenHereHoldUntilTheServerDropsTheGuest) {
  ManualScheduler clock;
  MeetWaitingRoom room(&clock);
  room.setGuests(room.unanswered({guest("g1", 1), guest("g2", 2), guest("g3", 3)}));

  EXPECT_TRUE(room.drop(QStringLiteral("g2")));
  EXPECT_FALSE(room.drop(QStringLiteral("g9")));  // not listed
  EXPECT_EQ(idsOf(room.guests()), (QStringList{"g1", "g3"}));
  // A list loaded before the server recorded the answer still names g2: it stays out.
  EXPECT_EQ(idsOf(room.unanswered({guest("g1", 1), guest("g2", 2), guest("g3", 3)})), (QStringList{"g1", "g3"}));
  // Once the server's list no longer names g2 the answer is forgotten: a new request shows.
  EXPECT_EQ(idsOf(room.unanswered({guest("g1", 1)})), (QStringList{"g1"}));
  EXPECT_EQ(idsOf(room.unanswered({guest("g1", 1), guest("g2", 5)})), (QStringList{"g1", "g2"}));

  // A failed answer puts the guest back in queue order, once.
  room.setGuests({guest("g1", 1), guest("g3", 3)});
  EXPECT_TRUE(room.drop(QStringLiteral("g1")));
  EXPECT_TRUE(room.restore(guest("g1", 1)));
  EXPECT_FALSE(room.restore(guest("g1", 1)));
  EXPECT_EQ(idsOf(room.guests()), (QStringList{"g1", "g3"}));
  EXPECT_EQ(idsOf(room.unanswered({guest("g1", 1), guest("g3", 3)})), (QStringList{"g1", "g3"}));
}

TEST(MeetWaitingRoomTest, ANewGuestKnocksUpToTheRepeatsAndNobodyWaitingStopsIt) {
  ManualScheduler clock;
  MeetWaitingRoom room(&clock);
  int knocks = 0;
  std::function<void()> knock = [&] {
    if (room.knock(3, knock)) ++knocks;
  };
  // The first list only primes who is known.
  EXPECT_FALSE(room.noteListed({guest("g1", 1)}));
  EXPECT_FALSE(room.noteListed({guest("g1", 1)}));
  ASSERT_TRUE(room.noteListed({guest("g1", 1), guest("g2", 2)}));
  knock();
  EXPECT_EQ(knocks, 1);
  clock.advance(MeetWaitingRoom::kKnockRepeatMs);
  clock.advance(MeetWaitingRoom::kKnockRepeatMs);
  EXPECT_EQ(knocks, 3);
  EXPECT_EQ(room.knockCount(), 3);
  clock.advance(MeetWaitingRoom::kKnockRepeatMs * 3);
  EXPECT_EQ(knocks, 3);  // the last knock schedules none

  // Someone new starts a fresh series; an empty list ends it.
  ASSERT_TRUE(room.noteListed({guest("g1", 1), guest("g2", 2), guest("g3", 3)}));
  EXPECT_EQ(room.knockCount(), 0);
  knock();
  EXPECT_EQ(knocks, 4);
  EXPECT_FALSE(room.noteListed({}));
  EXPECT_EQ(room.knockCount(), 0);
  clock.advance(MeetWaitingRoom::kKnockRepeatMs * 3);
  EXPECT_EQ(knocks, 4);
}

TEST(MeetWaitingRoomTest, ThePollStopsForAWhileOrForGood) {
  ManualScheduler clock;
  MeetWaitingRoom room(&clock);
  int polls = 0;
  room.schedulePoll([&] { ++polls; });
  room.schedulePoll([&] { ++polls; });  // replaces the first
  EXPECT_TRUE(room.polling());
  clock.advance(MeetWaitingRoom::kPollMs);
  EXPECT_EQ(polls, 1);

  room.setGuests({guest("g1", 1)});
  room.schedulePoll([&] { ++polls; });
  EXPECT_TRUE(room.stopPolling());
  EXPECT_FALSE(room.polling());
  EXPECT_TRUE(room.guests().isEmpty());
  EXPECT_FALSE(room.cancelPoll());  // nothing left to empty
  clock.advance(MeetWaitingRoom::kPollMs);
  EXPECT_EQ(polls, 1);

  room.schedulePoll([&] { ++polls; });
  room.stopForGood();
  EXPECT_TRUE(room.stopped());
  clock.advance(MeetWaitingRoom::kPollMs);
  EXPECT_EQ(polls, 1);
  room.cancelTimers();
  EXPECT_FALSE(room.polling());
}

TEST(MeetRepairLoopTest, OneRunInFlightOneWaitingAndTheIntervalBetweenStarts) {
  ManualScheduler clock;
  int deferredRuns = 0;
  MeetRepairLoop loop(&clock, 60000, [&] { ++deferredRuns; });
  ASSERT_TRUE(loop.request(false));
  const quint64 first = loop.begin();
  EXPECT_TRUE(loop.running());
  EXPECT_EQ(loop.runs(), 1);
  // Asked while one runs: it follows, once, after the interval.
  EXPECT_FALSE(loop.request(false));
  EXPECT_TRUE(loop.queueBehindRun());
  EXPECT_EQ(clock.pendingCount(), 0);
  loop.finish(first);
  EXPECT_FALSE(loop.running());
  ASSERT_EQ(clock.pendingCount(), 1);
  EXPECT_GT(clock.pendingDelays().first(), 50000);
  EXPECT_FALSE(loop.request(false));  // joins the waiting one
  EXPECT_EQ(clock.pendingCount(), 1);
  clock.advance(60000);
  EXPECT_EQ(deferredRuns, 1);

  // Back from an outage: now, whatever waits; an older run's end settles nothing.
  const quint64 second = loop.begin();
  EXPECT_FALSE(loop.request(false));
  EXPECT_TRUE(loop.request(true));
  const quint64 third = loop.begin();
  loop.finish(second);
  EXPECT_TRUE(loop.running());
  loop.finish(third);
  EXPECT_FALSE(loop.running());
  EXPECT_EQ(loop.runs(), 3);
  EXPECT_EQ(clock.pendingCount(), 0);
  EXPECT_FALSE(loop.queueBehindRun());
}

TEST(MeetRepairLoopTest, ThePeriodAndThePeopleInTheRoom) {
  ManualScheduler clock;
  MeetRepairLoop loop(&clock, 0, [] {});
  int ticks = 0;
  loop.startPeriodic([&] { ++ticks; });
  clock.advance(MeetRepairLoop::kIntervalMs * 3);
  EXPECT_EQ(ticks, 3);
  loop.stop();
  clock.advance(MeetRepairLoop::kIntervalMs * 3);
  EXPECT_EQ(ticks, 3);
  EXPECT_EQ(clock.pendingCount(), 0);

  EXPECT_TRUE(loop.noteParticipants(QStringLiteral("a")));
  EXPECT_FALSE(loop.noteParticipants(QStringLiteral("a")));
  EXPECT_TRUE(loop.noteParticipants(QStringLiteral("a\tb")));
}

TEST(MeetNoticeQueueTest, NewestFirstThreeAtMostEachGoneAfterItsTime) {
  ManualScheduler clock;
  MeetNoticeQueue queue(&clock);
  int expired = 0;
  queue.push(QStringLiteral("one"), MeetPresenceKind::joined, [&] { ++expired; });
  clock.advance(1000);
  for (const char* text : {"two", "three", "four"}) queue.push(QString::fromLatin1(text), std::nullopt, [&] { ++expired; });
  QStringList shown;
  for (const MeetPresenceNotice& n : queue.notices()) shown << n.message;
  EXPECT_EQ(shown, (QStringList{"four", "three", "two"}));
  EXPECT_EQ(queue.notices().first().icon, MeetPresenceNotice::Icon::chat);

  // "one" was pushed out already: its time passing changes nothing.
  clock.advance(MeetNoticeQueue::kLifetimeMs - 1000);
  EXPECT_EQ(expired, 0);
  EXPECT_EQ(queue.notices().size(), 3);
  clock.advance(1000);
  EXPECT_EQ(expired, 3);
  EXPECT_TRUE(queue.notices().isEmpty());

  queue.push(QStringLiteral("five"), std::nullopt, [&] { ++expired; });
  queue.cancelTimers();
  clock.advance(MeetNoticeQueue::kLifetimeMs);
  EXPECT_EQ(expired, 3);
  EXPECT_EQ(queue.notices().size(), 1);
}

}  // namespace
