// What a hostile or broken media server can do to the LiveKit client: accept the signal
// connection and say nothing, send messages larger than any LiveKit message or one that never
// ends, announce ping times that overflow a timer, or fill its values with megabytes of text.
// The server is the test's own (a WebSocket server on loopback that speaks LiveKit's protobuf
// messages only as far as each case needs).
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QThread>
#include <climits>
#include <gtest/gtest.h>

#include "tesmo_meet/src/livekit/livekit_meet_room_session.h"
#include "tesmo_meet/src/livekit/livekit_signal.pb.h"
#include "tesmo_meet/src/livekit/livekit_signal_client.h"
#include "tests/support/hostile_peers.h"
#include "tests/support/test_env.h"

namespace {

using namespace tesmo::meet;
using namespace tesmo::meet::livekit;
using testenv::HostileWebSocketServer;

constexpr qint64 kMiB = 1024 * 1024;

QByteArray bytesOf(const ::livekit::SignalResponse& response) {
  std::string out;
  response.SerializeToString(&out);
  return QByteArray::fromStdString(out);
}

// A join answer for room "r" and participant "p", with the given ping times (seconds).
::livekit::SignalResponse joinAnswer(int pingInterval = 5, int pingTimeout = 15) {
  ::livekit::SignalResponse response;
  auto* join = response.mutable_join();
  join->mutable_room()->set_sid("RM_1");
  join->mutable_room()->set_name("r");
  join->mutable_participant()->set_sid("PA_1");
  join->mutable_participant()->set_identity("p");
  join->set_ping_interval(pingInterval);
  join->set_ping_timeout(pingTimeout);
  return response;
}

LiveKitMediaOptions quietMedia() {
  LiveKitMediaOptions m;
  m.iceAddresses = {QStringLiteral("127.0.0.1")};
  m.audioProcessing = MeetAudioProcessingOptions::all(false);
  m.devices = std::make_shared<MeetTestDeviceCatalog>();
  return m;
}

MeetRoomConnectOptions optionsFor(const HostileWebSocketServer& server) {
  MeetRoomConnectOptions o;
  o.credentials = MeetRoomCredentials{server.url(), QStringLiteral("token")};
  o.displayName = QStringLiteral("Alice");
  return o;
}

// A signal client of the test connected to the server.
struct SignalPeer {
  HostileWebSocketServer server;
  LiveKitSignalClient client;
  QSignalSpy joined{&client, &LiveKitSignalClient::joined};
  QSignalSpy closed{&client, &LiveKitSignalClient::closed};

