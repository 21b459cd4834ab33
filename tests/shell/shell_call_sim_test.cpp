// The signed-in window of the running root on a real call: the far party calls alice through
// the simulator's Kamailio; the call view opens in the right rail of the navigation window and
// answers and hangs up the call; in the compact window it opens in place of the dialer.
#include <QMainWindow>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "media/media_session.h"
#include "tesmo_desktop/app/main_app.h"
#include "tesmo_desktop/app/navigator.h"
#include "tesmo_desktop/core/telephony/sip_call.h"
#include "tesmo_desktop/core/telephony/sip_service.h"
#include "tesmo_desktop/core/desktop/window_manager.h"
#include "tesmo_desktop/core/desktop/window_mode_service.h"
#include "tesmo_desktop/features/call/screens/call_screen.h"
#include "tesmo_desktop/features/home/screens/main_layout.h"
#include "tesmo_desktop/features/home/screens/main_layout_v2.h"
#include "tesmo_desktop/features/shell/screens/app_shell.h"
#include "tests/support/sim_session.h"
#include "tests/support/sip_far_party.h"
#include "tests/support/test_env.h"
#include "tests/support/tone_session.h"

namespace {

using namespace tesmo;
using testenv::Sim;

using testenv::toneSession;

// The call view the current shell shows, when one is visible.
CallScreen* visibleCallScreen() {
  auto* shell = qobject_cast<AppShell*>(MainApp::navigatorKey()->top());
  if (!shell) return nullptr;
  for (CallScreen* screen : shell->findChildren<CallScreen*>()) {
    if (screen->isVisible()) return screen;
  }
  return nullptr;
}

TEST(ShellCallSim, AFarPartysCallOpensInTheRailAndInPlaceOfTheCompactDialer) {
  testenv::resetStores();
  Sim::reset();
  testenv::signInToSim();
  QMainWindow window;
  QtWindowManager wm(&window);
  auto app = std::make_unique<MainApp>(&window, &wm);
  window.resize(920, 660);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  SipService* sip = app->services().sipService;
  ASSERT_NE(sip, nullptr);
  sip->setProbeEndpoints({{testenv::simHost(), 8443}});
  sip->setMediaSessionFactory([] { return toneSession(440.0); });
  sip->setLoggedIn();
  ASSERT_TRUE(testenv::run(sip->connect(QStringLiteral("1001"), QStringLiteral("alice-sip-secret"),
                                        QStringLiteral("1001"), testenv::simHost())));
  MainApp::navigatorKey()->pushAndRemoveAll(new AppShell(app->services()));
  auto* shell = qobject_cast<AppShell*>(MainApp::navigatorKey()->top());
  ASSERT_NE(shell, nullptr);
  ASSERT_TRUE(testenv::waitUntil([&] { return qobject_cast<MainLayoutV2*>(shell->layout()) != nullptr; }));

  testenv::SipFarParty bob;
  ASSERT_TRUE(bob.start());

  // Navigation window: the call view in the rail answers, then hangs up.
  ASSERT_TRUE(bob.dial(QStringLiteral("1001")));
  ASSERT_TRUE(testenv::waitUntil([] { return visibleCallScreen() != nullptr; }, std::chrono::seconds(8)));
  CallScreen* railView = visibleCallScreen();
  EXPECT_TRUE(railView->embeddedInRail());
  ASSERT_TRUE(testenv::waitUntil([&] { return railView->answerButton()->isVisible(); }, std::chrono::seconds(5)));
  QTest::mouseClick(railView->answerButton(), Qt::LeftButton);
  ASSERT_TRUE(testenv::waitUntil([&] { return sip->currentCall() && sip->currentCall()->isEstablished(); },
                                 std::chrono::seconds(8)));
  ASSERT_TRUE(testenv::waitUntil([&] { return bob.call && bob.call->isEstablished(); }));
  ASSERT_TRUE(testenv::waitUntil([&] { return railView->hangUpButton()->isVisible(); }));
  QTest::mouseClick(railView->hangUpButton(), Qt::LeftButton);
  ASSERT_TRUE(testenv::waitUntil([&] { return bob.call->isEnded(); }, std::chrono::seconds(5)));
  ASSERT_TRUE(testenv::waitUntil([&] { return !sip->hasCurrentCall(); }, std::chrono::seconds(5)));
  ASSERT_TRUE(testenv::waitUntil([] { return visibleCallScreen() == nullptr; }, std::chrono::seconds(5)));

  // Compact window: the call view takes the dialer's place; Decline refuses with 603.
  app->services().windowMode->toggle(false);
  ASSERT_TRUE(testenv::waitUntil([] {
    auto* top = qobject_cast<AppShell*>(MainApp::navigatorKey()->top());
    return top && qobject_cast<MainLayout*>(top->layout()) != nullptr;
  }));
  ASSERT_TRUE(bob.dial(QStringLiteral("1001")));
  ASSERT_TRUE(testenv::waitUntil([] { return visibleCallScreen() != nullptr; }, std::chrono::seconds(8)));
  CallScreen* compactView = visibleCallScreen();
  EXPECT_FALSE(compactView->embeddedInRail());
  QTest::mouseClick(compactView->declineButton(), Qt::LeftButton);
  ASSERT_TRUE(testenv::waitUntil([&] { return bob.call->isEnded(); }, std::chrono::seconds(5)));
  EXPECT_EQ(bob.call->endCode(), 603);

  bob.stop();
  sip->disconnect();
  app.reset();
}

}  // namespace
