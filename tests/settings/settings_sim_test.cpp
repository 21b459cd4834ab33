// The Settings page as the running program has it, against the tenant simulator: its tiles
// change the running program and survive a restart, a recorded key binding acts, signing out
// removes exactly the account keys, "Reset & quit" empties everything (its German question shown
// whole at every window size); the layouts' changelog banner opens What's New once per version.
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "platform/credential_store.h"
#include "platform/preferences.h"
#include "tesmo_desktop/app/app_frame.h"
#include "tesmo_desktop/app/main_app.h"
#include "tesmo_desktop/app/navigator.h"
#include "tesmo_desktop/core/alerting/audio_settings_service.h"
#include "tesmo_desktop/core/desktop/key_binding_service.h"
#include "tesmo_desktop/core/desktop/language_service.h"
#include "tesmo_desktop/core/desktop/theme_service.h"
#include "tesmo_desktop/core/desktop/window_manager.h"
#include "tesmo_desktop/core/desktop/window_mode_service.h"
#include "tesmo_desktop/core/l10n/app_localizations.h"
#include "tesmo_desktop/core/session/deep_link_service.h"
#include "tesmo_desktop/core/telephony/sip_service.h"
#include "tesmo_desktop/core/theme/app_colors.h"
#include "tesmo_desktop/core/widgets/glass_dialog.h"
#include "tesmo_desktop/features/auth/screens/login_screen.h"
#include "tesmo_desktop/features/home/screens/main_layout_v2.h"
#include "tesmo_desktop/features/settings/screens/changelog_screen.h"
#include "tesmo_desktop/features/settings/screens/settings_screen.h"
#include "tesmo_desktop/features/settings/services/account_actions.h"
#include "tesmo_desktop/features/settings/services/changelog_service.h"
#include "tesmo_desktop/features/settings/widgets/appearance_dialog.h"
#include "tesmo_desktop/features/settings/widgets/audio_settings_dialog.h"
#include "tesmo_desktop/features/settings/widgets/keybindings_dialog.h"
#include "tesmo_desktop/features/settings/widgets/language_dialog.h"
#include "tesmo_desktop/features/settings/widgets/settings_kit.h"
#include "tesmo_desktop/features/shell/models/nav_destination.h"
#include "tesmo_desktop/features/shell/screens/app_shell.h"
#include "tesmo_desktop/features/shell/widgets/banners.h"
#include "tests/audio/sound_files.h"
#include "tests/support/root_fixture.h"
#include "tests/support/signed_in_root.h"
#include "tests/support/test_env.h"

namespace {

using namespace tesmo;
using testenv::Sim;

platform::Preferences& prefs() { return platform::Preferences::instance(); }

class SettingsSim : public testenv::RootFixture {
 protected:
  void SetUp() override {
    testenv::resetStores();
    Sim::reset();
    window.resize(1100, 760);
  }

  void signIn() {
    testenv::signInByLink(*app, QStringLiteral("tok-settings"));
    ASSERT_TRUE(testenv::waitUntil(
        [&] { return layout() && sip()->status() == AppConnectionStatus::online && sip()->extension() == "1001"; },
        std::chrono::seconds(20)));
  }

  AppShell* shell() const {
    Navigator* nav = MainApp::navigatorKey();
    for (int i = nav->count() - 1; i >= 0; --i) {
      if (auto* s = qobject_cast<AppShell*>(nav->widget(i))) return s;
    }
    return nullptr;
  }
  MainLayoutV2* layout() const { return shell() ? qobject_cast<MainLayoutV2*>(shell()->layout()) : nullptr; }

  SettingsScreen* openSettings() {
    layout()->onNavTap(NavPage::settings);
    SettingsScreen* page = nullptr;
    testenv::waitUntil([&] {
      for (auto* s : layout()->findChildren<SettingsScreen*>()) {
        if (s->isVisible()) page = s;
      }
      return page != nullptr;
    });
    return page;
  }

  template <typename T>
  T* openTile(SettingsScreen* page, const QString& tile) {
    emit page->tile(tile)->clicked();
    AppDialog* dialog = page->openDialog();
    return dialog ? dialog->findChild<T*>() : nullptr;
  }
};

TEST_F(SettingsSim, TilesChangeTheRunningProgramAndSurviveARestart) {
  prefs().setValue(ThemeService::kThemeModeKey, int(ThemeMode::light));
  launch();
  signIn();
  SettingsScreen* page = openSettings();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->tile("extension")->subtitle(), "1001");
  EXPECT_EQ(page->tile("host")->subtitle(), sip()->domain());
  EXPECT_FALSE(page->tile("host")->subtitle().isEmpty());

