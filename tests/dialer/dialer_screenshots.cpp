// Pictures of the signed-in dialer: the navigation window's phone rail and the compact window,
// in the light and the dark theme, with a number typed and its match line. Not a test: run by
// hand under Xvfb with TESMO_DIALER_SHOTS set to a folder (the simulator must be running).
#include <QApplication>
#include <QMainWindow>
#include <QTest>
#include <gtest/gtest.h>

#include "platform/preferences.h"
#include "tesmo_desktop/app/main_app.h"
#include "tesmo_desktop/app/navigator.h"
#include "tesmo_desktop/core/desktop/window_manager.h"
#include "tesmo_desktop/core/telephony/sip_service.h"
#include "tesmo_desktop/features/dialer/screens/dialer_screen.h"
#include "tesmo_desktop/features/dialer/services/outbound_did_service.h"
#include "tesmo_desktop/features/shell/screens/app_shell.h"
#include "tests/support/signed_in_root.h"
#include "tests/support/sim_session.h"
#include "tests/support/test_env.h"

namespace {

using namespace tesmo;

void shoot(bool compact, bool dark, const QString& dir) {
  testenv::resetStores();
  testenv::Sim::reset();
  testenv::signInToSim();
  auto& prefs = platform::Preferences::instance();
  prefs.setString("window_mode", compact ? "dialerOnly" : "navigations");
  prefs.setInt("app_theme_mode", dark ? 2 : 1);
  QMainWindow window;
  QtWindowManager wm(&window);
  window.resize(compact ? QSize(290, 560) : QSize(920, 660));
  auto app = std::make_unique<MainApp>(&window, &wm);
  window.show();
  SipService* sip = app->services().sipService;
  testenv::registerWithSim(sip);
  testenv::showShell(*app);
  DialerScreen* dialer = nullptr;
  testenv::waitUntil([&] {
    for (DialerScreen* d : window.findChildren<DialerScreen*>()) {
      if (d->isVisible()) dialer = d;
    }
    return dialer != nullptr;
  });
  ASSERT_NE(dialer, nullptr);
  // The start-up data (caller IDs, status) lands, then a number with a match.
  testenv::waitUntil([&] { return !app->services().outboundDids->selected().isEmpty(); });
  for (const QChar c : QStringLiteral("100")) dialer->handleKeyPress(QString(c), false);
  QTest::qWait(1200);
  const QString name = QStringLiteral("%1/dialer-%2-%3.png")
                           .arg(dir, compact ? QStringLiteral("compact") : QStringLiteral("navigation"),
                                dark ? QStringLiteral("dark") : QStringLiteral("light"));
  ASSERT_TRUE(window.grab().save(name));
  std::printf("screenshot: %s\n", qPrintable(name));
  sip->disconnect();
  app.reset();
}

TEST(DialerScreenshots, BothLayoutsLightAndDark) {
  const QString dir = qEnvironmentVariable("TESMO_DIALER_SHOTS");
  if (dir.isEmpty()) GTEST_SKIP() << "TESMO_DIALER_SHOTS is not set";
  for (bool compact : {false, true}) {
    for (bool dark : {false, true}) shoot(compact, dark, dir);
  }
}

}  // namespace
