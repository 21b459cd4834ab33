/*
 * Turns window events, tray requests and shortcuts into chat visibility and focus, stored
 * geometry, call control and the exit of the program. The event filter on the window feeds the
 * small handlers, while the tray's signals lead to showFromTray and exitApp. Moves and resizes are
 * first kept as pending values, which flushWindowGeometry writes from a timer, on hiding, on exit
 * and on destruction. Once exiting_ is set it stays set: a second exit or a tray request then does
 * nothing, and a close event is let through.
 */
#include "tesmo_desktop/features/shell/widgets/window_events.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QWindowStateChangeEvent>
#include <qcoro/qcorotask.h>

#include "platform/log.h"
#include "platform/preferences.h"
#include "tesmo_desktop/core/alerting/audio_service.h"
#include "tesmo_desktop/core/desktop/key_binding_service.h"
#include "tesmo_desktop/core/alerting/notification_permission_service.h"
#include "tesmo_desktop/core/desktop/theme_service.h"
#include "tesmo_desktop/core/desktop/window_manager.h"
#include "tesmo_desktop/core/desktop/window_mode_service.h"
#include "tesmo_desktop/core/l10n/app_localizations_scope.h"
#include "tesmo_desktop/core/widgets/glass_dialog.h"
#include "tesmo_desktop/features/meetings/meet_room_keys.h"
#include "tesmo_desktop/features/shell/widgets/title_bar_softphone.h"
#include "tesmo_desktop/features/shell/widgets/tray_icon.h"

