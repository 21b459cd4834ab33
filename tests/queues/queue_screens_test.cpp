// The wallboard, the dashboard and the scripts screens on their services, offscreen: what each
// shows for the boards, the filter's rules, the drag that closes the filter panel, the grid's
// two shapes, reduced motion, and the script cards.
#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QMainWindow>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "tesmo_desktop/core/l10n/app_localizations_scope.h"
#include "tesmo_desktop/core/realtime/queue_stats_service.h"
#include "tesmo_desktop/core/theme/system_appearance.h"
#include "tesmo_desktop/features/aux_codes/services/aux_code_service.h"
#include "tesmo_desktop/features/dashboard/screens/dashboard_screen.h"
#include "tesmo_desktop/features/dashboard/widgets/kpi_card.h"
#include "tesmo_desktop/features/dashboard/widgets/queue_filter_sheet.h"
#include "tesmo_desktop/features/dashboard/widgets/toggle_switch.h"
#include "tesmo_desktop/features/scripts/screens/scripts_screen.h"
#include "tesmo_desktop/features/scripts/services/scripts_service.h"
#include "tesmo_desktop/features/supervisor/models/queue_call_model.h"
#include "tesmo_desktop/features/supervisor/screens/supervisor_screen.h"
#include "tesmo_desktop/features/supervisor/services/supervisor_service.h"
#include "tesmo_desktop/features/supervisor/widgets/call_board_delegate.h"
#include "tesmo_desktop/features/supervisor/widgets/segmented_switch.h"
#include "tests/support/test_env.h"

using namespace tesmo;