  // Dark theme at once.
  ASSERT_FALSE(AppColors::isDark());
  auto* appearance = openTile<AppearanceModalContent>(page, "appearance");
  ASSERT_NE(appearance, nullptr);
  appearance->themeOption(int(ThemeMode::dark))->click();
  ASSERT_TRUE(testenv::waitUntil([] { return AppColors::isDark(); }));
  page->openDialog()->reject();

  // German at once, the page included.
  auto* language = openTile<LanguageSettingsModalContent>(page, "language");
  ASSERT_NE(language, nullptr);
  emit language->tileFor("de")->clicked();
  const auto german = lookupAppLocalizations(AppLocale::language("de"));
  page = openSettings();
  ASSERT_TRUE(testenv::waitUntil([&] { return page->tile("audio")->title() == german->settingsAudioTitle(); }));
  EXPECT_EQ(page->tile("language")->subtitle(), "Deutsch");
  if (page->openDialog()) page->openDialog()->reject();

  // A recorded binding acts: F6 opens the call logs.
  auto* keys = openTile<KeyBindingsModalContent>(page, "keyBindings");
  ASSERT_NE(keys, nullptr);
  keys->tapRow(KeyBindingAction::openCallLogs);
  QTest::keyClick(window.windowHandle(), Qt::Key_F6);
  ASSERT_FALSE(keys->recordingAction().has_value());
  page->openDialog()->reject();
  QCoreApplication::processEvents();
  EXPECT_EQ(layout()->currentPage(), NavPage::settings);
  QTest::keyClick(window.windowHandle(), Qt::Key_F6);
  ASSERT_TRUE(testenv::waitUntil([&] { return layout()->currentPage() == NavPage::callLogs; }));

  // A restart keeps all three.
  sip()->disconnect();
  app.reset();
  AppColors::setCurrent(Brightness::light);
  launch();
  ASSERT_TRUE(testenv::waitUntil([&] { return AppColors::isDark(); }));
  EXPECT_EQ(app->services().language->languageCode(), "de");
  EXPECT_EQ(app->services().keyBindings->binding(KeyBindingAction::openCallLogs).key, logical_key::f1 + 5);
}

// The audio dialog of the running program: the same sound uploaded twice is one tone row.
TEST_F(SettingsSim, UploadingTheSameToneTwiceGivesOneRow) {
  QTemporaryDir data;
  QTemporaryDir picked;
  ASSERT_TRUE(data.isValid() && picked.isValid());
  const QByteArray previousData = qgetenv("XDG_DATA_HOME");
  qputenv("XDG_DATA_HOME", data.path().toUtf8());
  launch();
  signIn();
  SettingsScreen* page = openSettings();
  ASSERT_NE(page, nullptr);
  auto* audio = openTile<AudioSettingsModalContent>(page, "audio");
  ASSERT_NE(audio, nullptr);
  const qsizetype before = audio->toneRows().size();
  const QString file = picked.filePath("Door Bell.wav");
  ASSERT_TRUE(testsound::writeWav(file, 60));
  auto upload = [&] {
    audio->uploadTone(file);
    return testenv::waitUntil([&] { return audio->uploadButton()->isEnabled(); });
  };
  ASSERT_TRUE(upload());
  ASSERT_TRUE(testenv::waitUntil([&] { return audio->toneRows().size() == before + 1; }));
  ASSERT_TRUE(upload());
  QCoreApplication::processEvents();
  EXPECT_EQ(audio->toneRows().size(), before + 1);
  EXPECT_EQ(std::get<0>(audio->toneRows().last()), "Door Bell.wav");
  EXPECT_EQ(app->services().audioSettings->customTones().size(), 1);
  page->openDialog()->reject();
  if (previousData.isEmpty()) {
    qunsetenv("XDG_DATA_HOME");
  } else {
    qputenv("XDG_DATA_HOME", previousData);
  }
}

TEST_F(SettingsSim, SignOutRemovesTheAccountKeysOnly) {
  launch();
  signIn();
  prefs().setString("language_code", "en");
  prefs().setValue(ThemeService::kThemeModeKey, int(ThemeMode::dark));
  prefs().setString("v_username", "alice");
  prefs().setString("server_version", "8.1");
  ASSERT_FALSE(prefs().getString("sip_extension").isEmpty());
  ASSERT_TRUE(testenv::credentials()->peek("sip_password").has_value());
  SettingsScreen* page = openSettings();
  ASSERT_NE(page, nullptr);
  page->logoutButton()->click();
  ASSERT_TRUE(testenv::waitUntil([] { return qobject_cast<LoginScreen*>(MainApp::navigatorKey()->top()) != nullptr; },
                                 std::chrono::seconds(15)));
  EXPECT_EQ(MainApp::navigatorKey()->count(), 1);
  for (const QString& key : AccountActions::signOutKeys()) {
    SCOPED_TRACE(key.toStdString());
    EXPECT_FALSE(prefs().contains(key));
    EXPECT_EQ(testenv::credentials()->peek(key), std::nullopt);
  }
  EXPECT_EQ(testenv::credentials()->peek("login_password"), std::nullopt);
  EXPECT_EQ(prefs().getString("language_code"), "en");
  EXPECT_EQ(prefs().getInt(ThemeService::kThemeModeKey), int(ThemeMode::dark));
  EXPECT_NE(sip()->status(), AppConnectionStatus::online);
}

