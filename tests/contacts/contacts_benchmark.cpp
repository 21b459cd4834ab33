// Search-as-you-type over 5,000 loaded address-book entries: each iteration is one keystroke
// (the next text of a typed and erased sequence) given to the device view, which filters the
// entries, shows the matching rows and lays out its list; and the bare filter for comparison.
//   build/bin/contacts_benchmark            (QT_QPA_PLATFORM=offscreen)
#include <QApplication>
#include <QRandomGenerator>
#include <benchmark/benchmark.h>

#include "tesmo_desktop/core/l10n/app_localizations_scope.h"

#include "tesmo_desktop/features/contacts/models/contact_model.h"
#include "tesmo_desktop/features/contacts/screens/contact_views.h"
#include "tesmo_desktop/features/contacts/widgets/contact_list.h"

namespace {

using namespace tesmo;

constexpr int kEntries = 5000;

// The generator has a fixed seed, so each call builds the same book and both benchmarks filter the
// same entries. 20 first names and 18 last names give 360 pairs, so names repeat, about 14 times
// each on average.
QList<DeviceContact> addressBook() {
  const QStringList first = {"Ann", "Bea", "Carl", "Dora", "Eli", "Fay", "Gus", "Hana", "Ivan", "Jill", "Karim", "Lena", "Mateo", "Nadia", "Omar", "Priya", "Rosa", "Sami", "Tomas", "Yara"};
  const QStringList last = {"Lee", "Annett", "Quinn", "Nash", "Moss", "Park", "Ortiz", "Silva", "Rossi", "Müller", "Novak", "Tanaka", "Weber", "Zhang", "Dubois", "García", "Kowalski", "Eriksson"};
  QRandomGenerator rng(5000);
  QList<DeviceContact> out;
  out.reserve(kEntries);
  for (int i = 0; i < kEntries; ++i) {
    DeviceContact c;
    c.givenName = first[rng.bounded(int(first.size()))];
    c.familyName = last[rng.bounded(int(last.size()))];
    c.displayName = c.givenName + QLatin1Char(' ') + c.familyName;
    // The area code runs from 200 to 899 and the last four digits are padded with zeros, 42
    // becoming 0042. Each number contains "555-".
    c.phones = {QStringLiteral("+1 (%1) 555-%2").arg(200 + rng.bounded(700)).arg(rng.bounded(10000), 4, 10, QLatin1Char('0'))};
    c.emails = {c.givenName.toLower() + QStringLiteral("@example.org")};
    out.append(c);
  }
  return out;
}

// Both halves end in the empty text, so when the index wraps after 24 keystrokes the next round
// starts from the unfiltered list again.
const QStringList kKeystrokes = {"a", "an", "ann", "anne", "annet", "annett", "annet", "anne", "ann", "an", "a", "",
                                 "5", "55", "555", "555-", "555-0", "555-01", "555-0", "555-", "555", "55", "5", ""};

// The loader takes no arguments, so the book reaches it through this global, which must be filled
// before the view asks for it.
QList<DeviceContact> g_book;
QCoro::Task<DeviceAddressBookResult> loadBook() { co_return DeviceAddressBookResult{true, g_book, {}}; }

void BM_DeviceViewKeystroke(benchmark::State& state) {
  g_book = addressBook();
  QWidget host;
  AppLocalizationsScope::install(&host, AppLocale::language(QStringLiteral("en")));
  auto* view = new DeviceContactsView([] { return loadBook(); }, &host);
  host.resize(420, 700);
  view->resize(420, 700);
  // The loop below runs the event loop until the view has left its loading state, which keeps the
  // loading out of the timed iterations.
  host.show();
  while (view->state() == DeviceContactsView::State::loading) QCoreApplication::processEvents();
  int i = 0;
  qint64 shown = 0;
  for (auto _ : state) {
    view->setQuery(kKeystrokes[i++ % kKeystrokes.size()]);
    // Item views put off their layout until the event loop runs. Nothing runs it between
    // iterations, so the layout is forced here to be part of the measured time.
    view->list()->doItemsLayout();
    shown += view->shown().size();
  }
  benchmark::DoNotOptimize(shown);
  state.counters["entries"] = double(view->entries().size());
}
BENCHMARK(BM_DeviceViewKeystroke)->Unit(benchmark::kMillisecond);

void BM_FilterOnly(benchmark::State& state) {
  const QList<DeviceContact> book = addressBook();
  int i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(filterDeviceContacts(book, kKeystrokes[i++ % kKeystrokes.size()]));
}
BENCHMARK(BM_FilterOnly)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Widgets need the application object first. It also takes Qt's own options out of argc and argv
  // before the benchmark library reads the rest.
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
