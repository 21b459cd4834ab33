// The after-call poll and the activity reload of the history screens, on a manual clock.
#include <gtest/gtest.h>

#include "tesmo_desktop/features/call_logs/services/call_log_refresh.h"
#include "tests/realtime/manual_scheduler.h"
#include "tests/support/test_env.h"

namespace {

using namespace tesmo;

// Runs the after-call poll and the activity refresher on a clock that moves only when a test
// advances it, so exact fetch times can be checked without waiting. PollRun ties a CallLogPoll to
// scripted pages and records what was applied; its fetches stays empty until the poll has
// finished. The script must be filled before the clock reaches the first fetch. A page built with
// a negative newest time has no entries, whatever its count.
CallLogResponse pageWith(qint64 newest, qint64 count) {
  CallLogResponse r;
  if (newest >= 0) {
    CallLogModel m;
    m.startEpoch = newest;
    r.callLogs.append(m);
  }
  r.count = count;
  return r;
}

// Answers fetches from a script of pages (nothing for a failed one), counting them.
struct ScriptedFetch {
  QList<std::optional<CallLogResponse>> answers;
  int calls = 0;
  QList<qint64> times;
};

QCoro::Task<std::optional<CallLogResponse>> answerFrom(ScriptedFetch* script, testenv::ManualScheduler* clock) {
  script->times.append(clock->now());
  // The call is counted even when the script has run out, which answers like a failed fetch.
  const int i = script->calls++;
  co_return i < script->answers.size() ? script->answers[i] : std::nullopt;
}

// The callbacks capture this, so a run must stay in place and alive while its poll is waiting.
struct PollRun {
  testenv::ManualScheduler clock;
  ScriptedFetch fetch;
  QList<qint64> applied;
  bool cancelled = false;
  std::optional<int> fetches;

  void start(qint64 total, qint64 newest) {
    CallLogPoll poll;
    poll.previousTotal = total;
    poll.previousNewestEpoch = newest;
    poll.isCancelled = [this] { return cancelled; };
    poll.fetch = [this] { return answerFrom(&fetch, &clock); };
    poll.apply = [this](const CallLogResponse& page) { applied.append(newestEpochOf(page.callLogs)); };
    poll.delay = historyDelayOn(&clock);
    QCoro::connect(pollForNewCallLog(std::move(poll)), &clock_owner, [this](int n) { fetches = n; });
  }
  // Declared last and so destroyed first: QCoro::connect does not call back once its context
  // object is gone.
  QObject clock_owner;
};

TEST(CallLogPollTest, StopsAtTheFirstPageThatShowsTheNewCall) {
  PollRun run;
  run.fetch.answers = {pageWith(100, 10), pageWith(120, 11)};
  run.start(10, 100);
  // The poll waits before its first fetch too: nothing at 2999 ms, the first at 3000.
  run.clock.advance(2999);
  EXPECT_EQ(run.fetch.calls, 0);
  run.clock.advance(1);
  EXPECT_EQ(run.fetch.calls, 1);
  run.clock.advance(3000);
  ASSERT_TRUE(run.fetches.has_value());
  EXPECT_EQ(*run.fetches, 2);
  EXPECT_EQ(run.applied, (QList<qint64>{100, 120}));
  // Far more than another interval passes, which shows that the poll has ended and is not just
  // waiting.
  run.clock.advance(30000);
  EXPECT_EQ(run.fetch.calls, 2);
}

TEST(CallLogPollTest, FiveUnchangedOrFailedPagesAreTheMost) {
  PollRun run;
  // The sixth page would show the new call, but the poll gives up before reaching it. The failed
  // second fetch uses up one of the five tries.
  run.fetch.answers = {pageWith(100, 10), std::nullopt, pageWith(100, 10), pageWith(100, 10), pageWith(100, 10),
                       pageWith(200, 11)};
  run.start(10, 100);
  run.clock.advance(60000);
  ASSERT_TRUE(run.fetches.has_value());
  EXPECT_EQ(*run.fetches, 5);
  EXPECT_EQ(run.fetch.times, (QList<qint64>{3000, 6000, 9000, 12000, 15000}));
  EXPECT_EQ(run.applied.size(), 4);  // the failed fetch applies nothing
}

TEST(CallLogPollTest, AnEmptyListCountsItsNewestAsMinusOneAndACancelStopsIt) {
  PollRun first;
  // The empty page matches the starting values of 0 and -1, so it counts as unchanged; the entry
  // at 50 ends the poll at 6000 ms.
  first.fetch.answers = {pageWith(-1, 0), pageWith(50, 1)};
  first.start(0, -1);
  first.clock.advance(6000);
  EXPECT_EQ(*first.fetches, 2);

  PollRun second;
  second.fetch.answers = {pageWith(100, 10)};
  second.start(10, 100);
  second.clock.advance(3000);
  second.cancelled = true;  // a later call ended, or the page closed
  second.clock.advance(30000);
  // The cancel falls within the wait after the first fetch, so the poll finishes without a second
  // one and reports 1.
  EXPECT_EQ(second.fetch.calls, 1);
  EXPECT_EQ(*second.fetches, 1);
}

TEST(CallActivityRefresherTest, OneReloadAfterTheLastPingOfABurst) {
  testenv::ManualScheduler clock;
  bool active = true;
  QList<qint64> reloads;
  CallActivityRefresher refresher([&] { return active; }, [&] { reloads.append(clock.now()); }, &clock);
  refresher.ping();
  clock.advance(1000);
  refresher.ping();
  clock.advance(1000);
  refresher.ping();
  clock.advance(1499);
  EXPECT_TRUE(reloads.isEmpty());
  clock.advance(1);
  // Each ping restarts the wait of 1500 ms. The last one came at 2000, hence a single reload at
  // 3500.
  EXPECT_EQ(reloads, (QList<qint64>{3500}));

  // A ping while another page is on screen is ignored, and nothing follows later.
  active = false;
  refresher.ping();
  active = true;
  clock.advance(5000);
  EXPECT_EQ(reloads.size(), 1);

  // The page goes away before the wait ends: no reload.
  refresher.ping();
  // The page was active at the ping, so the flag must be asked again when the wait ends.
  active = false;
  clock.advance(2000);
  EXPECT_EQ(reloads.size(), 1);
  active = true;
  refresher.ping();
  // The page is active here, so only dispose() can be what prevents the reload.
  refresher.dispose();
  clock.advance(2000);
  EXPECT_EQ(reloads.size(), 1);
  EXPECT_EQ(clock.pendingCount(), 0);
}

}  // namespace
