// The Calls section of the running root against the simulator and its Kamailio: the All tab
// merges call logs and voicemails newest first, opening it resets the missed-call counter,
// the call logs name the voicemail box, a failing clear says so and keeps the list, a
// voicemail plays to the null sink with its progress, stops when a call rings and plays again
// after it (the bar at 0 after the end, a seek kept for the next play), a next page asked for
// before a refresh is dropped, a next page dropped because a quiet reload or the after-call
// refresh started the list again leaves paging working, and after a call with the far party the
// call logs reload by themselves within the poll.
#include <QMainWindow>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QSignalSpy>
#include <QToolButton>
#include <QLabel>
#include <QJsonArray>
#include <functional>
#include <gtest/gtest.h>

#include "tesmo_desktop/app/app_frame.h"
#include "tesmo_desktop/app/main_app.h"
#include "tesmo_desktop/app/navigator.h"
#include "tesmo_desktop/core/alerting/audio_player_voicemail_playback.h"
#include "tesmo_desktop/core/alerting/audio_service.h"
#include "tesmo_desktop/core/desktop/app_refresh_service.h"
#include "tesmo_desktop/core/desktop/window_manager.h"
#include "tesmo_desktop/core/realtime/socket_service.h"
#include "tesmo_desktop/core/telephony/sip_call.h"
#include "tesmo_desktop/core/telephony/sip_service.h"
#include "tesmo_desktop/core/widgets/glass_search_field.h"
#include "tesmo_desktop/core/widgets/snack_bar.h"
#include "tesmo_desktop/features/call_logs/screens/call_logs_screen.h"
#include "tesmo_desktop/features/call_logs/widgets/history_list.h"
#include "tesmo_desktop/features/call_logs/widgets/history_page.h"
#include "tesmo_desktop/features/calls/screens/calls_all_screen.h"
#include "tesmo_desktop/features/home/screens/main_layout_v2.h"
#include "tesmo_desktop/features/shell/models/nav_destination.h"
#include "tesmo_desktop/features/shell/screens/app_shell.h"
#include "tesmo_desktop/features/voicemails/screens/voicemails_screen.h"
#include "tesmo_desktop/features/voicemails/services/voicemail_player_controller.h"
#include "tests/support/root_fixture.h"
#include "tests/support/signed_in_root.h"
#include "tests/support/sim_session.h"
#include "tests/support/sip_far_party.h"
#include "tests/support/test_env.h"
#include "tests/support/tone_session.h"

namespace {

using namespace tesmo;
using testenv::Sim;

const bool kNullSink = (qputenv("TESMO_AUDIO_SINK", "fakesink sync=true"), true);

template <typename T>
T* visible() {
  auto* shell = qobject_cast<AppShell*>(MainApp::navigatorKey()->top());
  if (!shell) return nullptr;
  for (T* w : shell->findChildren<T*>()) {
    if (w->isVisible()) return w;
  }
  return nullptr;
}

QStringList titles(HistoryListView* list) {
  QStringList out;
  for (const HistoryRow& r : list->rowModel()->rows()) out << r.title;
  return out;
}

class HistoryScreensSim : public testenv::RootFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kNullSink);
    testenv::resetStores();
    Sim::reset();
    testenv::signInToSim();
    app = std::make_unique<MainApp>(&window, &wm);
    window.resize(1100, 760);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    sip()->setMediaSessionFactory([] { return testenv::toneSession(440.0); });
    ASSERT_TRUE(testenv::registerWithSim(sip()));
    testenv::showShell(*app);
    ASSERT_TRUE(testenv::waitUntil([&] { return layout() != nullptr; }));
  }
  MainLayoutV2* layout() const { return testenv::topNavLayout(); }
};

