// The Socket.IO client against the simulator's real npm socket.io 4.x server.
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QTest>
#include <gtest/gtest.h>

#include "socketio/client.h"
#include "socketio/packet.h"
#include "tests/realtime/manual_scheduler.h"
#include "tests/realtime/sim_socket.h"
#include "tests/support/test_env.h"

using namespace socketio;
using testenv::Sim;
using testenv::SimSocket;
using testenv::waitUntil;

namespace {

// ---------------------------------------------------------------------------------------
// Wire format (no server)
// ---------------------------------------------------------------------------------------

struct DecodeRow {
  // Holds the frame without the leading Engine.IO "4": an event reads 2[...] here, while the
  // frames the client builds in the next test start with 42.
  const char* text;
  // When false, only the refusal is checked; the remaining columns of that row are not compared.
  bool ok;
  PacketType type;
  const char* nsp;
  // -1 stands for "no acknowledgement asked". 0 is a real id, as in 20["call:state",...], so
  // presence has to be tested with >= 0.
  qint64 id;
  // Keys stand in alphabetical order because QJsonObject sorts them: the connect error arrives
  // with "message" first but is expected with "data" first.
  const char* data;  // compact JSON of the data, "" when none
};

// Each row is one frame and its expected parts. For example 2/admin,17["echo",1] splits into type
// 2 (event), namespace /admin up to the comma, id 17 from the digits, and the array as data.
// Without a namespace the packet belongs to "/".
TEST(SocketIoPacket, DecodesTheFramesOfASocketIo4Server) {
  const DecodeRow rows[] = {
      {R"(0{"sid":"DNzF"})", true, PacketType::connect, "/", -1, R"({"sid":"DNzF"})"},
      {"0", true, PacketType::connect, "/", -1, ""},
      {R"(2["welcome",{"user":"alice"}])", true, PacketType::event, "/", -1, R"(["welcome",{"user":"alice"}])"},
      {R"(20["call:state",{"s":1}])", true, PacketType::event, "/", 0, R"(["call:state",{"s":1}])"},
      {R"(2/admin,["stats",{"calls":1}])", true, PacketType::event, "/admin", -1, R"(["stats",{"calls":1}])"},
      {R"(2/admin,17["echo",1])", true, PacketType::event, "/admin", 17, R"(["echo",1])"},
      {R"(31[{"ok":true}])", true, PacketType::ack, "/", 1, R"([{"ok":true}])"},
      {R"(4{"message":"unauthorized","data":{"reason":"bad token"}})", true, PacketType::connectError, "/", -1,
       R"({"data":{"reason":"bad token"},"message":"unauthorized"})"},
      {"1", true, PacketType::disconnect, "/", -1, ""},
      {"", false, PacketType::event, "/", -1, ""},
      {"9[]", false, PacketType::event, "/", -1, ""},
      {R"(2["unterminated")", false, PacketType::event, "/", -1, ""},
      {R"(2[])", false, PacketType::event, "/", -1, ""},           // event without a name
      {R"(2[42,"x"])", false, PacketType::event, "/", -1, ""},     // name that is not text
      {R"(3[{"ok":true}])", false, PacketType::ack, "/", -1, ""},  // ack without id
      {R"(51-["file",{"_placeholder":true,"num":0}])", false, PacketType::binaryEvent, "/", -1, ""},
  };
  for (const DecodeRow& row : rows) {
    SCOPED_TRACE(row.text);
    const auto p = decodePacket(QString::fromUtf8(row.text));
    // The ASSERT also guards the dereferences below: a frame that should decode but does not ends
    // the test here instead of reading an empty optional.
    ASSERT_EQ(p.has_value(), row.ok);
    if (!row.ok) continue;
    EXPECT_EQ(p->type, row.type);
    EXPECT_EQ(p->nsp, QString::fromUtf8(row.nsp));
    EXPECT_EQ(p->id, row.id);
    // Stays empty when the packet carries neither an object nor an array, which matches the "" of
    // rows without data.
    QByteArray data;
    if (p->data.isObject()) data = QJsonDocument(p->data.toObject()).toJson(QJsonDocument::Compact);
    if (p->data.isArray()) data = QJsonDocument(p->data.toArray()).toJson(QJsonDocument::Compact);
    EXPECT_EQ(data, QByteArray(row.data));
  }
}

TEST(SocketIoPacket, ClientFramesKeepMemberOrderAndAckIds) {
  // An ordered map is needed because a QJsonObject would sort the keys to agentuuid, channel,
  // token. The null QString must still be sent, as an empty string.
  const OrderedMap auth{{QStringLiteral("token"), QStringLiteral("t")},
                        {QStringLiteral("channel"), QStringLiteral("h\"x")},
                        {QStringLiteral("agentuuid"), QString()}};
  EXPECT_EQ(connectFrame(auth), QByteArray(R"(40{"token":"t","channel":"h\"x","agentuuid":""})"));
  // With no auth entries the payload is left out altogether, not sent as {}.
  EXPECT_EQ(connectFrame({}), QByteArray("40"));
  // 427 reads as 4 (Engine.IO message), 2 (event) and 7 (acknowledgement id), followed directly by
  // the array of name and arguments.
  EXPECT_EQ(eventFrame(QStringLiteral("myDevices"), {QJsonObject()}, 7), QByteArray(R"(427["myDevices",{}])"));
  EXPECT_EQ(eventFrame(QStringLiteral("park"), {QStringLiteral("3")}), QByteArray(R"(42["park","3"])"));
  // Id 0 must be written out: 4, 3 (ack), 0. Treating 0 as "no id" would leave an ack the other
  // side cannot match.
  EXPECT_EQ(ackFrame(0, {true}), QByteArray("430[true]"));
}

TEST(SocketIoBackoff, DelaysGrowWithJitterUpToTheMaximum) {
  // Like the reference client: delay * 2^attempt, +- floor(r * 0.5 * ms) (sign from r), capped.
  struct Row {
    double random;
    int expected;
  };
  Backoff b(3000, 5000, 0.5);
  // Each next() moves on one attempt, so the rows depend on their order. Second row: 6000 +
  // floor(0.15 * 0.5 * 6000) = 6450, cut to 5000. Third row: 12000 - 1500 = 10500, cut to 5000 as
  // well, so the cap applies after the jitter.
  const Row rows[] = {{0.0, 3000}, {0.15, 5000}, {0.25, 5000}};
  // attempt 0: r=0 gives 3000; attempt 1: 6000 -+ ... capped at 5000; attempt 2: capped.
  for (const Row& row : rows) EXPECT_EQ(b.next(row.random), row.expected);
  // Back to attempt 0, so the following call starts from 3000 again and the jitter shows without
  // the cap hiding it.
  b.reset();
  EXPECT_EQ(b.next(0.15), 3000 + 225);  // floor(1.5) odd: +floor(0.15*0.5*3000)
  b.reset();
  EXPECT_EQ(b.next(0.25), 3000 - 375);  // floor(2.5) even: -floor(0.25*0.5*3000)
  b.reset();
  EXPECT_EQ(b.next(0.999), 4498);  // floor(9.99) odd: +1498
  // The first delay always lies within 3000 +- 50 %.
  for (int i = 0; i < 100; ++i) {
    b.reset();
    const int d = b.next(i / 100.0);
    EXPECT_GE(d, 1500);
    EXPECT_LE(d, 4500);
  }
}

// ---------------------------------------------------------------------------------------
// Against the simulator's socket.io server
// ---------------------------------------------------------------------------------------

class SocketIoClientTest : public ::testing::Test {
 protected:
  // The simulator keeps its state outside the test, and the tests below count connections and
  // emits from zero. Resetting afterwards too keeps a changed heartbeat or a rejection from
  // reaching the next test.
  void SetUp() override { Sim::reset(); }
  void TearDown() override { Sim::reset(); }

