// Queue counters from board rows and the dashboard totals with their filters.
#include <QJsonDocument>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "tesmo_desktop/core/realtime/queue_stats_service.h"
#include "tesmo_desktop/core/realtime/socket_service.h"
#include "tesmo_desktop/features/dashboard/models/queue_stats.h"
#include "tests/realtime/fake_sip_status.h"
#include "tests/support/test_env.h"

using namespace tesmo;

namespace {

// Text that does not parse, or is not an object, becomes an empty map here, so a typo in a test
// row shows up as a row without members and not as an error.
QVariantMap row(const char* json) { return QJsonDocument::fromJson(json).object().toVariantMap(); }

QList<QVariantMap> rows(std::initializer_list<const char*> list) {
  QList<QVariantMap> out;
  for (const char* r : list) out << row(r);
  return out;
}

TEST(QueueStatsModel, ReadsBoardRowsLeniently) {
  struct Row {
    const char* json;
    QString queue;
    int waiting, answered, abandoned, total, missed;
  };
  const Row table[] = {
      {R"({"queue":"600@tenant.example","waiting_wallboard":2,"answered_wallboard":5,"abandoned_wallboard":1,"total_wallboard":8,"missed_calls":3})",
       "600", 2, 5, 1, 8, 3},
      {R"({"queue":601,"waiting_wallboard":"4","answered_wallboard":2.9,"abandoned_wallboard":"x","total_wallboard":null})", "601", 4, 2, 0, 0, 0},
      {R"({"queue":"@only","waiting_wallboard":true,"missed_calls":" 7 "})", "", 0, 0, 0, 0, 7},
      {R"({})", "", 0, 0, 0, 0, 0},
  };
  for (const Row& r : table) {
    SCOPED_TRACE(r.json);
    const QueueStats s = QueueStats::fromJson(row(r.json));
    EXPECT_EQ(s.queue, r.queue);
    EXPECT_EQ(s.waiting, r.waiting);
    EXPECT_EQ(s.answered, r.answered);
    EXPECT_EQ(s.abandoned, r.abandoned);
    EXPECT_EQ(s.total, r.total);
    EXPECT_EQ(s.missed, r.missed);
  }
}

TEST(QueueStatsModel, SumCountsAnsweredAsActive) {
  // A sum over no rows has to equal zero(), so a dashboard without queues and a cleared one
  // compare as the same value.
  EXPECT_EQ(AggregatedQueueStats::sum({}), AggregatedQueueStats::zero());
  const AggregatedQueueStats a = AggregatedQueueStats::sum({QueueStats{"600", 1, 2, 3, 4, 5}, QueueStats{"601", 10, 20, 30, 40, 50}});
  // Five members are added one by one, such as 1 + 10 = 11 and 5 + 50 = 55; the sixth is the
  // number of rows summed, here 2. The check below changes just that sixth member, so it fails if
  // the comparison leaves the row count out.
  EXPECT_EQ(a, (AggregatedQueueStats{11, 22, 33, 44, 55, 2}));
  EXPECT_FALSE(a == (AggregatedQueueStats{11, 22, 33, 44, 55, 1}));
}

class QueueStatsServiceTest : public ::testing::Test {
 protected:
  // The declaration order matters: socket takes a pointer to sip and service one to socket, so
  // they must be built in this order and are destroyed in the reverse one.
  testenv::FakeSipStatus sip;
  SocketService socket{&sip};
  QueueStatsService service{&socket};
  // The first two rows are the same queue once "@t" is cut off, queue 700 is never among the
  // user's queues, and the last row names no queue. Their large values, 50 and 99, would stand out
  // in a total that wrongly included them.
  const QList<QVariantMap> board = rows({
      R"({"queue":"600@t","waiting_wallboard":1,"answered_wallboard":9,"abandoned_wallboard":1,"total_wallboard":10,"missed_calls":1})",
      R"({"queue":"600","waiting_wallboard":2,"answered_wallboard":9,"abandoned_wallboard":3,"total_wallboard":20,"missed_calls":4})",
      R"({"queue":"601","waiting_wallboard":5,"answered_wallboard":9,"abandoned_wallboard":6,"total_wallboard":30,"missed_calls":7})",
      R"({"queue":"700","waiting_wallboard":50,"total_wallboard":50})",
      R"({"waiting_wallboard":99})",
  });
};

TEST_F(QueueStatsServiceTest, TotalsFollowUserQueuesFiltersAndRingProgress) {
  // Frames arrive through the channel's streams.
  QJsonArray boardJson;
  for (const QVariantMap& r : board) boardJson.append(QJsonObject::fromVariantMap(r));
  // As JSON text, the way the tenant often sends boards.
  socket.handleInbound(QStringLiteral("queueConfigBoard"),
                       QJsonArray{QString::fromUtf8(QJsonDocument(boardJson).toJson(QJsonDocument::Compact))});
  // Three rows are delivered: dest as text, dest as a number, and no dest at all. The agent filter
  // steps below depend on this mix.
  socket.handleInbound(QStringLiteral("ringProgress"),
                       QJsonArray{QJsonObject{{"rows", QJsonArray{QJsonObject{{"dest", "201"}}, QJsonObject{{"dest", 202}}, QJsonObject{}}}}});
  // Without user queues only the ring-progress rows count.
  EXPECT_EQ(service.stats(), (AggregatedQueueStats{0, 3, 0, 0, 0, 0}));
  EXPECT_FALSE(service.hasUserQueues());

  struct Step {
    const char* name;
    std::function<void()> act;
    AggregatedQueueStats expected;
  };
  // The steps build on each other, so their order matters. In the first, waiting is 2 + 5 = 7,
  // abandoned 3 + 6 = 9, total 20 + 30 = 50 and missed 4 + 7 = 11, over 2 queues. The second
  // member stays 3, the number of ring-progress rows; the board's answered value of 9 does not
  // enter it.
  const Step steps[] = {
      {"user in 600 and 601; the later 600 row wins", [&] { service.setUserQueueExtensions({"600", "601"}); },
       {7, 3, 9, 50, 11, 2}},
      {"601 hidden", [&] { service.setQueueFilter({"601"}); }, {2, 3, 3, 20, 4, 1}},
      {"agent 201 filtered; rows without dest still count", [&] { service.setAgentFilter({"201"}); }, {2, 2, 3, 20, 4, 1}},
      {"numeric dest is compared as text", [&] { service.setAgentFilter({"201", "202"}); }, {2, 1, 3, 20, 4, 1}},
      {"an unreadable frame empties the queue counters",
       [&] { socket.handleInbound(QStringLiteral("queueConfigBoard"), QJsonArray{QStringLiteral("[oops")}); }, {0, 1, 0, 0, 0, 0}},
      {"clear", [&] { service.clear(); }, AggregatedQueueStats::zero()},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.act();
    EXPECT_EQ(service.stats(), step.expected);
  }
  // clear() also drops the user queues and the queue filter that the steps above had set, not just
  // the counters.
  EXPECT_FALSE(service.hasUserQueues());
  EXPECT_TRUE(service.hiddenQueues().isEmpty());
}

TEST_F(QueueStatsServiceTest, NotificationRules) {
  // The spy lives for the whole test, so each expected count is the running total and a step adds
  // either 0 or 1 to it.
  QSignalSpy changed(&service, &QueueStatsService::changed);
  service.setUserQueueExtensions({"600"});
  EXPECT_EQ(changed.count(), 1);
  service.setUserQueueExtensions({"600"});  // same members: nothing
  EXPECT_EQ(changed.count(), 1);
  service.setQueueFilter({});
  service.setQueueFilter({});  // unchanged filter: notifies each time
  EXPECT_EQ(changed.count(), 3);
  service.setAgentFilter({});
  EXPECT_EQ(changed.count(), 4);

  // The first board frame notifies even when the totals stay 0; a later such frame does not.
  const QList<QVariantMap> zeroBoard = rows({R"({"queue":"600"})"});
  // The board is handed straight to the service here, without passing through the socket.
  service.onQueueConfigBoard(zeroBoard);
  EXPECT_EQ(changed.count(), 5);
  service.onQueueConfigBoard(zeroBoard);
  EXPECT_EQ(changed.count(), 5);
  service.onQueueConfigBoard(board);  // totals change: one notification
  EXPECT_EQ(changed.count(), 6);
  service.onRingProgress({});  // nothing changed
  EXPECT_EQ(changed.count(), 6);
  service.clear();
  EXPECT_EQ(changed.count(), 7);
  // After clear the next board frame is the first one again.
  service.onQueueConfigBoard(zeroBoard);
  EXPECT_EQ(changed.count(), 8);
}

}  // namespace
