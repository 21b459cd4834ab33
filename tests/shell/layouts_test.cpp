// The two window layouts inside AppShell: the navigation window (sidebar, section tabs, pages,
// phone rail, meetings layer), the compact window (dialer, key actions), the switch between
// them by window mode, and the call view opened by call events in each.
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "tesmo_desktop/features/call_logs/screens/call_logs_screen.h"
#include "tesmo_desktop/features/calls/screens/calls_all_screen.h"
#include "tesmo_desktop/features/voicemails/screens/voicemails_screen.h"
#include "tesmo_desktop/core/theme/system_appearance.h"
#include "tesmo_desktop/features/blf/screens/blf_screen.h"
#include "tesmo_desktop/features/call/screens/call_screen.h"
#include "tesmo_desktop/features/home/screens/main_layout.h"
#include "tesmo_desktop/features/home/screens/main_layout_v2.h"
#include "tesmo_desktop/features/shell/screens/app_shell.h"
#include "tesmo_desktop/features/shell/widgets/page_switcher.h"
#include "tesmo_desktop/features/shell/widgets/sidebar_nav.h"
#include "tests/shell/shell_fixture.h"
#include "tesmo_desktop/features/settings/screens/settings_screen.h"
#include "tests/support/test_env.h"

namespace {

using namespace tesmo;

// The title of a placeholder page; the Settings page, a screen of its own, by its class.
QString titleOf(QWidget* page) {
  if (qobject_cast<tesmo::SettingsScreen*>(page)) return QStringLiteral("Settings");
  auto* label = page ? page->findChild<QLabel*>(QStringLiteral("pageTitle")) : nullptr;
  // The contacts page is a screen of its own with its title in its header.
  if (!label && page) label = page->findChild<QLabel*>(QStringLiteral("contactsTitle"));
  return label ? label->text() : QString();
}

// The page a step reaches: the title of a placeholder page, or the name of the Calls tab whose
// screen it is.
QString pageNameOf(QWidget* page) {
  if (qobject_cast<CallsAllScreen*>(page)) return QStringLiteral("All");
  if (qobject_cast<CallLogsScreen*>(page)) return QStringLiteral("Call Logs");
  if (qobject_cast<VoicemailsScreen*>(page)) return QStringLiteral("Voicemails");
  return titleOf(page);
}

class Layouts : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::resetStores();
    SystemAppearance::instance().override(false, true);
  }
  void TearDown() override { SystemAppearance::instance().override(false, false); }

  AppShell* showShell(WindowMode mode) {
    if (s->windowMode.mode() != mode) s->windowMode.toggle(false);
    auto* shell = new AppShell(s->services(), &s->window);
    s->window.setCentralWidget(shell);
    s->window.show();
    shell->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&s->window));
    return shell;
  }
  MainLayoutV2* nav(AppShell* shell) { return qobject_cast<MainLayoutV2*>(shell->layout()); }
  MainLayout* compact(AppShell* shell) { return qobject_cast<MainLayout*>(shell->layout()); }

  std::unique_ptr<testenv::ShellServices> s = std::make_unique<testenv::ShellServices>();
};