namespace {

// The queue carries a domain so that the tests also cover its removal, and there is no caller
// name, so the caller is shown by number.
QVariantMap call(const QString& number, const QString& agent, const QString& state, qint64 epoch) {
  return {{"queue", "9001@tenant.example"}, {"cid_number", number}, {"serving_agent", agent}, {"state", state},
          {"bridge_epoch", epoch}};
}

// The answered counter is fixed at 1; no card figure expected below is drawn from it.
QVariantMap stats(const QString& queue, int waiting, int abandoned, int total) {
  return {{"queue", queue}, {"waiting_wallboard", waiting}, {"answered_wallboard", 1},
          {"abandoned_wallboard", abandoned}, {"total_wallboard", total}};
}

class Screens : public ::testing::Test {
 protected:
  void SetUp() override {
    // The second flag is reduced motion. It starts off, and tests that need immediate steps turn
    // it on themselves.
    SystemAppearance::instance().override(false, false);
    // The texts are compared in English, so the language is installed on the window before a
    // screen is mounted in it.
    AppLocalizationsScope::install(&window, AppLocale::language(QStringLiteral("en")));
    window.resize(1100, 760);
  }
  // The appearance object is shared by the whole process; without this reset, a test that reduces
  // motion would pass that setting on to the next one.
  void TearDown() override { SystemAppearance::instance().override(false, false); }
  // Puts the screen into the window and returns it with its own type. The window takes ownership
  // of its central widget, so the tests create screens with new and never delete them.
  template <typename W>
  W* mount(W* screen) {
    window.setCentralWidget(screen);
    window.show();
    // Row rectangles and clicks depend on a window that is really shown. EXPECT is used because
    // ASSERT returns without a value and cannot stand in a function that returns one.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    return screen;
  }
  QMainWindow window;
};

// --- the wallboard ---------------------------------------------------------------------

TEST_F(Screens, WallboardShowsEmptyTabsThenRowsWithStatusAndButtonsOnlyOnAnsweredCalls) {
  SupervisorService service;
  auto* screen = mount(new SupervisorScreen(&service, false));
  qint64 now = 1'800'000'000;
  // The clock reads the local variable by reference, so the test moves time forward by changing it
  // and needs no real waiting.
  screen->setClock([&] { return now; });
  // The label is looked up again on each call, so the text belongs to the tab that is current
  // then.
  auto emptyTitle = [&] { return screen->findChild<QLabel*>("supervisorEmptyTitle")->text(); };
  EXPECT_EQ(emptyTitle(), "No active queue calls");
  screen->setCurrentTab(SupervisorScreen::abandonedCalls);
  EXPECT_EQ(emptyTitle(), "No abandoned calls");
  screen->setCurrentTab(SupervisorScreen::queueCalls);

  service.onAgentboard({{"1002", "Bob Baker"}});
  // Three of the four calls belong on the queue tab; the abandoned one does not. The first has
  // been answered for 3599 seconds, one short of an hour, and the second says "Answered" with
  // epoch 0, which must count as ringing.
  service.onCallboard({call("+4930", "1002", "Answered", now - 3599), call("+4940", "1003", "Answered", 0),
                       call("+4950", "", "Trying", 0), call("+4960", "", "Abandoned", 0)});
  QueueCallModel* model = screen->model();
  ASSERT_EQ(model->rowCount(), 3);
  EXPECT_EQ(model->index(0).data(QueueCallModel::AgentRole).toString(), "Bob Baker");
  EXPECT_EQ(model->index(0).data(QueueCallModel::QueueRole).toString(), "9001");
  EXPECT_EQ(model->index(0).data(QueueCallModel::TalkSecondsRole).toLongLong(), 3599);
  EXPECT_EQ(model->index(1).data(QueueCallModel::StatusRole).toInt(), QueueCallModel::ringing);  // epoch 0
  // This role keeps the raw, empty identifier; only the display name would turn it into a word.
  EXPECT_EQ(model->index(2).data(QueueCallModel::ServingAgentRole).toString(), "");

  // The next tick passes the hour: 59:59 becomes 01:00:00.
  now += 1;
  screen->tick();
  EXPECT_EQ(QueueCall::formatSeconds(model->index(0).data(QueueCallModel::TalkSecondsRole).toLongLong()), "01:00:00");

  // A click on a button place of a ringing row opens nothing; on an answered row, its confirmation.
  QListView* list = screen->list();
  const QRect ringingRow = list->visualRect(model->index(1));
  // visualRect gives viewport coordinates, so the click goes to the viewport and not to the list.
  // The place of button 1 is computed from the row's rectangle, which also works for a row that
  // offers no buttons.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, CallBoardDelegate::buttonRect(ringingRow, 1).center());
  EXPECT_EQ(screen->confirmation(), nullptr);
  const QRect answeredRow = list->visualRect(model->index(0));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, CallBoardDelegate::buttonRect(answeredRow, 1).center());
  ASSERT_NE(screen->confirmation(), nullptr);
  // Gathers the text of all labels in the confirmation, so the checks depend neither on their
  // order nor on their object names.
  const QStringList texts = [&] {
    QStringList out;
    for (auto* l : screen->confirmation()->findChildren<QLabel*>()) out << l->text();
    return out;
  }();
  EXPECT_TRUE(texts.contains("Whisper to Agent"));
  EXPECT_TRUE(texts.contains("You can speak to the agent only."));
  // Cancel sends nothing (the channel is absent here: a Confirm would be refused too).
  QTest::mouseClick(screen->confirmation()->findChild<QAbstractButton*>("supervisorCancel"), Qt::LeftButton);
  // The confirmation need not be gone as soon as the click returns, so the test lets events run
  // until the pointer is null.
  EXPECT_TRUE(testenv::waitUntil([&] { return screen->confirmation() == nullptr; }));
  EXPECT_FALSE(service.activeSession().has_value());
  EXPECT_FALSE(screen->isPulsing());

  // The abandoned tab lists only abandoned calls and has no request column.
  screen->setCurrentTab(SupervisorScreen::abandonedCalls);
  // The model is the same object as before; changing the tab replaced its rows, so row 0 is now
  // the abandoned call.
  ASSERT_EQ(model->rowCount(), 1);
  EXPECT_EQ(model->index(0).data(QueueCallModel::CallerRole).toString(), "+4960");
  auto* delegate = qobject_cast<CallBoardDelegate*>(list->itemDelegate());
  EXPECT_FALSE(delegate->withActions());
  // Even a click exactly where button 0 would lie must do nothing on this tab.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, CallBoardDelegate::buttonRect(list->visualRect(model->index(0)), 0).center());
  EXPECT_EQ(screen->confirmation(), nullptr);
}

