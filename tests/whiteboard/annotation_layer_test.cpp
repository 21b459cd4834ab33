// The drawing layer over a presented page, on its own: selecting a mark to move, resize or delete
// it, typing a text in place, and the keys it takes or leaves to the page beneath.
#include <QApplication>
#include <QJsonArray>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <QMouseEvent>
#include <QTest>
#include <gtest/gtest.h>
#include <cmath>

#include "tesmo_meet/src/whiteboard/ui/meet_annotation_layer.h"
#include "tesmo_meet/src/whiteboard/ui/meet_board_pickers.h"
#include "tesmo_meet/src/whiteboard/ui/meet_whiteboard_toolbar.h"

namespace {

using namespace tesmo::meet;

// A 800 x 450 layer (a 16:9 page) on a page view of its own, over a rectangle from (0.2, 0.2) to
// (0.4, 0.4) and the text "Agenda" at (0.6, 0.6).
class AnnotationLayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    page.resize(1000, 600);
    layer = new MeetPresentationAnnotationLayer(&page);
    layer->setGeometry(100, 75, 800, 450);
    QObject::connect(layer, &MeetPresentationAnnotationLayer::editingChanged, [this](bool on) { editing.append(on); });
    QObject::connect(layer, &MeetPresentationAnnotationLayer::toolRequested, [this](MeetBoardTool t) { requested.append(t); });
    setTool(MeetBoardTool::select);
    page.show();
    QCoreApplication::processEvents();
  }
  MeetAnnotationLayerInputs inputs() {
    MeetAnnotationLayerInputs in;
    in.annotations.assetId = QStringLiteral("deck");
    in.annotations.version = 3;
    in.annotations.document = MeetBoardDocument::fromJsonText(R"({"elements": {
      "r1": {"kind": "rectangle", "points": [[0.2, 0.2], [0.4, 0.4]], "color": "#ff111827", "width": 4},
      "t1": {"kind": "text", "points": [[0.6, 0.6]], "color": "#ff111827", "width": 4, "text": "Agenda"}}})");
    in.tools = tools;
    in.editable = true;
    in.onSubmit = [this](MeetBoardOperations operations) { posted.append(operations); };
    return in;
  }
  void setTool(MeetBoardTool tool) { setTools(tools.withTool(tool)); }
  void setTools(const MeetBoardToolState& next) {
    tools = next;
    layer->setInputs(inputs());
  }
  void mouse(QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, layer->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      buttons, Qt::NoModifier);
    QApplication::sendEvent(layer, &event);
  }
  void drag(QPointF from, QPointF to) {
    mouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
    mouse(QEvent::MouseMove, (from + to) / 2, Qt::LeftButton);
    mouse(QEvent::MouseMove, to, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, to, Qt::NoButton);
  }
  void click(QPointF at) { drag(at, at); }
  // Whether the layer took the key (else it goes on to the page's keys).
  bool key(int key) {
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(layer, &event);
    return event.isAccepted();
  }
  QJsonObject postedElement(qsizetype batch) const { return posted.at(batch).front().value("element").toObject(); }
  static QPointF point(const QJsonObject& element, int index) {
    const QJsonArray p = element.value("points").toArray().at(index).toArray();
    return {p.at(0).toDouble(), p.at(1).toDouble()};
  }

  QWidget page;
  MeetPresentationAnnotationLayer* layer = nullptr;
  MeetBoardToolState tools = MeetBoardToolState::slideStart();
  QList<MeetBoardOperations> posted;
  QList<bool> editing;
  QList<MeetBoardTool> requested;
};

