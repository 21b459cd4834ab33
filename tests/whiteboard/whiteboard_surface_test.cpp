// The whiteboard surface and its toolbar over a controller of their own: the rail's column
// rules, what pointer, key and text input post (or do not post), and long strokes that are
// split rather than dropped.
#include <QApplication>
#include <QJsonArray>
#include <QKeyEvent>
#include <QWheelEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <cmath>
#include <gtest/gtest.h>

#include "tesmo_meet/src/rules/meet_theme.h"
#include "tesmo_meet/src/whiteboard/ui/meet_board_pickers.h"
#include "tesmo_meet/src/whiteboard/ui/meet_whiteboard_toolbar.h"
#include "tesmo_meet/src/whiteboard/ui/meet_whiteboard_view.h"
#include "tests/support/test_env.h"

namespace {

using namespace tesmo::meet;

TEST(WhiteboardRailTest, TidyAndColumnsFollowTheRailRules) {
  QWidget a, b, c;
  const MeetRailItem A{&a}, B{&b}, C{&c}, rule{};
  EXPECT_EQ(meetRailTidy({rule, A, rule, rule, B, rule}), (QList<MeetRailItem>{A, rule, B}));
  EXPECT_TRUE(meetRailTidy({rule}).isEmpty());
  // 100 high: A and B fill 84, the rule would fit (97), C would not (139): C starts column two
  // and the first column loses its trailing rule.
  const auto columns = meetRailColumns({A, B, rule, C}, 100);
  ASSERT_EQ(columns.size(), 2);
  EXPECT_EQ(columns[0], (QList<MeetRailItem>{A, B}));
  EXPECT_EQ(columns[1], (QList<MeetRailItem>{C}));
  // An item taller than the column still gets one.
  EXPECT_EQ(meetRailColumns({A, B}, 10).size(), 2);
}

TEST(WhiteboardRailTest, ZoomShowsARoundedPercentage) {
  MeetWhiteboardToolbar bar;
  for (const auto& [scale, text] : std::vector<std::pair<double, QString>>{{0.5, "50%"}, {1.0, "100%"}, {1.2345, "123%"}}) {
    MeetWhiteboardToolbarInputs in;
    in.scale = scale;
    bar.setInputs(in);
    EXPECT_EQ(bar.zoomText(), text);
    QString shown;
    for (QLabel* label : bar.findChildren<QLabel*>(QStringLiteral("meetBoardZoom")))
      if (!label->isHidden()) shown = label->text();
    EXPECT_EQ(shown, text);
  }
}

TEST(WhiteboardRailTest, BarFormMoreMenuListsHiddenToolsAndWidths) {
  MeetWhiteboardToolbar bar;
  MeetWhiteboardToolbarInputs in;
  in.railForm = false;
  in.compact = true;
  in.canManage = true;
  in.canExport = true;
  in.canPresent = true;
  in.presentingBusy = true;
  bar.setInputs(in);
  const QStringList entries = bar.moreEntries();
  ASSERT_GE(entries.size(), 6);
  EXPECT_EQ(entries.mid(0, 6), (QStringList{"Highlighter", "Text", "Rectangle", "Circle", "Line", "Arrow"}));
  EXPECT_TRUE(entries.contains("Present to all"));
  EXPECT_TRUE(entries.contains("Export as PNG"));
  EXPECT_EQ(entries.last(), QStringLiteral("Clear whiteboard"));

  std::optional<MeetBoardToolState> chosen;
  QObject::connect(&bar, &MeetWhiteboardToolbar::toolsChanged, [&](const MeetBoardToolState& s) { chosen = s; });
  bar.chooseMore(QStringLiteral("Circle"));
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->tool, MeetBoardTool::ellipse);
  EXPECT_EQ(chosen->shape, MeetBoardTool::ellipse);
  in.tools = MeetBoardToolState{}.withTool(MeetBoardTool::eraser);
  bar.setInputs(in);
  bar.chooseMore(QStringLiteral("width:8"));
  EXPECT_EQ(chosen->eraserWidth, 8);
}

