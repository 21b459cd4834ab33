// The user agent and the engine's rules against an in-memory SIP peer: what goes on the
// wire, what comes back, and what the engine makes of silence, errors and refusals.
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include "tesmo_desktop/core/telephony/sip_service.h"
#include "tests/sip/fake_sip_server.h"
#include "tests/support/test_env.h"

namespace {

using siptest::FakeSipServer;
using tesmo::AppConnectionStatus;
using tesmo::SipService;
using tesmo::sip::RegistrationState;
using tesmo::sip::SipMessage;

// Runs the real SipService and its SIP stack against FakeSipServer, an in-process peer that
// records requests and answers as its fields tell it. SetUp installs a transport factory, so the
// stack gets a new fake for each transport, and `server` follows the newest one. Tests drive the
// service through its coroutines, then compare its status, its log lines and the recorded
// requests. Two kinds of time are in play: `now` feeds the service's clock and moves only by hand,
// while waits and timers run in real time. The fields `qop` and `refuseConnect` must be set before
// the transport they are meant for is made.
class SipEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::resetStores();
    sip = std::make_unique<SipService>();
    // The lambda reads the member at each call, so a test moves the service's clock by assigning
    // to `now`. Real timers do not notice.
    sip->setClock([this] { return now; });
    sip->setProbeEndpoints({});
    SipService::Timing timing;
    // Tests with a silent server sit through these waits in full, so they are kept to fractions of
    // a second.
    timing.connectWait = std::chrono::milliseconds(400);
    timing.probeWait = std::chrono::milliseconds(300);
    timing.pingLimit = std::chrono::milliseconds(300);
    sip->setTiming(timing);
    // The factory copies `qop` and `refuseConnect` into the fake when it is made. Changing them
    // later affects the next transport, not the current one.
    sip->stack().setTransportFactory([this](const tesmo::sip::SipUaSettings&, QObject* parent) {
      auto* fake = new FakeSipServer(parent);
      fake->qop = qop;
      fake->password = "right-password";
      fake->refuseConnect = refuseConnect;
      server = fake;
      ++transportsMade;
      return fake;
    });
  }
  void TearDown() override {
    // `sip` is declared first and would therefore be destroyed last, after the members that its
    // clock and factory lambdas use. Ending it here keeps those captures valid.
    sip->disconnect();
    sip.reset();
  }

  // Runs the event loop until the connect coroutine ends and returns its result, so the
  // registration is decided when a test goes on.
  bool connect(const QString& password = QStringLiteral("right-password")) {
    return testenv::run(sip->connect(QStringLiteral("1001"), password, QStringLiteral("1001"), QStringLiteral("tenant.test")));
  }

  std::unique_ptr<SipService> sip;
  // The fake is a child of the parent object passed to the factory, not of the fixture. QPointer
  // turns null when that parent deletes it, instead of dangling.
  QPointer<FakeSipServer> server;
  // A fixed start makes time sums exact, for example 7999 ms against 8000 ms.
  QDateTime now = QDateTime::fromSecsSinceEpoch(1'700'000'000);
  QByteArray qop;
  bool refuseConnect = false;
  // Counted by the factory from SetUp alone. A test that installs its own factory leaves this at
  // its old value.
  int transportsMade = 0;
};

