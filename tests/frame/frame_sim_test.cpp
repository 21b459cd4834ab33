// The frame against the tenant simulator: the connection pill follows the real SIP engine
// as Kamailio is stopped and started, and the layout banners offer the updates that the
// tenant's /desktop/version announces.
#include <QCoreApplication>
#include <QFile>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>
#include <QWindow>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

#include "platform/preferences.h"
#include "tesmo_desktop/core/telephony/sip_service.h"
#include "tesmo_desktop/core/desktop/update_service.h"
#include "tesmo_desktop/features/shell/widgets/banners.h"
#include "tesmo_desktop/features/shell/widgets/connection_pill.h"
#include "tesmo_desktop/features/shell/widgets/title_bar.h"
#include "tesmo_desktop/features/shell/widgets/title_bar_softphone.h"
#include "tesmo_desktop/app/app_frame.h"
#include "tesmo_desktop/app/main_app.h"
#include "tesmo_desktop/core/desktop/key_binding_service.h"
#include "tesmo_desktop/core/desktop/window_manager.h"
#include "tesmo_desktop/features/shell/widgets/tray_icon.h"
#include "tesmo_desktop/core/telephony/sip_call.h"
#include "tesmo_desktop/features/shell/widgets/window_events.h"
#include "tests/support/kamailio_control.h"
#include "tests/support/signed_in_root.h"
#include "tests/support/sip_far_party.h"
#include "tests/support/sim_session.h"
#include "tests/support/test_env.h"
#include "tests/support/tone_session.h"
#include "tests/update/signing.h"
#include "tests/update/update_sim_fixture.h"

using namespace tesmo;
using testenv::Sim;
namespace media = tesmo::media;
namespace kam = testenv::kamailio;

