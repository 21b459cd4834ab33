// SocketService against the simulator's real socket.io server: when it connects, what the
// handshake carries, the identity fallback and the one reconnect, myDevices and the remote
// kill, the guarded emits, sign-out and a server restart. The service's own timers (20 s,
// 8 s, 5 s) run on a manual clock; the client's reconnect delays are real.
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

#include "tesmo_desktop/core/network/api_client.h"
#include "tesmo_desktop/core/realtime/socket_service.h"
#include "tests/realtime/fake_sip_status.h"
#include "tests/realtime/manual_scheduler.h"
#include "tests/realtime/sim_socket.h"
#include "tests/support/test_env.h"

using namespace tesmo;
using testenv::FakeSipStatus;
using testenv::LogCapture;
using testenv::ManualScheduler;
using testenv::Sim;
using testenv::SimSocket;
using testenv::waitUntil;

namespace {

// The install id that the fixture's source hands out. The tests look for it in two places: as
// deviceId in the handshake, and at the end of the agent text of a myDevices entry, which is how
// the service finds its own registration.
const QString kInstall = QStringLiteral("inst-42");

// Each test gets a fresh service wired to a fake softphone status and a manual clock, while the
// socket itself talks to the simulator in real time. So clock.advance() moves the service's own
// timers, and QTest::qWait or waitUntil gives the network and the event loop time to act; many
// tests need both.
class SocketServiceTest : public ::testing::Test {
 protected:
  // The order matters: the stores are emptied before the cookie is put in, and the clock and the
  // install id source are set before a test changes the softphone status, because that change is
  // what starts a connect.
  void SetUp() override {
    Sim::reset();
    testenv::resetStores();
    testenv::credentials()->put(QString::fromLatin1(kSessionCookieKey), QStringLiteral("TESMO=sess-123"));
    sip = std::make_unique<FakeSipStatus>(testenv::simHost(), QStringLiteral("1001"));
    service = std::make_unique<SocketService>(sip.get());
    service->setScheduler(&clock);
    // A TextResult carries the text first and an error message second, so this is a successful
    // read. UnreadableInstallIdConnectsWithEmptyDeviceIdAndSkipsMyDevices swaps in the failing
    // form, with nullopt and a message.
    service->setInstallIdSource([]() -> QCoro::Task<SocketService::TextResult> { co_return SocketService::TextResult{kInstall, {}}; });
  }
  void TearDown() override {
    // The service goes first, so that it no longer has a client when the simulator is reset.
    service.reset();
    Sim::reset();
  }

  bool waitConnected() { return waitUntil([&] { return service->isConnected(); }); }
  // Needs at least one recorded connection, since QJsonArray::last() must not be called on an
  // empty array. Wait for the connect before using it.
  static QJsonObject lastConnection() { return SimSocket::connections().last().toObject(); }
  static QJsonObject authOf(const QJsonObject& connection) { return connection.value(QStringLiteral("auth")).toObject(); }
  // The identity is set before the status so that the connect starts at once instead of waiting
  // for the 20 s fallback. The ASSERT leaves just this helper when it fails; the calling test
  // carries on.
  void signInWithIdentity(AppConnectionStatus status = AppConnectionStatus::online) {
    service->setDashboardIdentity(QStringLiteral("agent-1001"), QStringLiteral("wall-1001"));
    sip->setStatus(status);
    ASSERT_TRUE(waitConnected());
  }
  // Becomes true once a myDevices answer has been matched to this install, so it also shows that
  // the lookup is over.
  bool waitForCallId() { return waitUntil([&] { return service->registrationCallId().has_value(); }); }