TEST_F(SipEngineTest, RegisterCarriesTheSettingsAndAnswersTheChallenge) {
  qop = "auth";  // the challenge asks for qop=auth: nc and cnonce must be right
  ASSERT_TRUE(connect());
  EXPECT_EQ(sip->status(), AppConnectionStatus::online);
  const QList<SipMessage> registers = server->requests("REGISTER");
  // One REGISTER without credentials and one that answers the challenge. The indexing below needs
  // both, hence ASSERT.
  ASSERT_EQ(registers.size(), 2);
  const SipMessage& first = registers[0];
  EXPECT_EQ(first.requestUri(), QByteArray("sip:tenant.test:7443"));
  EXPECT_EQ(first.header("To"), QByteArray("<sip:1001@tenant.test:7443>"));
  EXPECT_TRUE(first.header("From").startsWith("\"1001\" <sip:1001@tenant.test:7443>;tag="));
  EXPECT_EQ(first.header("Expires"), QByteArray("120"));
  EXPECT_TRUE(first.topVia().startsWith("SIP/2.0/WSS "));
  // The .invalid domain is reserved and never resolves. A client behind a WebSocket has no address
  // to dial, so requests reach it over the open connection.
  EXPECT_TRUE(tesmo::sip::uriHostPort(tesmo::sip::parseNameAddr(first.header("Contact"))->uri).endsWith(".invalid"));
  EXPECT_TRUE(first.header("User-Agent").startsWith("Tesmo Desktop "));
  EXPECT_FALSE(first.hasHeader("Authorization"));
  EXPECT_TRUE(registers[1].header("Authorization").contains("qop=auth, nc=00000001"));
  // The authorised retry belongs to the same registration but is a new transaction: same Call-ID,
  // CSeq one higher, fresh branch.
  EXPECT_EQ(registers[1].cseq(), first.cseq() + 1);
  EXPECT_EQ(registers[1].callId(), first.callId());
  EXPECT_NE(registers[1].topViaBranch(), first.topViaBranch());

  // A later REGISTER answers the known challenge at once, with the next nonce count.
  ASSERT_FALSE(sip->stack().registerNow().has_value());
  // Two REGISTERs came from connect(), so the third is the one just sent.
  ASSERT_TRUE(testenv::waitUntil([&] { return server->count("REGISTER") == 3; }));
  // The condition is never true, so this only runs the event loop for 50 ms. A fourth REGISTER,
  // caused by a new challenge, would show up in that time.
  testenv::waitUntil([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_EQ(server->count("REGISTER"), 3);  // accepted without a new challenge
  EXPECT_TRUE(server->requests("REGISTER")[2].header("Authorization").contains("nc=00000002"));
}

TEST_F(SipEngineTest, AWrongPasswordIsTriedOnceAndReportedAsFailed) {
  testenv::LogCapture capture;
  EXPECT_FALSE(connect(QStringLiteral("wrong-password")));
  EXPECT_EQ(sip->status(), AppConnectionStatus::offline);
  // The first goes out without credentials, the second with the wrong ones. A third would mean the
  // rejected password was tried again.
  EXPECT_EQ(server->count("REGISTER"), 2);
  EXPECT_TRUE(capture.contains(QStringLiteral("state=registrationFailed, cause=Authentication Error")));
}

TEST_F(SipEngineTest, NoAnswerWithinTheWaitEndsOffline) {
  // Replaces the factory from SetUp before connecting, so that the fake is silent from the very
  // first request.
  sip->stack().setTransportFactory([this](const tesmo::sip::SipUaSettings&, QObject* parent) {
    server = new FakeSipServer(parent);
    server->silent = true;
    return server.data();
  });
  QElapsedTimer timer;
  timer.start();
  EXPECT_FALSE(connect());
  // The 20 ms are slack for a timer that fires a little early: Qt's coarse timers may be off by
  // 5%, which is 20 ms of 400.
  EXPECT_GE(timer.elapsed(), sip->timing().connectWait.count() - 20);
  EXPECT_EQ(sip->status(), AppConnectionStatus::offline);
}

TEST_F(SipEngineTest, AnInvalidDomainNeverReachesTheNetwork) {
  // A path, a user part and an empty host: each would change what the SIP URI points to or leave
  // it without a target.
  for (const QString& domain : {QStringLiteral("evil.test/path"), QStringLiteral("user@evil.test"), QString()}) {
    EXPECT_FALSE(testenv::run(sip->connect(QStringLiteral("1001"), QStringLiteral("x"), QStringLiteral("1001"), domain)));
    EXPECT_EQ(sip->status(), AppConnectionStatus::offline);
  }
  // The factory was never called, so the domain is refused before a transport exists.
  EXPECT_EQ(transportsMade, 0);
}

TEST_F(SipEngineTest, PingCountsAnErrorAnswerAsAliveAndSilenceAsDead) {
  ASSERT_TRUE(connect());
  struct Case {
    const char* name;
    int optionsStatus;
    bool silent;
    bool alive;
  };
  // The silent case keeps status 200, so only the missing answer can make it fail. It comes last
  // because it leaves the server silent.
  for (const Case& c : {Case{"200", 200, false, true}, Case{"404", 404, false, true}, Case{"silence", 200, true, false}}) {
    server->optionsStatus = c.optionsStatus;
    server->silent = c.silent;
    EXPECT_EQ(testenv::run(sip->pingServer()), c.alive) << c.name;
    const SipMessage options = server->requests("OPTIONS").last();
    // The ping addresses the bare domain, without the port 7443 that the REGISTER URI carries.
    EXPECT_EQ(options.requestUri(), QByteArray("sip:tenant.test")) << c.name;
    EXPECT_EQ(options.header("Content-Type"), QByteArray("text/plain")) << c.name;
  }
  // Without a transport the ping cannot even be sent. The result is again false, but the log names
  // the cause, which tells it apart from silence.
  server->drop();
  testenv::LogCapture capture;
  EXPECT_FALSE(testenv::run(sip->pingServer()));
  EXPECT_TRUE(capture.contains(QStringLiteral("SipService: OPTIONS ping failed to send: transport not connected")));
}

TEST_F(SipEngineTest, ConcurrentProbesShareOneRegisterAndASilentServerGetsARebuild) {
  ASSERT_TRUE(connect());
  // Moves the clock away from the time of the first registration, so that lastRegisteredAt() below
  // can only match if the probe renewed it.
  now = now.addSecs(90);
  const int before = server->count("REGISTER");
  // Both probes are started before either is waited for, so they overlap. Running them one after
  // the other would not test the sharing.
  auto first = sip->verifyRegistration();
  auto second = sip->verifyRegistration();
  EXPECT_TRUE(testenv::run(std::move(first)));
  EXPECT_TRUE(testenv::run(std::move(second)));
  EXPECT_EQ(server->count("REGISTER"), before + 1);
  EXPECT_EQ(sip->lastRegisteredAt(), std::optional<QDateTime>(now));

  // Silences the current fake only. The transport made by the rebuild is a new fake that answers,
  // which is why the status can return to online at the end.
  server->silent = true;
  testenv::LogCapture capture;
  const int transports = transportsMade;
  EXPECT_FALSE(testenv::run(sip->verifyRegistration()));
  EXPECT_TRUE(capture.contains(QStringLiteral("SipService: no answer to REGISTER -- the transport is dead.")));
  // Exactly one new transport: the failed probe triggers a single rebuild.
  EXPECT_EQ(transportsMade, transports + 1);
  ASSERT_TRUE(testenv::waitUntil([&] { return sip->status() == AppConnectionStatus::online; }, std::chrono::seconds(2)));
}

TEST_F(SipEngineTest, RebuildsAreGuardedForEightSecondsWhileNotConnected) {
  ASSERT_TRUE(connect());
  // Set before the rebuild, because the next fake copies it when it is made.
  refuseConnect = true;
  server->drop();
  EXPECT_EQ(sip->status(), AppConnectionStatus::offline);
  const int transports = transportsMade;
  // True means that the rebuild was started, not that it connected: this attempt is refused.
  EXPECT_TRUE(testenv::run(sip->rebuild(QStringLiteral("first"))));
  // Lets the refused attempt finish first. The rebuild still counted as pending after it is then
  // due to the guard time, not to a running attempt.
  ASSERT_TRUE(testenv::waitUntil([&] { return !sip->stack().isConnecting(); }));
  EXPECT_TRUE(sip->rebuildPending());
  // One millisecond short of the guard: at 7999 ms a second rebuild is refused, and the further 1
  // ms below makes it 8000 and opens the way.
  now = now.addMSecs(7999);
  EXPECT_FALSE(testenv::run(sip->rebuild(QStringLiteral("second"))));
  // The policy sees the pending rebuild as "connecting": no action.
  testenv::LogCapture capture;
  testenv::run(sip->recoverIfDisconnected(QStringLiteral("focus")));
  EXPECT_FALSE(capture.contains(QStringLiteral("recovery (focus)")));
  now = now.addMSecs(1);
  EXPECT_FALSE(sip->rebuildPending());
  // Must come before the recovery, whose new transport would otherwise be refused as well.
  refuseConnect = false;
  testenv::run(sip->recoverIfDisconnected(QStringLiteral("focus")));
  EXPECT_TRUE(capture.contains(QStringLiteral("SipService: recovery (focus) -> reconnectNow")));
  // One transport for the refused first rebuild and one for the recovery. The rebuild turned down
  // by the guard made none.
  EXPECT_EQ(transportsMade, transports + 2);
  EXPECT_TRUE(testenv::waitUntil([&] { return sip->status() == AppConnectionStatus::online; }));
}

TEST_F(SipEngineTest, WaitUntilFollowsTheChangePulseAndTheTimeLimit) {
  ASSERT_TRUE(connect());
  // Even with a limit of zero the condition is looked at once, so one that already holds gives
  // true and one that does not gives false at once.
  EXPECT_TRUE(testenv::run(sip->waitUntil([] { return true; }, std::chrono::milliseconds(0))));
  EXPECT_FALSE(testenv::run(sip->waitUntil([] { return false; }, std::chrono::milliseconds(0))));
  // Transport drops, rebuild reconnects: the wait ends on the pulse, long before its limit.
  server->drop();
  QElapsedTimer timer;
  timer.start();
  testenv::run(sip->rebuild(QStringLiteral("test")));
  EXPECT_TRUE(testenv::run(sip->waitUntil([this] { return sip->stack().isConnected() && sip->stack().isRegistered(); },
                                          std::chrono::seconds(5))));
  // Far below the 5 s limit, so the wait was ended by the condition and not by the time running
  // out.
  EXPECT_LT(timer.elapsed(), 2000);
  EXPECT_FALSE(testenv::run(sip->waitUntil([] { return false; }, std::chrono::milliseconds(100))));
}

TEST_F(SipEngineTest, ALaterConnectOrASignOutTakesOverAPendingConnect) {
  sip->stack().setTransportFactory([this](const tesmo::sip::SipUaSettings&, QObject* parent) {
    server = new FakeSipServer(parent);
    server->silent = true;
    return server.data();
  });
  SipService::Timing timing = sip->timing();
  // Ten seconds is well beyond the 1 s allowed below, so only the sign-out can end the connect in
  // time.
  timing.connectWait = std::chrono::seconds(10);
  sip->setTiming(timing);
  std::optional<bool> result;
  // Unlike testenv::run this does not block: the connect stays open while the test goes on. The
  // optional tells "not finished yet" from "finished with false".
  QCoro::connect(sip->connect(QStringLiteral("1001"), QStringLiteral("x"), QStringLiteral("1001"), QStringLiteral("tenant.test")),
                 sip.get(), [&](bool r) { result = r; });
  // `server` is null until the factory has run. Waiting for the REGISTER makes sure that the
  // connect is really under way when it is abandoned.
  ASSERT_TRUE(testenv::waitUntil([&] { return server && server->count("REGISTER") > 0; }));
  sip->disconnect();
  ASSERT_TRUE(testenv::waitUntil([&] { return result.has_value(); }, std::chrono::seconds(1)));
  EXPECT_FALSE(*result);
  // The abandoned connect leaves the signed-out status alone.
  EXPECT_EQ(sip->status(), AppConnectionStatus::notLoggedIn);
}

TEST_F(SipEngineTest, TransportLossMarksOfflineAndReconnectRegistersAgain) {
  ASSERT_TRUE(connect());
  QList<AppConnectionStatus> seen;
  QObject listener;  // dropped before `seen` goes
  QObject::connect(sip.get(), &SipService::statusChanged, &listener, [&](AppConnectionStatus s) { seen.append(s); });
  server->drop();
  EXPECT_EQ(sip->status(), AppConnectionStatus::offline);
  EXPECT_FALSE(sip->stack().isRegistered());
  testenv::run(sip->recoverIfDisconnected(QStringLiteral("online")));
  ASSERT_TRUE(testenv::waitUntil([&] { return sip->status() == AppConnectionStatus::online; }));
  // The order matters: the loss is reported before the recovery, and online comes only after
  // reconnecting.
  EXPECT_EQ(seen, (QList<AppConnectionStatus>{AppConnectionStatus::offline, AppConnectionStatus::reconnecting,
                                              AppConnectionStatus::online}));
  // The status is already online, yet the first call emits it again: three entries become four.
  // The second call adds nothing.
  sip->setLoggedIn();
  EXPECT_EQ(seen.last(), AppConnectionStatus::online);  // re-emitted once for the new listener
  EXPECT_EQ(seen.size(), 4);
  sip->setLoggedIn();
  EXPECT_EQ(seen.size(), 4);
}

TEST_F(SipEngineTest, RequestsFromTheServerAreAnswered) {
  ASSERT_TRUE(connect());
  // Branch and Call-ID contain the method, so each case is a transaction of its own. The To header
  // has no tag, which leaves it to the user agent to add one.
  auto request = [](const QByteArray& method) {
    SipMessage m = SipMessage::request(method, "sip:1001@x.invalid;transport=ws");
    m.addHeader("Via", "SIP/2.0/WSS 127.0.0.1:7443;branch=z9hG4bK" + method);
    m.addHeader("From", "<sip:server@tenant.test>;tag=s1");
    m.addHeader("To", "<sip:1001@tenant.test>");
    m.addHeader("Call-ID", "srv-" + method);
    m.addHeader("CSeq", "1 " + method);
    return m;
  };
  struct Case {
    QByteArray method;
    int status;
  };
  // A new INVITE is a ringing incoming call of the call side.
  for (const Case& c : {Case{"OPTIONS", 200}, Case{"MESSAGE", 200}, Case{"INVITE", 180}, Case{"BYE", 481}, Case{"PUBLISH", 405}}) {
    // Clears the answers of the case before, so that first() below belongs to this request.
    server->answers.clear();
    server->deliver(request(c.method));
    ASSERT_TRUE(testenv::waitUntil([&] { return !server->answers.isEmpty(); }, std::chrono::seconds(1))) << c.method.toStdString();
    // The BYE refers to a call that does not exist and gets 481. PUBLISH is a method the user
    // agent does not take and gets 405.
    EXPECT_EQ(server->answers.first().statusCode(), c.status) << c.method.toStdString();
    EXPECT_FALSE(server->answers.first().toTag().isEmpty());
    // The sender matches an answer to its request by the branch, so it must come back unchanged.
    EXPECT_EQ(server->answers.first().topViaBranch(), "z9hG4bK" + c.method);
  }
}

TEST_F(SipEngineTest, ATooShortExpiryIsRaisedToTheServersMinimum) {
  sip->stack().setTransportFactory([this](const tesmo::sip::SipUaSettings&, QObject* parent) {
    server = new FakeSipServer(parent);
    // More than the 120 s the client asks for by default, so it has to ask again with 300 before
    // the connect can succeed.
    server->minExpires = 300;
    return server.data();
  });
  ASSERT_TRUE(connect());
  EXPECT_EQ(server->requests("REGISTER").last().header("Expires"), QByteArray("300"));
}

TEST_F(SipEngineTest, TheRegistrationIsRefreshedBeforeItExpires) {
  sip->stack().setTransportFactory([this](const tesmo::sip::SipUaSettings&, QObject* parent) {
    server = new FakeSipServer(parent);
    server->grantExpires = 2;  // the registrar grants less than asked
    return server.data();
  });
  ASSERT_TRUE(connect());
  const int before = server->count("REGISTER");
  QElapsedTimer timer;
  timer.start();
  ASSERT_TRUE(testenv::waitUntil([&] { return server->count("REGISTER") > before; }, std::chrono::seconds(3)));
  // Half of 2 s is 1 s. The lower bound leaves 200 ms of slack, since the timer here starts only
  // after the grant was received.
  EXPECT_GE(timer.elapsed(), 800);   // halfway through the granted 2 s
  EXPECT_LT(timer.elapsed(), 2000);  // and before they run out
  const SipMessage refresh = server->requests("REGISTER").last();
  // The refresh carries credentials from the start, and it asks for the full 120 s again rather
  // than the 2 s granted last time.
  EXPECT_TRUE(refresh.hasHeader("Authorization"));
  EXPECT_EQ(refresh.header("Expires"), QByteArray("120"));
}

TEST_F(SipEngineTest, ARegisterWithoutAnswerFailsAtTheTransactionTimeout) {
  // Shorter than the 400 ms connect wait, so the transaction times out first and its cause reaches
  // the log.
  sip->stack().setTransactionTimeoutMs(200);
  sip->stack().setTransportFactory([this](const tesmo::sip::SipUaSettings&, QObject* parent) {
    server = new FakeSipServer(parent);
    server->silent = true;
    return server.data();
  });
  testenv::LogCapture capture;
  EXPECT_FALSE(connect());
  EXPECT_TRUE(capture.contains(QStringLiteral("registrationStateChanged: state=registrationFailed, cause=Request Timeout")));
  EXPECT_EQ(sip->status(), AppConnectionStatus::offline);
}

// The pieces calls are built from: an INVITE answered with an error is ACKed in its
// transaction, a proxy challenge is answered once, and CANCEL reaches a pending INVITE.
TEST_F(SipEngineTest, InviteTransactionsAckErrorsAndAnswerProxyChallenges) {
  ASSERT_TRUE(connect());
  server->challengeInvite = true;
  auto& ua = sip->stack();
  // createRequest leaves Contact and body to the caller, who adds them before sending.
  SipMessage invite = ua.createRequest("INVITE", "sip:1002@tenant.test:7443", "<sip:1002@tenant.test:7443>");
  invite.addHeader("Contact", "<" + ua.contactUri() + ">");
  invite.addHeader("Content-Type", "application/sdp");
  invite.setBody("v=0\r\n");
  tesmo::sip::OutgoingRequest* out = ua.sendRequest(invite);
  ASSERT_NE(out, nullptr);
  int provisional = 0;
  std::optional<int> final;
  // Connected only after sending, so the test relies on answers arriving through the event loop
  // and not inside sendRequest.
  QObject::connect(out, &tesmo::sip::OutgoingRequest::provisional, [&](const SipMessage&) { ++provisional; });
  QObject::connect(out, &tesmo::sip::OutgoingRequest::answered, [&](const SipMessage& r) { final = r.statusCode(); });
  ASSERT_TRUE(testenv::waitUntil([&] { return final.has_value(); }, std::chrono::seconds(2)));
  // The proxy challenge is handled inside the request and not reported as its answer: the caller
  // sees only the final 486.
  EXPECT_EQ(*final, 486);
  EXPECT_EQ(provisional, 1);

  const QList<SipMessage> invites = server->requests("INVITE");
  const QList<SipMessage> acks = server->requests("ACK");
  ASSERT_EQ(invites.size(), 2);
  ASSERT_EQ(acks.size(), 2);  // one for the 407, one for the 486
  // The digest covers the request URI, so the value named here must equal the one in the request
  // line, port included.
  EXPECT_TRUE(invites[1].header("Proxy-Authorization").contains("uri=\"sip:1002@tenant.test:7443\""));
  EXPECT_EQ(invites[1].cseq(), invites[0].cseq() + 1);
  // The ACK for an error answer belongs to the INVITE's transaction, so it repeats the branch,
  // CSeq number and URI. The To tag is the one piece taken from the answer.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(acks[i].topViaBranch(), invites[i].topViaBranch());
    EXPECT_EQ(acks[i].cseq(), invites[i].cseq());
    EXPECT_EQ(acks[i].cseqMethod(), QByteArray("ACK"));
    EXPECT_EQ(acks[i].toTag(), QByteArray("srv1"));
    EXPECT_EQ(acks[i].requestUri(), invites[i].requestUri());
  }

  // An incoming INVITE kept pending by a handler, then cancelled by the caller.
  QPointer<tesmo::sip::ServerTransaction> pending;
  bool cancelled = false;
  // Returning true keeps the request with the handler; false leaves it to the user agent's own
  // handling, as for anything but INVITE here.
  ua.setRequestHandler([&](tesmo::sip::ServerTransaction* tx) {
    if (tx->request().method() != "INVITE") return false;
    pending = tx;
    QObject::connect(tx, &tesmo::sip::ServerTransaction::cancelled, [&] { cancelled = true; });
    tx->respond(180, "Ringing");
    return true;
  });
  // CANCEL finds its INVITE by the branch, so all requests made here share one, together with
  // Call-ID and CSeq number.
  auto request = [](const QByteArray& method, const QByteArray& cseqMethod) {
    SipMessage m = SipMessage::request(method, "sip:1001@x.invalid;transport=ws");
    m.addHeader("Via", "SIP/2.0/WSS 127.0.0.1:7443;branch=z9hG4bKcall");
    m.addHeader("From", "<sip:1002@tenant.test>;tag=caller");
    m.addHeader("To", "<sip:1001@tenant.test>");
    m.addHeader("Call-ID", "incoming-1");
    m.addHeader("CSeq", "1 " + cseqMethod);
    return m;
  };
  server->answers.clear();
  server->deliver(request("INVITE", "INVITE"));
  // No wait is needed: deliver() hands the request over directly, and the handler has run when it
  // returns.
  ASSERT_TRUE(pending);
  server->deliver(request("INVITE", "INVITE"));  // a retransmission: answered again, not a new call
  server->deliver(request("CANCEL", "CANCEL"));
  EXPECT_TRUE(cancelled);
  // Two times 180 for the INVITE and its repeat, then 200 for the CANCEL. The handler only notes
  // the cancellation and sends no final answer to the INVITE.
  ASSERT_EQ(server->answers.size(), 3);
  EXPECT_EQ(server->answers[0].statusCode(), 180);
  EXPECT_EQ(server->answers[1].statusCode(), 180);
  EXPECT_EQ(server->answers[2].statusCode(), 200);
  EXPECT_EQ(server->answers[2].cseqMethod(), QByteArray("CANCEL"));
  // The same tag shows that the repeat was answered from the existing transaction.
  EXPECT_EQ(server->answers[0].toTag(), server->answers[1].toTag());
  // The handler holds references to locals of this test, so it must be gone before they are.
  ua.setRequestHandler({});
}

}  // namespace