namespace {

// With TESMO_FRAME_SHOTS set (a folder), the pill test saves the title bar at each state for
// a person to look at.
void snapshot(QWidget* widget, const QString& name) {
  // An unset variable and an empty one both read as an empty string, so a normal run returns here
  // and grabs nothing.
  const QString dir = qEnvironmentVariable("TESMO_FRAME_SHOTS");
  if (dir.isEmpty()) return;
  // Let the row lay itself out for the new text first.
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  // grab() paints the widget and its children into a pixmap, so the picture does not depend on
  // what covers the window on the screen. The name becomes the file name and the suffix selects
  // PNG.
  widget->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// Judges by the main process's pid file in the simulator's state folder: it looks for the file
// only and does not ask the process.
bool kamailioUp() {
  return QFile::exists(qEnvironmentVariable("TESMO_SIM_STATE") + QStringLiteral("/kamailio/kamailio.mainpid"));
}

// Drives one engine through a whole outage and records each text the pill shows on the way. The
// states are checked as they come, and the recorded list is checked at the end for the ones that
// pass too quickly to wait for.
TEST(FramePillSim, ThePillGoesConnectingOnlineOfflineAndOnlineAgainWithKamailio) {
  testenv::resetStores();
  Sim::reset();
  testenv::signInToSim();
  SipService sip;
  sip.setProbeEndpoints({{testenv::simHost(), 8443}});
  QWidget strip;
  strip.resize(420, 32);
  strip.show();
  AppServices services;
  // The adapter and the title bar are children of the strip. The strip is declared after the
  // engine, so it is destroyed first and takes both along while the engine they follow still
  // exists.
  FrameSoftphone* phone = FrameSoftphone::forSipService(&sip, &strip);
  auto* bar = new TitleBar(services, phone, &strip);
  QStringList seen;
  // The signal can come more than once for the same text, so only a text that differs from the
  // last one is kept. The number in the picture's name is the list's size after adding: the first
  // text gives pill-1, the second pill-2. An empty bar is passed over, as there is no text to
  // record.
  QObject::connect(phone, &FrameSoftphone::changed, &strip, [&] {
    if (bar->hasContent() && (seen.isEmpty() || seen.last() != bar->pill()->text())) {
      seen << bar->pill()->text();
      snapshot(&strip, QStringLiteral("pill-%1-%2").arg(seen.size()).arg(toString(sip.status())));
    }
  });
  EXPECT_FALSE(bar->hasContent());

  sip.setLoggedIn();
  const bool connected = testenv::run(
      sip.connect(QStringLiteral("1001"), QStringLiteral("alice-sip-secret"), QStringLiteral("1001"), testenv::simHost()));
  ASSERT_TRUE(connected);
  // Read without a wait: the pill must already be up to date when connect has returned.
  EXPECT_EQ(bar->pill()->text(), "Online (1001)");
  // rgba() packs the colour as alpha, red, green, blue, so the leading FF means fully opaque; this
  // value is a green, the one for offline below a red.
  EXPECT_EQ(bar->pill()->dotColor().rgba(), 0xFF22C55E);

  ASSERT_TRUE(kam::stop());
  // Nothing prods the engine here: it has to notice the lost server by itself.
  ASSERT_TRUE(testenv::waitUntil([&] { return bar->pill()->text() == "Offline (1001)"; }));
  EXPECT_EQ(bar->pill()->dotColor().rgba(), 0xFFEF4444);

  ASSERT_TRUE(kam::start());
  // Coming back to the window lets the engine recover (the focus recovery of the frame).
  testenv::run(sip.heartbeatTick());
  ASSERT_TRUE(testenv::waitUntil([&] { return bar->pill()->text() == "Online (1001)"; }, std::chrono::seconds(20)));

  // Only the start, the end and the offline state in between are fixed. How often the pill shows
  // "Connecting..." while it recovers is left open, so the test does not depend on the number of
  // attempts.
  EXPECT_EQ(seen.first(), "Connecting...");
  EXPECT_TRUE(seen.contains("Offline (1001)"));
  EXPECT_EQ(seen.last(), "Online (1001)");

  sip.disconnect();
  EXPECT_FALSE(bar->hasContent());
  // The other tests here register with the same server, so it is started again if its pid file is
  // missing.
  if (!kamailioUp()) kam::start();
}

using testenv::toneSession;

// The root's shortcuts on a call from the far party: Space answers, H holds and resumes,
// M mutes, Escape hangs up; each through the key filter, the window's handler and the engine.
TEST(FrameShortcutsSim, ShortcutsAnswerHoldMuteAndHangUpACallFromTheFarParty) {
  testenv::resetStores();
  Sim::reset();
  testenv::signInToSim();
  QTemporaryDir dir;
  SipService sip;
  sip.setMediaSessionFactory([] { return toneSession(440.0); });
  ASSERT_TRUE(testenv::registerWithSim(&sip));
  testenv::SipFarParty bob;
  ASSERT_TRUE(bob.start());

  QWidget window;
  window.resize(300, 200);
  window.show();
  // The native window must exist before the first key: windowHandle() is null until then, and
  // press() sends its keys to that handle.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // The folder is new and empty, so the keys pressed below are the service's default bindings.
  KeyBindingService keys(dir.path());
  AppServices services;
  services.keyBindings = &keys;
  FrameSoftphone* phone = FrameSoftphone::forSipService(&sip, &window);
  WindowEvents events(&window, nullptr, services, phone);
  KeyBindingEventFilter filter(&keys, [&](KeyBindingAction a) { events.handleKeyAction(a); });
  filter.setWindow(&window);
  // Installed on the application, the filter sees a key event before the object it is meant for,
  // whichever widget has the focus.
  qApp->installEventFilter(&filter);
  // Sends the key to the native window rather than to a widget, so that it takes Qt's usual way
  // through the application and its filters. The events it posted are then handled before the
  // caller goes on.
  auto press = [&](Qt::Key key) {
    QTest::keyClick(window.windowHandle(), key);
    QCoreApplication::processEvents();
  };

  ASSERT_TRUE(bob.dial(QStringLiteral("1001")));
  ASSERT_TRUE(testenv::waitUntil([&] { return sip.currentCall() && sip.currentCall()->isIncoming(); }));
  press(Qt::Key_Space);
  ASSERT_TRUE(testenv::waitUntil([&] { return sip.currentCall() && sip.currentCall()->isEstablished(); },
                                 std::chrono::seconds(8)));
  // Each end keeps its own state of the call. Waiting for the far one too means that the hold
  // below starts from a call both sides see as answered.
  ASSERT_TRUE(testenv::waitUntil([&] { return bob.call && bob.call->isEstablished(); }));

  press(Qt::Key_H);
  // H is a toggle and a hold is agreed with the far party, so the state is awaited between the
  // presses; a second H sent too early would meet a call that is not yet held.
  ASSERT_TRUE(testenv::waitUntil([&] { return sip.currentCall()->isOnHold(); }, std::chrono::seconds(5)));
  press(Qt::Key_H);
  ASSERT_TRUE(testenv::waitUntil([&] { return !sip.currentCall()->isOnHold(); }, std::chrono::seconds(5)));
  press(Qt::Key_M);
  EXPECT_TRUE(testenv::waitUntil([&] { return sip.currentCall()->isMuted(); }, std::chrono::seconds(2)));
  press(Qt::Key_M);
  EXPECT_TRUE(testenv::waitUntil([&] { return !sip.currentCall()->isMuted(); }, std::chrono::seconds(2)));

  press(Qt::Key_Escape);
  // The far end is checked first: its call ends only if the hangup really went out, not just
  // because this side dropped its own call.
  ASSERT_TRUE(testenv::waitUntil([&] { return bob.call && bob.call->isEnded(); }, std::chrono::seconds(5)));
  EXPECT_TRUE(testenv::waitUntil([&] { return !sip.hasCurrentCall(); }, std::chrono::seconds(5)));
  qApp->removeEventFilter(&filter);
  bob.stop();
  sip.disconnect();
}

// The running root: its own SIP engine signed in shows in the title bar; Exit from the tray
// signs the softphone out of SIP and ends the program.
TEST(FrameRootSim, TheRootsTitleBarFollowsItsSipEngineAndTheTrayExitSignsOut) {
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
  auto* bar = MainApp::frame()->titleBar()->findChild<TitleBar*>();
  ASSERT_NE(bar, nullptr);
  EXPECT_FALSE(bar->hasContent());  // the login screen: only the drag area

  // Registers the root's own engine directly, without the login screen, so what appears in the
  // title bar comes from the engine's state alone.
  ASSERT_TRUE(testenv::registerWithSim(sip));
  ASSERT_TRUE(testenv::waitUntil([&] { return bar->hasContent() && bar->pill()->text() == "Online (1001)"; }));
  snapshot(&window, QStringLiteral("root-online"));

  auto* events = app->findChild<WindowEvents*>();
  ASSERT_NE(events, nullptr);
  int quits = 0;
  // Replaces the real quit with a counter; otherwise Exit would end the test program before the
  // checks.
  events->setQuit([&] { ++quits; });
  events->tray()->action(TrayIcon::kExitKey)->trigger();
  // These checks run without a wait, so the sign-out, the tray's removal and the hiding of the
  // window must all be done when trigger() returns.
  EXPECT_EQ(quits, 1);
  EXPECT_EQ(sip->status(), AppConnectionStatus::notLoggedIn);
  EXPECT_FALSE(sip->isConnectedToServer());
  EXPECT_TRUE(events->tray()->isDestroyed());
  EXPECT_FALSE(window.isVisible());
  EXPECT_FALSE(bar->hasContent());
  app.reset();
}

using updatetest::serveFile;
using updatetest::simUrl;

// Adds to the update fixture a new service for each set of banners and a way to set the version
// the simulator announces. The announcement has to be made before the checks start, since the
// first check asks for it straight away.
class BannerSimTest : public updatetest::UpdateSimFixture {
 protected:
  UpdateService* service(bool withKey) { return new UpdateService(options(withKey)); }

  void announce(const QString& version, bool critical) {
    Sim::call("POST", "/__sim/desktop-version", updatetest::versionAnswer(version, critical, "Notes"));
  }
};

TEST_F(BannerSimTest, NewerSameAndCriticalVersions) {
  struct Row {
    QString version;
    bool critical;
    bool banner;
    bool dialog;
  };
  // The critical flag counts only for a newer version: 2.3.0 is critical but older, so it gives
  // neither banner nor dialog, while 3.0.0 gives the dialog in place of the banner.
  const QList<Row> rows = {{"2.5.0", false, true, false}, {"2.4.1", false, false, false},
                           {"2.3.0", true, false, false}, {"3.0.0", true, false, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.version.toStdString());
    announce(row.version, row.critical);
    LayoutBanners banners(nullptr, nullptr, nullptr, service(true));
    QList<UpdateInfo> critical;
    QObject::connect(&banners, &LayoutBanners::criticalUpdateFound, [&](const UpdateInfo& i) { critical << i; });
    banners.startUpdateChecks();
    EXPECT_TRUE(banners.updateTimer()->isActive());
    // Twelve hours: 12 x 3,600,000 ms.
    EXPECT_EQ(banners.updateTimer()->interval(), std::chrono::milliseconds(43'200'000));
    // The simulator answers within milliseconds; a row without an offer waits one second.
    testenv::waitUntil([&] { return banners.phase() != AppUpdatePhase::none || !critical.isEmpty(); },
                       std::chrono::seconds(1));
    // The banners are never shown in this test, so isVisible() would be false in each row.
    // isVisibleTo() tells whether the banner would appear if its parent were shown.
    EXPECT_EQ(banners.updateBanner()->isVisibleTo(&banners), row.banner);
    EXPECT_EQ(critical.size(), row.dialog ? 1 : 0);
    if (row.banner) {
      EXPECT_EQ(banners.updateBanner()->message(), "Tesmo v" + row.version + " is available");
      EXPECT_EQ(banners.updateBanner()->linkText(), "Update Now");
    }
  }
}

TEST_F(BannerSimTest, UpdateNowDownloadsVerifiesAndOffersTheInstallerAndAFailureOffersRetry) {
  announce("2.5.0", false);
  const QByteArray image = "DEB installer" + QByteArray(200000, 'z');
  serveFile("/downloads/tesmo-2.5.0.deb", image);
  LayoutBanners banners(nullptr, nullptr, nullptr, service(true));
  banners.startUpdateChecks();
  ASSERT_TRUE(testenv::waitUntil([&] { return banners.phase() == AppUpdatePhase::available; }));

  // No signature published: the download fails and the banner offers a retry.
  banners.updateBanner()->linkButton()->click();
  // The click itself changes the phase. No event loop runs between it and these checks, so the
  // failure cannot arrive before them.
  EXPECT_EQ(banners.phase(), AppUpdatePhase::downloading);
  EXPECT_FALSE(banners.updateBanner()->isClosable());
  EXPECT_EQ(banners.updateBanner()->message(), "Downloading Tesmo v2.5.0...");
  ASSERT_TRUE(testenv::waitUntil([&] { return banners.phase() == AppUpdatePhase::error; }));
  EXPECT_EQ(banners.updateBanner()->message(), "Download failed — tap Retry to try again.");
  EXPECT_EQ(banners.updateBanner()->linkText(), "Retry");

  // Signed: the retry starts again from 0 and ends ready.
  serveFile("/downloads/tesmo-2.5.0.deb.sig", signer->sign(*release, image));
  banners.updateBanner()->linkButton()->click();
  EXPECT_EQ(banners.downloadProgress(), 0.0);
  ASSERT_TRUE(testenv::waitUntil([&] { return banners.phase() == AppUpdatePhase::ready; }));
  EXPECT_EQ(banners.downloadProgress(), 1.0);
  EXPECT_EQ(banners.updateBanner()->message(), "Tesmo v2.5.0 ready to install");
  EXPECT_EQ(banners.updateBanner()->linkText(), "Install & Relaunch");
  ASSERT_TRUE(banners.installerPath().has_value());

  // Closing hides it; the next periodic check shows it again as available.
  banners.updateBanner()->closeButton()->click();
  EXPECT_FALSE(banners.updateBanner()->isVisibleTo(&banners));
  // Calls the periodic check directly instead of waiting for the timer. It takes the phase from
  // ready back to available, although the installer was already downloaded.
  banners.checkForAppUpdate();
  ASSERT_TRUE(testenv::waitUntil([&] { return banners.phase() == AppUpdatePhase::available; }));
  // The install link was never clicked in the ready phase, so nothing may have asked the program
  // to quit.
  EXPECT_EQ(quits, 0);
}

TEST_F(BannerSimTest, WithoutAVerifierUpdateNowOpensTheDownloadPage) {
  announce("2.5.0", false);
  LayoutBanners banners(nullptr, nullptr, nullptr, service(false));
  banners.startUpdateChecks();
  ASSERT_TRUE(testenv::waitUntil([&] { return banners.phase() == AppUpdatePhase::available; }));
  banners.updateBanner()->linkButton()->click();
  // Without a key nothing is downloaded here: the phase stays as it was and the announced file's
  // address is handed over to be opened, exactly once.
  EXPECT_EQ(banners.phase(), AppUpdatePhase::available);
  ASSERT_EQ(opened.size(), 1);
  EXPECT_EQ(opened.first(), QUrl(simUrl("/downloads/tesmo-2.5.0.deb")));
}

}  // namespace
