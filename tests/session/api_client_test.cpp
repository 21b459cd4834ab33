// The tenant REST client against the tenant simulator: cookie, redirects, one silent
// re-login on 401, the sign-out clean-up and TLS verification.
#include <QElapsedTimer>
#include <QJsonDocument>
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
using tesmo::HttpResponse;

// Sends requests through ApiClient to the simulator and checks what went over the wire against
// what the caller got back. The SessionService made in SetUp installs the recovery hook: a 401
// leads to a POST to /desktop/login, the new cookie is stored, and the request is sent once more.
// The cookie comes from the credential store, and the sip_domain preference decides which host may
// receive it. ApiClient is used through static calls, so its resend limit outlives a test and has
// to be put back. Tests that need the cooldown move an injected clock instead of waiting.
QUrl tenant(const QString& path) { return *tesmo::tenantUrl(testenv::simHost(), path); }

class ApiClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::resetStores();
    Sim::reset();
    sessionId = testenv::signInToSim();
    // Built after the sign-in, so that initialize() finds the stores already filled.
    session = std::make_unique<tesmo::SessionService>(&calls);
    session->initialize();
    // Counts forced sign-outs. Most of the recovery tests expect zero, since a failed recovery
    // must not throw the user out.
    session->setForcedLogoutCallback([this](std::optional<QString> message) {
      ++logouts;
      lastLogoutMessage = message;
    });
    // Comes last, so that requests made during set-up do not enter the counts.
    Sim::clearRequests();
  }
  void TearDown() override {
    // Zero brings back the default limit. It is done here as well because a failed ASSERT leaves a
    // test before its own reset.
    ApiClient::setResendTimeLimit(std::chrono::milliseconds(0));
    session.reset();
  }

  // An absent cookie reads as empty text.
  QString storedCookie() { return testenv::credentials()->peek(QStringLiteral("tesmo_session_cookie")).value_or(QString()); }

  // Declared before session, which holds its address: members are destroyed in reverse order, so
  // the source outlives its user.
  testenv::FakeCallSource calls;
  std::unique_ptr<tesmo::SessionService> session;
  QString sessionId;
  int logouts = 0;
  std::optional<QString> lastLogoutMessage;
};

TEST_F(ApiClientTest, RequestCarriesTheStoredCookie) {
  const HttpResponse response = testenv::run(ApiClient::get(tenant(QStringLiteral("/api/index"))));
  EXPECT_EQ(response.status, 200);
  const QJsonArray requests = Sim::requestsTo(QStringLiteral("/api/index"));
  ASSERT_EQ(requests.size(), 1);
  EXPECT_EQ(Sim::header(requests[0].toObject(), QStringLiteral("Cookie")), QStringLiteral("TESMO=") + sessionId);
}

TEST_F(ApiClientTest, A401CausesOneSilentReloginAndOneResendWithTheNewCookie) {
  // Only the simulator forgets the session; the client still holds the old cookie and sends it,
  // which brings the 401.
  Sim::expireSessions();
  const HttpResponse response = testenv::run(ApiClient::get(tenant(QStringLiteral("/api/index"))));
  EXPECT_EQ(response.status, 200);

  const QJsonArray all = Sim::requests();
  // Exactly three requests in this order: the refused one, the re-login and the resend.
  ASSERT_EQ(all.size(), 3);
  const QJsonObject first = all[0].toObject(), relogin = all[1].toObject(), resend = all[2].toObject();
  EXPECT_EQ(first.value(QStringLiteral("path")).toString(), QStringLiteral("/api/index"));
  EXPECT_EQ(relogin.value(QStringLiteral("path")).toString(), QStringLiteral("/desktop/login"));
  EXPECT_EQ(relogin.value(QStringLiteral("method")).toString(), QStringLiteral("POST"));
  EXPECT_EQ(Sim::fields(relogin), (QStringList{QStringLiteral("domain"), QStringLiteral("username"), QStringLiteral("password")}));
  const QJsonObject body = QJsonDocument::fromJson(relogin.value(QStringLiteral("body")).toString().toUtf8()).object();
  EXPECT_EQ(body.value(QStringLiteral("domain")).toString(), testenv::simHost());
  EXPECT_EQ(body.value(QStringLiteral("username")).toString(), QStringLiteral("alice"));
  EXPECT_EQ(body.value(QStringLiteral("password")).toString(), QStringLiteral("alice-pass"));
  // The re-login must not carry the expired cookie.
  EXPECT_FALSE(Sim::hasHeader(relogin, QStringLiteral("Cookie")));
  EXPECT_EQ(Sim::header(relogin, QStringLiteral("Content-Type")), QStringLiteral("application/json"));

  EXPECT_EQ(resend.value(QStringLiteral("path")).toString(), QStringLiteral("/api/index"));
  const QString newCookie = Sim::header(resend, QStringLiteral("Cookie"));
  EXPECT_TRUE(newCookie.startsWith(QStringLiteral("TESMO=")));
  EXPECT_NE(newCookie, QStringLiteral("TESMO=") + sessionId);
  // The resend used the cookie now in the store, so the new one was saved and not just used once.
  EXPECT_EQ(newCookie, storedCookie());
  EXPECT_EQ(logouts, 0);
  EXPECT_FALSE(ApiClient::isRecovering());
}

