// The native host: one running program per user; creates the application and the hidden main
// window, registers the plug-ins for every window engine and its own channels on the main
// engine, then loads the App library and hands over.
//
// macOS keeps background programs alive only under a process activity (App Nap); Linux has no
// such throttling of a hidden window's process, so nothing of the kind is needed here.
#include <fontconfig/fontconfig.h>
#include <malloc.h>

#include <QApplication>
#include <QDir>
#include <QFontMetricsF>
#include <QLibrary>
#include <QMainWindow>
#include <thread>

#include "host/links_plugin.h"
#include "host/protocol_handler_plugin.h"
#include "host/single_instance.h"
#include "host/windows.h"
#include "platform/log.h"
#include "platform/desktop_notifications.h"
#include "platform/method_channel.h"
#include "platform/tls.h"
#include "tesmo_desktop/main.h"
#include "tesmo_video_effects/tesmo_video_effects_plugin.h"

namespace {

const platform::Logger hostLog(QStringLiteral("host"));

QString appLibraryPath() {
  const QString fromEnv = qEnvironmentVariable("TESMO_APP_LIBRARY");
  if (!fromEnv.isEmpty()) return fromEnv;
  return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("libtesmo_app_program.so"));
}

}  // namespace

int main(int argc, char** argv) {
  // Threads share two heaps of the C library instead of taking one each (up to eight per
  // processor). A meeting's GStreamer streaming threads each took a heap of their own and stay
  // parked in GLib's pool after it: what they freed stayed scattered over some fifty heaps, in
  // part resident whatever malloc_trim() does, and each meeting joined and left added to it.
  // Set before any thread starts.
  mallopt(M_ARENA_MAX, 2);
  // The font configuration (some sixty files) is read on a thread of its own while the program
  // loads its libraries and connects to the display: the first text laid out finds it read.
  // Fontconfig makes its configuration once for the process, whichever thread asks first.
  const std::jthread fontConfig([] { FcInit(); });
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("tesmo-desktop"));
  QApplication::setOrganizationName(QStringLiteral("tesmo"));
  QApplication::setApplicationDisplayName(QStringLiteral("Tesmo"));
  QApplication::setApplicationVersion(QStringLiteral(TESMO_APP_VERSION));
  QApplication::setDesktopFileName(QStringLiteral("tesmo-desktop"));
  // Hiding the last window to the tray does not end the program.
  QApplication::setQuitOnLastWindowClosed(false);

  const QStringList arguments = QCoreApplication::arguments().mid(1);

  // A second launch hands its arguments to the running instance, which shows its windows.
  if (host::SingleInstance::handOver(arguments)) {
    hostLog(QStringLiteral("handed %1 argument(s) to the running instance").arg(arguments.size()));
    return 0;
  }
  host::SingleInstance instance;
  if (!instance.listen()) {
    // Another instance started at the same moment and answers now.
    if (host::SingleInstance::handOver(arguments)) return 0;
    hostLog(QStringLiteral("cannot answer later launches: %1").arg(host::SingleInstance::serverName()));
  }

  // The App library loads (mapping, relocating and initialising it and some forty libraries it
  // uses) on a thread of its own while this one connects to the session bus and sets up the main
  // window. What those libraries initialise on loading is tied to no thread: the first objects
  // are made by the App's entry point, on this thread, once the load is done.
  QLibrary library(appLibraryPath());
  bool loaded = false;
  // Joined on every way out of here (a jthread joins when it goes).
  std::jthread loader([&library, &loaded] { loaded = library.load(); });

  if (!platform::applyExtraCaFromEnvironment()) {
    hostLog(QStringLiteral("the extra CA file named by %1 is unusable").arg(platform::kExtraCaEnv));
    return 2;
  }

  // Plug-ins for the main engine and every later window engine.
  host::LinksPlugin::registerForAllEngines();
  tesmo::video_effects::TesmoVideoEffectsPlugin::registerForAllEngines();
  const QStringList links = host::LinksPlugin::linksIn(arguments);
  if (!links.isEmpty()) host::LinksPlugin::instance().setInitialLink(links.first());

  auto* window = new QMainWindow();
  window->setProperty("tesmoWindow", true);
  window->setAttribute(Qt::WA_DeleteOnClose, false);
  window->hide();

  // The main engine runs the App; its argument text is empty (wrap-up windows get theirs).
  platform::Engine* engine = platform::Engine::create(QStringLiteral("main"));
  // The host's own channels, on the main engine only: notifications and their permission
  // (freedesktop Notifications on the session bus), then the link-handler claim.
  auto* notifications =
      new platform::DesktopNotifications(QDBusConnection::sessionBus(), QStringLiteral("Tesmo Desktop"), &app);
  platform::registerNotificationChannels(engine, notifications);
  host::registerProtocolHandlerPlugin(*engine);

  QObject::connect(&instance, &host::SingleInstance::argumentsReceived, &app, [](const QStringList& received) {
    const int shown = host::reopenWindows();
    hostLog(QStringLiteral("another launch: %1 argument(s), %2 window(s) shown").arg(received.size()).arg(shown));
    for (const QString& link : host::LinksPlugin::linksIn(received)) host::LinksPlugin::instance().deliver(link);
  });

  // Meanwhile the default font's regular and bold faces are opened on this thread (each thread
  // keeps its own open faces), which the login window's first text would otherwise wait for.
  for (const bool bold : {false, true}) {
    QFont font = QApplication::font();
    font.setBold(bold);
    (void)QFontMetricsF(font).height();
  }
  loader.join();
  if (!loaded) {
    hostLog(QStringLiteral("cannot load the App: %1").arg(library.errorString()));
    return 3;
  }
  auto start = reinterpret_cast<TesmoAppStartFn>(library.resolve(kTesmoAppStartSymbol));
  if (!start) {
    hostLog(QStringLiteral("the App has no entry point"));
    return 3;
  }
  if (const int rc = start(window, engine); rc != 0) {
    hostLog(QStringLiteral("the App failed to start (%1)").arg(rc));
    return 4;
  }
  const int rc = app.exec();
  delete window;  // the root and its services go with the window
  // What the root's teardown handed to the event loop runs now: no event loop runs any more.
  // A meeting request aborted with its client resumes by a queued call and only then lets go of
  // the client's network manager (whose thread must end before the application object); the
  // meeting service, ended calls and network managers left to be deleted go too. A few rounds:
  // each may queue more.
  for (int round = 0; round < 5; ++round) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  delete engine;  // after the root, which talks through it until it goes
  return rc;
}
