// The root state: the order it creates services in, its frame, the window pass, and the
// forced sign-out against the tenant simulator.
#include <QApplication>
#include <QMainWindow>
#include <QPointer>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "platform/preferences.h"
#include "tesmo_desktop/app/app_frame.h"
#include "tesmo_desktop/app/main_app.h"
#include "tesmo_desktop/main.h"
#include "platform/method_channel.h"
#include "tesmo_desktop/app/navigator.h"
#include "tesmo_desktop/core/l10n/app_localizations_scope.h"
#include "tesmo_desktop/core/network/api_client.h"
#include "tesmo_desktop/core/desktop/language_service.h"
#include "tesmo_desktop/core/desktop/app_refresh_service.h"
#include "tesmo_desktop/core/session/session_service.h"
#include "tesmo_desktop/core/telephony/sip_service.h"
#include "tesmo_desktop/core/realtime/socket_service.h"
#include "tesmo_desktop/core/telephony/softphone.h"
#include "tesmo_desktop/core/desktop/theme_service.h"
#include "tesmo_desktop/core/desktop/window_manager.h"
#include "tesmo_desktop/core/theme/app_colors.h"
#include "tesmo_desktop/core/theme/system_appearance.h"
#include "tesmo_desktop/core/widgets/snack_bar.h"
#include "tesmo_desktop/core/widgets/branded_logo.h"
#include "tesmo_desktop/core/widgets/contact_avatar.h"
#include "tesmo_desktop/core/session/branding_service.h"
#include "tesmo_desktop/features/auth/screens/login_screen.h"
#include "tesmo_desktop/features/blf/services/blf_service.h"
#include "tesmo_desktop/features/scripts/services/scripts_service.h"
#include "tests/support/sim_session.h"
#include "tests/support/test_env.h"

namespace {

using namespace tesmo;
using testenv::Sim;

// Stands in for the phone engine. A test steers it through inCall and endCall() and reads back
// what the root asked for in disconnects and suppressed.
class FakeSoftphone : public Softphone {
 public:
  bool hasCurrentCall() const override { return inCall; }
  AppConnectionStatus status() const override { return AppConnectionStatus::notLoggedIn; }
  QString domain() const override { return {}; }
  QString extension() const override { return {}; }
  void setMissedCallsFromServer(int) override {}
  // Only counts the request. inCall stays as it was, so a sign-out during a call leaves the fake
  // in that call until endCall() runs.
  void disconnect() override { ++disconnects; }
  // Keeps every value in order, so a test can check the sequence of switches and not just the last
  // state.
  void setCallsSuppressed(bool value) override { suppressed << value; }
  QList<bool> suppressed;
  void endCall() {
    // The flag falls before the event is emitted, so a listener that asks hasCurrentCall() while
    // handling the end of the call gets false.
    inCall = false;
    CallEvent event;
    event.callId = QStringLiteral("call-1");
    event.status = CallStatus::ended;
    Q_EMIT callEvent(event);
  }
  bool inCall = false;
  int disconnects = 0;
};

// Holds one window and at most one root at a time. The root is given pointers to the window, the
// window manager and the softphone, so these are declared before it and outlive it.
class Root : public ::testing::Test {
 protected:
  // Starts each test from empty stores and a reset simulator. Stored values that the root should
  // find at its start must be written after this and before start().
  void SetUp() override {
    testenv::resetStores();
    Sim::reset();
  }
  // Creates the root around the fake softphone and runs until the window is shown and the home is
  // ready. A timeout here ends only this helper, not the test that called it.
  void start() {
    app = std::make_unique<MainApp>(&window, &wm, nullptr, &softphone);
    ASSERT_TRUE(testenv::waitUntil([&] { return window.isVisible() && app->isHomeReady(); }));
  }
  // Ends the root while the objects it points to still exist. Resetting an empty pointer does
  // nothing, so tests may drop the root themselves.
  void TearDown() override { app.reset(); }

