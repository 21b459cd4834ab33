// The queue pages of the running program against the simulator: the dashboard's figures follow
// the exchange's changing boards and its filter; the Manager page's whisper asks for
// confirmation, sends "supervisor2" with the agent's extension and pulses until the agent's
// call leaves the board; the title bar's sheets hold the
// wallboard and the queue scripts.
#include <QAbstractButton>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QListView>
#include <QMainWindow>
#include <QTest>
#include <gtest/gtest.h>

#include "tesmo_desktop/app/app_frame.h"
#include "tesmo_desktop/app/main_app.h"
#include "tesmo_desktop/app/navigator.h"
#include "tesmo_desktop/core/desktop/window_manager.h"
#include "tesmo_desktop/core/desktop/window_mode_service.h"
#include "tesmo_desktop/core/l10n/app_localizations_scope.h"
#include "tesmo_desktop/core/realtime/queue_stats_service.h"
#include "tesmo_desktop/core/realtime/socket_service.h"
#include "tesmo_desktop/core/telephony/sip_service.h"
#include "tesmo_desktop/core/telephony/sip_call.h"
#include "tesmo_desktop/core/l10n/app_localizations.h"
#include "tesmo_desktop/core/widgets/snack_bar.h"
#include "tesmo_desktop/core/theme/system_appearance.h"
#include "tesmo_desktop/features/dashboard/screens/dashboard_screen.h"
#include "tesmo_desktop/features/dashboard/widgets/kpi_card.h"
#include "tesmo_desktop/features/dashboard/widgets/queue_filter_sheet.h"
#include "tesmo_desktop/features/dashboard/widgets/toggle_switch.h"
#include "tesmo_desktop/features/home/screens/main_layout_v2.h"
#include "tesmo_desktop/features/scripts/screens/scripts_screen.h"
#include "tesmo_desktop/features/scripts/services/scripts_service.h"
#include "tesmo_desktop/features/shell/screens/app_shell.h"
#include "tesmo_desktop/features/shell/widgets/sidebar_nav.h"
#include "tesmo_desktop/features/shell/widgets/title_bar.h"
#include "tesmo_desktop/features/supervisor/models/queue_call_model.h"
#include "tesmo_desktop/features/supervisor/screens/supervisor_screen.h"
#include "tesmo_desktop/features/supervisor/services/supervisor_service.h"
#include "tesmo_desktop/features/supervisor/widgets/call_board_delegate.h"
#include "tests/support/root_fixture.h"
#include "tests/support/signed_in_root.h"
#include "tests/support/sim_session.h"
#include "tests/support/sip_far_party.h"
#include "tests/support/test_env.h"
#include "tests/support/tone_session.h"

using namespace tesmo;
using testenv::Sim;
using testenv::waitUntil;

namespace {

// No sound devices here: calls and tones play to a null sink.
const bool kNullSink = (qputenv("TESMO_AUDIO_SINK", "fakesink sync=true"), true);

class QueuesRootSim : public testenv::RootFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kNullSink);
    testenv::resetStores();
    Sim::reset();
    SystemAppearance::instance().override(false, true);  // figures land at once
  }
  void TearDown() override {
    RootFixture::TearDown();
    SystemAppearance::instance().override(false, false);
  }

  // Alice (a supervisor in queues 9001 and 9002) signed in, her channel connected.
  void launchSignedIn() {
    testenv::signInToSim();
    app = std::make_unique<MainApp>(&window, &wm);
    window.resize(WindowModeService::kNavSize);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    SipService* sip = app->services().sipService;
    ASSERT_NE(sip, nullptr);
    ASSERT_TRUE(testenv::registerWithSim(sip));
    testenv::showShell(*app);
    ASSERT_TRUE(waitUntil([&] { return shell() && qobject_cast<MainLayoutV2*>(shell()->layout()); }));
    ASSERT_TRUE(waitUntil([&] { return app->services().socket->isConnected(); }, std::chrono::seconds(20)));
    ASSERT_TRUE(waitUntil([&] { return app->services().supervisor->isSupervisor(); }));
  }

  AppShell* shell() const { return testenv::topShell(); }
  TitleBar* titleBar() const { return MainApp::frame()->findChild<TitleBar*>(); }
  template <typename W>
  W* visible() const {
    for (W* w : window.findChildren<W*>()) {
      if (w->isVisible()) return w;
    }
    return nullptr;
  }
  static QList<int> figures(DashboardScreen* d) {
    QList<int> out;
    for (KpiCard* c : d->cards()) out << c->shownValue();
    return out;
  }
  // The figures the pushed boards give for queues 9001 and 9002 (minus hidden ones).
  static QList<int> expectedFigures(const QSet<QString>& hidden = {}) {
    const QJsonObject boards = Sim::call("GET", QStringLiteral("/__sim/queues/boards"));
    int waiting = 0, abandoned = 0, total = 0;
    for (const QJsonValue& v : boards.value("configboard").toArray()) {
      const QJsonObject r = v.toObject();
      const QString queue = r.value("queue").toString().section('@', 0, 0);
      if ((queue != "9001" && queue != "9002") || hidden.contains(queue)) continue;
      waiting += r.value("waiting_wallboard").toInt();
      abandoned += r.value("abandoned_wallboard").toInt();
      total += r.value("total_wallboard").toInt();
    }
    return {waiting, 0, abandoned, total};
  }
  void openManagerPage() {
    auto* sidebar = visible<SidebarNav>();
    ASSERT_NE(sidebar, nullptr);
    ASSERT_TRUE(waitUntil([&] { return sidebar->managerItem()->isVisible(); }));
    QTest::mouseClick(sidebar->managerItem(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return visible<SupervisorScreen>() != nullptr; }));
  }
  QJsonArray supervisorRequests() const { return Sim::callList("GET", QStringLiteral("/__sim/queues/supervisor")); }
};

