// INVITE dialogs between two instances of our user agent through the simulator's Kamailio
// (alice 1001 and bob 1002): session timers, REFER progress by NOTIFY, hold from the far
// end, early media, CANCEL and error answers.
#include <gtest/gtest.h>

#include "tests/support/sim_session.h"
#include "tests/support/sip_far_party.h"
#include "tests/support/test_env.h"

namespace {

using tesmo::SipCallState;
using testenv::SipFarParty;
namespace media = tesmo::media;

// Both parties live in this process, so a test can drive one end and read the state of the other
// directly, while the signalling between them still passes through the server. Each test gets a
// fresh pair, with counters and recorded states of its own.
class DialogKamailioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    alice = std::make_unique<SipFarParty>(QStringLiteral("1001"), QStringLiteral("alice-sip-secret"), 440.0);
    bob = std::make_unique<SipFarParty>(QStringLiteral("1002"), QStringLiteral("bob-sip-secret"), 880.0);
    ASSERT_TRUE(alice->start());
    ASSERT_TRUE(bob->start());
  }
  // This runs even when SetUp stops at a failed start. Both objects are created before the first
  // ASSERT there, so neither pointer is null here.
  void TearDown() override {
    alice->stop();
    bob->stop();
  }
  // The frame counters only grow, so the current values are taken as a baseline and more than ten
  // new frames are required at each end. With 250 frames already received, 261 are needed; old
  // audio cannot satisfy the check, which can therefore be repeated after a hold or a refresh.
  bool waitForAudioBothWays() {
    const quint64 a = alice->framesReceived();
    const quint64 b = bob->framesReceived();
    return testenv::waitUntil([&] { return alice->framesReceived() > a + 10 && bob->framesReceived() > b + 10; },
                              std::chrono::seconds(8));
  }
  void establish() {
    // Set before dialling, so that the call is answered as soon as it arrives.
    bob->autoAnswer = true;
    ASSERT_TRUE(alice->dial(QStringLiteral("1002")));
    // The callee has no call object until the INVITE reaches it, hence the null check before its
    // state is read.
    ASSERT_TRUE(testenv::waitUntil([&] { return alice->call->isEstablished() && bob->call && bob->call->isEstablished(); },
                                   std::chrono::seconds(8)));
    ASSERT_TRUE(waitForAudioBothWays());
  }
  std::unique_ptr<SipFarParty> alice;
  std::unique_ptr<SipFarParty> bob;
};

TEST_F(DialogKamailioTest, SessionTimersAreNegotiatedAndRefreshedByUpdate) {
  establish();
  auto* caller = alice->call->session();
  auto* callee = bob->call->session();
  // The caller asks for 1800 s; the callee leaves the refreshing to it.
  EXPECT_EQ(caller->sessionExpires(), tesmo::sip::InviteSession::kSessionExpires);
  EXPECT_EQ(callee->sessionExpires(), tesmo::sip::InviteSession::kSessionExpires);
  EXPECT_TRUE(caller->weRefresh());
  EXPECT_FALSE(callee->weRefresh());

  QList<bool> callerRefreshes, calleeRefreshes;
  // Both handlers are attached before the refresh is requested, so neither end's signal can be
  // missed.
  QObject::connect(caller, &tesmo::sip::InviteSession::sessionRefreshed, [&](bool byUs) { callerRefreshes << byUs; });
  QObject::connect(callee, &tesmo::sip::InviteSession::sessionRefreshed, [&](bool byUs) { calleeRefreshes << byUs; });
  ASSERT_TRUE(caller->refreshSession());
  ASSERT_TRUE(testenv::waitUntil([&] { return callerRefreshes.size() == 1 && calleeRefreshes.size() == 1; }));
  // One refresh is reported at both ends, true where it was sent and false where it was received.
  EXPECT_EQ(callerRefreshes, QList<bool>{true});
  EXPECT_EQ(calleeRefreshes, QList<bool>{false});
  // The refresh changed nothing of the media.
  EXPECT_TRUE(waitForAudioBothWays());
}

TEST_F(DialogKamailioTest, ReferIsAcceptedAndItsProgressArrivesByNotify) {
  establish();
  tesmo::sip::ReferRequest* refer = alice->call->refer(QStringLiteral("sip:1003@") + testenv::simHost());
  ASSERT_TRUE(refer);
  bool accepted = false;
  QList<int> progress;
  QObject::connect(refer, &tesmo::sip::ReferRequest::accepted, [&] { accepted = true; });
  QObject::connect(refer, &tesmo::sip::ReferRequest::progress, [&](int code) { progress << code; });
  // Acceptance is checked only after this wait, as the progress codes follow it: 100 while the
  // transfer is being tried, then 200 as the final result.
  ASSERT_TRUE(testenv::waitUntil([&] { return progress.size() == 2; }));
  EXPECT_TRUE(accepted);
  EXPECT_EQ(progress, (QList<int>{100, 200}));
  EXPECT_EQ(bob->referTargets, QStringList{QStringLiteral("sip:1003@") + testenv::simHost()});
  EXPECT_TRUE(bob->states.contains(SipCallState::refer));
}