TEST(WhiteboardRailTest, ANewThemeRecoloursTheButtons) {
  const QPalette was = QApplication::palette();
  QPalette light = was;
  light.setColor(QPalette::Window, Qt::white);
  QPalette dark = was;
  dark.setColor(QPalette::Window, QColor(20, 20, 30));
  QApplication::setPalette(light);
  auto* bar = new MeetWhiteboardToolbar;
  std::unique_ptr<QWidget> scope(MeetTheme::wrap(bar));
  MeetWhiteboardToolbarInputs in;
  in.canUndo = true;
  bar->setInputs(in);
  const auto textColour = [](const MeetColors& colors) { return QColor::fromRgba(colors.text).name(QColor::HexArgb); };
  ASSERT_NE(bar->button("Undo"), nullptr);
  EXPECT_TRUE(bar->button("Undo")->styleSheet().contains(textColour(MeetColors::light())));
  QApplication::setPalette(dark);
  QCoreApplication::processEvents();
  ASSERT_NE(bar->button("Undo"), nullptr);
  EXPECT_TRUE(bar->button("Undo")->styleSheet().contains(textColour(MeetColors::dark())))
      << bar->button("Undo")->styleSheet().toStdString();
  QApplication::setPalette(was);
}

// A surface of 960 x 540 (the board fills it) over a controller with a document of its own.
class WhiteboardSurfaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MeetWhiteboardState state;
    controller.applyState(state);
    view = std::make_unique<MeetWhiteboardView>(inputs());
    view->resize(960, 540);
    view->show();
    QCoreApplication::processEvents();
  }
  MeetWhiteboardViewInputs inputs(bool editable = true) {
    MeetWhiteboardViewInputs in;
    in.controller = &controller;
    in.editable = editable;
    in.submit = [this](MeetBoardOperations operations) -> QCoro::Task<void> {
      posted.append(operations);
      co_return;
    };
    in.undo = [this] { ++undos; };
    in.redo = [this] { ++redos; };
    return in;
  }
  QPointF at(double x, double y) const { return {x * 960, y * 540}; }
  bool sendKey(int key, Qt::KeyboardModifiers modifiers) {
    QKeyEvent event(QEvent::KeyPress, key, modifiers);
    return view->key(&event, true);
  }

  MeetWhiteboardController controller;
  std::unique_ptr<MeetWhiteboardView> view;
  QList<MeetBoardOperations> posted;
  int undos = 0;
  int redos = 0;
};

TEST_F(WhiteboardSurfaceTest, AStrokePostsOneBatchAndASecondFingerAbandonsIt) {
  view->pointerDown(0, at(0.2, 0.2), false, false);
  view->pointerMove(0, at(0.3, 0.25));
  view->pointerUp(0);
  ASSERT_EQ(posted.size(), 1);
  EXPECT_EQ(posted[0][0].value("type").toString(), QStringLiteral("stroke"));

  // A second finger during a stroke: nothing is posted, a pinch starts, and lifting one finger
  // does not resume drawing.
  view->pointerDown(1, at(0.2, 0.2), false, false);
  view->pointerMove(1, at(0.3, 0.3));
  view->pointerDown(2, at(0.6, 0.6), false, false);
  EXPECT_EQ(view->drag(), MeetWhiteboardView::Drag::multi);
  view->pointerMove(2, at(0.62, 0.62));  // measures the pinch
  view->pointerMove(2, at(0.9, 0.9));    // zooms
  EXPECT_GT(view->camera().scale(), 1.0);
  view->pointerUp(2);
  view->pointerMove(1, at(0.35, 0.3));
  view->pointerUp(1);
  EXPECT_EQ(posted.size(), 1);
  EXPECT_EQ(view->drag(), MeetWhiteboardView::Drag::none);
}

// Notes whether some paint of the canvas repainted the whole document: before each paint, and
// when asked, the outcome of the paint before it.
class RepaintWatch : public QObject {
 public:
  explicit RepaintWatch(MeetWhiteboardCanvas* canvas) : canvas_(canvas) { canvas->installEventFilter(this); }
  void look() { sawFull = sawFull || canvas_->lastRepaint() == MeetBoardDocumentLayer::Repaint::full; }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) look();
    return false;
  }
  bool sawFull = false;

 private:
  MeetWhiteboardCanvas* canvas_;
};

