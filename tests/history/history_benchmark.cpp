// A long call history, 10,000 entries: reading the tenant's pages and merging them with the
// voicemails into the timeline, filtering as the user types, and painting a screenful of rows.
//   build/tests/history/history_benchmark
#include <QApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <benchmark/benchmark.h>

#include "tesmo_desktop/core/l10n/app_locale.h"
#include "tesmo_desktop/core/l10n/app_localizations.h"
#include "tesmo_desktop/features/call_logs/models/call_log_model.h"
#include "tesmo_desktop/features/call_logs/utils/history_search.h"
#include "tesmo_desktop/features/call_logs/widgets/history_list.h"
#include "tesmo_desktop/features/call_logs/widgets/history_rows.h"
#include "tesmo_desktop/features/calls/models/call_timeline.h"
#include "tesmo_desktop/features/voicemails/models/voicemail_model.h"

namespace {

using namespace tesmo;

// Measures three costs of a long history separately: decoding and merging, one filter step per
// keystroke, and one painted frame. Pages generates the tenant's answers in memory and pages()
// keeps them for the whole run, so the benchmarks work on identical input. BM_ParseAndMerge
// decodes inside its timed loop; the other two decode and prepare their rows before the loop, so
// only the filtering or painting is timed. A QApplication must exist before they run, because the
// painting one creates a view widget.
constexpr int kEntries = 10000;
// Should divide kEntries evenly: 10,000 / 25 gives 400 pages, while a remainder would be dropped
// by the integer division.
constexpr int kPageSize = 25;

// The tenant's answer pages for 10,000 call-log entries and 500 voicemails, as bytes.
struct Pages {
  QList<QByteArray> logs;
  QByteArray voicemails;
  // Uses fixed patterns and no random values, so the results of different runs can be compared.
  Pages() {
    qint64 t = 1'790'000'000;
    for (int p = 0; p < kEntries / kPageSize; ++p) {
      QJsonArray entries;
      for (int i = 0; i < kPageSize; ++i) {
        // Times fall from entry to entry and across pages, newest first. 10,000 steps of 97 s
        // cover 970,000 s, about 11 days.
        t -= 97;
        // Entries 0, 3, ... 24 are outgoing, 9 of every 25; for them the own extension is the
        // caller and the outside number the destination.
        const bool out = i % 3 == 0;
        entries.append(QJsonObject{{"start_epoch", t},
                                   {"caller_id_name", out ? "" : QStringLiteral("Caller %1").arg(i)},
                                   {"caller_id_number", out ? "1001" : QStringLiteral("+1415555%1").arg(1000 + i)},
                                   {"caller_destination", out ? QStringLiteral("+1212555%1").arg(2000 + i) : "1001"},
                                   {"duration", i * 7},
                                   {"missed_call", i % 5 == 0},
                                   {"source_number", out ? "1001" : QString()},
                                   {"last_arg", i % 4 == 0 ? "Inbound Sales" : QJsonValue()},
                                   {"direction", out ? "outbound" : "inbound"},
                                   {"hangup_cause", "NORMAL_CLEARING"}});
      }
      // Each element is a complete answer of its own; its count is the total of 10,000, not the 25
      // entries it carries.
      logs.append(QJsonDocument(QJsonObject{{"result", "success"},
                                            {"content", QJsonObject{{"callLogs", entries}, {"count", kEntries}, {"count2", 0}}}})
                      .toJson(QJsonDocument::Compact));
    }
    QJsonArray vms;
    // Steps of 1,900 s spread 500 voicemails over about 950,000 s, nearly the span of the calls,
    // so the merge has to interleave them, roughly one per 20 calls.
    for (int i = 0; i < 500; ++i) {
      vms.append(QJsonObject{{"created_epoch", 1'790'000'000 - i * 1900}, {"read_epoch", QJsonValue()},
                             {"voicemail_message_uuid", QStringLiteral("vm-%1").arg(i)}, {"caller_id_name", "Ann"},
                             {"caller_id_number", "555"}, {"duration", 12}});
    }
    voicemails = QJsonDocument(QJsonObject{{"result", "success"}, {"content", vms}, {"count", 500}, {"count2", 20}})
                     .toJson(QJsonDocument::Compact);
  }
};

// The static is built on the first call and shared from then on.
const Pages& pages() {
  static const Pages p;
  return p;
}

QList<CallLogModel> parseAll() {
  QList<CallLogModel> logs;
  logs.reserve(kEntries);
  // The result is dereferenced unchecked, which relies on the parser accepting every body
  // generated above.
  for (const QByteArray& body : pages().logs) logs.append(CallLogResponse::fromJson(QJsonDocument::fromJson(body).object())->callLogs);
  return logs;
}

void BM_ParseAndMerge(benchmark::State& state) {
  for (auto _ : state) {
    // Inside the loop on purpose: reading the JSON is part of what is measured.
    const QList<CallLogModel> logs = parseAll();
    const auto vms = VoicemailResponse::fromJson(QJsonDocument::fromJson(pages().voicemails).object());
    const QList<CallTimelineItem> merged = mergeCallTimeline(logs, vms->content);
    // Uses the result so that the compiler cannot drop the work as unused.
    benchmark::DoNotOptimize(merged.size());
  }
}
BENCHMARK(BM_ParseAndMerge)->Unit(benchmark::kMillisecond);

// One keystroke: the query against every entry's search text, and the rows that stay.
void BM_FilterAsYouType(benchmark::State& state) {
  const std::unique_ptr<AppLocalizations> l10n = lookupAppLocalizations(AppLocale::language(QStringLiteral("en")));
  const QList<CallLogModel> logs = parseAll();
  QList<HistoryRow> rows;
  QStringList texts;
  for (int i = 0; i < logs.size(); ++i) {
    // Described once and used for both the row and its search text. The two lists stay parallel,
    // so a position found in texts is also the row's index.
    const CallLogPresentation p = describeCallLogEntry(logs[i], "1001", {}, "Unknown", "Voicemail");
    rows.append(callLogRow(logs[i], p, *l10n, i));
    texts.append(callLogSearchText(p, logs[i].startEpoch, *l10n));
  }
  HistoryRowModel model;
  // The first four imitate a number being typed, each narrowing the one before; the last two
  // search by words. The loop cycles through all six, so the reported time is a mix of them.
  const QStringList queries{"4", "41", "415", "4155", "inbound", "caller 1"};
  int q = 0;
  for (auto _ : state) {
    const QString query = normalizedQuery(queries[q++ % queries.size()]);
    const QList<int> shown = matchingPositions(texts, int(texts.size()), query);
    QList<HistoryRowRef> order;
    order.reserve(shown.size());
    // The 0 selects the only row list passed to setRows(); i is the position within it.
    for (int i : shown) order.append({0, i});
    // The order is rebuilt and moved in on every pass, while rows is implicitly shared by Qt, so
    // passing it does not copy 10,000 entries.
    model.setRows({rows}, std::move(order));
    benchmark::DoNotOptimize(model.rowCount());
  }
}
BENCHMARK(BM_FilterAsYouType)->Unit(benchmark::kMillisecond);

// One frame while scrolling: the rows of a 760 px high list (13 rows) painted into an image.
void BM_PaintScrolledFrame(benchmark::State& state) {
  const std::unique_ptr<AppLocalizations> l10n = lookupAppLocalizations(AppLocale::language(QStringLiteral("en")));
  const QList<CallLogModel> logs = parseAll();
  HistoryListView view;
  view.resize(720, 760);
  QList<HistoryRow> rows;
  for (int i = 0; i < logs.size(); ++i) {
    rows.append(callLogRow(logs[i], describeCallLogEntry(logs[i], "1001", {}, "Unknown", "Voicemail"), *l10n, i));
  }
  view.rowModel()->setRows(rows);
  QImage frame(720, 760, QImage::Format_ARGB32_Premultiplied);
  int first = 0;
  for (auto _ : state) {
    QPainter painter(&frame);
    frame.fill(Qt::transparent);
    QStyleOptionViewItem option;
    // Takes palette, font and state from the view, which is never shown; the rows are painted by
    // calling its delegate directly.
    option.initFrom(&view);
    for (int r = 0; r < 13; ++r) {
      option.rect = QRect(0, r * HistoryRowDelegate::kRowHeight, 720, HistoryRowDelegate::kRowHeight);
      // The modulo wraps at the end of the list: with first = 9996, r = 5 paints row 1.
      view.itemDelegate()->paint(&painter, option, view.rowModel()->index((first + r) % kEntries));
    }
    // Advances by 7 of 13 rows, so each frame repeats 6 rows of the previous one and brings 7
    // others.
    first += 7;
  }
}
BENCHMARK(BM_PaintScrolledFrame)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Must come before the QApplication, which picks its platform when constructed. A platform
  // already set in the environment is kept; otherwise no display is needed.
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