  QMainWindow window;
  QtWindowManager wm{&window};
  FakeSoftphone softphone;
  std::unique_ptr<MainApp> app;
};

TEST_F(Root, CreatesServicesInOrderAndFramesTheLoginScreen) {
  start();
  // The whole list is compared, so a service that is added, removed or moved must be changed here
  // too. SipService is listed even though the softphone comes from the test.
  EXPECT_EQ(app->creationOrder(),
            (QStringList{QStringLiteral("ThemeService"), QStringLiteral("LanguageService"),
                         QStringLiteral("WindowModeService"), QStringLiteral("WindowPinService"),
                         QStringLiteral("SipService"), QStringLiteral("KeyBindingService"),
                         QStringLiteral("AudioSettingsService"), QStringLiteral("NotificationSettingsService"),
                         QStringLiteral("NotificationPermissionService"), QStringLiteral("DialPrefixService"), QStringLiteral("DeepLinkService"),
                         QStringLiteral("DialLinkSettingsService"), QStringLiteral("ProtocolHandlerService"),
                         QStringLiteral("DialerPrefillController"), QStringLiteral("AppRefreshService"), QStringLiteral("TutorialService"),
                         QStringLiteral("ScriptsService"), QStringLiteral("MeetService"),
                         QStringLiteral("AudioService"), QStringLiteral("NotificationService"),
                         QStringLiteral("SocketService"), QStringLiteral("CallSessionService"),
                         QStringLiteral("ChatService"), QStringLiteral("BlfService"),
                         QStringLiteral("QueueStatsService"), QStringLiteral("AuxCodeService"),
                         QStringLiteral("CallProfileService"), QStringLiteral("SupervisorService"),
                         QStringLiteral("OutboundDidService"), QStringLiteral("SessionService"),
                         QStringLiteral("DialLinkRouter"), QStringLiteral("CallLandingCrmService"), QStringLiteral("WrapupCallService")}));
  EXPECT_EQ(app->services().sip, &softphone);
  EXPECT_TRUE(ApiClient::hasReloginHook());  // the session service is initialised
  Navigator* navigator = MainApp::navigatorKey();
  ASSERT_NE(navigator, nullptr);
  EXPECT_EQ(navigator->routeCount(), 1);
  EXPECT_NE(qobject_cast<LoginScreen*>(navigator->top()), nullptr);
  QWidget* titleBar = MainApp::frame()->titleBar();
  // The title bar spans the full width and is 32 pixels high. The navigator below it is checked
  // against the whole central rectangle, so the two overlap in that strip.
  EXPECT_EQ(titleBar->geometry(), QRect(0, 0, window.centralWidget()->width(), 32));
  EXPECT_EQ(navigator->geometry(), window.centralWidget()->rect());  // content runs under the title bar
  // The window pass applied the navigation window.
  EXPECT_EQ(window.size(), QSize(920, 660));
  app.reset();
  EXPECT_FALSE(ApiClient::hasReloginHook());  // dispose removed the re-login hook
}

// The frame and its screens work with the root's services: they go with the root, also out of a
// window that stays shown, and nothing of them paints or runs afterwards.
TEST_F(Root, TheFrameGoesWithTheRootOutOfAWindowThatStaysShown) {
  start();
  // A QPointer becomes null when its object is deleted, which lets the test see the deletion
  // without touching freed memory.
  QPointer<QWidget> frame = MainApp::frame();
  QPointer<QWidget> login = MainApp::navigatorKey()->top();
  ASSERT_EQ(window.centralWidget(), frame.data());
  app.reset();
  EXPECT_TRUE(frame.isNull());
  EXPECT_TRUE(login.isNull());
  EXPECT_EQ(MainApp::frame(), nullptr);
  EXPECT_EQ(MainApp::navigatorKey(), nullptr);
  // The window is still shown; repainting it and running what is pending touches nothing freed.
  window.repaint();
  // Runs the event loop for a moment, so that timers and posted events left over from the root
  // would fire now, inside this test.
  QTest::qWait(50);
  EXPECT_TRUE(window.isVisible());
}

TEST_F(Root, WindowPassAppliesTheStoredModeAndRememberChangesReapplyIt) {
  // Written before start(), because the window pass applies the mode while the root comes up.
  platform::Preferences::instance().setString(QStringLiteral("window_mode"), QStringLiteral("dialerOnly"));
  start();
  EXPECT_EQ(window.size(), QSize(290, 560));
  // A maximum equal to the size keeps the compact window from growing beyond 290 by 560.
  EXPECT_EQ(window.maximumSize(), QSize(290, 560));

  // The second half uses the same window with a new root and no stored mode, so the limits of the
  // compact window must give way to the 920 by 660 default.
  testenv::resetStores();
  app.reset();
  start();
  ASSERT_EQ(window.maximumSize(), QSize(920, 660));
  QSignalSpy rebuilt(app.get(), &MainApp::rebuilt);
  // Remembering the size lifts the maximum to 10000 by 10000 but leaves the current size alone.
  // The checks follow without a wait, so the pass must run within the setter.
  app->services().theme->setRememberWindowSize(true);
  EXPECT_EQ(window.maximumSize(), QSize(10000, 10000));
  EXPECT_EQ(window.size(), QSize(920, 660));
  app->services().theme->setBlurAmount(10);  // only rebuilds
  EXPECT_EQ(window.maximumSize(), QSize(10000, 10000));
  // One rebuild for the remember switch and one for the blur amount. The spy was created after
  // start(), so rebuilds during start-up aren't counted.
  EXPECT_EQ(rebuilt.size(), 2);
}

TEST_F(Root, ALanguageChangeRebuildsTheFrameInTheNewLanguage) {
  start();
  QSignalSpy rebuilt(app.get(), &MainApp::rebuilt);
  ASSERT_EQ(AppLocalizationsScope::find(MainApp::navigatorKey()->top())->locale().languageCode, QStringLiteral("en"));
  // The rebuild is expected before setLocale() returns, as nothing runs the event loop between
  // this call and the checks.
  app->services().language->setLocale(AppLocale::language(QStringLiteral("de")));
  EXPECT_EQ(rebuilt.size(), 1);
  // The top screen is looked up again after the rebuild, so the check also holds if the screen was
  // replaced.
  EXPECT_EQ(AppLocalizationsScope::find(MainApp::navigatorKey()->top())->locale().languageCode, QStringLiteral("de"));
}

TEST_F(Root, LightAndDarkCrossFadeUnlessMotionIsReduced) {
  start();
  // Looks the overlay up by its object name on every call, since it exists only while a fade runs
  // and a kept pointer would dangle.
  auto overlay = [] { return MainApp::frame()->findChild<QWidget*>(QStringLiteral("themeCrossFade")); };
  // The second argument switches reduced motion. Fixing both values makes the test independent of
  // the desktop it runs on.
  SystemAppearance::instance().override(false, false);
  app->services().theme->setThemeMode(ThemeMode::dark);
  // The colours switch at once; the overlay only covers the change and has to be gone within two
  // seconds.
  EXPECT_EQ(AppColors::current(), Brightness::dark);
  ASSERT_NE(overlay(), nullptr);
  ASSERT_TRUE(testenv::waitUntil([&] { return overlay() == nullptr; }, std::chrono::seconds(2)));
  app->services().theme->setGlassOpacity(0.2);  // no change of brightness: no fade
  EXPECT_EQ(overlay(), nullptr);
  SystemAppearance::instance().override(false, true);
  app->services().theme->setThemeMode(ThemeMode::light);
  EXPECT_EQ(AppColors::current(), Brightness::light);
  EXPECT_EQ(overlay(), nullptr);
  // The appearance is shared by the whole process, so reduced motion is switched off again for the
  // tests that run later.
  SystemAppearance::instance().override(false, false);
}

TEST_F(Root, DeviceNotificationsSwitchReceivingCallsOrSignOut) {
  // Session and extension are stored before the root starts. The notifications below are compared
  // with this extension, 1001.
  testenv::signInToSim();
  platform::Preferences::instance().setString(QStringLiteral("sip_extension"), QStringLiteral("1001"));
  start();
  QSignalSpy finished(app.get(), &MainApp::forceLogoutFinished);
  SocketService* socket = app->services().socket;
  // Builds a notification as the socket would deliver it. The device defaults to this
  // application's name, so a test names a device only when it means another one.
  auto note = [](const QString& action, const QString& extension, const QString& device = QStringLiteral("Tesmo Desktop")) {
    return QVariantMap{{QStringLiteral("action"), action}, {QStringLiteral("extension"), extension},
                       {QStringLiteral("device"), device}};
  };
  Q_EMIT socket->deviceNotification(note(QStringLiteral("0"), QStringLiteral("1001")));
  Q_EMIT socket->deviceNotification(note(QStringLiteral("1"), QStringLiteral("1001")));
  Q_EMIT socket->deviceNotification(note(QStringLiteral("0"), QStringLiteral("1002")));  // another extension
  Q_EMIT socket->deviceNotification(note(QStringLiteral("0"), QStringLiteral("1001"), QStringLiteral("Web")));
  // Action 0 suppresses calls and action 1 allows them again. The notes for extension 1002 and for
  // the device Web leave no entry, which is why the list has two values and not four.
  EXPECT_EQ(softphone.suppressed, (QList<bool>{true, false}));

  // Removed in the web application during a call: signed out when the call ends.
  softphone.inCall = true;
  Q_EMIT socket->deviceNotification(note(QStringLiteral("3"), QStringLiteral("1001")));
  // Gives a sign-out that was wrongly queued the chance to run before the count is checked.
  QCoreApplication::processEvents();
  EXPECT_EQ(softphone.disconnects, 0);
  softphone.endCall();
  // wait() only sees a signal emitted after it starts, so the sign-out has to finish later in the
  // event loop and not inside endCall().
  ASSERT_TRUE(finished.wait(10000));
  EXPECT_EQ(MainApp::frame()->snackBar()->text(), MainApp::kDefaultSignOutText);
}

TEST_F(Root, WithItsOwnSipEngineDialFailuresShowAsSnackBars) {
  // No softphone is passed, so the root must make its own SIP service and offer it as the
  // softphone too.
  app = std::make_unique<MainApp>(&window, &wm);
  ASSERT_TRUE(testenv::waitUntil([&] { return window.isVisible(); }));
  ASSERT_NE(app->services().sipService, nullptr);
  ASSERT_NE(app->services().sip, nullptr);
  EXPECT_EQ(app->services().sip->status(), AppConnectionStatus::notLoggedIn);
  // The failure is emitted by hand, so no server or real call is needed to reach the snack bar.
  Q_EMIT app->services().sipService->dialFailure(QStringLiteral("Call failed: busy"));
  EXPECT_TRUE(MainApp::frame()->snackBar()->isShowing());
  EXPECT_EQ(MainApp::frame()->snackBar()->text(), QStringLiteral("Call failed: busy"));
}

TEST_F(Root, OwnerRoleTriggersOneRefreshPulse) {
  start();
  QSignalSpy pulses(app->services().refresh, &AppRefreshService::onRefresh);
  // Mode 8 must leave the refresh service silent, while mode 7 pulses it. The second 7 follows
  // directly and is swallowed, so the count stays at 1.
  Q_EMIT app->services().socket->permissionModeChanges(8);
  EXPECT_EQ(pulses.size(), 0);
  Q_EMIT app->services().socket->permissionModeChanges(7);
  Q_EMIT app->services().socket->permissionModeChanges(7);  // within 900 ms
  EXPECT_EQ(pulses.size(), 1);
}

TEST_F(Root, ForcedSignOutClearsTheAccountAndReturnsToTheLoginScreen) {
  // Without a message the default text shows for 3000 ms; a message of its own is shown word for
  // word for 6000 ms.
  struct Case {
    std::optional<QString> message;
    QString shown;
    int ms;
  };
  const Case cases[] = {
      {std::nullopt, QStringLiteral("Session expired. Please log in again."), 3000},
      {QStringLiteral("You have been signed out from another device."),
       QStringLiteral("You have been signed out from another device."), 6000},
  };
  for (const Case& c : cases) {
    testenv::resetStores();
    // The simulator's request log would otherwise carry over from the first case, and the count of
    // one POST below would fail in the second.
    Sim::clearRequests();
    testenv::signInToSim();
    start();
    // Scripts and BLF entries are filled first, so that finding them empty after the sign-out
    // proves they were cleared.
    app->services().scripts->loadFromApiData(
        {QVariantMap{{QStringLiteral("extension"), QStringLiteral("600")}, {QStringLiteral("content"), QStringLiteral("Hi")}}});
    app->services().blf->loadBlfConfig({QStringLiteral("BLF")}, {QStringLiteral("1002")});
    ASSERT_EQ(app->services().blf->entries().size(), 1);
    QWidget* firstLogin = MainApp::navigatorKey()->top();
    // With two routes on the stack, the later count of 1 shows that the stack was cut back and not
    // merely left alone.
    MainApp::navigatorKey()->push(new QWidget());  // a screen above the login screen
    testenv::LogCapture logs;

    testenv::run(app->performForceLogout(c.message));

    EXPECT_EQ(softphone.disconnects, 1);
    EXPECT_TRUE(logs.contains(QStringLiteral("App: Performing force logout due to session loss.")));
    // The session cookie must be gone from the credential store and the SIP domain from the
    // preferences, as the account's data lies in both.
    EXPECT_EQ(testenv::credentials()->peek(QString::fromLatin1(kSessionCookieKey)), std::nullopt);
    EXPECT_FALSE(platform::Preferences::instance().contains(QStringLiteral("sip_domain")));
    EXPECT_EQ(Sim::requestsTo(QStringLiteral("/api/index"), QStringLiteral("POST")).size(), 1);  // signed-out report
    EXPECT_TRUE(app->services().scripts->scripts().isEmpty());
    EXPECT_TRUE(app->services().blf->entries().isEmpty());
    Navigator* navigator = MainApp::navigatorKey();
    // Polled, because the old routes may leave the stack after the sign-out itself has finished.
    ASSERT_TRUE(testenv::waitUntil([&] { return navigator->routeCount() == 1; }));
    EXPECT_NE(qobject_cast<LoginScreen*>(navigator->top()), nullptr);
    // The login screen has to be a new one. firstLogin is compared only as an address and never
    // followed, since that screen may be deleted by now.
    EXPECT_NE(navigator->top(), firstLogin);
    SnackBarHost* snack = MainApp::frame()->snackBar();
    EXPECT_TRUE(snack->isShowing());
    EXPECT_EQ(snack->text(), c.shown);
    EXPECT_EQ(snack->durationMs(), c.ms);
    app.reset();
    // The fake belongs to the fixture and outlives the root, so its counter goes back to zero for
    // the next case.
    softphone.disconnects = 0;
  }
}

TEST_F(Root, SignOutPathsThroughTheSessionService) {
  testenv::signInToSim();
  start();
  QSignalSpy finished(app.get(), &MainApp::forceLogoutFinished);

  // Session loss during a call waits for the call to end, then shows the default text.
  softphone.inCall = true;
  // The reason passed here is not what the user reads: the snack bar is expected to show the
  // default text.
  app->services().session->logoutWhenIdle(QStringLiteral("session loss"));
  QCoreApplication::processEvents();
  EXPECT_EQ(softphone.disconnects, 0);
  softphone.endCall();
  ASSERT_TRUE(finished.wait(10000));
  EXPECT_EQ(softphone.disconnects, 1);
  EXPECT_EQ(MainApp::frame()->snackBar()->text(), MainApp::kDefaultSignOutText);

  // The server's sign-out over the real-time channel during a call happens at once with its text.
  testenv::signInToSim();
  // The first sign-out cleared the account, hence the new sign-in, and endCall() ended the call,
  // so the flag is set again. This time no endCall() follows before the wait.
  softphone.inCall = true;
  Q_EMIT app->services().socket->forcedSignOut(QStringLiteral("Extension disabled"));
  ASSERT_TRUE(finished.wait(10000));
  // The counter runs on through the test: one disconnect from the first sign-out and one from this
  // one.
  EXPECT_EQ(softphone.disconnects, 2);
  EXPECT_EQ(MainApp::frame()->snackBar()->text(), QStringLiteral("Extension disabled"));
  EXPECT_EQ(MainApp::frame()->snackBar()->durationMs(), 6000);

  // A deferred sign-out is dropped when the root goes away first.
  app->services().session->logoutWhenIdle(QStringLiteral("device removed in the webapp"));
  app.reset();
  softphone.endCall();
  QCoreApplication::processEvents();
  EXPECT_EQ(softphone.disconnects, 2);
}

}  // namespace

