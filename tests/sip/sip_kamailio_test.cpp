// The SIP engine against the tenant simulator's Kamailio (SIP over WSS, digest
// authentication): sign-in, refusal, recovery after a server restart or a dead
// connection, the receive-calls switch, sign-out, and what the log may never hold.
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QUrlQuery>
#include <gtest/gtest.h>

#include "platform/preferences.h"
#include "tesmo_desktop/core/network/api_client.h"
#include "tesmo_desktop/core/network/tenant_url.h"
#include "tesmo_desktop/core/session/device_registration_service.h"
#include "tesmo_desktop/core/telephony/sip_service.h"
#include "tesmo_desktop/core/telephony/sip_service_engine_control.h"
#include "tests/support/kamailio_control.h"
#include "tests/support/sim_session.h"
#include "tests/support/test_env.h"

namespace {

using tesmo::AppConnectionStatus;
using tesmo::SipService;
using testenv::Sim;
namespace kam = testenv::kamailio;

const QString kAliceSipPassword = QStringLiteral("alice-sip-secret");

class SipKamailioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::resetStores();
    Sim::reset();
    testenv::signInToSim();
    Sim::clearRequests();
    sip = std::make_unique<SipService>();
    sip->setClock([this] { return QDateTime::currentDateTime().addMSecs(clockOffsetMs); });
    // The heartbeat's internet check reaches the simulator instead of the public endpoints.
    sip->setProbeEndpoints({{testenv::simHost(), 8443}});
    QObject::connect(sip.get(), &SipService::statusChanged, [this](AppConnectionStatus s) { statuses.append(s); });
  }

  void TearDown() override {
    if (sip) sip->disconnect();
    sip.reset();
    kam::resume();
    if (!kamailioUp()) kam::start();
  }

  static bool kamailioUp() {
    QFile pid(qEnvironmentVariable("TESMO_SIM_STATE") + QStringLiteral("/kamailio/kamailio.mainpid"));
    return pid.exists();
  }

  bool connectAlice(const QString& password = kAliceSipPassword) {
    return testenv::run(sip->connect(QStringLiteral("1001"), password, QStringLiteral("1001"), testenv::simHost()));
  }

  bool waitForStatus(AppConnectionStatus status, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    return testenv::waitUntil([&] { return sip->status() == status; }, timeout);
  }

  std::unique_ptr<SipService> sip;
  qint64 clockOffsetMs = 0;
  QList<AppConnectionStatus> statuses;
};

