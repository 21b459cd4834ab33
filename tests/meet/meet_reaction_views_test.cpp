// Where floating reactions stand across their lane and how one float moves over its 4 s, as
// tables; and the raised-hand chip's sentence.
#include <gtest/gtest.h>

#include <QApplication>

#include "tesmo_meet/src/room/sheets/meet_reaction_views.h"

namespace {

using namespace tesmo::meet;

TEST(MeetReactionViewsTest, ReactionsStandInFixedColumnsOrScatteredByTheirNumber) {
  struct Case {
    qint64 sequence;
    bool scatter;
    double want;
  };
  const Case cases[] = {
      {0, false, -2.0 / 3}, {1, false, 0.0},      {2, false, 2.0 / 3}, {3, false, -2.0 / 3},
      {-1, false, 0.0},  // the sign is ignored
      // h = n * 2654435761 (64-bit), m = h % 1000, x = (2m/999 - 1) * 0.86
      {1, true, (2 * 761.0 / 999 - 1) * 0.86}, {2, true, (2 * 522.0 / 999 - 1) * 0.86}, {0, true, -0.86},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(meetReactionLaneX(c.sequence, c.scatter, 3), c.want, 1e-9) << c.sequence << " scatter " << c.scatter;
  // Neighbours land apart when scattered, always in the lane.
  for (qint64 n = 0; n < 200; ++n) {
    const double x = meetReactionLaneX(n, true, 3);
    EXPECT_GE(x, -0.86);
    EXPECT_LE(x, 0.86);
  }
}

TEST(MeetReactionViewsTest, AFloatPopsInRisesAndFadesOutOverItsTime) {
  struct Case {
    double t;
    double opacity;
    double rise;
  };
  const Case cases[] = {
      {0.0, 0.0, 0.0},      {0.06, 0.5, 1 - 0.94 * 0.94 * 0.94}, {0.12, 1.0, 1 - 0.88 * 0.88 * 0.88},
      {0.5, 1.0, 0.875},    {0.75, 1.0, 1 - 0.25 * 0.25 * 0.25}, {0.875, 0.5, 1 - 0.125 * 0.125 * 0.125},
      {1.0, 0.0, 1.0},      {1.5, 0.0, 1.0},  // past its end it stays out of sight
  };
  for (const Case& c : cases) {
    const MeetReactionFrame f = meetReactionFrameAt(c.t);
    EXPECT_NEAR(f.opacity, c.opacity, 1e-9) << c.t;
    EXPECT_NEAR(f.rise, c.rise, 1e-9) << c.t;
  }
  // It starts small and pops to full size by 0.18.
  EXPECT_NEAR(meetReactionFrameAt(0).scale, 0.7, 1e-9);
  EXPECT_NEAR(meetReactionFrameAt(0.5).scale, 1.0, 1e-9);
}

TEST(MeetReactionViewsTest, TheHandChipNamesTheFirstHandAndCountsTheOthers) {
  MeetRaisedHandChip chip;
  chip.setHands(QStringLiteral("Ana"), 0, false, MeetColors{});
  EXPECT_EQ(chip.sentence(), QStringLiteral("Ana raised their hand"));
  EXPECT_EQ(chip.toolTip(), QStringLiteral("Ana raised their hand \u2014 open the raised-hands queue"));
  const int alone = chip.sizeHint().width();
  chip.setHands(QStringLiteral("Ana"), 3, false, MeetColors{});
  EXPECT_EQ(chip.sentence(), QStringLiteral("Ana raised their hand, and 3 more waiting"));
  EXPECT_GT(chip.sizeHint().width(), alone);  // the "+3" badge
}

}  // namespace
