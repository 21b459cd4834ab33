// The room's geometry as tables: the layout a window gets, the grid fit of 16:9 tiles with its
// placement, a tile's chrome metrics from its size, and how the controls bar fits its width.
#include <gtest/gtest.h>

#include <limits>

#include "tesmo_meet/src/room/chrome/meet_controls_fit.h"
#include "tesmo_meet/src/room/stage/meet_stage_geometry.h"

namespace {

using namespace tesmo::meet;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(MeetStageGeometryTest, TheLayoutFollowsTheWindowsShorterSideAndHeight) {
  struct Case {
    QSizeF space;
    bool phone;
    MeetLayout want;
  };
  const Case cases[] = {
      {{1000, 230}, true, MeetLayout::status},  // below 240 high: always status
      {{1000, 239.9}, false, MeetLayout::status},
      {{1000, 240}, true, MeetLayout::phone},  // exactly 240 is not "short"
      {{1000, 240}, false, MeetLayout::status},
      {{480, 900}, false, MeetLayout::wide},  // a shorter side of exactly 480
      {{479, 900}, true, MeetLayout::phone},
      {{390, 700}, true, MeetLayout::phone},
      {{390, 700}, false, MeetLayout::status},
      {{1280, 800}, true, MeetLayout::wide},
      {{kNaN, 800}, true, MeetLayout::wide},
  };
  for (const Case& c : cases)
    EXPECT_EQ(meetLayoutName(meetLayoutFor(c.space, c.phone)), meetLayoutName(c.want))
        << c.space.width() << "x" << c.space.height() << " phone " << c.phone;
}

TEST(MeetStageGeometryTest, TheBestFitGridChoosesTheLargestTiles) {
  struct Case {
    int count;
    QSizeF space;
    int columns;
    QSizeF tile;
  };
  const Case cases[] = {
      {1, {1000, 600}, 1, {1000, 562.5}},
      {2, {1000, 600}, 1, {522.667, 294}},
      {4, {1000, 600}, 2, {494, 277.875}},
      {9, {1000, 600}, 3, {325.333, 183}},
      {3, {1600, 400}, 3, {525.333, 295.5}},  // wide and low: one row
      {2, {400, 1000}, 1, {400, 225}},         // tall: one column; ties keep fewer columns
      {5, {10, 10}, 1, {10, 10}},              // nothing fits beside gaps: one column, the space
      {0, {800, 600}, 1, {800, 600}},
  };
  for (const Case& c : cases) {
    const MeetGridFit fit = meetBestFitGrid(c.count, c.space);
    EXPECT_EQ(fit.columns, c.columns) << c.count << " tiles in " << c.space.width() << "x" << c.space.height();
    EXPECT_NEAR(fit.tileSize.width(), c.tile.width(), 0.01) << c.count << " tiles";
    EXPECT_NEAR(fit.tileSize.height(), c.tile.height(), 0.01) << c.count << " tiles";
  }
}

TEST(MeetStageGeometryTest, GridRowsAreCentredWithTwelvePixelGaps) {
  // Five tiles in 1000 x 600: two columns (three rows of 341 wide beat two rows of 325), the
  // last row's one tile centred.
  const QList<QRectF> boxes = meetGridPlacement(5, {1000, 600});
  ASSERT_EQ(boxes.size(), 5);
  const MeetGridFit fit = meetBestFitGrid(5, {1000, 600});
  ASSERT_EQ(fit.columns, 2);
  EXPECT_NEAR(fit.tileSize.height(), 192, 0.01);
  for (const QRectF& b : boxes) EXPECT_EQ(b.size(), fit.tileSize);
  EXPECT_NEAR(boxes[1].left() - boxes[0].right(), 12, 1e-9);
  EXPECT_NEAR(boxes[2].top() - boxes[0].bottom(), 12, 1e-9);
  EXPECT_NEAR(boxes[4].top() - boxes[2].bottom(), 12, 1e-9);
  // Rows centred across, the block centred down.
  EXPECT_NEAR(boxes[0].left(), 1000 - boxes[1].right(), 1e-9);
  EXPECT_NEAR(boxes[4].center().x(), 500, 1e-9);
  EXPECT_NEAR(boxes[0].top(), 600 - boxes[4].bottom(), 1e-9);
  // Nothing to draw: no tiles, an empty or unbounded space.
  EXPECT_TRUE(meetGridPlacement(0, {1000, 600}).isEmpty());
  EXPECT_TRUE(meetGridPlacement(3, {1000, 0}).isEmpty());
  EXPECT_TRUE(meetGridPlacement(3, {kInf, 600}).isEmpty());
  EXPECT_TRUE(meetGridPlacement(3, {kNaN, 600}).isEmpty());
}

TEST(MeetStageGeometryTest, TileChromeScalesWithTheShorterSide) {
  struct Case {
    QSizeF box;
    MeetTileChrome want;
    double avatar;
  };
  MeetTileChrome big;  // the defaults
  MeetTileChrome medium;  // 320 x 180: k = 0.69
  medium.controlSize = 40;
  medium.controlIconSize = 16;
  medium.inset = 3;
  medium.labelInset = 8 * 180.0 / 260;
  medium.labelPaddingX = 10 * 180.0 / 260;
  medium.labelPaddingY = 6 * 180.0 / 260;
  medium.labelGap = 6 * 180.0 / 260;
  medium.labelIconSize = 12;
  medium.labelFontSize = 10;
  medium.reactionSize = 30;
  MeetTileChrome small;  // 130 x 90: no controls, everything at its floor
  small.showControls = false;
  small.controlSize = 28;
  small.controlIconSize = 13;
  small.inset = 3;
  small.labelInset = 5;
  small.labelPaddingX = 6.2;
  small.labelPaddingY = 3.72;
  small.labelGap = 4;
  small.labelIconSize = 12;
  small.labelFontSize = 10;
  small.reactionSize = 18;
  const Case cases[] = {
      {{1280, 720}, big, 72},
      {{320, 180}, medium, 72},
      {{130, 90}, small, 36},
      {{kInf, kInf}, big, 72},
      {{0, 100}, big, 72},
      {{kNaN, 100}, big, 72},
  };
  for (const Case& c : cases) {
    const MeetTileChrome got = MeetTileChrome::forBox(c.box);
    const std::string at = std::to_string(c.box.width()) + "x" + std::to_string(c.box.height());
    EXPECT_EQ(got.showControls, c.want.showControls) << at;
    EXPECT_NEAR(got.controlSize, c.want.controlSize, 0.01) << at;
    EXPECT_NEAR(got.controlIconSize, c.want.controlIconSize, 0.01) << at;
    EXPECT_NEAR(got.inset, c.want.inset, 0.01) << at;
    EXPECT_NEAR(got.labelInset, c.want.labelInset, 0.01) << at;
    EXPECT_NEAR(got.labelPaddingX, c.want.labelPaddingX, 0.01) << at;
    EXPECT_NEAR(got.labelPaddingY, c.want.labelPaddingY, 0.01) << at;
    EXPECT_NEAR(got.labelGap, c.want.labelGap, 0.01) << at;
    EXPECT_NEAR(got.labelIconSize, c.want.labelIconSize, 0.01) << at;
    EXPECT_NEAR(got.labelFontSize, c.want.labelFontSize, 0.01) << at;
    EXPECT_NEAR(got.reactionSize, c.want.reactionSize, 0.01) << at;
    if (std::isfinite(c.box.width()) && c.box.width() > 0) EXPECT_NEAR(meetTileAvatarSize(c.box), c.avatar, 0.01) << at;
  }
  // Exactly 140 x 100 still has controls; a pixel less in either side has none.
  EXPECT_TRUE(MeetTileChrome::forBox({140, 100}).showControls);
  EXPECT_FALSE(MeetTileChrome::forBox({139, 100}).showControls);
  EXPECT_FALSE(MeetTileChrome::forBox({140, 99}).showControls);
}

TEST(MeetStageGeometryTest, TheFloatingSelfViewSettlesInTheNearestCorner) {
  using C = MeetPipCorner;
  // A 500 x 900 stage area: a 120 x 160 tile, free ranges 360 across and 720 down, so the
  // middles are at 180 and 360 from the top-left resting place.
  const QSizeF stage(500, 900);
  struct Case {
    C from;
    QPointF drag;
    C want;
  };
  const Case cases[] = {
      {C::bottomRight, {0, 0}, C::bottomRight},             // let go where it was
      {C::bottomRight, {-300, -600}, C::topLeft},           // to the upper-left quarter
      {C::bottomRight, {-200, 0}, C::bottomLeft},           // 160 across: left of the middle
      {C::topLeft, {180, 360}, C::topLeft},                 // exactly at the middle: left and top
      {C::topLeft, {181, 361}, C::bottomRight},             // just past it
      {C::topRight, {-150, 500}, C::bottomRight},           // 210 across, 500 down
      {C::bottomLeft, {900, -2000}, C::topRight},           // far outside the area
  };
  for (const Case& c : cases)
    EXPECT_EQ(int(meetSettlePipCorner(c.from, c.drag, stage)), int(c.want))
        << int(c.from) << " by " << c.drag.x() << "," << c.drag.y();
  // An area too narrow to move across keeps the side it had; down still settles.
  EXPECT_EQ(int(meetSettlePipCorner(C::topRight, {-500, 700}, {100, 900})), int(C::bottomRight));
  EXPECT_EQ(int(meetSettlePipCorner(C::topLeft, {500, 0}, {100, 900})), int(C::topLeft));

  // The resting boxes keep 10 px to the area's edges; a drag moves the box by as much.
  EXPECT_EQ(meetPipBox(C::bottomRight, {}, stage), QRectF(370, 730, 120, 160));
  EXPECT_EQ(meetPipBox(C::topLeft, {}, stage), QRectF(10, 10, 120, 160));
  EXPECT_EQ(meetPipBox(C::topRight, {-5, 7}, stage), QRectF(365, 17, 120, 160));
  EXPECT_EQ(meetPipBox(C::bottomLeft, {}, {390, 700}).size(), QSizeF(93.6, 124.8));
}

// The large tile's name plate keeps clear of the own camera floating over its row: beside it on
// the wider side, a label inset away; the whole width when nothing floats over the row.
TEST(MeetStageGeometryTest, TheNamePlateKeepsClearOfTheFloatingSelfView) {
  const QSizeF tile(374, 500);
  const MeetTileChrome c = MeetTileChrome::forBox(tile);
  ASSERT_EQ(c.labelInset, 8);
  const double plate = 28;  // the row runs from 464 to 492
  struct Case {
    const char* name;
    QRectF floating;
    MeetPlateRoom room;
  };
  const Case cases[] = {
      {"nothing floats", QRectF(), {8, 358}},
      {"bottom-right corner", QRectF(270, 350, 94, 125), {8, 254}},
      {"bottom-left corner", QRectF(2, 350, 94, 125), {104, 262}},
      {"top corner, away from the row", QRectF(270, 2, 94, 125), {8, 358}},
      {"just above the row", QRectF(270, 339, 94, 125), {8, 358}},
      {"touching the row", QRectF(270, 340, 94, 125), {8, 254}},
      {"dragged to the middle: the wider side", QRectF(120, 400, 94, 125), {222, 144}},
      {"wider than the tile: no room", QRectF(-10, 400, 400, 125), {8, 0}},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(meetPlateRoom(tile, c, plate, test.floating), test.room)
        << test.name << ": " << meetPlateRoom(tile, c, plate, test.floating).left << " "
        << meetPlateRoom(tile, c, plate, test.floating).maxWidth;
  }
}

TEST(MeetControlsFitTest, TheFullBarShrinksThenDropsItsCaretsThenScrolls) {
  // Microphone and camera with carets, share, reactions, chat, whiteboard and leave; settings,
  // participants and host control: 837.8 px at the base size.
  const MeetControlsSlots buttons{true, true, 4, 3};
  struct Case {
    double width;
    bool carets;
    double size;
    bool wide;
    bool scrolls;
  };
  const Case cases[] = {
      {kInf, true, 56, true, false},
      {1100, true, 56, true, false},
      {1052.81, true, 56, true, false},  // just enough for the wide arrangement (1052.8)
      {1052.79, true, 56, false, false},
      {1000, true, 56, false, false},   // one centred row
      {837.8, true, 56, false, false},
      {700, true, 56 * 699 / 836.8, false, false},
      {539, true, 56 * 538 / 836.8, false, false},
      {538, false, 56 * 537 / 769.6, false, false},  // the carets go first
      {496, false, 56 * 495 / 769.6, false, false},
      {495, false, 36, false, true},  // at the floor: the row scrolls
      {300, false, 36, false, true},
  };
  for (const Case& c : cases) {
    const MeetControlsFit fit = meetControlsFit(c.width, MeetControlsDensity::full, buttons);
    EXPECT_EQ(fit.carets, c.carets) << "at " << c.width;
    EXPECT_NEAR(fit.size, c.size, 0.01) << "at " << c.width;
    EXPECT_NEAR(fit.gap, fit.size * 16 / 56, 0.01) << "at " << c.width;
    EXPECT_EQ(fit.wide, c.wide) << "at " << c.width;
    EXPECT_EQ(fit.scrolls, c.scrolls) << "at " << c.width;
  }
  const MeetControlsFit base = meetControlsFit(kInf, MeetControlsDensity::full, buttons);
  EXPECT_NEAR(base.callWidth + 3 * 16 + 1 + base.navWidth, 837.8, 1e-9);
  // The space kept after the navigation group counts against the wide arrangement.
  EXPECT_FALSE(meetControlsFit(1100, MeetControlsDensity::full, buttons, 60).wide);
}

TEST(MeetControlsFitTest, TheCompactBarNeverShrinksNorShowsCarets) {
  const MeetControlsSlots buttons{true, true, 4, 3};
  for (const double width : {kInf, 2000.0, 500.0, 200.0}) {
    const MeetControlsFit fit = meetControlsFit(width, MeetControlsDensity::compact, buttons);
    EXPECT_FALSE(fit.carets) << width;
    EXPECT_NEAR(fit.callWidth, 7.6 * 36 + 6 * 8, 1e-9) << width;
    EXPECT_NEAR(fit.size, 36, 1e-9) << width;
    EXPECT_NEAR(fit.gap, 8, 1e-9) << width;
  }
  // 7 call buttons (leave 1.6 wide), the separator and 3 navigation buttons: 470.6 px; a
  // narrower bar scrolls.
  EXPECT_FALSE(meetControlsFit(471, MeetControlsDensity::compact, buttons).scrolls);
  EXPECT_TRUE(meetControlsFit(470, MeetControlsDensity::compact, buttons).scrolls);
}

TEST(MeetControlsFitTest, PhoneSizesBadgesAndTooltips) {
  EXPECT_NEAR(meetPhoneControlSize(360, true), 48, 1e-9);
  EXPECT_NEAR(meetPhoneControlSize(300, true), 284 / 5.6 - 8, 1e-9);
  EXPECT_NEAR(meetPhoneControlSize(200, false), 40, 1e-9);
  EXPECT_NEAR(meetPhoneControlSize(kInf, true), 48, 1e-9);

  struct Badge {
    int count;
    QString chat;
    QString capped;
  };
  const Badge badges[] = {{0, "", ""}, {1, "1", "1"}, {99, "99", "99"}, {100, "100", "99+"}, {150, "150", "99+"}};
  for (const Badge& b : badges) {
    EXPECT_EQ(meetChatBadge(b.count), b.chat) << b.count;
    EXPECT_EQ(meetCappedBadge(b.count), b.capped) << b.count;
  }
  EXPECT_EQ(meetChatTooltip(0), QStringLiteral("Chat"));
  EXPECT_EQ(meetChatTooltip(1), QStringLiteral("Chat, 1 new message"));
  EXPECT_EQ(meetChatTooltip(150), QStringLiteral("Chat, 150 new messages"));
  EXPECT_EQ(meetWhiteboardTooltip(0), QStringLiteral("Whiteboard"));
  EXPECT_EQ(meetWhiteboardTooltip(3), QStringLiteral("Whiteboard, 3 new changes"));
  EXPECT_EQ(meetPhoneMoreTooltip(0, 0), QStringLiteral("More options"));
  EXPECT_EQ(meetPhoneMoreTooltip(0, 1), QStringLiteral("More options \u2014 1 unread message"));
  EXPECT_EQ(meetPhoneMoreTooltip(60, 45), QStringLiteral("More options \u2014 60 waiting, 45 unread messages"));
  EXPECT_EQ(meetCappedBadge(60 + 45), QStringLiteral("99+"));
}

}  // namespace