TEST_F(HistoryScreensSim, AllTabMergesNewestFirstAndTheCallLogsNameTheVoicemailBox) {
  Sim::call("POST", "/__sim/unread", {{"username", "alice"}, {"voicemails", 6}, {"missed_calls", 3}});
  Sim::clearRequests();
  layout()->onNavTap(NavPage::allCalls);
  ASSERT_TRUE(testenv::waitUntil([] { return visible<CallsAllScreen>() != nullptr; }));
  CallsAllScreen* all = visible<CallsAllScreen>();
  ASSERT_TRUE(testenv::waitUntil([&] { return !all->logs().items.isEmpty() && !all->voicemails().items.isEmpty(); }));
  // Opening resets the tenant's missed-call counter.
  EXPECT_GE(Sim::requestsTo("/desktop/resetMissedCalls").size(), 1);
  ASSERT_TRUE(testenv::waitUntil([&] { return sip()->missedCalls() == 0; }));
  // The merge: every row at or before the one above it, call logs and voicemails mixed.
  const QList<CallTimelineItem> merged = all->merged();
  ASSERT_EQ(merged.size(), all->logs().items.size() + all->voicemails().items.size());
  bool sawLog = false, sawVoicemail = false;
  for (int i = 0; i < merged.size(); ++i) {
    if (i > 0) EXPECT_GE(merged[i - 1].time, merged[i].time);
    (merged[i].isLog() ? sawLog : sawVoicemail) = true;
  }
  EXPECT_TRUE(sawLog && sawVoicemail);
  HistoryListView* list = all->page()->list();
  EXPECT_EQ(all->page()->body(), HistoryPage::Body::list);
  EXPECT_EQ(list->rowModel()->rowCount(), merged.size());

  // Typing filters the loaded entries only; nothing matching says so.
  all->page()->searchButton()->click();
  all->page()->searchField()->editor()->setText(QStringLiteral("acme"));
  ASSERT_GT(list->rowModel()->rowCount(), 0);
  for (const QString& t : titles(list)) EXPECT_TRUE(t.contains(QStringLiteral("Acme"))) << t;
  all->page()->searchField()->editor()->setText(QStringLiteral("zzzz-nothing"));
  EXPECT_EQ(all->page()->body(), HistoryPage::Body::message);
  EXPECT_EQ(all->page()->messageLabel()->text(), QStringLiteral("No matches found."));

  // Call Logs tab: "*99101" is titled "Voicemail 101"; Missed loads its own list once.
  layout()->onNavTap(NavPage::callLogs);
  ASSERT_TRUE(testenv::waitUntil([] { return visible<CallLogsScreen>() != nullptr; }));
  CallLogsScreen* logs = visible<CallLogsScreen>();
  ASSERT_TRUE(testenv::waitUntil([&] { return logs->list(CallLogFilter::all).loaded; }));
  EXPECT_TRUE(titles(logs->page()->list()).contains(QStringLiteral("Voicemail 101")));
  Sim::clearRequests();
  logs->tabButton(CallLogFilter::missed)->click();
  ASSERT_TRUE(testenv::waitUntil([&] { return logs->list(CallLogFilter::missed).loaded; }));
  logs->tabButton(CallLogFilter::all)->click();
  logs->tabButton(CallLogFilter::missed)->click();
  EXPECT_EQ(Sim::requestsTo("/desktop/calllogs/2/1").size(), 1);
  for (const HistoryRow& r : logs->page()->list()->rowModel()->rows()) EXPECT_EQ(r.glyphIcon, "call_missed");
}

