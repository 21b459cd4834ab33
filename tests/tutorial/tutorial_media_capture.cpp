// Records the pictures and short videos of the tutorial from the program itself: signs in to
// the tenant simulator and shows the real screens, saving a picture of the window for each
// still and a series of pictures (5 a second) for each video. tools/tutorial-media/make-assets
// runs it under Xvfb and turns the series into small MP4 files. Not a test.
//
// usage: tutorial_media_capture OUT-DIR
//        tutorial_media_capture OUT-DIR --shots   pictures of the tutorial itself, light and dark
//   OUT-DIR/<topic>/<name>.png              stills
//   OUT-DIR/<topic>/<name>/frame-0000.png   the pictures of a video
#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMainWindow>
#include <QTest>
#include <functional>

#include "platform/preferences.h"
#include "platform/tls.h"
#include "tesmo_desktop/app/app_frame.h"
#include "tesmo_desktop/app/main_app.h"
#include "tesmo_desktop/app/navigator.h"
#include "tesmo_desktop/core/desktop/app_refresh_service.h"
#include "tesmo_desktop/core/desktop/theme_service.h"
#include "tesmo_desktop/core/desktop/window_manager.h"
#include "tesmo_desktop/core/desktop/window_mode_service.h"
#include "tesmo_desktop/core/session/deep_link_service.h"
#include "tesmo_desktop/core/telephony/sip_service.h"
#include "tesmo_desktop/core/widgets/app_icon.h"
#include "tesmo_desktop/core/widgets/glass_dialog.h"
#include "tesmo_desktop/features/auth/screens/login_screen.h"
#include "tesmo_desktop/features/home/screens/main_layout_v2.h"
#include "tesmo_desktop/features/settings/screens/settings_screen.h"
#include "tesmo_desktop/features/settings/widgets/settings_kit.h"
#include "tesmo_desktop/features/shell/models/nav_destination.h"
#include "tesmo_desktop/features/shell/screens/app_shell.h"
#include "tesmo_desktop/features/tutorial/screens/tutorial_modal.h"
#include "tests/support/test_env.h"

using namespace tesmo;
using testenv::Sim;

