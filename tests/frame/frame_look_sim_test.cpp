// The look and the keyboard of the running root, signed in to the tenant simulator:
// - a live theme switch (light -> dark -> system, the desktop's preference changing while in
//   system mode) recolours the page title, the sidebar rail, the phone rail, the title-bar
//   icons and the connection pill at once, in the navigation and in the compact window;
// - a change of language retitles the pages and the rail;
// - the login screen focuses its first empty field, Enter on the focused sign-in button signs
//   in, Tab walks the signed-in window's controls with a visible focus ring in both themes;
// - the compact login fits 290 px; the "more" sheet lists BLF, Manager, Scripts and the
//   sheets of later parts keep their title and height.
// Colours are read from the rendered window, not from the widgets' settings.
#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include "platform/preferences.h"
#include "tesmo_desktop/app/app_frame.h"
#include "tesmo_desktop/app/main_app.h"
#include "tesmo_desktop/app/navigator.h"
#include "tesmo_desktop/core/desktop/language_service.h"
#include "tesmo_desktop/core/desktop/theme_service.h"
#include "tesmo_desktop/core/desktop/window_manager.h"
#include "tesmo_desktop/core/desktop/window_mode_service.h"
#include "tesmo_desktop/core/l10n/app_localizations_scope.h"
#include "tesmo_desktop/core/telephony/sip_service.h"
#include "tesmo_desktop/core/theme/app_colors.h"
#include "tesmo_desktop/core/theme/system_appearance.h"
#include "tesmo_desktop/core/widgets/glass_sheet.h"
#include "tesmo_desktop/features/auth/screens/login_screen.h"
#include "tesmo_desktop/features/blf/models/blf_grid_model.h"
#include "tesmo_desktop/features/blf/screens/blf_screen.h"
#include "tesmo_desktop/features/home/screens/main_layout.h"
#include "tesmo_desktop/features/home/screens/main_layout_v2.h"
#include "tesmo_desktop/features/shell/screens/app_shell.h"
#include "tesmo_desktop/features/shell/widgets/banners.h"
#include "tesmo_desktop/features/shell/widgets/connection_pill.h"
#include "tesmo_desktop/features/shell/models/nav_destination.h"
#include "tesmo_desktop/features/shell/widgets/section_tabs.h"
#include "tesmo_desktop/features/shell/widgets/sidebar_nav.h"
#include "tesmo_desktop/features/shell/widgets/title_bar.h"
#include "tesmo_desktop/features/supervisor/services/supervisor_service.h"
#include "tests/support/signed_in_root.h"
#include "tests/support/sim_session.h"
#include "tests/support/test_env.h"