TEST_F(Layouts, NavigationWindowShowsSidebarRailAndEveryPage) {
  auto* shell = showShell(WindowMode::navigations);
  auto* layout = nav(shell);
  ASSERT_NE(layout, nullptr);
  EXPECT_TRUE(layout->sidebar()->isVisible());
  EXPECT_TRUE(layout->dialerRail()->isVisible());
  EXPECT_EQ(layout->dialerRail()->width(), 320);
  EXPECT_EQ(layout->currentPage(), 0);
  EXPECT_EQ(titleOf(layout->pageSwitcher()->page()), QStringLiteral("Today's queue activity"));  // the dashboard
  EXPECT_EQ(layout->sectionTabs(), nullptr);

  s->supervisor.loadFromApiData(true);
  // Every page but 7 is reached through a sidebar entry or a section tab.
  struct Step {
    std::function<QWidget*()> control;
    int page;
    QString title;
  };
  auto item = [&](NavDestination d) { return [=] { return static_cast<QWidget*>(layout->sidebar()->item(d)); }; };
  auto tab = [&](int i) { return [=] { return static_cast<QWidget*>(layout->sectionTabs()->segments().at(i)); }; };
  const QList<Step> steps = {
      {item(NavDestination::calls), 10, "All"},         {tab(1), 1, "Call Logs"},
      {tab(2), 2, "Voicemails"},                        {item(NavDestination::chat), 3, "Chat"},
      {item(NavDestination::calls), 2, "Voicemails"},  // back to the last calls tab
      {item(NavDestination::people), 4, "Contacts"},    {tab(1), 5, QString()},  // the presence lamps
      {[&] { return static_cast<QWidget*>(layout->sidebar()->managerItem()); }, 6, "Manager"},
      {item(NavDestination::settings), 8, "Settings"},  {item(NavDestination::meet), 9, QString()},
      {item(NavDestination::home), 0, "Today's queue activity"},
  };
  for (const auto& step : steps) {
    QTest::mouseClick(step.control(), Qt::LeftButton);
    ASSERT_EQ(layout->currentPage(), step.page);
    if (!step.title.isEmpty()) EXPECT_EQ(pageNameOf(layout->pageSwitcher()->page()), step.title) << step.page;
    if (step.page == 5) EXPECT_NE(qobject_cast<BlfScreen*>(layout->pageSwitcher()->page()), nullptr);
    const bool hasTabs = step.page == 10 || step.page == 1 || step.page == 2 || step.page == 4 || step.page == 5;
    EXPECT_EQ(layout->sectionTabs() != nullptr, hasTabs) << step.page;
    // The dialer rail is hidden (but kept) on the meetings page only.
    EXPECT_EQ(layout->dialerRail()->isVisible(), step.page != 9) << step.page;
  }
  EXPECT_EQ(layout->meetLayer(), nullptr);  // dropped once the meetings page is left
}

TEST_F(Layouts, PageChangesFadeThroughUnlessMotionIsReduced) {
  auto* layout = nav(showShell(WindowMode::navigations));
  QTest::mouseClick(layout->sidebar()->item(NavDestination::chat), Qt::LeftButton);
  EXPECT_FALSE(layout->pageSwitcher()->isAnimating());

  SystemAppearance::instance().override(false, false);
  QPointer<QWidget> old = layout->pageSwitcher()->page();
  QTest::mouseClick(layout->sidebar()->item(NavDestination::settings), Qt::LeftButton);
  EXPECT_TRUE(layout->pageSwitcher()->isAnimating());
  EXPECT_TRUE(old);  // the old page fades out before it is freed
  ASSERT_TRUE(testenv::waitUntil([&] { return !layout->pageSwitcher()->isAnimating(); }, std::chrono::milliseconds(1000)));
  EXPECT_FALSE(old);
  EXPECT_EQ(titleOf(layout->pageSwitcher()->page()), QStringLiteral("Settings"));
}

TEST_F(Layouts, MeetingsLayerStaysMountedWhileAMeetingIsLive) {
  auto* layout = nav(showShell(WindowMode::navigations));
  EXPECT_EQ(layout->meetLayer(), nullptr);
  QTest::mouseClick(layout->sidebar()->item(NavDestination::meet), Qt::LeftButton);
  QPointer<QWidget> meeting = layout->meetLayer();
  ASSERT_TRUE(meeting);
  EXPECT_TRUE(meeting->isVisible());
  s->meet.setMeetingLive(true);

  QTest::mouseClick(layout->sidebar()->item(NavDestination::chat), Qt::LeftButton);
  EXPECT_TRUE(meeting);  // same instance, hidden
  EXPECT_FALSE(meeting->isVisible());
  EXPECT_EQ(layout->sidebar()->item(NavDestination::meet)->liveLabel(), QStringLiteral("Meeting in progress"));
  QTest::mouseClick(layout->sidebar()->item(NavDestination::meet), Qt::LeftButton);
  EXPECT_EQ(layout->meetLayer(), meeting.data());
  EXPECT_TRUE(meeting->isVisible());

  QTest::mouseClick(layout->sidebar()->item(NavDestination::home), Qt::LeftButton);
  s->meet.setMeetingLive(false);
  // Freed at the next turn (the last meeting may end from inside the room's own call).
  EXPECT_FALSE(layout->meetLayer());
  EXPECT_TRUE(testenv::waitUntil([&] { return !meeting; }));
}

