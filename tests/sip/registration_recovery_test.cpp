// The recovery decision and the sleep detector, as tables.
#include <gtest/gtest.h>

#include "tesmo_desktop/core/telephony/registration_recovery.h"
#include "tests/support/test_env.h"

namespace {

using tesmo::RecoveryAction;

// The clock is an argument of decide(), so ages can be set to the second. Read together, the rows
// give the order of the rules: suppression comes first, a connection being made is left alone, a
// call holds back a reconnect but not a REGISTER on a live connection, and age matters only while
// registered and connected.
TEST(RegistrationRecoveryPolicy, DecideTable) {
  const tesmo::RegistrationRecoveryPolicy policy;
  const QDateTime now = QDateTime::fromSecsSinceEpoch(1'700'000'000);
  const std::optional<QDateTime> fresh = now.addSecs(-30);
  // The pair around the limit: at 60 s the registration still counts as recent, at 61 s it gets
  // probed.
  const std::optional<QDateTime> edge = now.addSecs(-60);
  const std::optional<QDateTime> stale = now.addSecs(-61);
  // Stays empty, for a client with no recorded registration time; when registered and connected
  // that leads to a probe.
  const std::optional<QDateTime> never;
  struct Row {
    const char* name;
    bool suppressed, wake, inCall;
    std::optional<QDateTime> last;
    bool registered, connected, connecting;
    RecoveryAction expected;
  };
  // The columns follow Row: suppressed, wake, inCall, last, then registered, connected,
  // connecting. The flags are plain bools, so swapping two still compiles and tests another case.
  const QList<Row> rows = {
      {"suppressed wins over everything", true, true, false, never, false, false, false, RecoveryAction::none},
      {"suppressed while connected and unregistered", true, false, false, fresh, false, true, false, RecoveryAction::none},
      {"connected, not registered", false, false, false, fresh, false, true, false, RecoveryAction::register_},
      {"connected, not registered, in a call", false, false, true, fresh, false, true, false, RecoveryAction::register_},
      {"wake with a recent registration probes", false, true, false, fresh, true, true, false, RecoveryAction::probe},
      {"focus 30 s after registering", false, false, false, fresh, true, true, false, RecoveryAction::none},
      {"focus exactly 60 s after registering", false, false, false, edge, true, true, false, RecoveryAction::none},
      {"focus 61 s after registering", false, false, false, stale, true, true, false, RecoveryAction::probe},
      {"registered but never timestamped", false, false, false, never, true, true, false, RecoveryAction::probe},
      {"transport down", false, false, false, fresh, false, false, false, RecoveryAction::reconnectNow},
      {"transport down on wake", false, true, false, stale, true, false, false, RecoveryAction::reconnectNow},
      {"transport down during a call", false, false, true, fresh, false, false, false, RecoveryAction::none},
      {"transport already connecting", false, false, false, fresh, false, false, true, RecoveryAction::none},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(policy.decide(r.suppressed, r.wake, r.inCall, r.last, now, r.registered, r.connected, r.connecting), r.expected)
        << r.name;
  }
  EXPECT_EQ(tesmo::toString(RecoveryAction::reconnectNow), QStringLiteral("RecoveryAction.reconnectNow"));
  // The enumerator ends in an underscore because register is a C++ keyword; the readable name
  // drops it.
  EXPECT_EQ(tesmo::recoveryActionName(RecoveryAction::register_), QStringLiteral("register"));
}

TEST(SleepDetector, OnlyAGapLongerThanTwoMinutesIsAWakeUp) {
  const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1'700'000'000);
  struct Row {
    const char* name;
    qint64 gapMs;
    bool wake;
  };
  // The limit itself is no wake-up, one millisecond more is. A clock set back gives a negative
  // gap, which is not a wake-up either.
  const QList<Row> rows = {
      {"a normal tick", 15'000, false},
      {"a late tick", 119'999, false},
      {"exactly 120 s", 120'000, false},
      {"just over 120 s", 120'001, true},
      {"an hour asleep", 3'600'000, true},
      {"the clock went back", -50'000, false},
  };
  for (const Row& r : rows) {
    // A detector remembers its last tick, so a shared one would compare the first tick of a row
    // with the row before.
    tesmo::SleepDetector detector;
    EXPECT_FALSE(detector.tick(t0).has_value()) << r.name << ": the first tick has nothing to compare with";
    const auto gap = detector.tick(t0.addMSecs(r.gapMs));
    EXPECT_EQ(gap.has_value(), r.wake) << r.name;
    if (gap) EXPECT_EQ(gap->count(), r.gapMs) << r.name;
    // The last tick moves on even when no wake-up is reported. If it stayed, nine normal ticks of
    // 15 s would add up to 135 s and pass for sleep.
    EXPECT_EQ(detector.lastTick(), t0.addMSecs(r.gapMs)) << r.name;
  }
}

}  // namespace