namespace {

constexpr int kFrameMs = 200;  // 5 pictures a second
QString outDir;
QMainWindow* mainWindow = nullptr;

void settle(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

void still(const QString& name) {
  settle(500);
  const QString file = outDir + QLatin1Char('/') + name + QStringLiteral(".png");
  QDir().mkpath(QFileInfo(file).path());
  mainWindow->grab().save(file);
  qInfo().noquote() << "still" << name;
}

// frames pictures kFrameMs apart; act(i) runs before picture i.
void record(const QString& name, int frames, const std::function<void(int)>& act) {
  const QString dir = outDir + QLatin1Char('/') + name;
  QDir().mkpath(dir);
  settle(300);
  for (int i = 0; i < frames; ++i) {
    if (act) act(i);
    settle(kFrameMs);
    mainWindow->grab().save(dir + QStringLiteral("/frame-%1.png").arg(i, 4, 10, QLatin1Char('0')));
  }
  qInfo().noquote() << "video" << name << frames << "pictures";
}

MainLayoutV2* layout() {
  Navigator* nav = MainApp::navigatorKey();
  for (int i = nav->count() - 1; i >= 0; --i) {
    if (auto* s = qobject_cast<AppShell*>(nav->widget(i))) return qobject_cast<MainLayoutV2*>(s->layout());
  }
  return nullptr;
}

template <typename T>
T* visibleChild(const QString& name = {}) {
  for (T* w : mainWindow->findChildren<T*>(name)) {
    if (w->isVisible()) return w;
  }
  return nullptr;
}

void click(QWidget* w, QPoint at = {}) {
  if (!w) return;
  if (at.isNull()) at = w->rect().center();
  QTest::mouseMove(w, at);
  QTest::mouseClick(w, Qt::LeftButton, {}, at);
}

// Closes every sheet and dialog still open over the window.
void closeLayers() {
  for (int round = 0; round < 4; ++round) {
    for (GlassModal* layer : mainWindow->findChildren<GlassModal*>()) {
      if (layer->isVisible()) layer->reject();
    }
    settle(250);
    // Nothing runs an event loop here: closed layers are deleted now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

}  // namespace

int main(int argc, char** argv) {
  auto setDefault = [](const char* name, const char* value) {
    if (qEnvironmentVariableIsEmpty(name)) qputenv(name, value);
  };
  setDefault("TESMO_SIM_HOST", TESMO_TEST_SIM_HOST);
  setDefault("TESMO_SIM_STATE", TESMO_TEST_SIM_STATE);
  setDefault(platform::kExtraCaEnv, qPrintable(QStringLiteral(TESMO_TEST_SIM_STATE) + QStringLiteral("/certs/ca.pem")));
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("tesmo-desktop"));
  QApplication::setApplicationVersion(QStringLiteral(TESMO_APP_VERSION));
  platform::applyExtraCaFromEnvironment();
  outDir = app.arguments().value(1, QStringLiteral("."));
  QDir().mkpath(outDir);
  testenv::resetStores();
  Sim::reset();
  platform::Preferences::instance().setInt(ThemeService::kThemeModeKey, 1);
  QApplication::setWindowIcon(applicationIcon());
  QMainWindow window;
  mainWindow = &window;
  QtWindowManager wm(&window);
  wm.setSize(QSize(1024, 640));
  auto root = std::make_unique<MainApp>(&window, &wm);
  wm.show();
  if (!QTest::qWaitForWindowExposed(&window)) return 1;
  settle(1500);

  const bool shots = app.arguments().contains(QStringLiteral("--shots"));
  // Before sign-in: the login screen, then with a tenant host and user typed in.
  if (!shots) still(QStringLiteral("getting-started/02-desktop-autologin"));
  if (auto* login = shots ? nullptr : qobject_cast<LoginScreen*>(MainApp::navigatorKey()->top())) {
    const auto editors = login->findChildren<QLineEdit*>();
    const QStringList values{QStringLiteral("yourcompany.example.com"), QStringLiteral("1001"),
                             QStringLiteral("web-password")};
    for (int i = 0; i < editors.size() && i < values.size(); ++i) editors[i]->setText(values[i]);
  }
  if (!shots) still(QStringLiteral("getting-started/01-extension-credentials"));

  Sim::call("POST", QStringLiteral("/__sim/autologin-token"),
            {{QStringLiteral("token"), QStringLiteral("tok-tutorial-media")}, {QStringLiteral("username"), QStringLiteral("alice")}});
  root->services().deepLinks->handleLinkArguments(
      {QStringLiteral("tesmo://autologin?token=tok-tutorial-media&domain=%1").arg(testenv::simHost())});
  if (!testenv::waitUntil([] { return layout() != nullptr; }, std::chrono::seconds(20))) return 1;
  settle(2500);
  // The changelog banner of a first start is not part of the lessons.
  for (QAbstractButton* b : window.findChildren<QAbstractButton*>(QStringLiteral("bannerClose"))) b->click();

  if (shots) {
    // The tutorial over the signed-in window: a video step and a picture step, light and dark.
    for (const bool dark : {false, true}) {
      root->services().theme->setThemeMode(dark ? ThemeMode::dark : ThemeMode::light);
      settle(600);
      const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
      auto* help = MainApp::frame()->titleBar()->findChild<QAbstractButton*>(QStringLiteral("helpButton"));
      click(help);
      settle(500);
      TutorialModal* tutorial = visibleChild<TutorialModal>();
      if (!tutorial) return 1;
      tutorial->selectTopic(1);
      tutorial->nextStep();
      settle(2500);
      still(QStringLiteral("tutorial-video-step-") + theme);
      tutorial->selectTopic(10);
      tutorial->nextStep();
      settle(800);
      still(QStringLiteral("tutorial-picture-step-") + theme);
      tutorial->selectTopic(2);
      settle(500);
      still(QStringLiteral("tutorial-missing-asset-") + theme);
      tutorial->reject();
      closeLayers();
    }
    if (root->services().sipService) root->services().sipService->disconnect();
    settle(300);
    return 0;
  }

  layout()->onNavTap(NavPage::dashboard);
  still(QStringLiteral("dashboard/01-overview"));
  record(QStringLiteral("dashboard/02-queue-stats"), 15, [&](int i) {
    if (i == 4) click(MainApp::frame()->titleBar()->findChild<QWidget*>(QStringLiteral("refreshButton")));
  });

  // The agent status pill at the top of the dialer rail and its panel.
  record(QStringLiteral("dialer/02-aux-codes"), 15, [&](int i) {
    if (i == 3) click(visibleChild<QWidget>(QStringLiteral("auxCodePill")));
    if (i == 12) closeLayers();
  });
  record(QStringLiteral("aux-codes/01-statuses"), 15, [&](int i) {
    if (i == 2) click(visibleChild<QWidget>(QStringLiteral("auxCodePill")));
    if (i == 7) click(visibleChild<QWidget>(QStringLiteral("auxGlobalChip")));
    if (i == 13) closeLayers();
  });
  closeLayers();

  layout()->onNavTap(NavPage::blf);
  still(QStringLiteral("blf/01-presence"));

  layout()->onNavTap(NavPage::voicemails);
  still(QStringLiteral("voicemails/01-list"));
  record(QStringLiteral("voicemails/02-playback"), 15, [&](int i) {
    if (i != 3) return;
    if (auto* list = visibleChild<QAbstractItemView>()) {
      const QModelIndex first = list->model() ? list->model()->index(0, 0) : QModelIndex();
      if (first.isValid()) click(list->viewport(), list->visualRect(first).center());
    }
  });

  layout()->onNavTap(NavPage::settings);
  settle(500);
  SettingsScreen* settings = visibleChild<SettingsScreen>();
  const QList<std::pair<QString, QString>> tiles{{QStringLiteral("audio"), QStringLiteral("settings/01-audio")},
                                                  {QStringLiteral("appearance"), QStringLiteral("settings/02-appearance")},
                                                  {QStringLiteral("keyBindings"), QStringLiteral("settings/03-keybindings")}};
  for (const auto& [tile, name] : tiles) {
    if (!settings) break;
    emit settings->tile(tile)->clicked();
    still(name);
    if (settings->openDialog()) settings->openDialog()->reject();
    settle(200);
  }
  if (root->services().sipService) root->services().sipService->disconnect();
  settle(300);
  return 0;
}