TEST_F(SipKamailioTest, RegistersThroughTheChallengeGoesOnlineAndUnregistersOnDisconnect) {
  // The same account written plainly and written as full addresses.
  struct Case {
    QString username;
    QString domain;
  };
  const QString host = testenv::simHost();
  const QList<Case> cases = {{QStringLiteral("1001"), host},
                             {QStringLiteral("sip:1001@") + host, QStringLiteral("wss://") + host + QStringLiteral(":7443")}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.username.toStdString() + " / " + c.domain.toStdString());
    statuses.clear();
    testenv::LogCapture capture;
    const qint64 logStart = kam::logSize();
    Sim::clearRequests();

    QElapsedTimer timer;
    timer.start();
    ASSERT_TRUE(testenv::run(sip->connect(QStringLiteral("1001"), kAliceSipPassword, c.username, c.domain)));
    EXPECT_LT(timer.elapsed(), 5000);
    EXPECT_EQ(sip->status(), AppConnectionStatus::online);
    EXPECT_EQ(sip->domain(), host);
    EXPECT_EQ(sip->extension(), QStringLiteral("1001"));
    EXPECT_TRUE(sip->stack().isRegistered());
    EXPECT_EQ(statuses.mid(statuses.indexOf(AppConnectionStatus::connecting)),
              (QList<AppConnectionStatus>{AppConnectionStatus::connecting, AppConnectionStatus::online}));
    EXPECT_TRUE(capture.contains(QStringLiteral("SipService: _setStatus transition")));
    EXPECT_TRUE(capture.contains(QStringLiteral("-> connecting")));
    EXPECT_TRUE(capture.contains(QStringLiteral("SipService: _setStatus transition connecting -> online")));
    EXPECT_TRUE(capture.contains(QStringLiteral("SipService: registrationStateChanged: state=registered, cause=")));
    EXPECT_TRUE(capture.contains(QStringLiteral("SipService: transportStateChanged: connected")));

    // What the server received: the WebSocket handshake, a challenged REGISTER, then the
    // authenticated one, each with the expiry and the user agent of this installation.
    const QString userAgent = sip->stack().settings().userAgent;
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Tesmo Desktop 1\\.0\\.0 - [0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"))
                    .match(userAgent).hasMatch()) << userAgent;
    ASSERT_TRUE(kam::waitForLog(logStart, QStringLiteral("SIMLOG registered user=[1001] expires=[120]")));
    const QString server = kam::logSince(logStart);
    EXPECT_TRUE(server.contains(QStringLiteral("SIMLOG ws-handshake origin=[https://%1] host=[%1:7443] ua=[Mozilla/5.0 (X11; Linux ").arg(host)))
        << server;
    EXPECT_TRUE(server.contains(QStringLiteral("SIMLOG register from=[1001] expires=[120] ua=[%1] auth=[<null>]").arg(userAgent)))
        << server;
    EXPECT_TRUE(server.contains(QStringLiteral("SIMLOG register from=[1001] expires=[120] ua=[%1] auth=[1001]").arg(userAgent)))
        << server;

    // After the registration the desktop registers itself as a device of the account.
    ASSERT_TRUE(testenv::waitUntil([] { return Sim::requestsTo(QStringLiteral("/api/index"), QStringLiteral("POST")).size() == 1; }));
    const QJsonObject device = Sim::requestsTo(QStringLiteral("/api/index"), QStringLiteral("POST")).first().toObject();
    const QUrlQuery form(device.value(QStringLiteral("body")).toString());
    EXPECT_EQ(form.queryItemValue(QStringLiteral("device_version"), QUrl::FullyDecoded).replace(QLatin1Char('+'), QLatin1Char(' ')),
              SipService::webSocketUserAgent());

    const qint64 beforeSignOut = kam::logSize();
    sip->disconnect();
    EXPECT_EQ(sip->status(), AppConnectionStatus::notLoggedIn);
    EXPECT_FALSE(sip->isLoggedIn());
    EXPECT_TRUE(sip->extension().isEmpty());
    EXPECT_TRUE(kam::waitForLog(beforeSignOut, QStringLiteral("SIMLOG registered user=[1001] expires=[0]")))
        << kam::logSince(beforeSignOut);
  }
}

TEST_F(SipKamailioTest, AWrongPasswordEndsOfflineWithinTheWait) {
  testenv::LogCapture capture;
  QElapsedTimer timer;
  timer.start();
  EXPECT_FALSE(connectAlice(QStringLiteral("not-the-password")));
  EXPECT_LT(timer.elapsed(), sip->timing().connectWait.count());
  EXPECT_EQ(sip->status(), AppConnectionStatus::offline);
  EXPECT_EQ(sip->registrationState(), tesmo::sip::RegistrationState::registrationFailed);
  EXPECT_TRUE(capture.contains(QStringLiteral("registrationStateChanged: state=registrationFailed, cause=Authentication Error")));
  EXPECT_TRUE(capture.contains(QStringLiteral("_setStatus transition connecting -> offline")));
  // No device registration without a registered engine.
  EXPECT_EQ(Sim::requestsTo(QStringLiteral("/api/index"), QStringLiteral("POST")).size(), 0);
}

TEST_F(SipKamailioTest, AServerRestartIsRecoveredByTheHeartbeatWithoutUserAction) {
  ASSERT_TRUE(connectAlice());
  testenv::LogCapture capture;
  ASSERT_TRUE(kam::stop());
  ASSERT_TRUE(waitForStatus(AppConnectionStatus::offline));
  EXPECT_TRUE(capture.contains(QStringLiteral("SipService: transportStateChanged: disconnected")));

  // While the server is down the heartbeat's rebuild fails and the status stays offline.
  testenv::run(sip->heartbeatTick());
  EXPECT_TRUE(capture.contains(QStringLiteral("ConnectivityHeartbeat: Internet restored. Transitioning to reconnecting.")));
  EXPECT_TRUE(capture.contains(QStringLiteral("SipService: recovery (online) -> reconnectNow")));
  EXPECT_TRUE(capture.contains(QStringLiteral("SipService: rebuilding the user agent (transport down (online)).")));
  ASSERT_TRUE(waitForStatus(AppConnectionStatus::offline));

  ASSERT_TRUE(kam::start());
  clockOffsetMs += 10000;  // the next heartbeat tick, past the rebuild guard
  testenv::run(sip->heartbeatTick());
  ASSERT_TRUE(waitForStatus(AppConnectionStatus::online));
  EXPECT_TRUE(sip->stack().isRegistered());
  EXPECT_TRUE(capture.contains(QStringLiteral("_setStatus transition offline -> reconnecting")));
  EXPECT_TRUE(capture.contains(QStringLiteral("_setStatus transition reconnecting -> online")));
}

