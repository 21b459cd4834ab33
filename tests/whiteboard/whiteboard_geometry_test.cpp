// The board camera, plane geometry, hit tests, moving and resizing elements, and the eraser's
// stroke cutter and character hits.
#include <cmath>
#include <gtest/gtest.h>

#include "tesmo_meet/src/whiteboard/whiteboard_camera.h"
#include "tests/whiteboard/whiteboard_fixture.h"

namespace {

using namespace tesmo::meet;
using namespace tesmo::meet::boardgeom;

// Checks how the board camera maps between view pixels and board coordinates, and how elements are
// measured, hit, moved, resized and erased. Table tests take their cases from camera.json and
// erase_runs.json and name each one in a trace, so a failed expectation points at its case while
// the rest still run. The other tests use numbers worked out by hand, and each test builds its own
// cameras and elements, so their order does not matter. JSON has no way to write NaN, so a string
// in a numeric field is read as one.
double number(const QJsonValue& v) { return v.isString() ? std::nan("") : v.toDouble(); }
QSizeF size(const QJsonValue& v) { return {v.toArray().at(0).toDouble(), v.toArray().at(1).toDouble()}; }

TEST(BoardCamera, FittedBoardFixtureTable) {
  for (const QJsonValue& value : wbtest::fixture("camera.json").toObject().value("fitted").toArray()) {
    const QJsonObject c = value.toObject();
    SCOPED_TRACE(c.value("name").toString().toStdString());
    const MeetBoardBox box = MeetBoardCamera::fittedBoard(size(c.value("size")), number(c.value("aspect")));
    const QJsonArray e = c.value("box").toArray();
    // Half a hundredth of a pixel, so the table may give its edges rounded to two decimals.
    EXPECT_NEAR(box.left, e[0].toDouble(), 0.005);
    EXPECT_NEAR(box.top, e[1].toDouble(), 0.005);
    EXPECT_NEAR(box.right, e[2].toDouble(), 0.005);
    EXPECT_NEAR(box.bottom, e[3].toDouble(), 0.005);
  }
}

TEST(BoardCamera, ZoomFixtureTable) {
  const QSizeF view(1600, 900);
  for (const QJsonValue& value : wbtest::fixture("camera.json").toObject().value("zoom").toArray()) {
    const QJsonObject c = value.toObject();
    SCOPED_TRACE(c.value("name").toString().toStdString());
    const MeetBoardCamera camera(c.value("scale").toDouble(), QPointF(0, 0));
    const MeetBoardCamera zoomed = camera.zoomedBy(QPointF(700, 400), view, c.value("factor").toDouble());
    EXPECT_DOUBLE_EQ(zoomed.scale(), c.value("scaleAfter").toDouble());
    // The table also says whether the result equals the starting camera, which pins the cases
    // where a zoom must leave everything as it was.
    EXPECT_EQ(zoomed == camera, c.value("same").toBool());
  }
}

TEST(BoardCamera, ZoomKeepsTheBoardPointUnderTheFocus) {
  const QSizeF view(1600, 900);
  const QPointF focal(400, 300);
  const MeetBoardCamera camera;
  // A 1600 by 900 view is filled exactly by the 16:9 board at scale 1, so the focus (400, 300)
  // lies on board point (0.25, 1/3). That same point must be there after the zoom.
  const QPointF before = camera.worldFromLocal(focal, view);
  const MeetBoardCamera zoomed = camera.zoomedBy(focal, view, 2);
  EXPECT_DOUBLE_EQ(zoomed.scale(), 2);
  const QPointF after = zoomed.worldFromLocal(focal, view);
  EXPECT_NEAR(after.x(), before.x(), 1e-12);
  EXPECT_NEAR(after.y(), before.y(), 1e-12);
  // Zooming out again to scale 1 recentres the board: the pan limits win.
  const MeetBoardCamera back = zoomed.zoomedAboutCentre(view, 0.5);
  EXPECT_EQ(back, MeetBoardCamera());
  // A factor that is not a number changes nothing.
  EXPECT_EQ(camera.zoomedBy(focal, view, std::nan("")), camera);
}

TEST(BoardCamera, PanFixtureTable) {
  for (const QJsonValue& value : wbtest::fixture("camera.json").toObject().value("pan").toArray()) {
    const QJsonObject c = value.toObject();
    SCOPED_TRACE(c.value("name").toString().toStdString());
    const MeetBoardCamera camera(c.value("scale").toDouble(), QPointF(0, 0));
    const MeetBoardCamera panned = camera.pannedBy(wbtest::point(c.value("offset")), size(c.value("size")));
    // The camera starts with no pan, so the result is the offset after the pan limits. Comparing
    // QPointF values with == is already approximate, so no tolerance is given.
    EXPECT_EQ(panned.pan(), wbtest::point(c.value("pan")));
  }
}

TEST(BoardCamera, MapsBetweenViewAndBoard) {
  const QSizeF view(800, 800);
  const MeetBoardCamera camera(2, QPointF(30, -20));
  // The last point lies off the board: the mapping itself must not clamp, or the round trip would
  // lose it.
  for (const QPointF world : {QPointF(0, 0), QPointF(1, 1), QPointF(0.25, 0.75), QPointF(-0.5, 1.5)}) {
    const QPointF back = camera.worldFromLocal(camera.localFromWorld(world, view), view);
    EXPECT_NEAR(back.x(), world.x(), 1e-12);
    EXPECT_NEAR(back.y(), world.y(), 1e-12);
  }
  // The board is 800 wide and 800 * 9 / 16 = 450 high, which leaves (800 - 450) / 2 = 175 pixels
  // above and below it.
  const MeetBoardBox fitted = MeetBoardCamera().boardRect(view);
  EXPECT_EQ(fitted, (MeetBoardBox{0, 175, 800, 625}));
  EXPECT_TRUE(MeetBoardCamera().containsLocal(QPointF(0, 175), view));
  EXPECT_FALSE(MeetBoardCamera().containsLocal(QPointF(800, 300), view));  // the right edge is outside
  // The tolerance is a pixel distance divided by the board's height on screen: 10 of 450 pixels by
  // default, and 45 / 450 = 0.1 for the explicit 45.
  EXPECT_DOUBLE_EQ(MeetBoardCamera().worldTolerance(view), 10.0 / 450);
  EXPECT_DOUBLE_EQ(MeetBoardCamera().worldTolerance(view, 45), 0.1);
  // A view of no size.
  EXPECT_EQ(MeetBoardCamera().worldFromLocal(QPointF(5, 5), QSizeF(0, 0)), QPointF(0, 0));
  // With no board height to divide by, a fixed tolerance is returned.
  EXPECT_DOUBLE_EQ(MeetBoardCamera().worldTolerance(QSizeF(0, 0)), 0.02);
  EXPECT_EQ(MeetBoardCamera().boardRect(QSizeF(0, 300)), MeetBoardBox());
  // Without a view there are no limits to apply, so even a large pan is kept as it is.
  EXPECT_EQ(MeetBoardCamera(3, QPointF(1000, 0)).clamped(QSizeF(0, 0)).pan(), QPointF(1000, 0));
  // Equal cameras must hash alike, or lookups in a QHash or QSet would miss them.
  EXPECT_EQ(qHash(MeetBoardCamera(2, QPointF(1, 2))), qHash(MeetBoardCamera(2, QPointF(1, 2))));
}

TEST(BoardGeometry, SegmentsBoxesAndEllipses) {
  // Segments meeting at an end do not cross, but are 0 apart; a proper X crosses.
  EXPECT_FALSE(segmentsCross({0, 0}, {1, 1}, {1, 1}, {2, 0}));
  EXPECT_DOUBLE_EQ(segmentDistance({0, 0}, {1, 1}, {1, 1}, {2, 0}), 0);
  EXPECT_TRUE(segmentsCross({0, 0}, {1, 1}, {0, 1}, {1, 0}));
  EXPECT_FALSE(segmentsCross({0, 0}, {1, 0}, {2, 0}, {3, 0}));  // collinear
  EXPECT_DOUBLE_EQ(segmentDistance({0, 0}, {1, 0}, {2, 0}, {3, 0}), 1);
  EXPECT_DOUBLE_EQ(distanceToSegment({0, 0}, {0, 0}, {3, 4}), 5);  // a point-segment
  EXPECT_DOUBLE_EQ(distanceToSegment({0, 0}, {10, 0}, {5, 2}), 2);
  // The nearest point of the line would be at x 13, past the end, so the distance is taken to the
  // end (10, 0): a 3-4-5 triangle.
  EXPECT_DOUBLE_EQ(distanceToSegment({0, 0}, {10, 0}, {13, 4}), 5);
  const MeetBoardBox box{0, 0, 4, 2};
  // From inside, the distance to the outline is still positive, here 1 to the left, top and bottom
  // edges. segmentToRectDistance() below differs: it treats the box as filled and gives 0 inside.
  EXPECT_DOUBLE_EQ(distanceToRectOutline(box, {1, 1}), 1);
  EXPECT_DOUBLE_EQ(distanceToRectOutline(box, {6, 1}), 2);
  EXPECT_DOUBLE_EQ(segmentToRectDistance({1, 1}, {9, 9}, box), 0);  // starts inside
  EXPECT_DOUBLE_EQ(segmentToRectDistance({-1, -3}, {5, -3}, box), 3);
  EXPECT_DOUBLE_EQ(segmentToRectDistance({2, -5}, {2, 5}, box), 0);  // passes through
  const MeetBoardBox circle{0, 0, 2, 2};
  EXPECT_DOUBLE_EQ(distanceToEllipseOutline(circle, {1, 1}), 1);
  EXPECT_DOUBLE_EQ(distanceToEllipseOutline(circle, {3, 1}), 1);
  EXPECT_TRUE(insideEllipse(circle, {1.5, 1}));
  // Inside the bounding box but outside the circle: 0.9 from the centre on both axes gives 0.81 +
  // 0.81 = 1.62, more than 1.
  EXPECT_FALSE(insideEllipse(circle, {1.9, 1.9}));
  EXPECT_FALSE(insideEllipse({0, 0, 2, 0}, {1, 0}));  // a flat box has no inside
  // The flat box degenerates to the segment from (0, 0) to (2, 0), and the point is 1 away from
  // it.
  EXPECT_DOUBLE_EQ(distanceToEllipseOutline({0, 0, 2, 0}, {1, 1}), 1);
}

TEST(BoardElementGeometry, HitTests) {
  const double t = 0.01;
  // The corners are given bottom-right first, so these checks also need the box to be put in order
  // before it is tested.
  const MeetBoardElement rect("r", MeetBoardKind::rectangle, {{0.6, 0.6}, {0.2, 0.2}}, kMeetBoardDefaultColor, 4);
  EXPECT_FALSE(rect.hitTest({0.4, 0.4}, t));
  // The third argument makes the interior count as a hit; without it only the outline does, and
  // the centre is 0.2 away from every edge.
  EXPECT_TRUE(rect.hitTest({0.4, 0.4}, t, true));
  EXPECT_TRUE(rect.hitTest({0.2, 0.4}, t));
  EXPECT_FALSE(rect.hitTest({0.1, 0.4}, t, true));

  const MeetBoardElement ellipse("e", MeetBoardKind::ellipse, {{0.2, 0.2}, {0.6, 0.6}}, kMeetBoardDefaultColor, 4);
  EXPECT_FALSE(ellipse.hitTest({0.4, 0.4}, t));
  EXPECT_TRUE(ellipse.hitTest({0.4, 0.4}, t, true));
  EXPECT_TRUE(ellipse.hitTest({0.6, 0.4}, t));
  EXPECT_FALSE(ellipse.hitTest({0.22, 0.22}, t, true));  // inside the box, outside the ellipse

  // A width-24 stroke reaches 12 reference pixels (of 720) plus the tolerance from its path.
  const MeetBoardElement pen("p", MeetBoardKind::pen, {{0.1, 0.5}, {0.5, 0.5}, {0.9, 0.5}}, kMeetBoardDefaultColor, 24);
  // 12 / 720 + 0.01 is about 0.0267. The two probes sit just inside and just outside that
  // distance, so a small error in the stroke's half width or in the tolerance shows up.
  const double reach = 12.0 / 720 + t;
  EXPECT_TRUE(pen.hitTest({0.7, 0.5 + reach - 1e-9}, t));
  EXPECT_FALSE(pen.hitTest({0.7, 0.5 + reach + 1e-6}, t));
  const MeetBoardElement dotless("p1", MeetBoardKind::pen, {{0.5, 0.5}}, kMeetBoardDefaultColor, 24);
  // A single point forms no segment, so the stroke cannot be hit even exactly on its point.
  EXPECT_FALSE(dotless.hitTest({0.5, 0.5}, t));

  const MeetBoardElement line("l", MeetBoardKind::arrow, {{0.1, 0.1}, {0.5, 0.5}}, kMeetBoardDefaultColor, 2);
  EXPECT_TRUE(line.hitTest({0.3, 0.3}, t));
  EXPECT_FALSE(line.hitTest({0.3, 0.45}, t));

  const MeetBoardElement text("t", MeetBoardKind::text, {{0.3, 0.3}}, kMeetBoardDefaultColor, 4, "Hello there");
  const MeetBoardBox b = text.bounds();
  // Text is hit anywhere in its box without asking for the interior. The box grows by the
  // tolerance: half of it outside a corner still hits, twice it past the right edge misses.
  EXPECT_TRUE(text.hitTest({(b.left + b.right) / 2, (b.top + b.bottom) / 2}, t));
  EXPECT_TRUE(text.hitTest({b.left - t / 2, b.top - t / 2}, t));
  EXPECT_FALSE(text.hitTest({b.right + 2 * t, b.top}, t));
}

TEST(BoardElementGeometry, MovesStayOnTheBoard) {
  const MeetBoardElement atRight("a", MeetBoardKind::line, {{0.8, 0.4}, {1.0, 0.5}}, kMeetBoardDefaultColor, 4);
  // The right end is already at x 1, so the shift of 0.1 is cut to 0, while the 0.05 down goes
  // through. Each axis is limited on its own, and the shift is limited for the element as a whole,
  // so its shape is kept.
  const MeetBoardElement moved = atRight.translated({0.1, 0.05});
  wbtest::expectPoints(moved.points(), MeetBoardPoints{{0.8, 0.45}, {1.0, 0.55}});
  EXPECT_EQ(moved.id(), "a");
  // The shift of -2 is cut to -0.8 across and -0.4 up, which brings the element's left and top
  // edges to 0.
  const MeetBoardElement left = atRight.translated({-2, -2});
  EXPECT_DOUBLE_EQ(left.points().front().x(), 0);
  EXPECT_DOUBLE_EQ(left.bounds().top, 0);

  // An element wider than the board (received from elsewhere) has no valid range on that axis:
  // it keeps its place there, and still moves along the other.
  const MeetBoardElement wide("w", MeetBoardKind::pen, {{-0.3, 0.4}, {1.2, 0.5}}, kMeetBoardDefaultColor, 4);
  // Spanning -0.3 to 1.2, it would need a shift of at least 0.3 for its left edge and at most -0.2
  // for its right, which no number satisfies.
  const MeetBoardElement wideMoved = wide.translated({0.2, 0.1});
  wbtest::expectPoints(wideMoved.points(), MeetBoardPoints{{-0.3, 0.5}, {1.2, 0.6}});
  const MeetBoardElement tall("t", MeetBoardKind::line, {{0.5, -1}, {0.6, 3}}, kMeetBoardDefaultColor, 4);
  // The same on the other axis: the height of 4 cannot fit, so y stays and only x moves.
  wbtest::expectPoints(tall.translated({0.1, 0.5}).points(), MeetBoardPoints{{0.6, -1}, {0.7, 3}});
}

TEST(BoardElementGeometry, Resizes) {
  // A vertical stroke has no width: its x positions stay.
  const MeetBoardElement vertical("v", MeetBoardKind::pen, {{0.5, 0.2}, {0.5, 0.4}}, kMeetBoardDefaultColor, 4);
  // There is no width to scale by, so both points land on the new box's left edge, 0.1. Vertically
  // 0.2 to 0.4 is stretched onto 0.1 to 0.5.
  const MeetBoardElement tallerV = vertical.resizedTo({0.1, 0.1, 0.9, 0.5});
  wbtest::expectPoints(tallerV.points(), MeetBoardPoints{{0.1, 0.1}, {0.1, 0.5}});
  // Strokes scale within the box.
  const MeetBoardElement stroke("s", MeetBoardKind::pen, {{0.2, 0.2}, {0.3, 0.4}, {0.4, 0.3}}, kMeetBoardDefaultColor, 4);
  // The stroke's box grows from 0.2 wide and high to 0.4 with its top-left corner fixed, so
  // offsets double: the middle point's (0.1, 0.2) becomes (0.2, 0.4), which puts it at (0.4, 0.6).
  const MeetBoardElement doubled = stroke.resizedTo({0.2, 0.2, 0.6, 0.6});
  EXPECT_NEAR(doubled.points()[1].x(), 0.4, 1e-12);
  EXPECT_NEAR(doubled.points()[1].y(), 0.6, 1e-12);
  // A line runs from the box's top-left to its bottom-right after a resize.
  const MeetBoardElement line("l", MeetBoardKind::line, {{0.8, 0.8}, {0.2, 0.2}}, kMeetBoardDefaultColor, 4);
  wbtest::expectPoints(line.resizedTo({0.1, 0.2, 0.5, 0.6}).points(), MeetBoardPoints{{0.1, 0.2}, {0.5, 0.6}});
  // Edges are limited to the board.
  wbtest::expectPoints(line.resizedTo({-0.5, 0.2, 1.5, 0.6}).points(), MeetBoardPoints{{0, 0.2}, {1, 0.6}});
  // Text: only the anchor moves; the size factor stays.
  const MeetBoardElement text("t", MeetBoardKind::text, {{0.3, 0.3}}, kMeetBoardDefaultColor, 6, "Hi");
  const MeetBoardElement textMoved = text.resizedTo({0.5, 0.5, 0.9, 0.9});
  wbtest::expectPoints(textMoved.points(), MeetBoardPoints{{0.5, 0.5}});
  EXPECT_DOUBLE_EQ(textMoved.width(), 6);
}

TEST(BoardEraser, EraseRunsFixtureTable) {
  for (const QJsonValue& value : wbtest::fixture("erase_runs.json").toArray()) {
    const QJsonObject c = value.toObject();
    SCOPED_TRACE(c.value("name").toString().toStdString());
    // Each case sweeps an eraser of radius r from a to b over one stroke and expects the pieces
    // that remain, in order.
    const QList<MeetBoardPoints> runs = meetBoardEraseRuns(wbtest::points(c.value("points")), wbtest::point(c.value("a")),
                                                           wbtest::point(c.value("b")), c.value("r").toDouble());
    QJsonArray got;
    for (const MeetBoardPoints& run : runs) got.append(wbtest::toJson(run));
    // JSON arrays compare exactly, with no rounding allowance, so the table must hold the very
    // numbers the cutter produces. The actual runs are printed when they differ.
    EXPECT_EQ(got, c.value("runs").toArray()) << wbtest::str(got);
  }
}

TEST(BoardEraser, CharacterHitsAlongTheSweep) {
  const MeetBoardElement text("t", MeetBoardKind::text, {{0.2, 0.3}}, kMeetBoardDefaultColor, 4, "abc");
  const QList<MeetBoardTextCluster>& c = text.textClusters();
  // The indexes below reach up to 2, so a wrong count has to end the test here.
  ASSERT_EQ(c.size(), 3);
  const QPointF firstCentre((c[0].rect.left + c[0].rect.right) / 2, (c[0].rect.top + c[0].rect.bottom) / 2);
  // A sweep that starts and ends at the same point is a tap. The tiny radius keeps it from
  // reaching the neighbouring character.
  EXPECT_EQ(meetBoardTextClustersHit(text, firstCentre, firstCentre, 0.0001), QList<int>{0});
  // A vertical sweep through the middle character only.
  const double midX = (c[1].rect.left + c[1].rect.right) / 2;
  EXPECT_EQ(meetBoardTextClustersHit(text, {midX, 0.0}, {midX, 1.0}, 0.0001), QList<int>{1});
  // A horizontal sweep through the whole line.
  EXPECT_EQ(meetBoardTextClustersHit(text, {0, firstCentre.y()}, {1, firstCentre.y()}, 0.0001), (QList<int>{0, 1, 2}));
  EXPECT_TRUE(meetBoardTextClustersHit(text, {0.9, 0.9}, {0.95, 0.95}, 0.01).isEmpty());
}

}  // namespace