  // The clock and the fake status are declared before the service because it is given raw pointers
  // to both. Members are destroyed in reverse order, so the two outlive it.
  ManualScheduler clock;
  std::unique_ptr<FakeSipStatus> sip;
  std::unique_ptr<SocketService> service;
};

TEST_F(SocketServiceTest, KnownIdentityConnectsAtOnceWithAuthInOrderAndCookieHeader) {
  LogCapture logs;
  service->setDashboardIdentity(QStringLiteral("agent-1001"), QStringLiteral("wall-1001"));
  EXPECT_EQ(service->socket(), nullptr);  // not while the softphone is signed out
  // Created after the identity was set, so that it counts just the signals that come from the
  // status change and the connect.
  QSignalSpy changed(service.get(), &SocketService::changed);
  sip->setStatus(AppConnectionStatus::connecting);
  ASSERT_TRUE(waitConnected());
  EXPECT_GE(changed.count(), 1);
  EXPECT_TRUE(logs.contains(QStringLiteral("SocketService: connected to ") + testenv::simHost()));

  const QJsonArray conns = SimSocket::connections();
  ASSERT_EQ(conns.size(), 1);
  const QJsonObject conn = conns.at(0).toObject();
  // The key order is checked through a separate array because a QJsonObject keeps its keys sorted
  // and would hide it. The comparison of the values below does not depend on order.
  EXPECT_EQ(conn.value(QStringLiteral("authKeys")).toArray(),
            (QJsonArray{"token", "channel", "extension", "agentuuid", "pushToken", "deviceId"}));
  EXPECT_EQ(authOf(conn), (QJsonObject{{"token", "wall-1001"},
                                       {"channel", testenv::simHost()},
                                       {"extension", "1001"},
                                       {"agentuuid", "agent-1001"},
                                       {"pushToken", ""},
                                       {"deviceId", kInstall}}));
  // Headers are recorded as name and value pairs. Collecting the matches in a list makes a
  // duplicate cookie header fail the test too.
  QStringList cookieHeaders;
  for (const QJsonValue& h : conn.value(QStringLiteral("headers")).toArray()) {
    const QJsonArray pair = h.toArray();
    if (pair.at(0).toString().compare(QStringLiteral("cookie"), Qt::CaseInsensitive) == 0)
      cookieHeaders << pair.at(0).toString() + QLatin1Char('=') + pair.at(1).toString();
  }
  // The first equals sign is the one the loop puts between name and value, the second belongs to
  // the cookie itself. The name is kept as received, so it has to arrive in lower case even though
  // the search ignores case.
  EXPECT_EQ(cookieHeaders, QStringList{QStringLiteral("cookie=TESMO=sess-123")});
  EXPECT_TRUE(logs.linesContainingAny({QStringLiteral("sess-123")}).isEmpty());  // never logged
  // The fallback timer was not armed: nothing more happens after 20 s.
  clock.advance(60000);
  // Advancing the clock runs due timers at once, but an unwanted connection would need real time
  // to reach the simulator. Without this wait the count below could pass too early.
  QTest::qWait(200);
  EXPECT_EQ(SimSocket::connections().size(), 1);
}

TEST_F(SocketServiceTest, LateIdentityFallsBackAfter20sThenReconnectsExactlyOnce) {
  // Undoes the cookie from SetUp and waits for the removal to finish, because the cookie is read
  // while connecting.
  testenv::run(testenv::credentials()->remove(QString::fromLatin1(kSessionCookieKey)));
  LogCapture logs;
  sip->setStatus(AppConnectionStatus::connecting);
  // Real time for the event loop to settle before the manual clock moves, so that the 20 s are
  // counted from the sign-in.
  QTest::qWait(100);
  // One millisecond short of the limit: 19999 ms must do nothing, and the single step further down
  // makes it 20000 ms and fires the fallback.
  clock.advance(19999);
  QTest::qWait(200);
  EXPECT_EQ(service->socket(), nullptr);
  EXPECT_EQ(SimSocket::connections().size(), 0);
  clock.advance(1);
  EXPECT_TRUE(logs.contains(
      QStringLiteral("SocketService: /api/index has not answered — connecting without the walltoken and agentuuid")));
  ASSERT_TRUE(waitConnected());
  ASSERT_EQ(SimSocket::connections().size(), 1);
  const QJsonObject incomplete = lastConnection();
  // The fallback sends an empty token and agentuuid but still the real install id, which comes
  // from local storage and does not depend on the late identity.
  EXPECT_EQ(authOf(incomplete).value("token").toString(), QString());
  EXPECT_EQ(authOf(incomplete).value("agentuuid").toString(), QString());
  EXPECT_EQ(authOf(incomplete).value("deviceId").toString(), kInstall);
  EXPECT_FALSE(Sim::hasHeader(incomplete, QStringLiteral("cookie")));  // no cookie stored, no header

  // The identity arrives: one reconnect with it.
  socketio::Client* first = service->socket();
  service->setDashboardIdentity(QStringLiteral("agent-1001"), QStringLiteral("wall-1001"));
  EXPECT_TRUE(logs.contains(QStringLiteral("SocketService: identity arrived after an incomplete connect — reconnecting once")));
  // Both conditions are needed, since isConnected() alone would also hold for the first
  // connection.
  ASSERT_TRUE(waitUntil([&] { return SimSocket::connections().size() == 2 && service->isConnected(); }));
  EXPECT_NE(service->socket(), first);
  EXPECT_EQ(authOf(lastConnection()).value("token").toString(), QStringLiteral("wall-1001"));
  EXPECT_EQ(authOf(lastConnection()).value("agentuuid").toString(), QStringLiteral("agent-1001"));
  // The replaced socket must be closed on the server as well; otherwise two sockets of the same
  // install would stay live.
  EXPECT_TRUE(waitUntil([&] { return SimSocket::liveSockets() == 1; }));

  // Further identity updates only change the auth map of the next reconnect.
  socketio::Client* second = service->socket();
  service->setDashboardIdentity(QStringLiteral("agent-2"), QStringLiteral("wall-2"));
  QTest::qWait(300);
  EXPECT_EQ(service->socket(), second);
  EXPECT_TRUE(service->isConnected());
  EXPECT_EQ(SimSocket::connections().size(), 2);
  // Compared as ordered text, so the updated map must keep the key order of the handshake as well
  // as the new values. The live connection is left alone: the server still counts two connections
  // at this point.
  EXPECT_EQ(socketio::encodeOrdered(second->auth()),
            socketio::encodeOrdered(SocketService::buildSocketAuth("wall-2", testenv::simHost(), "1001", "agent-2", kInstall)));
}

TEST_F(SocketServiceTest, IncompleteConnectWithoutTokenGapDoesNotReconnect) {
  // A tenant without a wallboard token: the late identity brings nothing new, so no reconnect.
  sip->setStatus(AppConnectionStatus::connecting);
  QTest::qWait(50);
  clock.advance(20000);
  ASSERT_TRUE(waitConnected());
  // Kept to show that the very same client survives the late identity. An empty token equals what
  // the fallback already sent, unlike wall-1001 in the test before.
  socketio::Client* socket = service->socket();
  service->setDashboardIdentity(QString(), QString());
  QTest::qWait(300);
  EXPECT_EQ(service->socket(), socket);
  EXPECT_EQ(SimSocket::connections().size(), 1);
}

TEST_F(SocketServiceTest, MyDevicesResolvesTheCallIdAndAMatchingSipKillSignsOut) {
  LogCapture logs;
  // This installation twice (the longer registration wins) plus a mobile entry.
  SimSocket::devices(QJsonObject{
      {"ok", true},
      {"devices", QJsonArray{QJsonObject{{"agent", "Tesmo Desktop 1.0.0 - " + kInstall}, {"callId", "short"}, {"expiresIn", 120}},
                             QJsonObject{{"agent", "Tesmo Desktop 1.0.0 - " + kInstall}, {"callId", "mobile:abc"}, {"expiresIn", 99999}},
                             QJsonObject{{"agent", "Tesmo Desktop 1.0.0 - " + kInstall}, {"callId", "long"}, {"expiresIn", 3600}}}}});
  signInWithIdentity();
  ASSERT_TRUE(waitForCallId());
  // Of the two entries that qualify, 3600 beats 120, so "long" is taken. The entry with 99999
  // lasts longest and names the same install, yet its Call-ID starts with "mobile:" and is passed
  // over.
  EXPECT_EQ(service->registrationCallId(), QStringLiteral("long"));
  EXPECT_TRUE(logs.contains(QStringLiteral("SocketService: registration Call-ID resolved")));
  const QJsonArray asked = SimSocket::emitsOf(QStringLiteral("myDevices"));
  ASSERT_GE(asked.size(), 1);
  // The request carries one empty object as its argument and asks for an acknowledgement, through
  // which the device list comes back.
  EXPECT_EQ(asked.at(0).toObject().value("args").toArray(), QJsonArray{QJsonObject()});
  EXPECT_TRUE(asked.at(0).toObject().value("hasAck").toBool());

  struct Row {
    const char* name;
    QJsonValue payload;
    bool signsOut;
  };
  // A kill counts when the Call-ID is the resolved one and the extension is either empty or our
  // own. The payload may be an object or the same object as JSON text; the array row is ignored
  // even though it contains the right Call-ID.
  const Row rows[] = {
      {"another Call-ID", QJsonObject{{"extension", "1001"}, {"callId", "short"}}, false},
      {"the mobile Call-ID", QJsonObject{{"extension", "1001"}, {"callId", "mobile:abc"}}, false},
      {"right Call-ID, another extension", QJsonObject{{"extension", "1002"}, {"callId", "long"}}, false},
      {"not an object", QJsonArray{"long"}, false},
      {"right Call-ID, empty extension", QJsonObject{{"extension", ""}, {"callId", "long"}}, true},
      {"right Call-ID and extension", QJsonObject{{"extension", "1001"}, {"callId", "long"}}, true},
      {"as JSON text", QStringLiteral(R"({"extension":"1001","callId":"long"})"), true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    QSignalSpy out(service.get(), &SocketService::forcedSignOut);
    SimSocket::push(QStringLiteral("sipKill"), {row.payload});
    // The inner array is wrapped in a QJsonValue so that it stays one argument, a list of slots.
    // Plain nested braces could be taken as a copy of the array and lose a level.
    SimSocket::push(QStringLiteral("parkStatus"), QJsonArray{QJsonValue(QJsonArray{row.name})});  // a marker after it
    // Events on one socket arrive in the order sent, so once slot 0 shows the row's name the kill
    // before it has been handled. That makes a count of zero meaningful without a fixed sleep.
    ASSERT_TRUE(waitUntil([&] { return service->parkedSlots().at(0) == QLatin1String(row.name); }));
    // The service just emits the signal and the fake status stays online, so the same socket and
    // Call-ID serve the rows that follow. The spy is new for each row, which keeps the counts
    // separate.
    ASSERT_EQ(out.count(), row.signsOut ? 1 : 0);
    if (row.signsOut) EXPECT_EQ(out.at(0).at(0).toString(), QStringLiteral("This session was disconnected from another of your devices."));
  }
}

TEST_F(SocketServiceTest, OfflineAndOnlineAgainKeepTheSocketAndLookUpAgain) {
  signInWithIdentity();
  ASSERT_TRUE(waitForCallId());  // the simulator lists this install by default
  EXPECT_EQ(service->registrationCallId(), "sim-" + kInstall + "@" + testenv::simHost());
  socketio::Client* socket = service->socket();
  // Signing in has already asked at least once, so the test counts from here and expects exactly
  // one more request after the softphone is back online.
  const int asked = SimSocket::emitsOf(QStringLiteral("myDevices")).size();
  sip->setStatus(AppConnectionStatus::offline);
  sip->setStatus(AppConnectionStatus::online);
  ASSERT_TRUE(waitUntil([&] { return SimSocket::emitsOf(QStringLiteral("myDevices")).size() == asked + 1; }));
  EXPECT_EQ(service->socket(), socket);
  EXPECT_EQ(SimSocket::connections().size(), 1);
}

TEST_F(SocketServiceTest, MyDevicesWithoutAnswerWaits8sAndLogsOncePerSignIn) {
  SimSocket::ack({{"event", "myDevices"}, {"silent", true}});
  LogCapture logs;
  signInWithIdentity();
  // The request must have reached the server before the clock moves, or the 8 s limit might not be
  // running yet.
  ASSERT_TRUE(waitUntil([&] { return SimSocket::emitsOf(QStringLiteral("myDevices")).size() == 1; }));
  const QString line = QStringLiteral("SocketService: myDevices unavailable (no answer) — sipKill stays inactive");
  clock.advance(7999);
  EXPECT_FALSE(logs.contains(line));
  clock.advance(1);
  EXPECT_TRUE(logs.contains(line));
  sip->setStatus(AppConnectionStatus::online);  // a second lookup, same sign-in
  ASSERT_TRUE(waitUntil([&] { return SimSocket::emitsOf(QStringLiteral("myDevices")).size() == 2; }));
  // Lets the second lookup time out as well. Two timeouts but one log line shows that the message
  // is given once per sign-in, not once per lookup.
  clock.advance(8000);
  EXPECT_EQ(logs.linesContainingAny({QStringLiteral("myDevices unavailable")}).size(), 1);
  EXPECT_FALSE(service->registrationCallId().has_value());
}

TEST_F(SocketServiceTest, MyDevicesRefusalLogsTheServersReason) {
  // The reason from the server takes the place in the log line that "no answer" has after a
  // timeout.
  SimSocket::devices(QJsonObject{{"ok", false}, {"reason", "not supported"}});
  LogCapture logs;
  signInWithIdentity();
  const QString line = QStringLiteral("SocketService: myDevices unavailable (not supported) — sipKill stays inactive");
  ASSERT_TRUE(waitUntil([&] { return logs.contains(line); }));
  // No retry for a refusal: the one timer left is the connection's 30 s stability mark.
  EXPECT_EQ(clock.pendingDelays(), QList<qint64>{SocketService::kRecoveryStableMs});
}

TEST_F(SocketServiceTest, NotListedRetriesOnceAfter5sThenLogs) {
  SimSocket::devices(QJsonObject{{"ok", true}, {"devices", QJsonArray{QJsonObject{{"agent", "Tesmo Desktop - other"}, {"callId", "x"}}}}});
  LogCapture logs;
  const QString line = QStringLiteral("SocketService: this install is not listed by myDevices — sipKill stays inactive until the next registration");
  signInWithIdentity();
  // Waiting for the 5000 ms timer to appear shows that the first answer has been processed.
  // Advancing earlier would use up clock time before the retry is scheduled.
  ASSERT_TRUE(waitUntil([&] { return clock.pendingDelays().contains(5000); }));
  EXPECT_EQ(SimSocket::emitsOf(QStringLiteral("myDevices")).size(), 1);
  clock.advance(4999);
  QTest::qWait(100);
  EXPECT_EQ(SimSocket::emitsOf(QStringLiteral("myDevices")).size(), 1);
  clock.advance(1);
  ASSERT_TRUE(waitUntil([&] { return logs.contains(line); }));
  EXPECT_EQ(SimSocket::emitsOf(QStringLiteral("myDevices")).size(), 2);
  // The second miss schedules nothing further, so one online status leads to two requests at most.
  EXPECT_FALSE(clock.pendingDelays().contains(5000));
  // The next online status allows one retry again.
  sip->setStatus(AppConnectionStatus::online);
  ASSERT_TRUE(waitUntil([&] { return clock.pendingDelays().contains(5000); }));
  // Still one line, because the new round has had just its first miss; the message comes after the
  // retry has failed too.
  EXPECT_EQ(logs.linesContainingAny({QStringLiteral("is not listed by myDevices")}).size(), 1);
}

TEST_F(SocketServiceTest, LateMyDevicesAnswerAfterSignOutIsDropped) {
  const QJsonObject late{{"ok", true}, {"devices", QJsonArray{QJsonObject{{"agent", "D - " + kInstall}, {"callId", "late"}}}}};
  SimSocket::ack({{"event", "myDevices"}, {"delayMs", 400}, {"reply", late}});
  LogCapture logs;
  signInWithIdentity();
  ASSERT_TRUE(waitUntil([&] { return SimSocket::emitsOf(QStringLiteral("myDevices")).size() == 1; }));
  sip->setStatus(AppConnectionStatus::notLoggedIn);
  // The real wait outlasts the 400 ms reply delay, and the clock step after it covers the 8 s
  // answer limit. Neither the late answer nor the timeout may log or set a Call-ID after the
  // sign-out.
  QTest::qWait(700);
  clock.advance(8000);
  EXPECT_FALSE(service->registrationCallId().has_value());
  EXPECT_TRUE(logs.linesContainingAny({QStringLiteral("myDevices unavailable"), QStringLiteral("Call-ID resolved")}).isEmpty());
}

TEST_F(SocketServiceTest, EmitsReachTheServerWithTheirPayloadsAndCommunicate2NeverDoes) {
  signInWithIdentity(AppConnectionStatus::connecting);
  // One row per guarded emit. A null event means that the call must return false; the other rows
  // name the event and the single argument expected on the server.
  struct Row {
    const char* name;
    std::function<bool()> op;
    const char* event;  // nullptr: must not be sent
    QJsonValue payload;
  };
  // Slot numbers travel as text: parking in slot 3 sends "3" inside an object, and retrieving
  // sends a bare "3". The flag of emitFavorite picks the event name, not the payload. Both the
  // chat and the call path refuse communicate2.
  const Row rows[] = {
      {"chat", [&] { return service->emitChatEvent("communicate3", {{"msg", "hi"}, {"queue", 5}}); }, "communicate3",
       QJsonObject{{"msg", "hi"}, {"queue", 5}}},
      {"chat communicate2", [&] { return service->emitChatEvent("communicate2", {{"msg", "no"}}); }, nullptr, {}},
      {"call event", [&] { return service->emitCallEvent("recoverAttendedTransfer", "1002"); }, "recoverAttendedTransfer", "1002"},
      {"call event outside the list", [&] { return service->emitCallEvent("communicate2", "1002"); }, nullptr, {}},
      {"favorite", [&] { return service->emitFavorite("1002", true); }, "favorite", "1002"},
      {"unfavorite", [&] { return service->emitFavorite("1003", false); }, "unfavorite", "1003"},
      {"park", [&] { return service->parkCall("call-7", 3); }, "park", QJsonObject{{"id", "call-7"}, {"slot", "3"}}},
      {"retrieve", [&] { return service->retrieveParkedCall(3); }, "parkTransfer", "3"},
      {"supervisor", [&] { return service->emitSupervisorAction("supervisor3", "1002"); }, "supervisor3", "1002"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.op(), row.event != nullptr);
  }
  // Sent last on the same socket, so its arrival proves that the earlier emits have arrived too.
  // The final check that communicate2 is absent relies on this.
  service->emitFavorite("marker", true);
  ASSERT_TRUE(waitUntil([&] {
    const QJsonArray fav = SimSocket::emitsOf(QStringLiteral("favorite"));
    return !fav.isEmpty() && fav.last().toObject().value("args").toArray().at(0).toString() == QLatin1String("marker");
  }));
  for (const Row& row : rows) {
    if (!row.event) continue;
    SCOPED_TRACE(row.name);
    const QJsonArray sent = SimSocket::emitsOf(QString::fromLatin1(row.event));
    ASSERT_GE(sent.size(), 1);
    // The first entry is the one from the table; for "favorite" the marker follows it in the list.
    const QJsonObject first = sent.at(0).toObject();
    EXPECT_EQ(first.value("args").toArray(), QJsonArray{row.payload});
    EXPECT_FALSE(first.value("hasAck").toBool());
  }
  EXPECT_TRUE(SimSocket::emitsOf(QStringLiteral("communicate2")).isEmpty());
}

TEST_F(SocketServiceTest, InboundEventsArriveOnTheirSignals) {
  signInWithIdentity(AppConnectionStatus::connecting);
  QSignalSpy board(service.get(), &SocketService::queueCallboard);
  QSignalSpy chat(service.get(), &SocketService::chatEvent);
  SimSocket::push(QStringLiteral("queueCallboard"), {QStringLiteral(R"([{"queue":"600","caller":"+4930"}])")});
  SimSocket::push(QStringLiteral("group chat message"), {QJsonObject{{"room", 4}, {"text", "hello"}}});
  ASSERT_TRUE(waitUntil([&] { return board.count() == 1 && chat.count() == 1; }));
  // The callboard was pushed as JSON text and still comes out as a list of maps. The chat signal
  // wraps its payload, so the message text sits under "data".
  EXPECT_EQ(board.at(0).at(0).value<QList<QVariantMap>>().at(0).value("caller").toString(), QStringLiteral("+4930"));
  EXPECT_EQ(chat.at(0).at(0).toMap().value("data").toMap().value("text").toString(), QStringLiteral("hello"));
}

TEST_F(SocketServiceTest, SignOutTearsDownAndKeepsTheIdentityForTheSameAccount) {
  signInWithIdentity();
  ASSERT_TRUE(waitForCallId());
  SimSocket::push(QStringLiteral("parkStatus"), QJsonArray{QJsonValue(QJsonArray{"a", "b"})});
  ASSERT_TRUE(waitUntil([&] { return service->parkedSlots().at(0) == QLatin1String("a"); }));
  // Slots, Call-ID and modes are all filled before the sign-out, so that finding them empty
  // afterwards means they were cleared.
  service->seedModes(2, 7);

  LogCapture logs;
  sip->setStatus(AppConnectionStatus::notLoggedIn);
  // No waiting here: the local state must be gone by the time the status change returns. Five
  // empty slots remain, not an empty list. The server notices the closed socket a little later,
  // hence waitUntil for liveSockets.
  EXPECT_EQ(service->socket(), nullptr);
  EXPECT_FALSE(service->isConnected());
  EXPECT_EQ(service->parkedSlots(), QStringList(5));
  EXPECT_FALSE(service->registrationCallId().has_value());
  EXPECT_FALSE(service->chameleonMode().has_value());
  EXPECT_FALSE(service->permissionMode().has_value());
  EXPECT_TRUE(waitUntil([&] { return SimSocket::liveSockets() == 0; }));
  // Refused while down.
  EXPECT_FALSE(service->emitFavorite("1002", true));
  EXPECT_TRUE(logs.contains(QStringLiteral("SocketService.emitFavorite: ignored — not connected")));

  // Same account again: connects at once with the kept identity.
  sip->setStatus(AppConnectionStatus::connecting);
  ASSERT_TRUE(waitConnected());
  EXPECT_EQ(authOf(lastConnection()).value("token").toString(), QStringLiteral("wall-1001"));
  // Another account: no identity until its start-up data arrives.
  sip->setStatus(AppConnectionStatus::notLoggedIn);
  sip->setAccount(testenv::simHost(), QStringLiteral("1002"));
  EXPECT_FALSE(service->hasIdentity());
}

TEST_F(SocketServiceTest, SignOutWhileReadingTheCookieCreatesNoSocket) {
  // The slow reader holds the connect open for 300 ms, so the sign-out below lands in the middle
  // of it. When the read finishes, the service has to notice that it is signed out and drop the
  // attempt.
  service->setCookieReader([]() -> QCoro::Task<SocketService::TextResult> {
    co_await QCoro::sleepFor(std::chrono::milliseconds(300));
    co_return SocketService::TextResult{QStringLiteral("TESMO=x"), {}};
  });
  service->setDashboardIdentity(QStringLiteral("agent-1001"), QStringLiteral("wall-1001"));
  sip->setStatus(AppConnectionStatus::connecting);
  sip->setStatus(AppConnectionStatus::notLoggedIn);
  QTest::qWait(600);
  EXPECT_EQ(service->socket(), nullptr);
  EXPECT_EQ(SimSocket::connections().size(), 0);
}

TEST_F(SocketServiceTest, UnreadableInstallIdConnectsWithEmptyDeviceIdAndSkipsMyDevices) {
  service->setInstallIdSource([]() -> QCoro::Task<SocketService::TextResult> {
    co_return SocketService::TextResult{std::nullopt, QStringLiteral("store locked")};
  });
  LogCapture logs;
  signInWithIdentity();
  // A failed read is logged but does not block the connect. Without an id there is nothing to
  // match against the device list, so the lookup is left out.
  EXPECT_TRUE(logs.contains(QStringLiteral("SocketService: install id unavailable: store locked")));
  EXPECT_EQ(authOf(lastConnection()).value("deviceId").toString(), QString());
  QTest::qWait(300);
  EXPECT_TRUE(SimSocket::emitsOf(QStringLiteral("myDevices")).isEmpty());
}

TEST_F(SocketServiceTest, ServerRestartIsFollowedByAReconnectWithinTheBackoffDelay) {
  LogCapture logs;
  signInWithIdentity();
  ASSERT_TRUE(waitForCallId());
  const int asked = SimSocket::emitsOf(QStringLiteral("myDevices")).size();
  QElapsedTimer t;
  SimSocket::restart(300);
  // The drop has to be seen first, otherwise the next wait would be satisfied by the old
  // connection.
  ASSERT_TRUE(waitUntil([&] { return !service->isConnected(); }));
  t.start();
  EXPECT_TRUE(logs.contains(QStringLiteral("SocketService: disconnected")));
  ASSERT_TRUE(waitUntil([&] { return service->isConnected(); }, std::chrono::seconds(8)));
  const qint64 elapsed = t.elapsed();
  // First reconnect: 3000 ms +- 50 % (the server was back after 300 ms).
  EXPECT_GE(elapsed, 1400);
  // The longest delay is 3000 ms plus half, 4500 ms, and 700 ms are allowed for the handshake. The
  // lower bound sits 100 ms under the shortest delay of 1500 ms because the stopwatch starts
  // slightly after the drop.
  EXPECT_LE(elapsed, 4500 + 700);
  EXPECT_EQ(authOf(lastConnection()).value("token").toString(), QStringLiteral("wall-1001"));
  // The new connection asks for myDevices again.
  ASSERT_TRUE(waitUntil([&] { return SimSocket::emitsOf(QStringLiteral("myDevices")).size() == asked + 1; }));
  EXPECT_EQ(SimSocket::connections().size(), 2);
}

TEST_F(SocketServiceTest, AServerSideDisconnectStartsTheChannelOverAfterTheBackoffOrAtTheNextOnlineStatus) {
  service->setRandomSource([] { return 0.0; });  // no spread: the delays are exact
  LogCapture logs;
  signInWithIdentity();
  ASSERT_TRUE(waitForCallId());
  // A QPointer becomes null when the client is deleted, so a new client that happens to get the
  // same address is not mistaken for the old one.
  QPointer<socketio::Client> first = service->socket();

  // The server ends the channel with its own DISCONNECT: the client will not retry by itself.
  SimSocket::disconnectAll(/*namespaceDisconnect=*/true);
  ASSERT_TRUE(waitUntil([&] { return service->recoveryPending(); }));
  EXPECT_FALSE(service->isConnected());
  EXPECT_EQ(service->socket(), nullptr);
  EXPECT_TRUE(logs.contains(QStringLiteral(
      "SocketService: the server ended the channel: disconnected (io server disconnect) — starting over in 3000 ms")));
  EXPECT_TRUE(clock.pendingDelays().contains(3000));
  clock.advance(2999);
  EXPECT_EQ(service->socket(), nullptr);
  clock.advance(1);
  ASSERT_TRUE(waitConnected());
  EXPECT_NE(service->socket(), first.data());
  EXPECT_EQ(SimSocket::connections().size(), 2);
  EXPECT_EQ(authOf(lastConnection()), (QJsonObject{{"token", "wall-1001"},
                                                   {"channel", testenv::simHost()},
                                                   {"extension", "1001"},
                                                   {"agentuuid", "agent-1001"},
                                                   {"pushToken", ""},
                                                   {"deviceId", kInstall}}));
  // Chat writes go out again.
  EXPECT_TRUE(service->emitChatEvent(QStringLiteral("communicate"), {{QStringLiteral("text"), QStringLiteral("back")}}));

  // Dropped again at once: the next wait is longer, but the softphone coming online (here
  // after a re-registration) does not wait for it.
  SimSocket::disconnectAll(true);
  ASSERT_TRUE(waitUntil([&] { return service->recoveryPending(); }));
  // The manual clock has not moved since the reconnect, so the connection has not reached the 30 s
  // mark and the delay doubles from 3000 to 6000 ms.
  EXPECT_TRUE(logs.contains(QStringLiteral("starting over in 6000 ms")));
  EXPECT_EQ(service->socket(), nullptr);
  sip->setStatus(AppConnectionStatus::online);
  EXPECT_FALSE(service->recoveryPending());
  ASSERT_TRUE(waitConnected());
  EXPECT_EQ(SimSocket::connections().size(), 3);

  // A connection that held for 30 s starts the back-off over.
  clock.advance(SocketService::kRecoveryStableMs);
  SimSocket::disconnectAll(true);
  ASSERT_TRUE(waitUntil([&] { return service->recoveryPending(); }));
  // The second line with 3000 ms; the first came from the first drop. Without the reset this wait
  // would have been longer.
  EXPECT_EQ(logs.lines().filter(QStringLiteral("starting over in 3000 ms")).size(), 2);

  // Signing out ends the wait: nothing connects afterwards.
  sip->setStatus(AppConnectionStatus::notLoggedIn);
  EXPECT_FALSE(service->recoveryPending());
  // Twice the one-minute cap on the delay, so a leftover recovery timer would fire here.
  clock.advance(120000);
  QTest::qWait(200);
  EXPECT_EQ(service->socket(), nullptr);
  EXPECT_EQ(SimSocket::connections().size(), 3);
}

TEST_F(SocketServiceTest, ARefusedConnectIsTriedAgainWithACappedBackoffUntilTheServerAccepts) {
  service->setRandomSource([] { return 0.0; });
  LogCapture logs;
  SimSocket::reject(QStringLiteral("maintenance"), QJsonObject{{QStringLiteral("retry"), true}});
  service->setDashboardIdentity(QStringLiteral("agent-1001"), QStringLiteral("wall-1001"));
  sip->setStatus(AppConnectionStatus::online);

  // Each refusal closes the client for good; the channel starts over with a new one after a
  // delay that doubles up to one minute.
  const QList<qint64> expected = {3000, 6000, 12000, 24000, 48000, 60000, 60000};
  for (qsizetype i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(waitUntil([&] { return service->recoveryPending(); }));
    EXPECT_EQ(service->socket(), nullptr);
    // The exact list shows that the recovery delay is the one timer running. The 30 s stability
    // mark is absent because no connection was ever made. After 48000 ms doubling would give
    // 96000, so the cap of 60000 applies.
    EXPECT_EQ(clock.pendingDelays(), QList<qint64>{expected.at(i)});
    clock.advance(expected.at(i));
    // The wait ends as soon as the timer fires, which keeps the next round from passing on the old
    // one.
    EXPECT_FALSE(service->recoveryPending());
  }
  // Seven refusals for seven rounds. The last advance has started an eighth attempt, but its
  // refusal is handled once the event loop runs again, in the wait below.
  EXPECT_EQ(logs.lines().filter(QStringLiteral("SocketService: connect error: maintenance")).size(), 7);
  EXPECT_TRUE(logs.contains(
      QStringLiteral("SocketService: the server ended the channel: connect refused (maintenance) — starting over in 60000 ms")));
  EXPECT_TRUE(SimSocket::connections().isEmpty());

  // The server accepts again: the next attempt connects and asks for myDevices.
  ASSERT_TRUE(waitUntil([&] { return service->recoveryPending(); }));
  // Switched after the eighth refusal has been handled and before the clock moves, so the ninth
  // attempt is the one that gets through. Refused attempts are not recorded as connections, which
  // is why the count is 1.
  SimSocket::acceptAgain();
  clock.advance(60000);
  ASSERT_TRUE(waitConnected());
  EXPECT_EQ(SimSocket::connections().size(), 1);
  EXPECT_EQ(authOf(lastConnection()).value("token").toString(), QStringLiteral("wall-1001"));
  ASSERT_TRUE(waitForCallId());
}

}  // namespace
