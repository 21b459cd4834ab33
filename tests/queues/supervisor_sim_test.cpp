// The supervisor service on a real channel to the simulator's socket.io server: the boards it
// receives (also from the simulator's changing traffic), the requests it sends as the exchange
// reads them (one emit, the agent's extension as the only argument), and when its one session
// ends: a board without its call live, another request, the end of a call of this softphone
// begun after the request; a channel that is down sends nothing and records nothing.
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "tesmo_desktop/core/network/api_client.h"
#include "tesmo_desktop/core/realtime/socket_service.h"
#include "tesmo_desktop/core/telephony/call_types.h"
#include "tesmo_desktop/features/supervisor/services/supervisor_service.h"
#include "tests/realtime/fake_sip_status.h"
#include "tests/realtime/sim_socket.h"
#include "tests/support/test_env.h"

using namespace tesmo;
using testenv::Sim;
using testenv::waitUntil;

namespace {

QJsonObject row(const QString& number, const QString& agent, const QString& state, qint64 epoch) {
  return {{"uuid", "u-" + number}, {"queue", "9001@tenant.example"}, {"cid_number", number}, {"cid_name", ""},
          {"serving_agent", agent}, {"state", state}, {"bridge_epoch", epoch}, {"system_epoch", 1}, {"joined_epoch", 1}};
}

class SupervisorSim : public ::testing::Test {
 protected:
  void SetUp() override {
    Sim::reset();
    testenv::resetStores();
    testenv::credentials()->put(QString::fromLatin1(kSessionCookieKey), QStringLiteral("TESMO=sess-1"));
    socket.setInstallIdSource([]() -> QCoro::Task<SocketService::TextResult> {
      co_return SocketService::TextResult{QStringLiteral("inst-1"), {}};
    });
    socket.setDashboardIdentity(QStringLiteral("agent-1001"), QStringLiteral("wall-1001"));
    sip.setStatus(AppConnectionStatus::online);
    ASSERT_TRUE(waitUntil([&] { return socket.isConnected(); }));
    service.loadAgentUuidMap({QVariantMap{{"agent-1002", "Bob Baker (1002)"}}, QVariantMap{{"agent-1003", "Carol Chen (1003)"}}});
  }
  void TearDown() override { Sim::reset(); }

  void pushBoard(const QJsonArray& rows) {
    const int before = frames.count();
    Sim::call("POST", QStringLiteral("/__sim/queues/push"), {{"callboard", rows}});
    ASSERT_TRUE(waitUntil([&] { return frames.count() > before; }));
  }
  static QJsonArray requests() { return Sim::callList("GET", QStringLiteral("/__sim/queues/supervisor")); }
  bool requestsReach(int n) { return waitUntil([&] { return requests().size() >= n; }); }

