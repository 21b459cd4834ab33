// Pictures of the agent desk for a person to look at (not a test): the running root signed in
// to the tenant simulator with a directory of 2,000 colleagues and 40 lamp keys, the BLF grid
// with a ringing lamp, the status panel (also in German) and its "Set Status" sheet, and the
// team directory, each in the light and the dark theme. Run by tests/presence/take-screenshots
// (Xvfb and the simulator). Argument: OUT-DIR.
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QMainWindow>
#include <QTest>
#include <cstdio>

#include "platform/preferences.h"
#include "tesmo_desktop/app/app_frame.h"
#include "tesmo_desktop/app/main_app.h"
#include "tesmo_desktop/app/navigator.h"
#include "tesmo_desktop/core/desktop/language_service.h"
#include "tesmo_desktop/core/desktop/theme_service.h"
#include "tesmo_desktop/core/desktop/window_manager.h"
#include "tesmo_desktop/core/desktop/window_mode_service.h"
#include "tesmo_desktop/core/realtime/socket_service.h"
#include "tesmo_desktop/core/telephony/sip_service.h"
#include "tesmo_desktop/features/aux_codes/services/aux_code_service.h"
#include "tesmo_desktop/features/aux_codes/widgets/aux_code_dropdown.h"
#include "tesmo_desktop/features/blf/models/blf_grid_model.h"
#include "tesmo_desktop/features/blf/screens/blf_screen.h"
#include "tesmo_desktop/features/blf/services/blf_service.h"
#include "tesmo_desktop/features/home/screens/main_layout_v2.h"
#include "tesmo_desktop/features/shell/models/nav_destination.h"
#include "tesmo_desktop/features/shell/screens/app_shell.h"
#include "tesmo_desktop/features/shell/widgets/sidebar_nav.h"
#include "tests/support/screenshot_program.h"
#include "tests/support/signed_in_root.h"
#include "tests/support/sim_session.h"
#include "tests/support/test_env.h"

using namespace tesmo;
using testenv::Sim;

