// Pages and destinations, the section memory, badges, the call-screen slot's rules, and the
// sidebar rail on its own (labels from 460, manager entry, badges, live label, tenant logo).
#include <QMainWindow>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "tesmo_desktop/core/l10n/app_localizations_scope.h"
#include "tesmo_desktop/core/telephony/sip_service.h"
#include "tesmo_desktop/features/call/widgets/call_controls.h"
#include "tesmo_desktop/features/call/widgets/call_screen_slot.h"
#include "tesmo_desktop/features/call/widgets/current_call_tracker.h"
#include "tesmo_desktop/features/shell/models/nav_destination.h"
#include "tesmo_desktop/features/shell/widgets/section_tabs.h"
#include "tesmo_desktop/features/shell/widgets/sidebar_nav.h"
#include "tesmo_desktop/features/shell/widgets/sliding_selection.h"
#include "tests/support/test_env.h"

namespace {

using namespace tesmo;

TEST(NavDestinations, EveryPageMapsToItsDestination) {
  const QList<std::pair<int, NavDestination>> table = {
      {0, NavDestination::home},     {1, NavDestination::calls},  {2, NavDestination::calls},
      {3, NavDestination::chat},     {4, NavDestination::people}, {5, NavDestination::people},
      {6, NavDestination::more},     {7, NavDestination::more},   {8, NavDestination::settings},
      {9, NavDestination::meet},     {10, NavDestination::calls}, {11, NavDestination::home},
      {-1, NavDestination::home}};
  // Page 10 counts as a calls page although it lies outside the run 1 to 2, and -1, which is no
  // page, must fall back to home. The streamed page number names the failing row, since every row
  // shares this one line.
  for (const auto& [page, destination] : table) EXPECT_EQ(destinationForPage(page), destination) << page;
  // The order matters here: in the next test a fresh memory opens calls on 10 and people on 4, the
  // first entry of each list.
  EXPECT_EQ(sectionPages(NavDestination::calls), (QList<int>{10, 1, 2}));
  EXPECT_EQ(sectionPages(NavDestination::people), (QList<int>{4, 5}));
  // Pages 6 and 7 both map to more, yet the section lists no sub-pages, so neither can be stored
  // as its last visited one.
  EXPECT_TRUE(sectionPages(NavDestination::more).isEmpty());
}

TEST(NavDestinations, SectionMemoryReturnsToTheLastSubPage) {
  NavSectionMemory memory;
  // Defaults of a fresh memory.
  const QList<std::pair<NavDestination, int>> defaults = {
      {NavDestination::home, 0}, {NavDestination::calls, 10}, {NavDestination::chat, 3}, {NavDestination::people, 4},
      {NavDestination::meet, 9}, {NavDestination::more, 6},    {NavDestination::settings, 8}};
  // With nothing remembered, each section must still give a page to open, so a first tap on an
  // entry has a target.
  for (const auto& [d, page] : defaults) EXPECT_EQ(memory.indexFor(d), page);

  // remember() takes just a page number and finds the section itself, so 2 replaces the default 10
  // for calls while people keeps its own value.
  memory.remember(2);  // Voicemails tab
  memory.remember(3);  // Chat: no sub-pages, nothing stored
  memory.remember(5);
  memory.remember(7);  // scripts is not a sub-page of more
  // Calls and people now answer with the stored 2 and 5. Chat and more still give their defaults 3
  // and 6, although 3 and 7 were passed in.
  EXPECT_EQ(memory.indexFor(NavDestination::calls), 2);
  EXPECT_EQ(memory.indexFor(NavDestination::people), 5);
  EXPECT_EQ(memory.indexFor(NavDestination::chat), 3);
  EXPECT_EQ(memory.indexFor(NavDestination::more), 6);
}

TEST(NavDestinations, BadgeTexts) {
  // The rows sit on both sides of each limit: 0 and below give no text, 99 is the last count
  // written out, and 100 is the first shown as "99+".
  const QList<std::pair<int, QString>> table = {{-3, ""}, {0, ""}, {1, "1"}, {99, "99"}, {100, "99+"}, {4321, "99+"}};
  for (const auto& [count, text] : table) EXPECT_EQ(badgeText(count), text) << count;
}

// Builds an event with just the fields these rules are tested on; recovery stays false unless a
// case asks for it.
CallEvent event(const QString& id, CallStatus status, bool recovery = false) {
  CallEvent e;
  e.callId = id;
  e.status = status;
  e.isRecovery = recovery;
  return e;
}

TEST(CallScreenSlotRules, OpensOnceForAnIncomingOrOutgoingCurrentCall) {
  struct Case {
    const char* name;
    CallEvent event;
    // The call that is current when the event arrives, passed separately from the event; nullopt
    // means no call is current.
    std::optional<QString> current;
    bool opens;
  };
  // Status alone does not decide: the same incoming event opens for current "a" but not for
  // current "b" or none. A connected event opens nothing for an ordinary call but does for a
  // recovery call, here the first event the slot sees of it.
  const QList<Case> cases = {
      {"incoming current", event("a", CallStatus::incoming), QString("a"), true},
      {"calling current", event("a", CallStatus::calling), QString("a"), true},
      {"connected current", event("a", CallStatus::connected), QString("a"), false},
      {"incoming, another call current", event("a", CallStatus::incoming), QString("b"), false},
      {"incoming, no call current", event("a", CallStatus::incoming), std::nullopt, false},
      {"recovery call connected", event("a", CallStatus::connected, true), QString("a"), true},
      {"recovery call ended", event("a", CallStatus::ended, true), QString("a"), false},
  };
  for (const auto& c : cases) {
    // A new slot for each row, because a slot that has opened for "a" refuses "a" afterwards and
    // would spoil the rows that follow.
    CallScreenSlot slot;
    EXPECT_EQ(slot.onEvent(c.event, c.current), c.opens) << c.name;
    // The generation counts openings, so a refused event must leave it at 0 as well as return
    // false.
    EXPECT_EQ(slot.generation(), c.opens ? 1 : 0) << c.name;
  }

  CallScreenSlot slot;
  // An assertion that stops the test, because openEvent() is dereferenced further down and would
  // be empty if the slot had not opened.
  ASSERT_TRUE(slot.onEvent(event("a", CallStatus::incoming), QString("a")));
  // The same call does not open the screen again.
  EXPECT_FALSE(slot.onEvent(event("a", CallStatus::incoming), QString("a")));
  // Still 1: the repeated event was refused without counting as a new opening.
  EXPECT_EQ(slot.generation(), 1);
  EXPECT_EQ(slot.openEvent()->callId, QStringLiteral("a"));
}

TEST(CallScreenSlotRules, ClosingReopensForALiveCallAndForgetsAnEndedOne) {
  CallScreenSlot slot;
  ASSERT_TRUE(slot.onEvent(event("a", CallStatus::incoming), QString("a")));
  // The return value is not checked here; the generation of 2 after the first close shows that
  // this event did not open the screen a second time.
  slot.onEvent(event("a", CallStatus::connected), QString("a"));
  EXPECT_EQ(slot.latestEvent()->status, CallStatus::connected);
  // Ended events never become the latest event.
  slot.onEvent(event("a", CallStatus::ended), QString("a"));
  EXPECT_EQ(slot.latestEvent()->status, CallStatus::connected);

  // Closed while the call is still current: reopens with its latest state.
  EXPECT_TRUE(slot.onScreenClosed(QString("a")));
  // One opening for the incoming event plus one for the reopening makes 2. The open event is now
  // the connected one, so the new screen does not start from the old incoming state.
  EXPECT_EQ(slot.generation(), 2);
  EXPECT_EQ(slot.openEvent()->status, CallStatus::connected);

  // Closed after the call ended: the open event is forgotten, then there is nothing to close.
  EXPECT_TRUE(slot.onScreenClosed(std::nullopt));
  EXPECT_FALSE(slot.openEvent().has_value());
  // A second close with no open event reports false and leaves the generation at 2, so a repeated
  // close is harmless.
  EXPECT_FALSE(slot.onScreenClosed(std::nullopt));
  EXPECT_EQ(slot.generation(), 2);

  // The open event is already gone at this point; clear() must leave no latest event either.
  slot.clear();
  EXPECT_FALSE(slot.latestEvent().has_value());
}

TEST(SipCallControlsTest, ActOnlyOnTheCurrentCall) {
  // This softphone is never connected, so each id passed below is unknown to it and each query has
  // to cope with that.
  SipService sip;
  auto* controls = CallControls::of(&sip);
  ASSERT_NE(controls, nullptr);
  EXPECT_EQ(CallControls::of(&sip), controls);  // one per softphone
  EXPECT_EQ(controls->currentCallId(), std::nullopt);
  EXPECT_TRUE(controls->remoteParty(QStringLiteral("x")).number.isEmpty());
  // No current call: nothing to act on, nothing happens.
  controls->answer(QStringLiteral("x"));
  controls->hangUp(QStringLiteral("x"));
  EXPECT_FALSE(sip.hasCurrentCall());
  // A tracker created while no call exists must start out empty rather than wait for a first
  // event.
  CurrentCallTracker tracker(&sip);
  EXPECT_EQ(tracker.currentCallId(), std::nullopt);
}

class SidebarTest : public ::testing::Test {
 protected:
  // English is installed because the tests compare literal texts. The rail gets the address of the
  // fixture's memory, so what a test remembers there decides which page a tap selects.
  SidebarTest() {
    AppLocalizationsScope::install(&window, AppLocale::language(QStringLiteral("en")));
    sidebar = new SidebarNav(&memory, &window);
    window.setCentralWidget(sidebar);
    window.show();
  }
  QMainWindow window;
  NavSectionMemory memory;
  // Owned by the window through setCentralWidget, so the fixture never deletes it.
  SidebarNav* sidebar;
};

TEST_F(SidebarTest, LabelsFrom460AndTooltipsBelow) {
  // The rail keeps 12 above and 8 below its items.
  sidebar->setFixedHeight(460 + 20);
  // 480 minus the 12 above and 8 below leaves exactly 460 for the items, the smallest height that
  // still shows labels. The wait lets the resize take effect before the checks.
  testenv::waitUntil([&] { return sidebar->height() == 480; });
  EXPECT_TRUE(sidebar->labelsShown());
  EXPECT_TRUE(sidebar->item(NavDestination::home)->showsLabel());
  EXPECT_TRUE(sidebar->item(NavDestination::home)->toolTip().isEmpty());

  sidebar->setFixedHeight(459 + 20);
  testenv::waitUntil([&] { return sidebar->height() == 479; });
  EXPECT_FALSE(sidebar->labelsShown());
  EXPECT_FALSE(sidebar->item(NavDestination::home)->showsLabel());
  // One pixel less leaves 459: the label goes and its text moves to the tooltip, so the entry can
  // still be identified.
  EXPECT_EQ(sidebar->item(NavDestination::home)->toolTip(), QStringLiteral("Home"));
  EXPECT_EQ(sidebar->item(NavDestination::home)->height(), 46);
}

TEST_F(SidebarTest, ManagerEntryBadgesAndLiveLabel) {
  QStringList labels;
  for (auto* item : sidebar->visibleItems()) labels << item->label();
  EXPECT_EQ(labels, (QStringList{"Home", "Calls", "Chat", "People", "Meet", "Settings"}));
  // The manager entry exists from the start and is merely hidden, so managerItem() can be used
  // before the supervisor flag is set.
  EXPECT_TRUE(sidebar->managerItem()->isHidden());

  // Turning the supervisor flag on adds the manager entry at once; page 6 selects it.
  sidebar->setSupervisor(true);
  // Emptied first because the loop appends; otherwise the six earlier labels would stay in front.
  labels.clear();
  for (auto* item : sidebar->visibleItems()) labels << item->label();
  EXPECT_EQ(labels, (QStringList{"Home", "Calls", "Chat", "People", "Meet", "Manager", "Settings"}));
  sidebar->setCurrentIndex(6);
  EXPECT_TRUE(sidebar->managerItem()->selected());
  EXPECT_FALSE(sidebar->item(NavDestination::home)->selected());

  // Calls badge: missed calls + voicemails.
  sidebar->setCounts(60, 39);
  // 60 + 39 = 99 is still written out; one more voicemail makes 100 and turns the badge into
  // "99+".
  EXPECT_EQ(sidebar->item(NavDestination::calls)->badgeText(), QStringLiteral("99"));
  sidebar->setCounts(60, 40);
  EXPECT_EQ(sidebar->item(NavDestination::calls)->badgeText(), QStringLiteral("99+"));
  sidebar->setChatUnread(0);
  EXPECT_EQ(sidebar->item(NavDestination::chat)->badgeText(), QString());

  // Live label only while a meeting runs and the meetings page is not the current one.
  sidebar->setMeetActive(true);
  EXPECT_EQ(sidebar->item(NavDestination::meet)->liveLabel(), QStringLiteral("Meeting in progress"));
  EXPECT_TRUE(sidebar->item(NavDestination::meet)->livePulseRunning());
  // The accessible name joins the label and the live label, so a screen reader also announces the
  // running meeting.
  EXPECT_EQ(sidebar->item(NavDestination::meet)->accessibleName(), QStringLiteral("Meet, Meeting in progress"));
  // Page 9 is the meetings page: the label and its pulse must both stop although the meeting is
  // still active.
  sidebar->setCurrentIndex(9);
  EXPECT_TRUE(sidebar->item(NavDestination::meet)->liveLabel().isEmpty());
  EXPECT_FALSE(sidebar->item(NavDestination::meet)->livePulseRunning());
}

TEST_F(SidebarTest, TapsUseTheSectionMemoryAndTheIndicatorFollows) {
  QSignalSpy select(sidebar, &SidebarNav::selectPage);
  memory.remember(2);
  QTest::mouseClick(sidebar->item(NavDestination::calls), Qt::LeftButton);
  QTest::mouseClick(sidebar->item(NavDestination::people), Qt::LeftButton);
  QTest::mouseClick(sidebar->item(NavDestination::settings), Qt::LeftButton);
  // Stops the test if a click sent no signal, since at() below needs all three entries.
  ASSERT_EQ(select.size(), 3);
  // Calls gives the remembered 2 instead of its default 10; people and settings, with nothing
  // remembered, give 4 and 8.
  EXPECT_EQ(select.at(0).at(0).toInt(), 2);
  EXPECT_EQ(select.at(1).at(0).toInt(), 4);
  EXPECT_EQ(select.at(2).at(0).toInt(), 8);

  // Nothing is connected to selectPage here, so the test sets the current page itself. Every calls
  // sub-page must keep the one calls entry selected.
  for (int page : {1, 10, 2}) {
    sidebar->setCurrentIndex(page);
    EXPECT_TRUE(sidebar->item(NavDestination::calls)->selected()) << page;
  }
  auto* calls = sidebar->item(NavDestination::calls)->iconContainer();
  // Polled rather than compared once, so an indicator still on its way has time to arrive. mapTo()
  // turns the icon's corner into the selection widget's coordinates, the ones the indicator
  // rectangle uses.
  ASSERT_TRUE(testenv::waitUntil([&] {
    const auto rect = sidebar->selection()->indicatorRect();
    return rect && *rect == QRect(calls->mapTo(sidebar->selection(), QPoint(0, 0)), calls->size());
  }));
}

TEST_F(SidebarTest, LogoOpensTheTenantWebApplicationOnlyWithAUsableHost) {
  QList<QUrl> opened;
  // Replaces the opener shared by all logos, so clicks are recorded and no browser starts.
  CloudAppLogo::openUrl = [&](const QUrl& url) { opened << url; };
  auto* logo = sidebar->logo();
  QTest::mouseClick(logo, Qt::LeftButton);
  EXPECT_TRUE(opened.isEmpty());
  EXPECT_TRUE(logo->toolTip().isEmpty());

  // A value that carries a path and a query is not a bare host, so the click must open nothing.
  sidebar->setHost(QStringLiteral("evil.example/x?y=1"));
  QTest::mouseClick(logo, Qt::LeftButton);
  EXPECT_TRUE(opened.isEmpty());

  sidebar->setHost(QStringLiteral("pbx.tenant.example"));
  EXPECT_EQ(logo->toolTip(), QStringLiteral("Open pbx.tenant.example webapp"));
  QTest::mouseClick(logo, Qt::LeftButton);
  EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("https://pbx.tenant.example/cloudapp"))});
  // The lambda refers to the local list, so it must be removed before that list goes out of scope.
  CloudAppLogo::openUrl = nullptr;
}