  testenv::FakeSipStatus sip{testenv::simHost(), QStringLiteral("1001")};
  SocketService socket{&sip};
  SupervisorService service{&socket, &sip};
  QSignalSpy frames{&socket, &SocketService::queueCallboard};
};

TEST_F(SupervisorSim, RequestsGoOutAsTheExchangeReadsThemAndTheSessionEndsByTheRules) {
  const qint64 now = QDateTime::currentSecsSinceEpoch();
  pushBoard({row("+4930", "agent-1002", "Answered", now - 30), row("+4940", "1005", "Answered", now - 5)});
  ASSERT_EQ(service.activeCalls().size(), 2);
  const QueueCall bobsCall = service.activeCalls()[0];
  const QueueCall erinsCall = service.activeCalls()[1];

  // Whisper to Bob: one emit whose only argument is his extension.
  EXPECT_EQ(service.supervisorAction(SupervisorAction::whisper, bobsCall), SupervisorRequest::sent);
  EXPECT_EQ(service.activeSession(), (SupervisorSession{"supervisor2", "agent-1002", "u-+4930"}));
  ASSERT_TRUE(requestsReach(1));
  QJsonObject sent = requests().at(0).toObject();
  EXPECT_EQ(sent.value("event").toString(), "supervisor2");
  EXPECT_EQ(sent.value("extension").toString(), "1002");
  EXPECT_EQ(sent.value("argCount").toInt(), 1);
  EXPECT_EQ(sent.value("from").toString(), "1001");

  // A board that still lists the call keeps it; barge in replaces it at once.
  pushBoard({row("+4930", "agent-1002", "Answered", now - 31)});
  EXPECT_TRUE(service.activeSession().has_value());
  EXPECT_EQ(service.supervisorAction(SupervisorAction::bargeIn, bobsCall), SupervisorRequest::sent);
  EXPECT_EQ(service.activeSession()->action, "supervisor");
  // Bob on another call of the board does not keep it: the session is the call's.
  pushBoard({row("+4999", "agent-1002", "Answered", now - 2)});
  EXPECT_FALSE(service.activeSession().has_value());
  // A board that lists the call only as abandoned ends it too.
  pushBoard({row("+4930", "agent-1002", "Answered", now - 31)});
  EXPECT_EQ(service.supervisorAction(SupervisorAction::bargeIn, bobsCall), SupervisorRequest::sent);
  pushBoard({row("+4930", "agent-1002", "Abandoned", 0)});
  EXPECT_FALSE(service.activeSession().has_value());

  // An agent named by extension on the board is sent that extension. A call of this softphone
  // that was under way before the request is not the session's; one begun after it is.
  CallEvent before;
  before.callId = QStringLiteral("before");
  before.status = CallStatus::connected;
  Q_EMIT sip.callEvent(before);
  pushBoard({row("+4940", "1005", "Answered", now - 5)});
  EXPECT_EQ(service.supervisorAction(SupervisorAction::observe, erinsCall), SupervisorRequest::sent);
  ASSERT_TRUE(requestsReach(4));
  EXPECT_EQ(requests().at(3).toObject().value("extension").toString(), "1005");
  before.status = CallStatus::ended;
  Q_EMIT sip.callEvent(before);
  EXPECT_TRUE(service.activeSession().has_value());
  CallEvent leg;
  leg.callId = QStringLiteral("leg");
  leg.status = CallStatus::incoming;
  Q_EMIT sip.callEvent(leg);
  EXPECT_TRUE(service.activeSession().has_value());
  leg.status = CallStatus::ended;
  Q_EMIT sip.callEvent(leg);
  EXPECT_FALSE(service.activeSession().has_value());

  // With the channel down nothing is sent and nothing recorded.
  socket.disconnectChannel();
  ASSERT_TRUE(waitUntil([&] { return !socket.isConnected(); }));
  EXPECT_EQ(service.supervisorAction(SupervisorAction::whisper, erinsCall), SupervisorRequest::notConnected);
  EXPECT_FALSE(service.activeSession().has_value());
  QTest::qWait(100);
  EXPECT_EQ(requests().size(), 4);
}

TEST_F(SupervisorSim, TheSimulatedTrafficChangesTheBoardsFrameByFrame) {
  QSignalSpy agents(&socket, &SocketService::queueAgentboard);
  const QJsonObject first = Sim::call("POST", QStringLiteral("/__sim/queues/live"), {{"seed", 7}, {"calls", 8}});
  ASSERT_TRUE(waitUntil([&] { return frames.count() >= 1 && agents.count() >= 1; }));
  EXPECT_EQ(service.calls().size(), first.value("callboard").toArray().size());
  EXPECT_GE(service.activeCalls().size(), 8);
  EXPECT_EQ(service.agentboard().value("1002"), "Bob Baker");
  QSet<QString> states;
  QSet<QString> agentsSeen;
  for (int i = 0; i < 12; ++i) {
    const int before = frames.count();
    Sim::call("POST", QStringLiteral("/__sim/queues/step"));
    ASSERT_TRUE(waitUntil([&] { return frames.count() > before; }));
    for (const QueueCall& c : service.calls()) {
      states.insert(c.state);
      if (!c.servingAgent.isEmpty()) agentsSeen.insert(c.servingAgent);
      if (c.isAnswered()) {
        EXPECT_GT(c.bridgeEpoch, 0);
        EXPECT_FALSE(c.servingAgent.isEmpty());
      }
    }
  }
  // Callers wait, are answered and give up; agents come by identifier and by extension.
  EXPECT_TRUE(states.contains("Trying"));
  EXPECT_TRUE(states.contains("Answered"));
  EXPECT_TRUE(states.contains("Abandoned"));
  EXPECT_GE(agentsSeen.size(), 2);
  EXPECT_FALSE(service.agentDisplayName(*agentsSeen.begin()).isEmpty());
}

}  // namespace