namespace tesmo {
namespace {

const platform::Logger log(QStringLiteral("Frame"));

}  // namespace

WindowEvents::WindowEvents(QWidget* window, WindowManager* windowManager, const AppServices& services,
                           FrameSoftphone* softphone, QObject* parent)
    : QObject(parent), window_(window), windowManager_(windowManager), services_(services), softphone_(softphone) {
  tray_ = new TrayIcon(services_.language, this);
  connect(tray_, &TrayIcon::showWindowRequested, this, &WindowEvents::showFromTray);
  connect(tray_, &TrayIcon::exitRequested, this, &WindowEvents::exitApp);
  if (window_) window_->installEventFilter(this);
  if (services_.keyBindings) {
    connect(services_.keyBindings, &KeyBindingService::actionStream, this, &WindowEvents::onPublishedAction);
  }
}

WindowEvents::~WindowEvents() {
  if (window_) window_->removeEventFilter(this);
  // Pending values would be lost with this object, so they are written now; this also stops the
  // timer whose callback uses this object.
  flushWindowGeometry();
}

void WindowEvents::setChatVisible(bool visible) {
  // The signal goes out on a real change alone, so callers such as hideToTray and the minimise
  // handling can overlap without repeated notices.
  if (chatVisible_ == visible) return;
  chatVisible_ = visible;
  Q_EMIT chatWindowVisibleChanged(visible);
}

void WindowEvents::setChatFocused(bool focused) {
  if (chatFocused_ == focused) return;
  chatFocused_ = focused;
  Q_EMIT chatWindowFocusedChanged(focused);
}

void WindowEvents::showFromTray() {
  if (exiting_) return;
  if (windowManager_) {
    windowManager_->show();
    windowManager_->focus();
  } else if (window_) {
    window_->showNormal();
    window_->raise();
    window_->activateWindow();
  }
  setChatVisible(true);
}

void WindowEvents::hideToTray() {
  flushWindowGeometry();
  if (windowManager_) {
    windowManager_->hide();
  } else if (window_) {
    window_->hide();
  }
  setChatVisible(false);
  setChatFocused(false);
}

void WindowEvents::exitApp() {
  if (exiting_) return;
  if (exitGuard_) {
    QPointer<WindowEvents> self(this);
    // The guard may call this long after exitApp returned, hence the guarded pointer. The guard is
    // taken out while exitApp runs again, since it would otherwise ask a second time and the exit
    // would never get past it. It is put back afterwards if this object survived the exit.
    const bool now = exitGuard_([self] {
      if (!self) return;
      const ExitGuard guard = std::exchange(self->exitGuard_, nullptr);
      self->exitApp();
      if (self) self->exitGuard_ = guard;
    });
    if (!now) return;
  }
  // Set before the teardown, so that calls arriving during it return early and a close event is no
  // longer turned into hiding or a question.
  exiting_ = true;
  log(QStringLiteral("exit from the tray"));
  flushWindowGeometry();
  if (softphone_) softphone_->disconnect();
  if (services_.audio) services_.audio->dispose();
  // The tray call indicator is disposed here once it exists.
  tray_->destroy();
  if (window_) window_->hide();
  setChatVisible(false);
  setChatFocused(false);
  Q_EMIT exited();
  if (quit_) {
    quit_();
  } else {
    QCoreApplication::quit();
  }
}

void WindowEvents::askBeforeExit() {
  if (quitQuestion_) return;  // already asked
  // A window that is not on screen cannot show the question, so the exit starts directly; an exit
  // guard is still asked there.
  if (!window_ || !window_->isVisible()) {
    exitApp();
    return;
  }
  const AppLocalizations& l10n = AppLocalizations::of(window_);
  auto* cancel = new QPushButton(l10n.commonCancel());
  cancel->setObjectName(QStringLiteral("quitCancel"));
  auto* quit = new QPushButton(l10n.quitConfirmQuit());
  quit->setObjectName(QStringLiteral("quitConfirm"));
  quit->setProperty("primary", true);
  const bool inCall = softphone_ && softphone_->hasCurrentCall();
  auto* dialog = new GlassAlertDialog(window_, l10n.quitConfirmTitle(),
                                      inCall ? l10n.quitConfirmBodyCall() : l10n.quitConfirmBody(), {cancel, quit}, 420);
  dialog->setObjectName(QStringLiteral("quitQuestion"));
  quitQuestion_ = dialog;
  connect(cancel, &QPushButton::clicked, dialog, &GlassModal::reject);
  connect(quit, &QPushButton::clicked, dialog, &GlassModal::accept);
  QPointer<WindowEvents> self(this);
  // The dialog is still emitting its signal here, so its deletion is deferred. Clearing
  // quitQuestion_ before the result is looked at lets a later close ask again after a cancel.
  connect(dialog, &GlassModal::finished, this, [self, dialog](int result) {
    dialog->deleteLater();
    if (!self) return;
    self->quitQuestion_ = nullptr;
    if (result != GlassModal::Accepted) return;
    log(QStringLiteral("no system tray: the window was closed and the program ends"));
    self->exitApp();
  });
  dialog->open();
}

void WindowEvents::onWindowFocus() {
  if (services_.notificationPermission) {
    // Starts the check without waiting for it; the empty callback means the result is not used
    // here.
    QCoro::connect(services_.notificationPermission->check(), this, [] {});
  }
  setChatVisible(true);
  setChatFocused(true);
  if (softphone_) softphone_->recoverIfDisconnected(QStringLiteral("focus"));
}

void WindowEvents::onWindowBlur() { setChatFocused(false); }

void WindowEvents::onWindowMoved() {
  // Positions reported while the window is hidden are not ones the user chose, so they never
  // replace the stored one.
  if (!window_ || !window_->isVisible()) return;
  pendingPosition_ = window_->pos();
  scheduleGeometryWrite();
}

void WindowEvents::onWindowResized() {
  if (!window_ || !window_->isVisible()) return;
  if (!services_.windowMode || services_.windowMode->mode() != WindowMode::navigations) return;
  // An unset preference counts as off, so sizes are not stored until the user turns this on.
  // Positions have no such condition.
  if (!platform::Preferences::instance().getBool(ThemeService::kRememberWindowSizeKey, false)) return;
  pendingSize_ = window_->size();
  scheduleGeometryWrite();
}

void WindowEvents::scheduleGeometryWrite() {
  // Every write rewrites the preferences file: the events of one drag share a write.
  if (geometryWrite_.isActive()) return;
  geometryWrite_.start(std::chrono::milliseconds(kGeometryWriteDelayMs), [this] { flushWindowGeometry(); });
}

void WindowEvents::flushWindowGeometry() {
  geometryWrite_.stop();
  auto& prefs = platform::Preferences::instance();
  // Taking the value out leaves the pending slot empty, so a second flush writes nothing. Position
  // and size are pending independently: a plain move leaves the stored size alone.
  if (const auto position = std::exchange(pendingPosition_, std::nullopt)) {
    prefs.setDouble(QStringLiteral("window_x"), position->x());
    prefs.setDouble(QStringLiteral("window_y"), position->y());
  }
  if (const auto size = std::exchange(pendingSize_, std::nullopt)) {
    prefs.setDouble(WindowModeService::kWidthKey, size->width());
    prefs.setDouble(WindowModeService::kHeightKey, size->height());
  }
}

bool WindowEvents::eventFilter(QObject* watched, QEvent* event) {
  if (watched != window_) return false;
  switch (event->type()) {
    case QEvent::Close:
      if (exiting_) return false;
      // Ignoring the event keeps the window open, and returning true below keeps it from the
      // window's own close handling.
      event->ignore();
      if (QSystemTrayIcon::isSystemTrayAvailable()) {
        hideToTray();
      } else {
        // Nothing to bring the window back from: closing ends the program, once the user says
        // so (a call may be running).
        askBeforeExit();
      }
      return true;
    case QEvent::WindowActivate:
      onWindowFocus();
      break;
    case QEvent::WindowDeactivate:
      onWindowBlur();
      break;
    case QEvent::WindowStateChange: {
      const auto* change = static_cast<QWindowStateChangeEvent*>(event);
      const bool minimized = window_->isMinimized();
      // Comparing the old state with the present one picks out the step into or out of minimised.
      // Going from normal to maximised matches neither branch and leaves chat visibility as it
      // was.
      if (minimized && !(change->oldState() & Qt::WindowMinimized)) {
        setChatVisible(false);
      } else if (!minimized && (change->oldState() & Qt::WindowMinimized)) {
        setChatVisible(true);
      }
      break;
    }
    case QEvent::Move:
      onWindowMoved();
      break;
    case QEvent::Resize:
      onWindowResized();
      break;
    default:
      break;
  }
  return false;
}

bool WindowEvents::handleKeyAction(KeyBindingAction action) {
  // A running meeting keeps its room: page shortcuts wait, the mute shortcut is the meeting's
  // while no phone call is.
  switch (meetRoomKeyAction(window_, action, softphone_ && softphone_->hasCurrentCall())) {
    case MeetKeyOutcome::done:
      return true;
    // The action is dropped here without being dispatched, and false tells the caller that it had
    // no effect.
    case MeetKeyOutcome::held:
      return false;
    case MeetKeyOutcome::notMine:
      break;
  }
  switch (action) {
    case KeyBindingAction::answer:
      // The softphone's answer is passed on, so with no call to answer the shortcut counts as not
      // handled.
      return softphone_ && softphone_->answer();
    case KeyBindingAction::hangup:
      return softphone_ && softphone_->hangup();
    case KeyBindingAction::minimizeToTray:
      hideToTray();
      return true;
    default:
      // Hold and mute take this way too and come back through actionStream to onPublishedAction.
      // The result is false because nothing here tells whether a listener acted.
      if (services_.keyBindings) services_.keyBindings->dispatch(action);
      return false;
  }
}

// Hold and mute of the current call while no call screen is up to take them (the screen then
// carries them out itself, once).
void WindowEvents::onPublishedAction(KeyBindingAction action) {
  if (action != KeyBindingAction::hold && action != KeyBindingAction::mute) return;
  if (!softphone_ || !softphone_->hasCurrentCall()) return;
  // Both actions are toggles: if the call screen and this method each carried one out, the second
  // would undo the first.
  if (services_.keyBindings && services_.keyBindings->callActionsClaimed()) return;
  if (action == KeyBindingAction::hold) softphone_->toggleHold();
  if (action == KeyBindingAction::mute) softphone_->toggleMute();
}

}  // namespace tesmo
