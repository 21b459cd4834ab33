// Agent status codes against the tenant simulator: the set request with its exact fields, the
// queue rules, the "status" events of the real-time channel, the agent's ids learnt only from
// events of the user's own extension (nothing is posted for them), and answers that never
// replace an event newer than their request.
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "platform/preferences.h"
#include "tesmo_desktop/features/aux_codes/services/aux_code_service.h"
#include "tesmo_desktop/core/realtime/socket_service.h"
#include "tests/realtime/fake_sip_status.h"
#include "tests/startup/json_fixture.h"
#include "tests/support/sim_session.h"
#include "tests/support/test_env.h"

namespace {

using namespace tesmo;
using testenv::jsonObject;
using testenv::Sim;

const QString kAvailable = QStringLiteral("5b0e8a52-3c1d-4e59-9a41-0a1f2b3c4d01");
const QString kLunch = QStringLiteral("5b0e8a52-3c1d-4e59-9a41-0a1f2b3c4d02");
const QString kMeeting = QStringLiteral("5b0e8a52-3c1d-4e59-9a41-0a1f2b3c4d03");

platform::Preferences& prefs() { return platform::Preferences::instance(); }
QString queueKey(const QString& q) { return AuxCodeService::kQueueCodeKeyPrefix + q; }

class AuxCodes : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::resetStores();
    Sim::reset();
    testenv::signInToSim();
    prefs().setString(QStringLiteral("sip_extension"), QStringLiteral("1001"));
  }
  // A service that knows its agent id, the Sales and Support queues, and the tenant's codes.
  void loadKnown(AuxCodeService& service) {
    service.setAgentUuid("agent-1001");
    service.loadQueues(testenv::jsonList(
        R"J([{"queue_extension":"500","queue_name":"Sales"},{"queue_extension":"501","queue_name":"Support"}])J"));
    testenv::run(service.load(kAvailable));
  }
  QJsonArray posts() { return Sim::requestsTo(QStringLiteral("/api/auxcodes"), QStringLiteral("POST")); }
};

TEST_F(AuxCodes, SettingACodePostsTheFieldsInOrderAndAppliesTheQueueRules) {
  AuxCodeService service;
  loadKnown(service);
  Sim::clearRequests();
  QSignalSpy changed(&service, &AuxCodeService::changed);

  // Sales to Lunch: the overall code stays, the queue's choice is saved.
  ASSERT_TRUE(testenv::run(service.setAuxCode({kLunch, "Lunch"}, "500")));
  ASSERT_EQ(posts().size(), 1);
  const QJsonObject post = posts().at(0).toObject();
  EXPECT_EQ(Sim::fields(post), (QStringList{"auxcode_type", "auxcode_uuid", "auxcode_status", "queue_extension"}));
  EXPECT_EQ(post.value("body").toString(),
            "auxcode_type=3&auxcode_uuid=" + kLunch + "&auxcode_status=Lunch&queue_extension=500");
  EXPECT_EQ(service.codeForQueue("500").auxcodeStatus, "Lunch");
  EXPECT_EQ(service.current().auxcodeStatus, "Available");
  EXPECT_EQ(prefs().getString(queueKey("500")), kLunch);
  EXPECT_EQ(changed.size(), 1);

  // Support to Lunch as well: every queue agrees, so Lunch is the overall code and the
  // per-queue choices go.
  ASSERT_TRUE(testenv::run(service.setAuxCode({kLunch, "Lunch"}, "501")));
  EXPECT_EQ(service.current().auxcodeStatus, "Lunch");
  EXPECT_EQ(prefs().getString(AuxCodeService::kCodeKey), kLunch);
  EXPECT_FALSE(prefs().getOptionalString(queueKey("500")));
  EXPECT_FALSE(prefs().getOptionalString(queueKey("501")));

  // The overall code overrides every queue.
  ASSERT_TRUE(testenv::run(service.setAuxCode({kMeeting, "Meeting"}, "0")));
  EXPECT_EQ(posts().last().toObject().value("body").toString(),
            "auxcode_type=3&auxcode_uuid=" + kMeeting + "&auxcode_status=Meeting&queue_extension=0");
  EXPECT_EQ(service.codeForQueue("500").auxcodeStatus, "Meeting");
  EXPECT_EQ(service.codeForQueue("501").auxcodeStatus, "Meeting");

  // A refused set changes nothing and does not notify.
  testenv::LogCapture log;
  Sim::answer({{"method", "POST"}, {"path", "/api/auxcodes"}, {"status", 500}, {"count", 1}, {"body", "{}"}});
  const int before = changed.size();
  EXPECT_FALSE(testenv::run(service.setAuxCode({kLunch, "Lunch"}, "0")));
  EXPECT_EQ(service.current().auxcodeStatus, "Meeting");
  EXPECT_EQ(changed.size(), before);
  EXPECT_TRUE(log.contains("AuxCodeService.setAuxCode failed: 500"));
}

