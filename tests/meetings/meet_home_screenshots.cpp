// Pictures of the Meetings tab for a person to look at (not a test): the running root signed in
// to the tenant simulator, with one meeting running and one ended, shows the meetings home in
// the light and the dark theme. Run by tests/meetings/take-home-screenshots.
#include <QApplication>
#include <QJsonObject>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include "platform/preferences.h"
#include "tesmo_desktop/app/main_app.h"
#include "tesmo_desktop/core/desktop/language_service.h"
#include "tesmo_desktop/core/desktop/theme_service.h"
#include "tesmo_desktop/core/desktop/window_manager.h"
#include "tesmo_desktop/core/meet/meet_service.h"
#include "tesmo_desktop/features/home/screens/main_layout_v2.h"
#include "tesmo_desktop/features/meetings/screens/meet_screen.h"
#include "tesmo_meet/src/home/meet_history_screen.h"
#include "tesmo_meet/src/core/meet_credential_provider.h"
#include "tesmo_meet/src/core/tesmo_meet_client.h"
#include "tesmo_meet/src/core/tesmo_meet_config.h"
#include "tesmo_meet/src/home/meet_home_state.h"
#include "tesmo_meet/src/home/meet_home_view.h"
#include "tesmo_meet/src/home/meet_waiting_view.h"
#include "tesmo_meet/src/home/meet_waiting_preview.h"
#include "tesmo_meet/src/home/meet_home_lobby_view.h"
#include "tesmo_meet/src/home/meet_lobby_views.h"
#include "tesmo_meet/src/views/meet_lobby_page.h"
#include "tests/support/screenshot_program.h"
#include "tests/support/signed_in_root.h"
#include "tests/support/sim_session.h"
#include "tests/support/test_env.h"

using namespace tesmo;
using namespace tesmo::meet;
using testenv::Sim;

namespace {

// Bob's own client: he hosts the meeting Alice asks to join.
class BobsToken : public MeetCredentialProvider {
 public:
  // Gives the same fixed token whatever the flag says. The simulator accepts it because main
  // registers it for the user bob before this client makes its first call.
  QCoro::Task<std::optional<QString>> accessToken(bool) override { co_return std::optional<QString>(QStringLiteral("tk-bob")); }
};

}  // namespace