TEST_F(HistoryScreensSim, AFailingClearSaysSoAndKeepsTheList) {
  layout()->onNavTap(NavPage::callLogs);
  ASSERT_TRUE(testenv::waitUntil([] { return visible<CallLogsScreen>() != nullptr; }));
  CallLogsScreen* logs = visible<CallLogsScreen>();
  ASSERT_TRUE(testenv::waitUntil([&] { return logs->list(CallLogFilter::all).loaded; }));
  const int before = logs->list(CallLogFilter::all).items.size();
  Sim::call("POST", "/__sim/history/clear-answer", {{"answer", QJsonObject{{"result", "error"}, {"message", "locked"}}}});

  // Cancel asks nothing.
  Sim::clearRequests();
  logs->clearButton()->click();
  ASSERT_TRUE(logs->clearDialog());
  logs->clearDialogCancel()->click();
  ASSERT_TRUE(testenv::waitUntil([&] { return !logs->clearDialog(); }));
  EXPECT_EQ(Sim::requestsTo("/desktop/clearlogs").size(), 0);

  logs->clearButton()->click();
  ASSERT_TRUE(logs->clearDialog());
  logs->clearDialogConfirm()->click();
  SnackBarHost* snack = MainApp::frame()->snackBar();
  ASSERT_TRUE(testenv::waitUntil([&] { return snack->isShowing(); }));
  EXPECT_EQ(snack->text(), QStringLiteral("Could not clear the call history. Please try again."));
  EXPECT_EQ(logs->list(CallLogFilter::all).items.size(), before);

  // A working clear empties the history and shows what the tenant holds now.
  Sim::call("POST", "/__sim/history/clear-answer", {{"answer", QJsonValue::Null}});
  QSignalSpy cleared(logs, &CallLogsScreen::clearFinished);
  logs->clearButton()->click();
  logs->clearDialogConfirm()->click();
  ASSERT_TRUE(testenv::waitUntil([&] { return logs->list(CallLogFilter::all).loaded && cleared.count() == 1; }));
  EXPECT_TRUE(cleared.at(0).at(0).toBool());
  EXPECT_EQ(logs->list(CallLogFilter::all).items.size(), 0);
  EXPECT_EQ(logs->page()->messageLabel()->text(), QStringLiteral("No calls yet."));
}

TEST_F(HistoryScreensSim, AVoicemailPlaysWithProgressAndStopsWhenACallRings) {
  layout()->onNavTap(NavPage::voicemails);
  ASSERT_TRUE(testenv::waitUntil([] { return visible<VoicemailsScreen>() != nullptr; }));
  VoicemailsScreen* screen = visible<VoicemailsScreen>();
  ASSERT_TRUE(testenv::waitUntil([&] { return !screen->items().isEmpty(); }));
  EXPECT_EQ(screen->unread(), 6);
  EXPECT_TRUE(screen->badge()->isVisible());
  EXPECT_EQ(screen->badge()->text(), QStringLiteral("6 new"));
  HistoryListView* list = screen->page()->list();
  // The first message is unread: tap its row.
  ASSERT_TRUE(list->rowModel()->rowAt(0)->unread);
  QSignalSpy toggled(screen, &VoicemailsScreen::toggleFinished);
  list->tapRow(0);
  ASSERT_TRUE(testenv::waitUntil([&] { return toggled.count() == 1; }));
  ASSERT_TRUE(toggled.at(0).at(0).toBool());
  EXPECT_EQ(screen->unread(), 5);
  EXPECT_FALSE(list->rowModel()->rowAt(0)->unread);
  EXPECT_EQ(list->rowModel()->rowAt(1)->kind, HistoryRow::Kind::player);
  VoicemailPlayerController* player = screen->player();
  ASSERT_TRUE(testenv::waitUntil([&] { return player->playing() && player->positionMs() > 300; }, std::chrono::seconds(5)));
  EXPECT_TRUE(list->player()->isVisible());
  EXPECT_EQ(player->durationMsFor(screen->items()[0]), screen->items()[0].duration * 1000);
  EXPECT_NE(list->player()->positionText(), QString());

  // Bob calls: the voicemail stops.
  testenv::SipFarParty bob;
  ASSERT_TRUE(bob.start());
  ASSERT_TRUE(bob.dial(QStringLiteral("1001")));
  ASSERT_TRUE(testenv::waitUntil([&] { return sip()->hasCurrentCall(); }, std::chrono::seconds(8)));
  ASSERT_TRUE(testenv::waitUntil([&] { return !player->playing(); }, std::chrono::seconds(5)));
  EXPECT_EQ(app->services().audio->voicemail()->state(), VoicemailPlaybackState::stopped);
  bob.hangup();
  ASSERT_TRUE(testenv::waitUntil([&] { return !sip()->hasCurrentCall(); }, std::chrono::seconds(8)));
  bob.stop();

  // The row is still open: its play button plays the message again, from where the call
  // stopped it.
  AudioPlayerVoicemailPlayback* playback = app->services().audio->voicemail();
  QList<qint64> positions;
  QMetaObject::Connection follow =
      QObject::connect(playback, &VoicemailPlayback::positionChanged, screen, [&](qint64 ms) { positions << ms; });
  const qint64 stoppedAt = player->positionMs();
  ASSERT_GT(stoppedAt, 0);
  QTest::mouseClick(list->player()->playButton(), Qt::LeftButton);
  ASSERT_TRUE(testenv::waitUntil([&] { return player->playing() && positions.size() >= 2; }, std::chrono::seconds(5)));
  for (qint64 at : positions) EXPECT_GE(at, stoppedAt);

  // Played to its end: the bar shows 0, and the row stays open.
  const qint64 length = player->durationMsFor(screen->items()[0]);
  ASSERT_GT(length, 1000);
  player->seek(length - 400);
  ASSERT_TRUE(testenv::waitUntil([&] { return playback->state() == VoicemailPlaybackState::completed; }, std::chrono::seconds(5)));
  QCoreApplication::processEvents();
  EXPECT_FALSE(player->playing());
  EXPECT_EQ(player->positionMs(), 0);
  EXPECT_EQ(list->player()->positionText(), QStringLiteral("0:00"));
  EXPECT_TRUE(player->isActive(screen->items()[0].voicemailMessageUuid));

  // A seek while it stands is where the next play starts.
  player->seek(1500);
  EXPECT_EQ(list->player()->positionText(), QStringLiteral("0:01"));
  positions.clear();
  QTest::mouseClick(list->player()->playButton(), Qt::LeftButton);
  ASSERT_TRUE(testenv::waitUntil([&] { return player->playing() && positions.size() >= 2; }, std::chrono::seconds(5)));
  for (qint64 at : positions) EXPECT_GE(at, 1500);
  QObject::disconnect(follow);

  // Leaving the page closes the player.
  layout()->onNavTap(NavPage::callLogs);
  ASSERT_TRUE(testenv::waitUntil([] { return visible<VoicemailsScreen>() == nullptr; }));
}

