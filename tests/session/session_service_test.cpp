// Silent re-login, deferred sign-out and what the log may never hold.
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <gtest/gtest.h>

#include "platform/preferences.h"
#include "tesmo_desktop/core/network/api_client.h"
#include "tesmo_desktop/core/network/tenant_url.h"
#include "tesmo_desktop/core/session/session_service.h"
#include "tests/support/fake_call_source.h"
#include "tests/support/sim_session.h"
#include "tests/support/test_env.h"

namespace {

using testenv::Sim;
using tesmo::ApiClient;
using tesmo::CallStatus;

// The optional is dereferenced unchecked, so the simulator's host must be one that tenantUrl()
// accepts.
QUrl tenant(const QString& path) { return *tesmo::tenantUrl(testenv::simHost(), path); }

class SessionServiceTest : public ::testing::Test {
 protected:
  // The order matters: stores and simulator are emptied before the sign-in, and the service is
  // built on the signed-in state. The request list is cleared last, so counts of login requests in
  // the tests leave out the sign-in made here.
  void SetUp() override {
    testenv::resetStores();
    Sim::reset();
    testenv::signInToSim();
    session = std::make_unique<tesmo::SessionService>(&calls);
    session->initialize();
    session->setForcedLogoutCallback([this](std::optional<QString> message) {
      ++logouts;
      lastMessage = message;
    });
    Sim::clearRequests();
  }

  // The refusal lies in the body, not in the status: the login answers 200 with result "error".
  // With the sessions expired as well, the next API call gets a 401 and its silent re-login fails.
  void refuseRelogin() {
    Sim::expireSessions();
    Sim::answer({{QStringLiteral("path"), QStringLiteral("/desktop/login")},
                 {QStringLiteral("status"), 200},
                 {QStringLiteral("body"), QJsonObject{{QStringLiteral("result"), QStringLiteral("error")}}}});
  }

