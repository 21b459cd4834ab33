// Memory of the running root for a person to read (not a test): the root as the program makes
// it, signed in to the tenant simulator as a user would, idle; then after every page of the
// navigation window was shown once and the window went back to the home page. Prints the
// resident set size (and its proportional share) at both points. Run by scripts/memory-use,
// which starts Xvfb, a private session and the simulator. Argument: seconds to wait idle
// before each reading (default 15). TESMO_MEMORY_SMAPS, a folder: the smaps of both readings
// are kept there (probe-idle.smaps, probe-pages.smaps), and as each page shows
// (probe-page-N.smaps, N the page's number).
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QMainWindow>
#include <QTest>
#include <cstdio>

#include "platform/tls.h"
#include "tesmo_desktop/app/app_frame.h"
#include "tesmo_desktop/app/main_app.h"
#include "tesmo_desktop/app/navigator.h"
#include "tesmo_desktop/core/desktop/window_manager.h"
#include "tesmo_desktop/core/desktop/window_mode_service.h"
#include "tesmo_desktop/core/telephony/sip_service.h"
#include "tesmo_desktop/features/shell/models/nav_destination.h"
#include "tesmo_desktop/features/shell/screens/app_shell.h"
#include "tesmo_desktop/features/shell/widgets/connection_pill.h"
#include "tesmo_desktop/features/shell/widgets/sidebar_nav.h"
#include "tesmo_desktop/features/shell/widgets/title_bar.h"
#include "tests/support/test_env.h"

using namespace tesmo;

namespace {

// kB of a line of /proc/self/status or /proc/self/smaps_rollup ("VmRSS:", "Pss:").
double mib(const char* file, const QByteArray& key) {
  QFile f(QString::fromLatin1(file));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : f.readAll().split('\n')) {
    if (line.startsWith(key)) return line.mid(key.size()).trimmed().split(' ').value(0).toDouble() / 1024.0;
  }
  return -1;
}

// Keeps /proc/self/smaps as `name` in the folder TESMO_MEMORY_SMAPS names, when it names one.
void keepSmaps(const QString& name) {
  const QString folder = qEnvironmentVariable("TESMO_MEMORY_SMAPS");
  if (folder.isEmpty()) return;
  QFile in(QStringLiteral("/proc/self/smaps"));
  QFile out(folder + QLatin1Char('/') + name);
  if (in.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly)) out.write(in.readAll());
}

double report(const char* what) {
  const double rss = mib("/proc/self/status", "VmRSS:");
  std::printf("%s: RSS %.1f MiB, PSS %.1f MiB (anonymous %.1f MiB, files %.1f MiB)\n", what, rss,
              mib("/proc/self/smaps_rollup", "Pss:"), mib("/proc/self/status", "RssAnon:"),
              mib("/proc/self/status", "RssFile:"));
  std::fflush(stdout);
  return rss;
}

template <typename T = QWidget>
T* find(QWidget* root, const QString& name) {
  for (T* w : root->findChildren<T*>(name)) {
    if (w->isVisible()) return w;
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  testenv::setSimEnvironmentDefaults();
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("tesmo-desktop"));
  // The simulator's own CA, as the program takes it (scripts/memory-use names it).
  if (!platform::applyExtraCaFromEnvironment()) {
    std::printf("the extra CA file is unusable\n");
    return 1;
  }
  const int idleMs = 1000 * (app.arguments().size() > 1 ? app.arguments().at(1).toInt() : 15);
  testenv::resetStores();

  QMainWindow window;
  QtWindowManager wm(&window);
  wm.setSize(WindowModeService::kNavSize);
  auto root = std::make_unique<MainApp>(&window, &wm);
  wm.show();
  if (!QTest::qWaitForWindowExposed(&window)) return 1;
  AppFrame* frame = MainApp::frame();
  if (!testenv::waitUntil([&] { return find<QLineEdit>(frame, QStringLiteral("loginHostField")) != nullptr; })) return 1;
  find<QLineEdit>(frame, QStringLiteral("loginHostField"))->setText(testenv::simHost());
  find<QLineEdit>(frame, QStringLiteral("loginUsernameField"))->setText(QStringLiteral("alice"));
  find<QLineEdit>(frame, QStringLiteral("loginPasswordField"))->setText(QStringLiteral("alice-pass"));
  QTest::mouseClick(find(frame, QStringLiteral("loginSignInButton")), Qt::LeftButton);
  auto* bar = frame->findChild<TitleBar*>();
  if (!testenv::waitUntil(
          [&] {
            return qobject_cast<AppShell*>(MainApp::navigatorKey()->top()) && bar->hasContent() &&
                   bar->pill()->text().startsWith(QStringLiteral("Online"));
          },
          std::chrono::seconds(20))) {
    std::printf("not signed in\n");
    return 1;
  }
  QTest::qWait(idleMs);
  const double idle = report("idle, signed in");
  keepSmaps(QStringLiteral("probe-idle.smaps"));

  auto* sidebar = frame->findChild<SidebarNav*>();
  if (!sidebar) return 1;
  for (int page = 0; page < NavPage::count; ++page) {
    Q_EMIT sidebar->selectPage(page);
    QTest::qWait(1500);
    // What each page brought (read as it shows, before the heap's trim).
    std::printf("  page %d shown: RSS %.1f MiB\n", page, mib("/proc/self/status", "VmRSS:"));
    keepSmaps(QStringLiteral("probe-page-%1.smaps").arg(page));
  }
  Q_EMIT sidebar->selectPage(NavPage::dashboard);
  QTest::qWait(idleMs);
  const double visited = report("idle on the home page after every page was shown once");
  keepSmaps(QStringLiteral("probe-pages.smaps"));
  std::printf("pages added %.1f MiB\n", visited - idle);
  if (root->services().sipService) root->services().sipService->disconnect();
  root.reset();
  return 0;
}
