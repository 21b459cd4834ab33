// The receive jitter buffer's length: what it does with the reports of a clean network, of late
// packets, of a rising and a falling jitter.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "media/jitter_tuner.h"

using tesmo::media::JitterSample;
using tesmo::media::JitterTuner;

namespace {

// Feeds the reports in turn; the length after each.
std::vector<int> lengths(const std::vector<JitterSample>& samples) {
  JitterTuner tuner;
  std::vector<int> out;
  for (const JitterSample& s : samples) {
    const auto changed = tuner.update(s);
    if (changed) EXPECT_EQ(*changed, tuner.latencyMs());
    out.push_back(tuner.latencyMs());
  }
  return out;
}

std::vector<JitterSample> repeat(JitterSample s, int n) { return std::vector<JitterSample>(n, s); }

std::vector<JitterSample> operator+(std::vector<JitterSample> a, const std::vector<JitterSample>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

TEST(JitterTuner, TheJitterAsksForAFewTimesItsSizeInWholeStepsWithinTheBounds) {
  struct Case {
    double jitterMs;
    int wanted;
  };
  for (const Case& c : std::vector<Case>{{0, 20}, {NAN, 20}, {-3, 20}, {0.4, 20}, {5, 20}, {5.1, 40}, {15, 60},
                                         {49, 200}, {1000, 200}}) {
    EXPECT_EQ(JitterTuner::neededForJitter(c.jitterMs), c.wanted) << c.jitterMs;
  }
}

TEST(JitterTuner, StartsShortAndStaysShortOnACleanNetwork) {
  const auto out = lengths(repeat({0, 0.3}, 100));
  EXPECT_EQ(JitterTuner::kStartMs, 20);
  for (int ms : out) EXPECT_EQ(ms, 20);
}

TEST(JitterTuner, LatePacketsLengthenItAtOnceUpToTheBound) {
  // 3 late packets, then none for a while (the counter stays), then 2 more.
  EXPECT_EQ(lengths({{3, 0.5}, {3, 0.5}, {5, 0.5}}), (std::vector<int>{40, 40, 60}));
  // Late packets in every report climb step by step to the bound and stay there.
  std::vector<JitterSample> everyTime;
  for (int i = 1; i <= 15; ++i) everyTime.push_back({quint64(i), 1});
  const auto out = lengths(everyTime);
  EXPECT_EQ(out[0], 40);
  EXPECT_EQ(out[8], 200);
  EXPECT_EQ(out.back(), 200);
  // A jitter that wants more than a step goes straight there.
  EXPECT_EQ(lengths({{0, 20}}), (std::vector<int>{80}));
}

TEST(JitterTuner, ARisingJitterLengthensItAndACalmSpellShortensItStepByStep) {
  const int calm = JitterTuner::kCalmChecks;
  const auto out = lengths(repeat({0, 15}, 3) + repeat({0, 6}, 3 * calm) + repeat({0, 1}, 3 * calm));
  EXPECT_EQ(out[0], 60);  // 15 ms of jitter
  EXPECT_EQ(out[2], 60);
  // 6 ms wants 40: one step down once the spell since the last change is long enough, then no
  // further.
  EXPECT_EQ(out[calm - 1], 60);
  EXPECT_EQ(out[calm], 40);
  EXPECT_EQ(out[2 + 3 * calm], 40);
  // 1 ms wants the least: down again after the next calm spell.
  EXPECT_EQ(out.back(), 20);
  // A late packet during the calm spell starts it over.
  const auto interrupted = lengths(std::vector<JitterSample>{{1, 0}} + repeat({1, 0}, calm - 2) + std::vector<JitterSample>{{2, 0}} +
                                   repeat({2, 0}, calm - 1));
  EXPECT_EQ(interrupted[calm - 2], 40);
  EXPECT_EQ(interrupted[calm - 1], 60);
  EXPECT_EQ(interrupted.back(), 60);
}

TEST(JitterTuner, ANewBufferCountsItsLatePacketsFromZero) {
  // The far end's stream restarted: its buffer's counter begins again below the old one.
  EXPECT_EQ(lengths({{10, 0}, {10, 0}, {2, 0}}), (std::vector<int>{40, 40, 60}));
  EXPECT_EQ(lengths({{10, 0}, {0, 0}}), (std::vector<int>{40, 40}));
}
