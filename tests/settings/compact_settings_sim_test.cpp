// The compact (dialer-only) window reaches the settings through the running program: the title
// bar's "more" sheet opens the settings page in place of the dialer, its tiles work there, and
// its back button returns to the dialer.
#include <QMainWindow>
#include <QToolButton>
#include <QTest>
#include <gtest/gtest.h>

#include "platform/preferences.h"
#include "tesmo_desktop/app/app_frame.h"
#include "tesmo_desktop/app/main_app.h"
#include "tesmo_desktop/app/navigator.h"
#include "tesmo_desktop/core/desktop/theme_service.h"
#include "tesmo_desktop/core/desktop/window_manager.h"
#include "tesmo_desktop/core/desktop/window_mode_service.h"
#include "tesmo_desktop/core/session/deep_link_service.h"
#include "tesmo_desktop/core/telephony/sip_service.h"
#include "tesmo_desktop/core/widgets/glass_dialog.h"
#include "tesmo_desktop/features/home/screens/main_layout.h"
#include "tesmo_desktop/features/settings/screens/settings_screen.h"
#include "tesmo_desktop/features/settings/widgets/appearance_dialog.h"
#include "tesmo_desktop/features/settings/widgets/settings_kit.h"
#include "tesmo_desktop/features/shell/screens/app_shell.h"
#include "tesmo_desktop/features/shell/widgets/title_bar.h"
#include "tests/support/signed_in_root.h"
#include "tests/support/test_env.h"

namespace {

using namespace tesmo;
using testenv::Sim;

TEST(CompactSettingsSim, TheMoreSheetOpensTheSettingsPageAndItsBackButtonTheDialer) {
  testenv::resetStores();
  Sim::reset();
  platform::Preferences::instance().setString(WindowModeService::kModeKey, QStringLiteral("dialerOnly"));
  platform::Preferences::instance().setInt(ThemeService::kThemeModeKey, int(ThemeMode::light));
  QMainWindow window;
  QtWindowManager wm{&window};
  auto app = std::make_unique<MainApp>(&window, &wm);
  window.show();
  ASSERT_TRUE(testenv::waitUntil([&] { return MainApp::frame()->isVisible() && app->isHomeReady(); }));
  testenv::signInByLink(*app, QStringLiteral("tok-compact"));
  MainLayout* layout = nullptr;
  ASSERT_TRUE(testenv::waitUntil(
      [&] {
        auto* shell = qobject_cast<AppShell*>(MainApp::navigatorKey()->top());
        layout = shell ? qobject_cast<MainLayout*>(shell->layout()) : nullptr;
        return layout && app->services().sipService->status() == AppConnectionStatus::online;
      },
      std::chrono::seconds(20)));
  EXPECT_EQ(layout->currentPage(), MainLayout::dialer);

  // The title bar's "more" button (compact window only) offers Settings after BLF and Scripts.
  auto* bar = MainApp::frame()->titleBar()->findChild<TitleBar*>();
  auto* more = bar->findChild<QAbstractButton*>(QStringLiteral("moreButton"));
  ASSERT_TRUE(testenv::waitUntil([&] { return more->isVisible(); }));
  EXPECT_FALSE(bar->findChild<QAbstractButton*>(QStringLiteral("helpButton"))->isVisible());
  more->click();
  ASSERT_EQ(bar->openSheet(), "more");
  auto* tile = window.findChild<QAbstractButton*>(QStringLiteral("moreSettings"));
  ASSERT_NE(tile, nullptr);
  EXPECT_EQ(tile->text(), "Settings");
  tile->click();
  ASSERT_TRUE(testenv::waitUntil([&] { return bar->openSheet().isEmpty(); }));

  // The settings page replaces the dialer, and its tiles work as in the navigation window.
  EXPECT_EQ(layout->currentPage(), MainLayout::settings);
  auto* page = layout->settingsPage() ? layout->settingsPage()->findChild<SettingsScreen*>() : nullptr;
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(testenv::waitUntil([&] { return page->isVisible(); }));
  EXPECT_EQ(page->tile(QStringLiteral("extension"))->subtitle(), "1001");
  emit page->tile(QStringLiteral("appearance"))->clicked();
  ASSERT_NE(page->openDialog(), nullptr);
  auto* appearance = page->openDialog()->findChild<AppearanceModalContent*>();
  ASSERT_NE(appearance, nullptr);
  // The dialog shows its texts in the window's language.
  EXPECT_EQ(appearance->themeOption(int(ThemeMode::dark))->text(), "Dark");
  appearance->themeOption(int(ThemeMode::dark))->click();
  EXPECT_EQ(app->services().theme->themeMode(), ThemeMode::dark);
  page->openDialog()->reject();

  // Opening it again shows the same page; the back button returns to the dialer.
  bar->showMoreSheet();
  window.findChild<QAbstractButton*>(QStringLiteral("moreSettings"))->click();
  EXPECT_EQ(layout->settingsPage()->findChild<SettingsScreen*>(), page);
  auto* back = layout->settingsPage()->findChild<QToolButton*>(QStringLiteral("settingsBackToDialer"));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->text(), "Dialer");
  back->click();
  EXPECT_EQ(layout->currentPage(), MainLayout::dialer);
  EXPECT_TRUE(layout->dialerShown());
  EXPECT_FALSE(page->isVisible());

  app->services().sipService->disconnect();
  app.reset();
}

}  // namespace
