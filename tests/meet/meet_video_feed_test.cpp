// The video feed between the room session and the views: its frames reach every attached view as
// the same shared image, the session hears when viewers attach, show, hide and leave, a
// placeholder keeps a view from waiting for frames that cannot come, and an ended feed sends
// nothing more.
#include <QImage>
#include <gtest/gtest.h>
#include <memory>

#include "tesmo_meet/src/session/meet_video_feed.h"
#include "tesmo_meet/src/views/meet_video_view.h"
#include "tests/support/test_env.h"

namespace {

using tesmo::meet::MeetVideoFeed;
using tesmo::meet::MeetVideoView;

QImage testFrame() {
  QImage frame(32, 18, QImage::Format_RGB32);
  frame.fill(Qt::red);
  return frame;
}

TEST(MeetVideoFeed, FramesReachEveryAttachedViewUntilTheFeedEnds) {
  MeetVideoFeed feed;
  int attached = 0, ended = 0;
  QObject::connect(&feed, &MeetVideoFeed::viewerAttached, [&] { ++attached; });
  QObject::connect(&feed, &MeetVideoFeed::ended, [&] { ++ended; });
  auto first = std::make_unique<MeetVideoView>();
  auto second = std::make_unique<MeetVideoView>();
  first->setFeed(&feed);
  second->setFeed(&feed);
  EXPECT_EQ(attached, 2);
  EXPECT_EQ(feed.viewers(), 2);

  const QImage frame = testFrame();
  feed.push(frame);
  ASSERT_EQ(first->frames(), 1);
  ASSERT_EQ(second->frames(), 1);
  // The one image, shared: no view holds a copy of its pixels.
  EXPECT_EQ(first->frame().constBits(), frame.constBits());
  EXPECT_EQ(second->frame().constBits(), frame.constBits());

  // A view that comes after the others went still gets the feed, until it ends.
  first.reset();
  second.reset();
  MeetVideoView late;
  late.setFeed(&feed);
  EXPECT_EQ(attached, 3);
  feed.end();
  feed.end();
  EXPECT_EQ(ended, 1);
  EXPECT_TRUE(feed.isEnded());
  feed.push(frame);
  EXPECT_EQ(late.frames(), 0);
}

TEST(MeetVideoFeed, TheFramesAreWantedUntilTheLastViewerGoes) {
  MeetVideoFeed feed;
  int attached = 0, left = 0;
  QObject::connect(&feed, &MeetVideoFeed::viewerAttached, [&] { ++attached; });
  QObject::connect(&feed, &MeetVideoFeed::viewersLeft, [&] { ++left; });
  auto hidden = std::make_unique<QObject>();
  auto shown = std::make_unique<QObject>();
  feed.attach(hidden.get(), false);
  feed.attach(shown.get(), true);
  EXPECT_EQ(attached, 2);
  EXPECT_TRUE(feed.shown());
  shown.reset();
  EXPECT_EQ(feed.viewers(), 1);
  EXPECT_EQ(left, 0);
  EXPECT_FALSE(feed.shown());
  hidden.reset();
  EXPECT_EQ(feed.viewers(), 0);
  EXPECT_EQ(left, 1);

  // Views (widgets, which announce their end early in it) leave the same way.
  auto first = std::make_unique<MeetVideoView>();
  auto second = std::make_unique<MeetVideoView>();
  first->setFeed(&feed);
  second->setFeed(&feed);
  EXPECT_EQ(feed.viewers(), 2);
  first.reset();
  EXPECT_EQ(feed.viewers(), 1);
  EXPECT_EQ(left, 1);
  second.reset();
  EXPECT_EQ(feed.viewers(), 0);
  EXPECT_EQ(left, 2);
}

TEST(MeetVideoFeed, TheSessionHearsWhetherAViewIsOnScreen) {
  QWidget window;
  window.resize(200, 100);
  MeetVideoFeed feed;
  QList<bool> shown;
  QObject::connect(&feed, &MeetVideoFeed::shownChanged, [&](bool on) { shown << on; });
  auto* view = new MeetVideoView(&window);
  view->setFeed(&feed);
  EXPECT_FALSE(feed.shown());

  // Shown and hidden with the window around it, and on its own.
  window.show();
  ASSERT_TRUE(testenv::waitUntil([&] { return !shown.isEmpty() && shown.last(); }));
  EXPECT_TRUE(feed.shown());
  window.hide();
  ASSERT_TRUE(testenv::waitUntil([&] { return !shown.last(); }));
  EXPECT_FALSE(feed.shown());
  window.show();
  ASSERT_TRUE(testenv::waitUntil([&] { return shown.last(); }));
  view->hide();
  ASSERT_TRUE(testenv::waitUntil([&] { return !shown.last(); }));
  EXPECT_FALSE(feed.shown());
}

TEST(MeetVideoFeed, APlaceholderStandsInForFramesThatCannotCome) {
  MeetVideoFeed feed;
  int attached = 0;
  QObject::connect(&feed, &MeetVideoFeed::viewerAttached, [&] { ++attached; });
  const QString text = QStringLiteral("This video can't be shown here: it comes in AV1, which this app cannot decode.");
  feed.setPlaceholder(text);
  MeetVideoView view;
  view.setFeed(&feed);
  EXPECT_EQ(view.placeholder(), text);
  // Nothing is asked of the session for it.
  EXPECT_EQ(attached, 0);
  EXPECT_EQ(feed.viewers(), 0);
  feed.push(testFrame());
  EXPECT_EQ(view.frames(), 0);
}

TEST(MeetVideoFeed, AVideoThatIsNotThereMakesAnEmptyView) {
  const std::unique_ptr<MeetVideoView> view(tesmo::meet::meetVideoViewOf(nullptr, {}));
  EXPECT_EQ(view->size(), QSize(0, 0));
  EXPECT_EQ(view->feed(), nullptr);
}

}  // namespace
