// Screenshots of the whole screen for a person to look at (not a test): the running root
// under a real window manager, signed in to the tenant simulator, in the light, dark and
// system theme before and after live switches, in both layouts, with the sheets and a call
// from the far party. Run by scripts/screenshot-frame, which starts Xvfb, openbox and the
// simulator. Arguments: OUT-DIR, and "dark-start" or "compact-start" to only show the login
// screen of a program that starts in the dark theme or in the compact window, or "<code>-walk"
// (de-walk, en-walk, ...) for every page, sheet and dialog of the program in that language at the
// window's own size (920 x 660), each in the light and the dark theme and named after the
// language ("de-10-page-home-light"): the pages, the status panel, the settings dialogs and the
// reset question, the help sheet, a call (ringing, answered, its more, transfer and
// add-participant sheets, an attended transfer, a conference), the meetings (frame_meet_walk.cpp)
// and the compact window.
#include <cstdio>
#include <functional>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QListView>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include "platform/preferences.h"
#include "tesmo_desktop/app/app_frame.h"
#include "tesmo_desktop/app/main_app.h"
#include "tesmo_desktop/app/navigator.h"
#include "tesmo_desktop/core/desktop/language_service.h"
#include "tesmo_desktop/core/widgets/glass_dialog.h"
#include "tesmo_desktop/features/aux_codes/widgets/aux_code_dropdown.h"
#include "tesmo_desktop/features/call/screens/call_attended_view.h"
#include "tesmo_desktop/features/call/screens/call_conference_view.h"
#include "tesmo_desktop/features/call/widgets/add_participant_sheet.h"
#include "tesmo_desktop/features/call/widgets/call_action_button.h"
#include "tesmo_desktop/features/call/widgets/transfer_sheet.h"
#include "tesmo_desktop/features/home/screens/main_layout_v2.h"
#include "tesmo_desktop/features/settings/screens/settings_screen.h"
#include "tesmo_desktop/features/settings/widgets/settings_kit.h"
#include "tesmo_desktop/features/shell/models/nav_destination.h"
#include "tesmo_desktop/features/shell/widgets/page_switcher.h"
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
#include "tests/support/tone_session.h"

using namespace tesmo;