TEST_F(QueuesRootSim, DashboardFiguresFollowTheBoardsAndTheFilter) {
  launchSignedIn();
  DashboardScreen* dashboard = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (dashboard = visible<DashboardScreen>()) != nullptr; }));
  ASSERT_TRUE(waitUntil([&] { return app->services().queueStats->hasUserQueues(); }));
  EXPECT_EQ(dashboard->subtitle(), "2 queues monitored");

  Sim::call("POST", QStringLiteral("/__sim/queues/live"), {{"seed", 3}, {"calls", 6}});
  auto matches = [&](const QSet<QString>& hidden = {}) {
    return waitUntil([&] {
      QList<int> shown = figures(dashboard);
      shown[1] = 0;  // active comes from the ring progress, not from these boards
      return shown == expectedFigures(hidden);
    });
  };
  ASSERT_TRUE(matches()) << figures(dashboard)[0] << " " << expectedFigures()[0];
  EXPECT_GT(figures(dashboard)[3], 0);
  for (int i = 0; i < 3; ++i) {
    Sim::call("POST", QStringLiteral("/__sim/queues/step"), {{"count", 2}});
    ASSERT_TRUE(matches());
  }

  // Through the filter button: Sales off leaves Support's figures.
  QTest::mouseClick(dashboard->filterButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return dashboard->isFilterShown(); }));
  QueueFilterSheet* sheet = dashboard->filterSheet();
  ASSERT_EQ(sheet->rowLabels(), (QStringList{"All", "Sales (9001)", "Support (9002)"}));
  QTest::mouseClick(sheet->switches()[1], Qt::LeftButton);
  EXPECT_EQ(app->services().queueStats->hiddenQueues(), QSet<QString>{"9001"});
  ASSERT_TRUE(matches({"9001"}));
  EXPECT_EQ(dashboard->hiddenQueueBadge(), 1);
  Sim::call("POST", QStringLiteral("/__sim/queues/step"));
  ASSERT_TRUE(matches({"9001"}));
}

