// Tool state, the drawing sessions (draft, text, selection, eraser), batching of operations and
// the live-pen sender.
#include <gtest/gtest.h>

#include "tesmo_meet/src/whiteboard/whiteboard_draft.h"
#include "tesmo_meet/src/whiteboard/whiteboard_eraser.h"
#include "tesmo_meet/src/whiteboard/whiteboard_presence.h"
#include "tesmo_meet/src/whiteboard/whiteboard_select.h"
#include "tesmo_meet/src/whiteboard/whiteboard_text.h"
#include "tests/whiteboard/whiteboard_fixture.h"

namespace {

using namespace tesmo::meet;

// Drives the board's sessions the way a pointer would and checks what they would post. A session
// is opened with begin or sweep, fed with pointer positions on a board whose sides run from 0 to
// 1, and closed by commit, which hands back operations, or nothing when there is nothing to post.
// The posted JSON is turned back into elements by elementOf, or into ids by erasedIds, so the
// assertions cover the written form too. Cases with many variants come from JSON fixture tables,
// with the case name put in the trace; the rest are traced by hand. Time is a plain variable that
// the presence tests advance themselves.
MeetBoardTool toolNamed(const QString& name) {
  static const QHash<QString, MeetBoardTool> tools{
      {"select", MeetBoardTool::select}, {"pen", MeetBoardTool::pen},       {"highlighter", MeetBoardTool::highlighter},
      {"eraser", MeetBoardTool::eraser}, {"text", MeetBoardTool::text},     {"line", MeetBoardTool::line},
      {"arrow", MeetBoardTool::arrow},   {"rectangle", MeetBoardTool::rectangle}, {"ellipse", MeetBoardTool::ellipse},
      {"pan", MeetBoardTool::pan}};
  // A name that is not in the table gives a value-initialised tool rather than a failure, so a new
  // tool needs its entry here before a fixture can name it.
  return tools.value(name);
}

// Expects an operation that carries an element which parses, since the result is dereferenced at
// once. Erase operations have ids instead of an element and go through erasedIds.
MeetBoardElement elementOf(const QJsonObject& operation) {
  const QJsonObject e = operation.value("element").toObject();
  return *MeetBoardElement::parse(e.value("id").toString(), e);
}

// Reads the first operation of the batch and no other, so the batch must not be empty. That is
// enough for erase batches, which hold a single operation;
// ThinningSlicingAndEraseGroupsFixtureTables checks that.
QStringList erasedIds(const MeetBoardOperations& batch) {
  QStringList ids;
  for (const QJsonValue& id : batch.at(0).value("elementIds").toArray()) ids.append(id.toString());
  return ids;
}

// A case names its starting state, a list of steps and the fields it cares about. The steps run in
// order, because a later tool change decides which width or colour is then current.
TEST(BoardToolState, FixtureTable) {
  for (const QJsonValue& value : wbtest::fixture("tool_state.json").toArray()) {
    const QJsonObject c = value.toObject();
    SCOPED_TRACE(c.value("name").toString().toStdString());
    MeetBoardToolState state =
        c.value("start").toString() == "slide" ? MeetBoardToolState::slideStart() : MeetBoardToolState::boardStart();
    for (const QJsonValue& step : c.value("steps").toArray()) {
      // A step is a pair of what to change and its value. The with... methods return a new state,
      // so the result has to be assigned back.
      const QJsonArray s = step.toArray();
      if (s[0] == "tool") state = state.withTool(toolNamed(s[1].toString()));
      if (s[0] == "width") state = state.withWidth(s[1].toDouble());
      if (s[0] == "color") state = state.withColor(wbtest::argb(s[1]));
    }
    // A case checks just the fields it names. Without the contains tests a missing key would read
    // as 0 or an empty string and be compared as if it were expected.
    if (c.contains("tool")) EXPECT_EQ(state.tool, toolNamed(c.value("tool").toString()));
    if (c.contains("shape")) EXPECT_EQ(state.shape, toolNamed(c.value("shape").toString()));
    if (c.contains("width")) EXPECT_DOUBLE_EQ(state.width(), c.value("width").toDouble());
    if (c.contains("inkWidth")) EXPECT_DOUBLE_EQ(state.inkWidth(), c.value("inkWidth").toDouble());
    if (c.contains("drawWidth")) EXPECT_DOUBLE_EQ(state.drawWidth, c.value("drawWidth").toDouble());
    if (c.contains("eraserWidth")) EXPECT_DOUBLE_EQ(state.eraserWidth, c.value("eraserWidth").toDouble());
    if (c.contains("color")) EXPECT_EQ(wbtest::argbText(state.color()), c.value("color").toString());
    if (c.contains("inkColor")) EXPECT_EQ(wbtest::argbText(state.inkColor()), c.value("inkColor").toString());
    if (c.contains("colorRevision")) EXPECT_EQ(state.colorRevision, c.value("colorRevision").toInt());
    if (c.contains("widthRevision")) EXPECT_EQ(state.widthRevision, c.value("widthRevision").toInt());
  }
  // Making an element and having a width are separate questions: the eraser has a width but no
  // element kind.
  EXPECT_EQ(meetBoardToolKind(MeetBoardTool::ellipse), MeetBoardKind::ellipse);
  EXPECT_FALSE(meetBoardToolKind(MeetBoardTool::eraser).has_value());
  EXPECT_FALSE(meetBoardToolHasWidth(MeetBoardTool::pan));
  EXPECT_TRUE(meetBoardToolHasWidth(MeetBoardTool::eraser));
}

// The tool state is passed to begin, extend and commit anew instead of being kept by the test's
// session, so a gesture here hands the same state to all its calls.
TEST(BoardDraft, StrokesAndShapes) {
  const MeetBoardToolState pen;
  MeetBoardDraftSession draft;
  draft.begin({0.4, 0.5}, pen);
  ASSERT_TRUE(draft.preview().has_value());
  EXPECT_EQ(draft.preview()->id(), "draft");
  EXPECT_EQ(draft.preview()->points(), (MeetBoardPoints{{0.4, 0.5}, {0.4, 0.5}}));  // a dot shows at once
  // The return value is the point after limiting: x 1.5 becomes 1 and y -0.5 becomes 0.
  EXPECT_EQ(draft.extend({1.5, -0.5}, pen), QPointF(1, 0));  // limited to the board
  // A pen click commits one dot.
  MeetBoardDraftSession click;
  click.begin({0.3, 0.3}, pen);
  const auto dot = click.commit(pen);
  ASSERT_TRUE(dot && dot->size() == 1);
  // One begin without an extend still yields two equal points, so a dot has the same two-point
  // form as the shortest line.
  EXPECT_EQ(elementOf(dot->at(0)).points(), (MeetBoardPoints{{0.3, 0.3}, {0.3, 0.3}}));
  EXPECT_EQ(dot->at(0).value("type"), "stroke");
  // A commit also empties the session; otherwise the preview would stay on screen beside the
  // posted stroke.
  EXPECT_TRUE(click.isEmpty());
  EXPECT_FALSE(click.preview().has_value());

  // The highlighter draws in its translucent ink and wider.
  const MeetBoardToolState highlighter = pen.withTool(MeetBoardTool::highlighter);
  MeetBoardDraftSession marker;
  marker.begin({0.1, 0.1}, highlighter);
  marker.extend({0.2, 0.1}, highlighter);
  // The colour is ARGB: alpha 0x59 is 89 of 255, about 35 percent. The committed element must
  // carry the same value as the preview, or the mark would change its look on release.
  EXPECT_EQ(marker.preview()->color(), 0x59D97706u);
  EXPECT_DOUBLE_EQ(marker.preview()->width(), 12);
  const auto marked = marker.commit(highlighter);
  ASSERT_TRUE(marked.has_value());
  EXPECT_EQ(marked->at(0).value("type"), "highlighter");
  EXPECT_EQ(elementOf(marked->at(0)).color(), 0x59D97706u);

  // A shape keeps its first and latest point; too short a drag draws nothing.
  const MeetBoardToolState rect = pen.withTool(MeetBoardTool::rectangle);
  MeetBoardDraftSession shape;
  shape.begin({0.2, 0.2}, rect);
  shape.extend({0.3, 0.3}, rect);
  // For a shape the latest point replaces the one before it: (0.3, 0.3) gives way to (0.5, 0.4),
  // whereas a pen stroke collects its points.
  shape.extend({0.5, 0.4}, rect);
  EXPECT_EQ(shape.points(), (MeetBoardPoints{{0.2, 0.2}, {0.5, 0.4}}));
  const auto drawn = shape.commit(rect);
  ASSERT_TRUE(drawn && drawn->size() == 1);
  EXPECT_EQ(drawn->at(0).value("type"), "shape");
  EXPECT_EQ(elementOf(drawn->at(0)).kind(), MeetBoardKind::rectangle);
  MeetBoardDraftSession tiny;
  tiny.begin({0.2, 0.2}, rect);
  // The drag covers 0.0015 of the board's width, which is under the minimum for a shape.
  tiny.extend({0.2015, 0.2}, rect);
  EXPECT_FALSE(tiny.commit(rect).has_value());
  MeetBoardDraftSession clickShape;
  // A click with a shape tool posts nothing, unlike a pen click, which leaves a dot.
  clickShape.begin({0.2, 0.2}, rect);
  EXPECT_FALSE(clickShape.commit(rect).has_value());

  // Without a kind (select) there is nothing to commit; abandon drops the stroke.
  MeetBoardDraftSession none;
  // A begin with a tool that has no element kind is harmless; the outcome shows at commit, which
  // returns no operations.
  none.begin({0.2, 0.2}, pen.withTool(MeetBoardTool::select));
  EXPECT_FALSE(none.commit(pen.withTool(MeetBoardTool::select)).has_value());
  MeetBoardDraftSession dropped;
  dropped.begin({0.2, 0.2}, pen);
  dropped.extend({0.3, 0.3}, pen);
  dropped.abandon();
  EXPECT_TRUE(dropped.isEmpty());
  EXPECT_FALSE(dropped.commit(pen).has_value());
}

// Builds a stroke of n points with t = i / n, so t starts at 0 and stops one step short of 1. With
// n = 4 the short form gives x = 0, 0.25, 0.5 and 0.75. With n = 1000 the first five points all
// round to x = 0, so neighbours may coincide and the tests have to count points, not positions.
MeetBoardPoints strokeOf(int n, bool longCoordinates) {
  MeetBoardPoints points;
  for (int i = 0; i < n; ++i) {
    const double t = double(i) / std::max(1, n);
    // The tiny offsets and the sine give coordinates with long decimal expansions, so a point
    // takes far more bytes of JSON than one rounded to two decimals. This lets a fixture reach the
    // byte limit with fewer points.
    points.append(longCoordinates ? QPointF(0.1 + 0.8 * t + 1.234567890123e-9, 0.5 + 0.3 * std::sin(i) + 9.87654321e-10)
                                  : QPointF(std::round(t * 100) / 100, 0.5));
  }
  return points;
}

TEST(BoardBatching, ChunkingFixtureTable) {
  const QJsonObject fixture = wbtest::fixture("batching.json").toObject();
  for (const QJsonValue& value : fixture.value("chunking").toArray()) {
    const QJsonObject c = value.toObject();
    SCOPED_TRACE(c.value("name").toString().toStdString());
    // Short coordinates keep the JSON small, so that the split into elements can be looked at
    // without the loss of points to thinning.
    const MeetBoardPoints points = strokeOf(c.value("points").toInt(), false);
    const MeetBoardOperations operations = meetBoardFreehandOperations(points, MeetBoardKind::pen, 0xFF000000, 4);
    QJsonArray sizes;
    for (const QJsonObject& operation : operations) sizes.append(elementOf(operation).points().size());
    // Compared as arrays, so the order of the element sizes counts as well as their values.
    EXPECT_EQ(sizes, c.value("elements").toArray());
    // Consecutive elements share their boundary point; together they are the stroke.
    MeetBoardPoints joined;
    for (const QJsonObject& operation : operations) {
      const MeetBoardPoints part = elementOf(operation).points();
      if (!joined.isEmpty()) EXPECT_EQ(part.front(), joined.back());
      // The first part is taken whole and later parts without their first point, which repeats the
      // last one of the part before. Parts of m and n points thus join to m + n - 1.
      joined.append(joined.isEmpty() ? part : part.mid(1));
    }
    // Strokes of no point or one point are checked by their element sizes alone.
    if (points.size() > 1) EXPECT_EQ(joined, points);
  }
}

TEST(BoardBatching, FittingFixtureTable) {
  const QJsonObject fixture = wbtest::fixture("batching.json").toObject();
  for (const QJsonValue& value : fixture.value("fitting").toArray()) {
    const QJsonObject c = value.toObject();
    SCOPED_TRACE(c.value("name").toString().toStdString());
    const MeetBoardPoints points = strokeOf(c.value("points").toInt(), c.value("long").toBool());
    const MeetBoardOperations operations = meetBoardFreehandOperations(points, MeetBoardKind::pen, 0xFF000000, 4);
    qsizetype distinct = 0;
    for (const QJsonObject& operation : operations) distinct += elementOf(operation).points().size();
    // Neighbouring elements share a point, so the plain sum counts it twice: three elements have
    // two shared points and the sum is two too high. The guard is needed because without
    // operations size() - 1 is -1, and the count would come out as 1 instead of 0.
    if (!operations.isEmpty()) distinct -= operations.size() - 1;
    EXPECT_EQ(distinct, c.value("distinctPoints").toInt());
    // Both limits must hold for the same batch: the number of operations and the size of their
    // JSON.
    EXPECT_LE(operations.size(), kMeetBoardBatchOperations);
    EXPECT_LE(meetBoardJsonSize(operations), kMeetBoardBatchBytes);
    if (c.value("long").toBool() && !operations.isEmpty()) {
      // The ends of the stroke are kept.
      EXPECT_EQ(elementOf(operations.front()).points().front(), points.front());
      EXPECT_EQ(elementOf(operations.back()).points().back(), points.back());
    }
  }
}

TEST(BoardBatching, ThinningSlicingAndEraseGroupsFixtureTables) {
  const QJsonObject fixture = wbtest::fixture("batching.json").toObject();
  for (const QJsonValue& value : fixture.value("thinning").toArray()) {
    const QJsonObject c = value.toObject();
    MeetBoardPoints points;
    // The x coordinate is the point's own index, so the survivors of the thinning can be read back
    // as the indices that were kept.
    for (int i = 0; i < c.value("points").toInt(); ++i) points.append(QPointF(i, 0));
    QJsonArray indices;
    for (const QPointF& p : meetBoardThinPoints(points)) indices.append(int(p.x()));
    EXPECT_EQ(indices, c.value("indices").toArray()) << c.value("points").toInt() << " points";
  }
  for (const QJsonValue& value : fixture.value("slicing").toArray()) {
    const QJsonObject c = value.toObject();
    SCOPED_TRACE(c.value("name").toString().toStdString());
    MeetBoardOperations operations;
    for (int i = 0; i < c.value("count").toInt(); ++i) {
      // The padding sets how large an operation's JSON is. Fixtures can therefore make either the
      // count of operations or their bytes decide where a batch ends.
      operations.append(MeetBoardElement(QString::number(i), MeetBoardKind::text, {{0.1, 0.1}}, 0xFF000000, 4,
                                         QString(c.value("padding").toInt(), 'x'))
                            .toOperation());
    }
    const MeetBoardBatches batches = meetBoardSliceOperations(operations);
    QJsonArray sizes;
    MeetBoardOperations joined;
    for (const MeetBoardOperations& batch : batches) {
      sizes.append(batch.size());
      joined.append(batch);
      // A batch of one is exempt from the byte limit: operations are not cut up, so one that is
      // too large by itself still has to go out, alone.
      if (batch.size() > 1) EXPECT_LE(meetBoardJsonSize(batch), kMeetBoardBatchBytes);
    }
    EXPECT_EQ(sizes, c.value("batches").toArray());
    EXPECT_EQ(joined, operations);  // nothing lost, order kept
  }
  for (const QJsonValue& value : fixture.value("eraseGroups").toArray()) {
    const QJsonObject c = value.toObject();
    QStringList ids;
    for (int i = 0; i < c.value("ids").toInt(); ++i) ids.append(QString::number(i));
    const MeetBoardBatches batches = meetBoardEraseBatches(ids);
    QJsonArray sizes;
    QStringList joined;
    for (const MeetBoardOperations& batch : batches) {
      // One erase operation per batch is also what lets erasedIds, which looks at the first
      // operation, see the whole batch.
      EXPECT_EQ(batch.size(), 1);
      EXPECT_EQ(batch.at(0).value("type"), "erase");
      sizes.append(erasedIds(batch).size());
      joined.append(erasedIds(batch));
    }
    EXPECT_EQ(sizes, c.value("groups").toArray());
    EXPECT_EQ(joined, ids);
  }
}

// The session holds one text at a time. beginAt opens a new one, editExisting opens one that is on
// the board, and commit closes either; a commit with nothing open returns no operations.
TEST(BoardTextSession, CommitsEditsAndErases) {
  MeetBoardTextSession session;
  EXPECT_FALSE(session.commit("nothing open").has_value());
  session.beginAt({0.3, 0.4}, 0xFF111111, 6);
  // An absent width leaves the width alone, so the text keeps the 6 given to beginAt while its
  // colour changes.
  session.restyle(0xFF222222, std::nullopt);
  const auto created = session.commit("  Agenda  ");
  ASSERT_TRUE(created && created->size() == 1);
  const MeetBoardElement text = elementOf(created->at(0));
  EXPECT_EQ(created->at(0).value("type"), "text");
  // The surrounding spaces are trimmed before posting.
  EXPECT_EQ(text.text(), "Agenda");
  EXPECT_EQ(text.color(), 0xFF222222u);
  EXPECT_DOUBLE_EQ(text.width(), 6);
  EXPECT_EQ(text.points(), (MeetBoardPoints{{0.3, 0.4}}));
  EXPECT_FALSE(session.isOpen());
  session.restyle(0xFF333333, 9);  // closed: nothing changes
  EXPECT_EQ(session.color(), 0xFF222222u);

  // Spaces for a new text post nothing; for an edited text they erase it.
  session.beginAt({0.1, 0.1}, 0xFF000000, 4);
  EXPECT_FALSE(session.commit("   ").has_value());
  session.editExisting(text);
  EXPECT_EQ(session.editingId(), text.id());
  // A line break counts as blank too, so this text trims to nothing.
  const auto erased = session.commit(" \n ");
  ASSERT_TRUE(erased.has_value());
  EXPECT_EQ(erasedIds(*erased), QStringList{text.id()});

  // Editing replaces in place (same id); a long text is cut to 1000 code units.
  session.editExisting(text);
  const auto edited = session.commit(QString(1500, 'y'));
  ASSERT_TRUE(edited.has_value());
  EXPECT_EQ(elementOf(edited->at(0)).id(), text.id());
  EXPECT_EQ(elementOf(edited->at(0)).text().size(), 1000);
  session.beginAt({0.1, 0.1}, 0xFF000000, 4);
  // The emoji takes two UTF-16 code units, which makes 1001 in all. A plain cut at 1000 would keep
  // half of the surrogate pair, so the whole emoji is dropped and 999 units remain.
  const auto emoji = session.commit(QString(999, 'z') + QString::fromUtf16(u"\U0001F600"));
  EXPECT_EQ(elementOf(emoji->at(0)).text(), QString(999, 'z'));
}

// One session serves all the gestures below, because the selection outlives commit and decides
// what the next press does. A begin or deleteOperations changes it, and so can pruneMissing.
TEST(BoardSelectSession, SelectsMovesAndResizes) {
  const QSizeF view(1280, 720);
  const MeetBoardCamera camera;
  const MeetBoardElement bottom("bottom", MeetBoardKind::rectangle, {{0.2, 0.2}, {0.6, 0.6}}, 0xFF000000, 4);
  const MeetBoardElement top("top", MeetBoardKind::ellipse, {{0.3, 0.3}, {0.5, 0.5}}, 0xFF000000, 4);
  const MeetBoardElement label("label", MeetBoardKind::text, {{0.7, 0.7}}, 0xFF000000, 4, "Note");
  // Later elements lie on top. The point (0.4, 0.4) is inside both bottom and top, and top wins by
  // its place in this list.
  const MeetBoardElements elements{bottom, top, label};
  // begin takes the pointer twice, in view pixels and in board coordinates. Deriving one from the
  // other keeps the two in agreement.
  auto local = [&](QPointF w) { return camera.localFromWorld(w, view); };

  MeetBoardSelectSession select;
  // The topmost element under the point, interiors included.
  select.begin(camera, elements, local({0.4, 0.4}), view, {0.4, 0.4});
  EXPECT_EQ(select.selectedId(), "top");
  EXPECT_EQ(select.mode(), MeetBoardSelectMode::move);
  EXPECT_FALSE(select.commit().has_value());  // a click posts nothing
  select.begin(camera, elements, local({0.4, 0.4}), view, {0.4, 0.4});
  select.move({0.5, 0.45});
  // move takes the pointer's position, not a step. Back at the start the total shift is zero, so
  // there is no change to post.
  select.move({0.4, 0.4});  // and back to the start
  EXPECT_FALSE(select.commit().has_value());
  select.begin(camera, elements, local({0.4, 0.4}), view, {0.4, 0.4});
  select.move({0.5, 0.45});
  const auto moved = select.commit();
  ASSERT_TRUE(moved.has_value());
  const MeetBoardElement movedTop = elementOf(moved->at(0));
  EXPECT_EQ(movedTop.id(), "top");
  // The shift is the last position minus the first, (0.1, 0.05), added to both corners: (0.3, 0.3)
  // becomes (0.4, 0.35) and (0.5, 0.5) becomes (0.6, 0.55).
  wbtest::expectPoints(movedTop.points(), {{0.4, 0.35}, {0.6, 0.55}});
  EXPECT_EQ(select.selectedId(), "top");  // still selected after the move

  // Dragging the top-left handle past the bottom-right corner mirrors the box.
  const MeetBoardElements afterMove{bottom, movedTop, label};
  const MeetBoardBox frame = movedTop.bounds();
  // Handles are pressed 6 pixels outside the corner, diagonally. They are numbered, with 0 at the
  // top left and 3 at the bottom right; -1 means that no handle was hit.
  const QPointF handle = local(frame.topLeft()) - QPointF(6, 6);
  EXPECT_EQ(MeetBoardSelectSession::handleAt(handle, movedTop, camera, view), 0);
  EXPECT_EQ(MeetBoardSelectSession::handleAt(local(frame.bottomRight()) + QPointF(6, 6), movedTop, camera, view), 3);
  EXPECT_EQ(MeetBoardSelectSession::handleAt(local({0.5, 0.45}), movedTop, camera, view), -1);
  // The press lies outside top but inside bottom. It resizes top because the handles of the
  // selected element are tried before the elements under the pointer; the other order would select
  // bottom.
  select.begin(camera, afterMove, handle, view, camera.worldFromLocal(handle, view));
  EXPECT_EQ(select.mode(), MeetBoardSelectMode::resize);
  EXPECT_EQ(select.handle(), 0);
  select.resize({0.8, 0.9});
  const auto resized = select.commit();
  ASSERT_TRUE(resized.has_value());
  // The opposite corner (0.6, 0.55) stays fixed and the dragged one lands on (0.8, 0.9). The old
  // top-left corner has crossed over, so the fixed point is now the top left.
  wbtest::expectPoints(elementOf(resized->at(0)).points(), {{0.6, 0.55}, {0.8, 0.9}});

  // Text shows no handles: pressing on its corner moves it instead.
  select.begin(camera, afterMove, local({0.71, 0.71}), view, {0.71, 0.71});
  EXPECT_EQ(select.selectedId(), "label");
  const QPointF textCorner = local(label.bounds().topLeft()) - QPointF(6, 6);
  // Ends the click but keeps label selected, so that the next press really tests the corner of a
  // selected text.
  select.commit();
  select.begin(camera, afterMove, textCorner, view, camera.worldFromLocal(textCorner, view));
  EXPECT_NE(select.mode(), MeetBoardSelectMode::resize);

  // Nothing under the point clears the selection; deleting erases the selected element.
  select.begin(camera, afterMove, local({0.95, 0.05}), view, {0.95, 0.05});
  EXPECT_FALSE(select.selectedId().has_value());
  EXPECT_FALSE(select.deleteOperations().has_value());
  // x = 0.21 is just inside bottom and well to the left of the moved top, which starts at 0.4.
  select.begin(camera, afterMove, local({0.21, 0.4}), view, {0.21, 0.4});
  EXPECT_EQ(select.selectedId(), "bottom");
  select.commit();
  // The result tells whether the selection was dropped: false while bottom is in the list, true
  // once the list no longer has it.
  EXPECT_FALSE(select.pruneMissing(afterMove));
  EXPECT_TRUE(select.pruneMissing({top, label}));
  EXPECT_FALSE(select.selectedId().has_value());
  select.begin(camera, afterMove, local({0.21, 0.4}), view, {0.21, 0.4});
  select.commit();
  const auto deleted = select.deleteOperations();
  ASSERT_TRUE(deleted.has_value());
  EXPECT_EQ(erasedIds(*deleted), QStringList{"bottom"});
  // Deleting clears the selection at once, without waiting for the element to leave the document.
  EXPECT_FALSE(select.selectedId().has_value());
}

TEST(BoardEraseSession, CutsStrokesAndCommitsRewritesThenErases) {
  const MeetBoardElement horizontal("h", MeetBoardKind::pen, {{0.1, 0.5}, {0.3, 0.5}, {0.5, 0.5}, {0.7, 0.5}, {0.9, 0.5}},
                                    0xFF000000, 4);
  const MeetBoardElement vertical("v", MeetBoardKind::highlighter, {{0.5, 0.1}, {0.5, 0.3}, {0.5, 0.5}, {0.5, 0.7}, {0.5, 0.9}},
                                  0x59D97706, 12);
  const MeetBoardElement box("box", MeetBoardKind::rectangle, {{0.45, 0.45}, {0.55, 0.55}}, 0xFF000000, 4);
  const MeetBoardElement far("far", MeetBoardKind::line, {{0.05, 0.05}, {0.1, 0.1}}, 0xFF000000, 4);
  const MeetBoardElements elements{horizontal, vertical, box, far};

  MeetBoardEraseSession erase;
  // One sweep over the crossing cuts both strokes and removes the box it touches.
  EXPECT_TRUE(erase.sweep(elements, {0.5, 0.5}, 0.05));
  EXPECT_EQ(erase.cutsOf("h").size(), 2);
  EXPECT_EQ(erase.cutsOf("v").size(), 2);
  EXPECT_EQ(erase.erased(), QStringList{"box"});
  // Hidden are the cut elements as well as the erased ones, since the fragments are drawn in place
  // of the cut ones.
  EXPECT_EQ(erase.hidden(), (QSet<QString>{"h", "v", "box"}));
  // Sweeping again over the erased part changes nothing.
  EXPECT_FALSE(erase.sweep(elements, {0.5, 0.5}, 0.05));

  const MeetBoardElements& fragments = erase.fragments(elements);
  QStringList ids;
  for (const MeetBoardElement& f : fragments) ids.append(f.id());
  // Run 0 keeps the element's id and the next run gets a suffix. These ids serve the fragments
  // during the gesture; SecondPiecesGetNewIds shows that a commit gives the second piece a fresh
  // id.
  EXPECT_EQ(ids, (QStringList{"h", "h#1", "v", "v#1"}));
  EXPECT_EQ(fragments[3].color(), 0x59D97706u);
  EXPECT_TRUE(meetBoardSameList(fragments, erase.fragments(elements)));  // unchanged: the same list

  // A sweep from the last point onwards: the rest of the left half of h goes.
  EXPECT_TRUE(erase.sweep(elements, {0.1, 0.5}, 0.05));
  // The path runs from (0.5, 0.5) to (0.1, 0.5) and takes the points at 0.3 and 0.1, leaving the
  // run from 0.7 to 0.9.
  EXPECT_EQ(erase.cutsOf("h").size(), 1);

  // The stroke v left the document (someone deleted it) before the release: its rewrite is
  // skipped; erased ids are sent either way.
  const MeetBoardBatches batches = erase.commit({horizontal, far});
  // Rewrites come first, erases second. The list passed in lacks box as well, yet its id is still
  // sent.
  ASSERT_EQ(batches.size(), 2);
  ASSERT_EQ(batches[0].size(), 1);
  const MeetBoardElement rewritten = elementOf(batches[0][0]);
  EXPECT_EQ(rewritten.id(), "h");  // run 0 keeps the id, in place
  wbtest::expectPoints(rewritten.points(), {{0.7, 0.5}, {0.9, 0.5}});
  EXPECT_EQ(erasedIds(batches[1]), QStringList{"box"});
  EXPECT_TRUE(erase.isEmpty());
  // The first commit reset the session, so committing again yields no batch even with the full
  // element list.
  EXPECT_TRUE(erase.commit(elements).isEmpty());
}

TEST(BoardEraseSession, SecondPiecesGetNewIds) {
  const MeetBoardElement stroke("s", MeetBoardKind::pen, {{0.1, 0.5}, {0.3, 0.5}, {0.5, 0.5}, {0.7, 0.5}, {0.9, 0.5}},
                                0xFF000000, 4);
  MeetBoardEraseSession erase;
  erase.sweep({stroke}, {0.5, 0.5}, 0.05);
  const MeetBoardBatches batches = erase.commit({stroke});
  ASSERT_EQ(batches.size(), 1);
  // Both halves travel in one batch, so the first never arrives without the second.
  ASSERT_EQ(batches[0].size(), 2);
  EXPECT_EQ(elementOf(batches[0][0]).id(), "s");
  EXPECT_NE(elementOf(batches[0][1]).id(), "s");
  // 36 characters is the length of a UUID written with hyphens and without braces.
  EXPECT_EQ(elementOf(batches[0][1]).id().size(), 36);
}

TEST(BoardEraseSession, ErasesCharactersOfTexts) {
  const MeetBoardElement text("t", MeetBoardKind::text, {{0.2, 0.3}}, 0xFF111827, 4, "ab\ncd");
  const QList<MeetBoardTextCluster>& c = text.textClusters();
  // The line break forms no cluster: 0 and 1 are a and b, 2 and 3 are c and d.
  ASSERT_EQ(c.size(), 4);
  auto centre = [](const MeetBoardTextCluster& k) {
    return QPointF((k.rect.left + k.rect.right) / 2, (k.rect.top + k.rect.bottom) / 2);
  };
  MeetBoardEraseSession erase;
  // Erasing the whole first line leaves the second as a text of its own.
  EXPECT_TRUE(erase.sweep({text}, centre(c[0]), 0.0005));
  EXPECT_TRUE(erase.sweep({text}, centre(c[1]), 0.0005));
  EXPECT_EQ(erase.erasedCharactersOf("t"), (QSet<int>{0, 1}));
  const MeetBoardElements fragments = erase.fragments({text});
  ASSERT_EQ(fragments.size(), 1);
  EXPECT_EQ(fragments[0].text(), "cd");
  // The remaining text is anchored at the top left of its first surviving character. With the old
  // anchor the second line would jump up into the place of the erased one.
  EXPECT_EQ(fragments[0].points().front(), c[2].rect.topLeft());
  MeetBoardBatches batches = erase.commit({text});
  ASSERT_EQ(batches.size(), 1);
  EXPECT_EQ(batches[0][0].value("type"), "text");
  EXPECT_EQ(elementOf(batches[0][0]).text(), "cd");
  EXPECT_EQ(elementOf(batches[0][0]).id(), "t");

  // Erasing every character removes the element.
  erase.sweep({text}, {0.0, centre(c[0]).y()}, 0.0005);
  erase.sweep({text}, {1.0, centre(c[0]).y()}, 0.0005);
  erase.sweep({text}, {1.0, centre(c[2]).y()}, 0.0005);
  EXPECT_TRUE(erase.erased().isEmpty());
  erase.sweep({text}, {0.0, centre(c[2]).y()}, 0.0005);
  EXPECT_EQ(erase.erased(), QStringList{"t"});
  batches = erase.commit({text});
  ASSERT_EQ(batches.size(), 1);
  EXPECT_EQ(erasedIds(batches[0]), QStringList{"t"});
}

TEST(BoardEraseSession, ManyWholeElementsGoInGroupsOfAHundred) {
  MeetBoardElements elements;
  for (int i = 0; i < 250; ++i) {
    // x runs from 0.1 to 0.8968 in steps of 0.0032, so one horizontal sweep at y = 0.5 crosses all
    // 250 lines.
    const double x = 0.1 + 0.8 * i / 250.0;
    elements.append(MeetBoardElement(QString::number(i), MeetBoardKind::line, {{x, 0.4}, {x, 0.6}}, 0xFF000000, 2));
  }
  // The sweep takes the middle point (0.05, 0.5). The last two points remain as a run, so this
  // stroke is rewritten rather than erased.
  elements.append(MeetBoardElement("cut", MeetBoardKind::pen, {{0.05, 0.45}, {0.05, 0.5}, {0.05, 0.55}, {0.02, 0.55}}, 0xFF000000, 2));
  MeetBoardEraseSession erase;
  // Touches nothing, as the nearest element is at x = 0.05; it sets the start of the path for the
  // next sweep.
  erase.sweep(elements, {0.0, 0.5}, 0.01);
  EXPECT_TRUE(erase.sweep(elements, {1.0, 0.5}, 0.01));
  const MeetBoardBatches batches = erase.commit(elements);
  ASSERT_EQ(batches.size(), 4);
  EXPECT_EQ(batches[0].at(0).value("type"), "stroke");  // the rewrite of the cut stroke first
  EXPECT_EQ(erasedIds(batches[1]).size(), 100);
  EXPECT_EQ(erasedIds(batches[2]).size(), 100);
  EXPECT_EQ(erasedIds(batches[3]).size(), 50);
  EXPECT_EQ(erasedIds(batches[1]).front(), "0");
}

TEST(BoardEraseSession, HitAlongTheSweepAndSameRuns) {
  const MeetBoardElement line("l", MeetBoardKind::line, {{0.5, 0.0}, {0.5, 1.0}}, 0xFF000000, 1);
  // A fast sweep jumps over the line between two pointer events; the steps along it still hit.
  EXPECT_TRUE(MeetBoardEraseSession::hitAlongSweep(line, {0.1, 0.5}, {0.9, 0.5}, 0.01));
  // The sweep ends at 0.3, which is 0.2 short of the line and far beyond the radius.
  EXPECT_FALSE(MeetBoardEraseSession::hitAlongSweep(line, {0.1, 0.5}, {0.3, 0.5}, 0.01));
  // Runs are compared by how many there are and how many points they have; the coordinates play no
  // part.
  EXPECT_TRUE(MeetBoardEraseSession::sameRuns({{{0, 0}, {1, 1}}}, {{{5, 5}, {6, 6}}}));
  EXPECT_FALSE(MeetBoardEraseSession::sameRuns({{{0, 0}, {1, 1}}}, {{{5, 5}, {6, 6}, {7, 7}}}));
  EXPECT_FALSE(MeetBoardEraseSession::sameRuns({{{0, 0}, {1, 1}}}, {}));
}

TEST(BoardPresenceSender, FixtureTable) {
  for (const QJsonValue& value : wbtest::fixture("presence.json").toArray()) {
    const QJsonObject c = value.toObject();
    SCOPED_TRACE(c.value("name").toString().toStdString());
    qint64 now = 0;
    QList<QJsonObject> sent;
    MeetBoardPresenceSender::Callback callback;
    // Without the flag the callback stays empty, which checks that the sender also works with
    // nobody listening.
    if (c.value("callback").toBool()) callback = [&sent](const QJsonObject& m) { sent.append(m); };
    MeetBoardPresenceSender sender(callback, [&now] { return now; });
    const MeetBoardToolState state = MeetBoardToolState().withTool(toolNamed(c.value("tool").toString()));
    QJsonArray moveResults;
    for (const QJsonValue& event : c.value("events").toArray()) {
      const QJsonArray e = event.toArray();
      // The sender reads the clock through a reference to now, so the time must be set before the
      // event is delivered.
      now = e[1].toInteger();
      const QString kind = e[0].toString();
      if (kind == "start") sender.start(state, {0.25, 0.5}, "gesture-1");
      if (kind == "move") moveResults.append(sender.maybeMove(state, {0.3, 0.5}));
      if (kind == "end") sender.end(state, QPointF(0.35, 0.5));
      if (kind == "endWithoutPoint") sender.end(state, std::nullopt);
    }
    EXPECT_EQ(moveResults, c.value("moveResults").toArray());
    QJsonArray phases;
    for (const QJsonObject& m : sent) {
      phases.append(m.value("phase"));
      EXPECT_EQ(m.keys().size(), 6);
      EXPECT_EQ(m.value("gestureId"), "gesture-1");
      EXPECT_EQ(m.value("tool"), c.value("tool"));
      // An opaque colour such as 0xFF000000 is 4278190080, too large for a signed 32-bit number,
      // so it is read and compared as 64 bits.
      EXPECT_EQ(m.value("color").toInteger(), qint64(quint32(state.inkColor())));
      EXPECT_EQ(m.value("width").toDouble(), state.inkWidth());
    }
    EXPECT_EQ(phases, c.value("phases").toArray());
    // Once an end has gone out the gesture is over and its id must be cleared.
    EXPECT_FALSE(sender.gestureId().has_value() && c.value("phases").toArray().contains("end"));
  }
}

TEST(BoardPresenceSender, AtMostOneMovePerEightyMilliseconds) {
  qint64 now = 0;
  int moves = 0;
  MeetBoardPresenceSender sender([&moves](const QJsonObject& m) { moves += m.value("phase") == "move"; },
                                 [&now] { return now; });
  const MeetBoardToolState pen;
  sender.start(pen, {0.1, 0.1}, newMeetBoardId());
  // The loop variable is the sender's clock. Calls come every 3 ms, so the first one at least 80
  // ms after a sent move is 81 ms later. A move sent at 1 gives 13 by 1000; if the start counts as
  // the last send, the first goes at 82 and there are 12.
  for (now = 1; now <= 1000; now += 3) sender.maybeMove(pen, {0.1 + now / 2000.0, 0.1});
  sender.end(pen, QPointF(0.6, 0.1));
  EXPECT_GE(moves, 12);
  EXPECT_LE(moves, 13);
  // Coordinates are written within the board even when the pointer is not.
  QJsonObject last;
  MeetBoardPresenceSender outside([&last](const QJsonObject& m) { last = m; }, [&now] { return now; });
  outside.start(pen, {1.5, -0.5}, "g");
  EXPECT_EQ(last.value("point").toArray(), (QJsonArray{1.0, 0.0}));
}

TEST(BoardPresence, ReadsLivePenPointsLeniently) {
  const MeetWhiteboardPresence full = MeetWhiteboardPresence::fromJson(QJsonObject{
      {"gestureId", "g"}, {"participantId", 42}, {"participantName", "Ada"}, {"point", QJsonArray{0.2, "0.3"}},
      {"color", 1507424006.0}, {"width", "12"}, {"tool", "highlighter"}});
  EXPECT_EQ(full.participantId, "42");
  EXPECT_EQ(full.point, QPointF(0.2, 0.3));
  EXPECT_TRUE(full.hasPoint);
  EXPECT_EQ(full.color, 0x59D97706u);
  EXPECT_DOUBLE_EQ(full.width, 12);
  const MeetWhiteboardPresence empty = MeetWhiteboardPresence::fromJson(QJsonObject{});
  EXPECT_EQ(empty.participantName, "Participant");
  EXPECT_EQ(empty.point, QPointF(0, 0));
  // A missing point counts as (0, 0) and as present, while a point with one coordinate counts as
  // absent.
  EXPECT_TRUE(empty.hasPoint);
  EXPECT_EQ(empty.color, kMeetBoardDefaultColor);
  EXPECT_DOUBLE_EQ(empty.width, 4);
  EXPECT_FALSE(MeetWhiteboardPresence::fromJson(QJsonObject{{"point", QJsonArray{0.5}}}).hasPoint);
}

}  // namespace