TEST_F(Screens, BoardModelUpdatesRowsInPlaceWhenTheLengthStays) {
  QueueCallModel model;
  QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
  QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
  QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  QList<QueueCall> rows{QueueCall::fromJson(call("1", "a", "Trying", 0)), QueueCall::fromJson(call("2", "b", "Trying", 0))};
  // Both rows arrive in one insertion, so rowsInserted fires once and not once per row.
  model.setRows(rows, {"A", "B"}, {}, {});
  EXPECT_EQ(inserted.count(), 1);
  rows[1].cidNumber = QStringLiteral("3");
  // The length is still two, so the change is reported through dataChanged alone. The last two
  // arguments name a running request and the key of its call; the key is taken after the number
  // changed, so that it fits the row being set.
  model.setRows(rows, {"A", "B"}, "supervisor2", rows[1].callKey());
  EXPECT_EQ(inserted.count(), 1);
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(model.index(1).data(QueueCallModel::CallerRole).toString(), "3");
  EXPECT_EQ(model.activeActionAt(1), "supervisor2");
  // Only the row whose key matches carries the request; the other one reports empty text.
  EXPECT_EQ(model.activeActionAt(0), "");
  model.setRows(rows.mid(0, 1), {"A"}, {}, {});
  EXPECT_EQ(removed.count(), 1);
  EXPECT_EQ(model.rowCount(), 1);
  // A reset would make an attached view drop its selection and current row, so none may happen
  // while rows are added, changed or removed.
  EXPECT_EQ(reset.count(), 0);
}

// --- the dashboard ---------------------------------------------------------------------

class Dashboard : public Screens {
 protected:
  // Runs the base set-up first, then fills the services before a screen exists, so each dashboard
  // starts with data. Queue 9003 is on the board but not among the user's queues, and 9002 arrives
  // with its domain.
  void SetUp() override {
    Screens::SetUp();
    aux.loadQueues({QVariantMap{{"queue_extension", "9001"}, {"queue_name", "Sales"}},
                    QVariantMap{{"queue_extension", "9002"}, {"queue_name", "Support"}}});
    queueStats.setUserQueueExtensions({"9001", "9002"});
    queueStats.onQueueConfigBoard({stats("9001", 3, 1, 10), stats("9002@tenant.example", 2, 4, 5), stats("9003", 9, 9, 9)});
    // Agent 1002 appears twice; entries are counted, not distinct agents, so the active figure is
    // 3.
    queueStats.onRingProgress({{{"dest", "1002"}}, {{"dest", "1003"}}, {{"dest", "1002"}}});
    supervisor.onAgentboard({{"1002", "Bob Baker"}, {"1005", "1005"}});
  }
  // Returns the card values in card order: waiting, active, abandoned, total. It reads the target
  // value, which is right at once, and not the shown number, which may still be counting.
  QList<int> figures(DashboardScreen* d) {
    QList<int> out;
    for (KpiCard* c : d->cards()) out << c->value();
    return out;
  }
  QueueStatsService queueStats{nullptr};
  AuxCodeService aux;
  SupervisorService supervisor;
};