namespace {

// A label's whole text: a title cut with "…" to fit its row carries it as its tooltip.
QString wholeText(const QLabel* label) { return label->toolTip().isEmpty() ? label->text() : label->toolTip(); }

using namespace tesmo;
using testenv::Sim;

int distance(const QColor& a, const QColor& b) {
  return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

double luminance(const QColor& c) { return (0.2126 * c.redF() + 0.7152 * c.greenF() + 0.0722 * c.blueF()); }

// Where a widget lies in the frame's picture.
QRect inFrame(const QWidget* w) { return QRect(w->mapTo(MainApp::frame(), QPoint(0, 0)), w->size()); }

// The ink of a region: the pixel farthest from the region's background (its top-left pixel).
QColor inkIn(const QImage& image, const QRect& region) {
  const QColor background = image.pixelColor(region.topLeft());
  QColor ink = background;
  int best = -1;
  for (int y = region.top(); y <= region.bottom(); ++y) {
    for (int x = region.left(); x <= region.right(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (const int d = distance(c, background); d > best) {
        best = d;
        ink = c;
      }
    }
  }
  return ink;
}

// Pixels of a region within reach of a colour.
int pixelsNear(const QImage& image, const QRect& region, const QColor& colour, int reach = 40) {
  int count = 0;
  for (int y = region.top(); y <= region.bottom(); ++y) {
    for (int x = region.left(); x <= region.right(); ++x) count += distance(image.pixelColor(x, y), colour) <= reach;
  }
  return count;
}

class FrameLookSim : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::resetStores();
    Sim::reset();
    SystemAppearance::instance().override(false, false);
  }
  void TearDown() override {
    if (app && app->services().sipService) app->services().sipService->disconnect();
    app.reset();
    SystemAppearance::instance().override(false, false);
  }

  void launch(QSize size = WindowModeService::kNavSize) {
    app = std::make_unique<MainApp>(&window, &wm);
    window.resize(size);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  }

  // The root with the shell of a softphone registered with the simulator's Kamailio.
  void launchSignedIn() {
    testenv::signInToSim();
    launch();
    SipService* sip = app->services().sipService;
    ASSERT_NE(sip, nullptr);
    ASSERT_TRUE(testenv::registerWithSim(sip));
    testenv::showShell(*app);
    ASSERT_TRUE(testenv::waitUntil([&] { return shell() && shell()->layout(); }));
    ASSERT_TRUE(testenv::waitUntil([&] { return titleBar()->hasContent(); }));
  }

  AppShell* shell() const { return testenv::topShell(); }
  TitleBar* titleBar() const { return MainApp::frame()->findChild<TitleBar*>(); }
  template <typename T = QWidget>
  T* visible(const QString& name) const {
    for (T* w : MainApp::frame()->findChildren<T*>(name)) {
      if (w->isVisible()) return w;
    }
    return nullptr;
  }

  // The frame as the user sees it once the theme's cross-fade has ended.
  QImage settledShot() {
    EXPECT_TRUE(testenv::waitUntil([] { return !MainApp::frame()->findChild<QLabel*>(QStringLiteral("themeCrossFade")); }));
    QCoreApplication::processEvents();
    return MainApp::frame()->grab().toImage();
  }

  void clickThemeToggle() {
    auto* toggle = titleBar()->findChild<TitleBarButton*>(QStringLiteral("themeToggle"));
    ASSERT_TRUE(toggle && toggle->isVisible());
    QTest::mouseClick(toggle, Qt::LeftButton);
  }

  // Every widget the issue names, in the colours of brightness b.
  void expectColoursOf(Brightness b, const char* step) {
    SCOPED_TRACE(step);
    const bool dark = b == Brightness::dark;
    ASSERT_EQ(AppColors::current(), b);
    const QImage image = settledShot();

    // The page title: primary text of the theme.
    // (The compact window's first page is the dialer, which has no page title.)
    if (auto* title = visible<QLabel>(QStringLiteral("pageTitle"))) {
      EXPECT_LE(distance(inkIn(image, inFrame(title)), AppColors::textPrimaryOf(b)), 40) << inkIn(image, inFrame(title)).name();
    }

    // The title-bar icons: the theme's on-surface colour.
    for (const char* name : {"themeToggle", "pinToggle", "layoutToggle"}) {
      auto* button = titleBar()->findChild<TitleBarButton*>(QString::fromLatin1(name));
      ASSERT_TRUE(button && button->isVisible()) << name;
      const QColor ink = inkIn(image, inFrame(button));
      EXPECT_LE(distance(ink, AppColors::textPrimaryOf(b)), 40) << name << " " << ink.name().toStdString();
    }
    // The pill's text: dark on light, light on dark.
    ConnectionPill* pill = titleBar()->pill();
    const QRect text = inFrame(pill).adjusted(26, 5, -8, -5);
    const QColor pillInk = inkIn(image, text);
    const QColor pillBack = image.pixelColor(text.topLeft());
    EXPECT_EQ(luminance(pillInk) > luminance(pillBack), dark) << pillInk.name().toStdString();
    EXPECT_GT(std::abs(luminance(pillInk) - luminance(pillBack)), 0.4);

    // The rails: the window's backdrop, the sidebar's frost and the phone frame's surface.
    EXPECT_LE(distance(image.pixelColor(4, image.height() / 2), AppColors::backgroundOf(b)), 3);
    if (auto* sidebar = visible<SidebarNav>(QStringLiteral("sidebarNav"))) {
      const QRect r = inFrame(sidebar);
      const QColor rail = image.pixelColor(r.center().x(), r.top() + r.height() * 7 / 10);
      EXPECT_EQ(luminance(rail) < 0.35, dark) << rail.name().toStdString();
      EXPECT_EQ(luminance(rail) > 0.8, !dark) << rail.name().toStdString();
    }
    if (auto* rail = visible(QStringLiteral("dialerRail"))) {
      const QRect r = inFrame(rail);
      EXPECT_LE(distance(image.pixelColor(r.left() + 4, r.top() + 20), AppColors::backgroundOf(b)), 3);
      auto* panel = rail->findChild<QWidget*>(QStringLiteral("phoneFramePanel"));
      ASSERT_TRUE(panel);
      const QRect p = inFrame(panel);
      // Beside the dialer's content (its side margin), where only the frame's surface shows.
      const QColor surface = image.pixelColor(p.left() + 8, p.center().y());
      EXPECT_EQ(luminance(surface) < 0.35, dark) << surface.name().toStdString();
      EXPECT_EQ(luminance(surface) > 0.8, !dark) << surface.name().toStdString();
    }
  }

  void walkThemes() {
    ThemeService* theme = app->services().theme;
    ASSERT_EQ(theme->themeMode(), ThemeMode::light);
    expectColoursOf(Brightness::light, "light");
    clickThemeToggle();
    EXPECT_EQ(theme->themeMode(), ThemeMode::dark);
    expectColoursOf(Brightness::dark, "dark");
    // System while the desktop prefers dark, then the desktop turns light.
    SystemAppearance::instance().override(true, false);
    clickThemeToggle();
    EXPECT_EQ(theme->themeMode(), ThemeMode::system);
    expectColoursOf(Brightness::dark, "system, desktop dark");
    SystemAppearance::instance().override(false, false);
    expectColoursOf(Brightness::light, "system, desktop light");
    clickThemeToggle();
    EXPECT_EQ(theme->themeMode(), ThemeMode::light);
    expectColoursOf(Brightness::light, "light again");
  }

  QMainWindow window;
  QtWindowManager wm{&window};
  std::unique_ptr<MainApp> app;
};

TEST_F(FrameLookSim, ALiveThemeSwitchRecoloursTitlesRailsIconsAndPillInBothLayouts) {
  launchSignedIn();
  ASSERT_TRUE(qobject_cast<MainLayoutV2*>(shell()->layout()));
  walkThemes();

  app->services().windowMode->toggle(false);
  ASSERT_TRUE(testenv::waitUntil([&] { return qobject_cast<MainLayout*>(shell()->layout()) != nullptr; }));
  ASSERT_TRUE(testenv::waitUntil([&] { return visible(QStringLiteral("dialer")) != nullptr; }));
  walkThemes();
}

TEST_F(FrameLookSim, AChangeOfLanguageRetitlesThePagesAndTheRail) {
  launchSignedIn();
  auto* sidebar = visible<SidebarNav>(QStringLiteral("sidebarNav"));
  ASSERT_TRUE(sidebar);
  EXPECT_EQ(visible<QLabel>(QStringLiteral("pageTitle"))->text(), "Today's queue activity");  // the dashboard
  EXPECT_EQ(sidebar->item(NavDestination::settings)->label(), "Settings");
  app->services().language->setLocale(AppLocale::language(QStringLiteral("de")));
  const auto german = lookupAppLocalizations(AppLocale::language(QStringLiteral("de")));
  ASSERT_TRUE(testenv::waitUntil([&] { return wholeText(visible<QLabel>(QStringLiteral("pageTitle"))) == german->dashboardTitle(); }));
  EXPECT_EQ(sidebar->item(NavDestination::settings)->label(), german->navSettings());
  EXPECT_EQ(sidebar->item(NavDestination::calls)->label(), german->navCalls());
  EXPECT_NE(german->navSettings(), "Settings");
}

TEST_F(FrameLookSim, TheKeyboardSignsInAndWalksTheSignedInWindowWithAVisibleRing) {
  launch();
  // The first empty field has the focus: the host.
  ASSERT_TRUE(testenv::waitUntil([] { return QApplication::focusWidget() &&
                                             QApplication::focusWidget()->objectName() == "loginHostField"; }));
  QTest::keyClicks(QApplication::focusWidget(), testenv::simHost());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget()->objectName(), "loginUsernameField");
  QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("alice"));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget()->objectName(), "loginPasswordField");
  QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("alice-pass"));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget()->objectName(), "loginSignInButton");
  // Enter on the focused button signs in.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  ASSERT_TRUE(testenv::waitUntil([&] { return shell() != nullptr; }, std::chrono::seconds(15)));
  ASSERT_TRUE(testenv::waitUntil([&] { return titleBar()->hasContent(); }, std::chrono::seconds(15)));
  ASSERT_TRUE(testenv::waitUntil([&] { return visible<SidebarNav>(QStringLiteral("sidebarNav")) != nullptr; }));

  // Tab reaches the title bar's buttons and every sidebar destination.
  window.activateWindow();
  QTest::qWaitForWindowActive(&window);
  visible<QWidget>(QStringLiteral("navItem_0"))->setFocus(Qt::TabFocusReason);
  QStringList reached;
  for (int i = 0; i < 40; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    if (QWidget* w = QApplication::focusWidget()) reached << w->objectName();
  }
  for (const char* name : {"navItem_0", "navItem_1", "navItem_2", "navItem_3", "navItem_4", "navItem_6", "layoutToggle",
                           "pinToggle", "themeToggle", "refreshButton", "helpButton"}) {
    EXPECT_TRUE(reached.contains(QString::fromLatin1(name))) << name << " not in " << reached.join(',');
  }

  // The focused control wears a ring of the brand colour, in the light and the dark theme.
  for (ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
    app->services().theme->setThemeMode(mode);
    for (const char* name : {"themeToggle", "navItem_2"}) {
      QWidget* control = visible(QString::fromLatin1(name));
      ASSERT_TRUE(control);
      // Focused from the program: no ring. Reached by Shift+Tab and Tab: the ring.
      control->setFocus(Qt::OtherFocusReason);
      const int without = pixelsNear(settledShot(), inFrame(control), AppColors::brand());
      QTest::keyClick(control, Qt::Key_Backtab, Qt::ShiftModifier);
      ASSERT_NE(QApplication::focusWidget(), control);
      // Tab walks forward to it again (past whatever the page between offers to the keyboard).
      for (int i = 0; i < 20 && QApplication::focusWidget() != control; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      ASSERT_EQ(QApplication::focusWidget(), control) << name;
      const int with = pixelsNear(settledShot(), inFrame(control), AppColors::brand());
      EXPECT_GE(with - without, 40) << name << " in mode " << int(mode);
    }
  }

  // Enter on a focused destination opens it: Calls, with its section tabs reachable by Tab.
  QWidget* calls = visible(QStringLiteral("navItem_1"));
  calls->setFocus(Qt::TabFocusReason);
  QTest::keyClick(calls, Qt::Key_Return);
  auto* layout = qobject_cast<MainLayoutV2*>(shell()->layout());
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->currentPage(), NavPage::allCalls);
  QStringList tabs;
  for (int i = 0; i < 40; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    if (auto* w = QApplication::focusWidget(); w && w->inherits("tesmo::SectionTabSegment")) tabs << w->accessibleName();
  }
  EXPECT_TRUE(tabs.contains("Voicemails")) << tabs.join(',');
}