TEST_F(ApiClientTest, ASecond401WithinTheCooldownIsReturnedWithoutReloginOrSignOut) {
  QDateTime now = QDateTime::currentDateTime();
  // The lambda reads now by reference, so changing the variable moves the session's clock.
  session->setClock([&now] { return now; });
  Sim::expireSessions();
  EXPECT_EQ(testenv::run(ApiClient::get(tenant(QStringLiteral("/api/index")))).status, 200);

  // One second short of the 60 s cooldown, so the next 401 goes straight back to the caller.
  now = now.addSecs(59);
  Sim::expireSessions();
  // Drops the first re-login from the record, so the counts below start at zero.
  Sim::clearRequests();
  EXPECT_EQ(testenv::run(ApiClient::get(tenant(QStringLiteral("/api/index")))).status, 401);
  EXPECT_EQ(Sim::requestsTo(QStringLiteral("/desktop/login")).size(), 0);
  EXPECT_EQ(logouts, 0);

  // Once 60 s have passed since the start of the last attempt, a 401 recovers again.
  now = now.addSecs(2);
  EXPECT_EQ(testenv::run(ApiClient::get(tenant(QStringLiteral("/api/index")))).status, 200);
  EXPECT_EQ(Sim::requestsTo(QStringLiteral("/desktop/login")).size(), 1);
}

TEST_F(ApiClientTest, AResendThatAgainGets401ReturnsItWithoutAnotherRelogin) {
  // Two failures cover the first request and its resend, while the re-login between them succeeds.
  // A third request would get a 200 and hide a loop, so the counts are checked too.
  Sim::failNext(2, QStringLiteral("/api/index"));
  EXPECT_EQ(testenv::run(ApiClient::get(tenant(QStringLiteral("/api/index")))).status, 401);
  EXPECT_EQ(Sim::requestsTo(QStringLiteral("/desktop/login")).size(), 1);
  EXPECT_EQ(Sim::requestsTo(QStringLiteral("/api/index")).size(), 2);
  EXPECT_EQ(logouts, 0);
}