TEST_F(Dashboard, CardsFollowTheStatisticsAndTheFilterHidesQueuesAndAgents) {
  auto* d = mount(new DashboardScreen(&queueStats, &aux, &supervisor));
  EXPECT_EQ(d->subtitle(), "2 queues monitored");
  // Waiting is 3 + 2, abandoned 1 + 4 and total 10 + 5; the three ring entries give the active
  // figure.
  EXPECT_EQ(figures(d), (QList<int>{5, 3, 5, 15}));  // 9003 is not one of the user's queues
  EXPECT_EQ(d->cards()[0]->accessibleName(), "Waiting Call: 5");
  // The new board replaces the old one: waiting becomes 4 + 2 = 6 and total 11 + 5 = 16, while the
  // ring progress is untouched and active stays 3.
  queueStats.onQueueConfigBoard({stats("9001", 4, 1, 11), stats("9002", 2, 4, 5)});
  EXPECT_EQ(figures(d), (QList<int>{6, 3, 5, 16}));

  d->openFilter();
  QueueFilterSheet* sheet = d->filterSheet();
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->rowLabels(), (QStringList{"All", "Sales (9001)", "Support (9002)"}));
  // A queue hidden earlier that is no longer listed stays hidden until "All" is turned on.
  queueStats.setQueueFilter({"9999"});
  // These pointers are used across several clicks below, so the sheet has to keep its switches
  // when the filter changes and not build new ones.
  QList<ToggleSwitch*> switches = sheet->switches();
  ASSERT_EQ(switches.size(), 3);
  // "All" is off although both listed queues are visible, because it stands for an empty filter
  // and 9999 is still in it.
  EXPECT_FALSE(switches[0]->isChecked());
  switches[0]->click();  // "All" on: hide nothing at all
  EXPECT_TRUE(queueStats.hiddenQueues().isEmpty());
  switches[0]->click();  // "All" off: hide every listed queue
  EXPECT_EQ(queueStats.hiddenQueues(), (QSet<QString>{"9001", "9002"}));
  EXPECT_EQ(figures(d), (QList<int>{0, 3, 0, 0}));  // active still counts the ring progress
  EXPECT_EQ(d->hiddenQueueBadge(), 2);
  EXPECT_FALSE(switches[1]->isChecked());
  switches[1]->click();  // Sales back
  // Switching one queue on removes just that queue from the hidden set. The figures are then those
  // of 9001 alone: 4 waiting, 1 abandoned, 11 in total.
  EXPECT_EQ(queueStats.hiddenQueues(), (QSet<QString>{"9002"}));
  EXPECT_EQ(figures(d), (QList<int>{4, 3, 1, 11}));
  EXPECT_EQ(d->hiddenQueueBadge(), 1);

  sheet->tabs()->setCurrentIndex(1);
  EXPECT_EQ(sheet->rowLabels(), (QStringList{"All", "Bob Baker (1002)", "1005 (1005)"}));
  // The switches are fetched again because this tab has its own rows. Turning Bob off puts 1002
  // into the filter, which removes two of the three ring entries and leaves 1.
  sheet->switches()[1]->click();  // filter Bob's ring progress
  EXPECT_EQ(queueStats.agentFilter(), (QSet<QString>{"1002"}));
  EXPECT_EQ(d->cards()[1]->value(), 1);
  sheet->switches()[0]->click();  // "All" on
  EXPECT_TRUE(queueStats.agentFilter().isEmpty());
  EXPECT_EQ(d->cards()[1]->value(), 3);
}

TEST_F(Dashboard, AUserWithoutQueuesSeesTheEmptyStateAndNoFilter) {
  // Undoes part of the set-up: no queues for the user, and no agent board, so that the agents tab
  // is empty too.
  queueStats.setUserQueueExtensions({});
  supervisor.clearBoards();
  auto* d = mount(new DashboardScreen(&queueStats, &aux, &supervisor));
  EXPECT_EQ(d->subtitle(), "No queues assigned");
  EXPECT_TRUE(d->showsNoQueues());
  // The window is shown by now, so isVisible tells whether the screen itself hides the widget; in
  // a window not yet shown it would be false in any case.
  EXPECT_FALSE(d->filterButton()->isVisible());
  EXPECT_FALSE(d->grid()->isVisible());
  // The agents tab without agents says so.
  d->openFilter();
  d->filterSheet()->tabs()->setCurrentIndex(1);
  EXPECT_TRUE(d->filterSheet()->showsNoAgents());
}

