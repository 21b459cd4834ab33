// What a user of a busy whiteboard waits for: 10,000 mixed elements (64-point pen strokes,
// highlighters, shapes and texts) on a 1920 x 1080 board.
//   Frame/*        one frame as a view paints it: the cached document layer brought up to date,
//                  copied to the window, and the overlay (draft, live pens, eraser pieces) over it.
//   FullRender     the document layer painted again from scratch at the same camera (what the
//                  layer keeps of each element is reused).
//   FullRenderNewScale  the document layer painted at a camera scale it has never been painted
//                  at: nothing kept is of use, strokes and shapes are rasterised straight onto
//                  the layer and every text's glyphs are made anew (as while a zoom gesture
//                  runs; the inks that later repaints blend are made the second time a scale
//                  is painted).
//   EraserMove     one eraser sweep over the document, with the hidden ids and pieces to paint.
//   ApplyBatch     a batch of 100 operations applied to the document, element list included.
// Run by hand for the figures:  QT_QPA_PLATFORM=offscreen build/bin/whiteboard_benchmark
// (--paint_threads=N limits the painting threads, e.g. 1 for the cost on one core).
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <cmath>

#include "tesmo_meet/src/whiteboard/whiteboard_batch.h"
#include "tesmo_meet/src/whiteboard/whiteboard_document.h"
#include "tesmo_meet/src/whiteboard/whiteboard_draft.h"
#include "tesmo_meet/src/whiteboard/whiteboard_eraser.h"
#include "tesmo_meet/src/whiteboard/whiteboard_layer.h"
#include "tesmo_meet/src/whiteboard/whiteboard_parallel.h"

namespace {

using namespace tesmo::meet;

const QSize kView(1920, 1080);
constexpr int kElements = 10000;

class Random {
 public:
  explicit Random(std::uint32_t seed) : state_(seed) {}
  double next() {
    state_ = state_ * 1664525u + 1013904223u;
    return (state_ >> 8) / double(1 << 24);
  }

 private:
  std::uint32_t state_;
};

const char* const kWords[] = {"Plan", "Q3 goals", "Call Ana", "Budget", "Next steps", "Risks", "Launch",
                              "Agenda item", "Follow up", "Ship it", "Review", "Ideas"};

// A freehand stroke as a pointer draws it: 64 points about 5 pixels apart along a smooth path
// whose curvature drifts, in one of the preset widths.
QJsonObject penElement(const QString& id, Random& random, MeetBoardKind kind = MeetBoardKind::pen) {
  MeetBoardPoints points;
  QPointF p(0.05 + random.next() * 0.85, 0.05 + random.next() * 0.85);
  double heading = random.next() * 6.283;
  double turn = (random.next() - 0.5) * 0.1;
  for (int i = 0; i < 64; ++i) {
    points.append(meetBoardClampWorld(p));
    turn = std::clamp(turn + (random.next() - 0.5) * 0.04, -0.12, 0.12);
    heading += turn;
    p += QPointF(std::cos(heading) * 0.0025, std::sin(heading) * 0.0025 * 16 / 9);
  }
  static const double presets[] = {2, 4, 8};
  const double preset = presets[int(random.next() * 3)];
  if (kind == MeetBoardKind::highlighter) {
    return MeetBoardElement(id, kind, points, 0x59D97706, 3 * std::min(preset, 8.0)).toOperation();
  }
  return MeetBoardElement(id, kind, points, 0xFF000000 | QRgb(random.next() * 0xFFFFFF), preset).toOperation();
}

QJsonObject mixedOperation(int i, Random& random) {
  const QString id = newMeetBoardId();
  switch (i % 10) {
    case 0:
    case 1:
    case 2:
      return penElement(id, random);
    case 3:
      return penElement(id, random, MeetBoardKind::highlighter);
    case 4:
    case 5:
    case 6: {
      static const MeetBoardKind shapes[] = {MeetBoardKind::line, MeetBoardKind::arrow, MeetBoardKind::rectangle,
                                             MeetBoardKind::ellipse};
      const QPointF a(random.next() * 0.9, random.next() * 0.9);
      const QPointF b = a + QPointF(0.01 + random.next() * 0.08, 0.01 + random.next() * 0.08);
      static const double presets[] = {2, 4, 8};
      return MeetBoardElement(id, shapes[i % 4], {a, b}, 0xFF000000 | QRgb(random.next() * 0xFFFFFF),
                              presets[int(random.next() * 3)])
          .toOperation();
    }
    default: {
      const QPointF a(random.next() * 0.9, random.next() * 0.95);
      static const double presets[] = {3, 4, 8};
      return MeetBoardElement(id, MeetBoardKind::text, {a}, 0xFF111827, presets[int(random.next() * 3)],
                              QString::fromLatin1(kWords[i % std::size(kWords)]))
          .toOperation();
    }
  }
}

// The board every benchmark starts from: the document, and its layer already painted once (so
// text layouts and boxes are known, as on a board that is on screen).
struct Board {
  MeetBoardDocument document;
  MeetBoardDocumentPainter painter;
  MeetBoardDocumentLayer layer;
  QImage window{kView, QImage::Format_ARGB32_Premultiplied};