  // Fills in a token only when the caller gave no auth, so a test that sets its own auth gets
  // exactly that; the other options pass through unchanged.
  std::unique_ptr<Client> makeClient(Options options = {}) {
    if (options.auth.isEmpty()) options.auth = {{QStringLiteral("token"), QStringLiteral("wall-1001")}};
    return std::make_unique<Client>(QUrl(SimSocket::baseUrl()), std::move(options));
  }
  // Only reports the result, since open() returns before the connection stands. Callers wrap it in
  // ASSERT_TRUE so that a failed connect ends the test.
  static bool connectOrFail(Client& c) {
    c.open();
    return waitUntil([&] { return c.isConnected(); });
  }
};

TEST_F(SocketIoClientTest, HandshakeCarriesAuthInOrderAndLowerCaseCookieHeader) {
  Options o;
  o.auth = {{QStringLiteral("token"), QStringLiteral("w")},
            {QStringLiteral("channel"), testenv::simHost()},
            {QStringLiteral("extension"), QStringLiteral("1001")},
            {QStringLiteral("agentuuid"), QString()},
            {QStringLiteral("pushToken"), QString()},
            {QStringLiteral("deviceId"), QStringLiteral("dev-1")}};
  o.extraHeaders = {{"cookie", "TESMO=abc"}};
  auto c = makeClient(o);
  QSignalSpy connected(c.get(), &Client::connected);
  ASSERT_TRUE(connectOrFail(*c));
  EXPECT_EQ(connected.count(), 1);
  EXPECT_FALSE(c->id().isEmpty());

  const QJsonArray conns = SimSocket::connections();
  ASSERT_EQ(conns.size(), 1);
  const QJsonObject conn = conns.at(0).toObject();
  // The order is compared through the separate authKeys array, because the auth object itself
  // loses it once parsed into a QJsonObject.
  EXPECT_EQ(conn.value(QStringLiteral("authKeys")).toArray(),
            (QJsonArray{"token", "channel", "extension", "agentuuid", "pushToken", "deviceId"}));
  EXPECT_EQ(conn.value(QStringLiteral("auth")).toObject().value(QStringLiteral("deviceId")).toString(), QStringLiteral("dev-1"));
  // Without this flag the test would pass when no cookie header arrived at all, as the checks
  // inside the loop would simply not run.
  bool sawCookie = false;
  for (const QJsonValue& h : conn.value(QStringLiteral("headers")).toArray()) {
    const QJsonArray pair = h.toArray();
    // The search ignores case on purpose: a header sent as "Cookie" is found here and then fails
    // the exact comparison below.
    if (pair.at(0).toString().compare(QStringLiteral("cookie"), Qt::CaseInsensitive) != 0) continue;
    sawCookie = true;
    EXPECT_EQ(pair.at(0).toString(), QStringLiteral("cookie"));  // the name as sent: lower case
    EXPECT_EQ(pair.at(1).toString(), QStringLiteral("TESMO=abc"));
  }
  EXPECT_TRUE(sawCookie);
}

TEST_F(SocketIoClientTest, EventsBothWaysAndAcknowledgements) {
  auto c = makeClient();
  ASSERT_TRUE(connectOrFail(*c));

  // Inbound: every argument arrives in order, JSON text stays text.
  QSignalSpy events(c.get(), &Client::eventReceived);
  // The first argument is a string that happens to contain JSON. It has to come out as that same
  // string, not as a parsed array.
  SimSocket::push(QStringLiteral("queueCallboard"), {QStringLiteral("[{\"queue\":\"600\"}]"), 5, QJsonObject{{"a", 1}}});
  ASSERT_TRUE(waitUntil([&] { return events.count() == 1; }));
  EXPECT_EQ(events.at(0).at(0).toString(), QStringLiteral("queueCallboard"));
  EXPECT_EQ(events.at(0).at(1).toJsonArray(),
            (QJsonArray{QStringLiteral("[{\"queue\":\"600\"}]"), 5, QJsonObject{{"a", 1}}}));
  EXPECT_EQ(events.at(0).at(2).toLongLong(), -1);

  // Outbound with and without acknowledgement; the server's answer reaches the callback.
  SimSocket::ack({{"event", "ping-me"}, {"reply", QJsonObject{{"ok", true}, {"n", 2}}}});
  QJsonArray answer;
  bool answered = false;
  // Returns the id under which the callback waits for the answer; 0 is valid and -1 means refused,
  // hence the >= 0.
  EXPECT_GE(c->emitWithAck(QStringLiteral("ping-me"), {QJsonObject{{"x", 1}}}, [&](const QJsonArray& a) {
    answer = a;
    answered = true;
  }), 0);
  EXPECT_TRUE(c->emitEvent(QStringLiteral("favorite"), {QStringLiteral("1002")}));
  ASSERT_TRUE(waitUntil([&] { return answered; }));
  EXPECT_EQ(answer, (QJsonArray{QJsonObject{{"ok", true}, {"n", 2}}}));
  // A true result from emitEvent does not show that the server has the event yet, so its arrival
  // is waited for separately.
  ASSERT_TRUE(waitUntil([&] { return SimSocket::emitsOf(QStringLiteral("favorite")).size() == 1; }));
  const QJsonObject fav = SimSocket::emitsOf(QStringLiteral("favorite")).at(0).toObject();
  EXPECT_EQ(fav.value(QStringLiteral("args")).toArray(), QJsonArray{QStringLiteral("1002")});
  EXPECT_FALSE(fav.value(QStringLiteral("hasAck")).toBool());
  EXPECT_TRUE(SimSocket::emitsOf(QStringLiteral("ping-me")).at(0).toObject().value(QStringLiteral("hasAck")).toBool());
}

// Runs the reverse direction: the server pushes an event with an id, the handler answers through
// sendAck, and the simulator records the answer as an "__ack" emit.
TEST_F(SocketIoClientTest, AnswersServerEventsThatAskForAnAcknowledgement) {
  auto c = makeClient();
  ASSERT_TRUE(connectOrFail(*c));
  QObject::connect(c.get(), &Client::eventReceived, c.get(), [&](const QString& name, const QJsonArray& args, qint64 ackId) {
    // Events that ask for no answer come with -1 and must not be acknowledged.
    if (ackId >= 0) c->sendAck(ackId, {QJsonObject{{"seen", name}}, args.size()});
  });
  Sim::call("POST", QStringLiteral("/__sim/socket/push"),
            {{"event", "call:state"}, {"args", QJsonArray{QJsonObject{{"state", "ringing"}}}}, {"ack", true}});
  ASSERT_TRUE(waitUntil([&] { return SimSocket::emitsOf(QStringLiteral("__ack")).size() == 1; }));
  // The recorded arguments are the event name followed by the two values given to sendAck; the
  // last is 1 because the push carried one argument.
  EXPECT_EQ(SimSocket::emitsOf(QStringLiteral("__ack")).at(0).toObject().value("args").toArray(),
            (QJsonArray{"call:state", QJsonObject{{"seen", "call:state"}}, 1}));
  EXPECT_FALSE(c->sendAck(-1));
}

TEST_F(SocketIoClientTest, EmitWhileNotConnectedIsRefusedNotBuffered) {
  auto c = makeClient();
  EXPECT_FALSE(c->emitEvent(QStringLiteral("favorite"), {QStringLiteral("1")}));
  EXPECT_EQ(c->emitWithAck(QStringLiteral("myDevices"), {QJsonObject()}, [](const QJsonArray&) {}), -1);
  ASSERT_TRUE(connectOrFail(*c));
  // Gives a wrongly buffered emit time to reach the server; checked right after connecting, the
  // empty lists would prove little.
  QTest::qWait(200);
  EXPECT_TRUE(SimSocket::emitsOf(QStringLiteral("favorite")).isEmpty());
  EXPECT_TRUE(SimSocket::emitsOf(QStringLiteral("myDevices")).isEmpty());
}

TEST_F(SocketIoClientTest, ReconnectsAfterTheServerClosesTheConnection) {
  Options o;
  o.reconnectionDelayMs = 100;
  o.reconnectionDelayMaxMs = 200;
  auto c = makeClient(o);
  ASSERT_TRUE(connectOrFail(*c));
  // The spies start after the first connect, so a count of 1 on connected means the reconnect.
  QSignalSpy disconnected(c.get(), &Client::disconnected);
  QSignalSpy connected(c.get(), &Client::connected);
  SimSocket::disconnectAll();
  ASSERT_TRUE(waitUntil([&] { return disconnected.count() == 1; }));
  EXPECT_EQ(disconnected.at(0).at(0).toString(), QStringLiteral("transport close"));
  EXPECT_FALSE(c->isConnected());
  ASSERT_TRUE(waitUntil([&] { return connected.count() == 1; }));
  // The server's list keeps the closed connection, so 2 is the original plus one reconnect.
  EXPECT_EQ(SimSocket::connections().size(), 2);
  EXPECT_TRUE(c->emitEvent(QStringLiteral("after"), {}));
}

TEST_F(SocketIoClientTest, ServerDisconnectPacketEndsTheSessionWithoutReconnect) {
  Options o;
  o.reconnectionDelayMs = 50;
  auto c = makeClient(o);
  ASSERT_TRUE(connectOrFail(*c));
  QSignalSpy disconnected(c.get(), &Client::disconnected);
  SimSocket::disconnectAll(/*namespaceDisconnect=*/true);
  ASSERT_TRUE(waitUntil([&] { return disconnected.count() == 1; }));
  EXPECT_EQ(disconnected.at(0).at(0).toString(), QStringLiteral("io server disconnect"));
  // Eight times the base delay of 50 ms, long enough for an unwanted reconnect to show up as a
  // second connection.
  QTest::qWait(400);
  EXPECT_FALSE(c->isConnected());
  EXPECT_FALSE(c->isActive());
  EXPECT_EQ(SimSocket::connections().size(), 1);
  // open() starts again.
  ASSERT_TRUE(connectOrFail(*c));
}

TEST_F(SocketIoClientTest, ServerThatStopsPingingIsDroppedAfterIntervalPlusTimeout) {
  // Must be set before connecting, because the client learns the ping interval and time-out from
  // the handshake.
  SimSocket::heartbeat(300, 300);
  Options o;
  o.reconnectionDelayMs = 100;
  o.reconnectionDelayMaxMs = 200;
  auto c = makeClient(o);
  ASSERT_TRUE(connectOrFail(*c));
  // Pings are answered: the connection outlives several intervals.
  QTest::qWait(1000);
  EXPECT_TRUE(c->isConnected());
  QSignalSpy disconnected(c.get(), &Client::disconnected);
  QSignalSpy connected(c.get(), &Client::connected);
  QElapsedTimer t;
  t.start();
  SimSocket::stall();
  ASSERT_TRUE(waitUntil([&] { return disconnected.count() == 1; }, std::chrono::seconds(5)));
  EXPECT_EQ(disconnected.at(0).at(0).toString(), QStringLiteral("ping timeout"));
  EXPECT_LE(t.elapsed(), 2000);  // interval + time-out after the last ping (600 ms), with room for a slow machine
  // A ping time-out counts as a lost connection, so the client comes back by itself, unlike after
  // a disconnect packet from the server.
  ASSERT_TRUE(waitUntil([&] { return connected.count() == 1; }));
}

TEST_F(SocketIoClientTest, RejectedConnectReportsTheServersErrorAndStops) {
  SimSocket::reject(QStringLiteral("unauthorized"), QJsonObject{{"reason", "bad token"}});
  Options o;
  o.reconnectionDelayMs = 50;
  auto c = makeClient(o);
  QSignalSpy errors(c.get(), &Client::connectError);
  QSignalSpy connected(c.get(), &Client::connected);
  // Calls open() directly, since connectOrFail would wait for a connection that is not coming.
  c->open();
  ASSERT_TRUE(waitUntil([&] { return errors.count() == 1; }));
  EXPECT_EQ(errors.at(0).at(0).toString(), QStringLiteral("unauthorized"));
  EXPECT_EQ(errors.at(0).at(1).toJsonValue().toObject().value(QStringLiteral("reason")).toString(), QStringLiteral("bad token"));
  // A refusal by the server is final, while a failed transport is retried. With a 50 ms base
  // delay, a retry would add a second error within this wait.
  QTest::qWait(400);
  EXPECT_EQ(errors.count(), 1);
  EXPECT_EQ(connected.count(), 0);
  EXPECT_FALSE(c->isActive());
}

TEST_F(SocketIoClientTest, UntrustedCertificateAndRefusedPortFailAndRetry) {
  struct Row {
    const char* name;
    QString url;
  };
  // Both rows fail before any Socket.IO packet is exchanged: one in the TLS handshake, the other
  // at the TCP connect.
  const Row rows[] = {
      {"HTTPS server with a certificate from an unknown CA", QStringLiteral("https://%1:8444").arg(testenv::simHost())},
      {"nothing listening", QStringLiteral("https://%1:9").arg(testenv::simHost())},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Options o;
    o.reconnectionDelayMs = 50;
    o.reconnectionDelayMaxMs = 100;
    Client c{QUrl(row.url), o};
    QSignalSpy errors(&c, &Client::connectError);
    QSignalSpy scheduled(&c, &Client::reconnectScheduled);
    c.open();
    // At least two, not exactly two, because retries go on while the test polls.
    ASSERT_TRUE(waitUntil([&] { return errors.count() >= 2; }));  // failed, retried, failed again
    EXPECT_FALSE(c.isConnected());
    EXPECT_GE(scheduled.count(), 2);
    // Ends the endless retry; isActive() turning false shows that no further attempt is pending.
    c.close();
    EXPECT_FALSE(c.isActive());
  }
}

TEST_F(SocketIoClientTest, TheSocketIoServerIsRefusedWhenItsCaIsNotTrusted) {
  // The same server as every other test here, with the simulator's CA taken out of the trust.
  const QSslConfiguration saved = QSslConfiguration::defaultConfiguration();
  QSslConfiguration systemOnly = saved;
  systemOnly.setCaCertificates(QSslConfiguration::systemCaCertificates());
  // The default configuration applies to the whole process, so it has to be put back whatever the
  // outcome.
  QSslConfiguration::setDefaultConfiguration(systemOnly);
  Options o;
  // Keeps the error count at exactly one, and keeps a retry from succeeding once the CA is
  // restored.
  o.reconnection = false;
  auto c = makeClient(o);
  QSignalSpy errors(c.get(), &Client::connectError);
  c->open();
  // The result is stored rather than asserted, because a failing ASSERT_TRUE returns at once and
  // would leave later tests without the simulator's CA.
  const bool failed = waitUntil([&] { return errors.count() == 1; });
  QSslConfiguration::setDefaultConfiguration(saved);
  ASSERT_TRUE(failed);
  EXPECT_FALSE(c->isConnected());
  EXPECT_EQ(SimSocket::connections().size(), 0);
  // With the CA trusted again the same client connects.
  ASSERT_TRUE(connectOrFail(*c));
}

TEST_F(SocketIoClientTest, CloseSendsDisconnectAndStopsReconnecting) {
  auto c = makeClient();
  ASSERT_TRUE(connectOrFail(*c));
  QSignalSpy disconnected(c.get(), &Client::disconnected);
  c->close();
  // Checked without waiting: close() emits disconnected before it returns.
  EXPECT_EQ(disconnected.count(), 1);
  EXPECT_EQ(disconnected.at(0).at(0).toString(), QStringLiteral("io client disconnect"));
  ASSERT_TRUE(waitUntil([&] { return SimSocket::emitsOf(QStringLiteral("__disconnect")).size() == 1; }));
  // The server gives this reason when it receives a disconnect packet; merely dropping the socket
  // would be reported differently.
  EXPECT_EQ(SimSocket::emitsOf(QStringLiteral("__disconnect")).at(0).toObject().value(QStringLiteral("args")).toArray().at(0).toString(),
            QStringLiteral("client namespace disconnect"));
  EXPECT_FALSE(c->isActive());
}

// Against the simulator's npm socket.io server: a heartbeat of 2147483647 ms each once
// overflowed the ping timer, which then fired at once (a reconnect loop every ~1.3 s).
TEST_F(SocketIoClientTest, AServerHeartbeatOfTwoBillionMillisecondsIsBoundedNotOverflowed) {
  // The largest 32-bit signed value. Interval plus time-out gives 4294967294, which wraps to -2 in
  // 32 bits, so each part has to be bounded before the sum is used.
  SimSocket::heartbeat(2147483647, 2147483647);
  // Declared before the client, so it is destroyed after it; the client holds a pointer to it
  // through the options.
  testenv::ManualScheduler clock;
  socketio::Options o;
  o.scheduler = &clock;
  o.reconnection = false;
  o.auth = {{QStringLiteral("token"), QStringLiteral("wall-1001")}};
  Client c(QUrl(QStringLiteral("https://%1:9443").arg(testenv::simHost())), o);
  QSignalSpy disconnected(&c, &Client::disconnected);
  c.open();
  ASSERT_TRUE(waitUntil([&] { return c.isConnected(); }));
  // The ping timer waits the bounded interval plus time-out: two hours, not a negative time.
  EXPECT_EQ(clock.pendingDelays(), QList<qint64>{2LL * socketio::EngineOpen::kMaxHeartbeatMs});
  // A timer with a wrapped, negative delay would be due at once and fire during this minute.
  clock.advance(60 * 1000);
  EXPECT_TRUE(c.isConnected());
  EXPECT_EQ(disconnected.count(), 0);
  // A server that has not pinged in all that time is dropped.
  clock.advance(2LL * socketio::EngineOpen::kMaxHeartbeatMs);
  EXPECT_EQ(disconnected.count(), 1);
  EXPECT_EQ(disconnected.at(0).at(0).toString(), QStringLiteral("ping timeout"));
}

}  // namespace
