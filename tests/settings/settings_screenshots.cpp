// Pictures of the Settings page and each of its dialogs, light and dark, of the signed-in
// program against the tenant simulator; for a person to look at (tests/settings/take-screenshots
// runs it under Xvfb). Not a test.
#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QTest>

#include "platform/preferences.h"
#include "tesmo_desktop/app/app_frame.h"
#include "tesmo_desktop/app/main_app.h"
#include "tesmo_desktop/app/navigator.h"
#include "tesmo_desktop/core/desktop/theme_service.h"
#include "tesmo_desktop/core/desktop/window_manager.h"
#include "tesmo_desktop/core/desktop/window_mode_service.h"
#include "tesmo_desktop/core/session/deep_link_service.h"
#include "tesmo_desktop/core/telephony/sip_service.h"
#include "tesmo_desktop/core/widgets/app_icon.h"
#include "tesmo_desktop/features/home/screens/main_layout_v2.h"
#include "tesmo_desktop/features/settings/screens/changelog_screen.h"
#include "tesmo_desktop/features/settings/screens/settings_screen.h"
#include "tesmo_desktop/features/settings/widgets/keybindings_dialog.h"
#include "tesmo_desktop/features/settings/widgets/settings_kit.h"
#include "tesmo_desktop/features/settings/widgets/update_dialog.h"
#include "tesmo_desktop/features/shell/models/nav_destination.h"
#include "tesmo_desktop/features/shell/screens/app_shell.h"
#include "tests/support/screenshot_program.h"
#include "tests/support/signed_in_root.h"
#include "tests/support/test_env.h"

using namespace tesmo;
using testenv::Sim;

namespace {

QString outDir;
// Points at the window on main's stack; it and outDir must be set before the first shot(), which
// uses both unchecked.
QMainWindow* mainWindow = nullptr;

// Keeps handling events for at least ms milliseconds, so timers, painting and replies go on; a
// plain sleep would freeze the window being photographed.
void settle(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

void shot(const QString& name) {
  // Gives a dialog or page opened just before the call time to be laid out and painted; grab()
  // then renders the window with its child widgets.
  settle(400);
  mainWindow->grab().save(outDir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// Searches from the top of the navigator down, so a page pushed over the shell doesn't hide it.
// The result is null without a shell, and also when the shell's layout is of another type.
MainLayoutV2* layout() {
  Navigator* nav = MainApp::navigatorKey();
  for (int i = nav->count() - 1; i >= 0; --i) {
    if (auto* s = qobject_cast<AppShell*>(nav->widget(i))) return qobject_cast<MainLayoutV2*>(s->layout());
  }
  return nullptr;
}

// Needs a signed-in layout, since layout() is used unchecked here.
SettingsScreen* settingsPage() {
  layout()->onNavTap(NavPage::settings);
  settle(300);
  // The layout may hold hidden settings pages too, so only a visible one counts.
  for (auto* s : layout()->findChildren<SettingsScreen*>()) {
    if (s->isVisible()) return s;
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  // Comes before QApplication because Qt reads environment variables while that object is
  // constructed.
  testenv::setSimEnvironmentDefaults();
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("tesmo-desktop"));
  QApplication::setApplicationVersion(QStringLiteral(TESMO_APP_VERSION));
  outDir = testenv::startScreenshotRun();
  // Stored before MainApp is built, so the program already starts with this theme mode.
  platform::Preferences::instance().setInt(ThemeService::kThemeModeKey, 1);
  QApplication::setWindowIcon(applicationIcon());
  QMainWindow window;
  mainWindow = &window;
  QtWindowManager wm(&window);
  wm.setSize(WindowModeService::kNavSize);
  // Declared after window and wm, whose addresses it takes, and so destroyed before them.
  auto root = std::make_unique<MainApp>(&window, &wm);
  wm.show();
  if (!QTest::qWaitForWindowExposed(&window)) return 1;
  settle(1000);

  testenv::signInByLink(*root, QStringLiteral("tok-shots"));
  testenv::waitUntil([] { return layout() != nullptr; }, std::chrono::seconds(20));
  settle(1500);
  shot(QStringLiteral("00-changelog-banner-light"));

  ThemeService* theme = root->services().theme;
  // The order here numbers the pictures: audio is 02 and bugReport 10, which leaves 11 for What's
  // New and 12 for the update dialog.
  const QStringList tiles{"audio", "notifications", "appearance", "keyBindings", "language",
                          "dialPrefix", "emergency", "about", "bugReport"};
  for (const QString& mode : {QStringLiteral("light"), QStringLiteral("dark")}) {
    theme->setThemeMode(mode == QLatin1String("dark") ? ThemeMode::dark : ThemeMode::light);
    settle(600);
    SettingsScreen* page = settingsPage();
    if (!page) return 1;
    shot(QStringLiteral("01-settings-%1").arg(mode));
    int n = 2;
    for (const QString& tile : tiles) {
      // Emitting the signal directly opens the tile without needing a mouse position or scrolling
      // it into view.
      emit page->tile(tile)->clicked();
      if (tile == QLatin1String("keyBindings")) {
        if (auto* keys = page->openDialog()->findChild<KeyBindingsModalContent*>()) {
          // Recording has to start first, so that the key press below is taken as the new binding.
          keys->tapRow(KeyBindingAction::mute);
          QTest::keyClick(window.windowHandle(), Qt::Key_H);  // held by Toggle Hold: the conflict banner
        }
      }
      // The number is padded to two digits so files sort in order: n = 5 in the dark round gives
      // 05-keyBindings-dark.
      shot(QStringLiteral("%1-%2-%3").arg(n++, 2, 10, QLatin1Char('0')).arg(tile, mode));
      // Closes the dialog before the next tile is opened; the check allows for a tile that leaves
      // none open.
      if (page->openDialog()) page->openDialog()->reject();
      settle(200);
    }
    emit page->tile(QStringLiteral("whatsNew"))->clicked();
    shot(QStringLiteral("%1-whats-new-%2").arg(n++, 2, 10, QLatin1Char('0')).arg(mode));
    // Takes the What's New page off the navigator, so it doesn't cover the next round's pictures.
    MainApp::navigatorKey()->pop();
    UpdateInfo info;
    info.version = QStringLiteral("9.3.0");
    info.critical = true;
    info.releaseNotes = QStringLiteral("Fixes a security problem in call transfer.");
    info.macos = QStringLiteral("https://%1:8443/downloads/tesmo-9.3.0.deb").arg(testenv::simHost());
    // Owned by the window through its parent, so it outlives the dialog that uses it.
    auto* updates = new UpdateService({}, &window);
    UpdateDialog* dialog = UpdateDialog::showFor(&window, info, updates);
    shot(QStringLiteral("%1-update-dialog-%2").arg(n++, 2, 10, QLatin1Char('0')).arg(mode));
    dialog->done(0);
    dialog->deleteLater();
  }
  // Disconnects while root still owns its services; the service pointer can be null.
  if (root->services().sipService) root->services().sipService->disconnect();
  return 0;
}
