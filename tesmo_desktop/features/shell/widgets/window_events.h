#pragma once
// What reaches the main window from outside its screens: the window system's events (close,
// focus, blur, minimise, restore, move, resize), the tray icon and its menu, and the keyboard
// shortcuts of the key-binding table. The root creates one for the main window.
//
// - close: hides the window to the tray; where the desktop has no tray, closing asks whether to
//   end the program (a call may be running) and runs the exit sequence once the user says so,
//   so the program never sits unreachable.
// - focus: re-checks the notification permission, marks chat visible and focused, and lets
//   the softphone recover a lost registration ("focus").
// - blur / minimise / restore: chat focus and visibility.
// - move: stores window_x, window_y; resize: window_width, window_height, only in the
//   navigation window with remember-window-size on. A drag sends a stream of these events;
//   the latest values are written at most once per half second, and at once when the
//   window is hidden, the program exits or this object goes.
// - shortcuts: answer and hang-up go to the softphone, minimise-to-tray hides the window,
//   every other action is published on the key bindings' action stream.
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>

#include <optional>

#include "socketio/scheduler.h"
#include "tesmo_desktop/features/app_services.h"
#include "tesmo_desktop/core/desktop/key_binding.h"
#include "tesmo_desktop/core/widgets/glass_dialog.h"

namespace tesmo {

class FrameSoftphone;
class TrayIcon;
class WindowManager;

class WindowEvents : public QObject {
  Q_OBJECT
 public:
  WindowEvents(QWidget* window, WindowManager* windowManager, const AppServices& services, FrameSoftphone* softphone,
               QObject* parent = nullptr);
  ~WindowEvents() override;

  TrayIcon* tray() const { return tray_; }

  // Chat's view of the window (what ChatService's setWindowVisible / setWindowFocused get).
  bool chatWindowVisible() const { return chatVisible_; }
  bool chatWindowFocused() const { return chatFocused_; }

  void showFromTray();
  void hideToTray();
  // The exit sequence: the softphone disconnects, audio is released, the tray icon removed,
  // the window closed and the program ends. Runs once.
  void exitApp();
  bool isExiting() const { return exiting_; }
  // The question a close of the window asks where the desktop has no tray, while it is open.
  GlassModal* quitQuestion() const { return quitQuestion_; }
  // Asked before the exit sequence runs: true lets it run now; false stops it, and the guard
  // calls `proceed` later if the exit should go on after all (another window first asks the
  // user whether to discard unsaved input).
  using ExitGuard = std::function<bool(std::function<void()> proceed)>;
  void setExitGuard(ExitGuard guard) { exitGuard_ = std::move(guard); }
  // What ends the program (tests replace it); default: QCoreApplication::quit.
  void setQuit(std::function<void()> quit) { quit_ = std::move(quit); }

  static constexpr int kGeometryWriteDelayMs = 500;
  // The timer of the coalesced position and size writes (tests: a manual clock).
  void setScheduler(socketio::Scheduler* scheduler) { geometryWrite_.setScheduler(scheduler); }
  // Writes a position or size still waiting for its timer.
  void flushWindowGeometry();

  // The root's handling of a matched shortcut; true when it took effect (the key then does
  // nothing else).
  bool handleKeyAction(KeyBindingAction action);

 Q_SIGNALS:
  void chatWindowVisibleChanged(bool visible);
  void chatWindowFocusedChanged(bool focused);
  void exited();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void askBeforeExit();
  void onWindowFocus();
  void onWindowBlur();
  void onWindowMoved();
  void onWindowResized();
  void scheduleGeometryWrite();
  void setChatVisible(bool visible);
  void setChatFocused(bool focused);
  void onPublishedAction(KeyBindingAction action);

  QPointer<QWidget> window_;
  WindowManager* windowManager_;
  AppServices services_;
  QPointer<FrameSoftphone> softphone_;
  TrayIcon* tray_;
  std::function<void()> quit_;
  ExitGuard exitGuard_;
  QPointer<GlassModal> quitQuestion_;
  bool chatVisible_ = true;
  bool chatFocused_ = false;
  bool exiting_ = false;
  std::optional<QPoint> pendingPosition_;
  std::optional<QSize> pendingSize_;
  socketio::OneShotTimer geometryWrite_;
};

}  // namespace tesmo