TEST_F(AuxCodes, StatusEventsOfThisAgentApplyCodesWithoutRegardToCase) {
  AuxCodeService service;
  loadKnown(service);
  QSignalSpy changed(&service, &AuxCodeService::changed);
  const struct {
    const char* name;
    const char* event;
    QString global, sales, support;
    bool notifies;
  } cases[] = {
      {"another agent", R"J({"agent":"agent-1003","auxcode":"Lunch"})J", "Available", "Available", "Available", false},
      {"no auxcode key", R"J({"agent":"agent-1001"})J", "Available", "Available", "Available", false},
      {"a name the tenant lacks", R"J({"agent":"agent-1001","auxcode":"Gym"})J", "Available", "Available", "Available", false},
      {"one queue, other case", R"J({"agent":"agent-1001","auxcode":"lUNCH","queue_extension":"500"})J", "Available", "Lunch",
       "Available", true},
      {"an unknown queue", R"J({"agent":"agent-1001","auxcode":"Lunch","queue_extension":"777"})J", "Available", "Lunch",
       "Available", true},
      {"no queue: overall and every queue", R"J({"agent":"agent-1001","auxcode":"MEETING"})J", "Meeting", "Meeting",
       "Meeting", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int before = changed.size();
    service.handleStatusEvent(jsonObject(c.event));
    EXPECT_EQ(service.current().auxcodeStatus, c.global);
    EXPECT_EQ(service.codeForQueue("500").auxcodeStatus, c.sales);
    EXPECT_EQ(service.codeForQueue("501").auxcodeStatus, c.support);
    EXPECT_EQ(changed.size() > before, c.notifies);
  }
}

TEST_F(AuxCodes, AgentIdsAreLearntFromEventsOfTheOwnExtensionWithoutPostingAndForgottenAtSignOut) {
  testenv::FakeSipStatus sip(testenv::simHost(), QStringLiteral("1001"));
  sip.setStatus(AppConnectionStatus::online);
  AuxCodeService service(&sip, nullptr);
  Sim::clearRequests();
  prefs().setString(AuxCodeService::kCodeKey, kLunch);
  // No agent id from the start-up data: nothing is posted to find them (the status on the
  // server is the user's to change).
  testenv::run(service.load(std::nullopt));
  EXPECT_EQ(service.current().auxcodeStatus, "Lunch");
  QTest::qWait(300);
  EXPECT_EQ(posts().size(), 0);

  // Another agent's event, and one that names no extension, teach nothing.
  service.handleStatusEvent(jsonObject(R"J({"agent":"agent-1003","auxcode":"Meeting","extension":"1003"})J"));
  service.handleStatusEvent(jsonObject(R"J({"agent":"agent-x","auxcode":"Meeting"})J"));
  EXPECT_TRUE(service.agentUuids().isEmpty());
  EXPECT_EQ(service.current().auxcodeStatus, "Lunch");
  // Events of this user's own extension name this user's ids, and apply at once.
  service.handleStatusEvent(jsonObject(R"J({"agent":"agent-1001","auxcode":"meeting","extension":"1001"})J"));
  EXPECT_EQ(service.current().auxcodeStatus, "Meeting");
  service.handleStatusEvent(jsonObject(R"J({"agent":"agent-1001-9002","auxcode":"Meeting","extension":"1001"})J"));
  EXPECT_EQ(service.agentUuids(), (QStringList{"agent-1001", "agent-1001-9002"}));
  EXPECT_EQ(prefs().getString(AuxCodeService::kAgentUuidsKey), R"J(["agent-1001","agent-1001-9002"])J");

  // Now the agent's own events apply without the extension; another agent's do not.
  service.handleStatusEvent(jsonObject(R"J({"agent":"agent-1003","auxcode":"Available"})J"));
  EXPECT_EQ(service.current().auxcodeStatus, "Meeting");
  service.handleStatusEvent(jsonObject(R"J({"agent":"agent-1001-9002","auxcode":"Lunch"})J"));
  EXPECT_EQ(service.current().auxcodeStatus, "Lunch");

  // Sign-out forgets them: later events of those ids no longer count.
  sip.setStatus(AppConnectionStatus::notLoggedIn);
  EXPECT_TRUE(service.agentUuids().isEmpty());
  service.handleStatusEvent(jsonObject(R"J({"agent":"agent-1001","auxcode":"Available"})J"));
  EXPECT_EQ(service.current().auxcodeStatus, "Lunch");
  EXPECT_EQ(posts().size(), 0);
}

TEST_F(AuxCodes, AnAnswerNeverReplacesAnEventThatArrivedAfterItsRequest) {
  AuxCodeService service;
  loadKnown(service);
  auto heldPosts = [] {
    int n = 0;
    for (const QJsonValue& h : Sim::callList("GET", "/__sim/held")) n += h.toObject().value("path").toString() == "/api/auxcodes";
    return n;
  };
  // A set whose answer comes after another desk changed the code: the other desk's change is
  // the newer one and stays.
  Sim::call("POST", "/__sim/hold", {{"method", "POST"}, {"path", "/api/auxcodes"}});
  std::optional<bool> done;
  QCoro::connect(service.setAuxCode({kLunch, "Lunch"}, "0"), &service, [&](bool ok) { done = ok; });
  ASSERT_TRUE(testenv::waitUntil([&] { return heldPosts() == 1; }));
  service.handleStatusEvent(jsonObject(R"J({"agent":"agent-1001","auxcode":"Meeting"})J"));
  EXPECT_EQ(service.current().auxcodeStatus, "Meeting");
  Sim::call("POST", "/__sim/release", {{"path", "/api/auxcodes"}});
  ASSERT_TRUE(testenv::waitUntil([&] { return done.has_value(); }));
  EXPECT_TRUE(*done);
  EXPECT_EQ(service.current().auxcodeStatus, "Meeting");
  EXPECT_EQ(service.codeForQueue("500").auxcodeStatus, "Meeting");
  EXPECT_EQ(prefs().getString(AuxCodeService::kCodeKey), kMeeting);

  // A load whose start-up value was asked for before the agent's next change: the change is
  // newer and stays; asked for after it, the value is the newest and applies.
  const quint64 asked = service.statusSequence();
  service.handleStatusEvent(jsonObject(R"J({"agent":"agent-1001","auxcode":"Lunch"})J"));
  testenv::run(service.load(kAvailable, asked));
  EXPECT_EQ(service.current().auxcodeStatus, "Lunch");
  EXPECT_EQ(service.codeForQueue("501").auxcodeStatus, "Lunch");
  testenv::run(service.load(kAvailable, service.statusSequence()));
  EXPECT_EQ(service.current().auxcodeStatus, "Available");
}

TEST_F(AuxCodes, TheSimulatorEchoesASetToEveryAgentIdOfTheUser) {
  // Through the real channel: the set is echoed as "status" events that the service applies.
  testenv::FakeSipStatus sip(testenv::simHost(), QStringLiteral("1001"));
  SocketService socket(&sip);
  socket.setInstallIdSource([]() -> QCoro::Task<SocketService::TextResult> { co_return SocketService::TextResult{"inst-aux", {}}; });
  AuxCodeService service(&sip, &socket);
  socket.setDashboardIdentity(QStringLiteral("agent-1001"), QStringLiteral("wall-1001"));
  sip.setStatus(AppConnectionStatus::online);
  ASSERT_TRUE(testenv::waitUntil([&] { return socket.isConnected(); }, std::chrono::seconds(15)));
  loadKnown(service);
  QSignalSpy events(&socket, &SocketService::statusEvent);
  // Another desk (the web app) sets Meeting for queue 501.
  Sim::call("POST", "/__sim/presence/agent-status",
            {{"agent", "agent-1001"}, {"auxcode", "Meeting"}, {"queue_extension", "501"}, {"extension", "1001"}});
  ASSERT_TRUE(testenv::waitUntil([&] { return service.codeForQueue("501").auxcodeStatus == "Meeting"; }));
  EXPECT_EQ(service.current().auxcodeStatus, "Available");
  ASSERT_TRUE(testenv::run(service.setAuxCode({kLunch, "Lunch"}, "0")));
  ASSERT_TRUE(testenv::waitUntil([&] { return events.size() >= 3; }));
  QStringList agents;
  for (const auto& e : events) agents << e.at(0).toMap().value("agent").toString();
  EXPECT_TRUE(agents.contains("agent-1001-9002"));
  EXPECT_EQ(service.current().auxcodeStatus, "Lunch");
  socket.dispose();
}

}  // namespace