TEST_F(SettingsSim, ResetAndQuitEmptiesPreferencesAndCredentials) {
  launch();
  signIn();
  int quits = 0;
  SettingsScreen::setQuitHook([&] { ++quits; });
  SettingsScreen* page = openSettings();
  ASSERT_NE(page, nullptr);
  page->resetButton()->click();
  GlassAlertDialog* alert = nullptr;
  for (auto* a : window.findChildren<GlassAlertDialog*>("resetAlert")) {
    if (a->isVisible()) alert = a;
  }
  ASSERT_NE(alert, nullptr);
  alert->findChild<QPushButton*>("resetConfirm")->click();
  ASSERT_TRUE(testenv::waitUntil([&] { return quits == 1; }, std::chrono::seconds(15)));
  EXPECT_TRUE(prefs().keys().isEmpty());
  for (const char* key : {"sip_password", "tesmo_session_cookie", "login_password", "login_username", "login_host"}) {
    EXPECT_EQ(testenv::credentials()->peek(key), std::nullopt) << key;
  }
  SettingsScreen::setQuitHook(nullptr);
}

// The reset question in German has a long text: the alert grows to it (no scroll bar, the text's
// label as high as its wrapped lines need), and the buttons sit whole under the text in a row
// exactly as high as their lines, at every window size. In a window too low for the whole text
// (one as small as the compact window) the alert takes the window's height and only the text
// scrolls, the buttons still whole under it.
TEST_F(SettingsSim, TheGermanResetQuestionGrowsToItsTextWithTheButtonsUnderIt) {
  launch();
  signIn();
  app->services().language->setLocale(AppLocale::language("de"));
  ASSERT_TRUE(testenv::waitUntil([&] { return app->services().language->languageCode() == "de" && layout(); }));
  const auto german = lookupAppLocalizations(AppLocale::language("de"));
  // A window that remembers its size may be made larger and smaller than the navigation size.
  app->services().theme->setRememberWindowSize(true);
  ASSERT_TRUE(testenv::waitUntil([&] { return window.maximumWidth() > 1100; }));
  SettingsScreen* page = openSettings();
  ASSERT_NE(page, nullptr);
  page->resetButton()->click();
  GlassAlertDialog* alert = nullptr;
  ASSERT_TRUE(testenv::waitUntil([&] {
    for (auto* a : window.findChildren<GlassAlertDialog*>("resetAlert"))
      if (a->isVisible()) alert = a;
    return alert != nullptr;
  }));
  QLabel* text = nullptr;
  for (QLabel* label : alert->findChildren<QLabel*>())
    if (label->text() == german->settingsResetAllBody()) text = label;
  ASSERT_NE(text, nullptr);
  auto* scroll = alert->findChild<QScrollArea*>();
  ASSERT_NE(scroll, nullptr);
  QWidget* row = alert->actionRow();
  ASSERT_NE(row, nullptr);
  const QList<QPushButton*> buttons{alert->findChild<QPushButton*>("resetCancel"), alert->findChild<QPushButton*>("resetConfirm")};
  ASSERT_TRUE(buttons[0] && buttons[1]);
  QWidget* surface = alert->surface();
  QWidget* panel = alert->surface()->panel();

  struct Case {
    QSize window;
    bool wholeText;  // the window is high enough for the whole text
  };
  const Case cases[] = {{{1100, 760}, true}, {{920, 660}, true}, {{800, 620}, true}, {{290, 560}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.window.width() << "x" << c.window.height());
    window.setMinimumSize(0, 0);
    window.resize(c.window);
    ASSERT_TRUE(testenv::waitUntil([&] { return window.size() == c.window && alert->size() == window.size(); }))
        << window.width() << "x" << window.height();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();
    // The glass covers the whole surface: nothing of the page shows above or below it.
    EXPECT_TRUE(panel->geometry() == surface->rect()) << "panel " << panel->y() << "+" << panel->height() << " in " << surface->height();
    const QRect textArea(scroll->mapTo(surface, QPoint(0, 0)), scroll->size());
    if (c.wholeText) {
      // The text is whole: no scroll bar, its label as high as its wrapped lines.
      EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
      EXPECT_GE(text->height(), text->heightForWidth(text->width())) << text->width() << " px wide";
      EXPECT_GE(scroll->viewport()->height(), text->heightForWidth(text->width()));
      EXPECT_LT(surface->height(), window.height() - 48);
    } else {
      EXPECT_EQ(surface->height(), window.height() - 48);
      EXPECT_TRUE(scroll->verticalScrollBar()->isVisible());
      EXPECT_GT(scroll->viewport()->height(), 0);
    }
    EXPECT_TRUE(surface->rect().contains(textArea));
    // The buttons keep their text and lie under the text, inside the alert.
    int widths = 0;
    int tallest = 0;
    for (QPushButton* button : buttons) {
      SCOPED_TRACE(button->text().toStdString());
      const QSize wanted = button->sizeHint().expandedTo(button->minimumSize());
      const QRect box(button->mapTo(surface, QPoint(0, 0)), button->size());
      EXPECT_GE(button->width(), wanted.width());
      EXPECT_GE(box.top(), textArea.bottom());
      EXPECT_TRUE(surface->rect().contains(box));
      widths += wanted.width();
      tallest = std::max(tallest, wanted.height());
    }
    // The row is as high as its lines: one line when both fit side by side (8 px apart), else two.
    const bool oneLine = widths + 8 <= row->width();
    const int expected = oneLine ? tallest
                                 : buttons[0]->sizeHint().expandedTo(buttons[0]->minimumSize()).height() + 8 +
                                       buttons[1]->sizeHint().expandedTo(buttons[1]->minimumSize()).height();
    EXPECT_EQ(row->height(), expected) << row->width() << " px wide";
    EXPECT_EQ(buttons[0]->geometry().center().y() == buttons[1]->geometry().center().y(), oneLine);
    // Nothing left over under the buttons but the alert's bottom margin.
    const int rowBottom = row->mapTo(surface, QPoint(0, row->height())).y();
    EXPECT_LE(surface->height() - rowBottom, 16);
  }
  alert->reject();
}