TEST_F(AnnotationLayerTest, SelectMovesResizesAndDeletesAMarkOneBatchEach) {
  // A drag on the rectangle's left edge moves it by the drag: one batch, the rectangle moved.
  drag({160, 135}, {200, 180});
  ASSERT_EQ(posted.size(), 1);
  EXPECT_EQ(postedElement(0).value("id").toString(), QStringLiteral("r1"));
  EXPECT_NEAR(point(postedElement(0), 0).x(), 0.25, 1e-6);
  EXPECT_NEAR(point(postedElement(0), 0).y(), 0.3, 1e-6);
  EXPECT_EQ(layer->selectedId(), QStringLiteral("r1"));

  // The bottom-right handle (just outside the corner) resizes it; the top-left corner stays.
  drag({324, 184}, {400, 270});
  ASSERT_EQ(posted.size(), 2);
  const QJsonObject resized = postedElement(1);
  EXPECT_NEAR(point(resized, 0).x(), 0.2, 0.01);
  EXPECT_GT(point(resized, 1).x(), 0.45);
  EXPECT_GT(point(resized, 1).y(), 0.55);

  // Escape deselects; without a selection Escape and Delete pass on to the page.
  EXPECT_TRUE(key(Qt::Key_Escape));
  EXPECT_FALSE(layer->selectedId());
  EXPECT_FALSE(key(Qt::Key_Escape));
  EXPECT_FALSE(key(Qt::Key_Delete));
  // A click on nothing selects nothing and posts nothing.
  click({700, 60});
  EXPECT_FALSE(layer->selectedId());
  EXPECT_EQ(posted.size(), 2);

  // Delete removes the selected mark.
  click({160, 135});
  ASSERT_EQ(layer->selectedId(), QStringLiteral("r1"));
  EXPECT_EQ(posted.size(), 2);  // a click that moves nothing posts nothing
  EXPECT_TRUE(key(Qt::Key_Delete));
  ASSERT_EQ(posted.size(), 3);
  EXPECT_EQ(posted[2].front().value("type").toString(), QStringLiteral("erase"));
  EXPECT_EQ(posted[2].front().value("elementIds").toArray(), QJsonArray{"r1"});
  EXPECT_FALSE(layer->selectedId());

  // A mark selected before the right to draw went is no longer deletable.
  click({160, 135});
  ASSERT_TRUE(layer->selectedId());
  MeetAnnotationLayerInputs viewOnly = inputs();
  viewOnly.editable = false;
  layer->setInputs(viewOnly);
  EXPECT_FALSE(layer->selectedId());
  EXPECT_FALSE(key(Qt::Key_Delete));
  EXPECT_EQ(posted.size(), 3);
}

TEST_F(AnnotationLayerTest, ATextIsTypedInPlaceAndKeptByEnterEscapeOrAPressOutside) {
  setTool(MeetBoardTool::text);
  click({400, 90});
  ASSERT_TRUE(layer->textOpen());
  QLineEdit* field = layer->textField();
  ASSERT_NE(field, nullptr);
  EXPECT_TRUE(field->isVisible());
  // The page keys stand aside while typing.
  ASSERT_TRUE(QTest::qWaitFor([&] { return editing == QList<bool>{true}; }));
  QTest::keyClicks(field, QStringLiteral("Hi"));
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_FALSE(layer->textOpen());
  ASSERT_EQ(posted.size(), 1);
  EXPECT_EQ(postedElement(0).value("text").toString(), QStringLiteral("Hi"));
  EXPECT_NEAR(point(postedElement(0), 0).x(), 0.5, 1e-6);
  ASSERT_TRUE(QTest::qWaitFor([&] { return editing == (QList<bool>{true, false}); }));

  // A press elsewhere on the page keeps the text and opens no new one.
  click({100, 300});
  QTest::keyClicks(layer->textField(), QStringLiteral("Out"));
  click({500, 300});
  EXPECT_FALSE(layer->textOpen());
  ASSERT_EQ(posted.size(), 2);
  EXPECT_EQ(postedElement(1).value("text").toString(), QStringLiteral("Out"));

  // Escape ends the typing and keeps what was typed.
  click({100, 300});
  QTest::keyClicks(layer->textField(), QStringLiteral("Kept"));
  QTest::keyClick(layer->textField(), Qt::Key_Escape);
  EXPECT_FALSE(layer->textOpen());
  ASSERT_EQ(posted.size(), 3);
  EXPECT_EQ(postedElement(2).value("text").toString(), QStringLiteral("Kept"));

  // Near the right edge the field is still 120 wide, beyond the page.
  click({790, 300});
  ASSERT_TRUE(layer->textOpen());
  EXPECT_GE(layer->textField()->parentWidget()->width(), 120);
  EXPECT_EQ(layer->textField()->window(), layer->window());
  QTest::keyClick(layer->textField(), Qt::Key_Escape);

  // A new colour recolours the open text; choosing the pen then keeps it, once the turn is over.
  click({300, 300});
  QTest::keyClicks(layer->textField(), QStringLiteral("Red"));
  setTools(tools.withColor(0xFFDC2626));
  EXPECT_TRUE(layer->textOpen());
  setTool(MeetBoardTool::pen);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !layer->textOpen(); }));
  ASSERT_EQ(posted.size(), 4);  // the empty text closed by Escape wrote nothing
  EXPECT_EQ(postedElement(3).value("text").toString(), QStringLiteral("Red"));
  EXPECT_EQ(quint32(postedElement(3).value("color").toInteger()), 0xFFDC2626u);
}