TEST_F(FrameLookSim, WithASavedHostTheUserNameFieldTakesTheFocus) {
  platform::Preferences::instance().setStringList(QStringLiteral("saved_login_hosts"), {QStringLiteral("pbx.example")});
  launch();
  ASSERT_TRUE(testenv::waitUntil([] { return QApplication::focusWidget() &&
                                             QApplication::focusWidget()->objectName() == "loginUsernameField"; }));
}

TEST_F(FrameLookSim, TheCompactLoginFits290Pixels) {
  launch(WindowModeService::kCompactSize);
  ASSERT_TRUE(testenv::waitUntil([&] { return visible<QLabel>(QStringLiteral("loginTitle")) != nullptr; }));
  QCoreApplication::processEvents();
  auto* title = visible<QLabel>(QStringLiteral("loginTitle"));
  const QFontMetrics titleMetrics(title->font());
  EXPECT_LE(titleMetrics.horizontalAdvance(title->text()), title->width()) << "the title is cut";
  EXPECT_LT(title->height(), titleMetrics.height() * 3 / 2) << "the title wraps";
  for (const char* name : {"loginHostField", "loginUsernameField", "loginPasswordField"}) {
    auto* field = visible<QLineEdit>(QString::fromLatin1(name));
    ASSERT_TRUE(field);
    const QFontMetrics metrics(field->font());
    EXPECT_GE(field->width(), metrics.horizontalAdvance(field->placeholderText()) + 4) << name << ": hint cut";
    EXPECT_GE(field->height(), metrics.height()) << name;
  }
  auto* password = visible<QLineEdit>(QStringLiteral("loginPasswordField"));
  password->setText(QStringLiteral("a-long-password-1"));
  EXPECT_GE(password->width(), QFontMetrics(password->font()).horizontalAdvance(password->displayText()));
  // The sign-in button is whole once scrolled to, and its text fits.
  auto* scroll = visible<QScrollArea>(QStringLiteral("loginScroll"));
  auto* signIn = visible<QPushButton>(QStringLiteral("loginSignInButton"));
  scroll->ensureWidgetVisible(signIn);
  QCoreApplication::processEvents();
  const QRect inViewport(signIn->mapTo(scroll->viewport(), QPoint(0, 0)), signIn->size());
  EXPECT_TRUE(scroll->viewport()->rect().contains(inViewport)) << "the button cannot be scrolled into view";
  EXPECT_GE(signIn->width(), QFontMetrics(signIn->font()).horizontalAdvance(signIn->text()) + 16);
  EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0);
}