TEST_F(ApiClientTest, AResendThatNeverAnswersEndsAtItsTimeLimitAndRecoveryWorksAgainLater) {
  QDateTime now = QDateTime::currentDateTime();
  session->setClock([&now] { return now; });
  ApiClient::setResendTimeLimit(std::chrono::milliseconds(600));
  EXPECT_EQ(ApiClient::resendTimeLimit(), std::chrono::milliseconds(600));
  // The first answer is a 401; the resend after the re-login hangs.
  Sim::failNext(1, QStringLiteral("/api/index"));
  // The single failure set above uses up the first request, so this answer, delayed by 20 s, meets
  // the resend.
  Sim::answer({{QStringLiteral("path"), QStringLiteral("/api/index")}, {QStringLiteral("delayMs"), 20000},
               {QStringLiteral("count"), 1}, {QStringLiteral("body"), QStringLiteral("{}")}});
  testenv::LogCapture logs;
  QElapsedTimer timer;
  timer.start();
  const HttpResponse response = testenv::run(ApiClient::get(tenant(QStringLiteral("/api/index"))));
  // Five seconds leaves room for a slow machine above the 600 ms limit, yet is far below the 20 s
  // the simulator would take.
  EXPECT_LT(timer.elapsed(), 5000);
  EXPECT_TRUE(response.failed());
  // The caller gets the timeout as a transport error, not the earlier 401.
  EXPECT_EQ(response.error, QStringLiteral("timed out after 600 ms"));
  EXPECT_TRUE(logs.contains(QStringLiteral("ApiClient: Resend after re-login failed: timed out after 600 ms")));
  // The recovering flag must drop on a timeout too, or later 401s would find a recovery still
  // under way.
  EXPECT_FALSE(ApiClient::isRecovering());
  EXPECT_EQ(Sim::requestsTo(QStringLiteral("/desktop/login")).size(), 1);
  EXPECT_EQ(Sim::requestsTo(QStringLiteral("/api/index")).size(), 2);
  EXPECT_EQ(logouts, 0);

  // Recovery is not held: after the cooldown a lost session is recovered as usual.
  now = now.addSecs(61);
  Sim::expireSessions();
  EXPECT_EQ(testenv::run(ApiClient::get(tenant(QStringLiteral("/api/index")))).status, 200);
  // The record was not cleared, so this counts the first re-login and the new one.
  EXPECT_EQ(Sim::requestsTo(QStringLiteral("/desktop/login")).size(), 2);
  ApiClient::setResendTimeLimit(std::chrono::milliseconds(0));
  // Setting zero does not mean no time at all: it selects kResendTimeLimit.
  EXPECT_EQ(ApiClient::resendTimeLimit(), ApiClient::kResendTimeLimit);
}

TEST_F(ApiClientTest, SignInPathsAndUninstalledHookGetTheir401Unchanged) {
  // A 401 from a sign-in path is the answer to the sign-in itself; recovering from it would start
  // another sign-in.
  for (const QString& path : {QStringLiteral("/desktop/login"), QStringLiteral("/desktop/autologin")}) {
    Sim::failNext(1, path);
    EXPECT_EQ(testenv::run(ApiClient::post(tenant(path), {{QStringLiteral("token"), QStringLiteral("x")}})).status, 401) << path;
    // For /desktop/login the one POST is the test's own request, so a second would be a re-login.
    // For /desktop/autologin there must be none.
    EXPECT_EQ(Sim::requestsTo(QStringLiteral("/desktop/login"), QStringLiteral("POST")).size(), path == QLatin1String("/desktop/login") ? 1 : 0);
    Sim::clearRequests();
  }
  // Disposing of the session takes the hook away, and without it a 401 is passed on as it came.
  session->dispose();
  Sim::expireSessions();
  EXPECT_EQ(testenv::run(ApiClient::get(tenant(QStringLiteral("/api/index")))).status, 401);
  EXPECT_EQ(Sim::requestsTo(QStringLiteral("/desktop/login")).size(), 0);
}

TEST_F(ApiClientTest, ARedirectIsReturnedNotFollowed) {
  Sim::answer({{QStringLiteral("path"), QStringLiteral("/api/moved")},
               {QStringLiteral("status"), 302},
               {QStringLiteral("headers"), QJsonObject{{QStringLiteral("Location"), QStringLiteral("/api/index")}}},
               {QStringLiteral("body"), QString()}});
  const HttpResponse response = testenv::run(ApiClient::get(tenant(QStringLiteral("/api/moved"))));
  EXPECT_EQ(response.status, 302);
  // The header is found although the simulator sent "Location" with a capital: names are matched
  // without regard to case.
  EXPECT_EQ(QString::fromUtf8(response.header("location")), QStringLiteral("/api/index"));
  EXPECT_EQ(Sim::requestsTo(QStringLiteral("/api/index")).size(), 0);
}