TEST_F(SipKamailioTest, ADeadConnectionIsFoundByTheProbeAndRebuilt) {
  SipService::Timing timing;
  timing.probeWait = std::chrono::milliseconds(1500);
  timing.pingLimit = std::chrono::milliseconds(1500);
  sip->setTiming(timing);
  ASSERT_TRUE(connectAlice());
  testenv::LogCapture capture;

  // The server keeps the connection open but answers nothing.
  ASSERT_TRUE(kam::pause());
  const auto registeredBefore = sip->lastRegisteredAt();
  sip->sleepDetector().setLastTick(QDateTime::currentDateTime().addMSecs(clockOffsetMs));
  clockOffsetMs += 121000;  // the machine slept
  sip->sleepTick();
  EXPECT_TRUE(capture.contains(QStringLiteral("SipService: woke up after 121s -- checking the connection.")));
  EXPECT_TRUE(capture.contains(QStringLiteral("SipService: recovery (wake) -> probe")));
  ASSERT_TRUE(testenv::waitUntil([&] { return capture.contains(QStringLiteral("rebuilding the user agent (no answer to REGISTER).")); },
                                 std::chrono::seconds(5)));
  EXPECT_TRUE(capture.contains(QStringLiteral("SipService: no answer to REGISTER -- the transport is dead.")));
  // A second rebuild within the guard does nothing.
  EXPECT_FALSE(testenv::run(sip->rebuild(QStringLiteral("test"))));

  ASSERT_TRUE(kam::resume());
  ASSERT_TRUE(testenv::waitUntil([&] { return sip->stack().isRegistered() && sip->lastRegisteredAt() != registeredBefore; }));
  EXPECT_EQ(sip->status(), AppConnectionStatus::online);
}

TEST_F(SipKamailioTest, FocusProbesOnlyAStaleRegistrationAndThePingIsAnswered) {
  ASSERT_TRUE(connectAlice());
  EXPECT_TRUE(testenv::run(sip->pingServer()));

  testenv::LogCapture capture;
  clockOffsetMs += 30000;
  testenv::run(sip->recoverIfDisconnected(QStringLiteral("focus")));
  EXPECT_FALSE(capture.contains(QStringLiteral("recovery (focus)")));

  clockOffsetMs += 31000;  // 61 s after the registration
  const qint64 logStart = kam::logSize();
  // Two callers share one probe and one REGISTER.
  auto first = sip->verifyRegistration();
  auto second = sip->verifyRegistration();
  EXPECT_TRUE(testenv::run(std::move(first)));
  EXPECT_TRUE(testenv::run(std::move(second)));
  ASSERT_TRUE(kam::waitForLog(logStart, QStringLiteral("SIMLOG registered user=[1001]")));
  EXPECT_EQ(kam::logSince(logStart).count(QStringLiteral("SIMLOG register from=[1001]")), 1);
  const auto probedAt = sip->lastRegisteredAt();
  ASSERT_TRUE(probedAt.has_value());
  EXPECT_LT(std::abs(probedAt->msecsTo(QDateTime::currentDateTime().addMSecs(clockOffsetMs))), 2000);

  clockOffsetMs += 61000;
  testenv::run(sip->recoverIfDisconnected(QStringLiteral("focus")));
  EXPECT_TRUE(capture.contains(QStringLiteral("SipService: recovery (focus) -> probe")));
  EXPECT_EQ(sip->status(), AppConnectionStatus::online);

  // The heartbeat while online and reachable changes and logs nothing. (The device
  // registration that followed the connect may still log its answer meanwhile.)
  auto engineLines = [&capture] {
    QStringList lines;
    for (const QString& line : capture.lines()) {
      if (line.startsWith(QLatin1String("SipService:")) || line.startsWith(QLatin1String("ConnectivityHeartbeat:"))) lines << line;
    }
    return lines;
  };
  const QStringList linesBefore = engineLines();
  testenv::run(sip->heartbeatTick());
  EXPECT_EQ(engineLines(), linesBefore);
  EXPECT_EQ(sip->status(), AppConnectionStatus::online);
}