TEST_F(Dashboard, TheFilterPanelSlidesInAndClosesOnALongDragOrAFling) {
  SystemAppearance::instance().override(false, true);  // no motion: every step lands at once
  auto* d = mount(new DashboardScreen(&queueStats, &aux, &supervisor));
  d->openFilter();
  EXPECT_TRUE(d->isFilterOpen());
  // Open and shown are two states: the panel exists as soon as it is opened but takes its place
  // later. On closing, shown ends first and open ends once the panel is gone, which is why the
  // test waits on each separately.
  EXPECT_FALSE(d->isFilterShown());  // for the first frame
  ASSERT_TRUE(testenv::waitUntil([&] { return d->isFilterShown(); }));
  const QRect header = d->findChild<QWidget*>("dashboardHeader")->geometry();
  EXPECT_GT(d->panelTop(), 0);
  EXPECT_EQ(d->filterPanelGeometry().top(), int(d->panelTop()));
  // QRect::bottom() is top + height - 1, so this value means that the panel reaches exactly to the
  // lower edge.
  EXPECT_EQ(d->filterPanelGeometry().bottom(), d->height() - 1);
  (void)header;

  d->dragFilter(80);
  // While dragged, the panel follows the pointer by the full distance.
  EXPECT_EQ(d->filterPanelGeometry().top(), int(d->panelTop()) + 80);
  // The argument is the speed at release; with 0, distance alone decides. The limit is exclusive:
  // 80 returns to the start and clears the offset, 81 closes.
  d->endFilterDrag(0);  // 80 snaps back
  EXPECT_TRUE(d->isFilterShown());
  EXPECT_EQ(d->dragOffset(), 0);
  d->dragFilter(81);
  d->endFilterDrag(0);  // 81 closes
  EXPECT_FALSE(d->isFilterShown());
  ASSERT_TRUE(testenv::waitUntil([&] { return !d->isFilterOpen(); }));

  d->openFilter();
  ASSERT_TRUE(testenv::waitUntil([&] { return d->isFilterShown(); }));
  // A drag of 10 is far below the distance limit, so the closing that follows is due to the speed
  // alone.
  d->dragFilter(10);
  d->endFilterDrag(600);  // a fast fling closes
  EXPECT_FALSE(d->isFilterShown());
  ASSERT_TRUE(testenv::waitUntil([&] { return !d->isFilterOpen(); }));

  // A tap on the scrim closes it too; reopening starts on the Queues tab.
  d->openFilter();
  ASSERT_TRUE(testenv::waitUntil([&] { return d->isFilterShown(); }));
  d->filterSheet()->tabs()->setCurrentIndex(1);
  QWidget* overlay = d->findChild<QWidget*>("dashboardFilterOverlay");
  QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(10, 10));
  ASSERT_TRUE(testenv::waitUntil([&] { return !d->isFilterOpen(); }));
  d->openFilter();
  // The panel was closed on tab 1, so index 0 shows that the tab is not remembered.
  EXPECT_EQ(d->filterSheet()->tabs()->currentIndex(), 0);
}

TEST_F(Dashboard, CardsSitTwoByTwoBelow800AndInOneRowFrom800) {
  auto* d = mount(new DashboardScreen(&queueStats, &aux, &supervisor));
  KpiGrid* grid = d->grid();
  // One pixel below the limit. The height comes from the grid itself, so the cards get the
  // proportions it wants for two columns.
  grid->resize(799, grid->heightForWidth(799));
  EXPECT_EQ(grid->columns(), 2);
  // The third card opens the second row, one card height plus a gap of 16 below the first. The
  // tolerance on the 1.4 ratio allows for sizes rounded to whole pixels.
  EXPECT_EQ(grid->cards()[2]->y(), grid->cards()[0]->height() + 16);
  EXPECT_NEAR(double(grid->cards()[0]->width()) / grid->cards()[0]->height(), 1.4, 0.02);
  grid->resize(800, 140);
  EXPECT_EQ(grid->columns(), 4);
  EXPECT_EQ(grid->cards()[3]->y(), 0);
  // In one row the cards take the whole height given to the grid, and the 1.4 ratio no longer
  // applies.
  EXPECT_EQ(grid->cards()[0]->height(), 140);
}

