// The live boards at their busiest: a 200-row queue call board pushed 5 times a second.
// Measured per frame: the supervisor service taking the frame and the wallboard updating its
// rows in place (the model update), the wallboard's paint of a full window of rows, and the
// dashboard's paint with its four cards. Run by hand:
//   QT_QPA_PLATFORM=offscreen build/bin/queue_board_benchmark
#include <QApplication>
#include <QDateTime>
#include <QImage>
#include <QListView>
#include <QPainter>
#include <benchmark/benchmark.h>

#include "tesmo_desktop/core/l10n/app_localizations_scope.h"
#include "tesmo_desktop/core/realtime/queue_stats_service.h"
#include "tesmo_desktop/core/theme/system_appearance.h"
#include "tesmo_desktop/features/aux_codes/services/aux_code_service.h"
#include "tesmo_desktop/features/dashboard/screens/dashboard_screen.h"
#include "tesmo_desktop/features/supervisor/models/queue_call_model.h"
#include "tesmo_desktop/features/supervisor/screens/supervisor_screen.h"
#include "tesmo_desktop/features/supervisor/services/supervisor_service.h"

using namespace tesmo;

namespace {

// Frame n of a busy board: 200 calls whose states and agents move on from frame to frame.
QList<QVariantMap> frame(int n, int rows = 200) {
  const qint64 now = QDateTime::currentSecsSinceEpoch();
  QList<QVariantMap> out;
  out.reserve(rows);
  for (int i = 0; i < rows; ++i) {
    const int phase = (i + n) % 5;
    out.append({{"uuid", QStringLiteral("c%1").arg(i)},
                {"queue", QStringLiteral("90%1@tenant.example").arg(10 + i % 3)},
                {"cid_number", QStringLiteral("+49301%1").arg(i, 5, 10, QLatin1Char('0'))},
                {"cid_name", i % 4 == 0 ? QString() : QStringLiteral("Caller %1").arg(i)},
                {"serving_agent", phase >= 2 ? QStringLiteral("agent-%1").arg(1000 + i % 40) : QString()},
                {"state", phase == 4 ? QStringLiteral("Abandoned") : phase >= 2 ? QStringLiteral("Answered") : QStringLiteral("Trying")},
                {"bridge_epoch", phase >= 2 ? now - i * 7 : 0},
                {"system_epoch", now - 600},
                {"joined_epoch", now - 600}});
  }
  return out;
}

QVariantList agents() {
  QVariantList list;
  for (int i = 0; i < 40; ++i) list.append(QVariantMap{{QStringLiteral("agent-%1").arg(1000 + i), QStringLiteral("Agent %1 (%2)").arg(i).arg(1000 + i)}});
  return list;
}

struct Window {
  QWidget host;
  Window() {
    AppLocalizationsScope::install(&host, AppLocale::language(QStringLiteral("en")));
    host.resize(1100, 760);
  }
};

// The service takes a frame and the mounted wallboard updates its rows.
void BM_CallboardFrameUpdate(benchmark::State& state) {
  Window w;
  SupervisorService service;
  service.loadAgentUuidMap(agents());
  auto* screen = new SupervisorScreen(&service, false, &w.host);
  screen->resize(w.host.size());
  w.host.show();
  QList<QList<QVariantMap>> frames;
  for (int i = 0; i < 5; ++i) frames.append(frame(i));
  int n = 0;
  for (auto _ : state) {
    service.onCallboard(frames[n++ % 5]);
    benchmark::DoNotOptimize(screen->model()->rowCount());
  }
  state.counters["rows"] = double(screen->model()->rowCount());
}
BENCHMARK(BM_CallboardFrameUpdate)->Unit(benchmark::kMicrosecond);

// The wallboard painted whole (header, visible rows, buttons) after a frame.
void BM_WallboardPaint(benchmark::State& state) {
  Window w;
  SupervisorService service;
  service.loadAgentUuidMap(agents());
  auto* screen = new SupervisorScreen(&service, false, &w.host);
  screen->resize(w.host.size());
  w.host.show();
  service.onCallboard(frame(0));
  QImage image(w.host.size(), QImage::Format_ARGB32_Premultiplied);
  int n = 0;
  for (auto _ : state) {
    service.onCallboard(frame(++n % 5));
    screen->render(&image);
  }
}
BENCHMARK(BM_WallboardPaint)->Unit(benchmark::kMillisecond);

// The dashboard painted whole after a statistics frame.
void BM_DashboardPaint(benchmark::State& state) {
  Window w;
  QueueStatsService stats(nullptr);
  AuxCodeService aux;
  SupervisorService supervisor;
  aux.loadQueues({QVariantMap{{"queue_extension", "9010"}, {"queue_name", "Sales"}},
                  QVariantMap{{"queue_extension", "9011"}, {"queue_name", "Support"}}});
  stats.setUserQueueExtensions({"9010", "9011"});
  auto* screen = new DashboardScreen(&stats, &aux, &supervisor, &w.host);
  screen->resize(w.host.size());
  w.host.show();
  QImage image(w.host.size(), QImage::Format_ARGB32_Premultiplied);
  int n = 0;
  for (auto _ : state) {
    ++n;
    stats.onQueueConfigBoard({{{"queue", "9010"}, {"waiting_wallboard", n % 17}, {"total_wallboard", 100 + n}},
                              {{"queue", "9011"}, {"waiting_wallboard", n % 5}, {"abandoned_wallboard", n % 3}}});
    screen->render(&image);
  }
}
BENCHMARK(BM_DashboardPaint)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  SystemAppearance::instance().override(false, true);  // numbers land at once: paint, not animation
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
