// Screenshots of the Calls section for a person to look at (not a test): the All, Call Logs
// and Voicemails tabs of the running root, signed in to the tenant simulator as alice, in the
// light and the dark theme, with a voicemail open in its player. Run by
// tests/history/take-screenshots, which starts Xvfb, openbox and the simulator.
#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QTest>

#include "tesmo_desktop/app/app_frame.h"
#include "tesmo_desktop/app/main_app.h"
#include "tesmo_desktop/app/navigator.h"
#include "tesmo_desktop/core/desktop/theme_service.h"
#include "tesmo_desktop/core/desktop/window_manager.h"
#include "tesmo_desktop/core/desktop/window_mode_service.h"
#include "tesmo_desktop/core/telephony/sip_service.h"
#include "tesmo_desktop/features/call_logs/screens/call_logs_screen.h"
#include "tesmo_desktop/features/call_logs/widgets/history_page.h"
#include "tesmo_desktop/features/calls/screens/calls_all_screen.h"
#include "tesmo_desktop/features/home/screens/main_layout_v2.h"
#include "tesmo_desktop/features/shell/models/nav_destination.h"
#include "tesmo_desktop/features/shell/screens/app_shell.h"
#include "tesmo_desktop/features/voicemails/screens/voicemails_screen.h"
#include "tesmo_desktop/features/voicemails/services/voicemail_player_controller.h"
#include "tests/support/screenshot_program.h"
#include "tests/support/signed_in_root.h"
#include "tests/support/sim_session.h"
#include "tests/support/test_env.h"

using namespace tesmo;

namespace {

// Set once in main before the first shot and read by each call of shot afterwards, so that a call
// needs only the picture's name.
QString outDir;

// Saves the screen under the given name. It first waits until the frame has no themeCrossFade
// widget left, because a picture taken earlier could mix the light and the dark theme. The further
// 600 ms keeps the event loop running so that pending painting can finish. The root must exist
// before the first call.
void shot(const QString& name) {
  testenv::waitUntil([] { return !MainApp::frame()->findChild<QWidget*>(QStringLiteral("themeCrossFade")); });
  QTest::qWait(600);
  testenv::saveScreen(outDir, name);
}

// Returns the first T below the top shell that is visible, or null without a shell or a visible
// match. The visibility check matters because a screen may stay in the widget tree while another
// tab is shown.
template <typename T>
T* visible() {
  AppShell* shell = testenv::topShell();
  for (T* w : shell ? shell->findChildren<T*>() : QList<T*>()) {
    if (w->isVisible()) return w;
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  testenv::setSimEnvironmentDefaults();
  // A sink chosen by the caller is kept. With sync=true the GStreamer fakesink follows the clock,
  // so the voicemail plays at normal speed without a sound device and its position really reaches
  // the 1500 ms awaited below.
  if (qEnvironmentVariableIsEmpty("TESMO_AUDIO_SINK")) qputenv("TESMO_AUDIO_SINK", "fakesink sync=true");
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("tesmo-desktop"));
  outDir = testenv::startScreenshotRun();
  testenv::Sim::reset();
  testenv::signInToSim();

  QMainWindow window;
  QtWindowManager wm(&window);
  wm.setSize(WindowModeService::kNavSize);
  wm.setTitle(QStringLiteral("Tesmo"));
  auto root = std::make_unique<MainApp>(&window, &wm);
  window.show();
  SipService* sip = root->services().sipService;
  testenv::registerWithSim(sip);
  testenv::showShell(*root);
  testenv::waitUntil([] { return testenv::topNavLayout() != nullptr; });
  MainLayoutV2* layout = testenv::topNavLayout();
  ThemeService* theme = root->services().theme;

  // Each pass gives three pictures named after the mode, such as calls-all-light, so a run leaves
  // six.
  for (const QString& mode : {QStringLiteral("light"), QStringLiteral("dark")}) {
    theme->setThemeMode(mode == QLatin1String("dark") ? ThemeMode::dark : ThemeMode::light);
    layout->onNavTap(NavPage::allCalls);
    // The lists arrive after the tap, so the picture waits until the visible screen holds both
    // call logs and voicemails.
    testenv::waitUntil([] {
      auto* s = visible<CallsAllScreen>();
      return s && !s->logs().items.isEmpty() && !s->voicemails().items.isEmpty();
    });
    shot(QStringLiteral("calls-all-") + mode);

    layout->onNavTap(NavPage::callLogs);
    testenv::waitUntil([] {
      auto* s = visible<CallLogsScreen>();
      return s && s->list(CallLogFilter::all).loaded;
    });
    shot(QStringLiteral("calls-logs-") + mode);

    layout->onNavTap(NavPage::voicemails);
    testenv::waitUntil([] {
      auto* s = visible<VoicemailsScreen>();
      return s && !s->items().isEmpty();
    });
    VoicemailsScreen* vms = visible<VoicemailsScreen>();
    vms->page()->list()->tapRow(1);
    // Past 1500 ms the player has visibly left its start position.
    testenv::waitUntil([&] { return vms->player()->playing() && vms->player()->positionMs() > 1500; });
    shot(QStringLiteral("calls-voicemails-") + mode);
    // Closed before the theme changes, so that the dark pass opens the row afresh.
    testenv::run(vms->player()->close());
  }
  // sip comes from the root's services, so it is used for the last time before the root is
  // destroyed.
  sip->disconnect();
  root.reset();
  return 0;
}
