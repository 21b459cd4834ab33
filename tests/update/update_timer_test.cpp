// The layout's periodic update check: first run at start, then every interval; results only
// while the layout lives.
#include <QCoreApplication>
#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

#include "tesmo_desktop/core/desktop/update_service.h"
#include "tests/support/test_env.h"

using namespace std::chrono_literals;
using tesmo::UpdateCheckTimer;
using tesmo::UpdateInfo;

namespace {

// The version is taken by value because the coroutine goes on after its caller has returned; a
// reference could dangle by then.
QCoro::Task<std::optional<UpdateInfo>> answerAfter(std::chrono::milliseconds delay, QString version) {
  QTimer timer;
  timer.setSingleShot(true);
  timer.start(delay);
  co_await timer;
  UpdateInfo info;
  info.version = version;
  co_return info;
}

}  // namespace

TEST(UpdateCheckTimer, TwelveHoursByDefault) {
  UpdateCheckTimer timer({}, {});
  EXPECT_EQ(timer.interval(), std::chrono::milliseconds(43200LL * 1000));
  EXPECT_FALSE(timer.isActive());
}

TEST(UpdateCheckTimer, ChecksAtStartAndEveryInterval) {
  QObject layout;
  int checks = 0;
  QStringList found;
  auto* timer = new UpdateCheckTimer(
      [&checks]() -> QCoro::Task<std::optional<UpdateInfo>> {
        ++checks;
        // The second check finds nothing, so "2.0.2" must never show up among the results.
        if (checks == 2) return [] () -> QCoro::Task<std::optional<UpdateInfo>> { co_return std::nullopt; }();
        return answerAfter(1ms, QStringLiteral("2.0.%1").arg(checks));
      },
      [&found](const UpdateInfo& info) { found.append(info.version); }, &layout, 40ms);
  timer->start();
  // No events have been processed since start(), so the first check must have run inside that
  // call.
  EXPECT_EQ(checks, 1);  // at once, not after the first interval
  ASSERT_TRUE(testenv::waitUntil([&] { return checks >= 3; }, 5s));
  // A check is counted when it begins and its answer comes about 1 ms later, so the results need a
  // wait of their own.
  ASSERT_TRUE(testenv::waitUntil([&] { return found.size() >= 2; }, 5s));
  EXPECT_EQ(found.mid(0, 2), (QStringList{QStringLiteral("2.0.1"), QStringLiteral("2.0.3")}));
  timer->stop();
  const int stoppedAt = checks;
  // The condition never holds; this just runs the event loop for 150 ms, more than three intervals
  // of 40 ms.
  testenv::waitUntil([] { return false; }, 150ms);
  EXPECT_EQ(checks, stoppedAt);
}

TEST(UpdateCheckTimer, AResultAfterTheLayoutHasGoneIsIgnored) {
  bool delivered = false;
  bool finished = false;
  {
    QObject layout;
    auto* timer = new UpdateCheckTimer(
        [&finished]() -> QCoro::Task<std::optional<UpdateInfo>> {
          return [](bool* done) -> QCoro::Task<std::optional<UpdateInfo>> {
            // The flag comes in as a parameter, which the coroutine keeps; a capture would belong
            // to the temporary lambda, gone before the 80 ms are over.
            auto info = co_await answerAfter(80ms, QStringLiteral("9.9.9"));
            *done = true;
            co_return info;
          }(&finished);
        },
        [&delivered](const UpdateInfo&) { delivered = true; }, &layout, 1h);
    timer->start();
  }
  ASSERT_TRUE(testenv::waitUntil([&] { return finished; }, 5s));
  // The flag is set just before the answer is returned, so pending events get one more chance to
  // deliver it wrongly.
  QCoreApplication::processEvents();
  EXPECT_FALSE(delivered);
}