// While the wheel zooms, the frames scale the document image already painted instead of
// painting every mark again; once the wheel rests, the document is painted for the new camera.
TEST_F(WhiteboardSurfaceTest, WheelZoomScalesThePaintedImageUntilTheWheelRests) {
  QList<QJsonObject> operations;
  for (int i = 0; i < 50; ++i) {
    const double y = 0.1 + i * 0.015;
    operations.append(QJsonObject{{"type", "stroke"},
                                  {"element", QJsonObject{{"id", QStringLiteral("s%1").arg(i)}, {"kind", "pen"},
                                                          {"points", QJsonArray{QJsonArray{0.2, y}, QJsonArray{0.8, y}}},
                                                          {"color", qint64(0xFF1D4ED8)}, {"width", 4}}}});
  }
  MeetWhiteboardState state;
  state.version = 1;
  state.document.apply(operations);
  controller.applyState(state);
  MeetWhiteboardCanvas* canvas = view->canvas();
  const QImage before = canvas->grab().toImage();

  const QPointF centre(480, 270);
  QWheelEvent wheel(centre, canvas->mapToGlobal(centre), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::ControlModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(canvas, &wheel);
  ASSERT_GT(view->camera().scale(), 1.0);
  EXPECT_TRUE(canvas->quickZoom());
  const QImage quick = canvas->grab().toImage();
  EXPECT_EQ(canvas->lastRepaint(), MeetBoardDocumentLayer::Repaint::none);
  // The scaled image moved the strokes: the frame is not the one before.
  EXPECT_NE(quick, before);

  // At rest the document is painted again, for the new camera.
  // (The frame the rest asks for may come while waiting, or with a grab after it; on a busy
  // machine the repaint takes more than one frame's budget and goes on in the frames after.)
  ASSERT_TRUE(QTest::qWaitFor([&] { return !canvas->quickZoom(); }, 5000));
  // Every paint's outcome is seen (a later frame with nothing to repaint says "none").
  RepaintWatch watch(canvas);
  ASSERT_TRUE(testenv::waitUntil([&] {
    watch.look();
    if (!watch.sawFull && !canvas->repaintPending()) canvas->grab();
    watch.look();
    return watch.sawFull && !canvas->repaintPending();
  }));
  const QImage rested = canvas->grab().toImage();
  EXPECT_FALSE(canvas->repaintPending());
  EXPECT_NE(rested, before);
}

TEST_F(WhiteboardSurfaceTest, MiddleButtonSpaceAndReadOnlyBoardsPan) {
  view->zoom(2);
  const QPointF pan0 = view->camera().pan();
  view->pointerDown(0, at(0.5, 0.5), /*pan=*/true, false);
  view->pointerMove(0, at(0.45, 0.5));
  view->pointerUp(0);
  EXPECT_NE(view->camera().pan(), pan0);
  EXPECT_TRUE(posted.isEmpty());

  view->setInputs(inputs(false));
  const QPointF pan1 = view->camera().pan();
  view->pointerDown(0, at(0.5, 0.5), false, false);
  view->pointerMove(0, at(0.5, 0.45));
  view->pointerUp(0);
  EXPECT_NE(view->camera().pan(), pan1);
  EXPECT_TRUE(posted.isEmpty());
}

TEST_F(WhiteboardSurfaceTest, UndoRedoKeysFollowEditability) {
  MeetWhiteboardBatch own;
  own.sequence = 1;
  own.version = 1;
  own.actorId = QStringLiteral("me");
  controller.setSelfParticipantId(QStringLiteral("me"));
  controller.applyBatch(own, false);
  ASSERT_TRUE(view->canUndo());
  EXPECT_TRUE(sendKey(Qt::Key_Z, Qt::ControlModifier));
  EXPECT_EQ(undos, 1);
  // Nothing to redo: consumed, nothing called.
  EXPECT_TRUE(sendKey(Qt::Key_Y, Qt::ControlModifier));
  EXPECT_EQ(redos, 0);
  // Escape and Delete without a selection are passed on.
  EXPECT_FALSE(sendKey(Qt::Key_Escape, Qt::NoModifier));
  EXPECT_FALSE(sendKey(Qt::Key_Delete, Qt::NoModifier));

  view->setInputs(inputs(false));
  EXPECT_FALSE(sendKey(Qt::Key_Z, Qt::ControlModifier));  // passed on
  EXPECT_TRUE(sendKey(Qt::Key_Y, Qt::ControlModifier));   // consumed, does nothing
  EXPECT_EQ(undos, 1);
  EXPECT_EQ(redos, 0);
}

TEST_F(WhiteboardSurfaceTest, TypingThenChoosingThePenOrEscapeCommitsTheText) {
  view->applyTools(view->toolState().withTool(MeetBoardTool::text));
  view->pointerDown(0, at(0.4, 0.4), false, false);
  view->pointerUp(0);
  ASSERT_TRUE(view->textOpen());
  EXPECT_TRUE(view->textField()->isVisible());
  EXPECT_GE(view->textField()->parentWidget()->width(), 120);
  view->textField()->setText(QStringLiteral("Hello"));
  // A new colour while typing recolours the open text and keeps it open.
  view->applyTools(view->toolState().withColor(0xFFDC2626));
  EXPECT_TRUE(view->textOpen());
  view->applyTools(view->toolState().withTool(MeetBoardTool::pen));
  EXPECT_FALSE(view->textOpen());
  ASSERT_EQ(posted.size(), 1);
  const QJsonObject element = posted[0][0].value("element").toObject();
  EXPECT_EQ(element.value("text").toString(), QStringLiteral("Hello"));
  EXPECT_EQ(quint32(element.value("color").toInteger()), 0xFFDC2626u);

  // Escape while typing ends the typing and keeps the text.
  view->applyTools(view->toolState().withTool(MeetBoardTool::text));
  view->pointerDown(0, at(0.6, 0.6), false, false);
  view->pointerUp(0);
  view->textField()->setText(QStringLiteral("Kept"));
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(view->textField(), &escape);
  EXPECT_FALSE(view->textOpen());
  ASSERT_EQ(posted.size(), 2);
  EXPECT_EQ(posted[1][0].value("element").toObject().value("text").toString(), QStringLiteral("Kept"));
}

TEST_F(WhiteboardSurfaceTest, ErasingNothingPostsNothing) {
  view->applyTools(view->toolState().withTool(MeetBoardTool::eraser));
  view->pointerDown(0, at(0.5, 0.5), false, false);
  view->pointerMove(0, at(0.55, 0.5));
  view->pointerUp(0);
  EXPECT_TRUE(posted.isEmpty());
}

TEST(WhiteboardLongStrokeTest, AStrokeTooLongForOneBatchIsSplitNotDropped) {
  // A dense zig-zag that eight thinning passes cannot fit into one batch.
  MeetBoardPoints points;
  for (int i = 0; i < 160000; ++i) points.append(QPointF(0.05 + 0.9 * i / 160000.0, i % 2 ? 0.4 : 0.6));
  ASSERT_TRUE(meetBoardFreehandOperations(points, MeetBoardKind::pen, 0xFF111827, 4).isEmpty());
  MeetBoardBatches batches;
  meetBoardFreehandBatches(points, MeetBoardKind::pen, 0xFF111827, 4, batches);
  ASSERT_GT(batches.size(), 1);
  for (const MeetBoardOperations& batch : batches) {
    EXPECT_LE(batch.size(), kMeetBoardBatchOperations);
    EXPECT_LE(meetBoardJsonSize(batch), kMeetBoardBatchBytes);
  }
  // The pieces run from the stroke's first point to its last.
  const QJsonArray first = batches.front().front().value("element").toObject().value("points").toArray();
  const QJsonArray last = batches.back().back().value("element").toObject().value("points").toArray();
  EXPECT_NEAR(first.first().toArray()[0].toDouble(), points.front().x(), 1e-3);
  EXPECT_NEAR(last.last().toArray()[0].toDouble(), points.back().x(), 1e-3);
}

}  // namespace