TEST_F(ApiClientTest, BodiesAreSentInFieldOrderAndWithoutSessionWhenAsked) {
  // The keys are deliberately not in alphabetical order. A QJsonObject sorts its keys, so a body
  // built through one would begin with alpha.
  testenv::run(ApiClient::post(tenant(QStringLiteral("/api/echo")),
                               {{QStringLiteral("zeta"), 1}, {QStringLiteral("alpha"), QStringLiteral("a\"b")}, {QStringLiteral("mid"), true}},
                               /*withSession=*/false));
  // The value holds & and =, which separate fields in a form. Unless they are encoded, the
  // simulator would not read back exactly the fields z and a.
  testenv::run(ApiClient::postForm(tenant(QStringLiteral("/api/form")),
                                   {{QStringLiteral("z"), QStringLiteral("1 2")}, {QStringLiteral("a"), QStringLiteral("ä&=")}}));
  const QJsonObject json = Sim::requestsTo(QStringLiteral("/api/echo"))[0].toObject();
  EXPECT_EQ(Sim::fields(json), (QStringList{QStringLiteral("zeta"), QStringLiteral("alpha"), QStringLiteral("mid")}));
  // The exact text shows that the number and the boolean stay unquoted and the inner quote is
  // escaped.
  EXPECT_EQ(json.value(QStringLiteral("body")).toString(), QStringLiteral("{\"zeta\":1,\"alpha\":\"a\\\"b\",\"mid\":true}"));
  EXPECT_FALSE(Sim::hasHeader(json, QStringLiteral("Cookie")));
  const QJsonObject form = Sim::requestsTo(QStringLiteral("/api/form"))[0].toObject();
  EXPECT_EQ(Sim::fields(form), (QStringList{QStringLiteral("z"), QStringLiteral("a")}));
  EXPECT_EQ(Sim::header(form, QStringLiteral("Content-Type")), QStringLiteral("application/x-www-form-urlencoded"));
  // The session is sent unless the caller declines it, as the JSON request above did.
  EXPECT_TRUE(Sim::hasHeader(form, QStringLiteral("Cookie")));
}

TEST_F(ApiClientTest, TheCookieGoesOnlyToTheTenantHostOverHttpsOn8443) {
  // Signed in to another tenant: the simulator's address is not the tenant host now.
  session->dispose();
  platform::Preferences::instance().setString(QStringLiteral("sip_domain"), QStringLiteral("pbx.example.com"));
  // The request still goes out to a host that is not the tenant's; only the cookie is held back.
  testenv::run(ApiClient::get(tenant(QStringLiteral("/api/other-host"))));
  const QJsonArray requests = Sim::requestsTo(QStringLiteral("/api/other-host"));
  ASSERT_EQ(requests.size(), 1);
  EXPECT_FALSE(Sim::hasHeader(requests[0].toObject(), QStringLiteral("Cookie")));

  platform::Preferences::instance().setString(QStringLiteral("sip_domain"), testenv::simHost());
  EXPECT_TRUE(ApiClient::cookieAllowedFor(tenant(QStringLiteral("/x"))));
  // Each of these four differs from the accepted URL: plain http, port 9443, no port and so the
  // https default 443, and a foreign host.
  EXPECT_FALSE(ApiClient::cookieAllowedFor(QUrl(QStringLiteral("http://%1:8443/x").arg(testenv::simHost()))));
  EXPECT_FALSE(ApiClient::cookieAllowedFor(QUrl(QStringLiteral("https://%1:9443/x").arg(testenv::simHost()))));
  EXPECT_FALSE(ApiClient::cookieAllowedFor(QUrl(QStringLiteral("https://%1/x").arg(testenv::simHost()))));
  EXPECT_FALSE(ApiClient::cookieAllowedFor(QUrl(QStringLiteral("https://cdn.example.com:8443/logo.png"))));
  platform::Preferences::instance().remove(QStringLiteral("sip_domain"));
  // The URL accepted a moment ago is now refused, since without sip_domain no host counts as the
  // tenant.
  EXPECT_FALSE(ApiClient::cookieAllowedFor(tenant(QStringLiteral("/x"))));
}

TEST_F(ApiClientTest, AServerCertificateFromAnUnknownCaIsRefused) {
  const HttpResponse response =
      testenv::run(ApiClient::get(QUrl(QStringLiteral("https://%1:8444/").arg(testenv::simHost()))));
  EXPECT_TRUE(response.failed());
  // Status 0 means that no HTTP answer was taken: the connection ended at the certificate check.
  EXPECT_EQ(response.status, 0);
  EXPECT_TRUE(response.body.isEmpty());
}