namespace {

// Runs the program's own start, runMain(), on a bare window instead of building the root by hand.
// Preferences must be written before that call, as they decide the window's mode, size and place.
class ProcessStart : public ::testing::Test {
 protected:
  void SetUp() override { testenv::resetStores(); }
  platform::Preferences& prefs() { return platform::Preferences::instance(); }
};

TEST_F(ProcessStart, RememberedSmallSizeOpensAtTheMinimumAndResizable) {
  prefs().setBool(QStringLiteral("remember_window_size"), true);
  // Both stored sides lie below the minimum, so each is raised: 700 to 800 and 500 to 620.
  prefs().setDouble(QStringLiteral("window_width"), 700);
  prefs().setDouble(QStringLiteral("window_height"), 500);
  auto window = std::make_unique<QMainWindow>();
  ASSERT_EQ(tesmo::runMain(window.get(), nullptr), 0);
  EXPECT_FALSE(window->isVisible());  // hidden until the first frame
  // The title is awaited together with visibility, so the size checks run only once the start has
  // got that far.
  ASSERT_TRUE(testenv::waitUntil([&] { return window->isVisible() && window->windowTitle() == QStringLiteral("Tesmo"); }));
  EXPECT_EQ(window->size(), QSize(800, 620));
  EXPECT_EQ(window->minimumSize(), QSize(800, 620));
  EXPECT_EQ(window->maximumSize(), QSize(10000, 10000));
  EXPECT_NE(MainApp::navigatorKey(), nullptr);
  window.reset();  // the root goes with its window
  EXPECT_EQ(MainApp::navigatorKey(), nullptr);
}

TEST_F(ProcessStart, WithoutAStoredPositionTheWindowOpensBottomRight) {
  prefs().setString(QStringLiteral("window_mode"), QStringLiteral("dialerOnly"));
  prefs().setDouble(QStringLiteral("window_x"), 40);  // one coordinate alone is no position
  auto window = std::make_unique<QMainWindow>();
  ASSERT_EQ(tesmo::runMain(window.get(), nullptr), 0);
  ASSERT_TRUE(testenv::waitUntil([&] { return window->isVisible() && window->windowTitle() == QStringLiteral("Tesmo"); }));
  const QRect area = window->screen()->availableGeometry();
  // The frame is compared, not the content, so any window decoration must lie inside the work area
  // as well.
  EXPECT_EQ(window->frameGeometry().bottomRight(), area.bottomRight());
}

TEST_F(ProcessStart, StoredPositionAndCompactMode) {
  prefs().setString(QStringLiteral("window_mode"), QStringLiteral("dialerOnly"));
  prefs().setBool(QStringLiteral("remember_window_size"), true);
  prefs().setDouble(QStringLiteral("window_x"), 40);
  prefs().setDouble(QStringLiteral("window_y"), 30);
  auto window = std::make_unique<QMainWindow>();
  ASSERT_EQ(tesmo::runMain(window.get(), nullptr), 0);
  ASSERT_TRUE(testenv::waitUntil([&] { return window->isVisible() && window->windowTitle() == QStringLiteral("Tesmo"); }));
  EXPECT_EQ(window->size(), QSize(290, 560));
  // The compact window keeps its fixed size although remembering is switched on, unlike the
  // navigation window in the test above. Only the stored position is used.
  EXPECT_EQ(window->maximumSize(), QSize(290, 560));
  EXPECT_EQ(window->pos(), QPoint(40, 30));
}

// The first window lies wholly on the screen it opens on, whatever place and size were stored
// (a screen that was larger, or is gone): a resizable window is made to fit, never below its
// minimum; a window larger than the work area keeps its top left corner on it. The navigation
// window keeps its fixed size while the size is not remembered.
TEST_F(ProcessStart, TheFirstWindowOpensWhollyOnItsScreen) {
  // The cases are built from the real work area, so they hold on a screen of any size.
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  struct Case {
    const char* name;
    const char* mode;
    bool remember;
    QPointF stored;
    QSize storedSize;  // empty: none stored; else that much larger than the work area
    QSize size;        // the window's fixed size; empty: the remembered size made to fit
  };
  const Case cases[] = {
      {"compact past the bottom right", "dialerOnly", false, {area.right() - 100.0, area.bottom() - 40.0}, {}, {290, 560}},
      {"compact above and left of the screen", "dialerOnly", false, {-400, -300}, {}, {290, 560}},
      {"compact on a screen that is gone", "dialerOnly", true, {area.right() + 5000.0, area.bottom() + 4000.0}, {}, {290, 560}},
      {"remembered size larger than the screen", "navigations", true, {100, 50}, {400, 300}, {}},
      {"fixed navigation window", "navigations", false, {area.right() - 200.0, area.bottom() - 100.0}, {}, {920, 660}},
  };
  // Each case starts with empty stores, or the width and height stored by one would leak into the
  // next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testenv::resetStores();
    prefs().setString(QStringLiteral("window_mode"), QString::fromLatin1(c.mode));
    prefs().setBool(QStringLiteral("remember_window_size"), c.remember);
    prefs().setDouble(QStringLiteral("window_x"), c.stored.x());
    prefs().setDouble(QStringLiteral("window_y"), c.stored.y());
    // A default QSize is -1 by -1 and counts as empty, so such cases store no size at all.
    if (!c.storedSize.isEmpty()) {
      prefs().setDouble(QStringLiteral("window_width"), area.width() + c.storedSize.width());
      prefs().setDouble(QStringLiteral("window_height"), area.height() + c.storedSize.height());
    }
    auto window = std::make_unique<QMainWindow>();
    ASSERT_EQ(tesmo::runMain(window.get(), nullptr), 0);
    ASSERT_TRUE(testenv::waitUntil([&] { return window->isVisible() && window->windowTitle() == QStringLiteral("Tesmo"); }));
    // The root's window pass (the mode's size once more) ran before the window was shown.
    const QRect frame = window->frameGeometry();
    // What the decoration adds around the content. The remembered size must leave room for it: on
    // a 1920 by 1040 area with a title bar of 30 pixels, the content becomes 1920 by 1010.
    const QSize margins = frame.size() - window->size();
    if (c.size.isEmpty()) {
      // Made to fit the work area, never below the minimum.
      EXPECT_EQ(window->size(), (area.size() - margins).expandedTo(QSize(800, 620)));
    } else {
      EXPECT_EQ(window->size(), c.size);
    }
    // Wholly inside the work area along each side it fits; else from its top or left edge.
    const auto within = [](int start, int length, int areaStart, int areaLength) {
      // Compares start plus length, which is one past the last pixel on both sides of the
      // comparison. On a 1920 wide area a 290 wide frame at 1630 just fits, as 1630 + 290 = 1920.
      return length <= areaLength ? start >= areaStart && start + length <= areaStart + areaLength : start == areaStart;
    };
    EXPECT_TRUE(within(frame.x(), frame.width(), area.x(), area.width()))
        << frame.x() << "+" << frame.width() << " in " << area.width();
    EXPECT_TRUE(within(frame.y(), frame.height(), area.y(), area.height()))
        << frame.y() << "+" << frame.height() << " in " << area.height();
    // Stored past the bottom right: as near to it as the area allows.
    if (c.stored.x() > area.center().x() && frame.width() <= area.width()) EXPECT_EQ(frame.right(), area.right());
    // QRect's right() and bottom() are the last pixel inside, for frame and area alike. With an
    // area height of 1040 from 0, a 560 high frame moves up to y 480 and ends at 1039, the area's
    // own bottom.
    if (c.stored.y() > area.center().y() && frame.height() <= area.height()) EXPECT_EQ(frame.bottom(), area.bottom());
  }
}