TEST_F(FrameLookSim, TheMoreSheetListsBlfManagerScriptsAndTheirSheetsKeepTitleAndHeight) {
  launchSignedIn();
  app->services().supervisor->loadFromApiData(true);
  app->services().windowMode->toggle(false);
  ASSERT_TRUE(testenv::waitUntil([&] { return qobject_cast<MainLayout*>(shell()->layout()) != nullptr; }));
  auto* more = titleBar()->findChild<TitleBarButton*>(QStringLiteral("moreButton"));
  ASSERT_TRUE(testenv::waitUntil([&] { return more->isVisible(); }));
  QTest::mouseClick(more, Qt::LeftButton);
  auto* sheet = window.findChild<QWidget*>(QStringLiteral("moreSheet"));
  ASSERT_TRUE(sheet);
  QList<QAbstractButton*> tiles = sheet->findChildren<QAbstractButton*>();
  std::sort(tiles.begin(), tiles.end(), [](auto* a, auto* b) { return a->y() < b->y(); });
  QStringList order;
  for (auto* tile : tiles) order << tile->text() + " / " + tile->accessibleDescription();
  EXPECT_EQ(order, (QStringList{"BLF / Extension presence and quick dial", "Manager / Supervisor queue wallboard",
                                "Scripts / Queue call scripts",
                                "Settings / Audio, appearance, shortcuts and account"}));
  // The first tile has the keyboard; Enter opens the BLF sheet.
  ASSERT_EQ(QApplication::focusWidget(), tiles.first());
  QTest::keyClick(tiles.first(), Qt::Key_Return);
  EXPECT_EQ(titleBar()->openSheet(), "blf");
  QWidget* blf = nullptr;
  ASSERT_TRUE(testenv::waitUntil([&] {
    blf = window.findChild<QWidget*>(QStringLiteral("blfSheet"));
    return blf && blf->isVisible();
  }));
  // The sheet holds the presence lamps of the signed-in account's keys.
  auto* lamps = blf->findChild<BlfScreen*>();
  ASSERT_TRUE(lamps);
  EXPECT_EQ(wholeText(lamps->findChild<QLabel*>(QStringLiteral("blfTitle"))), "Busy Lamp Field");
  EXPECT_TRUE(testenv::waitUntil([&] { return lamps->model()->rowCount() == 5; }));
  EXPECT_EQ(blf->height(), qRound(window.height() * TitleBar::kSheetHeightFactor));
}