// A next page that answers after a refresh has started the list again from page one belongs
// to the old list: it is dropped, so the list never skips the pages between.
TEST_F(HistoryScreensSim, ANextPageAnsweringAfterARefreshIsDroppedAndNoEntryIsSkipped) {
  layout()->onNavTap(NavPage::callLogs);
  ASSERT_TRUE(testenv::waitUntil([] { return visible<CallLogsScreen>() != nullptr; }));
  CallLogsScreen* logs = visible<CallLogsScreen>();
  auto all = [&]() -> const CallLogsScreen::LogList& { return logs->list(CallLogFilter::all); };
  ASSERT_TRUE(testenv::waitUntil([&] { return all().loaded && all().items.size() == 25; }));
  ASSERT_GT(all().total, 75);
  QSignalSpy finished(logs, &CallLogsScreen::loadFinished);
  auto scrollToEnd = [&] {
    QScrollBar* bar = logs->page()->list()->verticalScrollBar();
    bar->setValue(bar->maximum());
  };
  auto held = [](const QString& path) {
    for (const QJsonValue& h : Sim::callList("GET", "/__sim/held")) {
      if (h.toObject().value("path").toString() == path) return true;
    }
    return false;
  };
  // Page 2 the usual way.
  scrollToEnd();
  ASSERT_TRUE(testenv::waitUntil([&] { return all().items.size() == 50 && !all().loadingMore; }));
  // Page 3 is on its way when the title bar's refresh starts the list again. (Page 2 is held
  // from now on too, so that the refreshed list cannot page on before the old page 3 lands.)
  Sim::call("POST", "/__sim/hold", {{"path", "/desktop/calllogs/1/3"}});
  scrollToEnd();
  ASSERT_TRUE(testenv::waitUntil([&] { return held("/desktop/calllogs/1/3"); }));
  ASSERT_TRUE(all().loadingMore);
  Sim::call("POST", "/__sim/hold", {{"path", "/desktop/calllogs/1/2"}});
  const int before = int(finished.count());
  app->services().refresh->triggerRefresh();
  ASSERT_TRUE(testenv::waitUntil([&] { return finished.count() > before && !all().loading; }));
  EXPECT_EQ(all().items.size(), 25);
  Sim::call("POST", "/__sim/release", {{"path", "/desktop/calllogs/1/3"}});
  QTest::qWait(500);  // the old page 3 lands (and is dropped)

  // The next page is page 2 again: the list holds the tenant's entries in order, none skipped.
  scrollToEnd();
  QTest::qWait(200);
  Sim::call("POST", "/__sim/release", {{"path", "/desktop/calllogs/1/2"}});
  ASSERT_TRUE(testenv::waitUntil([&] { return all().items.size() >= 50 && !all().loadingMore; }));
  QTest::qWait(300);
  ASSERT_TRUE(testenv::waitUntil([&] { return !all().loadingMore; }));
  const QJsonArray tenant = Sim::call("POST", "/__sim/history/state", {{"username", "alice"}}).value("calllogs").toArray();
  ASSERT_EQ(all().items.size() % 25, 0);
  EXPECT_EQ(all().page, all().items.size() / 25);
  for (int i = 0; i < all().items.size(); ++i) {
    ASSERT_EQ(all().items[i].startEpoch, qint64(tenant[i].toObject().value("start_epoch").toDouble())) << "entry " << i;
  }
}