TEST_F(QueuesRootSim, WhisperIsConfirmedSentWithTheExtensionAndPulsesWhileTheCallLasts) {
  launchSignedIn();
  openManagerPage();
  auto* screen = visible<SupervisorScreen>();
  const qint64 now = QDateTime::currentSecsSinceEpoch();
  auto board = [&](bool withBob) {
    QJsonArray rows{QJsonObject{{"uuid", "c1"}, {"queue", "9002@x"}, {"cid_number", "+4940333444"}, {"cid_name", "Jonas"},
                                {"serving_agent", ""}, {"state", "Trying"}, {"bridge_epoch", 0}}};
    if (withBob) {
      rows.prepend(QJsonObject{{"uuid", "c0"}, {"queue", "9001@x"}, {"cid_number", "+4930111222"}, {"cid_name", "Anna"},
                               {"serving_agent", "agent-1002"}, {"state", "Answered"}, {"bridge_epoch", now - 42}});
    }
    Sim::call("POST", QStringLiteral("/__sim/queues/push"),
              {{"callboard", rows}, {"agentboard", QJsonArray{QJsonObject{{"extension", "1002"}, {"firstname", "Bob"}, {"lastname", "Baker"}}}}});
    ASSERT_TRUE(waitUntil([&] { return screen->model()->rowCount() == rows.size(); }));
  };
  auto whisper = [&] {
    QListView* list = screen->list();
    const QRect row = list->visualRect(screen->model()->index(0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, CallBoardDelegate::buttonRect(row, 1).center());
    ASSERT_TRUE(waitUntil([&] { return screen->confirmation() != nullptr; }));
    QTest::mouseClick(screen->confirmation()->findChild<QAbstractButton*>("supervisorConfirm"), Qt::LeftButton);
  };

  board(true);
  EXPECT_EQ(screen->model()->index(0).data(QueueCallModel::AgentRole).toString(), "Bob Baker");
  whisper();
  ASSERT_TRUE(waitUntil([&] { return supervisorRequests().size() == 1; }));
  const QJsonObject sent = supervisorRequests().at(0).toObject();
  EXPECT_EQ(sent.value("event").toString(), "supervisor2");
  EXPECT_EQ(sent.value("extension").toString(), "1002");
  EXPECT_EQ(sent.value("argCount").toInt(), 1);
  EXPECT_TRUE(screen->isPulsing());
  EXPECT_EQ(screen->model()->activeActionAt(0), "supervisor2");

  // The agent's call leaves the board: the pulse stops.
  board(false);
  EXPECT_FALSE(screen->isPulsing());
  EXPECT_FALSE(app->services().supervisor->activeSession().has_value());

  // Again, then the agent's call ends and leaves the board (an ended call of this softphone
  // ends a session too: supervisor_sim_test, as the exchange here also pushes a board then).
  board(true);
  whisper();
  ASSERT_TRUE(waitUntil([&] { return screen->isPulsing(); }));
  Sim::call("POST", QStringLiteral("/__sim/queues/push"), {{"callboard", QJsonArray{}}});
  ASSERT_TRUE(waitUntil([&] { return !screen->isPulsing(); }));
  EXPECT_EQ(supervisorRequests().size(), 2);
}

// A request is for the call the user pressed, even when the next board frame moves the rows
// before the release; its confirmation names that call's agent and caller, and Confirm sends
// nothing when the agent is no longer on it. The session outlives the end of a call that was
// under way before it and ends with the first call begun after it.
TEST_F(QueuesRootSim, ARequestIsForThePressedCallCheckedAtConfirmAndEndsWithItsOwnCall) {
  testenv::SipFarParty bob;
  ASSERT_TRUE(bob.start());
  launchSignedIn();
  sip()->setMediaSessionFactory([] { return testenv::toneSession(440.0); });
  // A call of alice's own is under way before any request.
  ASSERT_TRUE(bob.dial(QStringLiteral("1001")));
  ASSERT_TRUE(waitUntil([&] { return sip()->hasCurrentCall(); }, std::chrono::seconds(8)));
  sip()->answer();
  ASSERT_TRUE(waitUntil([&] { return bob.call && bob.call->isEstablished(); }, std::chrono::seconds(8)));

  openManagerPage();
  auto* screen = visible<SupervisorScreen>();
  const qint64 now = QDateTime::currentSecsSinceEpoch();
  const QJsonObject anna{{"uuid", "c0"}, {"queue", "9001@x"}, {"cid_number", "+4930111222"}, {"cid_name", "Anna Schmidt"},
                         {"serving_agent", "agent-1002"}, {"state", "Answered"}, {"bridge_epoch", now - 42}};
  const QJsonObject jonas{{"uuid", "c1"}, {"queue", "9002@x"}, {"cid_number", "+4940333444"}, {"cid_name", "Jonas Weber"},
                          {"serving_agent", "agent-1003"}, {"state", "Answered"}, {"bridge_epoch", now - 7}};
  auto board = [&](const QJsonArray& rows) {
    Sim::call("POST", QStringLiteral("/__sim/queues/push"), {{"callboard", rows}});
    return waitUntil([&] {
      QueueCallModel* m = screen->model();
      if (m->rowCount() != rows.size()) return false;
      for (int i = 0; i < rows.size(); ++i) {
        if (m->callAt(i).uuid != rows[i].toObject().value("uuid").toString() ||
            m->callAt(i).servingAgent != rows[i].toObject().value("serving_agent").toString())
          return false;
      }
      return true;
    });
  };
  auto callLine = [&] { return screen->confirmation()->findChild<QLabel*>("supervisorConfirmCall")->text(); };
  auto confirm = [&] { QTest::mouseClick(screen->confirmation()->findChild<QAbstractButton*>("supervisorConfirm"), Qt::LeftButton); };
  ASSERT_TRUE(board({anna, jonas}));

  // Whisper pressed on Anna's call; a frame puts Jonas's call in that row before the release.
  QListView* list = screen->list();
  const QPoint whisperAt = CallBoardDelegate::buttonRect(list->visualRect(screen->model()->index(0)), 1).center();
  QTest::mousePress(list->viewport(), Qt::LeftButton, {}, whisperAt);
  ASSERT_TRUE(board({jonas, anna}));
  QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, whisperAt);
  ASSERT_TRUE(waitUntil([&] { return screen->confirmation() != nullptr; }));
  EXPECT_EQ(callLine(), QStringLiteral("Agent: Bob Baker · Caller: Anna Schmidt"));
  confirm();
  ASSERT_TRUE(waitUntil([&] { return supervisorRequests().size() == 1; }));
  EXPECT_EQ(supervisorRequests().at(0).toObject().value("event").toString(), "supervisor2");
  EXPECT_EQ(supervisorRequests().at(0).toObject().value("extension").toString(), "1002");
  ASSERT_TRUE(waitUntil([&] { return screen->isPulsing(); }));
  EXPECT_EQ(screen->model()->activeActionAt(1), "supervisor2");  // on Anna's call only
  EXPECT_EQ(screen->model()->activeActionAt(0), "");

  // Observe on Jonas's call; before Confirm, Dave takes it over: nothing goes out, and the
  // user is told.
  screen->requestAction(0, SupervisorAction::observe);
  ASSERT_NE(screen->confirmation(), nullptr);
  EXPECT_EQ(callLine(), QStringLiteral("Agent: Carol Chen · Caller: Jonas Weber"));
  QJsonObject davesNow = jonas;
  davesNow["serving_agent"] = "agent-1004";
  ASSERT_TRUE(board({davesNow, anna}));
  confirm();
  SnackBarHost* snack = MainApp::frame()->snackBar();
  ASSERT_TRUE(waitUntil([&] { return snack->isShowing(); }));
  EXPECT_EQ(snack->text(), AppLocalizations::of(screen).supervisorCallChanged());
  QTest::qWait(200);
  EXPECT_EQ(supervisorRequests().size(), 1);
  EXPECT_EQ(app->services().supervisor->activeSession()->action, "supervisor2");

  // Alice's call from before the request ends: the whisper goes on.
  bob.hangup();
  ASSERT_TRUE(waitUntil([&] { return !sip()->hasCurrentCall(); }, std::chrono::seconds(8)));
  QTest::qWait(200);
  EXPECT_TRUE(app->services().supervisor->activeSession().has_value());
  EXPECT_TRUE(screen->isPulsing());
  // The exchange's call to the supervisor begins after it; its end ends the session.
  ASSERT_TRUE(bob.dial(QStringLiteral("1001")));
  ASSERT_TRUE(waitUntil([&] { return sip()->hasCurrentCall(); }, std::chrono::seconds(8)));
  sip()->answer();
  ASSERT_TRUE(waitUntil([&] { return bob.call && bob.call->isEstablished(); }, std::chrono::seconds(8)));
  EXPECT_TRUE(app->services().supervisor->activeSession().has_value());
  bob.hangup();
  ASSERT_TRUE(waitUntil([&] { return !app->services().supervisor->activeSession().has_value(); }, std::chrono::seconds(8)));
  EXPECT_FALSE(screen->isPulsing());
  bob.stop();
}