  // Declared before the session, which holds a pointer to it, so that it is destroyed after the
  // session.
  testenv::FakeCallSource calls;
  std::unique_ptr<tesmo::SessionService> session;
  int logouts = 0;
  std::optional<QString> lastMessage;
};

// The caller still gets its 401. The sign-out has already happened when the request returns, and
// it carries no message.
TEST_F(SessionServiceTest, FailedReloginWithoutACallSignsOutAtOnce) {
  refuseRelogin();
  EXPECT_EQ(testenv::run(ApiClient::get(tenant(QStringLiteral("/api/index")))).status, 401);
  EXPECT_EQ(logouts, 1);
  EXPECT_FALSE(lastMessage.has_value());
}

TEST_F(SessionServiceTest, FailedReloginDuringACallSignsOutOnlyWhenThatCallEnds) {
  QDateTime now = QDateTime::currentDateTime();
  // The clock reads the local by reference, so moving "now" forward moves the service's time
  // without waiting.
  session->setClock([&now] { return now; });
  for (const CallStatus end : {CallStatus::ended, CallStatus::failed}) {
    logouts = 0;
    calls.inCall = true;
    now = now.addSecs(61);  // past the cooldown of the previous round
    refuseRelogin();
    EXPECT_EQ(testenv::run(ApiClient::get(tenant(QStringLiteral("/api/index")))).status, 401);
    EXPECT_EQ(logouts, 0);
    EXPECT_TRUE(session->isLogoutPending());
    // Status changes within a call must not release the deferred sign-out; only ended or failed
    // may.
    calls.publish(CallStatus::held);
    calls.publish(CallStatus::connected);
    EXPECT_EQ(logouts, 0);
    // Cleared before the end is published, so the flag and the status agree that the call is over.
    calls.inCall = false;
    calls.publish(end);
    EXPECT_EQ(logouts, 1);
    // A second end finds nothing pending: the deferral is used up by the first.
    calls.publish(CallStatus::ended);
    EXPECT_EQ(logouts, 1);
    EXPECT_FALSE(session->isLogoutPending());
  }
}

// The immediate sign-out replaces the waiting one. Its message is the one reported, and the later
// end of the call must not sign out a second time.
TEST_F(SessionServiceTest, ServerSignOutDuringAPendingDeferralHappensOnceAndAtOnce) {
  calls.inCall = true;
  session->logoutWhenIdle(QStringLiteral("device removed in the webapp"));
  EXPECT_EQ(logouts, 0);
  session->logoutNow(QStringLiteral("Signed in on another device"));
  EXPECT_EQ(logouts, 1);
  EXPECT_EQ(lastMessage, std::optional<QString>(QStringLiteral("Signed in on another device")));
  calls.publish(CallStatus::ended);
  EXPECT_EQ(logouts, 1);
}

// With nothing to log in with, the attempt returns false, sends nothing to the login path and
// still signs out.
TEST_F(SessionServiceTest, MissingSavedCredentialsFailTheReloginWithoutARequest) {
  testenv::run(tesmo::SessionService::clearCredentials());
  EXPECT_FALSE(testenv::run(session->attemptRelogin()));
  EXPECT_EQ(Sim::requestsTo(QStringLiteral("/desktop/login")).size(), 0);
  EXPECT_EQ(logouts, 1);
}

// Both attempts are started before either is run to its end, so the second arrives while the first
// is under way. Both must succeed on a single login request.
TEST_F(SessionServiceTest, ConcurrentCallersShareOneRelogin) {
  auto first = session->attemptRelogin();
  auto second = session->attemptRelogin();
  EXPECT_TRUE(testenv::run(std::move(first)));
  EXPECT_TRUE(testenv::run(std::move(second)));
  EXPECT_EQ(Sim::requestsTo(QStringLiteral("/desktop/login")).size(), 1);
}

// The login answer is held back for 60 s, so only the service's own limit can end the wait. The
// lower bound shows that the limit was really reached, the upper one that nothing waited much
// longer.
TEST_F(SessionServiceTest, AHungReloginEndsAtItsTimeLimitAndReleasesRecovery) {
  Sim::expireSessions();
  Sim::answer({{QStringLiteral("path"), QStringLiteral("/desktop/login")}, {QStringLiteral("delayMs"), 60000},
               {QStringLiteral("count"), 1}, {QStringLiteral("body"), QStringLiteral("{}")}});
  QElapsedTimer timer;
  timer.start();
  EXPECT_EQ(testenv::run(ApiClient::get(tenant(QStringLiteral("/api/index")))).status, 401);
  const qint64 elapsed = timer.elapsed();
  EXPECT_GE(elapsed, tesmo::SessionService::kReloginTimeoutMs - 500);
  EXPECT_LT(elapsed, tesmo::SessionService::kReloginTimeoutMs + 5000);
  EXPECT_FALSE(ApiClient::isRecovering());
  EXPECT_EQ(logouts, 1);
}

TEST_F(SessionServiceTest, NoLogLineHoldsAPasswordCookieOrSessionId) {
  // Random parts keep the passwords from matching log text by chance.
  const QString password = QStringLiteral("Pw-%1-zz").arg(QRandomGenerator::global()->generate());
  const QString sipPassword = QStringLiteral("Sip-%1-zz").arg(QRandomGenerator::global()->generate());
  Sim::call("POST", QStringLiteral("/__sim/account"),
            {{QStringLiteral("username"), QStringLiteral("alice")}, {QStringLiteral("password"), password},
             {QStringLiteral("sipPassword"), sipPassword}});
  testenv::resetStores();

  // Capturing starts before the sign-in, so the lines of sign-in, re-login and logout are all
  // searched.
  testenv::LogCapture capture;
  const QString firstSession = testenv::signInToSim({QStringLiteral("alice"), password});
  Sim::expireSessions();
  EXPECT_EQ(testenv::run(ApiClient::get(tenant(QStringLiteral("/api/index")))).status, 200);
  const QString secondCookie = testenv::credentials()->peek(QStringLiteral("tesmo_session_cookie")).value_or(QString());
  testenv::run(ApiClient::logout());

  // Guards the checks below, which would also pass on a log that captured nothing.
  ASSERT_TRUE(capture.contains(QStringLiteral("Silent re-login successful.")));
  // mid(6) drops the six characters of "TESMO=", so the bare session id is searched for as well as
  // the whole cookie.
  const QStringList secrets = {password, sipPassword, firstSession, secondCookie, secondCookie.mid(6)};
  EXPECT_EQ(capture.linesContainingAny(secrets), QStringList());
  for (const QString& line : capture.lines()) {
    EXPECT_FALSE(line.contains(QStringLiteral("TESMO="))) << line.toStdString();
    EXPECT_FALSE(line.contains(QStringLiteral("sip_credentials"))) << line.toStdString();
  }
}

}  // namespace