// The called party does the holding, so the new offer travels from callee to caller, against the
// direction of the first INVITE.
TEST_F(DialogKamailioTest, TheFarEndsHoldIsAnsweredAndBothSidesSeeTheDirection) {
  establish();
  ASSERT_TRUE(bob->hold(true));
  ASSERT_TRUE(testenv::waitUntil([&] { return bob->states.contains(SipCallState::hold); }));
  EXPECT_EQ(bob->call->media()->direction(), media::MediaDirection::sendonly);
  // The two directions mirror each other: sendonly at the holder is recvonly at the other end.
  EXPECT_TRUE(testenv::waitUntil([&] { return alice->call->media()->direction() == media::MediaDirection::recvonly; }));
  // No audio flows either way while held (the holding side stops sending too).
  const quint64 bobBefore = bob->framesReceived();
  const quint64 aliceBefore = alice->framesReceived();
  // The condition is never true, so this simply lets 400 ms pass, and its result is ignored on
  // purpose.
  testenv::waitUntil([] { return false; }, std::chrono::milliseconds(400));
  // A few frames may still have been on their way when the counter was read, so fewer than five
  // are tolerated instead of none.
  EXPECT_LT(bob->framesReceived() - bobBefore, 5u);
  EXPECT_LT(alice->framesReceived() - aliceBefore, 5u);

  ASSERT_TRUE(bob->hold(false));
  ASSERT_TRUE(testenv::waitUntil([&] { return bob->states.contains(SipCallState::unhold); }));
  // Bob's unhold state speaks for his end only, so Alice's direction is waited for separately.
  EXPECT_TRUE(testenv::waitUntil([&] { return alice->call->media()->direction() == media::MediaDirection::sendrecv; }));
  EXPECT_TRUE(waitForAudioBothWays());
}

TEST_F(DialogKamailioTest, EarlyMediaPlaysBeforeTheAnswerAndTheAnswerKeepsIt) {
  ASSERT_TRUE(alice->dial(QStringLiteral("1002")));
  // Automatic answering is left off here, so the call stays ringing and early media can start
  // before any answer.
  ASSERT_TRUE(testenv::waitUntil([&] { return bob->call != nullptr && bob->call->lastState() == SipCallState::progress; }));
  ASSERT_TRUE(bob->earlyMedia());
  // The caller hears the callee's audio while the call is not answered.
  ASSERT_TRUE(testenv::waitUntil([&] { return alice->framesReceived() > 10; }, std::chrono::seconds(8)));
  EXPECT_FALSE(alice->call->isEstablished());
  EXPECT_TRUE(alice->states.contains(SipCallState::stream));
  EXPECT_FALSE(alice->states.contains(SipCallState::accepted));

  ASSERT_TRUE(bob->answer());
  ASSERT_TRUE(testenv::waitUntil([&] { return alice->states.contains(SipCallState::confirmed); }));
  EXPECT_TRUE(waitForAudioBothWays());
}

// Whether the caller cancels, the callee rejects or the server finds nobody, the caller's call
// must end as failed, not as ended, with an error code of 400 or above.
TEST_F(DialogKamailioTest, CancelAndErrorAnswersEndTheCallAsFailed) {
  struct Case {
    const char* name;
    int rejectCode;  // 0: the caller cancels while it rings
    QString target;
    int callerCode;  // 0: any error answer of the server
  };
  const QList<Case> cases = {
      {"cancelled", 0, QStringLiteral("1002"), 487},
      {"busy", 486, QStringLiteral("1002"), 486},
      {"nobody registered", 0, QStringLiteral("1003"), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Bob is reused across the rows, so the code is set each time; otherwise the 486 of the busy
    // row would carry over into the next.
    bob->rejectCode = c.rejectCode;
    const int before = bob->incomingCalls;
    const auto call = alice->dial(c.target);
    ASSERT_TRUE(call);
    // An expected 487 marks the row in which the caller cancels. The cancel waits until Bob is
    // ringing, so that he has a call to see ended, and he must report 487 as well.
    if (c.callerCode == 487) {
      ASSERT_TRUE(testenv::waitUntil([&] { return bob->call && bob->call->lastState() == SipCallState::progress; }));
      alice->hangup();
      ASSERT_TRUE(testenv::waitUntil([&] { return bob->call->isEnded(); }));
      EXPECT_EQ(bob->call->lastState(), SipCallState::failed);
      EXPECT_EQ(bob->call->endCode(), 487);
    }
    ASSERT_TRUE(testenv::waitUntil([&] { return call->isEnded(); }));
    EXPECT_EQ(call->lastState(), SipCallState::failed);
    if (c.callerCode > 0) EXPECT_EQ(call->endCode(), c.callerCode);
    else EXPECT_GE(call->endCode(), 400);
    // A call to 1003 must not reach Bob, so his count of incoming calls has to stay where it was
    // before dialling.
    if (c.target == QStringLiteral("1003")) EXPECT_EQ(bob->incomingCalls, before);
  }
}

}  // namespace
