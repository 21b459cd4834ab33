// The native host: creates the application and the hidden main window, sets up the main
// engine with its plug-ins and channels, then loads the App library and hands over.
#include <QApplication>
#include <QDir>
#include <QLibrary>
#include <QMainWindow>

#include "platform/log.h"
#include "platform/method_channel.h"
#include "platform/tls.h"
#include "tesmo_desktop/app/app_entry.h"

namespace {

QString appLibraryPath() {
  const QString fromEnv = qEnvironmentVariable("TESMO_APP_LIBRARY");
  if (!fromEnv.isEmpty()) return fromEnv;
  return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("libtesmo_app.so"));
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("tesmo-desktop"));
  QApplication::setOrganizationName(QStringLiteral("tesmo"));
  QApplication::setApplicationDisplayName(QStringLiteral("Tesmo"));
  QApplication::setApplicationVersion(QStringLiteral(TESMO_APP_VERSION));

  if (!platform::applyExtraCaFromEnvironment()) {
    platform::logLine(QStringLiteral("host"), QStringLiteral("the extra CA file named by %1 is unusable").arg(platform::kExtraCaEnv));
    return 2;
  }

  auto* window = new QMainWindow();
  window->hide();

  platform::Engine* engine = platform::Engine::create(QStringLiteral("main"), QCoreApplication::arguments().mid(1));

  QLibrary library(appLibraryPath());
  if (!library.load()) {
    platform::logLine(QStringLiteral("host"), QStringLiteral("cannot load the App: %1").arg(library.errorString()));
    return 3;
  }
  auto start = reinterpret_cast<TesmoAppStartFn>(library.resolve(kTesmoAppStartSymbol));
  if (!start) {
    platform::logLine(QStringLiteral("host"), QStringLiteral("the App has no entry point"));
    return 3;
  }
  if (const int rc = start(window, engine); rc != 0) {
    platform::logLine(QStringLiteral("host"), QStringLiteral("the App failed to start (%1)").arg(rc));
    return 4;
  }
  return app.exec();
}
