// The presence lamps under a busy tenant's event rate, measured by hand:
//   BM_LampEvents: 2,000 extensions with 2,000 BLF keys shown in the grid; a burst of 10,000
//   "status" and "ringProgress" events (as the channel hands them over, already decoded),
//   each applied to the presence service and turned into the grid model's row updates.
//   Reported: time per event.
//   BM_GridPaint: the grid of 2,000 cards scrolled one step and painted (the visible cards).
//   Reported: time per frame.
// Run: build/bin/presence_benchmark --benchmark_min_time=0.5  (QT_QPA_PLATFORM=offscreen is set when missing)
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QVariantMap>
#include <benchmark/benchmark.h>

#include "tesmo_desktop/core/l10n/app_localizations_scope.h"
#include "tesmo_desktop/features/blf/models/blf_grid_model.h"
#include "tesmo_desktop/features/blf/screens/blf_screen.h"
#include "tesmo_desktop/features/blf/services/blf_service.h"

namespace {

using namespace tesmo;

constexpr int kExtensions = 2000;
constexpr int kEvents = 10000;

struct Desk {
  QWidget window;
  BlfService blf;
  BlfScreen* screen = nullptr;

  Desk() {
    AppLocalizationsScope::install(&window, AppLocale::language(QStringLiteral("en")));
    QVariantList rows, types, values;
    for (int i = 0; i < kExtensions; ++i) {
      const QString ext = QString::number(2000 + i);
      rows << QVariantMap{{"extension", ext},
                          {"firstname", QStringLiteral("First%1").arg(i)},
                          {"lastname", QStringLiteral("Last%1").arg(i)},
                          {"status", QString::number(i % 5)},
                          {"status2", i % 3 ? QString() : QStringLiteral("Lunch")},
                          {"custom", i % 5 == 3 ? QStringLiteral("#26A69A") : QString()}};
      types << QStringLiteral("BLF");
      values << ext;
    }
    blf.loadExtensions(rows);
    blf.loadBlfConfig(types, values);
    screen = new BlfScreen(&blf, [](const QString&) {}, true, &window);
    window.resize(900, 700);
    screen->resize(900, 700);
    window.show();
    QCoreApplication::processEvents();
  }
};

// The burst: even events are "status" changes of one extension, odd ones ring-progress frames
// of one call (an outside caller to an extension), as the channel delivers them.
struct Burst {
  QList<QVariantMap> status;
  QList<QList<QVariantMap>> frames;
  Burst() {
    const char* marks[] = {"Available", "Lunch", "Meeting", "Wrap-up", "Logged Out"};
    for (int i = 0; i < kEvents; ++i) {
      const QString ext = QString::number(2000 + (i * 37) % kExtensions);
      if (i % 2 == 0) {
        status << QVariantMap{{"extension", ext}, {"auxcode", QString::fromLatin1(marks[i % 5])}, {"agent", "agent-" + ext}};
      } else {
        frames << QList<QVariantMap>{QVariantMap{{"cid_num", QStringLiteral("+4930555%1").arg(i % 1000)}, {"dest", ext}}};
      }
    }
  }
};

void BM_LampEvents(benchmark::State& state) {
  Desk desk;
  const Burst burst;
  for (auto _ : state) {
    int s = 0, f = 0;
    for (int i = 0; i < kEvents; ++i) {
      if (i % 2 == 0) {
        desk.blf.handleStatusEvent(burst.status.at(s++));
      } else {
        desk.blf.applyRingProgress(burst.frames.at(f++));
      }
    }
    state.PauseTiming();
    desk.blf.applyRingProgress({});
    QCoreApplication::processEvents();  // the repaints the burst asked for
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kEvents);
  // Seconds per event (shown with a unit prefix, e.g. 3.2u = 3.2 microseconds).
  state.counters["per_event"] = benchmark::Counter(double(state.iterations()) * kEvents,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LampEvents)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GridPaint(benchmark::State& state) {
  Desk desk;
  BlfGridView* grid = desk.screen->grid();
  QScrollBar* bar = grid->verticalScrollBar();
  QImage image(grid->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
  int step = 0;
  for (auto _ : state) {
    state.PauseTiming();
    image.fill(Qt::transparent);  // clearing the picture is not the grid's paint
    state.ResumeTiming();
    bar->setValue((step++ * 97) % std::max(1, bar->maximum()));
    QPainter p(&image);
    grid->viewport()->render(&p);
  }
  state.counters["cards"] = desk.blf.entries().size();
  state.counters["max_scroll"] = bar->maximum();
}
BENCHMARK(BM_GridPaint)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