TEST(SectionTabsTest, SegmentsBadgesAndSelection) {
  QMainWindow window;
  AppLocalizationsScope::install(&window, AppLocale::language(QStringLiteral("en")));
  // Each entry gives page, label, icon and badge count; the 1 after the list is the page selected
  // at the start. The counts follow the same limits as the rail: 120 shows "99+" and 0 shows
  // nothing.
  auto* tabs = new SectionTabs({{10, "All", NavIcon::inbox, 120}, {1, "Call Logs", NavIcon::history, 3}, {2, "Voicemails", NavIcon::voicemail, 0}},
                               1, &window);
  window.setCentralWidget(tabs);
  window.show();
  QSignalSpy select(tabs, &SectionTabs::selectPage);
  ASSERT_EQ(tabs->segments().size(), 3);
  EXPECT_EQ(tabs->segments().at(0)->badgeText(), QStringLiteral("99+"));
  EXPECT_EQ(tabs->segments().at(1)->badgeText(), QStringLiteral("3"));
  EXPECT_EQ(tabs->segments().at(2)->badgeText(), QString());
  EXPECT_EQ(tabs->selection()->selected(), std::optional<QVariant>(1));
  QTest::mouseClick(tabs->segments().at(2), Qt::LeftButton);
  ASSERT_EQ(select.size(), 1);
  EXPECT_EQ(select.at(0).at(0).toInt(), 2);
}

}  // namespace
