// What hostile whiteboard input costs the window's thread with the board open (Google Benchmark,
// run by hand, not a test): one batch arrives as the room's data packet (a text of 1 MB, a
// stroke of 1,000,000 points, 100,000 elements), is read and applied as the room does, and the
// open board paints it. Measured on the main thread, from the packet's arrival until the board
// shows it:
//   longest_event_ms  the longest single event the thread handled (applying the batch, a frame)
//   longest_event_cpu_ms  the most processor time one event took (on a loaded machine the wall
//                     clock also counts the other programs' turns)
//   longest_wait_ms   the longest a 5 ms timer waited beyond its time (what a click would wait)
//   until_shown_ms    until the board's repaint was done
//   packet_mb, shown_elements, shown_points, shown_text_chars
// Run (a display or the offscreen platform):
//   QT_QPA_PLATFORM=offscreen build/bin/meet_whiteboard_hostile_benchmark
#include <benchmark/benchmark.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <time.h>

#include "tesmo_meet/src/controllers/meet_whiteboard_controller.h"
#include "tesmo_meet/src/session/meet_room_session.h"
#include "tesmo_meet/src/whiteboard/ui/meet_whiteboard_view.h"

using namespace tesmo::meet;

namespace {

// The application, timing every event it handles at the outermost level.
class TimedApplication : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* event) override {
    if (depth_++ > 0) {
      const bool handled = QApplication::notify(receiver, event);
      --depth_;
      return handled;
    }
    QElapsedTimer timer;
    timer.start();
    const qint64 cpu = threadCpuNs();
    const bool handled = QApplication::notify(receiver, event);
    longest = std::max(longest, timer.nsecsElapsed());
    longestCpu = std::max(longestCpu, threadCpuNs() - cpu);
    --depth_;
    return handled;
  }
  // The processor time this thread has used (on a loaded machine the wall clock counts the
  // other programs' turns too).
  static qint64 threadCpuNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
  }
  qint64 longest = 0;
  qint64 longestCpu = 0;

 private:
  int depth_ = 0;
};

TimedApplication* app = nullptr;

// The room's data packet of one batch by another participant.
QByteArray packetOf(const QJsonArray& operations) {
  const QJsonObject batch{{"sequence", 2}, {"version", 2}, {"operations", operations}, {"actorId", "p-guest"},
                          {"kind", "operations"}};
  return QJsonDocument(QJsonObject{{"batch", batch}}).toJson(QJsonDocument::Compact);
}

QJsonObject upsert(const QJsonObject& element) {
  const QString kind = element.value("kind").toString();
  return {{"type", kind == "text" ? "text" : kind == "pen" ? "stroke" : "shape"}, {"element", element}};
}

QByteArray megabyteText() {
  return packetOf({upsert({{"id", "t"}, {"kind", "text"}, {"points", QJsonArray{QJsonValue(QJsonArray{0.05, 0.05})}},
                           {"color", 4280640491.0}, {"width", 4}, {"text", QString(1000000, QLatin1Char('w'))}})});
}

QByteArray millionPointStroke() {
  QJsonArray points;
  for (int i = 0; i < 1000000; ++i) {
    const double t = i / 1000000.0;
    points.append(QJsonArray{0.1 + 0.8 * t, 0.5 + 0.3 * std::sin(t * 400)});
  }
  return packetOf({upsert({{"id", "s"}, {"kind", "pen"}, {"points", points}, {"color", 4280640491.0}, {"width", 8}})});
}

QByteArray hundredThousandElements() {
  QJsonArray operations;
  for (int i = 0; i < 100000; ++i) {
    const double x = (i % 400) / 400.0;
    const double y = (i / 400) / 250.0;
    QJsonArray points;
    for (int k = 0; k < 24; ++k) points.append(QJsonArray{x + k * 0.0008, y + 0.002 * std::sin(k + i)});
    operations.append(upsert({{"id", QStringLiteral("e%1").arg(i)}, {"kind", "pen"}, {"points", points},
                              {"color", double(0xFF000000u | (i * 2654435761u & 0xFFFFFFu))}, {"width", 3}}));
  }
  return packetOf(operations);
}

