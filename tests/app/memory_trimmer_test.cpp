// The memory trimmer: the heap's free memory goes back once per burst of work, after the
// program has been quiet, and the application's own events (widgets shown, clicks) count as work.
#include <QCoreApplication>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include "tesmo_desktop/core/desktop/memory_trimmer.h"
#include "tests/support/test_env.h"

namespace {

using tesmo::MemoryTrimmer;
constexpr int kQuietMs = 50;

TEST(MemoryTrimmer, ABurstOfWorkTrimsOnceWhenQuiet) {
  int trimmed = 0;
  MemoryTrimmer trimmer(nullptr, [&] { ++trimmed; }, kQuietMs);
  for (int i = 0; i < 5; ++i) trimmer.activity();
  EXPECT_EQ(trimmed, 0);  // not while working
  ASSERT_TRUE(testenv::waitUntil([&] { return trimmed == 1; }));
  // Quiet goes on: no further trims until the next work.
  testenv::waitUntil([] { return false; }, std::chrono::milliseconds(4 * kQuietMs));
  EXPECT_EQ(trimmed, 1);
  trimmer.activity();
  ASSERT_TRUE(testenv::waitUntil([&] { return trimmed == 2; }));
  EXPECT_EQ(trimmer.trims(), 2);
}

TEST(MemoryTrimmer, WidgetsShownAndClicksInTheApplicationCountAsWork) {
  int trimmed = 0;
  MemoryTrimmer trimmer(nullptr, [&] { ++trimmed; }, kQuietMs);
  trimmer.watchApplication();
  QWidget widget;
  widget.show();
  ASSERT_TRUE(testenv::waitUntil([&] { return trimmed == 1; }));
  QTest::mouseClick(&widget, Qt::LeftButton);
  ASSERT_TRUE(testenv::waitUntil([&] { return trimmed == 2; }));
  // Other events (a repaint, a timer of the program) are not work of the user's.
  widget.update();
  QCoreApplication::postEvent(&widget, new QEvent(QEvent::User));
  testenv::waitUntil([] { return false; }, std::chrono::milliseconds(4 * kQuietMs));
  EXPECT_EQ(trimmed, 2);
}

}  // namespace