TEST_F(Layouts, SwitchingToCompactShowsTheDialerOnlyWindow) {
  auto* shell = showShell(WindowMode::navigations);
  ASSERT_NE(nav(shell), nullptr);
  s->windowMode.toggle(false);
  auto* layout = compact(shell);
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(layout->currentPage(), MainLayout::dialer);
  EXPECT_TRUE(layout->dialerOrLogo()->isVisible());
  EXPECT_EQ(layout->dialerOrLogo()->objectName(), QStringLiteral("dialer"));
  EXPECT_EQ(layout->findChild<SidebarNav*>(), nullptr);
  EXPECT_EQ(layout->findChild<PhoneFrame*>(), nullptr);

  // Key actions: the dialer shortcut on the dialer keeps the dialer (never the empty logo
  // page); other pages come forward.
  s->keyBindings.dispatch(KeyBindingAction::openDialer);
  EXPECT_EQ(layout->dialerOrLogo()->objectName(), QStringLiteral("dialer"));
  s->keyBindings.dispatch(KeyBindingAction::openDialer);
  EXPECT_EQ(layout->dialerOrLogo()->objectName(), QStringLiteral("dialer"));
  s->keyBindings.dispatch(KeyBindingAction::openContacts);
  EXPECT_EQ(layout->currentPage(), MainLayout::contacts);
  EXPECT_EQ(titleOf(layout->pageWidget(MainLayout::contacts)), QStringLiteral("Contacts"));
  s->keyBindings.dispatch(KeyBindingAction::openDialer);
  EXPECT_EQ(layout->currentPage(), MainLayout::dialer);
  EXPECT_TRUE(layout->dialerShown());

  // And back: a fresh navigation layout at the dashboard.
  s->windowMode.toggle(false);
  ASSERT_NE(nav(shell), nullptr);
  EXPECT_EQ(nav(shell)->currentPage(), 0);
}

TEST_F(Layouts, IncomingCallOpensTheCallViewInTheRail) {
  auto* layout = nav(showShell(WindowMode::navigations));
  const QSize windowSize = s->window.size();
  s->sip.publish(CallStatus::incoming);
  QApplication::processEvents();
  EXPECT_EQ(s->window.size(), windowSize);  // the rail never asks for room for dialer and call at once
  ASSERT_NE(layout->callScreen(), nullptr);
  ASSERT_NE(layout->callRail(), nullptr);
  EXPECT_TRUE(layout->callRail()->isAncestorOf(layout->callScreen()));
  EXPECT_TRUE(layout->callScreen()->isVisible());
  EXPECT_TRUE(layout->callScreen()->embeddedInRail());
  EXPECT_FALSE(layout->dialerRail()->isVisible());
  EXPECT_EQ(layout->callScreen()->callerText(), QStringLiteral("Bob Baker"));

  // Answer and hang up go to the softphone's call side.
  QTest::mouseClick(layout->callScreen()->answerButton(), Qt::LeftButton);
  s->sip.publish(CallStatus::connected);
  EXPECT_FALSE(layout->callScreen()->answerButton()->isVisible());
  QTest::mouseClick(layout->callScreen()->hangUpButton(), Qt::LeftButton);
  EXPECT_EQ(s->sip.actions, (QStringList{"answer call-1", "hangUp call-1"}));

  // The call ends: the view stays 2 s, then the rail shows the dialer again.
  s->sip.publish(CallStatus::ended);
  EXPECT_NE(layout->callRail(), nullptr);
  ASSERT_TRUE(testenv::waitUntil([&] { return layout->callRail() == nullptr; }, std::chrono::milliseconds(3500)));
  EXPECT_TRUE(layout->dialerRail()->isVisible());
  EXPECT_EQ(layout->callScreenSlot().generation(), 1);

  // The call rail shows on the meetings page too.
  QTest::mouseClick(layout->sidebar()->item(NavDestination::meet), Qt::LeftButton);
  s->sip.publish(CallStatus::calling, QStringLiteral("call-2"));
  ASSERT_NE(layout->callRail(), nullptr);
  EXPECT_TRUE(layout->callRail()->isVisible());
}