TEST_F(AnnotationLayerTest, ADoubleClickOnATextWithSelectOpensItForEditing) {
  const QPointF onText(0.6 * 800 + 4, 0.6 * 450 + 6);
  // With another tool a double click opens nothing (its press rubs the text out instead).
  setTool(MeetBoardTool::eraser);
  mouse(QEvent::MouseButtonDblClick, onText, Qt::LeftButton);
  mouse(QEvent::MouseButtonRelease, onText, Qt::NoButton);
  EXPECT_FALSE(layer->textOpen());
  EXPECT_TRUE(requested.isEmpty());
  posted.clear();

  setTool(MeetBoardTool::select);
  mouse(QEvent::MouseButtonPress, onText, Qt::LeftButton);
  mouse(QEvent::MouseButtonRelease, onText, Qt::NoButton);
  mouse(QEvent::MouseButtonDblClick, onText, Qt::LeftButton);
  mouse(QEvent::MouseButtonRelease, onText, Qt::NoButton);
  ASSERT_TRUE(layer->textOpen());
  EXPECT_EQ(layer->textField()->text(), QStringLiteral("Agenda"));
  EXPECT_EQ(requested, QList<MeetBoardTool>{MeetBoardTool::text});
  // Escape on the text as it was writes nothing.
  QTest::keyClick(layer->textField(), Qt::Key_Escape);
  EXPECT_FALSE(layer->textOpen());
  EXPECT_TRUE(posted.isEmpty());

  // Edited and kept: the same element, new text.
  mouse(QEvent::MouseButtonDblClick, onText, Qt::LeftButton);
  mouse(QEvent::MouseButtonRelease, onText, Qt::NoButton);
  ASSERT_TRUE(layer->textOpen());
  layer->textField()->setText(QStringLiteral("Agenda 2"));
  QTest::keyClick(layer->textField(), Qt::Key_Return);
  ASSERT_EQ(posted.size(), 1);
  EXPECT_EQ(postedElement(0).value("id").toString(), QStringLiteral("t1"));
  EXPECT_EQ(postedElement(0).value("text").toString(), QStringLiteral("Agenda 2"));

  // Turning the page drops an open text.
  mouse(QEvent::MouseButtonDblClick, onText, Qt::LeftButton);
  mouse(QEvent::MouseButtonRelease, onText, Qt::NoButton);
  ASSERT_TRUE(layer->textOpen());
  MeetAnnotationLayerInputs next = inputs();
  next.annotations.pageNumber = 2;
  layer->setInputs(next);
  EXPECT_FALSE(layer->textOpen());
  EXPECT_EQ(posted.size(), 1);
}

// The rail over a page for someone who may draw and manage the marks, at 100 %.
MeetAnnotationToolbarInputs fullRail(MeetBoardTool tool) {
  MeetAnnotationToolbarInputs in;
  in.tools = MeetBoardToolState::slideStart().withTool(tool);
  in.canDraw = true;
  in.canUndo = true;
  in.mode = MeetAnnotationMode::presenter;
  in.canClear = true;
  in.zoom = 1.0;
  return in;
}

// The entries of a menu as it shows when opened now.
QList<QAction*> opened(QMenu* menu) {
  Q_EMIT menu->aboutToShow();
  return menu->actions();
}

