// The attended-transfer state machine on a manual clock: which call-control events it sends,
// in which order and when (800 ms, 1 s, 1500 ms, the 4 s freshness of ring progress), what the
// server's answers do, and the recovery arm when the call is lost mid-transfer.
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "tesmo_desktop/features/call/services/attended_transfer_controller.h"
#include "tests/realtime/manual_scheduler.h"
#include "tests/support/test_env.h"

namespace {

using namespace tesmo;
using testenv::LogCapture;
using testenv::ManualScheduler;

using Emit = std::pair<QString, QString>;

// The two phones share no value, so the payload of a sent event is enough to tell which leg it
// names. The caller is the party already on the line; Carol is the one consulted.
const TransferParty kCaller{QStringLiteral("04012345678"), QStringLiteral("Jane Doe")};
const TransferParty kCarol{QStringLiteral("1003"), QStringLiteral("Carol Chen")};

// One recorded relabel request. The defaulted comparison covers both members, so an absent queue
// (leave the queue label alone) and an empty string count as different.
struct Relabel {
  TransferParty party;
  std::optional<QString> queue;
  bool operator==(const Relabel&) const = default;
};

// The controller touches its surroundings only through the Operations callbacks, and here each of
// them either records into a list or answers from a field. A test drives the controller, moves the
// clock and then reads the lists. GoogleTest builds a new fixture for each test, so time starts at
// 0 and the expected times are absolute milliseconds from there.
class AttendedTransferTest : public ::testing::Test {
 protected:
  // The callbacks capture the fixture and read its fields when they are called, not when they are
  // built. That is what lets a test change ownExtension, currentCallId or refused in the middle of
  // a transfer and see the controller react.
  AttendedTransferTest() {
    AttendedTransferController::Operations ops;
    ops.send = [this](const QString& event, const QString& payload) {
      // A refused event reports failure before it is recorded, so emits holds only what really
      // went out. An empty list after an action therefore means "not sent", whether the controller
      // did not try or was turned down.
      if (refused.contains(event)) return false;
      emits.append({event, payload});
      // Filled in step with emits, so the same index gives the time of an event. A test that
      // clears only one of the two lists loses that pairing and must not use emitTimes afterwards.
      emitTimes.append(clock.now());
      return true;
    };
    ops.ownExtension = [this] { return ownExtension; };
    ops.currentCallId = [this] { return currentCallId; };
    ops.hangUp = [this](const QString& callId) {
      // The time and the call id of one hang-up share an index in hangUps and hungUpCalls; tests
      // look at whichever of the two they are about.
      hangUps.append(clock.now());
      hungUpCalls.append(callId);
    };
    ops.playTransferTone = [this] { ++tones; };
    // An arm without an expected number is stored as a visible "<any>", so it cannot pass for an
    // arm that is limited to the caller's phone.
    ops.armRecovery = [this](std::optional<QString> expected) { arms.append(expected.value_or(QStringLiteral("<any>"))); };
    ops.relabel = [this](const TransferParty& party, std::optional<QString> queue) { relabels.append({party, queue}); };
    // The waits and the age of ring progress must run on the same clock. With real time in either
    // of them, advance() would move one and not the other, and the 4 s freshness case could not be
    // set up exactly.
    ops.delay = AttendedTransferController::delayOn(&clock);
    ops.now = [this] { return clock.now(); };
    controller = std::make_unique<AttendedTransferController>(std::move(ops));
  }

  // A transfer to Carol, consulting.
  void consult() {
    // A failed ASSERT leaves only this helper, not the test that called it, and the lists below
    // then stay uncleared. start() also refuses while a transfer is active, so a test that calls
    // this again must have ended the previous one first.
    ASSERT_TRUE(controller->start(kCarol, kCaller));
    // Drops what the start itself produced, so tests compare only what follows. hangUps,
    // hungUpCalls, arms and tones are kept and add up over several consults in one test.
    emits.clear();
    emitTimes.clear();
    relabels.clear();
  }
  // Needed before complete(), which does nothing until the destination has answered.
  void consultAnswered() {
    consult();
    controller->onConsultAnswered();
  }
  // A row of ring progress in either of the two forms the tests use: channel names in name and
  // b_name, or bare digits in cid_num and dest. The unused keys are present but empty, which is
  // different from a row that lacks them.
  static QVariantMap row(const QString& name, const QString& bName, const QString& cid = {}, const QString& dest = {}) {
    return {{QStringLiteral("name"), name}, {QStringLiteral("b_name"), bName}, {QStringLiteral("cid_num"), cid},
            {QStringLiteral("dest"), dest}};
  }

