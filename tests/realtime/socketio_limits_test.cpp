// What a Socket.IO server can make the client hold: a WebSocket message or frame larger than
// any event of this program (the biggest carries a 20 MiB team-chat file) drops the
// connection with memory bounded, while such a file event still arrives whole. The heartbeat
// of the Engine.IO handshake is read with its values bounded.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <climits>
#include <gtest/gtest.h>

#include "socketio/client.h"
#include "socketio/packet.h"
#include "tests/support/hostile_peers.h"
#include "tests/support/test_env.h"

namespace {

using socketio::Client;
using socketio::EngineOpen;
using testenv::HostileWebSocketServer;

constexpr qint64 kMiB = 1024 * 1024;

TEST(EngineOpenPacket, HeartbeatValuesAreBoundedSoTheirSumFitsATimer) {
  struct Row {
    const char* json;
    int interval;
    int timeout;
  };
  const Row rows[] = {
      {R"({"sid":"a","pingInterval":25000,"pingTimeout":20000})", 25000, 20000},
      {R"({"sid":"a","pingInterval":300,"pingTimeout":200})", 300, 200},
      // 2147483647 each overflowed their sum: the ping timer fired at once, a reconnect loop.
      {R"({"pingInterval":2147483647,"pingTimeout":2147483647})", EngineOpen::kMaxHeartbeatMs, EngineOpen::kMaxHeartbeatMs},
      {R"({"pingInterval":1e300,"pingTimeout":9007199254740993})", EngineOpen::kMaxHeartbeatMs, EngineOpen::kMaxHeartbeatMs},
      {R"({"pingInterval":0,"pingTimeout":-5})", 25000, 20000},
      {R"({"pingInterval":"25000","pingTimeout":null})", 25000, 20000},
      {R"({"pingInterval":12.7,"pingTimeout":0.5})", 12, 20000},
      {"not json", 25000, 20000},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.json);
    const EngineOpen open = socketio::decodeOpen(QString::fromUtf8(row.json));
    EXPECT_EQ(open.pingIntervalMs, row.interval);
    EXPECT_EQ(open.pingTimeoutMs, row.timeout);
    EXPECT_LE(qint64(open.pingIntervalMs) + open.pingTimeoutMs, qint64(INT_MAX));
  }
  EXPECT_EQ(socketio::decodeOpen(QStringLiteral(R"({"sid":"abc"})")).sid, QStringLiteral("abc"));
}

// A Socket.IO server of the test's own over plain WebSocket: it opens the Engine.IO session and
// accepts the CONNECT, unless told to misbehave first.
struct HostileSocketIo {
  HostileWebSocketServer server;
  bool sendOpen = true;
  std::function<void()> instead;  // what the server does in place of the open packet

  HostileSocketIo() {
    server.onUpgraded = [this] {
      if (!sendOpen) {
        if (instead) instead();
        return;
      }
      server.sendText(R"(0{"sid":"e1","upgrades":[],"pingInterval":25000,"pingTimeout":20000,"maxPayload":1000000})");
    };
    server.onText = [this](const QString& text) {
      if (text.startsWith(QLatin1String("40"))) server.sendText(R"(40{"sid":"s1"})");
    };
  }
  std::unique_ptr<Client> client(socketio::Options options = {}) {
    options.reconnection = false;
    const QUrl base(server.url().replace(QLatin1String("ws://"), QLatin1String("http://")));
    return std::make_unique<Client>(QUrl(base.toString(QUrl::RemovePath)), std::move(options));
  }
};