// A pen stroke of so many points that eight thinning passes cannot fit it into one batch: the
// layer hands it over in several batches within the limits, in order, running from the first
// point drawn to the last; nothing of it is left out.
TEST_F(AnnotationLayerTest, AStrokeTooLongForOneBatchIsHandedOverInSeveralBatches) {
  setTool(MeetBoardTool::pen);
  constexpr int kMoves = 60000;
  const auto at = [](int i) {
    return QPointF(40 + 720.0 * i / kMoves, 225 + 60 * std::sin(i * 0.37));
  };
  mouse(QEvent::MouseButtonPress, at(0), Qt::LeftButton);
  for (int i = 1; i <= kMoves; ++i) mouse(QEvent::MouseMove, at(i), Qt::LeftButton);
  mouse(QEvent::MouseButtonRelease, at(kMoves), Qt::NoButton);

  ASSERT_GT(posted.size(), 1);
  QList<QPointF> received;
  for (const MeetBoardOperations& batch : posted) {
    EXPECT_LE(batch.size(), kMeetBoardBatchOperations);
    EXPECT_LE(meetBoardJsonSize(batch), kMeetBoardBatchBytes);
    for (const QJsonObject& operation : batch) {
      const QJsonObject element = operation.value("element").toObject();
      EXPECT_EQ(element.value("kind").toString(), QStringLiteral("pen"));
      for (int i = 0; i < element.value("points").toArray().size(); ++i) received.append(point(element, i));
    }
  }
  // From the first point to the last, left to right, with no stretch missing on the way.
  const QPointF first(at(0).x() / 800, at(0).y() / 450);
  const QPointF last(at(kMoves).x() / 800, at(kMoves).y() / 450);
  EXPECT_NEAR(received.front().x(), first.x(), 1e-9);
  EXPECT_NEAR(received.front().y(), first.y(), 1e-9);
  EXPECT_NEAR(received.back().x(), last.x(), 1e-9);
  EXPECT_NEAR(received.back().y(), last.y(), 1e-9);
  double widestGap = 0;
  for (qsizetype i = 1; i < received.size(); ++i) {
    ASSERT_GE(received[i].x(), received[i - 1].x() - 1e-12) << "out of order at " << i;
    widestGap = std::max(widestGap, received[i].x() - received[i - 1].x());
  }
  EXPECT_LT(widestGap, 0.01);
}

TEST(AnnotationToolbarTest, ColourAndSizeFollowTheToolKeepTheirPlacesAndReportAtOnce) {
  QWidget page;
  page.resize(900, 900);
  auto* rail = new MeetPresentationAnnotationToolbar(&page);
  MeetPresentationAnnotationToolbar& bar = *rail;
  page.show();
  // Where each button of the rail sits, by its tooltip (the size button by its place).
  const auto places = [&] {
    bar.setGeometry(12, 52, bar.railSizeFor(800).width(), bar.railSizeFor(800).height());
    QCoreApplication::processEvents();
    QStringList out;
    for (QToolButton* b : bar.findChildren<QToolButton*>(Qt::FindDirectChildrenOnly)) {
      if (b->toolTip().isEmpty() || !b->isVisible()) continue;
      const QString name = b->toolTip() == QStringLiteral("Text size") ? QStringLiteral("Size") : b->toolTip();
      out << QStringLiteral("%1@%2,%3").arg(name.section(QLatin1Char(':'), 0, 0)).arg(b->x()).arg(b->y());
    }
    out.sort();
    return out;
  };
  // Which of the two buttons each tool can use; both are always there, greyed when they do not apply.
  const struct {
    MeetBoardTool tool;
    bool colour;
    QString size;
  } cases[] = {{MeetBoardTool::pen, true, "Size"},         {MeetBoardTool::highlighter, true, "Size"},
               {MeetBoardTool::text, true, "Text size"},   {MeetBoardTool::rectangle, true, "Size"},
               {MeetBoardTool::eraser, false, "Size"},     {MeetBoardTool::select, false, ""},
               {MeetBoardTool::pan, false, ""}};
  bar.setInputs(fullRail(MeetBoardTool::pen));
  const QStringList penPlaces = places();
  for (const auto& c : cases) {
    bar.setInputs(fullRail(c.tool));
    SCOPED_TRACE(meetBoardToolLabel(c.tool).toStdString());
    ASSERT_NE(bar.button("Ink color"), nullptr);
    EXPECT_EQ(bar.button("Ink color")->isEnabled(), c.colour);
    QToolButton* size = bar.button(c.size == "Text size" ? "Text size" : "Size");
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(size->isEnabled(), !c.size.isEmpty());
    EXPECT_EQ(places(), penPlaces);
  }
  QList<double> widths;
  QList<QRgb> colours;
  QObject::connect(&bar, &MeetPresentationAnnotationToolbar::widthChosen, [&](double w) { widths << w; });
  QObject::connect(&bar, &MeetPresentationAnnotationToolbar::colorChosen, [&](QRgb c) { colours << c; });

  // The stroke presets, the current one ticked, then the custom entry with the current width.
  bar.setInputs(fullRail(MeetBoardTool::pen));
  QMenu* sizes = bar.button("Size")->findChild<QMenu*>(QStringLiteral("meetBoardSizeMenu"));
  ASSERT_NE(sizes, nullptr);
  QList<QAction*> entries = opened(sizes);
  ASSERT_EQ(entries.size(), 5);
  EXPECT_TRUE(entries[0]->text().startsWith("Thin"));
  EXPECT_TRUE(entries[1]->text().startsWith("Medium"));
  EXPECT_TRUE(entries[1]->isChecked());
  EXPECT_TRUE(entries[2]->text().startsWith("Thick"));
  EXPECT_TRUE(entries[3]->isSeparator());
  EXPECT_TRUE(entries[4]->text().endsWith(QStringLiteral("Custom\u2026 (4)")));
  entries[2]->trigger();
  EXPECT_EQ(widths, QList<double>{8});
  // The text presets for the text tool.
  bar.setInputs(fullRail(MeetBoardTool::text));
  entries = opened(bar.button("Text size")->findChild<QMenu*>(QStringLiteral("meetBoardSizeMenu")));
  ASSERT_EQ(entries.size(), 5);
  EXPECT_TRUE(entries[0]->text().startsWith("Small"));
  EXPECT_TRUE(entries[2]->text().startsWith("Large"));

  // The colour popover: a swatch and six hex digits each report at once.
  bar.setInputs(fullRail(MeetBoardTool::pen));
  QMenu* colourMenu = bar.button("Ink color")->findChild<QMenu*>(QStringLiteral("meetBoardColorMenu"));
  ASSERT_NE(colourMenu, nullptr);
  opened(colourMenu);
  auto* popover = colourMenu->findChild<MeetBoardColorPopover*>();
  ASSERT_NE(popover, nullptr);
  EXPECT_EQ(popover->color(), 0xFF2563EBu);  // the pen's blue
  popover->chooseSwatch(2);
  popover->hexField()->clear();
  QTest::keyClicks(popover->hexField(), QStringLiteral("16a34a"));
  EXPECT_EQ(colours, (QList<QRgb>{0xFFDC2626, 0xFF16A34A}));
}