// In German the more sheet's titles and subtitles are German, and a subtitle too long for its tile
// carries its whole text as a tooltip.
TEST_F(FrameLookSim, TheMoreSheetSpeaksTheUsersLanguage) {
  launchSignedIn();
  app->services().supervisor->loadFromApiData(true);
  app->services().language->setLocale(AppLocale::language(QStringLiteral("de")));
  app->services().windowMode->toggle(false);
  ASSERT_TRUE(testenv::waitUntil([&] { return qobject_cast<MainLayout*>(shell()->layout()) != nullptr; }));
  auto* more = titleBar()->findChild<TitleBarButton*>(QStringLiteral("moreButton"));
  ASSERT_TRUE(testenv::waitUntil([&] { return more->isVisible(); }));
  QTest::mouseClick(more, Qt::LeftButton);
  auto* sheet = window.findChild<QWidget*>(QStringLiteral("moreSheet"));
  ASSERT_TRUE(sheet);
  QList<QAbstractButton*> tiles = sheet->findChildren<QAbstractButton*>();
  std::sort(tiles.begin(), tiles.end(), [](auto* a, auto* b) { return a->y() < b->y(); });
  QStringList order;
  for (auto* tile : tiles) order << tile->text() + " / " + tile->accessibleDescription();
  EXPECT_EQ(order, (QStringList{"BLF / Präsenz der Nebenstellen und Schnellwahl",
                                "Manager / Warteschlangen-Übersicht für Supervisoren",
                                "Skripte / Gesprächsleitfäden der Warteschlangen",
                                "Einstellungen / Audio, Darstellung, Tastenkürzel und Konto"}));
  for (auto* tile : tiles) {
    QFont small = tile->font();
    small.setPointSizeF(tile->font().pointSizeF() * 0.9);
    const bool fits = QFontMetricsF(small).horizontalAdvance(tile->accessibleDescription()) <= tile->width() - 102;
    EXPECT_EQ(tile->toolTip(), fits ? QString() : tile->accessibleDescription()) << tile->objectName().toStdString();
  }
}