TEST(SocketIoInputLimits, OversizedInputDropsTheConnectionWithMemoryBounded) {
  struct Case {
    const char* name;
    bool connectedFirst;
    std::function<void(HostileWebSocketServer&)> flood;
  };
  // What the server offers; the client takes about 32 MiB of it before it hangs up. Up to the
  // limit Qt holds the text as UTF-16 (64 MiB); sanitizer builds also keep up to 256 MiB of
  // what was freed (AddressSanitizer's quarantine) resident.
  const qint64 input = 1024 * kMiB;
  const qint64 bound = testenv::kSanitizedBuild ? (192 + 256) * kMiB : 192 * kMiB;
  const Case cases[] = {
      {"an event that never ends, in 1 MiB frames", true,
       [&](HostileWebSocketServer& s) { s.streamEndlessMessage(input, kMiB); }},
      {"one frame announcing 4 GiB", true, [&](HostileWebSocketServer& s) { s.streamHugeFrame(4096 * kMiB, input); }},
      {"an endless message in place of the handshake", false,
       [&](HostileWebSocketServer& s) { s.streamEndlessMessage(input, kMiB); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostileSocketIo peer;
    testenv::LogCapture logs;
    std::optional<testenv::PeakRss> rss;
    if (!c.connectedFirst) {
      peer.sendOpen = false;
      peer.instead = [&] {
        rss.emplace();
        c.flood(peer.server);
      };
    }
    // On a busy machine the flood can take longer than the usual handshake limit; the size
    // limit, not the clock, must be what ends the attempt.
    socketio::Options patient;
    patient.timeoutMs = 60000;
    auto client = peer.client(patient);
    QSignalSpy disconnected(client.get(), &Client::disconnected);
    QSignalSpy failed(client.get(), &Client::connectError);
    client->open();
    if (c.connectedFirst) {
      ASSERT_TRUE(testenv::waitUntil([&] { return client->isConnected(); }));
      rss.emplace();
      c.flood(peer.server);
      ASSERT_TRUE(testenv::waitUntil([&] { return disconnected.count() == 1; }, std::chrono::seconds(60)));
      EXPECT_EQ(disconnected.at(0).at(0).toString(), QStringLiteral("transport error"));
    } else {
      ASSERT_TRUE(testenv::waitUntil([&] { return failed.count() == 1; }, std::chrono::seconds(60)));
      EXPECT_EQ(failed.at(0).at(0).toString(), QStringLiteral("message from the server too large"));
    }
    EXPECT_FALSE(client->isConnected());
    ASSERT_TRUE(rss && rss->resetWorked());
    EXPECT_EQ(logs.linesContainingAny({QStringLiteral("SocketIoClient: the server sent a message larger than 33554432 bytes")}).size(), 1)
        << logs.lines().join(QLatin1Char('\n'));
    EXPECT_TRUE(testenv::waitUntil([&] { return peer.server.clientGone(); }));
    EXPECT_LT(peer.server.bytesSent(), input / 4);
    EXPECT_LT(rss->growth(), bound) << "peak resident memory grew by " << rss->growth() / kMiB << " MiB";
  }
}

TEST(SocketIoInputLimits, ATeamChatMessageWithA20MiBFileArrivesWhole) {
  HostileSocketIo peer;
  auto client = peer.client();
  QSignalSpy events(client.get(), &Client::eventReceived);
  client->open();
  ASSERT_TRUE(testenv::waitUntil([&] { return client->isConnected(); }));
  // The largest event of this program: a team-chat file at the 20 MiB limit, as Base64.
  const QByteArray file(20 * kMiB, '\x5a');
  const QJsonObject message{{"senderName", "Ann"},
                            {"message", QString(500, QLatin1Char('m'))},
                            {"fileInfo", QJsonArray{QJsonObject{{"name", "report.pdf"}, {"size", 20 * kMiB}, {"type", "file"}}}},
                            {"fileBuffer", QJsonArray{QString::fromLatin1(file.toBase64())}}};
  const QByteArray frame = "42" + QJsonDocument(QJsonArray{"teamChatMessage", message}).toJson(QJsonDocument::Compact);
  ASSERT_GT(frame.size(), 27 * 1000 * 1000);
  peer.server.sendText(frame);
  ASSERT_TRUE(testenv::waitUntil([&] { return events.count() == 1; }, std::chrono::seconds(60)));
  EXPECT_TRUE(client->isConnected());
  const QJsonObject got = events.at(0).at(1).toJsonArray().at(0).toObject();
  EXPECT_EQ(QByteArray::fromBase64(got.value("fileBuffer").toArray().at(0).toString().toLatin1()), file);
}

}  // namespace