// Returns 1 when the window, the shell, the meeting service, the two meetings or the meetings home
// do not come up. The later waits only give slow parts time to arrive: when one runs out, the run
// goes on to the next picture or skips that section, and still returns 0.
int main(int argc, char** argv) {
  testenv::setSimEnvironmentDefaults();
  QApplication application(argc, argv);
  // Qt builds per-application storage paths from this name, so it is set before the stores are
  // reset and before the root is built.
  QApplication::setApplicationName(QStringLiteral("tesmo-desktop"));
  const QString out = testenv::startScreenshotRun();
  // The local stores and the simulator are emptied before the sign-in, so that the session made
  // here is still there when MainApp is built below.
  testenv::resetStores();
  Sim::reset();
  testenv::signInToSim();
  auto& prefs = platform::Preferences::instance();
  prefs.setString(QStringLiteral("sip_domain"), testenv::simHost() + QStringLiteral(":8443"));
  QMainWindow window;
  window.resize(1280, 820);
  QtWindowManager wm(&window);
  // Held by pointer so that the end of main can destroy the root at a chosen moment, while the
  // window and the window manager it points to still exist.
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
  // Both rooms get a host token, but only the second is ended. That leaves "Weekly sales sync" as
  // the running meeting whose row is waited for below.
  testenv::run(api->hostToken(running->meetingId));
  testenv::run(api->hostToken(over->meetingId));
  testenv::run(api->endMeeting(over->meetingId));

  // The lobby's preview on the test devices, with the camera on.
  app->services().meet->setMediaDevices(std::shared_ptr<MeetDeviceCatalog>(MeetTestDeviceCatalog::withDefaults()));
  MainLayoutV2* layout = testenv::topNavLayout();
  layout->onNavTap(NavPage::meet);
  // Looks the screen up anew at each use, because the layer may not be there until the navigation
  // has taken effect. The cast gives null for a missing layer, hence the check before view() is
  // read.
  auto screen = [&] { return qobject_cast<MeetScreen*>(layout->meetLayer()); };
  if (!testenv::waitUntil([&] { return screen() && screen()->view() == MeetScreen::View::home; }, std::chrono::seconds(15)))
    return 1;
  MeetHomeView* home = screen()->homeView();
  testenv::waitUntil([&] { return home->activeMeetingRow(running->meetingId) != nullptr; });
  // The history list is not there until it is asked for, so the button is pressed as a person
  // would press it. The wait after it keeps a half-loaded list out of the pictures.
  if (auto* load = home->findChild<QPushButton*>(QStringLiteral("meetHistoryLoad"))) load->click();
  testenv::waitUntil([&] { return screen()->home()->historyLoaded(); });
  // The steps depend on one another: the lobby needs its media before the camera can be switched
  // on, and a first picture exists only some time after that. Without the last wait the preview
  // could be photographed empty.
  if (MeetHomeLobbyView* lobby = screen()->lobbyView()) {
    testenv::waitUntil([&] { return lobby->lobby()->media() != nullptr; });
    testenv::run(lobby->lobby()->setCamera(true));
    testenv::waitUntil([&] { return lobby->preview()->picture() != nullptr; });
  }
  auto* theme = app->services().theme;
  theme->setThemeMode(ThemeMode::light);
  // QTest::qWait keeps the event loop running, so the restyling and repainting that follow the
  // theme change are done before the screen is saved. A plain sleep would block them.
  QTest::qWait(1500);
  testenv::saveScreen(out, QStringLiteral("meet-home-light"));
  theme->setThemeMode(ThemeMode::dark);
  QTest::qWait(1500);
  testenv::saveScreen(out, QStringLiteral("meet-home-dark"));
  // The narrow window, both themes, then in German.
  window.resize(920, 660);
  // The loop ends on dark and the language change after it leaves the theme alone, so the German
  // picture of the narrow home is a dark one.
  for (const ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
    theme->setThemeMode(mode);
    QTest::qWait(1500);
    testenv::saveScreen(out, QStringLiteral("meet-home-narrow") + (mode == ThemeMode::dark ? QStringLiteral("-dark") : QStringLiteral("-light")));
  }
  app->services().language->setLocale(AppLocale::language(QStringLiteral("de")));
  QTest::qWait(1500);
  testenv::saveScreen(out, QStringLiteral("meet-home-narrow-de"));
  app->services().language->setLocale(AppLocale::language(QStringLiteral("en")));
  window.resize(1280, 820);
  // A finished meeting's history: its chat, then its whiteboard, in both themes.
  Q_EMIT home->historyEntryChosen(QStringLiteral("wks-sync-apr"));
  // Filled in by the condition of the wait below. It stays null when the page does not open in
  // time, and the history pictures are then skipped.
  MeetHistoryScreen* history = nullptr;
  if (testenv::waitUntil([&] { return (history = screen()->historyPage()) != nullptr; })) {
    using S = MeetHistoryScreen::Section;
    // Both sections are waited for before the loop, because each round shows the two tabs in turn
    // and waits only for painting, not for data.
    testenv::waitUntil([&] { return history->loaded(S::chat) && history->loaded(S::whiteboard); });
    for (const ThemeMode mode : {ThemeMode::dark, ThemeMode::light}) {
      theme->setThemeMode(mode);
      const QString suffix = mode == ThemeMode::dark ? QStringLiteral("-dark") : QStringLiteral("-light");
      history->tabs()->setCurrentWidget(history->sectionPage(S::chat));
      // This wait covers the theme change as well as the change of tab; the shorter one further
      // down follows a change of tab alone.
      QTest::qWait(1200);
      testenv::saveScreen(out, QStringLiteral("meet-history-chat") + suffix);
      history->tabs()->setCurrentWidget(history->sectionPage(S::whiteboard));
      QTest::qWait(800);
      testenv::saveScreen(out, QStringLiteral("meet-history-board") + suffix);
    }
    // The history page has to be gone before the join below, which works on the fields and the
    // button of the home again.
    if (auto* back = history->findChild<QPushButton*>(QStringLiteral("meetHistoryBack"))) back->click();
    testenv::waitUntil([&] { return screen()->historyPage() == nullptr; });
  }

  // The waiting room: Alice asks to join Bob's meeting with her camera on.
  Sim::call("POST", QStringLiteral("/__sim/meet/provider-token"), {{"username", "bob"}, {"token", "tk-bob"}});
  // Points at the same simulator host as Alice's session, so that a room Bob creates can be found
  // from her home.
  const auto bobConfig = TesmoMeetConfig::create(QUrl(QStringLiteral("https://%1:8443/meet/api/v1").arg(testenv::simHost())));
  auto bob = std::make_shared<TesmoMeetClient>(std::get<TesmoMeetConfig>(bobConfig), std::make_shared<BobsToken>());
  const auto bobs = testenv::run(bob->createRoom(QStringLiteral("Bob's review"), QStringLiteral("instant"), {}, {}));
  // Bob's room needs both a successful creation and a host token. If either fails, the waiting
  // room pictures are left out and the program still ends normally.
  if (bobs.ok() && testenv::run(bob->hostToken(bobs->meetingId)).ok()) {
    // Announced as a webinar that starts in 45 minutes.
    Sim::call("POST", QStringLiteral("/__sim/meet/room-lobby"),
              {{"meetingId", bobs->meetingId},
               {"lobby", QJsonObject{{"kind", "webinar"}, {"presenterName", "Bob Baker"}, {"timezone", "Europe/Berlin"},
                                     {"banner", true}, {"photo", true}}},
               {"startsInMs", 45 * 60 * 1000},
               {"offsetMinutes", 60}});
    screen()->home()->setCameraOn(true);
    screen()->home()->setMode(MeetHomeMode::join);
    home->linkField()->setText(QStringLiteral("https://%1:8443/meet/m/%2").arg(testenv::simHost(), bobs->meetingId));
    // QPushButton::click() does nothing on a disabled button, so the click waits until the typed
    // link has made the button usable.
    testenv::waitUntil([&] { return home->primaryButton()->isVisible() && home->primaryButton()->isEnabled(); });
    home->primaryButton()->click();
    // Set inside the condition below, which also asks for visibility: a view that exists but is
    // not yet shown does not end the wait.
    MeetWaitingView* waiting = nullptr;
    if (testenv::waitUntil([&] { return (waiting = screen()->findChild<MeetWaitingView*>()) && waiting->isVisible(); },
                           std::chrono::seconds(15))) {
      // The cast gives null when the column is of another type; the wait for a camera picture is
      // then skipped and the pictures are taken without it.
      if (auto* column = qobject_cast<MeetWaitingPreview*>(waiting->previewColumn()))
        testenv::waitUntil([&] { return column->preview()->picture() != nullptr; }, std::chrono::seconds(15));
      for (const ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
        theme->setThemeMode(mode);
        QTest::qWait(1500);
        testenv::saveScreen(out, QStringLiteral("meet-waiting") + (mode == ThemeMode::dark ? QStringLiteral("-dark") : QStringLiteral("-light")));
      }
      // The narrow window: the heading above the preview, the card under it; then in German.
      window.resize(920, 660);
      for (const ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
        theme->setThemeMode(mode);
        QTest::qWait(1500);
        testenv::saveScreen(out, QStringLiteral("meet-waiting-narrow") + (mode == ThemeMode::dark ? QStringLiteral("-dark") : QStringLiteral("-light")));
        // Scrolled down to the card.
        QScrollBar* bar = waiting->lobbyLayout()->verticalScrollBar();
        // The maximum is read after the resize and the wait above, so it belongs to the narrow
        // layout; read earlier it could still be that of the wide window.
        bar->setValue(bar->maximum());
        QTest::qWait(500);
        testenv::saveScreen(out, QStringLiteral("meet-waiting-narrow-card") + (mode == ThemeMode::dark ? QStringLiteral("-dark") : QStringLiteral("-light")));
        // Back to the top, so that the next round, and the German picture after the loop, start at
        // the heading again.
        bar->setValue(0);
      }
      app->services().language->setLocale(AppLocale::language(QStringLiteral("de")));
      QTest::qWait(1500);
      testenv::saveScreen(out, QStringLiteral("meet-waiting-narrow-de"));
      // The scroll range is read afresh because the German texts can make the content taller or
      // shorter than the English ones.
      waiting->lobbyLayout()->verticalScrollBar()->setValue(waiting->lobbyLayout()->verticalScrollBar()->maximum());
      QTest::qWait(500);
      testenv::saveScreen(out, QStringLiteral("meet-waiting-narrow-card-de"));
      app->services().language->setLocale(AppLocale::language(QStringLiteral("en")));
      window.resize(1280, 820);
      waiting->cancelButton()->click();
      // Leaving the waiting room takes some turns of the event loop; the root is destroyed only
      // after the view is gone or the wait has run out.
      testenv::waitUntil([&] { return screen()->findChild<MeetWaitingView*>() == nullptr; });
    }
  }
  // Destroys the root here, while the window, the window manager and QApplication are still alive,
  // instead of leaving it to the order in which the locals go out of scope.
  app.reset();
  return 0;
}