  bool open() {
    client.open(server.url(), QStringLiteral("token"));
    return testenv::waitUntil([&] { return server.hasClient() && client.isOpen(); });
  }
  QString closeReason() const { return closed.isEmpty() ? QString() : closed.first().first().toString(); }
};

TEST(LiveKitHostileServer, ASilentServerFailsTheJoinOnce) {
  // It accepts the signal connection and never says a word.
  HostileWebSocketServer server;
  LiveKitMeetRoomSession session(quietMedia());
  testenv::LogCapture logs;
  std::optional<MeetResult<MeetDone>> outcome;
  QCoro::connect(session.connectRoom(optionsFor(server)), &session,
                 [&outcome](const MeetResult<MeetDone>& result) { outcome = result; });
  ASSERT_TRUE(testenv::waitUntil([&] { return server.hasClient(); }));
  // The join's own time limit and the signal's silence limit (15 s each) both run out while the
  // loop is held, so that both come due in the same turn of it: each settles the join.
  QThread::msleep(16000);
  ASSERT_TRUE(testenv::waitUntil([&] { return outcome.has_value(); }));
  // Turns of the loop after the join has finished: a second settle would resume it again.
  testenv::waitUntil([] { return false; }, std::chrono::milliseconds(500));
  ASSERT_NE(outcome->failure(), nullptr) << outcome->errorText();
  EXPECT_EQ(outcome->failure()->code, MeetFailureCode::mediaUnavailable);
  EXPECT_EQ(session.connectionState(), MeetConnectionState::failed);
  EXPECT_EQ(logs.linesContainingAny({QStringLiteral("could not join the room")}).size(), 1)
      << logs.lines().join(QLatin1Char('\n'));
  EXPECT_TRUE(testenv::waitUntil([&] { return server.clientGone(); }));
  testenv::run(session.close());
}

TEST(LiveKitHostileServer, OversizedInputDropsTheSignalWithMemoryBounded) {
  struct Case {
    const char* name;
    std::function<void(HostileWebSocketServer&)> flood;
  };
  // What the server offers; the client takes up to the limit of it and hangs up. Up to the
  // limit Qt holds a text message as UTF-16 (32 MiB); sanitizer builds also keep up to 256 MiB of
  // what was freed (AddressSanitizer's quarantine) resident.
  const qint64 input = 512 * kMiB;
  const qint64 bound = testenv::kSanitizedBuild ? (128 + 256) * kMiB : 128 * kMiB;
  const Case cases[] = {
      {"a message that never ends, in 1 MiB frames", [&](HostileWebSocketServer& s) { s.streamEndlessMessage(input, kMiB); }},
      {"one frame announcing 4 GiB", [&](HostileWebSocketServer& s) { s.streamHugeFrame(4096 * kMiB, input); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SignalPeer peer;
    ASSERT_TRUE(peer.open());
    peer.server.sendBinary(bytesOf(joinAnswer()));
    ASSERT_TRUE(testenv::waitUntil([&] { return peer.joined.count() == 1; }));
    testenv::LogCapture logs;
    const testenv::PeakRss rss;
    ASSERT_TRUE(rss.resetWorked());
    c.flood(peer.server);
    ASSERT_TRUE(testenv::waitUntil([&] { return peer.closed.count() == 1; }, std::chrono::seconds(60)));
    EXPECT_EQ(peer.closeReason(), QStringLiteral("message from the server too large"));
    EXPECT_EQ(logs.linesContainingAny({QStringLiteral("LiveKitSignal: the server sent a message larger than 16777216 bytes")}).size(), 1)
        << logs.lines().join(QLatin1Char('\n'));
    EXPECT_FALSE(peer.client.isOpen());
    EXPECT_TRUE(testenv::waitUntil([&] { return peer.server.clientGone(); }));
    EXPECT_LT(peer.server.bytesSent(), input / 4);
    EXPECT_LT(rss.growth(), bound) << "peak resident memory grew by " << rss.growth() / kMiB << " MiB";
  }
}

TEST(LiveKitHostileServer, AMessageUpToTheLimitIsTakenOneByteMoreIsNot) {
  // A join answer of exactly that size (a room with many participants, say), made so by the
  // length of its server version.
  const auto joinOfSize = [](qint64 size) {
    ::livekit::SignalResponse response = joinAnswer();
    qint64 pad = size;
    for (int i = 0; i < 4; ++i) {
      response.mutable_join()->set_server_version(std::string(size_t(std::max<qint64>(pad, 0)), 'v'));
      pad += size - qint64(response.ByteSizeLong());
    }
    return bytesOf(response);
  };
  for (const qint64 size : {qint64(kLiveKitMaxSignalMessageBytes), qint64(kLiveKitMaxSignalMessageBytes) + 1}) {
    SCOPED_TRACE(size);
    SignalPeer peer;
    ASSERT_TRUE(peer.open());
    const QByteArray message = joinOfSize(size);
    ASSERT_EQ(message.size(), size);
    peer.server.sendBinary(message);
    if (size <= qint64(kLiveKitMaxSignalMessageBytes)) {
      ASSERT_TRUE(testenv::waitUntil([&] { return peer.joined.count() == 1; }));
      EXPECT_GT(peer.joined.first().first().value<LkJoin>().serverVersion.size(), size - 64);
      EXPECT_TRUE(peer.client.isOpen());
    } else {
      ASSERT_TRUE(testenv::waitUntil([&] { return peer.closed.count() == 1; }));
      EXPECT_EQ(peer.closeReason(), QStringLiteral("message from the server too large"));
      EXPECT_EQ(peer.joined.count(), 0);
    }
  }
}

TEST(LiveKitHostileServer, PingTimesFromTheJoinAreBounded) {
  struct Row {
    qint64 interval;
    qint64 timeout;
    int intervalMs;
    int timeoutMs;
  };
  const int minute = 60 * 1000;
  const Row rows[] = {
      {5, 15, 5000, 15000},
      {1, 2, 1000, 2000},
      {60, 60, minute, minute},
      // Not given (zero) or negative: LiveKit's defaults.
      {0, 0, 5000, 15000},
      {-4, -1, 5000, 15000},
      // 2147483647 s made a negative timer (never fired: a dead server went unnoticed); an hour
      // left a server that fell silent unnoticed for an hour. A real server announces seconds.
      {61, 120, minute, minute},
      {INT_MAX, INT_MAX, minute, minute},
      {3601, 7200, minute, minute},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(QStringLiteral("%1 / %2").arg(row.interval).arg(row.timeout).toStdString());
    const LkPingTiming timing = livekitPingTiming(row.interval, row.timeout);
    EXPECT_EQ(timing.intervalMs, row.intervalMs);
    EXPECT_EQ(timing.timeoutMs, row.timeoutMs);
  }

  // A join with the largest times: the client stays connected, with the bounded time limit, and
  // a server that says nothing more after it is noticed within that minute.
  {
    SignalPeer peer;
    testenv::LogCapture logs;
    ASSERT_TRUE(peer.open());
    peer.server.sendBinary(bytesOf(joinAnswer(INT_MAX, INT_MAX)));
    ASSERT_TRUE(testenv::waitUntil([&] { return peer.joined.count() == 1; }));
    QElapsedTimer silent;
    silent.start();
    EXPECT_EQ(peer.client.pingTimeoutMs(), minute);
    EXPECT_TRUE(peer.client.isOpen());
    EXPECT_TRUE(logs.linesContainingAny({QStringLiteral("negative")}).isEmpty()) << logs.lines().join(QLatin1Char('\n'));
    ASSERT_TRUE(testenv::waitUntil([&] { return peer.closed.count() == 1; }, std::chrono::seconds(90)));
    EXPECT_EQ(peer.closeReason(), QStringLiteral("the media server stopped answering"));
    EXPECT_GE(silent.elapsed(), minute - 1000);
  }
  // A server that stops answering after a join with short times is noticed within them.
  {
    SignalPeer peer;
    ASSERT_TRUE(peer.open());
    peer.server.sendBinary(bytesOf(joinAnswer(1, 2)));
    ASSERT_TRUE(testenv::waitUntil([&] { return peer.joined.count() == 1; }));
    ASSERT_TRUE(testenv::waitUntil([&] { return peer.closed.count() == 1; }));
    EXPECT_EQ(peer.closeReason(), QStringLiteral("the media server stopped answering"));
  }
}

TEST(LiveKitHostileServer, LogLinesCarryNoWholeServerValues) {
  HostileWebSocketServer server;
  // A join whose names are a megabyte each, then a refusal.
  const std::string huge(kMiB, 'x');
  server.onUpgraded = [&] {
    ::livekit::SignalResponse join = joinAnswer();
    join.mutable_join()->mutable_room()->set_name(huge);
    join.mutable_join()->mutable_participant()->set_identity(huge);
    join.mutable_join()->mutable_participant()->set_name(huge);
    join.mutable_join()->set_server_version(huge);
    server.sendBinary(bytesOf(join));
    ::livekit::SignalResponse leave;
    leave.mutable_leave()->set_reason(::livekit::DisconnectReason(4));
    server.sendBinary(bytesOf(leave));
  };
  LiveKitMeetRoomSession session(quietMedia());
  testenv::LogCapture logs;
  const auto result = testenv::run(session.connectRoom(optionsFor(server)));
  ASSERT_NE(result.failure(), nullptr);
  EXPECT_EQ(result.failure()->code, MeetFailureCode::mediaUnavailable);
  const QStringList joined = logs.linesContainingAny({QStringLiteral("Tesmo Meet: joined room")});
  ASSERT_EQ(joined.size(), 1) << logs.lines().join(QLatin1Char('\n')).left(4000);
  EXPECT_TRUE(joined.first().contains(QStringLiteral("xxxxx")));
  for (const QString& line : logs.lines()) EXPECT_LT(line.size(), 1000) << line.left(200);
  testenv::run(session.close());
}

TEST(LiveKitHostileServer, AServersValuesCannotForgeOrTurnALogLine) {
  // A room name with a line break and a line of its own after it, an escape sequence, and a
  // bidirectional override; an identity with a NUL.
  HostileWebSocketServer server;
  server.onUpgraded = [&] {
    ::livekit::SignalResponse join = joinAnswer();
    join.mutable_join()->mutable_room()->set_name("r\r\nTesmo Meet: a line the server wrote\x1b[2J\u202e");
    join.mutable_join()->mutable_participant()->set_identity(std::string("p\0q", 3));
    server.sendBinary(bytesOf(join));
    ::livekit::SignalResponse leave;
    leave.mutable_leave()->set_reason(::livekit::DisconnectReason(4));
    server.sendBinary(bytesOf(leave));
  };
  LiveKitMeetRoomSession session(quietMedia());
  testenv::LogCapture logs;
  testenv::run(session.connectRoom(optionsFor(server)));
  const QStringList joined = logs.linesContainingAny({QStringLiteral("Tesmo Meet: joined room")});
  ASSERT_EQ(joined.size(), 1) << logs.lines().join(QLatin1Char('\n')).toStdString();
  // Written as escapes, on the line of the log entry that quotes them.
  EXPECT_TRUE(joined.first().contains(QStringLiteral("joined room r\\r\\nTesmo Meet: a line the server wrote\\x1b[2J\\u202e as p\\x00q")))
      << joined.first().toStdString();
  for (const QString& line : logs.lines()) {
    for (const QChar c : line) EXPECT_FALSE(c.unicode() < 0x20 || c.unicode() == 0x202E) << line.toStdString();
  }
  testenv::run(session.close());
}

}  // namespace
