// The signed-in window against the tenant simulator: each layout loads the start-up data after
// its first frame and hands it to the services; a refresh pulse loads it again; a fresh layout
// after a window-mode switch loads it anew.
#include <QMainWindow>
#include <QPointer>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "platform/preferences.h"
#include "tesmo_desktop/app/app_frame.h"
#include "tesmo_desktop/app/main_app.h"
#include "tesmo_desktop/app/navigator.h"
#include "tesmo_desktop/core/desktop/window_manager.h"
#include "tesmo_desktop/core/telephony/sip_service.h"
#include "tesmo_desktop/core/widgets/snack_bar.h"
#include "tesmo_desktop/core/session/branding_service.h"
#include "tesmo_desktop/core/session/meet_schedule_access.h"
#include "tesmo_desktop/features/home/screens/main_layout.h"
#include "tesmo_desktop/features/home/screens/main_layout_v2.h"
#include "tesmo_desktop/features/shell/screens/app_shell.h"
#include "tesmo_desktop/features/shell/widgets/sidebar_nav.h"
#include "tests/shell/shell_fixture.h"
#include "tests/support/sim_session.h"
#include "tests/support/test_env.h"

namespace {

using namespace tesmo;
using testenv::Sim;

class ShellSim : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::resetStores();
    Sim::reset();
    testenv::signInToSim();
    platform::Preferences::instance().setString(QStringLiteral("sip_extension"), QStringLiteral("1001"));
    MeetScheduleAccess::instance().reset();
    s = std::make_unique<testenv::ShellServices>();
    s->sip.domain_ = testenv::simHost();
    s->sip.extension_ = QStringLiteral("1001");
  }

  int indexLoads() { return Sim::requestsTo(QStringLiteral("/api/index"), QStringLiteral("GET")).size(); }

  // Shows the shell and waits for the layout's load to finish; returns the outcome.
  StartupDataLoader::Outcome waitForLoad(MainLayoutBase* layout, QSignalSpy& finished, int count) {
    EXPECT_TRUE(testenv::waitUntil([&] { return finished.size() >= count; }, std::chrono::seconds(15)));
    (void)layout;
    return finished.isEmpty() ? StartupDataLoader::Outcome::skipped
                              : finished.last().at(1).value<StartupDataLoader::Outcome>();
  }

  std::unique_ptr<testenv::ShellServices> s;
};

TEST_F(ShellSim, NavigationWindowLoadsTheStartUpDataIntoEveryServiceAndReloadsOnRefresh) {
  auto* shell = new AppShell(s->services(), &s->window);
  s->window.setCentralWidget(shell);
  auto* layout = qobject_cast<MainLayoutV2*>(shell->layout());
  ASSERT_NE(layout, nullptr);
  QSignalSpy finished(layout->loader(), &StartupDataLoader::loadFinished);
  EXPECT_EQ(indexLoads(), 0);  // nothing before the first frame
  s->window.show();
  ASSERT_EQ(waitForLoad(layout, finished, 1), StartupDataLoader::Outcome::handedOut);
  EXPECT_EQ(indexLoads(), 1);

  // Read back what each service holds.
  EXPECT_TRUE(s->socket.hasIdentity());
  EXPECT_EQ(s->socket.chameleonMode(), std::optional<int>(2));
  EXPECT_EQ(s->sip.missedCalls, QList<int>{2});
  EXPECT_EQ(platform::Preferences::instance().getString("wl_about_url"), QStringLiteral("https://tenant.example/about"));
  EXPECT_TRUE(MeetScheduleAccess::instance().value().canSchedule);
  EXPECT_EQ(s->chat.assignedQueueIds(), (QStringList{"9001", "9002"}));
  EXPECT_EQ(s->chat.agents().size(), 5);
  EXPECT_EQ(s->callProfiles.profiles().size(), 4);
  EXPECT_TRUE(s->supervisor.isSupervisor());
  EXPECT_EQ(s->blf.entries().size(), 5);
  EXPECT_EQ(s->blf.favorites(), (QSet<QString>{"1002", "1003"}));
  EXPECT_EQ(s->outboundDids.options(), (QStringList{"+4930123456", "+4940987654", "+498955512"}));
  EXPECT_EQ(s->auxCodes.agentUuid(), QStringLiteral("agent-1001"));
  EXPECT_EQ(s->auxCodes.codes().size(), 4);
  EXPECT_EQ(s->queueStats.userQueueExtensions(), (QSet<QString>{"9001", "9002"}));
  EXPECT_EQ(s->callSession.queueNames().size(), 3);
  EXPECT_EQ(s->scripts.scripts().size(), 2);
  // The sidebar follows the supervisor flag the data carried.
  EXPECT_TRUE(layout->sidebar()->managerItem()->isVisible());

  // A refresh pulse loads again; the services take the new answer.
  Sim::answer({{"method", "GET"}, {"path", "/api/index"}, {"status", 200}, {"count", 1},
               {"headers", QJsonObject{{"Content-Type", "application/json"}}},
               {"body", R"J({"supervisor": false, "blfEntries": ["BLF"], "blfValues": ["1002"], "outboundDids": ["+4930123456"]})J"}});
  s->refresh.triggerRefresh();
  ASSERT_EQ(waitForLoad(layout, finished, 2), StartupDataLoader::Outcome::handedOut);
  EXPECT_EQ(indexLoads(), 2);
  EXPECT_FALSE(s->supervisor.isSupervisor());
  EXPECT_EQ(s->blf.entries().size(), 1);
  EXPECT_EQ(s->outboundDids.options(), QStringList{"+4930123456"});
  EXPECT_TRUE(layout->sidebar()->managerItem()->isHidden());
}

