// What a hostile SIP server can make us hold and log: a WebSocket message or frame larger than
// any SIP message drops the connection with memory bounded; floods of malformed messages,
// stray answers and refused calls cost a few log lines, not one each.
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "sip/log_limiter.h"
#include "sip/sip_transport.h"
#include "sip/sip_user_agent.h"
#include "tesmo_desktop/core/telephony/sip_service.h"
#include "tests/sip/fake_sip_server.h"
#include "tests/support/hostile_peers.h"
#include "tests/support/test_env.h"

namespace {

using tesmo::sip::SipMessage;
using tesmo::sip::TransportState;
using tesmo::sip::WebSocketOptions;
using tesmo::sip::WebSocketTransport;
using testenv::HostileWebSocketServer;

constexpr qint64 kMiB = 1024 * 1024;

// A transport connected to the hostile server.
struct Connected {
  // Declared before the transport, so it is destroyed after it and the transport never outlives
  // its peer.
  HostileWebSocketServer server;
  std::unique_ptr<WebSocketTransport> transport;
  QList<TransportState> states;
  QString reason;
  QList<QByteArray> messages;

  // The handlers are attached before open(), so the first state change is recorded as well.
  Connected() {
    WebSocketOptions options;
    options.url = QUrl(server.url());
    transport = std::make_unique<WebSocketTransport>(options);
    QObject::connect(transport.get(), &WebSocketTransport::stateChanged, [this](TransportState s, const QString& r) {
      states << s;
      if (s == TransportState::disconnected) reason = r;
    });
    QObject::connect(transport.get(), &WebSocketTransport::messageReceived,
                     [this](const QByteArray& m) { messages << m; });
    transport->open();
  }
  // Waits for both ends, because the transport can report connected before the server has taken
  // the client it is to send to.
  bool ready() { return testenv::waitUntil([&] { return transport->state() == TransportState::connected && server.hasClient(); }); }
  bool dropped() {
    return testenv::waitUntil([&] { return transport->state() == TransportState::disconnected; }, std::chrono::seconds(30));
  }
};

TEST(SipInputLimits, OversizedInputDropsTheConnectionWithMemoryBounded) {
  struct Case {
    const char* name;
    std::function<void(HostileWebSocketServer&)> flood;
  };
  // The amount each flood tries to send. The bounds below are set against it: less than 64 MiB may
  // leave the server, and memory may grow by less than 16 MiB.
  const qint64 input = 256 * kMiB;
  // The first case has to be stopped by the running total over many frames, the second by the
  // length in one frame's header, long before that much data could arrive.
  const Case cases[] = {
      {"a message that never ends, in 64 KiB frames",
       [&](HostileWebSocketServer& s) { s.streamEndlessMessage(input); }},
      {"one frame announcing 2 GiB", [&](HostileWebSocketServer& s) { s.streamHugeFrame(2048 * kMiB, input); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Connected peer;
    ASSERT_TRUE(peer.ready());
    // Started once the connection stands, so that only lines caused by the flood are counted.
    testenv::LogCapture logs;
    const testenv::PeakRss rss;
    // Peak memory never falls by itself. If it couldn't be reset, an earlier and higher peak would
    // hide the growth and the last check would prove nothing.
    ASSERT_TRUE(rss.resetWorked());
    c.flood(peer.server);
    ASSERT_TRUE(peer.dropped());
    EXPECT_EQ(peer.reason, QStringLiteral("message from the server too large"));
    // No part of the oversized message may be handed on, not even its beginning.
    EXPECT_TRUE(peer.messages.isEmpty());
    EXPECT_EQ(logs.linesContainingAny({QStringLiteral("SipTransport: the server sent a message larger than 65536 bytes")}).size(), 1)
        << logs.lines().join(QLatin1Char('\n'));
    // The server notices the closing later than the transport reports it, so this needs a wait of
    // its own.
    EXPECT_TRUE(testenv::waitUntil([&] { return peer.server.clientGone(); }));
    EXPECT_LT(peer.server.bytesSent(), input / 4);
    EXPECT_LT(rss.growth(), 16 * kMiB) << "peak resident memory grew by " << rss.growth() / kMiB << " MiB";
  }
}

TEST(SipInputLimits, AMessageUpToTheLimitIsTakenOneByteMoreIsNot) {
  // A large but honest message (a NOTIFY with many dialogs, an SDP with many candidates).
  const auto messageOf = [](qint64 size) {
    QByteArray head = "NOTIFY sip:1001@x.invalid SIP/2.0\r\nVia: SIP/2.0/WSS h;branch=z9hG4bK1\r\nFrom: <sip:s@t>;tag=1\r\n"
                      "To: <sip:1001@t>\r\nCall-ID: big\r\nCSeq: 1 NOTIFY\r\nContent-Length: ";
    // The 4 is the blank line, \r\n\r\n, between headers and body.
    const qint64 bodyLength = size - head.size() - 4;
    QByteArray digits = QByteArray::number(bodyLength);
    // With 65300 bytes left, 5 go to the digits and 65295 to the body, which again has five
    // digits, so the total is exact. Near a power of ten it would not be: 10003 gives 9998, one
    // digit shorter, and the size check below would stop the test.
    const qint64 body = bodyLength - digits.size();  // the length's own digits take room too
    return head + QByteArray::number(body) + "\r\n\r\n" + QByteArray(qsizetype(body), 'x');
  };
  // The sizes come from the transport's own constant, so the test stays on the boundary if the
  // limit changes.
  for (const qint64 size : {qint64(tesmo::sip::kMaxSipMessageBytes), qint64(tesmo::sip::kMaxSipMessageBytes) + 1}) {
    SCOPED_TRACE(size);
    Connected peer;
    ASSERT_TRUE(peer.ready());
    const QByteArray message = messageOf(size);
    ASSERT_EQ(message.size(), size);
    peer.server.sendText(message);
    if (size <= qint64(tesmo::sip::kMaxSipMessageBytes)) {
      ASSERT_TRUE(testenv::waitUntil([&] { return peer.messages.size() == 1; }));
      EXPECT_EQ(peer.messages.first(), message);
      // Taking the largest message must leave the connection up, not just deliver the bytes.
      EXPECT_EQ(peer.transport->state(), TransportState::connected);
    } else {
      ASSERT_TRUE(peer.dropped());
      EXPECT_TRUE(peer.messages.isEmpty());
    }
  }
}

TEST(SipLogLimiter, AFewLinesPerWindowAndACountOfWhatWasLeftOut) {
  qint64 now = 0;
  // Three lines per window of 10000 ms. The clock is a lambda reading now, so the test moves time
  // by assignment and never sleeps.
  tesmo::sip::LogLimiter limiter(QStringLiteral("SipUserAgent"), 3, 10000, [&] { return now; });
  testenv::LogCapture logs;
  for (int i = 0; i < 1000; ++i) limiter.log(QStringLiteral("refused %1").arg(i));
  EXPECT_EQ(logs.lines(), (QStringList{QStringLiteral("SipUserAgent: refused 0"), QStringLiteral("SipUserAgent: refused 1"),
                                       QStringLiteral("SipUserAgent: refused 2 (more like this in the next 10 s are left out)")}));
  // Of 1000 calls 3 were written. The third already carries the notice, as nothing after it in
  // this window could.
  EXPECT_EQ(limiter.suppressed(), 997);
  // The last millisecond of the window that began at 0: the line is held back and makes the count
  // 998.
  now = 9999;
  limiter.log(QStringLiteral("still within"));
  EXPECT_EQ(logs.lines().size(), 3);
  // The window ends at exactly 10000. The first line of the next one reports the 998 and sets the
  // count to zero.
  now = 10000;
  limiter.log(QStringLiteral("next window"));
  EXPECT_EQ(logs.lines().last(), QStringLiteral("SipUserAgent: next window (998 more like this were left out before it)"));
  EXPECT_EQ(limiter.suppressed(), 0);
  // Nothing was left out since the last line, so this one comes without a count.
  now = 60000;
  limiter.log(QStringLiteral("quiet since"));
  EXPECT_EQ(logs.lines().last(), QStringLiteral("SipUserAgent: quiet since"));
}

// An incoming call from a caller of its own.
SipMessage invite(int n) {
  SipMessage m = SipMessage::request("INVITE", "sip:1001@x.invalid;transport=ws");
  // Branch, From tag and Call-ID all contain n, which makes every invite a call of its own. With
  // repeated values the user agent could take it for a retransmission.
  m.addHeader("Via", "SIP/2.0/WSS 127.0.0.1:7443;branch=z9hG4bKflood" + QByteArray::number(n));
  m.addHeader("From", "<sip:" + QByteArray::number(2000 + n) + "@tenant.test>;tag=f" + QByteArray::number(n));
  m.addHeader("To", "<sip:1001@tenant.test>");
  m.addHeader("Call-ID", "flood-" + QByteArray::number(n));
  // Sequence numbers count within one Call-ID, so each call can start at 1.
  m.addHeader("CSeq", "1 INVITE");
  m.addHeader("Contact", "<sip:" + QByteArray::number(2000 + n) + "@127.0.0.1;transport=ws>");
  return m;
}

// The user agent and the engine against a peer that floods them.
class SipFloodTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::resetStores();
    sip = std::make_unique<tesmo::SipService>();
    sip->setProbeEndpoints({});
    // Has to be set before connect(), which then gets the fake in place of a real socket.
    sip->stack().setTransportFactory([this](const tesmo::sip::SipUaSettings&, QObject* parent) {
      auto* fake = new siptest::FakeSipServer(parent);
      // Must equal the password given to connect() below; otherwise authorized() fails and each
      // REGISTER is answered with 401.
      fake->password = "right-password";
      server = fake;
      return fake;
    });
    // Runs the sign-in to its end, so each test starts with a connected server to send from.
    ASSERT_TRUE(testenv::run(sip->connect(QStringLiteral("1001"), QStringLiteral("right-password"), QStringLiteral("1001"),
                                          QStringLiteral("tenant.test"))));
  }
  void TearDown() override {
    sip->disconnect();
    sip.reset();
  }

  std::unique_ptr<tesmo::SipService> sip;
  // The fake belongs to the parent it was created with. The guarded pointer turns null when that
  // parent deletes it.
  QPointer<siptest::FakeSipServer> server;
};

TEST_F(SipFloodTest, FloodsOfMalformedMessagesStrayAnswersAndRefusedCallsCostAFewLines) {
  testenv::LogCapture logs;
  // Emitted as raw bytes because deliver() takes only a well-formed SipMessage. The number makes
  // each text different, so the limit has to work by kind of event and not by equal lines.
  for (int i = 0; i < 10000; ++i) Q_EMIT server->messageReceived("GARBAGE " + QByteArray::number(i) + "\r\n\r\n");
  SipMessage stray = SipMessage::response(200, "OK");
  // The message is valid, but its branch belongs to no request the user agent has sent, so it gets
  // past the parser and fails at the matching.
  stray.addHeader("Via", "SIP/2.0/WSS x.invalid;branch=z9hG4bKnobody");
  stray.addHeader("From", "<sip:1001@tenant.test>;tag=a");
  stray.addHeader("To", "<sip:1001@tenant.test>;tag=b");
  stray.addHeader("Call-ID", "nobody");
  stray.addHeader("CSeq", "7 INVITE");
  for (int i = 0; i < 10000; ++i) Q_EMIT server->messageReceived(stray.toBytes());
  // Malformed messages and stray answers are limited separately: 10000 of each leave five lines of
  // each, and neither uses up the other's share.
  EXPECT_EQ(logs.linesContainingAny({QStringLiteral("SipUserAgent: malformed SIP message dropped")}).size(), 5);
  EXPECT_EQ(logs.linesContainingAny({QStringLiteral("SipUserAgent: response without a waiting request dropped: 200 to INVITE")}).size(), 5);

  // One call rings; the 300 that follow while it does are each refused, with a few lines.
  server->answers.clear();
  // Number 0 takes the line and rings; numbers 1 to 300 arrive during it.
  for (int i = 0; i < 301; ++i) server->deliver(invite(i));
  ASSERT_TRUE(testenv::waitUntil([&] {
    int refused = 0;
    // The comparison adds 1 or 0. Provisional answers to the ringing call have other codes and
    // don't count.
    for (const SipMessage& a : server->answers) refused += a.statusCode() == 480;
    return refused == 300;
  }));
  // (At most five: the engine's limit is shared by the process, and other tests may have used it.)
  const qsizetype busyLines = logs.linesContainingAny({QStringLiteral("busy \u2014 rejecting incoming call")}).size();
  EXPECT_GE(busyLines, 1) << logs.lines().join(QLatin1Char('\n'));
  EXPECT_LE(busyLines, 5) << logs.lines().join(QLatin1Char('\n'));
  // Catches lines of a kind not named above: over 20000 inputs may leave fewer than 100 lines in
  // total.
  EXPECT_LT(logs.lines().size(), 100) << logs.lines().join(QLatin1Char('\n'));
}

// Here the user agent runs without the service, so nobody takes a call and even the first is
// refused, unlike in the test above.
TEST(SipUserAgentLimits, RefusedCallsWithoutATakerAreLoggedAFewTimes) {
  tesmo::sip::SipUserAgent ua;
  QPointer<siptest::FakeSipServer> server;
  ua.setTransportFactory([&](const tesmo::sip::SipUaSettings&, QObject* parent) {
    server = new siptest::FakeSipServer(parent);
    return server.data();
  });
  tesmo::sip::SipUaSettings settings;
  // Without a REGISTER there is no sign-in to wait for; a connected transport is enough to receive
  // calls.
  settings.registerOnStart = false;
  settings.sipUri = QStringLiteral("sip:1001@tenant.test");
  ua.start(settings);
  ASSERT_TRUE(testenv::waitUntil([&] { return ua.isConnected(); }));
  testenv::LogCapture logs;
  // No wait follows, because deliver() calls straight into the user agent and the fake's send()
  // stores each refusal at once. The check for 1000 relies on that.
  for (int i = 0; i < 1000; ++i) server->deliver(invite(i));
  int refused = 0;
  for (const SipMessage& a : server->answers) refused += a.statusCode() == 480;
  EXPECT_EQ(refused, 1000);
  // The limit is on the log alone: all 1000 callers got their 480, and five lines tell of it.
  EXPECT_EQ(logs.linesContainingAny({QStringLiteral("SipUserAgent: incoming call refused with 480")}).size(), 5);
}

}  // namespace