namespace {

using namespace tesmo::meet;

TEST(WhiteboardPickerTest, HexAndWidthTexts) {
  EXPECT_EQ(meetBoardColorHex(0xFF2563EB), QStringLiteral("#2563EB"));
  EXPECT_EQ(meetBoardColorHex(0x80000A0B), QStringLiteral("#000A0B"));
  EXPECT_EQ(meetBoardWidthNumber(4.0), QStringLiteral("4"));
  EXPECT_EQ(meetBoardWidthNumber(2.5), QStringLiteral("2.5"));
  EXPECT_EQ(meetBoardWidthLabel(false, 4), QStringLiteral("Medium"));
  EXPECT_EQ(meetBoardWidthLabel(true, 2), QStringLiteral("Custom (2)"));
  EXPECT_EQ(meetBoardWidthLabel(false, 5.5), QStringLiteral("Custom (5.5)"));
  EXPECT_EQ(meetBoardWidthLabel(true, 8), QStringLiteral("Large"));
}

TEST(WhiteboardPickerTest, HexFieldAppliesOnlySixDigits) {
  MeetBoardColorPopover popover(0x80DC2626);
  EXPECT_EQ(popover.color(), 0xFFDC2626u);  // shown and reported opaque
  QList<QRgb> applied;
  QObject::connect(&popover, &MeetBoardColorPopover::colorChanged, [&](QRgb c) { applied << c; });
  for (const QString& typed : {QStringLiteral("2563e"), QStringLiteral("2563EG"), QStringLiteral("#2563E")}) {
    popover.hexField()->clear();
    popover.hexField()->setFocus();
    QTest::keyClicks(popover.hexField(), typed);
  }
  EXPECT_TRUE(applied.isEmpty());
  popover.hexField()->clear();
  QTest::keyClicks(popover.hexField(), QStringLiteral("2563eb"));
  ASSERT_FALSE(applied.isEmpty());
  EXPECT_EQ(applied.last(), 0xFF2563EBu);
  EXPECT_EQ(popover.swatchSelection()[1], true);  // Blue
  // Brightness 0: opaque black, which no swatch is.
  popover.brightness()->setValue(0);
  EXPECT_EQ(applied.last(), 0xFF000000u);
  EXPECT_FALSE(popover.swatchSelection().contains(true));
}

TEST(WhiteboardPickerTest, TheWheelShowsUnderTheThumbTheColourItReports) {
  MeetColorWheel wheel(152);
  wheel.show();
  wheel.grab();  // paints
  // Points all round the wheel (hue grows clockwise from the right on screen).
  for (const double degrees : {0.0, 45.0, 90.0, 160.0, 230.0, 300.0}) {
    const double a = degrees * M_PI / 180;
    const QPointF point(76 + std::cos(a) * 0.8 * 76, 76 + std::sin(a) * 0.8 * 76);
    const auto [hue, saturation] = wheel.pick(point);
    EXPECT_NEAR(hue, degrees, 0.5);
    EXPECT_NEAR(saturation, 0.8, 0.01);
    wheel.setColor(hue, saturation, 1);
    wheel.grab();
    const QPointF t = wheel.thumbCentre();
    const QColor shown = QColor::fromRgba(wheel.wheelImage().pixel(int(t.x()), int(t.y())));
    const QColor expected = QColor::fromHsvF(float(hue / 360), float(saturation), 1);
    EXPECT_NEAR(shown.red(), expected.red(), 14) << degrees;
    EXPECT_NEAR(shown.green(), expected.green(), 14) << degrees;
    EXPECT_NEAR(shown.blue(), expected.blue(), 14) << degrees;
  }
  // Beyond the rim the saturation stays 1 and the angle is followed.
  const auto [hue, saturation] = wheel.pick(QPointF(76, 76 + 300));
  EXPECT_NEAR(hue, 90, 0.5);
  EXPECT_EQ(saturation, 1.0);
}

TEST(WhiteboardPickerTest, CustomSizeDialogRangesAndCaption) {
  MeetBoardCustomWidthDialog highlighter(30, 0xFFD97706, false, 8);
  EXPECT_EQ(highlighter.slider()->maximum(), 14);
  EXPECT_EQ(highlighter.value(), 8);
  MeetBoardCustomWidthDialog stroke(0, 0xFF2563EB, false, 24);
  EXPECT_EQ(stroke.slider()->maximum(), 46);
  EXPECT_EQ(stroke.value(), 1);
  stroke.slider()->setValue(11);
  EXPECT_EQ(stroke.value(), 6.5);
  EXPECT_EQ(stroke.caption(), QStringLiteral("Stroke size 6.5"));
  MeetBoardCustomWidthDialog text(4, 0xFF2563EB, true, 24);
  EXPECT_EQ(text.caption(), QStringLiteral("Text size 4"));
}

}  // namespace
