// Screenshots of the whole screen for a person to look at (not a test): the running root
// under a real window manager, signed in to the tenant simulator, in the light, dark and
// system theme before and after live switches, in both layouts, with the sheets and a call
// from the far party. Run by scripts/screenshot-frame, which starts Xvfb, openbox and the
// simulator. Arguments: OUT-DIR, and "dark-start" or "compact-start" to only show the login
// screen of a program that starts in the dark theme or in the compact window.
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include "platform/preferences.h"
#include "tesmo_desktop/app/app_frame.h"
#include "tesmo_desktop/app/main_app.h"
#include "tesmo_desktop/app/navigator.h"
#include "tesmo_desktop/core/desktop/theme_service.h"
#include "tesmo_desktop/core/desktop/window_manager.h"
#include "tesmo_desktop/core/desktop/window_mode_service.h"
#include "tesmo_desktop/core/telephony/sip_service.h"
#include "tesmo_desktop/core/widgets/app_icon.h"
#include "tesmo_desktop/features/call/screens/call_screen.h"
#include "tesmo_desktop/features/home/screens/main_layout.h"
#include "tesmo_desktop/features/shell/screens/app_shell.h"
#include "tesmo_desktop/features/shell/widgets/connection_pill.h"
#include "tesmo_desktop/features/shell/widgets/title_bar.h"
#include "tesmo_desktop/features/supervisor/services/supervisor_service.h"
#include "tests/support/screenshot_program.h"
#include "tests/support/sip_far_party.h"
#include "tests/support/test_env.h"

using namespace tesmo;

namespace {

QString outDir;

void settle(int ms = 400) {
  testenv::waitUntil([] { return !MainApp::frame() || !MainApp::frame()->findChild<QWidget*>(QStringLiteral("themeCrossFade")); });
  QTest::qWait(ms);
}

void shot(const QString& name) {
  settle();
  testenv::saveScreen(outDir, name);
}

template <typename T = QWidget>
T* find(QWidget* root, const QString& name) {
  for (T* w : root->findChildren<T*>(name)) {
    if (w->isVisible()) return w;
  }
  return nullptr;
}

void click(QWidget* w) {
  if (w) QTest::mouseClick(w, Qt::LeftButton);
}

}  // namespace