namespace {

QString outDir;
// The walk's language code and a dash before every picture's name ("de-"), else empty.
QString walkPrefix;

void settle(int ms = 400) {
  testenv::waitUntil([] { return !MainApp::frame() || !MainApp::frame()->findChild<QWidget*>(QStringLiteral("themeCrossFade")); });
  QTest::qWait(ms);
}

void shot(const QString& name) {
  settle();
  testenv::saveScreen(outDir, walkPrefix + name);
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

// The name in the light and in the dark theme.
void both(ThemeService* theme, const QString& name) {
  theme->setThemeMode(ThemeMode::light);
  shot(name + QStringLiteral("-light"));
  theme->setThemeMode(ThemeMode::dark);
  shot(name + QStringLiteral("-dark"));
  theme->setThemeMode(ThemeMode::light);
  settle(100);
}

// The open layer of the window with that object name (any when empty), or nullptr.
GlassModal* openLayer(QWidget* window, const QString& name = {}) {
  for (GlassModal* modal : window->findChildren<GlassModal*>())
    if (modal->isVisible() && (name.isEmpty() || modal->objectName() == name)) return modal;
  return nullptr;
}

void closeLayer(GlassModal* layer) {
  if (!layer) return;
  QPointer<GlassModal> gone(layer);
  layer->reject();
  testenv::waitUntil([&] { return !gone || !gone->isVisible(); });
}

// A row's action button of a team list (transfer, attended transfer, add).
void clickAction(TeamPickSheet* sheet, int row, TeamMemberDelegate::Action action) {
  QListView* list = sheet->list();
  const QRect rect = sheet->delegate()->actionRect(list->visualRect(sheet->model()->index(row)), action);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
}

CallScreen* visibleCallScreen(QWidget* root) {
  for (CallScreen* screen : root->findChildren<CallScreen*>())
    if (screen->isVisible()) return screen;
  return nullptr;
}

// Every page, sheet and dialog of the signed-in navigation window, as it is now (the language
// was chosen before the start).
void walkPages(QMainWindow& window, MainApp& root) {
  ThemeService* theme = root.services().theme;
  auto* shell = qobject_cast<AppShell*>(MainApp::navigatorKey()->top());
  auto* layout = shell ? qobject_cast<MainLayoutV2*>(shell->layout()) : nullptr;
  if (!layout) {
    std::printf("NOT the navigation layout\n");
    return;
  }
  const QStringList pageNames{QStringLiteral("home"),     QStringLiteral("call-logs"), QStringLiteral("voicemails"),
                              QStringLiteral("chat"),     QStringLiteral("contacts"),  QStringLiteral("blf"),
                              QStringLiteral("manager"),  QStringLiteral("scripts"),   QStringLiteral("settings"),
                              QStringLiteral("meet"),     QStringLiteral("all-calls")};
  for (int page = 0; page < NavPage::count; ++page) {
    layout->onNavTap(page);
    testenv::waitUntil([&] {
      QWidget* p = layout->pageSwitcher()->page();
      return layout->currentPage() == page && p && p->isVisible();
    });
    settle(page == NavPage::meet ? 3000 : 800);  // the Meetings tab asks the service first
    const QString name = QStringLiteral("%1-page-%2").arg(page + 10).arg(pageNames.value(page));
    both(theme, name);
    if (page == NavPage::dashboard) {
      for (AuxCodeDropdown* pill : window.findChildren<AuxCodeDropdown*>()) {
        if (!pill->isVisible()) continue;
        pill->openPanel();
        testenv::waitUntil([&] { return pill->panel() && pill->panel()->isVisible(); });
        both(theme, name + QStringLiteral("-status-sheet"));
        closeLayer(openLayer(&window));
        break;
      }
    }
    if (page == NavPage::settings) {
      QWidget* shown = layout->pageSwitcher()->page();
      auto* settings = qobject_cast<SettingsScreen*>(shown) ? qobject_cast<SettingsScreen*>(shown) : shown->findChild<SettingsScreen*>();
      for (const char* dialog : {"audio", "notifications", "appearance", "keyBindings", "language", "dialPrefix", "emergency",
                                 "about", "bugReport"}) {
        SettingsTile* tile = settings ? settings->tile(QString::fromLatin1(dialog)) : nullptr;
        if (!tile || !tile->isEnabled()) continue;
        Q_EMIT tile->clicked();
        GlassModal* layer = nullptr;
        if (!testenv::waitUntil([&] { return (layer = openLayer(&window, QStringLiteral("settingsDialog"))) != nullptr; })) continue;
        both(theme, name + QStringLiteral("-dialog-") + QString::fromLatin1(dialog));
        closeLayer(layer);
      }
      if (auto* reset = settings ? settings->findChild<QPushButton*>(QStringLiteral("resetAllSettings")) : nullptr) {
        reset->click();
        GlassModal* alert = nullptr;
        if (testenv::waitUntil([&] { return (alert = openLayer(&window, QStringLiteral("resetAlert"))) != nullptr; })) {
          both(theme, name + QStringLiteral("-alert-reset"));
          closeLayer(alert);
        }
      }
    }
  }
  layout->onNavTap(NavPage::dashboard);
  settle(600);
  click(find(&window, QStringLiteral("helpButton")));
  both(theme, QStringLiteral("30-help-sheet"));
  closeLayer(openLayer(&window));
}

// A call from bob through its screens: ringing, answered, the more sheet, the transfer sheet,
// an attended transfer to the first colleague (then taken back), and a conference with him.
void walkCall(QMainWindow& window, MainApp& root) {
  ThemeService* theme = root.services().theme;
  testenv::SipFarParty bob;
  if (!bob.start()) {
    std::printf("NOT the far party\n");
    return;
  }
  bob.dial(QStringLiteral("1001"));
  QPointer<CallScreen> screen;
  if (!testenv::waitUntil([&] { return (screen = visibleCallScreen(&window)) != nullptr; }, std::chrono::seconds(8))) return;
  // The call can still end on its own (a media path that fails): every step after the answer
  // checks that its screen is still up.
  auto up = [&] { return screen && screen->isVisible(); };
  both(theme, QStringLiteral("40-call-ringing"));
  testenv::waitUntil([&] { return screen->answerButton()->isVisible(); });
  click(screen->answerButton());
  testenv::waitUntil([&] { return screen->status() == CallStatus::connected; }, std::chrono::seconds(8));
  if (!up()) return;
  both(theme, QStringLiteral("41-call-connected"));
  click(screen->moreButton());
  settle();
  both(theme, QStringLiteral("42-call-more-sheet"));
  if (up() && screen->moreSheet()) click(screen->moreSheet()->transferButton);
  if (QPointer<TransferSheet> sheet = up() ? screen->transferSheet() : nullptr) {
    testenv::waitUntil([&] { return !sheet || sheet->model()->members().size() == 20; });
    both(theme, QStringLiteral("43-call-transfer-sheet"));
    if (sheet) clickAction(sheet, 0, TeamMemberDelegate::Action::attended);
    if (testenv::waitUntil([&] { return up() && screen->view() == CallScreen::View::attendedTransfer; }, std::chrono::seconds(5))) {
      testenv::waitUntil([&] { return up() && screen->attendedView()->completeAllowed(); }, std::chrono::seconds(5));
      if (!up()) return;
      screen->attendedView()->refresh();
      both(theme, QStringLiteral("44-call-attended-transfer"));
      if (up()) click(screen->attendedView()->cancelButton());
      testenv::waitUntil([&] { return !up() || screen->view() == CallScreen::View::normal; }, std::chrono::seconds(8));
      settle(1500);
    }
  }
  if (!up()) return;
  click(screen->moreButton());
  settle();
  if (up() && screen->moreSheet()) click(screen->moreSheet()->conferenceButton);
  if (QPointer<AddParticipantSheet> add = up() ? screen->addParticipantSheet() : nullptr) {
    testenv::waitUntil([&] { return !add || add->model()->members().size() == 20; });
    both(theme, QStringLiteral("45-call-add-participant-sheet"));
    if (add) clickAction(add, 1, TeamMemberDelegate::Action::add);
    if (testenv::waitUntil([&] { return up() && screen->view() == CallScreen::View::conference; }, std::chrono::seconds(5))) {
      // After the exchange's second look every party is connected.
      testenv::waitUntil([&] {
        if (!up()) return true;
        const auto tiles = screen->conferenceView()->tiles();
        return tiles.size() == 3 && tiles.at(2)->removeButton() != nullptr;
      }, std::chrono::seconds(15));
      both(theme, QStringLiteral("46-call-conference"));
    }
  }
  bob.hangup();
  testenv::waitUntil([&] { return visibleCallScreen(&window) == nullptr; }, std::chrono::seconds(10));
  bob.stop();
}

}  // namespace

// The meetings in the walk's language (frame_meet_walk.cpp).
void walkMeetings(MainApp& root, const QString& language, const std::function<void(const QString&)>& both);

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
  // "de-walk": the walk in German; the language is the program's own setting, chosen before the start.
  QString walkLanguage;
  for (const QString& arg : args)
    if (arg.endsWith(QLatin1String("-walk"))) walkLanguage = arg.chopped(5);
  const bool walk = !walkLanguage.isEmpty();
  if (walk) {
    prefs.setString(LanguageService::kPreferenceKey, walkLanguage);
    walkPrefix = walkLanguage + QLatin1Char('-');
  }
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
  if (walk) {
    both(theme, QStringLiteral("01-login"));
    auto* hostField = find<QLineEdit>(frame, QStringLiteral("loginHostField"));
    hostField->setText(testenv::simHost());
    find<QLineEdit>(frame, QStringLiteral("loginUsernameField"))->setText(QStringLiteral("alice"));
    find<QLineEdit>(frame, QStringLiteral("loginPasswordField"))->setText(QStringLiteral("alice-pass"));
    click(find(frame, QStringLiteral("loginSignInButton")));
    testenv::waitUntil([] { return qobject_cast<AppShell*>(MainApp::navigatorKey()->top()) != nullptr; }, std::chrono::seconds(15));
    auto* bar = frame->findChild<TitleBar*>();
    testenv::waitUntil([&] { return bar->hasContent() && bar->pill()->text().startsWith(QStringLiteral("Online")); },
                       std::chrono::seconds(15));
    settle(1500);
    // The call's media as in the call screen's tests: a tone instead of a microphone, so that
    // the call stays up through the transfer and the conference.
    if (root->services().sipService) root->services().sipService->setMediaSessionFactory([] { return testenv::toneSession(440.0); });
    walkPages(window, *root);
    walkCall(window, *root);
    walkMeetings(*root, walkLanguage, [&](const QString& name) { both(theme, name); });
    root->services().supervisor->loadFromApiData(true);
    root->services().windowMode->toggle(false);
    testenv::waitUntil([] {
      auto* shell = qobject_cast<AppShell*>(MainApp::navigatorKey()->top());
      return shell && qobject_cast<MainLayout*>(shell->layout());
    });
    settle(800);
    both(theme, QStringLiteral("50-compact"));
    click(find(frame, QStringLiteral("moreButton")));
    both(theme, QStringLiteral("51-compact-more-sheet"));
    click(find(frame, QStringLiteral("moreButton")));
    if (root->services().sipService) root->services().sipService->disconnect();
    root.reset();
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