TEST_F(ApiClientTest, TransportFailureIsReportedNotRecovered) {
  const HttpResponse response = testenv::run(ApiClient::get(QUrl(QStringLiteral("https://%1:1/").arg(testenv::simHost()))));
  EXPECT_TRUE(response.failed());
  // Only a 401 starts recovery; with no answer at all there is no sign that the session is lost.
  EXPECT_FALSE(ApiClient::isRecovering());
}

TEST_F(ApiClientTest, SignOutCleanUpReportsTheDeviceAndRemovesEveryListedKey) {
  auto& prefs = platform::Preferences::instance();
  // The two tesmo_aux_code_queue_ keys differ only in their ending, and both must go.
  const QStringList prefKeys = {QStringLiteral("user_email"),   QStringLiteral("first_name"),    QStringLiteral("last_name"),
                                QStringLiteral("user_image"),   QStringLiteral("domain_uuid"),   QStringLiteral("wl_logo_url"),
                                QStringLiteral("wl_about_url"), QStringLiteral("sip_extension"), QStringLiteral("sip_username"),
                                QStringLiteral("tesmo_aux_code_uuid"), QStringLiteral("tesmo_agent_uuids"),
                                QStringLiteral("tesmo_aux_code_queue_9001"), QStringLiteral("tesmo_aux_code_queue_9002")};
  for (const QString& key : prefKeys) prefs.setString(key, QStringLiteral("v"));
  // This and the language belong to the installation rather than to the user, so they have to
  // survive the sign-out.
  prefs.setString(QStringLiteral("tesmo.desktop.installId"), QStringLiteral("keep-me"));
  prefs.setString(QStringLiteral("language_code"), QStringLiteral("de"));
  testenv::credentials()->put(QStringLiteral("sip_password"), QStringLiteral("sip-secret"));

  testenv::run(ApiClient::logout());

  for (const QString& key : prefKeys) EXPECT_FALSE(prefs.contains(key)) << key.toStdString();
  // Written by the sign-in rather than by this test, so it is checked apart from the list.
  EXPECT_FALSE(prefs.contains(QStringLiteral("sip_domain")));
  EXPECT_EQ(prefs.getString(QStringLiteral("tesmo.desktop.installId")), QStringLiteral("keep-me"));
  EXPECT_EQ(prefs.getString(QStringLiteral("language_code")), QStringLiteral("de"));
  EXPECT_EQ(testenv::credentials()->size(), 0);

  // The report went out first, with the cookie that was still stored.
  const QJsonArray reports = Sim::requestsTo(QStringLiteral("/api/index"), QStringLiteral("POST"));
  ASSERT_EQ(reports.size(), 1);
  EXPECT_EQ(Sim::fields(reports[0].toObject()),
            (QStringList{QStringLiteral("device_signed_out"), QStringLiteral("type"), QStringLiteral("device_name")}));
  // This fixes the order: had the credentials been removed first, the report would have gone out
  // without a cookie.
  EXPECT_EQ(Sim::header(reports[0].toObject(), QStringLiteral("Cookie")), QStringLiteral("TESMO=") + sessionId);
  // The space in the device name is encoded as %20, not as a plus sign.
  EXPECT_EQ(reports[0].toObject().value(QStringLiteral("body")).toString(),
            QStringLiteral("device_signed_out=1&type=3&device_name=Tesmo%20Desktop"));
}

TEST_F(ApiClientTest, AHungSignOutReportDoesNotHoldTheSignOut) {
  // Limited to one POST, so just the sign-out report is delayed, by 20 s.
  Sim::answer({{QStringLiteral("method"), QStringLiteral("POST")}, {QStringLiteral("path"), QStringLiteral("/api/index")},
               {QStringLiteral("delayMs"), 20000}, {QStringLiteral("count"), 1}, {QStringLiteral("body"), QStringLiteral("{}")}});
  QElapsedTimer timer;
  timer.start();
  testenv::run(ApiClient::logout());
  EXPECT_LT(timer.elapsed(), 8000);
  // The lower bound shows that the sign-out does give the report some time, and the upper one that
  // it gives up long before the 20 s are over.
  EXPECT_GE(timer.elapsed(), 3500);
  // The clean-up runs even though the report was never answered.
  EXPECT_FALSE(testenv::credentials()->peek(QStringLiteral("tesmo_session_cookie")).has_value());
}

}  // namespace