TEST_F(SettingsSim, ANewChangelogVersionShowsItsBannerOnceAndOpensWhatsNew) {
  const QString latest = ChangelogService().getLatestVersion().value_or(QString());
  ASSERT_FALSE(latest.isEmpty());
  launch();
  signIn();
  auto banner = [&]() -> BannerRow* {
    if (!shell()) return nullptr;
    for (auto* b : shell()->findChildren<LayoutBanners*>()) {
      if (b->isVisible() && b->versionBanner()->isVisible()) return b->versionBanner();
    }
    return nullptr;
  };
  ASSERT_TRUE(testenv::waitUntil([&] { return banner() != nullptr; }));
  EXPECT_EQ(banner()->message(), QString("New in v%1! See what's changed →").arg(latest));
  EXPECT_EQ(prefs().getString("last_seen_version"), latest);
  banner()->linkButton()->click();
  auto* page = qobject_cast<ChangelogScreen*>(MainApp::navigatorKey()->top());
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(testenv::waitUntil([&] { return !page->cardVersions().isEmpty(); }));
  EXPECT_EQ(page->cardVersions().first(), latest);
  page->backButton()->click();
  ASSERT_TRUE(testenv::waitUntil([&] { return MainApp::navigatorKey()->top() == shell(); }));
  EXPECT_EQ(banner(), nullptr);

  // The What's New tile opens the same page.
  SettingsScreen* settings = openSettings();
  EXPECT_EQ(settings->tile("whatsNew")->subtitle(), "Version " + latest);
  emit settings->tile("whatsNew")->clicked();
  EXPECT_NE(qobject_cast<ChangelogScreen*>(MainApp::navigatorKey()->top()), nullptr);
  MainApp::navigatorKey()->pop();

  // A fresh layout (another window mode) finds nothing new.
  MainLayoutBase* before = shell()->layout();
  app->services().windowMode->toggle(false);
  ASSERT_TRUE(testenv::waitUntil([&] { return shell() && shell()->layout() && shell()->layout() != before; }));
  LayoutBanners* fresh = shell()->layout()->findChild<LayoutBanners*>();
  ASSERT_NE(fresh, nullptr);
  ASSERT_TRUE(testenv::waitUntil([&] { return fresh->isVisible(); }));
  QCoreApplication::processEvents();
  EXPECT_FALSE(fresh->versionBanner()->isVisible());
}

}  // namespace
