#include "tesmo_desktop/main.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMainWindow>
#include <QPoint>
#include <QScreen>
#include <QTimer>
#include <algorithm>

#include "platform/gstreamer_start.h"
#include "platform/log.h"
#include "platform/method_channel.h"
#include "platform/preferences.h"
#include "tesmo_desktop/app/main_app.h"
#include "tesmo_desktop/core/desktop/startup_service.h"
#include "tesmo_desktop/core/desktop/theme_service.h"
#include "tesmo_desktop/core/desktop/window_manager.h"
#include "tesmo_desktop/core/desktop/window_mode_service.h"
#include "tesmo_desktop/core/widgets/app_icon.h"
#include "tesmo_desktop/features/wrapup_call/screens/wrapup_call_window.h"

namespace tesmo {
namespace {

const platform::Logger log(QStringLiteral("main"));
// After the first window is shown.
constexpr int kFirstLaunchMediaStartMs = 1000;

// Owns what the main window's start leaves running: its window manager and the root, which
// goes first (its services drive the window manager until they are gone).
class MainWindowRuntime : public QObject {
 public:
  MainWindowRuntime(QMainWindow* window) : QObject(window), windowManager(window) {}
  ~MainWindowRuntime() override { delete app; }
  QtWindowManager windowManager;
  MainApp* app = nullptr;
};

// Puts the whole window on the screen it opens on (the one under its middle, else its own,
// else the primary one): inside that screen's work area, a resizable window made smaller to fit
// (never below its minimum); a window larger than the work area keeps its top left corner on it.
void keepOnScreen(QWidget* window, const QtWindowManager& wm) {
  const QMargins frame = wm.frameMargins();
  QRect outer(window->pos(), window->size().grownBy(frame));
  QScreen* screen = QGuiApplication::screenAt(outer.center());
  if (!screen) screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  if (wm.isResizable()) {
    const QSize fit = window->size().boundedTo(area.size().shrunkBy(frame)).expandedTo(window->minimumSize());
    if (fit != window->size()) {
      window->resize(fit);
      outer.setSize(window->size().grownBy(frame));
    }
  }
  QPoint target = outer.topLeft();
  target.setX(std::clamp(target.x(), area.left(), std::max(area.left(), area.right() + 1 - outer.width())));
  target.setY(std::clamp(target.y(), area.top(), std::max(area.top(), area.bottom() + 1 - outer.height())));
  if (target != window->pos()) window->move(target);
}

// Places a shown window on its screen once more when the window manager tells its frame (within
// a short while of showing, so that a later move by the user is never undone); without a window
// manager the frame stays empty and the first placement holds.
class FramedPlacement : public QObject {
 public:
  FramedPlacement(QWidget* window, QtWindowManager* wm) : QObject(window), window_(window), wm_(wm) {
    window->installEventFilter(this);
    QTimer::singleShot(QtWindowManager::kFrameWaitMs, this, [this] { deleteLater(); });
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == window_ && !done_ && !wm_->frameMargins().isNull()) {
      switch (event->type()) {
        case QEvent::Show:
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Expose:
        case QEvent::UpdateRequest:
          done_ = true;
          keepOnScreen(window_, *wm_);
          deleteLater();
          break;
        default:
          break;
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  QWidget* window_;
  QtWindowManager* wm_;
  bool done_ = false;
};

}  // namespace

StartGeometry startGeometry(const platform::Preferences& prefs) {
  StartGeometry g;
  g.compact = prefs.getString(WindowModeService::kModeKey) == QStringLiteral("dialerOnly");
  g.rememberSize = !g.compact && prefs.getBool(ThemeService::kRememberWindowSizeKey, false);
  const QSize base = g.compact ? WindowModeService::kCompactSize : WindowModeService::kNavSize;
  g.minimum = g.compact ? WindowModeService::kCompactSize : WindowModeService::kNavMinimum;
  g.initial = g.rememberSize ? WindowModeService::rememberedNavSize(prefs) : base;
  g.maximum = g.rememberSize ? WindowModeService::kUnbounded : base;
  g.resizable = g.rememberSize;
  const auto x = prefs.getOptionalDouble(QStringLiteral("window_x"));
  const auto y = prefs.getOptionalDouble(QStringLiteral("window_y"));
  if (x && y) g.position = QPoint(qRound(*x), qRound(*y));
  return g;
}

int runMain(QMainWindow* window, platform::Engine* engine) {
  // An engine whose arguments are those of a wrap-up window runs that window and nothing else.
  if (startWrapupCallEngine(engine)) return 0;
  if (!window) return 1;

  // The program's own icon for every window (task bar, window list, title bar). A window takes it
  // when it is made; the main window is not given it again (Qt would send all its sizes to the X
  // server a second time as the window is made).
  QApplication::setWindowIcon(applicationIcon());

  auto* runtime = new MainWindowRuntime(window);
  QtWindowManager& wm = runtime->windowManager;
  // The close button does not close the window: the root's window events turn it into
  // hide-to-tray (or a clean exit where the desktop has no tray).

  StartupService::instance().syncOnLaunch();

  const StartGeometry g = startGeometry(platform::Preferences::instance());
  wm.setMaximumSize(WindowModeService::kUnbounded);
  wm.setMinimumSize(QSize(0, 0));
  wm.setMinimumSize(g.minimum);
  wm.setSize(g.initial);
  wm.setMaximumSize(g.maximum);
  wm.setResizable(g.resizable);
  wm.setMaximizable(g.resizable);
  if (g.position) {
    // A stored place (and a remembered size) may lie off the screens of today: the whole window
    // goes onto the screen it opens on.
    wm.setPosition(*g.position);
    keepOnScreen(window, wm);
  } else {
    // Placed before the first show, so the window never appears elsewhere first.
    wm.alignBottomRight();
  }

  runtime->app = new MainApp(window, &wm, engine);

  // After the first frame: title, place, show and focus.
  const bool positionStored = g.position.has_value();
  QTimer::singleShot(0, window, [window, &wm, positionStored] {
    window->ensurePolished();
    wm.setTitle(QStringLiteral("Tesmo"));
    if (positionStored) {
      keepOnScreen(window, wm);
      // Once more when the window manager has framed it (its title bar counts too).
      new FramedPlacement(window, &wm);
    } else {
      wm.alignBottomRight();
    }
    wm.show();
    wm.focus();
    log(QStringLiteral("main window shown at %1x%2").arg(window->width()).arg(window->height()));
    // GStreamer starts when something first needs it (a sound, a call, a device list, a
    // meeting). Only a first launch, with no plug-in registry cached yet, starts it shortly
    // after the window is up: the registry is built in the background then, not while the
    // first call rings.
    if (!platform::GstreamerStart::registryCached()) {
      QTimer::singleShot(kFirstLaunchMediaStartMs, window, [] { platform::GstreamerStart::instance().begin(); });
    }
  });
  return 0;
}

}  // namespace tesmo

extern "C" int tesmo_app_start(QWidget* mainWindow, platform::Engine* engine) {
  return tesmo::runMain(qobject_cast<QMainWindow*>(mainWindow), engine);
}