  // Declared before the controller on purpose: members are destroyed in reverse order, so the
  // clock and the recording lists outlive the controller and the callbacks it holds.
  ManualScheduler clock;
  QString ownExtension = QStringLiteral("1001");
  QStringList refused;
  QList<Emit> emits;
  QList<qint64> emitTimes;
  // An empty id stands for "no current call"; a delayed hang-up asked for in that state must not
  // reach hangUp at all.
  QString currentCallId = QStringLiteral("call-1");
  QList<qint64> hangUps;
  QStringList hungUpCalls;
  int tones = 0;
  QStringList arms;
  QList<Relabel> relabels;
  // Must stay the last member, because its callbacks point at the fields above and it has to be
  // destroyed before them.
  std::unique_ptr<AttendedTransferController> controller;
};

TEST_F(AttendedTransferTest, StartParksTheCallerAndShowsTheDestination) {
  QSignalSpy changed(controller.get(), &AttendedTransferController::changed);
  ASSERT_TRUE(controller->start(kCarol, kCaller));
  EXPECT_EQ(emits, (QList<Emit>{{QStringLiteral("parkAttended"), QStringLiteral("1003")}}));
  const AttendedTransferState s = controller->state();
  EXPECT_TRUE(s.active);
  EXPECT_EQ(s.focused, AttendedLeg::destination);
  EXPECT_EQ(s.original, kCaller);
  EXPECT_EQ(s.destination, kCarol);
  EXPECT_FALSE(s.destinationAnswered);
  EXPECT_EQ(relabels, (QList<Relabel>{{kCarol, std::nullopt}}));  // the queue label stays
  EXPECT_EQ(changed.count(), 1);

  // One transfer at a time.
  EXPECT_FALSE(controller->start(TransferParty{QStringLiteral("1004"), {}}, kCaller));
  // Still the single event of the first start: the rejected one sent nothing for 1004.
  EXPECT_EQ(emits.size(), 1);
}

// The state and the label may change only once the event is out. Were they changed first, a
// refused start would leave the user looking at Carol while still talking to the caller.
TEST_F(AttendedTransferTest, StartThatCouldNotBeSentChangesNothing) {
  refused << QStringLiteral("parkAttended");
  EXPECT_FALSE(controller->start(kCarol, kCaller));
  EXPECT_EQ(controller->state(), AttendedTransferState::idle());
  EXPECT_TRUE(relabels.isEmpty());
}

TEST_F(AttendedTransferTest, CompleteWaitsForTheConsultToBeAnsweredThenHangsUpOneSecondLater) {
  consult();
  controller->complete();  // before "attendedConsultAnswered": nothing
  EXPECT_TRUE(emits.isEmpty());
  EXPECT_TRUE(controller->state().active);

  controller->onConsultAnswered();
  EXPECT_TRUE(controller->state().destinationAnswered);
  // Capturing starts after the consult and lasts to the end of the test, because the message is
  // expected only when the 1 s wait runs out, not when complete() returns.
  LogCapture logs;
  controller->complete();
  EXPECT_EQ(emits, (QList<Emit>{{QStringLiteral("parkAttendedTransfer"), QStringLiteral("1003")}}));
  // The transfer is over at once, a full second before the hang-up. The delayed step therefore
  // cannot take what it needs from the state any more and has to carry it along.
  EXPECT_EQ(controller->state(), AttendedTransferState::idle());
  EXPECT_EQ(tones, 1);
  // The split into 999 and 1 pins the edge: nothing may happen at 999 ms, and the hang-up must
  // fall exactly on 1000. The other waits in these tests are checked the same way.
  clock.advance(999);
  EXPECT_TRUE(hangUps.isEmpty());
  clock.advance(1);
  EXPECT_EQ(hangUps, (QList<qint64>{1000}));
  // The server said nothing meanwhile: the log shows a bridge that may have failed.
  EXPECT_TRUE(logs.contains(QStringLiteral("AttendedTransferController: no progress from the server within 1 s of "
                                           "parkAttendedTransfer 1003")));
}

// The frame arrives 300 ms after complete(), inside the 1 s wait, and names both remaining
// parties. It silences the failure message but does not change the hang-up, which still comes at
// 300 + 700 = 1000 ms.
TEST_F(AttendedTransferTest, ACompleteTheServerAnsweredIsNotReportedAsFailed) {
  consultAnswered();
  LogCapture logs;
  controller->complete();
  clock.advance(300);
  controller->onRingProgress({row(QStringLiteral("sofia/internal/04012345678"), QStringLiteral("sofia/internal/1003"))});
  clock.advance(700);
  EXPECT_EQ(hangUps.size(), 1);
  // Matches only the fixed part of the message, so no such report gets through whatever event or
  // number it names.
  EXPECT_FALSE(logs.contains(QStringLiteral("no progress from the server")));
}

// The delayed hang-ups belong to the call of the transfer: when that call ended and another one
// (a queue call) rings within the wait, the hang-up names the transfer's call, which the
// softphone no longer has, and the new call is left alone. Without any call nothing is asked.
TEST_F(AttendedTransferTest, TheDelayedHangUpsNameTheCallOfTheTransferNotTheCurrentOne) {
  consultAnswered();
  controller->complete();
  // The id changes 400 ms into the wait, and the remaining 600 ms complete the second. Reading the
  // current id at that point would give queue-call-2 and end a call that has nothing to do with
  // the transfer.
  clock.advance(400);
  currentCallId = QStringLiteral("queue-call-2");  // the transfer's call ended, a queue call rings
  clock.advance(600);
  EXPECT_EQ(hungUpCalls, QStringList{QStringLiteral("call-1")});

  hungUpCalls.clear();
  currentCallId = QStringLiteral("call-3");
  consult();
  auto end = controller->endDuringTransfer();
  currentCallId = QStringLiteral("queue-call-4");
  clock.advance(1000);
  EXPECT_TRUE(end.isReady());
  EXPECT_EQ(hungUpCalls, QStringList{QStringLiteral("call-3")});

  hungUpCalls.clear();
  // With no call the returned future must still finish after its second, or code waiting on it
  // would hang. The kick left over from the previous cancel also falls due in this advance, but it
  // goes to emits and does not disturb the check.
  currentCallId.clear();
  auto noCall = controller->endDuringTransfer();
  clock.advance(1000);
  EXPECT_TRUE(noCall.isReady());
  EXPECT_TRUE(hungUpCalls.isEmpty());
}

TEST_F(AttendedTransferTest, SwapTalksToTheOtherLegAndCompleteSendsTheFocusedParty) {
  consultAnswered();
  controller->swap(AttendedLeg::destination);  // already focused: nothing
  EXPECT_TRUE(emits.isEmpty());
  // The payload is the party to talk to next, not the one being left, hence the caller's phone
  // here.
  controller->swap(AttendedLeg::original);
  EXPECT_EQ(emits, (QList<Emit>{{QStringLiteral("unparkAttendedTransfer"), kCaller.phone}}));
  EXPECT_EQ(controller->state().focused, AttendedLeg::original);
  EXPECT_TRUE(relabels.isEmpty());  // the label does not follow a swap

  // Set only after the first swap has gone through, so it is the way back that fails and the focus
  // has something to stay on.
  refused << QStringLiteral("unparkAttendedTransfer");
  controller->swap(AttendedLeg::destination);
  EXPECT_EQ(controller->state().focused, AttendedLeg::original);  // not sent: focus stays

  // The same event as in the plain complete, but with the caller's phone instead of 1003, since
  // the payload follows the focus. The earlier answer of the destination still counts after a
  // swap.
  controller->complete();
  EXPECT_EQ(emits.last(), (Emit{QStringLiteral("parkAttendedTransfer"), kCaller.phone}));
  // The hang-up follows a second later, as after any complete.
  clock.advance(1000);
  EXPECT_EQ(hangUps.size(), 1);
}

TEST_F(AttendedTransferTest, CancelWhileTalkingToTheDestinationBringsTheCallerBackAndKicksTheConsult) {
  consult();
  // With the destination in focus no swap is needed first, so the park goes out inside the call
  // and the future is ready on return. Only the clean-up of the consult remains, and it runs on
  // its own: cancelRunning() is already false while the kick is still 1500 ms away.
  auto cancel = controller->cancel();
  EXPECT_TRUE(cancel.isReady());
  EXPECT_EQ(emits, (QList<Emit>{{QStringLiteral("parkAttendedTransfer"), kCaller.phone}}));
  EXPECT_EQ(controller->state(), AttendedTransferState::idle());
  EXPECT_EQ(relabels, (QList<Relabel>{{kCaller, std::nullopt}}));
  EXPECT_FALSE(controller->cancelRunning());
  clock.advance(1499);
  EXPECT_EQ(emits.size(), 1);
  clock.advance(1);
  EXPECT_EQ(emits.last(), (Emit{QStringLiteral("kickCallConference"), QStringLiteral("1003")}));
  EXPECT_EQ(emitTimes.last(), 1500);
}

TEST_F(AttendedTransferTest, CancelWhileTalkingToTheCallerSwapsFirstThenParksAfter800ms) {
  // The timeline from the cancel on: at 0 ms the unpark to 1003 moves the focus to the
  // destination, at 800 the park brings the caller back, and at 800 + 1500 = 2300 the consult is
  // kicked. The state stays active until the park, so cancelRunning() is what keeps a second
  // cancel from sending the sequence twice.
  consult();
  controller->swap(AttendedLeg::original);
  emits.clear();
  emitTimes.clear();
  auto cancel = controller->cancel();
  EXPECT_EQ(emits, (QList<Emit>{{QStringLiteral("unparkAttendedTransfer"), QStringLiteral("1003")}}));
  EXPECT_EQ(controller->state().focused, AttendedLeg::destination);
  EXPECT_TRUE(controller->cancelRunning());
  // A second cancel meanwhile does nothing.
  auto second = controller->cancel();
  // The ignored cancel gets a finished future of its own; it does not wait for the running one,
  // which stays open until 800 ms.
  EXPECT_TRUE(second.isReady());
  EXPECT_EQ(emits.size(), 1);
  clock.advance(799);
  EXPECT_FALSE(cancel.isReady());
  clock.advance(1);
  EXPECT_TRUE(cancel.isReady());
  EXPECT_EQ(emits.at(1), (Emit{QStringLiteral("parkAttendedTransfer"), kCaller.phone}));
  EXPECT_EQ(emitTimes.at(1), 800);
  EXPECT_EQ(controller->state(), AttendedTransferState::idle());
  clock.advance(1500);
  EXPECT_EQ(emits.at(2), (Emit{QStringLiteral("kickCallConference"), QStringLiteral("1003")}));
  EXPECT_EQ(emitTimes.at(2), 2300);
}

TEST_F(AttendedTransferTest, TheCallEndingDuringTheSwapWaitLeavesOnlyTheFirstEvent) {
  consult();
  controller->swap(AttendedLeg::original);
  emits.clear();
  auto cancel = controller->cancel();
  // The call ends halfway through the 800 ms wait. Recovery is sent for the caller, and the
  // pending park must then be dropped, as it would act on a call that is gone.
  clock.advance(400);
  controller->onCallEnded();
  EXPECT_FALSE(controller->cancelRunning());
  // Brings the time since the cancel to 2400 ms, past both the park at 800 and the kick at 2300,
  // so either would show up in the list. The cancel's future still has to finish.
  clock.advance(2000);
  EXPECT_TRUE(cancel.isReady());
  EXPECT_EQ(emits, (QList<Emit>{{QStringLiteral("unparkAttendedTransfer"), QStringLiteral("1003")},
                                {QStringLiteral("recoverAttendedTransfer"), kCaller.phone}}));
  EXPECT_EQ(controller->state(), AttendedTransferState::idle());
}

TEST_F(AttendedTransferTest, ACancelThatCouldNotBeSentLeavesTheTransfer) {
  consult();
  controller->swap(AttendedLeg::original);
  // First failure point: the swap itself is refused, so nothing has changed and the focus stays on
  // the caller.
  refused << QStringLiteral("unparkAttendedTransfer");
  auto first = controller->cancel();
  EXPECT_TRUE(controller->state().active);
  EXPECT_EQ(controller->state().focused, AttendedLeg::original);
  EXPECT_FALSE(controller->cancelRunning());

  // Assigning replaces the list, so the unpark is allowed again and only the park is refused. This
  // is the second failure point, reached 800 ms later, when the focus has already moved and is not
  // moved back.
  refused = {QStringLiteral("parkAttendedTransfer")};
  auto second = controller->cancel();
  clock.advance(800);
  EXPECT_TRUE(controller->state().active);  // the focus moved to the destination, nothing else
  EXPECT_EQ(controller->state().focused, AttendedLeg::destination);
  EXPECT_FALSE(controller->cancelRunning());
  clock.advance(5000);
  EXPECT_EQ(emits.last().first, QStringLiteral("unparkAttendedTransfer"));  // no kick without the park
}

// The clean-up skips the kick only if one row shows both the own extension 1001 and the
// destination 1003 as whole numbers, and the frame is still fresh. 10031 does not count as 1003,
// and two halves in separate rows do not add up to a bridge.
TEST_F(AttendedTransferTest, FreshRingProgressShowingTheConsultBridgeSparesTheKick) {
  struct Case {
    const char* label;
    QList<QVariantMap> rows;
    qint64 ageMs;  // of the rows when the clean-up looks
    bool kicked;
  };
  const Case cases[] = {
      {"own extension and destination in one row", {row(QStringLiteral("sofia/internal/1001@h"), QStringLiteral("sofia/internal/1003@h"))}, 1500, false},
      {"in the digit keys", {row({}, {}, QStringLiteral("1001"), QStringLiteral("1003"))}, 1500, false},
      {"the rows are 4 s old", {row({}, {}, QStringLiteral("1001"), QStringLiteral("1003"))}, 4000, true},
      {"the destination only inside a longer number", {row({}, {}, QStringLiteral("1001"), QStringLiteral("10031"))}, 1500, true},
      {"in two different rows", {row({}, {}, QStringLiteral("1001"), {}), row({}, {}, {}, QStringLiteral("1003"))}, 1500, true},
      {"an empty frame", {}, 1500, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    consult();
    // The frame is ageMs old when the clean-up looks, 1500 ms after the cancel.
    controller->onRingProgress(c.rows);
    // Works backwards from the moment the clean-up looks. For an age of 1500 this advances 0 ms,
    // so frame and cancel coincide; for 4000 it advances 2500, and the 1500 ms wait makes up the
    // rest. Exactly 4000 ms already counts as stale.
    clock.advance(c.ageMs - 1500);
    auto cancel = controller->cancel();
    // Removes the park of the cancel, so that only the clean-up can put anything in the list.
    emits.clear();
    clock.advance(1500);
    // Compares the whole list, so a kick with another number or an extra event gives false here.
    // The last check of the loop then reports such a case, because the list is not empty either.
    const bool kicked = emits == QList<Emit>{{QStringLiteral("kickCallConference"), QStringLiteral("1003")}};
    EXPECT_EQ(kicked, c.kicked);
    EXPECT_TRUE(kicked || emits.isEmpty());
  }
}

TEST_F(AttendedTransferTest, EndDuringTransferCancelsThenHangsUpASecondLater) {
  consult();
  auto end = controller->endDuringTransfer();
  EXPECT_EQ(emits.first(), (Emit{QStringLiteral("parkAttendedTransfer"), kCaller.phone}));
  clock.advance(999);
  EXPECT_TRUE(hangUps.isEmpty());
  clock.advance(1);
  EXPECT_EQ(hangUps, (QList<qint64>{1000}));
  EXPECT_TRUE(end.isReady());

  // Moves the clock to 1500, where the kick of that cancel is due. Left pending, it would fall
  // into the idle part below and look like an event sent without a transfer.
  clock.advance(500);  // the consult clean-up of that cancel
  // Without a transfer it only hangs up, a second later.
  hangUps.clear();
  emits.clear();
  auto idleEnd = controller->endDuringTransfer();
  clock.advance(1000);
  // The idle end was asked for at 1500, so its hang-up falls on 1500 + 1000 = 2500.
  EXPECT_EQ(hangUps, (QList<qint64>{2500}));
  EXPECT_TRUE(emits.isEmpty());
}

// Only a decline that clearly names someone else is ignored. The number may come in a map, as text
// or as an integer, with or without a domain, and a decline that names nobody is taken as the
// destination's.
TEST_F(AttendedTransferTest, TheDestinationsDeclineEndsTheTransfer) {
  const struct {
    const char* label;
    QVariant data;
    bool ends;
  } cases[] = {
      {"another party", QVariantMap{{QStringLiteral("extension"), QStringLiteral("1004")}}, false},
      {"the destination with a domain", QVariantMap{{QStringLiteral("extension"), QStringLiteral("1003@tenant.example")}}, true},
      {"a plain value", QStringLiteral("1003"), true},
      {"a number value", 1003, true},
      {"no data", QVariant(), true},
      {"a map without extension", QVariantMap{}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    consult();
    controller->onDeclined(c.data);
    EXPECT_EQ(!controller->state().active, c.ends);
    // A decline that ends the transfer puts the caller's label back; an ignored one must leave the
    // label alone.
    EXPECT_EQ(relabels, (c.ends ? QList<Relabel>{{kCaller, std::nullopt}} : QList<Relabel>{}));
    if (controller->state().active) {
      // Ends the transfer that an ignored decline left running, since start() in the next
      // consult() would otherwise fail. The 5 s let the kick of this cancel fire before the next
      // case begins.
      auto cancel = controller->cancel();
      clock.advance(5000);
    }
  }
  // Without a transfer a decline changes nothing.
  relabels.clear();
  controller->onDeclined(QVariant());
  EXPECT_TRUE(relabels.isEmpty());
}

// The leg equal to the own extension, after its domain is cut off, is this side; the other one
// becomes the new label, with an empty name. An unusable queue such as "sales" is dropped without
// stopping the relabel, while an unusable other leg stops it altogether.
TEST_F(AttendedTransferTest, AParkedAndBridgedLegRelabelsTheCall) {
  const struct {
    const char* label;
    QVariant data;
    bool hasCall;
    std::optional<Relabel> expected;
  } cases[] = {
      {"the other leg with its queue",
       QVariantMap{{QStringLiteral("legA"), QStringLiteral("1001@h")}, {QStringLiteral("legB"), QStringLiteral("04012345678@h")},
                   {QStringLiteral("queue"), QStringLiteral("9001@h")}},
       true, Relabel{{QStringLiteral("04012345678"), {}}, QStringLiteral("9001")}},
      {"own leg second, no queue",
       QVariantMap{{QStringLiteral("legA"), QStringLiteral("+4940123")}, {QStringLiteral("legB"), QStringLiteral("1001")}}, true,
       Relabel{{QStringLiteral("+4940123"), {}}, std::nullopt}},
      {"a queue that is not digits", QVariantMap{{QStringLiteral("legA"), QStringLiteral("1001")}, {QStringLiteral("legB"), QStringLiteral("*98")},
                   {QStringLiteral("queue"), QStringLiteral("sales")}},
       true, Relabel{{QStringLiteral("*98"), {}}, std::nullopt}},
      {"both legs are others", QVariantMap{{QStringLiteral("legA"), QStringLiteral("1002")}, {QStringLiteral("legB"), QStringLiteral("1003")}}, true,
       std::nullopt},
      {"the other leg has letters", QVariantMap{{QStringLiteral("legA"), QStringLiteral("1001")}, {QStringLiteral("legB"), QStringLiteral("bob")}}, true,
       std::nullopt},
      {"no current call", QVariantMap{{QStringLiteral("legA"), QStringLiteral("1001")}, {QStringLiteral("legB"), QStringLiteral("1002")}}, false,
       std::nullopt},
      {"not a map", QStringLiteral("1001,1002"), true, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    relabels.clear();
    // No transfer was started in this test: the relabel depends on the event, the own extension
    // and the presence of a call, not on the state of a transfer.
    controller->onParked(c.data, c.hasCall);
    EXPECT_EQ(relabels, (c.expected ? QList<Relabel>{*c.expected} : QList<Relabel>{}));
  }
  // Without the own extension nothing is relabelled.
  ownExtension.clear();
  relabels.clear();
  controller->onParked(QVariantMap{{QStringLiteral("legA"), QStringLiteral("1001")}, {QStringLiteral("legB"), QStringLiteral("1002")}}, true);
  EXPECT_TRUE(relabels.isEmpty());
}

TEST_F(AttendedTransferTest, LosingTheCallMidTransferAsksForTheCallBackAndArmsForTheCaller) {
  consult();
  controller->onCallEnded();
  EXPECT_EQ(emits, (QList<Emit>{{QStringLiteral("recoverAttendedTransfer"), kCaller.phone}}));
  EXPECT_EQ(arms, (QStringList{kCaller.phone}));  // only the caller's call is taken
  EXPECT_EQ(controller->state(), AttendedTransferState::idle());

  // Not sent: no arm, and the transfer is over all the same.
  consult();
  refused << QStringLiteral("recoverAttendedTransfer");
  controller->onCallEnded();
  EXPECT_TRUE(emits.isEmpty());
  // consult() does not clear arms, so the one entry is from the first loss. A second would mean
  // recovery was armed for a call the server had not been asked to return.
  EXPECT_EQ(arms.size(), 1);
  EXPECT_EQ(controller->state(), AttendedTransferState::idle());

  // A call that ends outside a transfer asks for nothing.
  controller->onCallEnded();
  EXPECT_TRUE(emits.isEmpty());
}

TEST_F(AttendedTransferTest, AfterDisposeStateChangesNotifyNobody) {
  QSignalSpy changed(controller.get(), &AttendedTransferController::changed);
  // dispose() silences only the signal. The controller goes on accepting calls and keeping its
  // state, so work that finishes late does not reach listeners that are being torn down.
  controller->dispose();
  ASSERT_TRUE(controller->start(kCarol, kCaller));
  controller->onConsultAnswered();
  EXPECT_TRUE(controller->state().destinationAnswered);
  EXPECT_EQ(changed.count(), 0);
}

TEST(AttendedTransferRules, PartyNumbersAndDomains) {
  // A plus is allowed once and only in front, and something must follow it: "+" and "++1" fail
  // while "+*#" passes. Star and hash count like digits, so service codes such as *98 are valid
  // parties.
  for (const char* yes : {"1001", "+4940123", "*98", "#1", "+*#"}) EXPECT_TRUE(AttendedTransferController::isPartyNumber(QString::fromLatin1(yes))) << yes;
  for (const char* no : {"", "+", "10 01", "bob", "1001@h", "++1"}) EXPECT_FALSE(AttendedTransferController::isPartyNumber(QString::fromLatin1(no))) << no;
  // The cut is at the first @ and the trimming comes after it. Cutting at the last one would leave
  // "1001 @tenant", and trimming only beforehand would leave a blank behind 1001.
  EXPECT_EQ(AttendedTransferController::stripDomain(QStringLiteral(" 1001 @tenant@x")), QStringLiteral("1001"));
  EXPECT_EQ(AttendedTransferController::stripDomain(QStringLiteral(" 9001 ")), QStringLiteral("9001"));
  // A name of blanks counts as no name, so the label falls back to the phone rather than showing
  // an empty line.
  EXPECT_EQ((TransferParty{QStringLiteral("1003"), QStringLiteral("  ")}).label(), QStringLiteral("1003"));
  EXPECT_EQ(kCarol.label(), QStringLiteral("Carol Chen"));
}

}  // namespace