// The update banner's link is whole in German in both window sizes: beside the message where
// the window is wide enough, on a line of its own in the compact window, never under the close button.
TEST_F(FrameLookSim, TheUpdateBannersLinkIsWholeInGermanInBothWindowSizes) {
  launchSignedIn();
  app->services().language->setLocale(AppLocale::language(QStringLiteral("de")));
  UpdateInfo offer;
  offer.version = QStringLiteral("1.0.0");
  for (const bool compact : {false, true}) {
    SCOPED_TRACE(compact ? "compact" : "navigation");
    if (compact) {
      app->services().windowMode->toggle(false);
      ASSERT_TRUE(testenv::waitUntil([&] { return qobject_cast<MainLayout*>(shell()->layout()) != nullptr; }));
    }
    LayoutBanners* banners = nullptr;
    ASSERT_TRUE(testenv::waitUntil([&] {
      banners = visible<LayoutBanners>(QStringLiteral("layoutBanners"));
      return banners != nullptr;
    }));
    banners->offerUpdate(offer);
    BannerRow* row = banners->updateBanner();
    ASSERT_TRUE(testenv::waitUntil([&] { return row->isVisible() && row->linkButton()->isVisible(); }));
    QCoreApplication::processEvents();
    QPushButton* link = row->linkButton();
    EXPECT_EQ(row->linkText(), "Jetzt aktualisieren");
    EXPECT_GE(link->width(), QFontMetrics(link->font()).horizontalAdvance(row->linkText()));
    const QRect linkRect(link->mapTo(row, QPoint(0, 0)), link->size());
    const QRect closeRect(row->closeButton()->mapTo(row, QPoint(0, 0)), row->closeButton()->size());
    EXPECT_TRUE(row->rect().contains(linkRect)) << "the link runs out of the banner";
    EXPECT_FALSE(linkRect.intersects(closeRect)) << "the link runs under the close button";
    EXPECT_EQ(row->linkHasOwnLine(), compact);
  }
}

// Two banners at once (the new version's note and the update offer): the top one's line lies
// under the title bar's buttons, the one under it sits as close to its edges as any banner's
// bottom, with no empty band above its line.
TEST_F(FrameLookSim, BannersUnderEachOtherLeaveRoomForTheTitleBarOnlyAboveTheFirst) {
  launchSignedIn();
  LayoutBanners* banners = nullptr;
  ASSERT_TRUE(testenv::waitUntil([&] { return (banners = visible<LayoutBanners>(QStringLiteral("layoutBanners"))) != nullptr; }));
  UpdateInfo offer;
  offer.version = QStringLiteral("1.0.0");
  banners->showNewVersion(QStringLiteral("9.2.1"));
  banners->offerUpdate(offer);
  BannerRow* first = banners->versionBanner();
  BannerRow* second = banners->updateBanner();
  ASSERT_TRUE(testenv::waitUntil([&] { return first->isVisible() && second->isVisible(); }));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  QCoreApplication::processEvents();
  const auto lineOf = [](BannerRow* row) {
    const QWidget* close = row->closeButton();
    return QRect(close->mapTo(row, QPoint(0, 0)), close->size());
  };
  // The first banner's line is clear of the title bar's pill, which lies over the banners.
  auto* bar = window.findChild<TitleBar*>();
  ASSERT_NE(bar, nullptr);
  const QRect pill(bar->pill()->mapToGlobal(QPoint(0, 0)), bar->pill()->size());
  const QRect firstLine(first->closeButton()->mapToGlobal(QPoint(0, 0)), first->closeButton()->size());
  EXPECT_GE(firstLine.top(), pill.bottom()) << firstLine.top() << " under the pill's bottom " << pill.bottom();
  // The second: the room above its line as below it, give or take a pixel or two.
  const QRect line = lineOf(second);
  const int above = line.top(), below = second->height() - 1 - line.bottom();
  EXPECT_LE(std::abs(above - below), 4) << above << " above the line, " << below << " below";
  EXPECT_EQ(second->y(), first->y() + first->height());
}