TEST_F(Layouts, IncomingCallTakesThePlaceOfTheDialerInTheCompactWindow) {
  auto* layout = compact(showShell(WindowMode::dialerOnly));
  ASSERT_NE(layout, nullptr);
  s->keyBindings.dispatch(KeyBindingAction::openContacts);
  s->sip.publish(CallStatus::incoming);
  ASSERT_NE(layout->callOverlay(), nullptr);
  EXPECT_EQ(layout->callOverlay()->geometry(), QRect(0, 32, layout->width(), layout->height() - 32));
  EXPECT_TRUE(layout->callScreen()->isVisible());
  EXPECT_FALSE(layout->callScreen()->embeddedInRail());
  QTest::mouseClick(layout->callScreen()->declineButton(), Qt::LeftButton);
  EXPECT_EQ(s->sip.actions, QStringList{"decline call-1"});

  s->sip.publish(CallStatus::failed);
  ASSERT_TRUE(testenv::waitUntil([&] { return layout->callOverlay() == nullptr; },
                                 std::chrono::milliseconds(CallScreen::kFailedCloseDelayMs + 3000)));
  EXPECT_EQ(layout->currentPage(), MainLayout::contacts);  // the page below is unchanged
}

TEST_F(Layouts, AnotherCallReplacesTheViewAtOnce) {
  auto* layout = compact(showShell(WindowMode::dialerOnly));
  s->sip.publish(CallStatus::incoming, QStringLiteral("a"));
  QPointer<CallScreen> first = layout->callScreen();
  ASSERT_TRUE(first);
  s->sip.publish(CallStatus::incoming, QStringLiteral("b"));
  ASSERT_TRUE(testenv::waitUntil([&] { return layout->callScreen() && layout->callScreen() != first.data(); }));
  EXPECT_EQ(layout->callScreen()->callEvent().callId, QStringLiteral("b"));
  QTest::qWait(50);  // the replaced view's own close must not open the view once more
  EXPECT_FALSE(first);
  EXPECT_EQ(layout->callScreenSlot().generation(), 2);
}

TEST_F(Layouts, WithoutTheCallSideTheViewShowsTheCallButOffersNoAction) {
  testenv::EventOnlySoftphone phone;
  auto services = s->services();
  services.sip = &phone;
  auto* shell = new AppShell(services, &s->window);
  s->window.setCentralWidget(shell);
  s->window.show();
  auto* layout = qobject_cast<MainLayoutV2*>(shell->layout());
  phone.publish(CallStatus::incoming);
  ASSERT_NE(layout->callScreen(), nullptr);
  EXPECT_EQ(layout->callScreen()->callerText(), QStringLiteral("Unknown"));
  EXPECT_FALSE(layout->callScreen()->answerButton()->isEnabled());
  phone.publish(CallStatus::ended);
  ASSERT_TRUE(testenv::waitUntil([&] { return layout->callRail() == nullptr; }, std::chrono::milliseconds(3500)));
}

TEST_F(Layouts, BannerPlaceSitsAboveTheContent) {
  for (auto mode : {WindowMode::navigations, WindowMode::dialerOnly}) {
    auto* shell = showShell(mode);
    auto* banner = new QLabel(QStringLiteral("banner"));
    shell->layout()->setBannerWidget(banner);
    QApplication::processEvents();
    EXPECT_EQ(shell->layout()->bannerWidget(), banner);
    EXPECT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->mapTo(shell->layout(), QPoint(0, 0)).y(), 0);
  }
}

}  // namespace

namespace {

TEST(AppShellPlacement, AShellCreatedOutsideTheWindowBuildsItsLayoutOncePlaced) {
  testenv::resetStores();
  testenv::ShellServices s;
  auto* shell = new tesmo::AppShell(s.services());  // as the sign-in screen creates it
  EXPECT_EQ(shell->layout(), nullptr);
  s.window.setCentralWidget(shell);
  ASSERT_NE(qobject_cast<tesmo::MainLayoutV2*>(shell->layout()), nullptr);
  s.window.show();
  EXPECT_TRUE(shell->layout()->isVisible());
}

}  // namespace