TEST_F(HistoryScreensSim, PagingGoesOnWhenAQuietReloadOrTheAfterCallRefreshDropsAPageOnItsWay) {
  layout()->onNavTap(NavPage::callLogs);
  ASSERT_TRUE(testenv::waitUntil([] { return visible<CallLogsScreen>() != nullptr; }));
  CallLogsScreen* logs = visible<CallLogsScreen>();
  auto all = [&]() -> const CallLogsScreen::LogList& { return logs->list(CallLogFilter::all); };
  ASSERT_TRUE(testenv::waitUntil([&] { return all().loaded && all().items.size() == 25; }));
  ASSERT_GT(all().total, 50);
  auto scrollToEnd = [&] {
    QScrollBar* bar = logs->page()->list()->verticalScrollBar();
    bar->setValue(bar->minimum());
    bar->setValue(bar->maximum());
  };
  auto held = [](const QString& path) {
    for (const QJsonValue& h : Sim::callList("GET", "/__sim/held")) {
      if (h.toObject().value("path").toString() == path) return true;
    }
    return false;
  };
  auto spinnerRow = [&] {
    for (const HistoryRow& r : logs->page()->list()->rowModel()->rows())
      if (r.kind == HistoryRow::Kind::spinner) return true;
    return false;
  };
  const QString page2 = QStringLiteral("/desktop/calllogs/1/2");

  // The exchange writes a call's record at once: the poll's first look finds it and stops there.
  Sim::call("POST", "/__sim/history/cdr-delay", {{"ms", 0}});
  qint64 totalBefore = 0;
  struct Case {
    const char* name;
    std::function<void()> restart;  // something that starts the list again from page one
    std::function<bool()> restarted;
  };
  const Case cases[] = {
      {"a call activity ping's quiet reload",
       [&] {
         // The ping reaches only a connected socket: the page can be up before the socket is.
         ASSERT_TRUE(testenv::waitUntil([&] { return app->services().socket->isConnected(); }, std::chrono::seconds(15)));
         const QJsonObject pushed = Sim::call("POST", "/__sim/socket/push", {{"event", "lastActive"}, {"args", QJsonArray{"1001"}}});
         ASSERT_GE(pushed.value("sockets").toInt(), 1);
       },
       [&] { return all().page == 1 && all().items.size() == 25; }},
      {"the refresh after a call",
       [&] {
         testenv::SipFarParty bob;
         ASSERT_TRUE(bob.start());
         ASSERT_TRUE(bob.dial(QStringLiteral("1001")));
         ASSERT_TRUE(testenv::waitUntil([&] { return sip()->hasCurrentCall(); }, std::chrono::seconds(8)));
         sip()->answer();
         ASSERT_TRUE(testenv::waitUntil([&] { return bob.call && bob.call->isEstablished(); }, std::chrono::seconds(8)));
         bob.hangup();
         ASSERT_TRUE(testenv::waitUntil([&] { return !sip()->hasCurrentCall(); }, std::chrono::seconds(8)));
         bob.stop();
       },
       // The poll applied the page that shows the call, its last one.
       [&] { return all().page == 1 && all().items.size() == 25 && all().total == totalBefore + 1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Page one, then page 2 on its way (held) when the list starts again from page one.
    Sim::call("POST", "/__sim/hold", {{"path", page2}});
    app->services().refresh->triggerRefresh();
    ASSERT_TRUE(testenv::waitUntil([&] { return !all().loading && all().items.size() == 25 && all().page == 1; }));
    scrollToEnd();
    ASSERT_TRUE(testenv::waitUntil([&] { return held(page2); }));
    ASSERT_TRUE(all().loadingMore);
    QSignalSpy finished(logs, &CallLogsScreen::loadFinished);
    totalBefore = all().total;
    c.restart();
    ASSERT_TRUE(testenv::waitUntil([&] { return finished.count() > 0 && c.restarted(); }, std::chrono::seconds(16)));
    // The old page 2 lands and is dropped (it followed the list before); paging goes on after
    // the new page one, as far down as the list is scrolled.
    Sim::call("POST", "/__sim/release", {{"path", page2}});
    scrollToEnd();
    ASSERT_TRUE(testenv::waitUntil([&] { return all().items.size() >= 50 && !all().loadingMore; }))
        << all().items.size() << " entries, loading more: " << all().loadingMore << ", page " << all().page;
    // (A list scrolled to its end may page on once more meanwhile.)
    QTest::qWait(300);
    ASSERT_TRUE(testenv::waitUntil([&] { return !all().loadingMore; }));
    EXPECT_EQ(all().items.size() % 25, 0);
    EXPECT_EQ(all().page, all().items.size() / 25);
    EXPECT_FALSE(spinnerRow());
    const QJsonArray tenant = Sim::call("POST", "/__sim/history/state", {{"username", "alice"}}).value("calllogs").toArray();
    ASSERT_GE(tenant.size(), all().items.size());
    for (int i = 0; i < all().items.size(); ++i) {
      ASSERT_EQ(all().items[i].startEpoch, qint64(tenant[i].toObject().value("start_epoch").toDouble())) << "entry " << i;
    }
  }
}

TEST_F(HistoryScreensSim, AfterACallWithTheFarPartyTheLogsReloadWithinThePoll) {
  layout()->onNavTap(NavPage::callLogs);
  ASSERT_TRUE(testenv::waitUntil([] { return visible<CallLogsScreen>() != nullptr; }));
  CallLogsScreen* logs = visible<CallLogsScreen>();
  ASSERT_TRUE(testenv::waitUntil([&] { return logs->list(CallLogFilter::all).loaded; }));
  const qint64 totalBefore = logs->list(CallLogFilter::all).total;
  // The exchange writes its record 4 s after the call: the first poll (3 s) misses it.
  Sim::call("POST", "/__sim/history/cdr-delay", {{"ms", 4000}});

  testenv::SipFarParty bob;
  ASSERT_TRUE(bob.start());
  ASSERT_TRUE(bob.dial(QStringLiteral("1001")));
  ASSERT_TRUE(testenv::waitUntil([&] { return sip()->hasCurrentCall(); }, std::chrono::seconds(8)));
  sip()->answer();
  ASSERT_TRUE(testenv::waitUntil([&] { return bob.call && bob.call->isEstablished(); }, std::chrono::seconds(8)));
  Sim::clearRequests();
  bob.hangup();
  ASSERT_TRUE(testenv::waitUntil([&] { return !sip()->hasCurrentCall(); }, std::chrono::seconds(8)));
  bob.stop();
  ASSERT_TRUE(testenv::waitUntil([&] { return logs->list(CallLogFilter::all).total == totalBefore + 1; },
                                 std::chrono::seconds(16)));
  const QString top = logs->page()->list()->rowModel()->rowAt(0)->title;
  EXPECT_TRUE(top.contains(QStringLiteral("1002"))) << top;
  // Page one was asked again and again 3 s apart until the new call showed.
  const QJsonArray polls = Sim::requestsTo("/desktop/calllogs/1/1");
  EXPECT_GE(polls.size(), 2);
  EXPECT_LE(polls.size(), 5);
}

}  // namespace
