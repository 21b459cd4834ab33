// The room's chrome geometry as tables: where the strip of video feeds goes beside a shared
// screen for each feed position (wide and phone), when side panels dock, and how wide a docked
// panel and the drawer are; what the status layout's compact status says.
#include <gtest/gtest.h>

#include <limits>

#include "tesmo_meet/src/room/stage/meet_room_geometry.h"
#include "tesmo_meet/src/room/stage/meet_room_status.h"

namespace {

using namespace tesmo::meet;
using P = MeetScreenShareFeedPosition;

// The tests feed tables of sizes, feed positions and people to the room's geometry and status
// functions and compare the results with literal numbers, so no window or running meeting is
// needed. The wide and phone splits have separate tables because they differ in strip size,
// spacing and what happens when no position is chosen. The limits are tested on both sides of
// their thresholds. NaN and infinite sizes are included where a size decides docking or the self
// view, since comparisons with NaN are false and could slip past a simple range check.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Used only in failure messages, to spell out both rectangles and the direction in which the strip
// runs.
std::string describe(const MeetStageSplit& s) {
  auto r = [](QRectF q) {
    return std::to_string(q.x()) + "," + std::to_string(q.y()) + " " + std::to_string(q.width()) + "x" +
           std::to_string(q.height());
  };
  return "main " + r(s.main) + " strip " + r(s.strip) + (s.axis == Qt::Vertical ? " down" : " across");
}

TEST(MeetRoomGeometryTest, TheFeedStripGoesWhereTheFeedPositionSays) {
  struct Case {
    const char* name;
    std::optional<P> position;
    MeetStageSplit want;
  };
  // A stage area of 1000 x 600 at (16, 16).
  const QRectF area(16, 16, 1000, 600);
  // The strip is 140 high or 180 wide, with a gap of 12 to the large tile. At the bottom, 600 -
  // 140 - 12 leaves 448, and the strip starts at 16 + 448 + 12 = 476. At the left, the large tile
  // starts at 16 + 180 + 12 = 208.
  const Case cases[] = {
      {"none: below", std::nullopt, {{16, 16, 1000, 448}, {16, 476, 1000, 140}, Qt::Horizontal}},
      {"bottom", P::bottom, {{16, 16, 1000, 448}, {16, 476, 1000, 140}, Qt::Horizontal}},
      {"top", P::top, {{16, 168, 1000, 448}, {16, 16, 1000, 140}, Qt::Horizontal}},
      {"left", P::left, {{208, 16, 808, 600}, {16, 16, 180, 600}, Qt::Vertical}},
      {"right", P::right, {{16, 16, 808, 600}, {836, 16, 180, 600}, Qt::Vertical}},
  };
  for (const Case& c : cases) {
    const MeetStageSplit got = meetStageSplit(area, c.position);
    EXPECT_EQ(got, c.want) << c.name << ": " << describe(got);
    // Never overlapping, both inside the area.
    EXPECT_FALSE(got.main.intersects(got.strip)) << c.name;
    // Touching the area's edge still counts as contained, which the strips rely on.
    EXPECT_TRUE(area.contains(got.main) && area.contains(got.strip)) << c.name;
  }
  // A space too small for the strip leaves the large tile empty, never negative.
  const MeetStageSplit tiny = meetStageSplit(QRectF(0, 0, 100, 100), P::right);
  // 100 - 180 - 12 would be -92, so the width stops at 0.
  EXPECT_EQ(tiny.main.width(), 0);
  // The strip keeps its full width even here, so it is wider than the area; the containment
  // checked above does not hold for such small spaces.
  EXPECT_EQ(tiny.strip.width(), 180);
}

TEST(MeetRoomGeometryTest, ThePhoneFilmstripIs92PxAndFollowsTheRoomsShapeWithoutAPosition) {
  struct Case {
    const char* name;
    QRectF area;
    std::optional<P> position;
    MeetStageSplit want;
  };
  // There is no gap on the phone: 500 - 92 = 408. Without a position the strip goes to the right
  // only when the area is wider than high, so a square keeps it at the bottom. A chosen position
  // wins over the shape.
  const Case cases[] = {
      {"portrait: bottom", {0, 0, 390, 500}, std::nullopt, {{0, 0, 390, 408}, {0, 408, 390, 92}, Qt::Horizontal}},
      {"square: bottom", {0, 0, 400, 400}, std::nullopt, {{0, 0, 400, 308}, {0, 308, 400, 92}, Qt::Horizontal}},
      {"landscape: right", {0, 0, 700, 300}, std::nullopt, {{0, 0, 608, 300}, {608, 0, 92, 300}, Qt::Vertical}},
      {"chosen top", {0, 0, 390, 500}, P::top, {{0, 92, 390, 408}, {0, 0, 390, 92}, Qt::Horizontal}},
      {"chosen left", {0, 0, 700, 300}, P::left, {{92, 0, 608, 300}, {0, 0, 92, 300}, Qt::Vertical}},
  };
  for (const Case& c : cases) {
    const MeetStageSplit got = meetPhoneStageSplit(c.area, c.position);
    EXPECT_EQ(got, c.want) << c.name << ": " << describe(got);
  }
}

TEST(MeetRoomGeometryTest, SidePanelsDockFrom600By720AndTakeAThirdOfTheWidthWithinLimits) {
  struct Case {
    QSizeF room;
    bool docks;
  };
  // Both limits are inclusive and both must hold: width from 720 and height from 600. One pixel
  // less on either side, 719 or 599, stops docking.
  const Case cases[] = {
      {{1280, 800}, true}, {{1000, 640}, true}, {{720, 600}, true},  {{719, 800}, false},
      {{700, 800}, false}, {{1200, 599}, false}, {{390, 700}, false}, {{kNaN, 800}, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(meetSidePanelsDock(c.room), c.docks) << c.room.width() << "x" << c.room.height();
  EXPECT_DOUBLE_EQ(meetDockedPanelWidth(1280), 380);  // 409.6 clamped
  EXPECT_DOUBLE_EQ(meetDockedPanelWidth(1000), 320);
  EXPECT_DOUBLE_EQ(meetDockedPanelWidth(720), 280);  // 230.4 raised
  // The drawer leaves some of the room in sight and never overflows it.
  EXPECT_DOUBLE_EQ(meetSideDrawerWidth(700), 380);
  // This leaves 56 of the room visible; at 300 the drawer leaves 30.
  EXPECT_DOUBLE_EQ(meetSideDrawerWidth(390), 334);
  EXPECT_DOUBLE_EQ(meetSideDrawerWidth(300), 270);
  EXPECT_DOUBLE_EQ(meetSideDrawerWidth(0), 0);
}

TEST(MeetRoomGeometryTest, ADockedPanelIs280Below875AThirdUpTo1187AndAHalfThen380) {
  struct Case {
    double width;
    double want;
  };
  // The share is 0.32 of the width, not an exact third: 900 gives 288. The limits therefore take
  // over at 280 / 0.32 = 875 and 380 / 0.32 = 1187.5.
  const Case cases[] = {{720, 280},   {874, 280},   {875, 280},   {900, 288}, {1000, 320},
                        {1187.5, 380}, {1188, 380}, {1280, 380}, {1920, 380}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(meetDockedPanelWidth(c.width), c.want) << c.width;
}

TEST(MeetRoomGeometryTest, TheCompactStatusNamesTheFirstSpeakerElseCountsThePeople) {
  const auto person = [](const char* name, bool speaking, bool local = false) {
    MeetRoomParticipant p;
    p.identity = QString::fromLatin1(name).toLower();
    p.name = QString::fromLatin1(name);
    p.speaking = speaking;
    p.isLocal = local;
    return p;
  };
  struct Case {
    QList<MeetRoomParticipant> people;
    const char* want;
  };
  // List order decides between two speakers, and the local user counts both as a speaker and in
  // the total.
  const Case cases[] = {
      {{person("Me", false, true), person("Bo", false)}, "2 in call"},
      {{person("Me", true, true), person("Bo", false)}, "Me is speaking"},
      {{person("Me", false, true), person("Bo", true), person("Cy", true)}, "Bo is speaking"},  // the first in order
      {{person("Me", false, true)}, "1 in call"},
      {{}, "0 in call"},
      // A name is taken as it stands, markup and placeholders included.
      {{person("<b>%1</b>", true)}, "<b>%1</b> is speaking"},
  };
  for (const Case& c : cases) EXPECT_EQ(meetCompactStatusText(c.people), QString::fromLatin1(c.want));
}

TEST(MeetRoomGeometryTest, TheFloatingSelfViewIsAPortraitQuarterOfTheShorterSideCappedAtAThirdOfTheHeight) {
  struct Case {
    QSizeF stage;
    QSizeF want;
  };
  // The expected sizes are 3:4 and follow 24% of the stage's width: 390 gives 93.6, and 93.6 * 4 /
  // 3 = 124.8. At 1000 x 300 the width is first cut to 120, then the height of 160 to 300 / 3 =
  // 100, which makes it 75 wide. That is below the floor of 84, so the height cap outranks the
  // floor. An infinite width gets the floor, not the cap.
  const Case cases[] = {
      {{390, 700}, {93.6, 124.8}},
      {{1000, 300}, {75, 100}},  // the height cap
      {{600, 900}, {120, 160}},  // the width cap
      {{200, 700}, {84, 112}},   // the floor
      {{0, 700}, {84, 112}},
      {{std::numeric_limits<double>::infinity(), 700}, {84, 112}},
      {{kNaN, 700}, {84, 112}},
  };
  for (const Case& c : cases) {
    const QSizeF got = meetPhonePipSize(c.stage);
    // The tolerance is needed because values such as 93.6 have no exact double.
    EXPECT_NEAR(got.width(), c.want.width(), 1e-9) << c.stage.width() << "x" << c.stage.height();
    EXPECT_NEAR(got.height(), c.want.height(), 1e-9) << c.stage.width() << "x" << c.stage.height();
  }
}

}  // namespace