TEST_F(ProcessStart, AWrapupEngineStartsOnlyItsWindow) {
  auto window = std::make_unique<QMainWindow>();
  // The engine's argument is a JSON text whose businessId selects the wrap-up window instead of
  // the main application.
  platform::Engine* engine = platform::Engine::create(
      QStringLiteral("wrapup"), {QStringLiteral("{\"businessId\":\"wrapup_call\",\"callId\":\"c\",\"phoneNumber\":\"1002\"}")});
  // The bare window is a top-level widget too and is already in this count, so the growth checked
  // below comes from the wrap-up window.
  const int windowsBefore = int(QApplication::topLevelWidgets().size());
  ASSERT_EQ(tesmo::runMain(window.get(), engine), 0);
  QCoreApplication::processEvents();
  EXPECT_EQ(window->centralWidget(), nullptr);  // no root, no services
  EXPECT_FALSE(window->isVisible());
  // runMain() returns no pointer to the new window, so the test reaches it as the engine's parent.
  auto* wrapup = qobject_cast<QWidget*>(engine->parent());
  ASSERT_NE(wrapup, nullptr);
  EXPECT_TRUE(wrapup->isVisible());
  EXPECT_EQ(wrapup->windowTitle(), QStringLiteral("Wrap-up call"));
  EXPECT_GT(int(QApplication::topLevelWidgets().size()), windowsBefore);
  wrapup->close();
}

}  // namespace

