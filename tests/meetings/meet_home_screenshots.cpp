// Pictures of the Meetings tab for a person to look at (not a test): the running root signed in
// to the tenant simulator, with one meeting running and one ended, shows the meetings home in
// the light and the dark theme. Run by tests/meetings/take-home-screenshots.
#include <QApplication>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>

#include "platform/preferences.h"
#include "tesmo_desktop/app/main_app.h"
#include "tesmo_desktop/core/desktop/theme_service.h"
#include "tesmo_desktop/core/desktop/window_manager.h"
#include "tesmo_desktop/core/meet/meet_service.h"
#include "tesmo_desktop/features/home/screens/main_layout_v2.h"
#include "tesmo_desktop/features/meetings/screens/meet_screen.h"
#include "tesmo_meet/src/home/meet_history_screen.h"
#include "tesmo_meet/src/home/meet_home_view.h"
#include "tesmo_meet/src/room/meet_home_lobby_view.h"
#include "tesmo_meet/src/room/meet_lobby_views.h"
#include "tests/support/screenshot_program.h"
#include "tests/support/signed_in_root.h"
#include "tests/support/sim_session.h"
#include "tests/support/test_env.h"

using namespace tesmo;
using namespace tesmo::meet;
using testenv::Sim;

int main(int argc, char** argv) {
  testenv::setSimEnvironmentDefaults();
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("tesmo-desktop"));
  const QString out = testenv::startScreenshotRun();
  testenv::resetStores();
  Sim::reset();
  testenv::signInToSim();
  auto& prefs = platform::Preferences::instance();
  prefs.setString(QStringLiteral("sip_domain"), testenv::simHost() + QStringLiteral(":8443"));
  QMainWindow window;
  window.resize(1280, 820);
  QtWindowManager wm(&window);
  auto app = std::make_unique<MainApp>(&window, &wm);
  wm.show();
  if (!QTest::qWaitForWindowExposed(&window)) return 1;
  testenv::waitUntil([&] { return app->isHomeReady(); });
  testenv::showShell(*app);
  if (!testenv::waitUntil([] { return testenv::topNavLayout() != nullptr; })) return 1;
  prefs.setString(QStringLiteral("first_name"), QStringLiteral("Alice"));
  prefs.setString(QStringLiteral("last_name"), QStringLiteral("Archer"));
  prefs.setString(QStringLiteral("user_email"), QStringLiteral("alice@tenant.example"));

  // One meeting running, one over.
  const auto api = testenv::run(app->services().meet->api());
  if (!api) return 1;
  const auto running = testenv::run(api->createRoom(QStringLiteral("Weekly sales sync"), QStringLiteral("instant"), {}, {}));
  const auto over = testenv::run(api->createRoom(QStringLiteral("Design review"), QStringLiteral("instant"), {}, {}));
  if (!running.ok() || !over.ok()) return 1;
  testenv::run(api->hostToken(running->meetingId));
  testenv::run(api->hostToken(over->meetingId));
  testenv::run(api->endMeeting(over->meetingId));

  // The lobby's preview on the test devices, with the camera on.
  app->services().meet->setMediaDevices(std::shared_ptr<MeetDeviceCatalog>(MeetTestDeviceCatalog::withDefaults()));
  MainLayoutV2* layout = testenv::topNavLayout();
  layout->onNavTap(NavPage::meet);
  auto screen = [&] { return qobject_cast<MeetScreen*>(layout->meetLayer()); };
  if (!testenv::waitUntil([&] { return screen() && screen()->view() == MeetScreen::View::home; }, std::chrono::seconds(15)))
    return 1;
  MeetHomeView* home = screen()->homeView();
  testenv::waitUntil([&] { return home->activeMeetingRow(running->meetingId) != nullptr; });
  if (auto* load = home->findChild<QPushButton*>(QStringLiteral("meetHistoryLoad"))) load->click();
  testenv::waitUntil([&] { return screen()->home()->historyLoaded(); });
  if (MeetHomeLobbyView* lobby = screen()->lobbyView()) {
    testenv::waitUntil([&] { return lobby->lobby()->media() != nullptr; });
    testenv::run(lobby->lobby()->setCamera(true));
    testenv::waitUntil([&] { return lobby->preview()->picture() != nullptr; });
  }
  auto* theme = app->services().theme;
  theme->setThemeMode(ThemeMode::light);
  QTest::qWait(1500);
  testenv::saveScreen(out, QStringLiteral("meet-home-light"));
  theme->setThemeMode(ThemeMode::dark);
  QTest::qWait(1500);
  testenv::saveScreen(out, QStringLiteral("meet-home-dark"));
  // A finished meeting's history: its chat, then its whiteboard, in both themes.
  Q_EMIT home->historyEntryChosen(QStringLiteral("wks-sync-apr"));
  MeetHistoryScreen* history = nullptr;
  if (testenv::waitUntil([&] { return (history = screen()->historyPage()) != nullptr; })) {
    using S = MeetHistoryScreen::Section;
    testenv::waitUntil([&] { return history->loaded(S::chat) && history->loaded(S::whiteboard); });
    for (const ThemeMode mode : {ThemeMode::dark, ThemeMode::light}) {
      theme->setThemeMode(mode);
      const QString suffix = mode == ThemeMode::dark ? QStringLiteral("-dark") : QStringLiteral("-light");
      history->tabs()->setCurrentWidget(history->sectionPage(S::chat));
      QTest::qWait(1200);
      testenv::saveScreen(out, QStringLiteral("meet-history-chat") + suffix);
      history->tabs()->setCurrentWidget(history->sectionPage(S::whiteboard));
      QTest::qWait(800);
      testenv::saveScreen(out, QStringLiteral("meet-history-board") + suffix);
    }
  }
  app.reset();
  return 0;
}