// The pages under the banners: the top banner leaves the room for the title bar's buttons, so
// a page under a banner starts right below the last one (its normal margin apart); with no banner
// the page keeps its gap and starts below the title bar's buttons.
TEST_F(FrameLookSim, PagesStartRightUnderTheBannersAndBelowTheTitleBarWithout) {
  launchSignedIn();
  auto* layout = qobject_cast<MainLayoutV2*>(shell()->layout());
  ASSERT_NE(layout, nullptr);
  auto* sidebar = visible<SidebarNav>(QStringLiteral("sidebarNav"));
  ASSERT_NE(sidebar, nullptr);
  LayoutBanners* banners = nullptr;
  ASSERT_TRUE(testenv::waitUntil([&] { return (banners = visible<LayoutBanners>(QStringLiteral("layoutBanners"))) != nullptr; }));
  // Where each page's content begins: its first widget under the page's top gap.
  const auto firstContent = [&](int page) -> QWidget* {
    switch (page) {
      case NavPage::dashboard: return visible(QStringLiteral("favoritesSlot"));
      case NavPage::callLogs: return visible<SectionTabs>(QString());
      case NavPage::chat: {
        QWidget* screen = visible(QStringLiteral("page_3"));
        QWidget* top = nullptr;
        if (screen)
          for (QWidget* w : screen->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (w->isVisible() && w->height() > 0 && (!top || w->y() < top->y())) top = w;
        return top;
      }
      case NavPage::manager:
      case NavPage::scripts: {
        QWidget* screen = visible(QStringLiteral("page_") + QString::number(page));
        return screen ? screen->findChild<QLabel*>(QStringLiteral("pageTitle")) : nullptr;
      }
      case NavPage::meet: return visible(QStringLiteral("meetNavigator"));
    }
    return nullptr;
  };
  const int pages[] = {NavPage::dashboard, NavPage::callLogs, NavPage::chat, NavPage::manager, NavPage::scripts, NavPage::meet};
  const auto walk = [&](bool underBanners) {
    for (const int page : pages) {
      SCOPED_TRACE(std::string(underBanners ? "banners, page " : "no banner, page ") + std::to_string(page));
      Q_EMIT sidebar->selectPage(page);
      QWidget* content = nullptr;
      ASSERT_TRUE(testenv::waitUntil([&] { return (content = firstContent(page)) != nullptr && content->isVisible(); }));
      QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
      QCoreApplication::processEvents();
      const int top = inFrame(content).top();
      if (underBanners) {
        const int last = inFrame(banners).bottom() + 1;
        EXPECT_GE(top, last);
        EXPECT_LE(top - last, 16 + 4) << "an empty band of " << top - last << " px under the banners";
      } else {
        EXPECT_GE(top, inFrame(titleBar()->pill()).bottom()) << "under the title bar's buttons";
      }
    }
  };

  UpdateInfo offer;
  offer.version = QStringLiteral("1.0.0");
  banners->showNewVersion(QStringLiteral("9.2.1"));
  banners->offerUpdate(offer);
  ASSERT_TRUE(testenv::waitUntil([&] { return banners->anyShown() && banners->versionBanner()->isVisible(); }));
  ASSERT_NO_FATAL_FAILURE(walk(true));

  // Every banner closed: the gap is back.
  for (BannerRow* row : {banners->permissionBanner(), banners->versionBanner(), banners->updateBanner()})
    if (row->isVisible()) QTest::mouseClick(row->closeButton(), Qt::LeftButton);
  ASSERT_TRUE(testenv::waitUntil([&] { return !banners->anyShown(); }));
  ASSERT_NO_FATAL_FAILURE(walk(false));
}

}  // namespace