TEST_F(SipKamailioTest, ReceiveCallsSwitchUnregistersAndRegistersAgain) {
  // The device registration's answer would set the switch too; keep it out of the way.
  Sim::answer({{QStringLiteral("path"), QStringLiteral("/api/index")}, {QStringLiteral("method"), QStringLiteral("POST")},
               {QStringLiteral("status"), 500}, {QStringLiteral("body"), QStringLiteral("{}")}});
  ASSERT_TRUE(connectAlice());
  const qint64 logStart = kam::logSize();
  testenv::run(sip->setCallsSuppressed(true));
  EXPECT_TRUE(platform::Preferences::instance().getBool(SipService::kCallsSuppressedKey));
  EXPECT_EQ(sip->status(), AppConnectionStatus::offline);
  EXPECT_FALSE(sip->stack().isRegistered());
  EXPECT_TRUE(sip->stack().isConnected());
  EXPECT_TRUE(kam::waitForLog(logStart, QStringLiteral("SIMLOG registered user=[1001] expires=[0]")));

  // Switched off, nothing tries to register behind the user's back.
  clockOffsetMs += 200000;
  testenv::LogCapture capture;
  EXPECT_FALSE(testenv::run(sip->verifyRegistration()));
  testenv::run(sip->recoverIfDisconnected(QStringLiteral("wake")));
  testenv::run(sip->heartbeatTick());
  EXPECT_FALSE(capture.contains(QStringLiteral("recovery (")));
  EXPECT_TRUE(capture.contains(QStringLiteral("ConnectivityHeartbeat: Receive calls is off \u2014 not registering.")));
  EXPECT_EQ(sip->status(), AppConnectionStatus::offline);
  // ... and a rebuild starts the user agent with registration off.
  ASSERT_TRUE(testenv::run(sip->rebuild(QStringLiteral("test"))));
  ASSERT_TRUE(testenv::waitUntil([&] { return sip->stack().isConnected(); }));
  EXPECT_TRUE(capture.contains(QStringLiteral("Transport connected but Receive calls is off")));
  testenv::waitUntil([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_FALSE(sip->stack().isRegistered());

  testenv::run(sip->setCallsSuppressed(false));
  EXPECT_FALSE(platform::Preferences::instance().getBool(SipService::kCallsSuppressedKey, true));
  ASSERT_TRUE(waitForStatus(AppConnectionStatus::online));

  // A stored switch applies at the next connect: registered, then unregistered at once.
  platform::Preferences::instance().setBool(SipService::kCallsSuppressedKey, true);
  sip->disconnect();
  EXPECT_TRUE(connectAlice());
  EXPECT_EQ(sip->status(), AppConnectionStatus::offline);
  EXPECT_FALSE(sip->stack().isRegistered());
}

TEST_F(SipKamailioTest, TheNetworkGoneMarksOfflineAndDisconnectReleasesWaiters) {
  ASSERT_TRUE(connectAlice());
  testenv::LogCapture capture;
  sip->setProbeEndpoints({{testenv::simHost(), 1}});  // nothing listens there
  testenv::run(sip->heartbeatTick());
  EXPECT_EQ(sip->status(), AppConnectionStatus::offline);
  EXPECT_TRUE(capture.contains(QStringLiteral("ConnectivityHeartbeat: No internet detected. Marking offline.")));
  EXPECT_TRUE(capture.contains(QStringLiteral("SipService: All internet probes failed: [")));

  bool finished = false, result = true;
  QCoro::connect(sip->waitUntil([] { return false; }, std::chrono::seconds(30)), sip.get(), [&](bool r) {
    finished = true;
    result = r;
  });
  QElapsedTimer timer;
  timer.start();
  sip->disconnect();
  ASSERT_TRUE(testenv::waitUntil([&] { return finished; }, std::chrono::seconds(2)));
  EXPECT_FALSE(result);
  EXPECT_LT(timer.elapsed(), 1000);
}

// True when a TCP connection to the simulator's REST port is accepted.
bool restPortAnswers() {
  QTcpSocket probe;
  probe.connectToHost(testenv::simHost(), 8443);
  return probe.waitForConnected(500);
}

TEST_F(SipKamailioTest, TheHeartbeatProbesTheTenantsOwnServersAndOutsideAddressesNeverTakeARegisteredPhoneOffline) {
  sip->setProbeEndpoints({});  // what the program probes by itself, not the fixture's choice
  SipService::Timing timing;
  timing.internetProbeTimeout = std::chrono::milliseconds(800);
  sip->setTiming(timing);
  const QString host = testenv::simHost();
  using tesmo::ProbeEndpoint;

  // Without a setting only the tenant's REST and SIP servers are asked; a registered phone
  // stays online on a network that reaches nothing else.
  ASSERT_TRUE(connectAlice());
  EXPECT_EQ(sip->probeEndpoints(), (QList<ProbeEndpoint>{{host, 8443}, {host, 7443}}));
  testenv::LogCapture capture;
  testenv::run(sip->heartbeatTick());
  EXPECT_EQ(sip->status(), AppConnectionStatus::online);

  // Endpoints a setting names come after the tenant's; one that does not answer (a public
  // resolver, a closed port) changes nothing while the tenant answers. Entries that are not
  // host:port are left out with a log line.
  platform::Preferences::instance().setStringList(
      tesmo::kHeartbeatProbeEndpointsKey,
      {QStringLiteral("1.1.1.1:53"), host + QStringLiteral(":1"), QStringLiteral("[::1]:9"), QStringLiteral("not an endpoint"),
       QStringLiteral("example.com:99999"), QStringLiteral("evil.example/x:80")});
  sip->disconnect();
  ASSERT_TRUE(connectAlice());
  EXPECT_EQ(sip->probeEndpoints(), (QList<ProbeEndpoint>{{host, 8443}, {host, 7443}, {QStringLiteral("1.1.1.1"), 53}, {host, 1},
                                                        {QStringLiteral("::1"), 9}}));
  EXPECT_TRUE(capture.contains(QStringLiteral(
      "ConnectivityHeartbeat: ignoring probe endpoints that are not host:port: not an endpoint, example.com:99999, evil.example/x:80")));
  testenv::run(sip->heartbeatTick());
  EXPECT_EQ(sip->status(), AppConnectionStatus::online);
  EXPECT_FALSE(capture.contains(QStringLiteral("Marking offline")));
  EXPECT_FALSE(capture.contains(QStringLiteral("All internet probes failed")));
}

TEST_F(SipKamailioTest, WithTheTenantsServersDownTheHeartbeatWaitsThenRecoversWhenTheyAnswerAgain) {
  sip->setProbeEndpoints({});
  ASSERT_TRUE(connectAlice());
  testenv::LogCapture capture;
  ASSERT_TRUE(kam::stop());
  ASSERT_TRUE(waitForStatus(AppConnectionStatus::offline));

  // The SIP server gone and the REST server refusing: nothing to reconnect to, so the tick
  // neither announces a restored network nor rebuilds the user agent.
  Sim::call("POST", QStringLiteral("/__sim/rest-down"), {{QStringLiteral("ms"), 3000}});
  ASSERT_TRUE(testenv::waitUntil([] { return !restPortAnswers(); }, std::chrono::seconds(3)));
  testenv::run(sip->heartbeatTick());
  EXPECT_EQ(sip->status(), AppConnectionStatus::offline);
  EXPECT_FALSE(capture.contains(QStringLiteral("Internet restored")));
  EXPECT_FALSE(capture.contains(QStringLiteral("rebuilding the user agent")));

  // The REST server back, the SIP server still down: the tenant answers, so the heartbeat
  // tries (the rebuild fails while Kamailio is down).
  ASSERT_TRUE(testenv::waitUntil([] { return restPortAnswers(); }, std::chrono::seconds(10)));
  testenv::run(sip->heartbeatTick());
  EXPECT_TRUE(capture.contains(QStringLiteral("ConnectivityHeartbeat: Internet restored. Transitioning to reconnecting.")));
  EXPECT_TRUE(capture.contains(QStringLiteral("SipService: rebuilding the user agent (transport down (online)).")));

  // Both back: the next tick brings the phone online.
  ASSERT_TRUE(kam::start());
  clockOffsetMs += 10000;  // past the rebuild guard
  testenv::run(sip->heartbeatTick());
  ASSERT_TRUE(waitForStatus(AppConnectionStatus::online));
  EXPECT_TRUE(sip->stack().isRegistered());
}

TEST_F(SipKamailioTest, SignInDrivesTheEngineThroughItsControlInterface) {
  tesmo::SipServiceEngineControl control(sip.get());
  control.setServerVersion(QStringLiteral("5.4.2"));
  control.setLoggedIn(true);
  EXPECT_TRUE(sip->isLoggedIn());
  EXPECT_EQ(statuses, QList<AppConnectionStatus>{AppConnectionStatus::notLoggedIn});  // the current value, once more
  control.connect(QStringLiteral("1001"), kAliceSipPassword, QStringLiteral("1001"), testenv::simHost());
  ASSERT_TRUE(waitForStatus(AppConnectionStatus::online));
  EXPECT_EQ(sip->serverVersion(), std::optional<QString>(QStringLiteral("5.4.2")));
  control.disconnect();
  EXPECT_EQ(sip->status(), AppConnectionStatus::notLoggedIn);
  EXPECT_FALSE(sip->isLoggedIn());
}

TEST(SipTransportTls, AServerCertificateFromAnUnknownCaIsRefused) {
  // The simulator's second HTTPS port presents a certificate of a CA nobody trusts.
  QList<tesmo::sip::TransportState> states;
  tesmo::sip::SipUserAgent ua;
  QObject::connect(&ua, &tesmo::sip::SipUserAgent::transportStateChanged,
                   [&](tesmo::sip::TransportState s) { states.append(s); });
  tesmo::sip::SipUaSettings settings;
  settings.webSocketUrl = QUrl(QStringLiteral("wss://%1:8444").arg(testenv::simHost()));
  settings.sipUri = QStringLiteral("sip:1001@%1:8444").arg(testenv::simHost());
  ua.start(settings);
  ASSERT_TRUE(testenv::waitUntil([&] { return states.contains(tesmo::sip::TransportState::disconnected); }));
  EXPECT_FALSE(states.contains(tesmo::sip::TransportState::connected));
  EXPECT_FALSE(ua.isConnected());
}

TEST_F(SipKamailioTest, NoLogLineOfASipSignInHoldsTheSipPasswordOrSession) {
  testenv::resetStores();
  testenv::LogCapture capture;
  // The sign-in the login screen makes, then the engine with the answer's SIP credentials.
  const QString host = testenv::simHost();
  const tesmo::HttpResponse response = testenv::run(tesmo::ApiClient::post(
      *tesmo::tenantUrl(host, QStringLiteral("/desktop/login")),
      {{QStringLiteral("domain"), host}, {QStringLiteral("username"), QStringLiteral("alice")}, {QStringLiteral("password"), QStringLiteral("alice-pass")}}));
  ASSERT_EQ(response.status, 200);
  const QJsonObject answer = QJsonDocument::fromJson(response.body).object();
  testenv::run(tesmo::ApiClient::extractAndSaveCookie(response));
  const QString sessionId = answer.value(QStringLiteral("session_id")).toString();
  testenv::run(tesmo::ApiClient::saveSessionCookie(sessionId));
  platform::Preferences::instance().setString(QStringLiteral("sip_domain"), host);
  const QJsonObject sipCredentials = answer.value(QStringLiteral("sip_credentials")).toObject();
  const QString sipPassword = sipCredentials.value(QStringLiteral("sip_password")).toString();
  ASSERT_EQ(sipPassword, kAliceSipPassword);

  sip->setLoggedIn();
  ASSERT_TRUE(testenv::run(sip->connect(sipCredentials.value(QStringLiteral("extension")).toString(), sipPassword,
                                        sipCredentials.value(QStringLiteral("sip_username")).toString(),
                                        sipCredentials.value(QStringLiteral("domain")).toString(host))));
  ASSERT_TRUE(testenv::waitUntil([] { return Sim::requestsTo(QStringLiteral("/api/index"), QStringLiteral("POST")).size() == 1; }));
  clockOffsetMs += 61000;
  EXPECT_TRUE(testenv::run(sip->verifyRegistration()));
  sip->disconnect();
  // A refused password is not logged either.
  const QString planted = QStringLiteral("Sip-%1-zz").arg(QRandomGenerator::global()->generate());
  EXPECT_FALSE(connectAlice(planted));
  sip->disconnect();

  ASSERT_TRUE(capture.contains(QStringLiteral("registrationStateChanged: state=registered")));
  const QStringList secrets = {sipPassword, planted, QStringLiteral("alice-pass"), sessionId};
  EXPECT_EQ(capture.linesContainingAny(secrets), QStringList());
}

}  // namespace