namespace {

// Set once in main() before the first picture is taken; shot() builds each file path from it.
QString outDir;
// Points at the window on main()'s stack and owns nothing. It has to be set before shot() or
// visible() runs, because both use it without a check.
QMainWindow* mainWindow = nullptr;

// Grabs the whole main window into OUT-DIR as a PNG. A failed save is only printed as NOT SAVED:
// the run goes on and the exit code stays 0, so the output has to be read.
void shot(const QString& name) {
  // Callers switch the theme and call shot() straight away. Waiting until no themeCrossFade widget
  // is left keeps the picture from showing a mix of both themes.
  testenv::waitUntil([] { return !MainApp::frame()->findChild<QWidget*>(QStringLiteral("themeCrossFade")); });
  // qWait keeps the event loop running, so pending layouts, repaints and short animations can
  // finish before the grab.
  QTest::qWait(500);
  const QString path = QDir(outDir).filePath(name + QStringLiteral(".png"));
  const bool saved = mainWindow->grab().save(path);
  std::printf("%s %s\n", saved ? "saved" : "NOT SAVED", qPrintable(path));
  std::fflush(stdout);
}

// Finds the first T under the main window that is on screen, at any depth; without a name, every T
// is considered. The result is null when there is none, which lets the waits below use it as their
// condition.
template <typename T = QWidget>
T* visible(const QString& name = {}) {
  for (T* w : mainWindow->findChildren<T*>(name)) {
    // isVisible() is false when a parent is hidden, so a widget on a page that is not showing is
    // passed over even if it was never hidden itself.
    if (w->isVisible()) return w;
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  // Comes before QApplication because Qt reads its environment variables while that object is
  // constructed.
  testenv::setSimEnvironmentDefaults();
  QApplication app(argc, argv);
  outDir = testenv::startScreenshotRun();
  Sim::reset();
  // Seeded before signing in, so the directory is there when the root starts. The 40 keys must
  // match the count waited for below.
  Sim::call("POST", "/__sim/presence/directory", {{"size", 2000}, {"keys", 40}});
  testenv::signInToSim();

  QMainWindow window;
  mainWindow = &window;
  QtWindowManager wm(&window);
  // Declared after the window and its manager, so it is destroyed before them and its pointers to
  // both stay valid for its whole life.
  auto root = std::make_unique<MainApp>(&window, &wm);
  window.resize(WindowModeService::kNavSize);
  window.show();
  QTest::qWaitForWindowExposed(&window);
  SipService* sip = root->services().sipService;
  testenv::registerWithSim(sip);
  testenv::showShell(*root);
  testenv::waitUntil([&] { return root->services().blf->entries().size() == 40; }, std::chrono::seconds(20));
  // The pushes below travel over this channel, so it has to be up before the first one is sent.
  testenv::waitUntil([&] { return root->services().socket->isConnected(); }, std::chrono::seconds(15));
  ThemeService* theme = root->services().theme;

  // The BLF tab with lamps changed by the channel: one card rings, some agents took a status.
  Q_EMIT visible<SidebarNav>()->selectPage(NavPage::blf);
  // Asks the simulator to send one channel event; the payload becomes the single element of the
  // args array.
  auto push = [](const QString& event, const QJsonValue& payload) {
    Sim::call("POST", "/__sim/socket/push", {{"event", event}, {"args", QJsonArray{payload}}});
  };
  push("ringProgress", QJsonObject{{"row_count", 1}, {"rows", QJsonArray{QJsonObject{{"cid_num", "+4930777"}, {"dest", "2004"}}}}});
  push("status", QJsonObject{{"extension", "2001"}, {"auxcode", "Lunch"}});
  push("status", QJsonObject{{"extension", "2006"}, {"status", "0"}});
  // The request to the simulator and the service's reaction are separate steps, so the picture
  // waits until the service itself reports 2004 as ringing.
  testenv::waitUntil([&] { return root->services().blf->ringing().contains("2004"); });
  shot(QStringLiteral("blf-grid-light"));
  theme->setThemeMode(ThemeMode::dark);
  shot(QStringLiteral("blf-grid-dark"));
  // Each section puts the light theme back, because the next one takes its first picture without
  // setting a theme.
  theme->setThemeMode(ThemeMode::light);

  // The status panel and its "Set Status" sheet.
  auto* pill = visible<AuxCodeDropdown>();
  // Without a status pill on screen, both status sections are skipped and the run carries on with
  // the favourites.
  if (pill) {
    QTest::mouseClick(pill, Qt::LeftButton);
    testenv::waitUntil([] { return visible<AuxCodePanel>() != nullptr; });
    shot(QStringLiteral("status-panel-light"));
    theme->setThemeMode(ThemeMode::dark);
    shot(QStringLiteral("status-panel-dark"));
    theme->setThemeMode(ThemeMode::light);
    if (auto* chip = visible<QAbstractButton>(QStringLiteral("auxGlobalChip"))) QTest::mouseClick(chip, Qt::LeftButton);
    testenv::waitUntil([] { return visible<AuxStatusSheet>() != nullptr; });
    shot(QStringLiteral("status-sheet-light"));
    theme->setThemeMode(ThemeMode::dark);
    shot(QStringLiteral("status-sheet-dark"));
    theme->setThemeMode(ThemeMode::light);
    // The sheet was opened from the panel, so it is closed first; the short wait lets it go before
    // the panel gets its own Escape.
    QTest::keyClick(visible<AuxStatusSheet>(), Qt::Key_Escape);
    QTest::qWait(200);
    if (auto* panel = visible<AuxCodePanel>()) QTest::keyClick(panel, Qt::Key_Escape);
  }

  // The status panel in German, at the window's size and at the smallest.
  if (pill) {
    root->services().language->setLocale(AppLocale::language(QStringLiteral("de")));
    testenv::waitUntil([&] { return root->services().language->languageCode() == QLatin1String("de"); });
    // The panel is closed and opened again for each size, so it is laid out for the new window
    // rather than carried over from the old one.
    for (const QSize size : {WindowModeService::kNavSize, WindowModeService::kNavMinimum}) {
      window.resize(size);
      QTest::qWait(300);
      QTest::mouseClick(visible<AuxCodeDropdown>(), Qt::LeftButton);
      testenv::waitUntil([] { return visible<AuxCodePanel>() != nullptr; });
      // The width keeps the two sizes from overwriting each other: a width of 800 would give
      // status-panel-de-800-light.png.
      const QString name = QStringLiteral("status-panel-de-%1").arg(size.width());
      shot(name + QStringLiteral("-light"));
      theme->setThemeMode(ThemeMode::dark);
      shot(name + QStringLiteral("-dark"));
      theme->setThemeMode(ThemeMode::light);
      if (auto* panel = visible<AuxCodePanel>()) QTest::keyClick(panel, Qt::Key_Escape);
      // The next pass waits for a visible panel, and one still closing would satisfy that wait too
      // early.
      testenv::waitUntil([] { return visible<AuxCodePanel>() == nullptr; });
    }
    // English and the normal size come back here, since the remaining pictures are meant to match
    // the first ones.
    root->services().language->setLocale(AppLocale::language(QStringLiteral("en")));
    window.resize(WindowModeService::kNavSize);
  }

  // The favourites block on the home page and the team directory it opens.
  Q_EMIT visible<SidebarNav>()->selectPage(NavPage::dashboard);
  // The page fills in after the switch; this button is both the sign that the block is there and
  // the target of the next click.
  testenv::waitUntil([] { return visible<QAbstractButton>(QStringLiteral("favoritesAll")) != nullptr; });
  shot(QStringLiteral("favorites-light"));
  QTest::mouseClick(visible<QAbstractButton>(QStringLiteral("favoritesAll")), Qt::LeftButton);
  testenv::waitUntil([] { return visible<QWidget>(QStringLiteral("teamDirectory")) != nullptr; });
  shot(QStringLiteral("team-directory-light"));
  theme->setThemeMode(ThemeMode::dark);
  shot(QStringLiteral("team-directory-dark"));
  // Ends the SIP connection while the root that owns the service is still alive; the root goes
  // when main() returns.
  sip->disconnect();
  return 0;
}