TEST_F(Dashboard, NumbersCountUnlessMotionIsReduced) {
  auto* d = mount(new DashboardScreen(&queueStats, &aux, &supervisor));
  KpiCard* total = d->cards()[3];
  // The first count must end before the next figure arrives, or the checks below could not tell
  // the two apart.
  ASSERT_TRUE(testenv::waitUntil([&] { return !total->isCounting(); }));
  EXPECT_EQ(total->shownValue(), 15);
  queueStats.onQueueConfigBoard({stats("9001", 3, 1, 110), stats("9002", 2, 4, 5)});
  EXPECT_TRUE(total->isCounting());
  // The target is 110 + 5 = 115. Right after the change the shown number is still on its way
  // there, so it must be lower.
  EXPECT_LT(total->shownValue(), 115);
  ASSERT_TRUE(testenv::waitUntil([&] { return total->shownValue() == 115; }));

  // Reduced motion is turned on while the card already exists, and the next change must obey it:
  // 15 stands there at once, with no counting and no wait.
  SystemAppearance::instance().override(false, true);
  queueStats.onQueueConfigBoard({stats("9001", 3, 1, 10), stats("9002", 2, 4, 5)});
  EXPECT_FALSE(total->isCounting());
  EXPECT_EQ(total->shownValue(), 15);
}

// --- the scripts -------------------------------------------------------------------------

TEST_F(Screens, ScriptCardsAreTitledByTheAgentsQueuesAndOpenOnAClick) {
  ScriptsService scripts;
  AuxCodeService aux;
  // Only queue 500 has a known name, so the card for 600 has to use the number as its title and
  // leaves the subtitle empty.
  aux.loadQueues({QVariantMap{{"queue_extension", "500"}, {"queue_name", "Sales"}}});
  auto* screen = mount(new ScriptsScreen(&scripts, &aux, false));
  EXPECT_TRUE(screen->showsEmptyState());
  // Long enough to overflow the two preview lines, which is what brings in the ellipsis checked
  // below.
  const QString longText = QString("Greet the caller by name and confirm the order number. ").repeated(12);
  // Two of the five entries survive. An extension given as a number is accepted; an entry without
  // content, one without an extension and one that is not a map are dropped.
  scripts.loadFromApiData({QVariantMap{{"extension", "500"}, {"content", longText}},
                           QVariantMap{{"extension", 600}, {"content", "Short."}},
                           QVariantMap{{"extension", "700"}}, QVariantMap{{"content", "orphan"}}, QVariant(3)});
  ASSERT_EQ(screen->cards().size(), 2);
  EXPECT_FALSE(screen->showsEmptyState());
  ScriptCard* sales = screen->cards()[0];
  ScriptCard* other = screen->cards()[1];
  EXPECT_EQ(sales->title(), "Sales");
  EXPECT_EQ(sales->subtitle(), "Ext. 500");
  EXPECT_EQ(other->title(), "600");
  EXPECT_EQ(other->subtitle(), "");
  // The preview is broken to the card's width, so pending layout events have to run before its
  // lines are read.
  QApplication::processEvents();
  const QStringList preview = sales->previewLines();
  ASSERT_EQ(preview.size(), 2);
  EXPECT_TRUE(preview[1].endsWith(QChar(0x2026)));
  EXPECT_FALSE(sales->fullText()->isVisible());
  QTest::mouseClick(sales, Qt::LeftButton, {}, QPoint(20, 20));
  EXPECT_TRUE(sales->isExpanded());
  EXPECT_TRUE(sales->fullText()->isVisible());
  // The opened card must hold the complete text, not the shortened preview.
  EXPECT_EQ(sales->fullText()->text(), longText);
  EXPECT_TRUE(sales->fullText()->textInteractionFlags() & Qt::TextSelectableByMouse);
  // A new load keeps an open card open in the same place; sign-out empties the list.
  scripts.loadFromApiData({QVariantMap{{"extension", "500"}, {"content", longText}}});
  ASSERT_EQ(screen->cards().size(), 1);
  // The card is fetched from the screen again and the earlier pointer is not used, since a new
  // load may replace the widgets.
  EXPECT_TRUE(screen->cards()[0]->isExpanded());
  QTest::mouseClick(screen->cards()[0], Qt::LeftButton, {}, QPoint(20, 20));
  EXPECT_FALSE(screen->cards()[0]->isExpanded());
  scripts.clear();
  EXPECT_TRUE(screen->showsEmptyState());
}

}  // namespace