TEST(AnnotationToolbarTest, AShortPageWrapsTheRailIntoColumnsThatShowEveryItem) {
  QWidget page;
  page.resize(900, 700);
  auto* bar = new MeetPresentationAnnotationToolbar(&page);
  bar->setInputs(fullRail(MeetBoardTool::pen));
  page.show();
  // Tall enough: one column, as wide as a cell and the padding.
  const QSize tall = bar->railSizeFor(2000);
  EXPECT_EQ(tall.width(), 44 + 12);
  for (const int height : {600, 300, 160, 60}) {
    SCOPED_TRACE(height);
    const QSize size = bar->railSizeFor(height);
    bar->setGeometry(12, 52, size.width(), size.height());
    QCoreApplication::processEvents();
    const int columns = (size.width() - 12) / 44;
    EXPECT_EQ(bar->columnCount(), columns);
    EXPECT_GT(columns, height < 600 ? 1 : 0);
    EXPECT_LE(size.height(), std::max(height, 42 + 12));
    // Every button is shown, inside the rail, on no other.
    QList<QRect> seen;
    for (QToolButton* b : bar->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly)) {
      if (b->toolTip().isEmpty()) continue;
      EXPECT_TRUE(b->isVisible()) << b->toolTip().toStdString();
      EXPECT_TRUE(bar->rect().contains(b->geometry())) << b->toolTip().toStdString();
      for (const QRect& other : seen) EXPECT_FALSE(other.intersects(b->geometry())) << b->toolTip().toStdString();
      seen << b->geometry();
    }
  }
  // A menu opened from the last column opens just beside the rail, level with its button.
  QToolButton* fit = bar->button("Fit to screen");
  ASSERT_NE(fit, nullptr);
  ASSERT_GT(fit->x(), 44);
  const QPoint at = meetRailPopupPlacement(fit, bar);
  EXPECT_EQ(at, bar->mapToGlobal(QPoint(bar->width() + 8, fit->y())));

  // Someone who may not draw, with no page shown: nothing at all.
  bar->setInputs({});
  EXPECT_TRUE(bar->railSizeFor(600).isEmpty());
  EXPECT_FALSE(bar->isVisible());
}

}  // namespace