int main(int argc, char** argv) {
  testenv::setSimEnvironmentDefaults();
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("tesmo-desktop"));
  QApplication::setApplicationDisplayName(QStringLiteral("Tesmo"));
  const QStringList args = app.arguments().mid(1);
  outDir = testenv::startScreenshotRun();
  auto& prefs = platform::Preferences::instance();
  const bool darkStart = args.contains(QStringLiteral("dark-start"));
  const bool compactStart = args.contains(QStringLiteral("compact-start"));
  if (darkStart) prefs.setInt(ThemeService::kThemeModeKey, 2);
  if (compactStart) prefs.setString(WindowModeService::kModeKey, QStringLiteral("dialerOnly"));
  prefs.setStringList(QStringLiteral("saved_login_hosts"),
                      {testenv::simHost(), QStringLiteral("pbx.example.com"), QStringLiteral("tenant.example.org")});

  // The main window as the program sets it up: icon, title, designed size, bottom-right.
  QApplication::setWindowIcon(applicationIcon());
  QMainWindow window;
  QtWindowManager wm(&window);
  wm.setSize(compactStart ? WindowModeService::kCompactSize : WindowModeService::kNavSize);
  wm.setTitle(QStringLiteral("Tesmo"));
  auto root = std::make_unique<MainApp>(&window, &wm);
  wm.alignBottomRight();
  wm.show();
  wm.focus();
  QTest::qWaitForWindowExposed(&window);
  settle(1200);
  AppFrame* frame = MainApp::frame();
  ThemeService* theme = root->services().theme;

  if (darkStart) {
    shot(QStringLiteral("01-login-dark-at-start"));
    return 0;
  }
  if (compactStart) {
    shot(QStringLiteral("01-login-compact-light"));
    theme->setThemeMode(ThemeMode::dark);
    shot(QStringLiteral("01-login-compact-dark-after-switch"));
    return 0;
  }
  shot(QStringLiteral("01-login-light"));
  // The recent hosts under the host field.
  auto* host = find<QLineEdit>(frame, QStringLiteral("loginHostField"));
  host->setFocus();
  host->clear();
  QTest::keyClicks(host, QStringLiteral("e"));
  shot(QStringLiteral("02-login-host-suggestions-light"));
  theme->setThemeMode(ThemeMode::dark);
  shot(QStringLiteral("03-login-host-suggestions-dark-after-switch"));
  theme->setThemeMode(ThemeMode::system);
  shot(QStringLiteral("04-login-system-after-switch"));
  theme->setThemeMode(ThemeMode::light);

  // Sign in as a user would.
  host->setText(testenv::simHost());
  find<QLineEdit>(frame, QStringLiteral("loginUsernameField"))->setText(QStringLiteral("alice"));
  find<QLineEdit>(frame, QStringLiteral("loginPasswordField"))->setText(QStringLiteral("alice-pass"));
  click(find(frame, QStringLiteral("loginSignInButton")));
  testenv::waitUntil([] { return qobject_cast<AppShell*>(MainApp::navigatorKey()->top()) != nullptr; }, std::chrono::seconds(15));
  auto* bar = frame->findChild<TitleBar*>();
  testenv::waitUntil([&] { return bar->hasContent() && bar->pill()->text().startsWith(QStringLiteral("Online")); },
                     std::chrono::seconds(15));
  settle(800);
  shot(QStringLiteral("05-navigation-light"));
  auto* themeToggle = bar->findChild<TitleBarButton*>(QStringLiteral("themeToggle"));
  click(themeToggle);
  shot(QStringLiteral("06-navigation-dark-after-switch"));
  click(find(frame, QStringLiteral("navItem_1")));
  shot(QStringLiteral("07-navigation-calls-dark"));
  click(themeToggle);
  shot(QStringLiteral("08-navigation-calls-system-after-switch"));
  click(themeToggle);  // light
  // Keyboard focus on a sidebar destination.
  QWidget* chat = find(frame, QStringLiteral("navItem_2"));
  chat->setFocus();
  QTest::keyClick(chat, Qt::Key_Tab);
  shot(QStringLiteral("09-navigation-calls-light-focus-ring"));

  // A call from the far party.
  testenv::SipFarParty bob;
  const bool bobUp = bob.start();
  if (bobUp) {
    bob.dial(QStringLiteral("1001"));
    testenv::waitUntil([&] { return find<CallScreen>(frame, QString()) != nullptr; }, std::chrono::seconds(8));
    shot(QStringLiteral("10-navigation-incoming-call-light"));
    click(themeToggle);
    shot(QStringLiteral("11-navigation-incoming-call-dark-after-switch"));
    bob.hangup();
    testenv::waitUntil([&] { return find<CallScreen>(frame, QString()) == nullptr; }, std::chrono::seconds(8));
    click(themeToggle);
    click(themeToggle);  // light
  }
  click(find(frame, QStringLiteral("helpButton")));
  shot(QStringLiteral("12-navigation-help-sheet-light"));
  click(find(&window, QStringLiteral("helpButton")));

  // The compact window.
  root->services().supervisor->loadFromApiData(true);
  root->services().windowMode->toggle(false);
  testenv::waitUntil([] {
    auto* shell = qobject_cast<AppShell*>(MainApp::navigatorKey()->top());
    return shell && qobject_cast<MainLayout*>(shell->layout());
  });
  settle(800);
  shot(QStringLiteral("13-compact-light"));
  click(themeToggle);
  shot(QStringLiteral("14-compact-dark-after-switch"));
  click(find(frame, QStringLiteral("moreButton")));
  shot(QStringLiteral("15-compact-more-sheet-dark"));
  click(find(&window, QStringLiteral("moreManager")));
  shot(QStringLiteral("16-compact-manager-sheet-dark"));
  click(find(frame, QStringLiteral("moreButton")));
  click(themeToggle);  // system
  shot(QStringLiteral("17-compact-system-after-switch"));
  click(themeToggle);  // light
  click(find(frame, QStringLiteral("moreButton")));
  click(find(&window, QStringLiteral("moreBlf")));
  shot(QStringLiteral("18-compact-blf-sheet-light"));
  click(find(frame, QStringLiteral("moreButton")));
  if (bobUp) {
    bob.dial(QStringLiteral("1001"));
    testenv::waitUntil([&] { return find<CallScreen>(frame, QString()) != nullptr; }, std::chrono::seconds(8));
    shot(QStringLiteral("19-compact-incoming-call-light"));
    click(themeToggle);
    shot(QStringLiteral("20-compact-incoming-call-dark-after-switch"));
    bob.hangup();
    testenv::waitUntil([&] { return find<CallScreen>(frame, QString()) == nullptr; }, std::chrono::seconds(8));
    bob.stop();
  }
  if (root->services().sipService) root->services().sipService->disconnect();
  root.reset();
  return 0;
}
