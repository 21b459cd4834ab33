// Decoding and dispatching inbound real-time frames: the text frame as the WebSocket hands
// it over, decoded into a Socket.IO event and dispatched by SocketService onto its signal
// (with one subscriber). Log output is discarded so that terminal speed does not count.
#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <benchmark/benchmark.h>

#include "socketio/json_reader.h"
#include "socketio/packet.h"
#include "tesmo_desktop/core/realtime/socket_service.h"
#include "tests/realtime/fake_sip_status.h"

namespace {

// A queue call board as the tenant sends it: the list as JSON text, 40 waiting or
// connected calls with the usual columns.
QString queueCallboardFrame(int rows) {
  QJsonArray list;
  for (int i = 0; i < rows; ++i) {
    list.append(QJsonObject{
        {"queue", QStringLiteral("60%1@tenant.example").arg(i % 4)},
        {"queue_name", QStringLiteral("Support line %1").arg(i % 4)},
        {"uuid", QStringLiteral("0b4f3c1e-7a2d-4c9b-8e11-%1").arg(100000000000LL + i)},
        {"caller_id_number", QStringLiteral("+4930%1").arg(5550000 + i)},
        {"caller_id_name", QStringLiteral("Caller Number %1").arg(i)},
        {"destination_number", "600"},
        {"agent_extension", i % 3 == 0 ? QString() : QString::number(200 + i)},
        {"agent_name", i % 3 == 0 ? QString() : QStringLiteral("Agent %1").arg(i)},
        {"state", i % 3 == 0 ? "waiting" : "answered"},
        {"joined_epoch", 1765700000 + i * 7},
        {"answered_epoch", i % 3 == 0 ? 0 : 1765700030 + i * 7},
        {"wait_time", 12 + i},
        {"position", i + 1},
        {"direction", "inbound"},
        {"priority", 0},
    });
  }
  const QString payload = QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact));
  // eventFrame() gives the whole WebSocket text: Engine.IO "4" (message) and the packet.
  return QString::fromUtf8(socketio::eventFrame(QStringLiteral("queueCallboard"), {payload}));
}

QString chatMessageFrame() {
  const QJsonObject message{
      {"chatId", "c-6d1f0e2a9b7c"},
      {"queueId", "queue-website-1"},
      {"channel", "website"},
      {"messageId", "m-1765700123-0042"},
      {"from", QJsonObject{{"id", "visitor-88a1"}, {"name", "Maria Gonzalez"}, {"email", "maria@example.org"}}},
      {"agent", QJsonObject{{"uuid", "agent-1001"}, {"extension", "1001"}, {"name", "Alice Archer"}}},
      {"text", "Hello, I ordered the premium plan yesterday but the invoice shows the basic plan. Could you check it please?"},
      {"attachments", QJsonArray{QJsonObject{{"name", "invoice.pdf"}, {"size", 48213}, {"url", "https://tenant.example/files/inv.pdf"}}}},
      {"timestamp", "2026-12-14T13:35:12.442Z"},
      {"unread", 3},
      {"status", "open"},
  };
  return QString::fromUtf8(socketio::eventFrame(QStringLiteral("queue3"), {message}));
}

// Per frame, what the client and SocketService do with a text frame from the WebSocket: the
// event is taken from the frame (its name and header) and handed to SocketService, which reads
// the arguments its signal needs and emits it.
void decodeAndDispatch(benchmark::State& state, const QString& frame) {
  testenv::FakeSipStatus sip{QStringLiteral("tenant.example"), QStringLiteral("1001")};
  tesmo::SocketService socket{&sip};
  qint64 delivered = 0;
  QObject::connect(&socket, &tesmo::SocketService::queueCallboard, [&](const QList<QVariantMap>& rows) { delivered += rows.size(); });
  QObject::connect(&socket, &tesmo::SocketService::chatEvent, [&](const QVariantMap& e) { delivered += e.size(); });
  for (auto _ : state) {
    const std::optional<socketio::InboundEvent> event = socketio::InboundEvent::fromFrame(frame, 1);
    if (!event) {
      state.SkipWithError("the frame is no event");
      break;
    }
    socket.handleInboundEvent(*event);
  }
  if (delivered == 0) state.SkipWithError("nothing was dispatched");
  state.SetBytesProcessed(state.iterations() * frame.toUtf8().size());
  state.counters["frame_bytes"] = double(frame.toUtf8().size());
}

void BM_QueueCallboardFrame(benchmark::State& state) { decodeAndDispatch(state, queueCallboardFrame(int(state.range(0)))); }
BENCHMARK(BM_QueueCallboardFrame)->Arg(40)->Unit(benchmark::kMicrosecond);

void BM_ChatMessageFrame(benchmark::State& state) { decodeAndDispatch(state, chatMessageFrame()); }
BENCHMARK(BM_ChatMessageFrame)->Unit(benchmark::kMicrosecond);

// The packet and the board in it, without SocketService: the reader takes a board sent as JSON
// text in the same pass as the packet (as it does on dispatch), so this is the packet decoded and
// the board read into values, not the packet alone. Compare it with the peer's decode+dispatch
// (socket.io-parser's packet, then JSON.parse of the board); the peer's "decode" leaves the board
// as text, which our reader never does.
void BM_DecodeAndReadBoard_QueueCallboard(benchmark::State& state) {
  const QString frame = queueCallboardFrame(40);
  for (auto _ : state) {
    const auto event = socketio::InboundEvent::fromFrame(frame, 1);
    benchmark::DoNotOptimize(socketio::EventArguments::read(event->payload()));
  }
}
BENCHMARK(BM_DecodeAndReadBoard_QueueCallboard)->Unit(benchmark::kMicrosecond);

// The packet alone: the chat message is an object, so this is the decode without the signal,
// as the peer's "decode" is.
void BM_DecodeOnly_ChatMessage(benchmark::State& state) {
  const QString frame = chatMessageFrame();
  for (auto _ : state) {
    const auto event = socketio::InboundEvent::fromFrame(frame, 1);
    benchmark::DoNotOptimize(socketio::EventArguments::read(event->payload()));
  }
}
BENCHMARK(BM_DecodeOnly_ChatMessage)->Unit(benchmark::kMicrosecond);

}  // namespace

// --write_frames=DIR writes the frames (UTF-8, one file each) for the peer's benchmark
// (socketio_parser_peer_bench.js) and exits.
bool writeFrames(const QString& dir) {
  const QList<std::pair<QString, QString>> frames = {
      {QStringLiteral("queue_callboard_40"), queueCallboardFrame(40)},
      {QStringLiteral("chat_message"), chatMessageFrame()},
  };
  for (const auto& [name, frame] : frames) {
    QFile file(dir + QLatin1Char('/') + name + QStringLiteral(".txt"));
    if (!file.open(QIODevice::WriteOnly) || file.write(frame.toUtf8()) < 0) return false;
  }
  return true;
}

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  for (int i = 1; i < argc; ++i) {
    const QString arg = QString::fromLocal8Bit(argv[i]);
    if (arg.startsWith(QStringLiteral("--write_frames="))) return writeFrames(arg.mid(15)) ? 0 : 1;
  }
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
