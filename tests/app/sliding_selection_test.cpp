// The sliding selection indicator: where it stands, when it slides and when it jumps.
#include <QHBoxLayout>
#include <QPushButton>
#include <gtest/gtest.h>

#include "tesmo_desktop/core/theme/system_appearance.h"
#include "tesmo_desktop/features/shell/widgets/sliding_selection.h"
#include "tests/support/test_env.h"

namespace {

using namespace tesmo;

// Drives a KeyedSlidingSelection over a row of three buttons and checks where its indicator stands
// and whether it slid there. Each case builds the row inside the fixture's window, chooses a key,
// shows the window and then polls, since the indicator is placed only once events have run. Two
// readings are compared: indicatorRect() is the place the indicator belongs,
// indicator()->geometry() where its widget is at that moment, and during a slide the two differ.
struct Row {
  KeyedSlidingSelection* selection;
  QList<QPushButton*> items;
};

Row makeRow(QWidget* parent) {
  auto* items = new QWidget();
  auto* layout = new QHBoxLayout(items);
  layout->setContentsMargins(0, 0, 0, 0);
  QList<QPushButton*> buttons;
  for (const char* name : {"calls", "chat", "team"}) {
    auto* button = new QPushButton(QString::fromLatin1(name));
    button->setFixedSize(80, 30);
    layout->addWidget(button);
    buttons << button;
  }
  // The stretch takes the spare width (three 80-pixel buttons in 400), so the buttons stay packed
  // at the left and widening one pushes the next along.
  layout->addStretch();
  auto* selection = new KeyedSlidingSelection(items, new QWidget(), parent);
  // The button's text doubles as its key: choosing "chat" means items[1].
  for (QPushButton* button : buttons) selection->bind(button->text(), button);
  selection->resize(400, 40);
  return {selection, buttons};
}

// Gives the button's rectangle in the coordinates of `in`, which must be one of its ancestors for
// mapTo to work.
QRect rectOf(QPushButton* button, QWidget* in) { return QRect(button->mapTo(in, QPoint(0, 0)), button->size()); }

class SlidingSelectionTest : public ::testing::Test {
 protected:
  // The second argument is reduced motion. The instance is shared by the whole process, so it is
  // set back after each case as well as before.
  void SetUp() override { SystemAppearance::instance().override(false, false); }
  void TearDown() override { SystemAppearance::instance().override(false, false); }
  QWidget window;
};

TEST_F(SlidingSelectionTest, ShowsInPlaceThenSlidesOnAChangeOfChoice) {
  Row row = makeRow(&window);
  row.selection->setSelected(QStringLiteral("calls"));
  window.show();
  EXPECT_FALSE(row.selection->indicatorRect().has_value());  // nothing until measured
  ASSERT_TRUE(testenv::waitUntil([&] { return row.selection->indicatorRect().has_value(); }));
  EXPECT_EQ(*row.selection->indicatorRect(), rectOf(row.items[0], row.selection));
  EXPECT_FALSE(row.selection->lastMoveAnimated());
  EXPECT_EQ(row.selection->indicator()->geometry(), rectOf(row.items[0], row.selection));

  row.selection->setSelected(QStringLiteral("team"));
  // An empty optional is unequal to every rectangle, so this comparison is fine before the
  // indicator has a place.
  ASSERT_TRUE(testenv::waitUntil([&] { return row.selection->indicatorRect() == rectOf(row.items[2], row.selection); }));
  EXPECT_TRUE(row.selection->lastMoveAnimated());
  EXPECT_EQ(row.selection->animation().duration(), 280);
  EXPECT_EQ(row.selection->animation().easingCurve().type(), QEasingCurve::OutCubic);
  // The target is known before the 280 ms slide ends, so the widget's arrival needs a wait of its
  // own.
  ASSERT_TRUE(testenv::waitUntil([&] { return row.selection->indicator()->geometry() == rectOf(row.items[2], row.selection); }));
}

TEST_F(SlidingSelectionTest, JumpsWhenOnlyTheLayoutMovesOrMotionIsReduced) {
  Row row = makeRow(&window);
  row.selection->setSelected(QStringLiteral("chat"));
  window.show();
  ASSERT_TRUE(testenv::waitUntil([&] { return row.selection->indicatorRect() == rectOf(row.items[1], row.selection); }));
  // The chosen item moves by layout: the indicator follows without sliding.
  const QRect before = rectOf(row.items[1], row.selection);
  row.items[0]->setFixedSize(140, 30);
  ASSERT_TRUE(testenv::waitUntil([&] {
    // Until the layout has run, the old rectangle still matches the indicator; without `now !=
    // before` the wait would end at once and prove nothing.
    const QRect now = rectOf(row.items[1], row.selection);
    return now != before && row.selection->indicatorRect() == now;
  }));
  EXPECT_FALSE(row.selection->lastMoveAnimated());
  EXPECT_EQ(row.selection->indicator()->geometry(), rectOf(row.items[1], row.selection));

  // Here the key does change, which slid in the first case, so only reduced motion can account for
  // the jump.
  SystemAppearance::instance().override(false, true);
  row.selection->setSelected(QStringLiteral("team"));
  ASSERT_TRUE(testenv::waitUntil([&] { return row.selection->indicatorRect() == rectOf(row.items[2], row.selection); }));
  EXPECT_FALSE(row.selection->lastMoveAnimated());
  EXPECT_EQ(row.selection->indicator()->geometry(), rectOf(row.items[2], row.selection));
}

TEST_F(SlidingSelectionTest, AChoiceWithoutItemRemovesTheIndicator) {
  Row row = makeRow(&window);
  row.selection->setSelected(QStringLiteral("calls"));
  window.show();
  ASSERT_TRUE(testenv::waitUntil([&] { return row.selection->indicatorRect().has_value(); }));
  row.selection->setSelected(QStringLiteral("settings"));  // a page with no tab
  ASSERT_TRUE(testenv::waitUntil([&] { return !row.selection->indicatorRect().has_value(); }));
  EXPECT_FALSE(row.selection->indicator()->isVisible());
  row.selection->setSelected(QStringLiteral("chat"));  // back: shown in place, no slide
  ASSERT_TRUE(testenv::waitUntil([&] { return row.selection->indicatorRect().has_value(); }));
  EXPECT_FALSE(row.selection->lastMoveAnimated());
  EXPECT_TRUE(row.selection->indicator()->isVisible());
  row.selection->setSelected(std::nullopt);
  ASSERT_TRUE(testenv::waitUntil([&] { return !row.selection->indicatorRect().has_value(); }));
}

}  // namespace
