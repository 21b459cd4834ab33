// The queue-monitoring values read from the channel's boards, and the supervisor service's
// boards, agent maps and refusals (what needs no live channel; the sent requests are tested
// against the simulator in supervisor_sim_test).
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "tesmo_desktop/core/realtime/socket_service.h"
#include "tesmo_desktop/features/dashboard/models/kpi_metric.h"
#include "tesmo_desktop/features/dashboard/models/queue_stats.h"
#include "tesmo_desktop/features/supervisor/models/queue_call.h"
#include "tesmo_desktop/features/supervisor/services/supervisor_service.h"
#include "tests/realtime/fake_sip_status.h"
#include "tests/support/test_env.h"

using namespace tesmo;

namespace {

// Builds a board row from key and value pairs. Keys pass through fromLatin1, so they must be plain
// Latin-1 text; a repeated key keeps its last value because insert replaces, and an empty list
// gives an empty map, which stands for a row without fields.
QVariantMap row(std::initializer_list<std::pair<const char*, QVariant>> fields) {
  QVariantMap m;
  for (const auto& [k, v] : fields) m.insert(QString::fromLatin1(k), v);
  return m;
}

// Each case checks the state text, the epoch and the three predicates together, and in each
// exactly one predicate is true. "Answered" alone is not enough: without a usable epoch the call
// still counts as ringing.
TEST(QueueCall, ReadsBoardRowsLenientlyAndTellsRingingFromAnswered) {
  struct Case {
    const char* name;
    QVariantMap row;
    QString state;
    qint64 epoch;
    bool answered, ringing, abandoned;
  };
  // A missing or null state falls back to "Trying". The epoch is accepted as digit text or as a
  // double, but the text "1700000000.5" reads as 0, which turns a call marked "Answered" into a
  // ringing one.
  const QList<Case> cases{
      {"no state", row({{"queue", "9001"}}), "Trying", 0, false, true, false},
      {"answered without epoch", row({{"state", "Answered"}, {"bridge_epoch", 0}}), "Answered", 0, false, true, false},
      {"answered", row({{"state", "Answered"}, {"bridge_epoch", "1700000000"}}), "Answered", 1700000000, true, false, false},
      {"epoch as number", row({{"state", "Answered"}, {"bridge_epoch", 1700000000.0}}), "Answered", 1700000000, true, false, false},
      {"decimal epoch", row({{"state", "Answered"}, {"bridge_epoch", "1700000000.5"}}), "Answered", 0, false, true, false},
      {"null state", row({{"state", QVariant()}}), "Trying", 0, false, true, false},
      {"abandoned", row({{"state", "Abandoned"}, {"bridge_epoch", 5}}), "Abandoned", 5, false, false, true},
  };
  for (const Case& c : cases) {
    const QueueCall call = QueueCall::fromJson(c.row);
    EXPECT_EQ(call.state, c.state) << c.name;
    EXPECT_EQ(call.bridgeEpoch, c.epoch) << c.name;
    EXPECT_EQ(call.isAnswered(), c.answered) << c.name;
    EXPECT_EQ(call.isRinging(), c.ringing) << c.name;
    EXPECT_EQ(call.isAbandoned(), c.abandoned) << c.name;
  }
  // Identifiers and numbers that arrive as JSON numbers must become text, here 1203 to "1203",
  // because they are compared and shown as strings.
  const QueueCall numbers = QueueCall::fromJson(row({{"serving_agent", 1203}, {"cid_number", 4930111}}));
  EXPECT_EQ(numbers.servingAgent, "1203");
  EXPECT_EQ(numbers.cidNumber, "4930111");
}

// Talk time is the given moment minus the bridge epoch, held between 0 and 999999 seconds. With
// epoch 1000, the moment 1075 gives 75, 999 would give -1 and is raised to 0, and 1001000 would
// give 1000000 and is cut to 999999.
TEST(QueueCall, TalkTimeIsClampedAndFormattedWithoutWrappingHours) {
  QueueCall call = QueueCall::fromJson(row({{"state", "Answered"}, {"bridge_epoch", 1000}}));
  EXPECT_EQ(call.talkSeconds(1000 + 75), 75);
  EXPECT_EQ(call.talkSeconds(999), 0);                // answered "in the future"
  EXPECT_EQ(call.talkSeconds(1000 + 1000000), 999999);  // more than 999999 s ago
  // The epoch stays at 1000 and only the state changes, so the difference would be 4000; the
  // expected 0 shows that a call that is not answered has no talk time.
  call.state = QStringLiteral("Trying");
  EXPECT_EQ(call.talkSeconds(5000), 0);
  // The hour field appears from 3600 seconds on and is not reduced modulo 24: 999999 is 277 * 3600
  // + 46 * 60 + 39, shown as 277:46:39.
  const QList<std::pair<qint64, const char*>> formats{
      {0, "00:00"}, {59, "00:59"}, {3599, "59:59"}, {3600, "01:00:00"}, {999999, "277:46:39"}};
  for (const auto& [seconds, text] : formats) EXPECT_EQ(QueueCall::formatSeconds(seconds), text) << seconds;
}

TEST(QueueCall, CallerAndQueueAsShown) {
  // A non-empty name wins over the number, an empty name falls back to the number, and a row with
  // neither gives empty text.
  EXPECT_EQ(QueueCall::fromJson(row({{"cid_number", "+4930"}, {"cid_name", "+4930"}})).callerDisplay(), "+4930");
  EXPECT_EQ(QueueCall::fromJson(row({{"cid_number", "+4930"}, {"cid_name", ""}})).callerDisplay(), "+4930");
  EXPECT_EQ(QueueCall::fromJson(row({{"cid_number", "+4930"}, {"cid_name", "Ann"}})).callerDisplay(), "Ann");
  EXPECT_EQ(QueueCall::fromJson(row({})).callerDisplay(), "");
  // The queue extension: the same rule as the statistics rows.
  for (const char* queue : {"8001@tenant.example", "8001"}) {
    // Everything from the "@" on is dropped, so both spellings give "8001". Calls and statistics
    // must agree on this, or a queue named with its domain on one board would not match the same
    // queue on the other.
    EXPECT_EQ(QueueCall::fromJson(row({{"queue", queue}})).queueExtension(), "8001");
    EXPECT_EQ(QueueStats::fromJson(row({{"queue", queue}})).queue, "8001");
  }
}

TEST(QueueStats, CountersAreReadLenientlyAndCompareByValue) {
  // A double is truncated, not rounded, so 7.9 counts as 7. Text that is no number and a null
  // value both count as 0 and do not spoil the other counters of the row.
  const QueueStats a = QueueStats::fromJson(
      row({{"queue", "9001"}, {"waiting_wallboard", "7"}, {"answered_wallboard", 7.9}, {"abandoned_wallboard", "x"},
           {"total_wallboard", QVariant()}, {"missed_calls", 2}}));
  EXPECT_EQ(a.waiting, 7);
  EXPECT_EQ(a.answered, 7);
  EXPECT_EQ(a.abandoned, 0);
  EXPECT_EQ(a.total, 0);
  EXPECT_EQ(a.missed, 2);
  QueueStats b = a;
  EXPECT_EQ(a, b);
  // Equal values must have equal hashes; otherwise a lookup in a hashed container could miss an
  // entry that compares equal.
  EXPECT_EQ(qHash(a), qHash(b));
  b.missed = 3;
  EXPECT_NE(a, b);
  // The two rows differ only in missed calls: waiting and answered are 7 + 7 = 14 each, missed is
  // 2 + 3 = 5, and the closing 2 equals the number of rows summed.
  const AggregatedQueueStats sum = AggregatedQueueStats::sum({a, b});
  EXPECT_EQ(sum, (AggregatedQueueStats{14, 14, 0, 0, 5, 2}));
  EXPECT_EQ(qHash(sum), qHash(AggregatedQueueStats{14, 14, 0, 0, 5, 2}));
  EXPECT_EQ(AggregatedQueueStats::sum({}), AggregatedQueueStats::zero());
}

TEST(KpiMetric, FourCardsInOrderEachWithItsOwnIcon) {
  // The set drops duplicates, so two metrics sharing an icon would leave fewer than four entries.
  QSet<QString> icons;
  for (KpiMetric m : kKpiMetrics) icons.insert(kpiIcon(m));
  EXPECT_EQ(icons.size(), 4);
  // fromRgba reads the alpha from the top byte; the leading FF makes the accents opaque.
  EXPECT_EQ(kpiAccent(KpiMetric::total), QColor::fromRgba(0xFF359DD9));
  EXPECT_EQ(kpiAccent(KpiMetric::abandoned), QColor::fromRgba(0xFFEF4444));
  EXPECT_EQ(kpiIcon(KpiMetric::abandoned), "call_missed_rounded");
}

class SupervisorServiceTest : public ::testing::Test {
 protected:
  // The order of these members matters: each later one is given pointers to those above it, so
  // they are built first and destroyed last. Each test gets a new fixture, so no board or map
  // carries over.
  testenv::FakeSipStatus sip;
  SocketService socket{&sip};
  SupervisorService service{&socket, &sip};
};

TEST_F(SupervisorServiceTest, AgentMapsSkipMalformedEntriesAndNamesResolveInOrder) {
  // Each entry maps an identifier to "Name (extension)". Skipped are the null value, the empty
  // identifier, the extension "12a" that is not all digits, the bare string and the empty map.
  // Blanks around the entry for u-4 are trimmed.
  service.loadAgentUuidMap({QVariantMap{{"u-1", "Bo (55)"}}, QVariantMap{{"u-2", QVariant()}},
                            QVariantMap{{"", "Nobody (77)"}}, QVariantMap{{"u-3", "Ann (12a)"}},
                            QVariantMap{{"u-4", "  Ann Lee (1203) "}}, QVariant("u-5"), QVariantMap{}});
  // Both maps end up with the same two identifiers: a malformed entry is left out of both, never
  // kept as a name without its extension.
  EXPECT_EQ(service.agentExtensions(), (QHash<QString, QString>{{"u-1", "55"}, {"u-4", "1203"}}));
  EXPECT_EQ(service.agentNames(), (QHash<QString, QString>{{"u-1", "Bo"}, {"u-4", "Ann Lee"}}));

  service.onAgentboard({{"1005", "Erin Evans"}, {"1006", ""}});
  // The lookup goes from no agent at all ("Waiting") to the identifier map, then the agent board,
  // then the text itself. Extension 1006 is on the board with an empty name, so it also falls
  // through to its own text.
  EXPECT_EQ(service.agentDisplayName(""), "Waiting");
  EXPECT_EQ(service.agentDisplayName("u-1"), "Bo");           // by identifier
  EXPECT_EQ(service.agentDisplayName("1005"), "Erin Evans");  // by extension
  EXPECT_EQ(service.agentDisplayName("u-9"), "u-9");          // in neither
  EXPECT_EQ(service.agentDisplayName("1006"), "1006");
}

TEST_F(SupervisorServiceTest, SupervisorFlagNotifiesOnlyOnChange) {
  QSignalSpy changed(&service, &SupervisorService::changed);
  // The first call turns the flag on and signals; the second brings the same value and stays
  // silent, which leaves the count at 1.
  service.loadFromApiData(true);
  service.loadFromApiData(true);
  EXPECT_EQ(changed.count(), 1);
  service.loadFromApiData(false);
  EXPECT_EQ(changed.count(), 2);
}

TEST_F(SupervisorServiceTest, BoardsSplitByStateAndAreClearedAtSignOut) {
  // The third row has no state and so reads as "Trying", which puts it among the active calls next
  // to the answered one, in board order.
  service.onCallboard({row({{"cid_number", "1"}, {"state", "Answered"}, {"bridge_epoch", 10}}),
                       row({{"cid_number", "2"}, {"state", "Abandoned"}}), row({{"cid_number", "3"}})});
  service.onAgentboard({{"1002", "Bob Baker"}});
  // ASSERT stops the test here, since indexing a shorter list below would be out of range.
  ASSERT_EQ(service.activeCalls().size(), 2);
  EXPECT_EQ(service.activeCalls()[0].cidNumber, "1");
  EXPECT_EQ(service.activeCalls()[1].cidNumber, "3");
  ASSERT_EQ(service.abandonedCalls().size(), 1);
  EXPECT_EQ(service.abandonedCalls()[0].cidNumber, "2");
  // The spy starts after the boards are filled, so the single signal belongs to clearing, and both
  // boards go in one notification.
  QSignalSpy changed(&service, &SupervisorService::changed);
  service.clearBoards();
  EXPECT_EQ(changed.count(), 1);
  EXPECT_TRUE(service.calls().isEmpty());
  EXPECT_TRUE(service.agentboard().isEmpty());
}

TEST_F(SupervisorServiceTest, RequestsThatCannotGoOutAreRefusedAndRecordNoSession) {
  service.loadAgentUuidMap({QVariantMap{{"agent-1002", "Bob Baker (1002)"}}});
  // The epoch is non-zero so that these rows really count as answered.
  auto answered = [](const char* id, const char* agent) {
    return row({{"uuid", id}, {"cid_number", "+4930"}, {"serving_agent", agent}, {"state", "Answered"}, {"bridge_epoch", 10}});
  };
  service.onCallboard({answered("c1", "agent-1002"), answered("c2", "agent-9999"),
                       row({{"uuid", "c3"}, {"serving_agent", "agent-1002"}, {"state", "Trying"}})});
  // This copy plays the part of what the user saw when pressing a button; the service checks each
  // chosen call against its current board.
  const QList<QueueCall> board = service.calls();
  testenv::LogCapture logs;
  // Created after the board is loaded, so the count of 0 at the end speaks only of the refused
  // requests.
  QSignalSpy changed(&service, &SupervisorService::changed);
  struct Case {
    const char* name;
    QString action;
    QueueCall chosen;
    SupervisorRequest outcome;
  };
  QueueCall moved = board[0];
  moved.servingAgent = QStringLiteral("agent-1003");  // pressed while another agent had the call
  QueueCall gone = board[0];
  gone.uuid = QStringLiteral("c9");
  // The channel is down in all of these cases, so an outcome other than notConnected shows that
  // its check comes before the one for the connection. The first case passes the other checks and
  // is stopped by the connection alone.
  const Case cases[] = {
      {"the channel is down: nothing is sent, so nothing may pulse", SupervisorAction::whisper, board[0],
       SupervisorRequest::notConnected},
      {"an identifier without an extension is not sent as one", SupervisorAction::bargeIn, board[1],
       SupervisorRequest::noExtension},
      {"a call that rings is not answered", SupervisorAction::observe, board[2], SupervisorRequest::callChanged},
      {"the call has another agent now", SupervisorAction::whisper, moved, SupervisorRequest::callChanged},
      {"the call left the board", SupervisorAction::whisper, gone, SupervisorRequest::callChanged},
      {"an unknown request", QStringLiteral("supervisor4"), board[0], SupervisorRequest::unknownAction},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(service.supervisorAction(c.action, c.chosen), c.outcome);
  }
  EXPECT_TRUE(logs.contains("SupervisorService: supervisor2 not sent"));
  EXPECT_TRUE(logs.contains("SupervisorService: cannot resolve extension for agent-9999"));
  // An identifier missing from the map gives empty text, a mapped one gives its extension, and
  // "1005", which was never loaded, is already an extension and is returned as it is.
  EXPECT_EQ(service.extensionFor("agent-9999"), QString());
  EXPECT_EQ(service.extensionFor("agent-1002"), "1002");
  EXPECT_EQ(service.extensionFor("1005"), "1005");
  // A refusal must leave no trace: with a session or a signal, a screen could show a request as
  // running that was never sent.
  EXPECT_FALSE(service.activeSession().has_value());
  EXPECT_EQ(changed.count(), 0);
}

}  // namespace