namespace {

// A tiny picture the simulator can serve as text (portable bitmap).
const QString kPicture = QStringLiteral("P1\n2 2\n1 0\n0 1\n");

QString simAsset(const QString& name) {
  return QStringLiteral("https://%1:8443/assets/%2").arg(testenv::simHost(), name);
}

// Sets up the simulator's answer for one asset. It has to be called before the address is handed
// to a widget or the branding service, as they may fetch it at once.
void serve(const QString& name, const QString& body) {
  Sim::answer({{QStringLiteral("path"), QStringLiteral("/assets/") + name}, {QStringLiteral("status"), 200},
               {QStringLiteral("count"), 5}, {QStringLiteral("body"), body}});
}

TEST(KitPictures, AvatarAndWhiteLabelLogoLoadFromTheTenant) {
  testenv::resetStores();
  Sim::reset();
  serve(QStringLiteral("a.pbm"), kPicture);
  ContactAvatar avatar({.name = QStringLiteral("Ada"), .imageUrl = simAsset(QStringLiteral("a.pbm")), .size = 40});
  // The spy is attached after the avatar exists, so the picture must arrive through the event loop
  // and not within the constructor.
  QSignalSpy loaded(&avatar, &ContactAvatar::imageLoaded);
  ASSERT_TRUE(loaded.wait(10000));
  // The signal's first argument tells whether the load succeeded, so a failed load would end the
  // wait but fail here.
  EXPECT_TRUE(loaded.first().first().toBool());
  EXPECT_TRUE(avatar.hasImage());

  auto& branding = BrandingService::instance();
  serve(QStringLiteral("logo.pbm"), kPicture);
  // The logo's address is saved before the widget is created, so the new widget has to start
  // loading it by itself.
  testenv::run(branding.saveFromApiIndex({{QStringLiteral("whiteLabelLogo"), simAsset(QStringLiteral("logo.pbm"))}}));
  BrandedLogo logo(BrandedLogoKind::logo, std::nullopt, 48);
  EXPECT_FALSE(logo.showsWhiteLabel());  // the product logo shows until the bytes arrive
  ASSERT_TRUE(testenv::waitUntil([&] { return logo.showsWhiteLabel(); }));

  // Bytes that are no picture leave the product logo.
  serve(QStringLiteral("bad.png"), QStringLiteral("not a picture"));
  testenv::run(branding.saveFromApiIndex({{QStringLiteral("whiteLabelLogo"), simAsset(QStringLiteral("bad.png"))}}));
  ASSERT_TRUE(testenv::waitUntil([&] { return !Sim::requestsTo(QStringLiteral("/assets/bad.png")).isEmpty(); }));
  // The log shows only that the request came in, so some time is left for the answer to be
  // handled. Checking earlier would prove little, as the product logo also shows while bytes are
  // on their way.
  QTest::qWait(200);
  EXPECT_FALSE(logo.showsWhiteLabel());
  // The branding service is shared by the process, so clearing it also keeps the tenant's logo out
  // of later tests.
  testenv::run(branding.clear());
  EXPECT_FALSE(logo.showsWhiteLabel());
}

}  // namespace