TEST_F(ShellSim, CompactWindowLoadsItsPartsAfterTheModeSwitch) {
  auto* shell = new AppShell(s->services(), &s->window);
  s->window.setCentralWidget(shell);
  s->window.show();
  ASSERT_TRUE(testenv::waitUntil([&] { return indexLoads() == 1; }));
  ASSERT_TRUE(testenv::waitUntil([&] { return s->scripts.scripts().size() == 2; }));

  // Data the compact layout does not hand out must come from its own load: clear it first.
  s->supervisor.loadFromApiData(false);
  s->windowMode.toggle(false);
  auto* layout = qobject_cast<MainLayout*>(shell->layout());
  ASSERT_NE(layout, nullptr);
  QSignalSpy finished(layout->loader(), &StartupDataLoader::loadFinished);
  ASSERT_EQ(waitForLoad(layout, finished, 1), StartupDataLoader::Outcome::handedOut);
  EXPECT_EQ(indexLoads(), 2);
  EXPECT_EQ(layout->loader()->layout(), StartupDataLoader::Layout::compact);
  EXPECT_FALSE(s->supervisor.isSupervisor());  // the supervisor flag is the navigation window's part
  EXPECT_EQ(s->blf.entries().size(), 5);
  EXPECT_EQ(s->chat.agents().size(), 5);
  EXPECT_EQ(s->auxCodes.codes().size(), 4);

  s->refresh.triggerRefresh();
  ASSERT_EQ(waitForLoad(layout, finished, 2), StartupDataLoader::Outcome::handedOut);
  EXPECT_EQ(indexLoads(), 3);
}

// Through the running root: a start-up load the server never answers tells the user so.
TEST(ShellRootSim, AStartUpLoadThatGetsNoAnswerInTimeSaysSo) {
  testenv::resetStores();
  Sim::reset();
  testenv::signInToSim();
  QMainWindow window;
  QtWindowManager wm(&window);
  auto app = std::make_unique<MainApp>(&window, &wm);
  window.resize(920, 660);
  window.show();
  ASSERT_TRUE(testenv::waitUntil([&] { return app->isHomeReady(); }));
  // The shell and its layout are watched, not trusted: the root may replace either (a deferred
  // navigation of the sign-in screen, a window-mode change), and a replaced one must fail here
  // with its reason instead of being read after it is freed.
  QPointer<AppShell> shell = new AppShell(app->services());
  MainApp::navigatorKey()->pushAndRemoveAll(shell);
  ASSERT_EQ(MainApp::navigatorKey()->top(), shell.data());
  QPointer<MainLayoutV2> layout = qobject_cast<MainLayoutV2*>(shell->layout());
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(layout->loader()->timeLimitMs(), StartupDataLoader::kDefaultTimeLimitMs);
  QSignalSpy finished(layout->loader(), &StartupDataLoader::loadFinished);
  ASSERT_TRUE(testenv::waitUntil([&] { return finished.size() == 1 || !layout; }, std::chrono::seconds(15)));
  ASSERT_TRUE(shell && layout && shell->layout() == layout) << "the pushed shell or its layout was replaced";
  SnackBarHost* snack = MainApp::frame()->snackBar();
  EXPECT_FALSE(snack->isShowing());

  Sim::answer({{"method", "GET"}, {"path", "/api/index"}, {"status", 200}, {"count", 1}, {"delayMs", 600000}, {"body", "{}"}});
  layout->loader()->setTimeLimitMs(300);  // 60 s in use
  app->services().refresh->triggerRefresh();
  ASSERT_TRUE(testenv::waitUntil([&] { return finished.size() == 2 || !layout; }));
  ASSERT_TRUE(shell && layout && shell->layout() == layout) << "the pushed shell or its layout was replaced";
  EXPECT_EQ(finished.last().at(1).value<StartupDataLoader::Outcome>(), StartupDataLoader::Outcome::timedOut);
  ASSERT_TRUE(testenv::waitUntil([&] { return snack->isShowing(); }));
  EXPECT_EQ(snack->text(), QStringLiteral("The server did not send your account data in time. Use Refresh to try again."));
  if (app->services().sipService) app->services().sipService->disconnect();
  app.reset();
}

}  // namespace