  Board() {
    Random random(42);
    QJsonArray operations;
    for (int i = 0; i < kElements; ++i) operations.append(mixedOperation(i, random));
    document.apply(operations);
    painter.elements = document.elements();
    painter.version = document.revision();
    layer.update(painter, kView);
  }

  // One frame: the document layer up to date, copied to the window, the overlay over it.
  void frame(const MeetBoardOverlayPainter& overlay, const MeetBoardEraserNibPainter* nib = nullptr) {
    layer.update(painter, kView);
    QPainter p(&window);
    layer.draw(p);
    overlay.paint(p, QSizeF(kView));
    if (nib) nib->paint(p, QSizeF(kView));
  }
};

Board& board() {
  static Board instance;
  return instance;
}

void FullRender(benchmark::State& state) {
  Board& b = board();
  for (auto _ : state) {
    b.layer.invalidate();
    b.layer.update(b.painter, kView);
  }
}
BENCHMARK(FullRender)->Unit(benchmark::kMillisecond)->UseRealTime();

void FullRenderNewScale(benchmark::State& state) {
  Board& b = board();
  const MeetBoardCamera camera = b.painter.camera;
  static int scales = 0;
  for (auto _ : state) {
    // Slightly larger every time: the board still fills the view, nearly every element shows.
    b.painter.camera = MeetBoardCamera(1 + 1e-4 * ++scales, QPointF());
    b.layer.update(b.painter, kView);
  }
  state.counters["ink MB"] = double(MeetBoardInk::memoryInUse()) / (1 << 20);
  b.painter.camera = camera;
  b.layer.update(b.painter, kView);
}
BENCHMARK(FullRenderNewScale)->Unit(benchmark::kMillisecond)->UseRealTime();

// Drawing: a 500-point pen stroke in progress, one point more every frame.
void FrameDrawing(benchmark::State& state) {
  Board& b = board();
  const MeetBoardToolState pen;
  MeetBoardDraftSession draft;
  draft.begin({0.1, 0.5}, pen);
  for (int i = 1; i < 500; ++i) draft.extend({0.1 + i * 0.0016, 0.5 + 0.1 * std::sin(i * 0.05)}, pen);
  MeetBoardOverlayPainter overlay;
  int i = 500;
  for (auto _ : state) {
    draft.extend({0.1 + (i % 500) * 0.0016, 0.5 + 0.1 * std::sin(i * 0.05)}, pen);
    ++i;
    overlay.draft = draft.preview();
    b.frame(overlay);
  }
  state.counters["draft points"] = double(draft.points().size());
}
BENCHMARK(FrameDrawing)->Unit(benchmark::kMillisecond);

// Receiving: three others drawing (their live pens, up to 64 points each, one more per frame).
void FrameLivePens(benchmark::State& state) {
  Board& b = board();
  QList<MeetWhiteboardPresence> pens;
  int i = 0;
  MeetBoardOverlayPainter overlay;
  for (auto _ : state) {
    for (int who = 0; who < 3; ++who) {
      MeetWhiteboardPresence p;
      p.participantId = QStringLiteral("p%1").arg(who);
      p.participantName = QStringLiteral("Participant %1").arg(who + 1);
      p.gestureId = QStringLiteral("g%1").arg(who);
      p.point = QPointF(0.2 + who * 0.25 + 0.001 * (i % 64), 0.3 + 0.05 * std::sin(i * 0.2));
      pens.append(p);
    }
    if (pens.size() > 3 * 64) pens.remove(0, 3);
    ++i;
    overlay.pens = pens;
    b.frame(overlay);
  }
}
BENCHMARK(FrameLivePens)->Unit(benchmark::kMillisecond);

// Receiving: another participant's stroke arrives as a batch (two 64-point elements) and the
// document layer takes it in, with their live pen still shown.
void FrameBatchArrives(benchmark::State& state) {
  Board& b = board();
  Random random(7);
  MeetBoardOverlayPainter overlay;
  MeetWhiteboardPresence pen;
  pen.participantId = "p1";
  pen.gestureId = "g1";
  pen.point = {0.5, 0.5};
  overlay.pens = {pen};
  QStringList added;
  for (auto _ : state) {
    QJsonArray batch{penElement(newMeetBoardId(), random), penElement(newMeetBoardId(), random)};
    b.document.apply(batch);
    b.painter.elements = b.document.elements();
    b.painter.version = b.document.revision();
    b.frame(overlay);
    for (const QJsonValue& op : batch) added.append(op.toObject().value("element").toObject().value("id").toString());
  }
  // Put the board back as it was for the other benchmarks.
  b.document.apply(QJsonObject{{"type", "erase"}, {"elementIds", QJsonArray::fromStringList(added)}});
  b.painter.elements = b.document.elements();
  b.painter.version = b.document.revision();
  b.layer.update(b.painter, kView);
}
BENCHMARK(FrameBatchArrives)->Unit(benchmark::kMillisecond);

// The eraser's path: a zig-zag over the board, 12 pixels a step.
QPointF eraserAt(int step) {
  const int rows = 12;
  const int perRow = 1920 / 12;
  const int row = (step / perRow) % rows;
  const int col = step % perRow;
  const double x = (row % 2 == 0 ? col : perRow - 1 - col) * 12.0 / 1920;
  return {x, (row + 0.5) / rows};
}
constexpr double kEraserRadius = 12.0 / 1080;  // 12 pixels on a 1080-high board

void EraserMove(benchmark::State& state) {
  Board& b = board();
  MeetBoardEraseSession erase;
  int step = 0;
  for (auto _ : state) {
    erase.sweep(b.painter.elements, eraserAt(step++), kEraserRadius);
    benchmark::DoNotOptimize(erase.hidden());
    benchmark::DoNotOptimize(erase.fragments(b.painter.elements));
    if (step % 400 == 0) {
      state.PauseTiming();
      erase.reset();
      state.ResumeTiming();
    }
  }
}
BENCHMARK(EraserMove)->Unit(benchmark::kMicrosecond);

// Erasing: every frame one sweep, the touched elements hidden in the document layer (repainted
// where they were) and their surviving pieces painted on the overlay with the eraser's nib.
void FrameErasing(benchmark::State& state) {
  Board& b = board();
  MeetBoardEraseSession erase;
  MeetBoardOverlayPainter overlay;
  int step = 0;
  for (auto _ : state) {
    const QPointF at = eraserAt(step++);
    erase.sweep(b.painter.elements, at, kEraserRadius);
    b.painter.hiddenIds = erase.hidden();
    overlay.fragments = erase.fragments(b.painter.elements);
    const MeetBoardEraserNibPainter nib{MeetBoardCamera().localFromWorld(at, QSizeF(kView)), 12};
    b.frame(overlay, &nib);
    if (step % 400 == 0) {
      // The gesture ends: what the layer shows is put back outside the measurement.
      state.PauseTiming();
      erase.reset();
      b.painter.hiddenIds.clear();
      b.layer.update(b.painter, kView);
      state.ResumeTiming();
    }
  }
  b.painter.hiddenIds.clear();
  b.layer.update(b.painter, kView);
}
BENCHMARK(FrameErasing)->Unit(benchmark::kMillisecond);

// A batch of 100 operations from someone else: 40 new elements, 40 erased (those added the time
// before), 20 replaced in place; then the element list the painters read.
void ApplyBatch(benchmark::State& state) {
  Board& b = board();
  Random random(9);
  const MeetBoardElements base = b.document.elements();
  QStringList previous;
  QList<QJsonArray> batches;
  for (int k = 0; k < 64; ++k) {
    QJsonArray batch;
    QStringList added;
    for (int i = 0; i < 40; ++i) {
      const QJsonObject op = mixedOperation(i, random);
      added.append(op.value("element").toObject().value("id").toString());
      batch.append(op);
    }
    batch.append(QJsonObject{{"type", "erase"}, {"elementIds", QJsonArray::fromStringList(previous)}});
    for (int i = 0; i < 20; ++i) {
      const MeetBoardElement& old = base[int(random.next() * base.size())];
      batch.append(old.translated({0.001, 0.001}).toOperation());
    }
    batches.append(batch);
    previous = added;
  }
  // The first batch erases what the last one added, so that the document keeps its size.
  batches[0][40] = QJsonObject{{"type", "erase"}, {"elementIds", QJsonArray::fromStringList(previous)}};
  std::size_t k = 0;
  for (auto _ : state) {
    b.document.apply(batches[k % batches.size()]);
    benchmark::DoNotOptimize(b.document.elements());
    ++k;
  }
  state.counters["elements"] = double(b.document.elements().size());
}
BENCHMARK(ApplyBatch)->Unit(benchmark::kMicrosecond);

// The same batch as it arrives: JSON text parsed first.
void ApplyBatchFromText(benchmark::State& state) {
  Board& b = board();
  Random random(11);
  QJsonArray batch;
  for (int i = 0; i < 100; ++i) batch.append(mixedOperation(i, random));
  const QByteArray text = QJsonDocument(QJsonObject{{"operations", batch}}).toJson(QJsonDocument::Compact);
  for (auto _ : state) {
    const QJsonDocument parsed = QJsonDocument::fromJson(text);
    b.document.apply(parsed.object().value("operations").toArray());
    benchmark::DoNotOptimize(b.document.elements());
  }
  state.counters["batch bytes"] = double(text.size());
}
BENCHMARK(ApplyBatchFromText)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  // Our own option, taken out before the benchmark library reads the rest.
  const QByteArray threadsOption = "--paint_threads=";
  for (int i = 1; i < argc; ++i) {
    if (QByteArray(argv[i]).startsWith(threadsOption)) {
      meetBoardSetPaintThreads(QByteArray(argv[i]).mid(threadsOption.size()).toInt());
      std::copy(argv + i + 1, argv + argc + 1, argv + i);  // with the closing null
      --argc;
      --i;
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