TEST_F(QueuesRootSim, TheTitleBarSheetsHoldTheWallboardAndTheScripts) {
  launchSignedIn();
  ASSERT_TRUE(waitUntil([&] { return !app->services().scripts->scripts().isEmpty(); }));
  titleBar()->openScriptsSheet();
  ScriptsScreen* scripts = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (scripts = visible<ScriptsScreen>()) != nullptr; }));
  ASSERT_EQ(scripts->cards().size(), 2);  // the third script of the tenant is empty
  EXPECT_EQ(scripts->cards()[0]->title(), "Sales");
  EXPECT_EQ(scripts->cards()[0]->subtitle(), "Ext. 9001");
  EXPECT_EQ(scripts->cards()[1]->title(), "Support");
  EXPECT_EQ(titleBar()->openSheet(), "scripts");
  EXPECT_EQ(window.findChild<QWidget*>("scriptsSheet")->height(), qRound(window.height() * TitleBar::kSheetHeightFactor));

  Sim::call("POST", QStringLiteral("/__sim/queues/live"), {{"seed", 5}, {"calls", 4}});
  titleBar()->openManagerSheet();
  ASSERT_TRUE(waitUntil([&] { return titleBar()->openSheet() == "manager"; }));
  SupervisorScreen* wallboard = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (wallboard = visible<SupervisorScreen>()) != nullptr; }));
  ASSERT_TRUE(waitUntil([&] { return wallboard->model()->rowCount() >= 4; }));
}

}  // namespace