void runUntil(const std::function<bool()>& done, int quietMs) {
  QElapsedTimer quiet;
  quiet.start();
  while (true) {
    QApplication::processEvents(QEventLoop::AllEvents, 5);
    if (!done()) quiet.restart();
    if (quiet.elapsed() >= quietMs) return;
  }
}

void measure(benchmark::State& state, QByteArray (*make)()) {
  const QByteArray packet = make();
  for (auto _ : state) {
    MeetWhiteboardController controller;
    MeetWhiteboardState start;
    start.version = 1;
    start.sequence = 1;
    controller.applyState(start);
    MeetWhiteboardViewInputs inputs;
    inputs.controller = &controller;
    inputs.editable = true;
    inputs.submit = [](MeetBoardOperations) -> QCoro::Task<void> { co_return; };
    MeetWhiteboardView view(inputs);
    view.resize(1280, 800);
    view.show();
    runUntil([] { return true; }, 300);

    // A 5 ms timer: how late it comes is how long anything else waits for the thread.
    qint64 longestWait = 0;
    QElapsedTimer sinceTick;
    QTimer ticks;
    ticks.setInterval(5);
    ticks.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
      longestWait = std::max(longestWait, sinceTick.nsecsElapsed() - 5'000'000);
      sinceTick.restart();
    });

    // The room's data stream, read as the room reads whiteboard packets.
    bool arrived = false;
    MeetRoomDataStream stream;
    QObject::connect(&stream, &MeetRoomDataStream::received, [&](const MeetRoomDataEvent& event) {
      if (const auto batch = MeetWhiteboardBatch::fromJson(event.json.value("batch").toObject())) {
        controller.applyBatch(*batch, true, QStringLiteral("p-self"));
      }
      arrived = true;
    });
    QElapsedTimer clock;
    sinceTick.start();
    ticks.start();
    app->longest = 0;
    app->longestCpu = 0;
    clock.start();
    // The packet arrives from the event loop, as the data channel's do.
    QTimer::singleShot(0, [&] { stream.addPacket(QStringLiteral("tesmo.meet.whiteboard.v1"), packet); });
    qint64 shownAt = 0;
    runUntil(
        [&] {
          const bool busy = !arrived || view.canvas()->repaintPending();
          if (!busy && shownAt == 0) shownAt = clock.nsecsElapsed();
          if (busy) shownAt = 0;
          return !busy;
        },
        500);
    ticks.stop();
    qint64 points = 0;
    qint64 chars = 0;
    for (const MeetBoardElement& e : controller.elements()) {
      points += e.points().size();
      chars += e.text().size();
    }
    state.counters["longest_event_ms"] = app->longest / 1e6;
    state.counters["longest_event_cpu_ms"] = app->longestCpu / 1e6;
    state.counters["longest_wait_ms"] = std::max<qint64>(0, longestWait) / 1e6;
    state.counters["until_shown_ms"] = shownAt / 1e6;
    state.counters["packet_mb"] = packet.size() / 1048576.0;
    state.counters["shown_elements"] = double(controller.elements().size());
    state.counters["shown_points"] = double(points);
    state.counters["shown_text_chars"] = double(chars);
  }
}

void megabyteTextBatch(benchmark::State& state) { measure(state, &megabyteText); }
void millionPointStrokeBatch(benchmark::State& state) { measure(state, &millionPointStroke); }
void hundredThousandElementsBatch(benchmark::State& state) { measure(state, &hundredThousandElements); }

BENCHMARK(megabyteTextBatch)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(millionPointStrokeBatch)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(hundredThousandElementsBatch)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  TimedApplication application(argc, argv);
  app = &application;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
